// The page as a screen reader and a keyboard user meet it: what the
// accessibility tree says, where the focus is on every painted frame, and what
// axe-core finds in every step.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { after, before, describe, it } from 'node:test';
import { startHarness } from './harness.mjs';

const axeSource = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

const FAILURE = 'Impossibile scrivere in C:\\Users\\Giulia\\AppData\\Local\\Vontrel\\vontrel.exe.new: Accesso negato. (os error 5)';
const LAUNCH_FAILURE = 'Vontrel non si è avviato: Impossibile trovare il file specificato. (os error 2)';
const MODES = {
  install: {},
  removal: { removing: true, installed: '0.1.0' },
};

let harness;
before(async () => (harness = await startHarness()));
after(async () => harness?.close());

/** Presses a button of the section from the keyboard, as a screen reader user does. */
async function press(view, label) {
  await view.page.focus(`section button:text-is("${label}")`);
  await view.page.keyboard.press('Enter');
}

/**
 * Every change of step the mode has, each pressed from the keyboard, with
 * visit called in each step once it has entered: a run that fails, a retry
 * (or, installing, Indietro and a new run) that succeeds, and in install mode
 * a launch that fails.
 */
async function journey(view, removing, visit = async () => {}) {
  await view.step('ready');
  await visit('ready');
  await press(view, removing ? 'Rimuovi' : 'Installa');
  await view.step('working');
  await view.emit(0.5);
  await view.run(2000);
  await visit('working');
  await view.reply('run', false, FAILURE);
  await view.step('failed');
  await view.run(620);
  await visit('failed');
  if (removing) {
    await press(view, 'Riprova');
  } else {
    await press(view, 'Indietro');
    await view.step('ready');
    await press(view, 'Installa');
  }
  await view.step('working');
  await view.reply('run', true, null);
  await view.run(3420);
  await view.step('done');
  await visit('done');
  if (!removing) {
    await press(view, 'Apri Vontrel');
    await view.reply('launch', false, LAUNCH_FAILURE);
    await view.step('failed');
  }
}

const node = (tree, role, name) => tree.find((n) => n.role === role && (name === undefined || n.name === name));

describe('the progress bar', () => {
  it('says the shown progress in whole percent, in Italian, inside the main region', async () => {
    for (const [mode, facts] of Object.entries(MODES)) {
      const view = await harness.open({ facts });
      await view.step('ready');
      assert.equal(node(await view.accessibility(), 'progressbar'), undefined, `${mode}: none before the run`);
      await view.page.click('section .btn');
      await view.step('working');
      const said = [];
      for (const report of [0.5, 0.65, 0.8]) {
        await view.emit(report);
        await view.run(2000);
        await view.run(500); // the last point may wait for its half second
        const bar = node(await view.accessibility(), 'progressbar');
        // Chromium's inspector leaves the value text out; the attribute is what reaches the platform.
        const text = await view.page.$eval('.logo', (logo) => logo.getAttribute('aria-valuetext'));
        said.push([bar.name, bar.properties.valuemin, bar.properties.valuemax, bar.value, text]);
      }
      const name = facts.removing ? 'Rimozione in corso' : 'Installazione in corso';
      assert.deepEqual(
        said,
        [
          [name, 0, 100, 50, '50 per cento'],
          [name, 0, 100, 65, '65 per cento'],
          [name, 0, 100, 80, '80 per cento'],
        ],
        mode,
      );
      assert.ok(await view.page.$eval('.logo', (logo) => logo.closest('main') !== null), `${mode}: inside main`);
      await view.reply('run', true, null);
      await view.step('done');
      assert.equal(node(await view.accessibility(), 'progressbar'), undefined, `${mode}: none once done`);
      await view.close();
    }
  });

  it('changes its value at most every 5 points or half a second, starting at 0 on every run', async () => {
    const view = await harness.open({ answers: { run: { ok: false, error: FAILURE } } });
    await view.step('ready');
    // A failed launch leaves the logo full: the next run still starts from 0.
    await view.page.click('section .btn');
    await view.step('failed');
    await view.page.evaluate(() => {
      window.__values = [];
      const logo = document.querySelector('.logo');
      new MutationObserver(() => {
        const now = logo.getAttribute('aria-valuenow');
        if (now !== null && now !== window.__values.at(-1)?.[1]) window.__values.push([performance.now(), now, logo.getAttribute('aria-valuetext')]);
      }).observe(logo, { attributes: true });
    });
    await view.page.evaluate(() => (window.__mock.answers.run = null));
    await view.page.click('text=Riprova');
    await view.step('working');
    // Small steps often, then one large jump.
    for (let i = 1; i <= 40; i += 1) {
      await view.emit(i / 100);
      await view.run(50);
    }
    await view.emit(0.9);
    await view.run(3000);
    const values = await view.page.evaluate(() => window.__values);
    const numbers = values.map(([, now]) => Number(now));
    assert.equal(numbers[0], 0, 'starts at 0');
    assert.ok(values.every(([, now, text]) => text === `${now} per cento`), JSON.stringify(values));
    for (let i = 1; i < values.length; i += 1) {
      const [time, now] = values[i];
      const [lastTime, last] = values[i - 1];
      assert.ok(Number(now) > Number(last), `never back: ${JSON.stringify(values)}`);
      assert.ok(Number(now) - Number(last) >= 5 || time - lastTime >= 500, `flooded: ${JSON.stringify(values)}`);
    }
    assert.ok(numbers.includes(40) || numbers.at(-1) >= 40, 'small steps reach the reader');
    assert.equal(numbers.at(-1), Math.round((await view.fill()) * 100), 'ends at what the logo shows');
    await view.close();
  });
});

