// SHA256SUMS as a release rewrites it: its own setup's line replaced, every
// other line kept in its order, a list of something else refused, and two
// releases into one folder at once keeping both lines.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, describe, it } from 'node:test';
import { fileURLToPath } from 'node:url';
import { replaceLine, rewriteSums, sumsProblem } from './sums.mjs';

const scratch = mkdtempSync(join(tmpdir(), 'sums-test-'));
after(() => rmSync(scratch, { recursive: true, force: true }));
let made = 0;
const freshDir = () => {
  const dir = join(scratch, `d${made++}`);
  mkdirSync(dir);
  return dir;
};

const hash = (digit) => digit.repeat(64);
const name = 'vontrel-setup-2.7.1.exe';
const mine = `${hash('c')}  ${name}`;

describe('a release replaces its own line', () => {
  const cases = [
    ['into no list', '', `${mine}\n`],
    ['after the others, in their order', `${hash('a')}  vontrel-setup-2.6.0.exe\n${hash('b')}  vontrel-setup-2.5.0.exe\n`,
      `${hash('a')}  vontrel-setup-2.6.0.exe\n${hash('b')}  vontrel-setup-2.5.0.exe\n${mine}\n`],
    ['an earlier line of its own, in the text form', `${hash('a')}  ${name}\n${hash('b')}  x.exe\n`, `${hash('b')}  x.exe\n${mine}\n`],
    ['in the binary form', `${hash('a')} *${name}\n`, `${mine}\n`],
    ['in the tagged form', `SHA256 (${name}) = ${hash('a')}\n${hash('b')}  x.exe`, `${hash('b')}  x.exe\n${mine}\n`],
    ['not a longer name that ends with it', `${hash('a')}  old/${name}\n${hash('b')}  ${name}.sig\n`,
      `${hash('a')}  old/${name}\n${hash('b')}  ${name}.sig\n${mine}\n`],
    ['other lines byte for byte', `${hash('A')} *perché-ünïcode.exe\r\n`, `${hash('A')} *perché-ünïcode.exe\r\n${mine}\n`],
  ];
  for (const [what, before, expected] of cases) {
    it(what, () => assert.equal(replaceLine(before, name, mine), expected));
  }
  it('and removes it alone when given no line', () => {
    assert.equal(replaceLine(`${hash('a')}  ${name}\n${hash('b')}  x.exe\n`, name), `${hash('b')}  x.exe\n`);
    assert.equal(replaceLine(`${hash('a')}  ${name}\n`, name), '');
  });
});

describe('a list the release cannot rewrite without guessing', () => {
  const cases = [
    ['none yet', null, null],
    ['lines of three forms', `${hash('a')}  a.exe\n${hash('b')} *b.exe\nSHA256 (c.exe) = ${hash('c')}\n`, null],
    ['an empty list', '', null],
    ['a line of something else', 'vontrel-setup-2.6.0.exe is the one to take\n',
      'line 1 is not a checksum line ("vontrel-setup-2.6.0.exe is the one to take"): mend it or give another --out'],
    ['an empty line among them', `${hash('a')}  a.exe\n\n${hash('b')}  b.exe\n`, 'line 2 is not a checksum line ("")'],
    ['a short hash', `${hash('a')}  a.exe\n${'a'.repeat(63)}  b.exe\n`, 'line 2 is not a checksum line'],
    ['a folder', 'folder', 'is not a readable file'],
  ];
  for (const [what, content, words] of cases) {
    it(what, () => {
      const sums = join(freshDir(), 'SHA256SUMS');
      if (content === 'folder') mkdirSync(sums);
      else if (content !== null) writeFileSync(sums, content);
      const problem = sumsProblem(sums);
      if (words === null) assert.equal(problem, null);
      else assert.ok(problem.startsWith(`${sums} `) && problem.includes(words), problem);
    });
  }
});

describe('rewriting the list in a folder', () => {
  it('replaces the file whole, as the folder\'s mask makes files, and leaves nothing beside it', () => {
    const out = freshDir();
    writeFileSync(join(out, 'SHA256SUMS'), `${hash('a')}  ${name}\n${hash('b')}  x.exe\n`, { mode: 0o600 });
    assert.equal(rewriteSums(out, name, mine), null);
    assert.equal(readFileSync(join(out, 'SHA256SUMS'), 'utf8'), `${hash('b')}  x.exe\n${mine}\n`);
    const mask = process.umask();
    assert.equal(statSync(join(out, 'SHA256SUMS')).mode & 0o777, 0o666 & ~mask);
    assert.deepEqual(readdirSync(out), ['SHA256SUMS']);
  });

  it('removes a list left empty', () => {
    const out = freshDir();
    writeFileSync(join(out, 'SHA256SUMS'), `${hash('a')}  ${name}\n`);
    assert.equal(rewriteSums(out, name), null);
    assert.deepEqual(readdirSync(out), []);
  });

  it('keeps every line when many releases write into one folder at once', async () => {
    const out = freshDir();
    const module = fileURLToPath(new URL('./sums.mjs', import.meta.url));
    const releases = Array.from({ length: 16 }, (_, i) => `vontrel-setup-1.${i}.exe`);
    await Promise.all(releases.map((setup) => new Promise((resolve, reject) => {
      const script = `import { rewriteSums } from ${JSON.stringify(module)};
        const why = rewriteSums(${JSON.stringify(out)}, ${JSON.stringify(setup)}, ${JSON.stringify(`${hash('d')}  ${setup}`)});
        if (why) { console.error(why); process.exit(1); }`;
      const child = spawn(process.execPath, ['--input-type=module', '-e', script], { stdio: 'inherit' });
      child.on('exit', (code) => (code === 0 ? resolve() : reject(new Error(`${setup}: exit ${code}`))));
    })));
    const lines = readFileSync(join(out, 'SHA256SUMS'), 'utf8').trim().split('\n');
    assert.deepEqual(lines.map((l) => l.slice(66)).sort(), [...releases].sort());
  });
});
