// The page under a contrast theme: the system's few colours replace the page's
// own, emulated here as Chromium does it, light and dark. What is looked at is
// what is painted: a control has to stand apart from the ground by contrast
// (3:1, as for any part of a control), not merely have a style that says so.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { startHarness } from './harness.mjs';

let harness;
before(async () => (harness = await startHarness()));
after(async () => harness?.close());

const MODES = {
  install: {},
  removal: { removing: true, installed: '0.1.0' },
};

const channel = (c) => (c / 255 <= 0.04045 ? c / 255 / 12.92 : ((c / 255 + 0.055) / 1.055) ** 2.4);
const luminance = ([r, g, b]) => 0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(b);
function contrast(a, b) {
  const [high, low] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (high + 0.05) / (low + 0.05);
}
const stands = (a, b) => contrast(a, b) >= 3;

/** Lets every transition and element animation reach its end, so a picture shows settled styles. */
const settle = (view) => view.page.evaluate(() => document.getAnimations().forEach((animation) => animation.finish()));

/** Moves the pointer to where nothing reacts to it. */
const pointerAway = (view) => view.page.mouse.move(300, 530);

async function press(view, selector) {
  await view.page.click(selector);
  await pointerAway(view);
}

/**
 * Takes the page through every step of its mode, calling visit on each: ready,
 * working with the logo half filled, failed once the fill is back, and done
 * after a retry that succeeds.
 */
async function everyStep(view, visit) {
  await view.step('ready');
  await visit('ready');
  await press(view, 'section .btn');
  await view.step('working');
  await view.emit(0.5);
  await view.run(2000);
  await visit('working');
  await view.reply('run', false, 'Accesso negato. (os error 5)');
  await view.step('failed');
  await view.run(620);
  await visit('failed');
  await press(view, 'section .btn');
  await view.step('working');
  await view.reply('run', true, null);
  await view.run(3420);
  await view.step('done');
  await visit('done');
}

const boxes = (view, selector) =>
  view.page.$$eval(selector, (elements) =>
    elements.map((element) => {
      const { left, top, right, bottom } = element.getBoundingClientRect();
      const name = element.getAttribute('aria-label') ?? (element.textContent.trim() || element.tagName);
      return { name, left, top, right, bottom };
    }),
  );

/** The whole-pixel rectangle around a box, margin wide, kept inside the window. */
function around(box, margin) {
  const x = Math.max(0, Math.floor(box.left - margin));
  const y = Math.max(0, Math.floor(box.top - margin));
  return {
    x,
    y,
    width: Math.min(860, Math.ceil(box.right + margin)) - x,
    height: Math.min(540, Math.ceil(box.bottom + margin)) - y,
  };
}

/**
 * Whether the box is closed off from the ground: a flood from the ground just
 * around it, through pixels that do not stand apart from the ground, never
 * reaches the point inside. A frame with a gap lets it in; so does no frame.
 */
function enclosed(pixels, box, inside, ground) {
  const left = Math.floor(box.left) - 3;
  const top = Math.floor(box.top) - 3;
  const right = Math.ceil(box.right) + 3;
  const bottom = Math.ceil(box.bottom) + 3;
  const open = (x, y) => {
    const pixel = pixels.at(x, y);
    return pixel !== null && !stands(pixel, ground);
  };
  const seen = new Set();
  const queue = [];
  const visit = (x, y) => {
    const key = y * 4096 + x;
    if (x < left || y < top || x >= right || y >= bottom || seen.has(key) || !open(x, y)) return;
    seen.add(key);
    queue.push([x, y]);
  };
  for (let x = left; x < right; x += 1) visit(x, top), visit(x, bottom - 1);
  for (let y = top; y < bottom; y += 1) visit(left, y), visit(right - 1, y);
  while (queue.length) {
    const [x, y] = queue.pop();
    visit(x + 1, y), visit(x - 1, y), visit(x, y + 1), visit(x, y - 1);
  }
  return !seen.has(Math.floor(inside[1]) * 4096 + Math.floor(inside[0]));
}

const groundOf = (view) =>
  view.page.evaluate(() => getComputedStyle(document.body).backgroundColor.match(/\d+/g).slice(0, 3).map(Number));

/** Buttons that are shown as buttons by their shape: each must be framed. */
async function framedButtons(view, ground) {
  const problems = [];
  for (const box of await boxes(view, 'section .btn, .path button')) {
    const pixels = await view.pixels(around(box, 3));
    if (!enclosed(pixels, box, [box.left + 5, (box.top + box.bottom) / 2], ground)) problems.push(`${box.name}: no closed frame`);
  }
  return problems;
}

