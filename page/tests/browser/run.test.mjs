// The run sequence: steps, their order, and how the logo's fill follows the
// 3.4 s tween and the reported progress. The clock is Playwright's; the fill is
// read back from the clip path, so these tests see what the user sees.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import bezier from 'bezier-easing';
import { startHarness } from './harness.mjs';

const easeInOut = bezier(0.42, 0, 0.58, 1);
const tweenAt = (ms) => easeInOut(Math.min(ms / 3400, 1));
// A frame lands at most one 16 ms display frame after the moment asked for.
const near = (actual, expected, message) =>
  assert.ok(Math.abs(actual - expected) < 0.015, `${message}: ${actual} is not about ${expected}`);

const FAILURE =
  'Impossibile scrivere in C:\\Users\\Giulia\\AppData\\Local\\Vontrel\\vontrel.exe.new: Accesso negato. (os error 5)';
const LAUNCH_FAILURE = 'Vontrel non si è avviato: Impossibile trovare il file specificato. (os error 2)';

let harness;
before(async () => (harness = await startHarness()));
after(async () => harness?.close());

async function start(view, selector = 'section .btn') {
  await view.step('ready');
  await view.page.click(selector);
  await view.step('working');
}

const focused = (view) =>
  view.page.evaluate(() => {
    const { tagName, textContent } = document.activeElement;
    return tagName === 'H1' ? `H1:${textContent}` : tagName;
  });

/**
 * From now on keeps, for every frame that draws the fill, the time since the
 * tween started and the fill level. The clock stands still until the test runs
 * it, so the tween started now.
 */
async function recordFrames(view) {
  return view.page.evaluate(() => {
    const begin = performance.now();
    window.__frames = [];
    const path = document.querySelector('#level path');
    new MutationObserver(() => {
      const t = Number(/^M0 (\S+)L/.exec(path.getAttribute('d'))[1]);
      window.__frames.push([Math.round(performance.now() - begin), (288 - t) / 274]);
    }).observe(path, { attributes: true });
    return begin;
  });
}

/** Sends each [ms since the tween began, payload] at its time, and runs the clock on until `until`. */
async function playReports(view, begin, reports, until) {
  for (const [at, payload] of reports) {
    const now = await view.page.evaluate(() => performance.now());
    await view.run(begin + at - now);
    await view.emit(payload);
  }
  const now = await view.page.evaluate(() => performance.now());
  await view.run(begin + until - now);
}

const commands = async (view) => (await view.sent()).map((call) => call.cmd).filter((cmd) => cmd !== 'info');

describe('a run that succeeds at once', () => {
  it('stays working until the tween ends at 3.4 s, then fills and shows done', async () => {
    const view = await harness.open({ answers: { run: { ok: true, value: null } } });
    await start(view);
    const progressbar = await view.page.$eval('.logo', (logo) => [logo.getAttribute('role'), logo.getAttribute('aria-label')]);
    assert.deepEqual(progressbar, ['progressbar', 'Installazione in corso']);
    assert.equal(await focused(view), 'H1:Installazione in corso');
    await view.screenshot('install-working');

    await view.run(1000);
    near(await view.fill(), tweenAt(1000), 'follows the tween');
    await view.run(2380);
    assert.ok((await view.fill()) < 1);
    assert.equal(await view.page.$eval('main section', (s) => s.dataset.step), 'working');

    await view.run(40);
    assert.equal(await view.fill(), 1);
    await view.step('done');
    assert.equal(await focused(view), 'H1:Vontrel è pronto');
    assert.deepEqual(
      await view.page.$$eval('section > *', (els) => els.map((e) => e.textContent)),
      ['Vontrel è pronto', 'Lo trovi anche nel menu Start.', 'Apri VontrelChiudi'],
    );
    assert.equal(await view.page.$eval('.logo', (logo) => logo.getAttribute('role')), null);
    assert.deepEqual(await commands(view), ['event.listen', 'run', 'event.unlisten']);
    assert.deepEqual((await view.sent('run'))[0].args, { option: true });
    await view.screenshot('install-done');
    await view.close();
  });

  it('bounces the logo once, through 1.07 at 0.3 s, back to 1 at 0.6 s', async () => {
    const view = await harness.open({ answers: { run: { ok: true, value: null } } });
    await start(view);
    await view.run(3420);
    await view.step('done');
    const scales = await view.page.evaluate(() => {
      const bounces = window.__animations.filter(({ target }) => target.classList.contains('logo'));
      const { animation } = bounces[0];
      animation.pause();
      return [bounces.length, ...[0, 150, 300, 450, 599].map((t) => {
        animation.currentTime = t;
        return new DOMMatrix(getComputedStyle(animation.effect.target).transform).a;
      })];
    });
    const [count, ...curve] = scales;
    assert.equal(count, 1);
    near(curve[0], 1, 'starts at 1');
    assert.ok(curve[1] > 1.05, 'the page curve rises fast');
    near(curve[2], 1.07, 'peaks at 0.3 s');
    assert.ok(curve[3] < 1.02, 'falls fast');
    near(curve[4], 1, 'ends at 1');
    await view.close();
  });
});