/** The centre of the element, in the page's coordinates. */
async function centre(view, selector) {
  const box = await view.page.locator(selector).boundingBox();
  return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
}

/**
 * The ways a press reaches a button. The browser's own mouse, keys and touch
 * move the focus onto the button first; an activation that arrives as events
 * alone (a screen reader's, or a touch layer's) leaves it where it was.
 */
const PRESSES = {
  mouse: async (view, selector) => {
    const { x, y } = await centre(view, selector);
    await view.page.mouse.click(x, y);
  },
  Enter: async (view, selector) => {
    await view.page.focus(selector);
    await view.page.keyboard.press('Enter');
  },
  touch: async (view, selector) => {
    const { x, y } = await centre(view, selector);
    view.cdp ??= await view.context.newCDPSession(view.page);
    await view.cdp.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: [{ x, y }] });
    await view.cdp.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
  },
  'touch events only': async (view, selector) => {
    const { x, y } = await centre(view, selector);
    await view.page.$eval(
      selector,
      (button, at) => {
        const touch = { pointerId: 7, pointerType: 'touch', isPrimary: true, bubbles: true, cancelable: true, composed: true, clientX: at.x, clientY: at.y };
        button.dispatchEvent(new PointerEvent('pointerdown', { ...touch, buttons: 1 }));
        button.dispatchEvent(new PointerEvent('pointerup', touch));
        button.dispatchEvent(new PointerEvent('click', touch));
      },
      { x, y },
    );
  },
};