/** The window buttons show their cell only under the pointer; it must show there, and the icon on it. */
async function windowButtonsUnderPointer(view, ground) {
  const problems = [];
  for (const box of await boxes(view, 'header button:not(:disabled)')) {
    await view.page.mouse.move((box.left + box.right) / 2, (box.top + box.bottom) / 2);
    await settle(view);
    const pixels = await view.pixels(around(box, 0));
    const cell = pixels.at(box.left + 2, box.top + 2);
    let icon = 1;
    for (let y = box.top + 14; y < box.bottom - 14; y += 1) {
      for (let x = box.left + 14; x < box.right - 14; x += 1) icon = Math.max(icon, contrast(pixels.at(x, y), cell));
    }
    if (!stands(cell, ground)) problems.push(`${box.name} under the pointer: cell ${cell} on ground ${ground}`);
    if (icon < 3) problems.push(`${box.name} under the pointer: icon at ${icon.toFixed(2)}:1 on its cell`);
  }
  await pointerAway(view);
  await settle(view);
  return problems;
}

/**
 * Tabs through every control and compares each with and without the focus:
 * the ring must change, to 3:1 against what was there, at least as many pixels
 * as a one-pixel line along half the control's outline.
 */
async function focusRings(view) {
  const controls = await view.page.$$eval('button:not(:disabled), input', (elements) => elements.length);
  const shots = new Map();
  for (let i = 0; i < controls + 3 && shots.size < controls; i += 1) {
    await view.page.keyboard.press('Tab');
    const [box] = await boxes(view, 'button:focus-visible, input:focus-visible');
    const key = box && `${box.name} at ${Math.round(box.left)},${Math.round(box.top)}`;
    if (!box || shots.has(key)) continue;
    const clip = around(box, 6);
    shots.set(key, { box, clip, focused: await view.pixels(clip) });
  }
  await view.page.evaluate(() => document.activeElement.blur());
  const problems = [];
  if (shots.size !== controls) problems.push(`Tab reached ${shots.size} of ${controls} controls`);
  for (const [name, { box, clip, focused }] of shots) {
    const plain = await view.pixels(clip);
    let ring = 0;
    for (let y = clip.y; y < clip.y + clip.height; y += 1) {
      for (let x = clip.x; x < clip.x + clip.width; x += 1) if (stands(focused.at(x, y), plain.at(x, y))) ring += 1;
    }
    const needed = Math.round(box.right - box.left + box.bottom - box.top);
    if (ring < needed) problems.push(`${name}: focus ring of ${ring} px, fewer than ${needed}`);
  }
  return problems;
}

/** The check box: a closed box, with a tick that shows exactly when it is checked. */
async function checkBox(view, ground) {
  const [box] = await boxes(view, 'input[type=checkbox]');
  const checked = await view.page.$eval('input[type=checkbox]', (input) => input.checked);
  const pixels = await view.pixels(around(box, 3));
  const problems = [];
  if (!enclosed(pixels, box, [box.left + 3, box.top + 3], ground)) problems.push('check box: no closed box');
  let tick = 0;
  for (let y = box.top + 3; y < box.bottom - 3; y += 1) {
    for (let x = box.left + 3; x < box.right - 3; x += 1) if (stands(pixels.at(x, y), ground)) tick += 1;
  }
  if (checked ? tick < 10 : tick > 0) problems.push(`check box ${checked ? 'checked' : 'unchecked'}: ${tick} px of tick`);
  return problems;
}

// Points on the middle bar of the mark, in the mark's own units, and the
// half-width of a line across the bar that takes in both its edges and nothing
// of the other two shapes.
const BAR = [40, 60, 80, 100, 120, 140, 160, 180, 200].map((y) => [182 - (y - 20) / 2, y]);
const ACROSS = 20;

/**
 * The fill as progress: below the fill line the mark stands apart from the
 * ground, above it the mark's outline does, and the two parts stand apart from
 * each other, so the level reads at a glance.
 */
