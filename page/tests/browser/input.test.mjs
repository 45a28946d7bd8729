// What the page does with keys, the pointer on its header bar, and its section
// transitions, with and without the system's reduced-motion preference.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { startHarness } from './harness.mjs';

let harness;
before(async () => (harness = await startHarness()));
after(async () => harness?.close());

describe('browser shortcuts', () => {
  it('cancels reload, print, find, view-source and zoom keys and nothing else', async () => {
    const view = await harness.open();
    await view.step('ready');
    await view.page.focus('section .btn');
    const cases = [
      ['F5', true],
      ['Shift+F5', true],
      ['Control+F5', true],
      ['Control+r', true],
      ['Control+Shift+R', true],
      ['Control+p', true],
      ['Control+f', true],
      ['Control+g', true],
      ['Control+u', true],
      ['Control++', true],
      ['Control+-', true],
      ['Control+0', true],
      ['Control+=', false],
      ['Control+a', false],
      ['Control+1', false],
      ['r', false],
      ['Alt+r', false],
      ['Tab', false],
      ['Enter', false],
      ['Space', false],
    ];
    const outcome = [];
    for (const [keys] of cases) {
      await view.page.evaluate(() => (window.__events.length = 0));
      await view.page.keyboard.press(keys);
      const down = await view.page.evaluate(() => window.__events.filter((e) => e.type === 'keydown').at(-1));
      outcome.push([keys, down.prevented]);
    }
    assert.deepEqual(outcome, cases);
    await view.close();
  });

  it('shows no context menu anywhere', async () => {
    const view = await harness.open();
    await view.step('ready');
    for (const selector of ['h1', '.path span', 'section .btn', 'header', '.logo__mark']) {
      await view.page.click(selector, { button: 'right' });
    }
    const menus = await view.page.evaluate(() => window.__events.filter((e) => e.type === 'contextmenu'));
    assert.equal(menus.length, 5);
    assert.ok(menus.every((menu) => menu.prevented));
    await view.close();
  });
});

describe('drag region', () => {
  it('asks to drag only for a primary press on the bar itself, once per double press', async () => {
    const view = await harness.open();
    await view.step('ready');
    const drags = async () => (await view.sent('window.start_dragging')).length;
    const { mouse } = view.page;

    const cases = [
      ['empty bar', () => mouse.click(300, 24), 1],
      ['small logo mark', () => mouse.click(43, 24), 1],
      ['bar over the big logo', () => mouse.click(640, 24), 1],
      ['double press', () => mouse.dblclick(300, 24), 1],
      ['secondary button', () => mouse.click(300, 24, { button: 'right' }), 0],
      ['middle button', () => mouse.click(300, 24, { button: 'middle' }), 0],
      ['minimise button', () => view.page.click('header button[aria-label="Riduci a icona"]'), 0],
      ['close button', () => view.page.click('header .window__close'), 0],
      ['below the bar', () => mouse.click(300, 60), 0],
    ];
    for (const [where, press, expected] of cases) {
      const before = await drags();
      await press();
      assert.equal((await drags()) - before, expected, where);
    }
    assert.deepEqual((await view.sent('window.start_dragging'))[0].args, {});
    await view.close();
  });
});

// Holds every section animation at its start, so a test can seek it while its
// section is still in the document.
async function holdSections(view) {
  await view.page.evaluate(() => {
    const animate = Element.prototype.animate;
    Element.prototype.animate = function (...args) {
      const animation = animate.apply(this, args);
      if (this.tagName === 'SECTION') animation.pause();
      return animation;
    };
  });
}

// Seeks the held animation of the section with the given step, reads its
// opacity and vertical offset at a few moments, then lets it finish.
async function sample(view, step, moments) {
  await view.until((step) => window.__animations.some(({ target }) => target.dataset?.step === step), step);
  return view.page.evaluate(
    ([step, moments]) => {
      const { target, animation } = window.__animations.findLast(({ target }) => target.dataset?.step === step);
      const frames = moments.map((t) => {
        animation.currentTime = t;
        const style = getComputedStyle(target);
        return [Number(style.opacity), new DOMMatrix(style.transform).f];
      });
      const duration = animation.effect.getTiming().duration;
      animation.finish();
      return { duration, frames };
    },
    [step, moments],
  );
}