describe('progress reports', () => {
  it('never move the fill back, never ahead of the tween, and stop mattering after it', async () => {
    const view = await harness.open();
    await start(view);
    await view.run(1000);
    assert.equal(await view.fill(), 0, 'nothing reported yet');
    await view.emit(0.2);
    await view.run(1000);
    near(await view.fill(), 0.2, 'follows the report');
    await view.emit(0.6);
    await view.run(20);
    near(await view.fill(), 0.6, 'follows the report');
    await view.emit(0.4);
    await view.run(20);
    near(await view.fill(), 0.6, 'never back');
    await view.emit(1.5);
    await view.run(20);
    near(await view.fill(), tweenAt(2060), 'capped by the tween');

    await view.emit(0.3);
    await view.run(1400); // past 3.4 s: the last frame saw 0.3, but the fill never drops
    const settled = await view.fill();
    assert.ok(settled >= tweenAt(2060) - 0.015);
    await view.run(1000);
    assert.equal(await view.fill(), settled, 'a lower report after the tween moves nothing');
    await view.emit(0.99);
    await view.run(2000);
    near(await view.fill(), 0.99, 'a higher one after the tween is followed');
    assert.equal(await view.page.$eval('main section', (s) => s.dataset.step), 'working');

    await view.reply('run', true, null);
    await view.until(() => document.querySelector('#level path').getAttribute('d').startsWith('M0 14L'));
    await view.step('done');
    await view.close();
  });

  it('a 10 s run: after 3.4 s the fill follows each report frame by frame, never back, full at the end', async () => {
    const view = await harness.open();
    await start(view);
    const begin = await recordFrames(view);
    const reports = [[500, 0.1], [1500, 0.25], [4900, 0.6], [6900, 0.9], [8000, 0.85], [9500, 0.95]];
    await playReports(view, begin, reports, 10_000);
    const frames = await view.page.evaluate(() => window.__frames);
    const highestAt = (t) => Math.max(0, ...reports.filter(([at]) => at <= t).map(([, payload]) => payload));
    let last = 0;
    for (const [t, fill] of frames) {
      assert.ok(fill >= last, `never back: ${fill} after ${last} at ${t} ms`);
      assert.ok(fill <= Math.min(highestAt(t), tweenAt(t)) + 1e-5, `never ahead: ${fill} at ${t} ms`);
      if (t > 3400) assert.ok(fill - last < 0.04, `no jump: ${last} to ${fill} at ${t} ms`);
      last = fill;
    }
    const fillAt = (t) => frames.filter(([at]) => at <= t).at(-1)[1];
    near(fillAt(4800), 0.25, 'held by the report until the next one');
    near(fillAt(5900), 0.6, 'a second after 0.6 was reported');
    near(fillAt(7900), 0.9, 'a second after 0.9 was reported');
    near(fillAt(9400), 0.9, '0.85 does not take it back');
    near(fillAt(9999), 0.95, 'half a second after 0.95');
    assert.ok(frames.filter(([t]) => t > 4900 && t < 5900).length > 30, 'it moves on frames after the tween');

    await view.reply('run', true, null);
    await view.step('done');
    assert.equal(await view.fill(), 1);
    await view.close();
  });

  it('a run faster than 3.4 s paints on every frame what the tween alone allows, as it always has', async () => {
    for (const removing of [false, true]) {
      const view = await harness.open({ facts: { removing } });
      await start(view);
      const begin = await recordFrames(view);
      const reports = [[300, 0.2], [900, 0.9], [1000, 0.4], [1500, 1.3], [2200, 1]];
      await playReports(view, begin, reports, 2200);
      await view.reply('run', true, null);
      await view.run(1300);
      await view.step('done');
      const frames = await view.page.evaluate(() => window.__frames);
      // The tween's rule: the most shown so far, at most the tween and the report.
      let shown = 0;
      const expected = frames.map(([t]) => {
        const report = t >= 2200 ? 1 : reports.filter(([at]) => at <= t).at(-1)?.[1] ?? 0;
        shown = Math.max(shown, Math.min(tweenAt(t), report));
        return [t, removing ? 1 - shown : shown];
      });
      // Every 16 ms frame of the 3.4 s, then the full level once more when done.
      assert.ok(frames.length >= 210, `${frames.length} frames`);
      const apart = frames.slice(0, -1).filter(([, fill], i) => Math.abs(fill - expected[i][1]) > 1e-5);
      assert.deepEqual(apart, [], removing ? 'removal' : 'install');
      const end = frames.at(-2)[0];
      assert.ok(end >= 3400 && end < 3416, `the tween’s last frame at ${end} ms`);
      assert.equal(frames.at(-1)[1], removing ? 0 : 1, 'the full level');
      await view.close();
    }
  });

  it('rewrite only the clip path’s geometry on each frame', async () => {
    const view = await harness.open();
    await start(view);
    await view.page.evaluate(() => {
      window.__mutations = [];
      new MutationObserver((records) => {
        for (const r of records) {
          window.__mutations.push([r.type, r.target.parentElement?.id || r.target.classList?.[0] || r.target.nodeName, r.attributeName]);
        }
      }).observe(document, { subtree: true, childList: true, attributes: true, characterData: true });
    });
    for (let i = 1; i <= 5; i += 1) {
      await view.emit(i / 5);
      await view.run(200);
    }
    const mutations = await view.page.evaluate(() => window.__mutations);
    const frames = mutations.filter((m) => m.join(' ') === 'attributes level d').length;
    assert.ok(frames >= 50, `${frames} frames`);
    // Besides, only the progress bar's value, and far less often.
    const others = mutations.map((m) => m.join(' ')).filter((m) => m !== 'attributes level d');
    assert.deepEqual([...new Set(others)].sort(), ['attributes logo aria-valuenow', 'attributes logo aria-valuetext']);
    assert.ok(others.length <= frames / 2, `${others.length} value changes in ${frames} frames`);
    await view.close();
  });

  it('a success with no report fills from where the tween stands', async () => {
    const view = await harness.open();
    await start(view);
    await view.run(1000);
    assert.equal(await view.fill(), 0);
    await view.reply('run', true, null);
    await view.run(20);
    near(await view.fill(), tweenAt(1020), 'jumps to the tween');
    await view.close();
  });

  it('subscribes before running and unsubscribes last', async () => {
    const view = await harness.open({ answers: { 'event.listen': null } });
    await start(view);
    await view.run(5000);
    assert.deepEqual(await commands(view), ['event.listen'], 'no run before the subscription stands');
    assert.equal(await view.fill(), 0, 'no tween before the subscription stands');
    await view.reply('event.listen', true, null);
    await view.until(() => window.__mock.pending('run') === 1);
    await view.run(1000);
    await view.emit(0.5);
    await view.run(20);
    near(await view.fill(), tweenAt(1020), 'the tween started with the subscription, not with the press');
    await view.reply('run', true, null);
    await view.run(2400);
    await view.step('done');
    assert.deepEqual(await commands(view), ['event.listen', 'run', 'event.unlisten']);
    await view.close();
  });
});

