// The ready screen, its layout and what the page does before any run.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { startHarness } from './harness.mjs';

let harness;
before(async () => (harness = await startHarness()));
after(async () => harness?.close());

async function readyScreen(view) {
  return view.page.evaluate(() => ({
    heading: document.querySelector('h1').textContent,
    paragraphs: [...document.querySelectorAll('section p')].map((p) => p.textContent),
    label: document.querySelector('label').textContent,
    checked: document.querySelector('input[type=checkbox]').checked,
    buttons: [...document.querySelectorAll('section button')].map((b) => b.textContent),
    small: document.querySelector('small')?.textContent ?? null,
    dir: document.querySelector('.path span')?.textContent ?? null,
    title: document.querySelector('.path span')?.title ?? null,
    header: [...document.querySelectorAll('header button')].map((b) => b.getAttribute('aria-label')),
    logo: document.querySelector('.logo').getAttribute('role'),
  }));
}

describe('ready screen', () => {
  it('install mode shows the facts, the folder and the desktop option checked', async () => {
    const view = await harness.open();
    await view.step('ready');
    assert.deepEqual(await readyScreen(view), {
      heading: 'Vontrel',
      paragraphs: ['Il code editor di Kestrane Studios. Versione 0.1.0, 9 MB.'],
      label: 'Aggiungi l’icona sul desktop',
      checked: true,
      buttons: ['Cambia', 'Installa', 'Termini', 'Privacy'],
      small: 'Installando accetti i Termini e la Privacy.',
      dir: 'C:\\Users\\Giulia\\AppData\\Local\\Vontrel',
      title: 'C:\\Users\\Giulia\\AppData\\Local\\Vontrel',
      header: ['Riduci a icona', 'Chiudi'],
      logo: null,
    });
    assert.equal(await view.fill(), 0);
    assert.equal(await view.page.$eval('html', (html) => html.lang), 'it');
    assert.equal(await view.page.title(), 'Vontrel');
    await view.screenshot('install-ready');
    await view.close();
  });

  it('removal mode keeps settings by default and offers Rimuovi and Annulla', async () => {
    const view = await harness.open({ facts: { removing: true, installed: '0.1.0' } });
    await view.step('ready');
    assert.deepEqual(await readyScreen(view), {
      heading: 'Rimuovi Vontrel',
      paragraphs: ['I tuoi progetti e i tuoi file restano dove sono.'],
      label: 'Elimina anche impostazioni e progetti recenti',
      checked: false,
      buttons: ['Rimuovi', 'Annulla'],
      small: null,
      dir: null,
      title: null,
      header: ['Riduci a icona', 'Chiudi'],
      logo: null,
    });
    assert.equal(await view.page.$$eval('section .actions .btn--quiet', (b) => b.length), 1);
    assert.equal(await view.fill(), 1);
    await view.screenshot('removal-ready');
    await view.close();
  });

  it('names the main button after what is installed', async () => {
    for (const [installed, label] of [
      [null, 'Installa'],
      ['0.1.0', 'Reinstalla'],
      ['0.3.0', 'Aggiorna'],
      ['', 'Aggiorna'],
    ]) {
      const view = await harness.open({ facts: { installed } });
      await view.step('ready');
      assert.equal(await view.text('section .btn'), label, `installed ${JSON.stringify(installed)}`);
      await view.close();
    }
  });

  it('loads its fonts and breaks none of the content security policy', async () => {
    const view = await harness.open({ facts: { dir: 'C:\\Пользователи\\Vontrel' } });
    await view.step('ready');
    const fonts = await view.until(async () => {
      await document.fonts.ready;
      const loaded = [...document.fonts].filter((face) => face.status === 'loaded');
      return loaded.length >= 4 && { declared: document.fonts.size, loaded: loaded.map((f) => `${f.family} ${f.weight}`).sort() };
    });
    assert.equal(fonts.declared, 12);
    // Latin for the text at both weights and for the path, Cyrillic for the path's Cyrillic letters.
    assert.deepEqual(fonts.loaded, [
      'Geist Mono Variable 400',
      'Geist Mono Variable 400',
      'Geist Variable 400',
      'Geist Variable 500',
    ]);
    assert.deepEqual(await view.page.evaluate(() => window.__violations), []);
    assert.deepEqual(view.errors, []);
    await view.close();
  });
});

describe('before the facts arrive', () => {
  it('a failing info leaves the root empty on the plain ground', async () => {
    const view = await harness.open({ answers: { info: { ok: false, error: 'rotto' } } });
    await view.until(() => window.__mock.calls('info').length === 1);
    await view.page.evaluate(() => new Promise((done) => queueMicrotask(done)));
    const state = await view.page.evaluate(() => ({
      root: document.getElementById('root').innerHTML,
      ground: getComputedStyle(document.body).backgroundColor,
    }));
    assert.deepEqual(state, { root: '', ground: 'rgb(10, 10, 10)' });
    assert.deepEqual(view.errors, []);
    await view.close();
  });

  it('draws nothing while info is pending', async () => {
    const view = await harness.open({ answers: { info: null } });
    await view.until(() => window.__mock.pending('info') === 1);
    assert.equal(await view.page.$eval('#root', (root) => root.innerHTML), '');
    await view.reply('info', true, { ...(await view.page.evaluate(() => window.__mock.facts)) });
    await view.step('ready');
    await view.close();
  });
});

