// The page's fonts are cut down at build time; the user must not see it. The
// built page is drawn twice, once as built and once with the font packages'
// own faces in its place, through every step and mode, with folders and a
// failure text in Latin, accented Latin, Cyrillic, Vietnamese and scripts the
// fonts lack; both must come out the same to the pixel.
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, describe, it } from 'node:test';
import { artifacts, startHarness } from './harness.mjs';

const packages = resolve(fileURLToPath(import.meta.url), '../../../node_modules/@fontsource-variable');

/** Serves the build with the packages' @font-face rules and files in place of its own. */
function withPackageFonts(files) {
  let faces = '';
  for (const name of ['geist', 'geist-mono']) {
    const css = readFileSync(join(packages, name, 'wght.css'), 'utf8');
    faces += css.replace(/url\(\.\/files\/([^)]+)\)/g, (_, file) => {
      files.set(`/package-fonts/${file}`, readFileSync(join(packages, name, 'files', file)));
      return `url(/package-fonts/${file})`;
    });
  }
  const [key, built] = [...files].find(([path]) => path.endsWith('.css'));
  const own = /@font-face\s*\{[^}]*\}/g;
  assert.ok(own.test(built.toString()), 'the built stylesheet declares its faces');
  files.set(key, Buffer.from(faces + built.toString().replace(own, '')));
}

const FOLDERS = {
  accents: 'C:\\Users\\Zoë Łukasiewicz\\Ünïcødé',
  // Precomposed letters, then the same with combining marks.
  cyrillicAndVietnamese: 'D:\\Документы\\Tiếng Việt\\Tie\u0302\u0301ng',
  // Old Cyrillic, box drawing and Chinese, which only the fallback font has.
  rare: 'E:\\Ѣѳ Ґ\\╔═╗ 文件\\Vontrel',
};
// Failure texts are set at 400 and may quote anything, a fraction included.
const FAILURE = `Impossibile scrivere in ${Object.values(FOLDERS).join(' e ')}: “Accesso negato” ½ 1⁄2 № ₫ (os error 5)`;

const STEPS = ['ready', 'working', 'failed', 'done'];
const CASES = [
  { name: 'install', facts: { dir: FOLDERS.accents }, steps: STEPS },
  { name: 'update', facts: { dir: FOLDERS.cyrillicAndVietnamese, installed: '0.0.9' }, steps: ['ready'] },
  { name: 'reinstall', facts: { dir: FOLDERS.rare, installed: '0.1.0' }, steps: ['ready'] },
  { name: 'removal', facts: { removing: true, installed: '0.1.0' }, steps: STEPS },
];

async function press(view, selector) {
  await view.page.click(selector);
  await view.page.mouse.move(300, 530);
}

/** Takes the page from ready through a failed run and a retry to done, yielding at each step. */
async function* walk(view) {
  await view.step('ready');
  yield 'ready';
  await press(view, 'section .btn');
  await view.step('working');
  yield 'working';
  await view.reply('run', false, FAILURE);
  await view.step('failed');
  await view.run(620);
  yield 'failed';
  await press(view, 'section .btn');
  await view.step('working');
  await view.reply('run', true, null);
  await view.run(3420);
  await view.step('done');
  yield 'done';
}

// The header and the text column: all the text the page draws, without the logo.
const TEXT = { x: 0, y: 0, width: 470, height: 540 };

/** Each step's picture once every transition has ended and every face it asked for has loaded. */
async function pictures(harness, { facts, steps }) {
  const view = await harness.open({ facts });
  const shown = new Map();
  for await (const step of walk(view)) {
    await view.page.evaluate(() => document.getAnimations().forEach((animation) => animation.finish()));
    const faces = await view.until(async () => {
      await document.fonts.ready;
      const all = [...document.fonts];
      const used = all.filter((face) => face.status !== 'unloaded');
      return all.every((face) => face.status !== 'loading') && used.map((f) => `${f.family} ${f.weight} ${f.status}`);
    });
    shown.set(step, { pixels: await view.pixels(TEXT), png: await view.page.screenshot({ clip: TEXT }), faces });
    if (step === steps.at(-1)) break;
  }
  await view.close();
  return shown;
}

let built;
let reference;
before(async () => {
  built = await startHarness();
  reference = await startHarness({ rewrite: withPackageFonts });
});
after(async () => Promise.all([built?.close(), reference?.close()]));

describe('fonts cut at build time', () => {
  const used = new Set();

  for (const test of CASES) {
    it(`draw the ${test.name} steps as the packages' fonts do`, async (t) => {
      const ours = await pictures(built, test);
      const theirs = await pictures(reference, test);
      assert.deepEqual([...ours.keys()], test.steps);
      for (const [step, { pixels, png, faces }] of ours) {
        assert.deepEqual(
          faces.filter((face) => !face.endsWith(' loaded')),
          [],
          `${step}: every face the step uses loads`,
        );
        faces.forEach((face) => used.add(face));
        const other = theirs.get(step);
        let differ = 0;
        for (let i = 0; i < pixels.data.length; i += pixels.channels) {
          if (pixels.data.compare(other.pixels.data, i, i + 3, i, i + 3) !== 0) differ += 1;
        }
        if (differ > 0) {
          const name = `fonts-${test.name}-${step}`;
          t.diagnostic(`${name}: see ${name}-built.png and ${name}-packages.png in the artifacts`);
          mkdirSync(artifacts, { recursive: true });
          writeFileSync(join(artifacts, `${name}-built.png`), png);
          writeFileSync(join(artifacts, `${name}-packages.png`), other.png);
        }
        assert.equal(differ, 0, `${test.name}, ${step}: pixels that differ from the packages' fonts`);
      }
    });
  }

  it('drew every weight the page uses', () => {
    assert.deepEqual([...used].sort(), [
      'Geist Mono Variable 400 loaded',
      'Geist Variable 400 loaded',
      'Geist Variable 500 loaded',
    ]);
  });
});