describe('failure', () => {
  it('shows the text as an alert, empties the logo in 0.6 s, retries with the option and goes back unchanged', async () => {
    const view = await harness.open();
    await view.step('ready');
    await view.page.click('label'); // the text toggles the box
    await view.page.click('.path button');
    await view.reply('pick_dir', true, 'D:\\Giochi\\Vontrel');
    await view.until(() => document.querySelector('.path span').textContent === 'D:\\Giochi\\Vontrel');
    await view.page.click('section .btn');
    await view.step('working');
    await view.emit(0.7);
    await view.run(2500);
    near(await view.fill(), 0.7, 'before the failure');

    await view.reply('run', false, FAILURE);
    await view.step('failed');
    assert.deepEqual(
      await view.page.$$eval('section > *', (els) => els.map((e) => [e.textContent, e.getAttribute('role')])),
      [
        ['Installazione non riuscita', null],
        [FAILURE, 'alert'],
        ['RiprovaIndietro', null],
      ],
    );
    await view.screenshot('install-failed');
    await view.run(300);
    const halfway = await view.fill();
    assert.ok(halfway > 0 && halfway < 0.35, `ease-out empties fast at first: ${halfway}`);
    await view.run(320);
    assert.equal(await view.fill(), 0);

    await view.page.click('text=Riprova');
    await view.step('working');
    await view.reply('run', false, 'Vontrel è in esecuzione. Chiudilo e riprova.');
    await view.step('failed');
    assert.equal(await view.text('[role=alert]'), 'Vontrel è in esecuzione. Chiudilo e riprova.');
    assert.deepEqual(
      (await view.sent('run')).map((call) => call.args),
      [{ option: false }, { option: false }],
    );

    await view.page.click('text=Indietro');
    await view.step('ready');
    assert.deepEqual(
      await view.page.evaluate(() => [
        document.querySelector('.path span').textContent,
        document.querySelector('input').checked,
        document.querySelector('section .btn').textContent,
      ]),
      ['D:\\Giochi\\Vontrel', false, 'Installa'],
    );
    assert.deepEqual(await commands(view), [
      'pick_dir', 'event.listen', 'run', 'event.unlisten', 'event.listen', 'run', 'event.unlisten',
    ]);
    await view.close();
  });

  it('keeps a text with a token wider than the column inside the column, breaking only that token', async () => {
    const path =
      'C:\\Users\\utente\\AppData\\Local\\UnaCartellaMoltoLungaSenzaSpaziCheNonFinisceMaiEContinuaAncora\\vontrel.exe';
    for (const [name, text, token] of [
      ['path in a sentence', `Operazione non riuscita: Accesso negato: ${path} (os error 5)`, path],
      ['token alone', 'x'.repeat(120), 'x'.repeat(120)],
    ]) {
      const view = await harness.open({ answers: { run: { ok: false, error: text } } });
      await view.step('ready');
      await view.page.click('section .btn');
      await view.step('failed');
      assert.equal(await view.text('[role=alert]'), text, name);
      const geometry = await view.page.evaluate((token) => {
        const main = document.querySelector('main');
        const box = main.getBoundingClientRect();
        const style = getComputedStyle(main);
        const alert = document.querySelector('[role=alert]');
        const node = alert.firstChild;
        const lines = (from, to) => {
          const range = document.createRange();
          range.setStart(node, from);
          range.setEnd(node, to);
          return [...range.getClientRects()].filter((r) => r.width > 0);
        };
        const at = node.data.indexOf(token);
        // The words around the token, each as the lines it takes.
        const words = [...node.data.matchAll(/\S+/g)]
          .filter((m) => m.index < at || m.index >= at + token.length)
          .map((m) => [m[0], lines(m.index, m.index + m[0].length).length]);
        const rect = (r) => ({ left: r.left, right: r.right, top: r.top, bottom: r.bottom });
        return {
          column: { left: box.left + parseFloat(style.paddingLeft), right: box.right - parseFloat(style.paddingRight) },
          alert: rect(alert.getBoundingClientRect()),
          scroll: [alert.scrollWidth, alert.clientWidth],
          text: lines(0, node.length).map(rect),
          tokenLines: lines(at, at + token.length).length,
          words,
          mark: rect(document.querySelector('.logo__mark').getBoundingClientRect()),
          section: [...document.querySelectorAll('section > *')].map((el) => rect(el.getBoundingClientRect())),
        };
      }, token);
      const { column, alert, mark } = geometry;
      const inColumn = (r) => r.left >= column.left - 0.5 && r.right <= column.right + 0.5;
      const overlaps = (r) => r.left < mark.right && r.right > mark.left && r.top < mark.bottom && r.bottom > mark.top;
      assert.ok(inColumn(alert), `${name}: box ${JSON.stringify(alert)} in ${JSON.stringify(column)}`);
      assert.ok(geometry.scroll[0] <= geometry.scroll[1], `${name}: scrolls ${geometry.scroll}`);
      assert.ok(geometry.text.every(inColumn), `${name}: lines ${JSON.stringify(geometry.text)}`);
      assert.ok(geometry.tokenLines > 1, `${name}: the token is broken, not cut`);
      assert.deepEqual(geometry.words.filter(([, count]) => count !== 1), [], `${name}: other words stay whole`);
      assert.ok(![...geometry.text, ...geometry.section].some(overlaps), `${name}: clear of the logo`);
      if (name === 'path in a sentence') await view.screenshot('install-failed-long-path');
      await view.close();
    }
  });

  it('a failed launch keeps the logo full; Indietro keeps it; a new run empties it on its first frame', async () => {
    const view = await harness.open({ answers: { run: { ok: true, value: null } } });
    await start(view);
    await view.run(3420);
    await view.step('done');
    // Stop the bounce at its peak, so leaving done has to bring the scale back.
    await view.page.evaluate(() => {
      const { animation } = window.__animations.find(({ target }) => target.classList.contains('logo'));
      animation.pause();
      animation.currentTime = 300;
    });
    await view.page.click('text=Apri Vontrel');
    await view.reply('launch', false, LAUNCH_FAILURE);
    await view.step('failed');
    const settle = await view.page.evaluate(() => {
      const [bounce, back] = window.__animations.filter(({ target }) => target.classList.contains('logo'));
      back.animation.pause();
      const scale = (t) => {
        back.animation.currentTime = t;
        return new DOMMatrix(getComputedStyle(back.target).transform).a;
      };
      return { bounce: bounce.animation.playState, from: scale(0), to: scale(599), duration: back.animation.effect.getTiming().duration };
    });
    assert.equal(settle.bounce, 'idle', 'the bounce gave way');
    near(settle.from, 1.07, 'leaves done from where the bounce stood');
    near(settle.to, 1, 'back to 1');
    assert.equal(settle.duration, 600);
    assert.equal(await view.text('h1'), 'Installazione non riuscita');
    assert.equal(await view.text('[role=alert]'), LAUNCH_FAILURE);
    await view.run(1000);
    assert.equal(await view.fill(), 1);

    await view.page.click('text=Indietro');
    await view.step('ready');
    assert.equal(await view.fill(), 1);
    await view.page.click('section .btn');
    await view.step('working');
    await view.run(17);
    assert.ok((await view.fill()) < 0.01);
    await view.close();
  });
});