async function logo(view, ground) {
  const level = await view.fill();
  const line = (x) => 288 - 274 * level - (46 * x) / 256;
  const toPage = await view.page.evaluate(
    ([points, across]) => {
      const matrix = document.querySelector('.logo__full').getScreenCTM();
      const at = ([x, y]) => {
        const p = new DOMPoint(x, y).matrixTransform(matrix);
        return [p.x, p.y];
      };
      return points.map(([x, y]) => ({ centre: at([x, y]), from: at([x - across, y]), to: at([x + across, y]) }));
    },
    [BAR, ACROSS],
  );
  const [mark] = await boxes(view, '.logo__mark');
  const pixels = await view.pixels(around(mark, 0));
  const full = [];
  const empty = [];
  const problems = [];
  BAR.forEach(([x, y], i) => {
    const { centre, from, to } = toPage[i];
    const pixel = pixels.at(...centre);
    if (y > line(x) + 6) {
      full.push(pixel);
      if (!stands(pixel, ground)) problems.push(`logo at ${level.toFixed(2)}: the fill at y ${y} is ${pixel} on ${ground}`);
    } else if (y < line(x) - 6) {
      empty.push(pixel);
      let edge = 1;
      for (let px = from[0]; px <= to[0]; px += 1) edge = Math.max(edge, contrast(pixels.at(px, centre[1]), ground));
      if (edge < 3) problems.push(`logo at ${level.toFixed(2)}: the outline at y ${y} is at ${edge.toFixed(2)}:1`);
    }
  });
  for (const a of full) {
    for (const b of empty) {
      if (!stands(a, b)) problems.push(`logo at ${level.toFixed(2)}: full ${a} and empty ${b} look alike`);
    }
  }
  return [...new Set(problems)];
}

// Takes the contrast-theme rules out of the page's style sheets, and puts them back.
function takeContrastRules() {
  window.__contrastRules = [];
  for (const sheet of document.styleSheets) {
    for (let i = sheet.cssRules.length - 1; i >= 0; i -= 1) {
      const rule = sheet.cssRules[i];
      if (rule instanceof CSSMediaRule && rule.conditionText.includes('forced-colors')) {
        window.__contrastRules.push([sheet, i, rule.cssText]);
        sheet.deleteRule(i);
      }
    }
  }
  return window.__contrastRules.length;
}

function putContrastRulesBack() {
  for (const [sheet, i, text] of window.__contrastRules.reverse()) sheet.insertRule(text, i);
}

describe('contrast themes', () => {
  for (const scheme of ['light', 'dark']) {
    for (const [mode, facts] of Object.entries(MODES)) {
      it(`${scheme}, ${mode}: in every step the controls stay controls and the logo shows its fill`, async () => {
        const view = await harness.open({ facts });
        await view.page.emulateMedia({ forcedColors: 'active', colorScheme: scheme });
        const ground = await groundOf(view);
        const problems = [];
        await everyStep(view, async (step) => {
          await settle(view);
          const found = [
            ...(await framedButtons(view, ground)),
            ...(step === 'ready' ? await checkBox(view, ground) : []),
            ...(await logo(view, ground)),
            ...(await windowButtonsUnderPointer(view, ground)),
            ...(await focusRings(view)),
          ];
          problems.push(...found.map((problem) => `${step}: ${problem}`));
        });
        assert.deepEqual(problems, []);
        await view.close();
      });
    }
  }

  it('outside them, the page paints exactly as it does without its contrast-theme rules', async () => {
    for (const [mode, facts] of Object.entries(MODES)) {
      const view = await harness.open({ facts });
      await everyStep(view, async (step) => {
        // Hover and focus styles apply at once: a transition the pointer
        // starts on a loaded machine could be caught at two different frames.
        await view.page.addStyleTag({ content: '*, *::before, *::after { transition: none !important; }' });
        const states = [['plain', async () => {}]];
        if (await view.page.$('section .btn')) {
          states.push([
            'pointer on the last button, keyboard focus on the first',
            async () => {
              await view.page.hover('section .btn:last-of-type');
              await view.page.keyboard.press('Shift');
              await view.page.focus('section .btn');
            },
          ]);
        }
        states.push(['pointer on a window button', () => view.page.hover('header button')]);
        for (const [state, enter] of states) {
          await enter();
          // Both pictures are taken just after the style sheets change, so both
          // are painted afresh; a transition that was just finished can leave
          // its last frame's edges behind until then.
          assert.ok((await view.page.evaluate(takeContrastRules)) > 0, 'the page has contrast-theme rules');
          // While a run goes the logo is filled part way: its clip path's edge crosses the
          // mark, and the browser's software rasteriser draws that edge's anti-aliasing a
          // little differently from one repaint to the next (the path's geometry the same), so
          // the mark is left out of the two pictures there. Empty and full, it is compared.
          const mask = step === 'working' ? [view.page.locator('.logo__mark')] : [];
          await settle(view);
          const without = await view.page.screenshot({ mask });
          await view.page.evaluate(putContrastRulesBack);
          await settle(view);
          const shown = await view.page.screenshot({ mask });
          assert.ok(shown.equals(without), `${mode} ${step}, ${state}: the contrast-theme rules change the picture`);
          await view.page.evaluate(() => document.activeElement.blur());
          await pointerAway(view);
        }
      });
      await view.close();
    }
  });
});
