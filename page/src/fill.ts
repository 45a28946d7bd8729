// The logo's fill level and the frame-driven tweens that move it. The level is
// kept out of the rendered state: per frame only the clip path's geometry changes.

export const LOGO_PATH =
  'M20 128L128 20L145.1 20L118.2 73.8L64 128L82.1 146.1L67.4 175.4Z' +
  'M165.2 20L198.8 20L90.8 236L57.2 236Z' +
  'M236 128L128 236L110.9 236L137.8 182.2L192 128L173.9 109.9L188.6 80.6Z';

/**
 * The clip polygon for fill level f: below a line that rises 46 units across the
 * 256-unit design width. At 0 the line sits under the whole mark, at 1 above it.
 */
export function fillPath(f: number): string {
  const t = 288 - 274 * f;
  return `M0 ${decimal(t)}L256 ${decimal(t - 46)}V256H0Z`;
}

// Three decimals are far below a pixel at 290 px, and keep 29/274 from printing as 258.99999999999994.
function decimal(x: number): string {
  const rounded = Math.round(x * 1000) / 1000;
  return String(rounded === 0 ? 0 : rounded);
}

export type Observer = (value: number) => void;

export class FillLevel {
  #value: number;
  readonly #observers = new Set<Observer>();

  constructor(value: number) {
    this.#value = value;
  }

  get value(): number {
    return this.#value;
  }

  set(value: number): void {
    this.#value = value;
    for (const observer of this.#observers) observer(value);
  }

  observe(observer: Observer): () => void {
    this.#observers.add(observer);
    return () => this.#observers.delete(observer);
  }
}

export interface Tween {
  /** Settles after the frame that showed the end value; never, once stopped. */
  readonly ended: Promise<void>;
  stop(): void;
}

/**
 * Calls onFrame with curve(elapsed / duration) on every animation frame, the last
 * one with exactly curve(1). Time is read from performance.now() so that tests
 * can drive it with a fake clock.
 */
export function tween(durationMs: number, curve: (x: number) => number, onFrame: (value: number) => void): Tween {
  const start = performance.now();
  let frame = 0;
  let settle!: () => void;
  const ended = new Promise<void>((resolve) => (settle = resolve));
  const step = () => {
    const x = Math.min(Math.max((performance.now() - start) / durationMs, 0), 1);
    onFrame(curve(x));
    if (x === 1) settle();
    else frame = requestAnimationFrame(step);
  };
  frame = requestAnimationFrame(step);
  return { ended, stop: () => cancelAnimationFrame(frame) };
}

export interface Frames {
  stop(): void;
}

/** Calls onFrame on every animation frame until stopped, with the milliseconds since the one before. */
export function frames(onFrame: (elapsedMs: number) => void): Frames {
  let last = performance.now();
  let frame = 0;
  const step = () => {
    const now = performance.now();
    onFrame(now - last);
    last = now;
    frame = requestAnimationFrame(step);
  };
  frame = requestAnimationFrame(step);
  return { stop: () => cancelAnimationFrame(frame) };
}