describe('removal mode', () => {
  it('drains the logo, refills it after a failure, retries with the chosen option and does not bounce', async () => {
    const view = await harness.open({ facts: { removing: true, installed: '0.1.0' } });
    await view.step('ready');
    await view.page.click('input[type=checkbox]');
    await view.page.click('button:text-is("Rimuovi")');
    await view.step('working');
    assert.equal(await view.page.$eval('.logo', (logo) => logo.getAttribute('aria-label')), 'Rimozione in corso');
    await view.screenshot('removal-working');
    await view.run(17);
    assert.equal(await view.fill(), 1, 'full on the first frame');
    await view.emit(0.5);
    await view.run(2000);
    assert.equal(
      await view.page.getAttribute('#level path', 'd'),
      'M0 151L256 105V256H0Z',
      'half drained',
    );

    await view.reply('run', false, FAILURE);
    await view.step('failed');
    assert.equal(await view.text('h1'), 'Rimozione non riuscita');
    await view.screenshot('removal-failed');
    await view.run(620);
    assert.equal(await view.fill(), 1, 'refilled');

    await view.page.click('text=Riprova');
    await view.step('working');
    await view.reply('run', true, null);
    await view.run(3420);
    assert.equal(await view.fill(), 0);
    await view.step('done');
    assert.deepEqual(await view.page.$$eval('section > *', (els) => els.map((e) => [e.tagName, e.textContent])), [
      ['H1', 'Vontrel è stato rimosso'],
      ['BUTTON', 'Chiudi'],
    ]);
    assert.deepEqual((await view.sent('run')).map((call) => call.args), [{ option: true }, { option: true }]);
    assert.equal(
      await view.page.evaluate(() => window.__animations.filter(({ target }) => target.classList.contains('logo')).length),
      0,
    );
    await view.screenshot('removal-done');
    await view.page.click('section .btn');
    assert.equal((await view.sent('close')).length, 1);
    await view.close();
  });
});