describe('layout at 860 × 540', () => {
  it('places the logo mark and the text column', async () => {
    const view = await harness.open();
    await view.step('ready');
    const boxes = await view.page.evaluate(() => {
      const mark = document.querySelector('.logo__mark').getBoundingClientRect();
      const main = document.querySelector('main');
      const box = main.getBoundingClientRect();
      const style = getComputedStyle(main);
      const section = document.querySelector('section').getBoundingClientRect();
      return {
        mark: [mark.left, mark.top, mark.right, mark.bottom],
        column: [
          box.left + parseFloat(style.paddingLeft),
          box.top + parseFloat(style.paddingTop),
          box.right - parseFloat(style.paddingRight),
          box.bottom - parseFloat(style.paddingBottom),
        ],
        sectionCentre: (section.top + section.bottom) / 2,
      };
    });
    assert.deepEqual(boxes.mark, [490, 135, 780, 425]);
    assert.deepEqual(boxes.column, [48, 48, 430, 504]);
    assert.ok(Math.abs(boxes.sectionCentre - 276) < 1, `section centred on ${boxes.sectionCentre}`);
    await view.close();
  });

  it('a long folder loses its beginning and keeps its end in view; a short one stands at the left', async () => {
    const long =
      'C:\\Users\\Giulia\\AppData\\Local\\Programmi\\Strumenti di sviluppo\\Editor\\Versioni installate\\Vontrel';
    for (const [dir, expectCut] of [
      [long, true],
      ['D:\\Vontrel', false],
    ]) {
      const view = await harness.open({ facts: { dir } });
      await view.step('ready');
      const geometry = await view.page.evaluate(() => {
        const span = document.querySelector('.path span');
        const text = span.querySelector('bdi').firstChild;
        const box = span.getBoundingClientRect();
        const char = (i) => {
          const range = document.createRange();
          range.setStart(text, i);
          range.setEnd(text, i + 1);
          return range.getBoundingClientRect();
        };
        return {
          boxLeft: box.left,
          boxRight: box.right,
          first: char(0).left,
          last: char(text.length - 1).right,
          overflows: span.scrollWidth > span.clientWidth,
          title: span.title,
        };
      });
      assert.equal(geometry.title, dir);
      if (expectCut) {
        assert.ok(geometry.overflows);
        assert.ok(geometry.first < geometry.boxLeft, 'the beginning is cut off');
        assert.ok(geometry.last <= geometry.boxRight + 0.5 && geometry.last > geometry.boxRight - 2, 'the end is in view');
        await view.screenshot('install-ready-long-folder');
      } else {
        assert.ok(!geometry.overflows);
        assert.ok(Math.abs(geometry.first - geometry.boxLeft) < 1, 'left-aligned');
      }
      await view.close();
    }
  });
});

describe('folder change', () => {
  it('keeps the folder when the dialog is cancelled, fails or gives nothing, and shows a new one', async () => {
    const view = await harness.open();
    await view.step('ready');
    const folder = () => view.page.$eval('.path span', (span) => [span.textContent, span.title]);
    const before = await folder();
    for (const [ok, value] of [
      [true, null],
      [false, 'Cartella non valida.'],
      [true, ''],
    ]) {
      await view.page.click('.path button');
      await view.reply('pick_dir', ok, value);
      await view.page.evaluate(() => new Promise((done) => queueMicrotask(done)));
      assert.deepEqual(await folder(), before);
    }
    assert.ok(!(await view.page.textContent('body')).includes('Cartella non valida.'));
    await view.page.click('.path button');
    await view.reply('pick_dir', true, 'D:\\Vontrel');
    await view.until(() => document.querySelector('.path span').textContent === 'D:\\Vontrel');
    assert.deepEqual(await folder(), ['D:\\Vontrel', 'D:\\Vontrel']);
    assert.equal((await view.sent('pick_dir')).length, 4);
    await view.close();
  });

  it('sends the small print and header commands', async () => {
    const view = await harness.open();
    await view.step('ready');
    await view.page.click('small button:nth-of-type(1)');
    await view.page.click('small button:nth-of-type(2)');
    await view.page.click('header button[aria-label="Riduci a icona"]');
    await view.page.click('header .window__close');
    const sent = (await view.sent()).filter((call) => call.cmd !== 'info');
    assert.deepEqual(
      sent.map(({ cmd, args }) => [cmd, args]),
      [
        ['open_page', { page: 'termini' }],
        ['open_page', { page: 'privacy' }],
        ['minimize', {}],
        ['close', {}],
      ],
    );
    await view.close();
  });
});