const close = (actual, expected) =>
  actual.every((frame, i) => frame.every((v, j) => Math.abs(v - expected[i][j]) < 0.02));

describe('section transition', () => {
  it('lets the old section leave, taking no input, before the new one enters', async () => {
    const view = await harness.open();
    await view.step('ready');
    await holdSections(view);
    await view.page.click('section .btn');
    const leaving = await view.page.evaluate(() => {
      const sections = [...document.querySelectorAll('main section')];
      return sections.map((s) => [s.dataset.step, s.inert]);
    });
    assert.deepEqual(leaving, [['ready', true]], 'only the leaving section is there');
    const button = await view.page.$eval('section .btn', (b) => {
      const r = b.getBoundingClientRect();
      return [r.x + r.width / 2, r.y + r.height / 2];
    });
    await view.page.mouse.click(...button);
    await view.page.evaluate(() => document.querySelector('section .btn').focus());
    assert.equal(await view.page.evaluate(() => document.activeElement.tagName), 'MAIN', 'the focus waits outside it');
    assert.equal((await view.sent('event.listen')).length, 1, 'a press on the leaving section does nothing');

    await view.page.evaluate(() => window.__animations.forEach(({ animation }) => animation.finish()));
    await view.step('working');
    assert.equal(await view.page.evaluate(() => window.__maxSections), 1, 'never two sections at once');
    await view.close();
  });

  it('moves up 10 px while fading out, then in from 14 px below, 0.28 s each', async () => {
    const view = await harness.open({ answers: { run: { ok: false, error: 'no' } } });
    await view.step('ready');
    await holdSections(view);
    await view.page.click('section .btn');
    const leave = await sample(view, 'ready', [0, 140, 280]);
    const enter = await sample(view, 'failed', [0, 140, 279]);
    await view.step('failed');
    assert.equal(leave.duration, 280);
    assert.equal(enter.duration, 280);
    assert.ok(close([leave.frames[0]], [[1, 0]]) && close([leave.frames[2]], [[0, -10]]), JSON.stringify(leave));
    assert.ok(leave.frames[1][1] < -5, 'the page curve moves most of the way early');
    assert.ok(close([enter.frames[0]], [[0, 14]]) && close([enter.frames[2]], [[1, 0]]), JSON.stringify(enter));
    await view.close();
  });

  it('with reduced motion only fades: the offsets take their end values at once, and no bounce', async () => {
    const view = await harness.open({ reducedMotion: 'reduce', answers: { run: { ok: true, value: null } } });
    await view.step('ready');
    await holdSections(view);
    await view.page.click('section .btn');
    const leave = await sample(view, 'ready', [0, 140, 280]);
    const enter = await sample(view, 'working', [0, 140, 279]);
    await view.step('working');
    assert.equal(leave.duration, 280, 'the fades keep their time');
    assert.ok(close(leave.frames.map(([, y]) => [y]), [[-10], [-10], [-10]]), JSON.stringify(leave));
    assert.ok(leave.frames[1][0] > 0 && leave.frames[1][0] < 1);
    assert.ok(close(enter.frames.map(([, y]) => [y]), [[0], [0], [0]]), JSON.stringify(enter));
    assert.ok(enter.frames[1][0] > 0 && enter.frames[1][0] < 1);

    await view.run(3420);
    await sample(view, 'working', [0]);
    await sample(view, 'done', [0]);
    await view.step('done');
    assert.equal(await view.fill(), 1, 'the fill is not affected');
    const bounces = await view.page.evaluate(
      () => window.__animations.filter(({ target }) => target.classList.contains('logo')).length,
    );
    assert.equal(bounces, 0);
    await view.close();
  });
});