describe('while working', () => {
  it('the close button is dimmed and reachable by neither pointer nor keyboard', async () => {
    const view = await harness.open();
    await start(view);
    const close = await view.page.$eval('.window__close', (button) => [button.disabled, getComputedStyle(button).opacity]);
    assert.deepEqual(close, [true, '0.3']);
    await view.page.click('.window__close', { force: true });
    const focused = [];
    for (let i = 0; i < 6; i += 1) {
      await view.page.keyboard.press('Tab');
      focused.push(await view.page.evaluate(() => document.activeElement.getAttribute('aria-label') ?? document.activeElement.tagName));
    }
    assert.ok(!focused.includes('Chiudi'), `focus went through ${focused}`);
    await view.page.keyboard.press('Enter');
    assert.equal((await view.sent('close')).length, 0);
    await view.page.click('header button[aria-label="Riduci a icona"]');
    assert.equal((await view.sent('minimize')).length, 1, 'minimising still works');
    await view.close();
  });
});

describe('focus', () => {
  it('moves to the new heading on every step change, back to ready too', async () => {
    const view = await harness.open({ answers: { run: { ok: false, error: FAILURE } } });
    await view.step('ready');
    const focus = () => focused(view);
    assert.equal(await focus(), 'BODY');
    await view.page.click('section .btn');
    await view.step('failed');
    assert.equal(await focus(), 'H1:Installazione non riuscita');
    await view.page.click('text=Indietro');
    await view.step('ready');
    assert.equal(await focus(), 'H1:Vontrel');
    assert.equal(await view.page.$eval('h1', (h1) => getComputedStyle(h1).outlineStyle), 'none', 'no ring after a press');
    await view.close();
  });

  // Indietro leaves with its section; without a new place for the focus a
  // keyboard user would start again from the window buttons.
  it('Indietro pressed from the keyboard leaves the focus on the ready heading, before the first control', async () => {
    for (const [key, facts, heading, first] of [
      ['Enter', {}, 'Vontrel', 'Cambia'],
      ['Space', { removing: true, installed: '0.1.0' }, 'Rimuovi Vontrel', 'INPUT'],
    ]) {
      const view = await harness.open({ facts, answers: { run: { ok: false, error: FAILURE } } });
      await view.step('ready');
      await view.page.click('section .btn');
      await view.step('failed');
      const tabs = [];
      while (tabs.length < 5 && tabs.at(-1) !== 'Indietro') {
        await view.page.keyboard.press('Tab');
        tabs.push(await view.page.evaluate(() => document.activeElement.textContent));
      }
      assert.deepEqual(tabs, ['Riprova', 'Indietro'], key);
      await view.page.keyboard.press(key);
      await view.step('ready');
      const target = await view.page.evaluate(() => {
        const active = document.activeElement;
        return {
          ready: active === document.querySelector('section[data-step=ready] > h1'),
          text: active.textContent,
          tabIndex: active.tabIndex,
        };
      });
      assert.deepEqual(target, { ready: true, text: heading, tabIndex: -1 }, key);
      await view.page.keyboard.press('Tab');
      assert.equal(
        await view.page.evaluate(() => (document.activeElement.tagName === 'BUTTON' ? document.activeElement.textContent : document.activeElement.tagName)),
        first,
        `${key}: Tab goes on into the step, not to the window buttons`,
      );
      assert.equal((await view.sent('run')).length, 1, `${key}: Indietro does not run again`);
      await view.close();
    }
  });
});

