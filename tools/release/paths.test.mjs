// Where a release may read and write: resolved paths, what lies inside the
// build folder it empties, which build folders it may empty and where it
// can make its output folder.
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, realpathSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, describe, it } from 'node:test';
import { buildFolderProblem, buildMarker, insideBuildProblem, isInside, outFolderProblem, resolved } from './paths.mjs';

const scratch = realpathSync(mkdtempSync(join(tmpdir(), 'paths-test-')));
after(() => rmSync(scratch, { recursive: true, force: true }));

describe('a path resolved', () => {
  mkdirSync(join(scratch, 'real'));
  symlinkSync(join(scratch, 'real'), join(scratch, 'link'));
  const cases = [
    ['through a link', join(scratch, 'link/build'), join(scratch, 'real/build')],
    ['with parts that do not exist yet', join(scratch, 'link/a/b/'), join(scratch, 'real/a/b')],
    ['relative to where it is started', 'x/../y', join(process.cwd(), 'y')],
  ];
  for (const [what, given, expected] of cases) it(what, () => assert.equal(resolved(given), expected));
});

describe('inside the build folder', () => {
  const cases = [
    ['/b/build', '/b/build', true],
    ['/b/build', '/b/build/out', true],
    ['/b/build', '/b/build-out', false],
    ['/b/build', '/b', false],
  ];
  for (const [build, file, inside] of cases) it(`${file} in ${build}: ${inside}`, () => assert.equal(isInside(build, file), inside));

  it('names what it is and why it matters', () => {
    assert.equal(insideBuildProblem('/b', { product: '/b/p.exe' }), 'the product /b/p.exe is inside the build folder /b, which is emptied first');
    assert.equal(insideBuildProblem('/b', { out: '/b/o' }),
      'the output folder /b/o is inside the build folder /b, which is emptied first: give an --out elsewhere');
    assert.equal(insideBuildProblem('/b', { file: '/b/k.pfx', variable: 'VONTREL_SIGN_PFX' }),
      '/b/k.pfx (VONTREL_SIGN_PFX) is inside the build folder /b, which is emptied first');
    assert.equal(insideBuildProblem('/b', { product: '/c/p.exe', out: '/c/o' }), null);
  });
});

describe('a build folder the release may empty', () => {
  const cases = [
    ['none yet', () => {}, true],
    ['an empty folder', (dir) => mkdirSync(dir), true],
    ['an earlier release\'s', (dir) => {
      mkdirSync(dir);
      writeFileSync(join(dir, buildMarker), '');
      writeFileSync(join(dir, 'CMakeCache.txt'), '');
    }, true],
    ['a folder of other files', (dir) => {
      mkdirSync(dir);
      writeFileSync(join(dir, 'notes.txt'), 'keep');
    }, false],
    ['a folder whose marker is a folder', (dir) => mkdirSync(join(dir, buildMarker), { recursive: true }), false],
    ['a file', (dir) => writeFileSync(dir, 'keep'), false],
  ];
  for (const [what, make, taken] of cases) {
    it(what, () => {
      const dir = join(scratch, `build-${what.replaceAll(/\W/g, '-')}`);
      make(dir);
      assert.equal(buildFolderProblem(dir),
        taken ? null : `${dir} holds files of something else, not an earlier release build: give another --build-dir`);
    });
  }
});

describe('an output folder the release can make', () => {
  it('under a folder, made or not', () => {
    assert.equal(outFolderProblem(join(scratch, 'out/a/b')), null);
    assert.equal(outFolderProblem(scratch), null);
  });
  it('not under a file', () => {
    writeFileSync(join(scratch, 'file'), '');
    assert.equal(outFolderProblem(join(scratch, 'file/out')),
      `the output folder ${join(scratch, 'file/out')} cannot be made: ${join(scratch, 'file')} is not a folder`);
  });
});