describe('focus', () => {
  it('is never on the document on any frame of any change of step, in either mode, with or without motion', async () => {
    for (const reducedMotion of ['no-preference', 'reduce']) {
      for (const [mode, facts] of Object.entries(MODES)) {
        const view = await harness.open({ facts, reducedMotion });
        await view.step('ready');
        // Before the first press the focus is nowhere yet, which is the document.
        await view.page.focus('section .btn');
        await view.page.evaluate(() => window.__watchFocus());
        await journey(view, facts.removing);
        await new Promise((done) => setTimeout(done, 100)); // a few real frames after the last change
        const frames = await view.page.evaluate(() => window.__focusFrames);
        const what = `${mode}, ${reducedMotion}: ${JSON.stringify(frames)}`;
        assert.ok(frames.reduce((sum, f) => sum + f.frames, 0) > 60, `sampled on real frames: ${what}`);
        assert.deepEqual(frames.filter((f) => f.where === 'document' || f.fault), [], what);
        assert.equal(frames.at(-1).where, 'H1', what);
        assert.equal(
          await view.page.$eval('main', (main) => [main.tabIndex, getComputedStyle(main).outlineStyle].join(' ')),
          '-1 none',
          'the place the focus waits in is not in the tab order and has no ring',
        );
        await view.close();
      }
    }
  });

  // A run takes the ready section away and disables the window's close
  // button. Whatever held the focus, and however the run was started, the
  // focus must wait somewhere real until the working heading takes it.
  const RUN_PRESSES = [
    // press, focus before the press, mode
    ['mouse', null, 'removal'],
    ['mouse', 'Chiudi', 'install'],
    ['Enter', 'the button', 'install'],
    ['touch', 'Riduci a icona', 'removal'],
    ['touch events only', 'Chiudi', 'install'],
    ['touch events only', 'Riduci a icona', 'removal'],
  ];
  for (const reducedMotion of ['no-preference', 'reduce']) {
    it(`${reducedMotion}: a run never leaves the focus on the document or on a control it disables or takes away`, async () => {
      const problems = [];
      for (const [press, before, mode] of RUN_PRESSES) {
        const facts = MODES[mode];
        const view = await harness.open({ facts, reducedMotion });
        await view.step('ready');
        const button = 'section .btn:not(.btn--quiet)';
        if (before === 'the button') await view.page.focus(button);
        else if (before) await view.page.focus(`header button[aria-label="${before}"]`);
        // Frames are watched from the press on: before it, an untouched page
        // has its focus nowhere, and a finger held on the button has not pressed it yet.
        await view.page.evaluate(() => addEventListener('click', () => window.__watchFocus(), { capture: true, once: true }));
        await PRESSES[press](view, button);
        await view.step('working');
        await new Promise((done) => setTimeout(done, 100)); // a few real frames after the section has entered
        const frames = await view.page.evaluate(() => window.__focusFrames);
        const row = `${press}, focus on ${before ?? 'nothing'}, ${mode}`;
        const wrong = frames.filter((f) => f.where === 'document' || f.fault);
        if (wrong.length > 0) problems.push(`${row}: ${JSON.stringify(wrong)} in ${JSON.stringify(frames)}`);
        const heading = facts.removing ? 'Rimozione in corso' : 'Installazione in corso';
        const last = frames.at(-1);
        if (last?.where !== 'H1' || last.name !== heading) problems.push(`${row}: ends on ${JSON.stringify(last)}`);
        await view.close();
      }
      assert.deepEqual(problems, []);
    });
  }
});

describe('descriptions', () => {
  it('Cambia is described by the folder, the new one after the dialog', async () => {
    const view = await harness.open();
    await view.step('ready');
    const cambia = async () => node(await view.accessibility(), 'button', 'Cambia').description;
    assert.equal(await cambia(), 'C:\\Users\\Giulia\\AppData\\Local\\Vontrel');
    await view.page.focus('.path button');
    await view.page.keyboard.press('Enter');
    await view.reply('pick_dir', true, 'D:\\Giochi\\Vontrel');
    await view.until(() => document.querySelector('.path span').title === 'D:\\Giochi\\Vontrel');
    assert.equal(await view.page.evaluate(() => document.activeElement.textContent), 'Cambia');
    assert.equal(await cambia(), 'D:\\Giochi\\Vontrel');
    await view.close();
  });

  it('the done and failed headings are described by the line under them, where there is one', async () => {
    for (const [mode, facts] of Object.entries(MODES)) {
      const view = await harness.open({ facts });
      const headings = [];
      await journey(view, facts.removing, async (step) => {
        const heading = node(await view.accessibility(), 'heading');
        headings.push([step, heading.name, heading.description ?? '']);
      });
      if (!facts.removing) {
        const heading = node(await view.accessibility(), 'heading');
        headings.push(['failed', heading.name, heading.description ?? '']);
      }
      const expected = facts.removing
        ? [
            ['ready', 'Rimuovi Vontrel', ''],
            ['working', 'Rimozione in corso', ''],
            ['failed', 'Rimozione non riuscita', FAILURE],
            ['done', 'Vontrel è stato rimosso', ''],
          ]
        : [
            ['ready', 'Vontrel', ''],
            ['working', 'Installazione in corso', ''],
            ['failed', 'Installazione non riuscita', FAILURE],
            ['done', 'Vontrel è pronto', 'Lo trovi anche nel menu Start.'],
            ['failed', 'Installazione non riuscita', LAUNCH_FAILURE],
          ];
      assert.deepEqual(headings, expected, mode);
      await view.close();
    }
  });
});

