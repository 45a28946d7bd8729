// How the page moves: the logo's fill while a run goes and after one fails, the
// logo's bounce when an install is done, and each section leaving and entering.
// With the system's reduced-motion preference nothing travels or bounces; the
// fades and the fill keep their time.

import type { RefObject } from 'preact';
import { useLayoutEffect, useRef, useState } from 'preact/hooks';
import { PAGE_CURVE, easeInOut, easeOut } from './curves';
import { type FillLevel, type Frames, type Tween, frames, tween } from './fill';
import type { Step } from './texts';

const PROGRESS_MS = 3400;
const RETURN_MS = 600;
const SECTION_MS = 280;
const BOUNCE_MS = 600;

// After the tween, a new report is reached in steps that each take this share
// of the time: most of a jump is crossed within a few hundred milliseconds,
// never in one frame.
const FOLLOW_MS = 200;

/**
 * Takes the fill from `from` towards `to` along the 3.4 s tween, showing the
 * lesser of the tween and `reported()` and never going back. A run that
 * outlasts the tween goes on being followed, smoothly, until stopped; `ended`
 * still settles with the tween.
 */
export function fillDuringRun(fill: FillLevel, from: number, to: number, reported: () => number): Tween {
  let shown = 0;
  const show = (value: number) => {
    shown = Math.max(shown, value);
    fill.set(from + (to - from) * shown);
  };
  const pace = tween(PROGRESS_MS, easeInOut, (value) => show(Math.min(value, reported())));
  let stopped = false;
  let following: Frames | undefined;
  pace.ended.then(() => {
    if (stopped) return;
    following = frames((elapsed) => {
      const target = Math.min(reported(), 1);
      if (target <= shown) return;
      const gap = target - shown;
      // The last thousandth is taken at once, or the fill would creep towards it forever.
      show(gap < 0.001 ? target : shown + gap * (1 - Math.exp(-elapsed / FOLLOW_MS)));
    });
  });
  return {
    ended: pace.ended,
    stop() {
      stopped = true;
      pace.stop();
      following?.stop();
    },
  };
}

/** Takes the fill back to `to` from wherever it stands, fast at first. */
export function fillBack(fill: FillLevel, to: number): Tween {
  const from = fill.value;
  return tween(RETURN_MS, easeOut, (value) => fill.set(from + (to - from) * value));
}

/**
 * Bounces the logo once when the step becomes done. Leaving done while it still
 * bounces brings the logo back to its size from wherever the bounce stands.
 */
export function useBounce(
  logo: RefObject<HTMLElement>,
  step: Step,
  bounces: boolean,
  reducedMotion: () => boolean,
): void {
  const bounce = useRef<Animation>();
  const last = useRef(step);

  useLayoutEffect(() => {
    const before = last.current;
    last.current = step;
    if (before === step || !bounces) return;
    const element = logo.current;

    if (step === 'done') {
      bounce.current?.cancel();
      bounce.current = undefined;
      if (!element || reducedMotion()) return;
      bounce.current = element.animate(
        [
          { transform: 'scale(1)', easing: PAGE_CURVE },
          { transform: 'scale(1.07)', easing: PAGE_CURVE },
          { transform: 'scale(1)' },
        ],
        { duration: BOUNCE_MS },
      );
    } else if (before === 'done') {
      const running = bounce.current;
      bounce.current = undefined;
      if (!element || !running) return;
      const current = getComputedStyle(element).transform;
      running.cancel();
      if (reducedMotion() || current === 'none') return;
      bounce.current = element.animate([{ transform: current }, { transform: 'scale(1)' }], {
        duration: BOUNCE_MS,
        easing: PAGE_CURVE,
      });
    }
  }, [step]);
}

/**
 * The step whose section is shown, and the ref that section takes. A new step
 * first lets the old section leave, taking no input while it does, and only
 * then lets the new one enter.
 */
export function useSectionSwap(step: Step, reducedMotion: () => boolean): [Step, RefObject<HTMLElement>] {
  const [shown, setShown] = useState(step);
  const section = useRef<HTMLElement>(null);
  const leaving = useRef<Animation | null>(null);
  const latest = useRef(step);
  const first = useRef(true);
  latest.current = step;

  useLayoutEffect(() => {
    if (step === shown || leaving.current) return;
    const old = section.current!;
    // The focus has already left it: the screen parks it on the section's
    // container before it draws a new step.
    old.inert = true;
    const reduced = reducedMotion();
    const animation = old.animate(
      [
        { opacity: 1, transform: reduced ? 'translateY(-10px)' : 'none' },
        { opacity: 0, transform: 'translateY(-10px)' },
      ],
      { duration: SECTION_MS, easing: PAGE_CURVE, fill: 'forwards' },
    );
    leaving.current = animation;
    animation.finished.then(
      () => {
        leaving.current = null;
        if (latest.current !== shown) {
          setShown(latest.current);
        } else {
          // The step came back while this section was leaving: keep it.
          animation.cancel();
          old.inert = false;
        }
      },
      () => {},
    );
  });

  useLayoutEffect(() => {
    if (first.current) {
      first.current = false;
      return;
    }
    const entering = section.current!;
    const reduced = reducedMotion();
    entering.animate(
      [{ opacity: 0, transform: reduced ? 'none' : 'translateY(14px)' }, { opacity: 1, transform: 'none' }],
      { duration: SECTION_MS, easing: PAGE_CURVE },
    );
    // The control that led here has left with the old section, Indietro too, so
    // the focus would fall to the body and a keyboard or screen reader user would
    // start again from the window buttons. The heading says where they are now.
    entering.querySelector('h1')?.focus();
  }, [shown]);

  return [shown, section];
}
