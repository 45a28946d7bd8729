import { describe, expect, it } from 'vitest';
import { easeInOut, easeOut, pageCurve } from '../../src/curves';
import { FillLevel, LOGO_PATH, fillPath } from '../../src/fill';

describe('fill polygon', () => {
  it.each([
    [0, 'M0 288L256 242V256H0Z'], // below the whole mark
    [29 / 274, 'M0 259L256 213V256H0Z'], // first touches the mark's lowest point (128, 236)
    [0.5, 'M0 151L256 105V256H0Z'],
    [245 / 274, 'M0 43L256 -3V256H0Z'], // last leaves the mark's highest point (128, 20)
    [1, 'M0 14L256 -32V256H0Z'], // above the whole mark
  ])('at f = %d', (f, path) => {
    expect(fillPath(f)).toBe(path);
  });

  it('writes fractions as plain decimals', () => {
    expect(fillPath(0.3)).toBe('M0 205.8L256 159.8V256H0Z');
    expect(fillPath(1 / 3)).toMatch(/^M0 196\.667L256 150\.667V256H0Z$/);
  });
});

describe('fill line against the logo', () => {
  // The mark is straight-edged, so how far it reaches below the line is decided at its vertices.
  const vertices = [...LOGO_PATH.matchAll(/(-?[\d.]+) (-?[\d.]+)/g)].map(([, x, y]) => [Number(x), Number(y)]);
  const below = (f: number) => {
    const [, y0, y1] = /^M0 (\S+)L256 (\S+)V/.exec(fillPath(f))!.map(Number);
    return vertices.map(([x, y]) => y - (y0 + ((y1 - y0) * x) / 256));
  };

  it('reads the mark as outlines spanning 20 to 236', () => {
    expect(vertices).toHaveLength(18);
    expect(Math.min(...vertices.flat())).toBe(20);
    expect(Math.max(...vertices.flat())).toBe(236);
  });

  it.each([
    [0, 'nothing', (d: number[]) => Math.max(...d) < 0],
    [0.1, 'nothing', (d: number[]) => Math.max(...d) < 0],
    [29 / 274, 'one point', (d: number[]) => Math.abs(Math.max(...d)) < 1e-9],
    [0.5, 'part', (d: number[]) => Math.max(...d) > 0 && Math.min(...d) < 0],
    [245 / 274, 'all but one point', (d: number[]) => Math.abs(Math.min(...d)) < 1e-9],
    [0.9, 'all', (d: number[]) => Math.min(...d) > 0],
    [1, 'all', (d: number[]) => Math.min(...d) > 0],
  ])('at f = %d the full layer shows %s', (f, _what, holds) => {
    expect(holds(below(f))).toBe(true);
  });
});

describe('fill level', () => {
  it('tells every observer of each change until it stops observing', () => {
    const level = new FillLevel(1);
    const seen: number[] = [];
    const stop = level.observe((value) => seen.push(value));
    level.set(0.25);
    level.set(0.5);
    stop();
    level.set(0.75);
    expect(seen).toEqual([0.25, 0.5]);
    expect(level.value).toBe(0.75);
  });
});

// An independent reading of a CSS cubic-bezier: find the curve parameter whose x
// is the input by bisection, then take its y.
function reference(x1: number, y1: number, x2: number, y2: number) {
  const at = (a: number, b: number, t: number) => 3 * a * t * (1 - t) ** 2 + 3 * b * t * t * (1 - t) + t ** 3;
  return (x: number) => {
    let low = 0;
    let high = 1;
    for (let i = 0; i < 60; i += 1) {
      const mid = (low + high) / 2;
      if (at(x1, x2, mid) < x) low = mid;
      else high = mid;
    }
    return at(y1, y2, (low + high) / 2);
  };
}

describe.each([
  ['ease-in-out', easeInOut, reference(0.42, 0, 0.58, 1)],
  ['ease-out', easeOut, reference(0, 0, 0.58, 1)],
  ['page curve', pageCurve, reference(0.22, 1, 0.36, 1)],
])('%s', (_name, curve, expected) => {
  it('starts at exactly 0 and ends at exactly 1', () => {
    expect(curve(0)).toBe(0);
    expect(curve(1)).toBe(1);
  });

  it.each([0.1, 0.25, 0.5, 0.75, 0.9])('follows the curve at %d', (x) => {
    expect(curve(x)).toBeCloseTo(expected(x), 6);
  });
});