const channel = (c) => (c / 255 <= 0.04045 ? c / 255 / 12.92 : ((c / 255 + 0.055) / 1.055) ** 2.4);
const luminance = ([r, g, b]) => 0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(b);
const contrast = (a, b) => {
  const [high, low] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (high + 0.05) / (low + 0.05);
};

/**
 * The contrast the element's text is painted with: its commonest pixel is the
 * ground, and the pixel that stands out most from it is the type.
 */
async function paintedContrast(view, selector) {
  const box = await view.page.$eval(selector, (element) => {
    const r = element.getBoundingClientRect();
    return { x: Math.floor(r.left), y: Math.floor(r.top), width: Math.ceil(r.width), height: Math.ceil(r.height) };
  });
  const pixels = await view.pixels(box);
  const counts = new Map();
  const all = [];
  for (let y = box.y; y < box.y + box.height; y += 1) {
    for (let x = box.x; x < box.x + box.width; x += 1) {
      const pixel = pixels.at(x, y);
      all.push(pixel);
      counts.set(pixel.join(), (counts.get(pixel.join()) ?? 0) + 1);
    }
  }
  const ground = [...counts].sort((a, b) => b[1] - a[1])[0][0].split(',').map(Number);
  return Math.max(...all.map((pixel) => contrast(pixel, ground)));
}

describe('axe-core', () => {
  const SCHEMES = [
    ['light', { colorScheme: 'light' }],
    ['dark', { colorScheme: 'dark' }],
    ['forced colours, light', { colorScheme: 'light', forcedColors: 'active' }],
    ['forced colours, dark', { colorScheme: 'dark', forcedColors: 'active' }],
  ];
  for (const [scheme, media] of SCHEMES) {
    it(`${scheme}: finds nothing in any step of either mode`, async () => {
      const findings = [];
      for (const [mode, facts] of Object.entries(MODES)) {
        const view = await harness.open({ facts });
        await view.page.emulateMedia(media);
        await view.page.evaluate(axeSource);
        await journey(view, facts.removing, async (step) => {
          await view.page.evaluate(() => document.getAnimations().forEach((animation) => animation.finish()));
          // axe waits on timers, which the test's clock holds back: let them run meanwhile.
          const done = view.page.evaluate(() => window.axe.run(document, { resultTypes: ['violations'] }));
          let settled = false;
          done.then(() => (settled = true), () => (settled = true));
          while (!settled) await view.run(50);
          for (const violation of (await done).violations) {
            for (const where of violation.nodes) {
              const selector = where.target.join(' ');
              // Under a contrast theme axe mixes the page's own colours with
              // the system's and reports contrasts that are not painted. What
              // is painted is measured instead.
              if (violation.id === 'color-contrast' && media.forcedColors) {
                const painted = await paintedContrast(view, selector);
                if (painted >= 4.5) continue;
                findings.push(`${mode} ${step}: ${selector} painted at ${painted.toFixed(2)}:1`);
              } else {
                findings.push(`${mode} ${step}: ${violation.id} at ${selector}`);
              }
            }
          }
        });
        await view.close();
      }
      assert.deepEqual(findings, []);
    });
  }
});
