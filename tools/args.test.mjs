// The tools' command lines: a line a tool cannot use prints its usage and
// exits 2 before anything is read or written; one it can use does the work.

import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, describe, it } from 'node:test';

const scratch = mkdtempSync(join(tmpdir(), 'args-'));
after(() => execFileSync('rm', ['-rf', scratch]));
const small = join(scratch, 'small.exe');
writeFileSync(small, 'MZ small program');

const run = (tool, args) =>
  spawnSync(process.execPath, [new URL(`./${tool}`, import.meta.url).pathname, ...args], { cwd: scratch, encoding: 'utf8' });

const USAGE = {
  'embed_product.mjs': 'usage: embed_product.mjs --input FILE --out-dir DIR [--pad-to BYTES] [--compression fast|best] [--threads N]',
  'make_product.mjs': 'usage: make_product.mjs --input EXE --size BYTES [--seed N] --out FILE',
  'page_table.mjs': 'usage: node tools/page_table.mjs --dist <vite output> --out <folder>',
  'check_product.mjs': 'usage: check_product.mjs FILE',
  'pe_load_config.mjs': 'usage: pe_load_config.mjs IMAGE.exe NM',
  'make_ico.mjs': 'usage: make_ico.mjs OUT.ico A.png B.png …',
};

describe('a command line a tool cannot use', () => {
  const rows = [
    ['embed_product.mjs', []],
    ['embed_product.mjs', ['--input', small]],
    ['embed_product.mjs', ['--out-dir', 'out', '--input']],
    ['embed_product.mjs', ['--input', small, '--out-dir', 'out', '--level', '9']],
    ['embed_product.mjs', ['--input', small, '--out-dir', 'out', 'stray']],
    ['embed_product.mjs', ['--input', small, '--out-dir', 'out', '--threads', '0']],
    ['embed_product.mjs', ['--input', small, '--out-dir', 'out', '--threads', 'all']],
    ['make_product.mjs', ['--input', small, '--out', 'p.exe']],
    ['make_product.mjs', ['--input', small, '--size', '0', '--out', 'p.exe']],
    ['make_product.mjs', ['--input', small, '--size', '1e3x', '--out', 'p.exe']],
    ['make_product.mjs', ['--input', small, '--size', '100', '--out', 'p.exe', '--sed', '7']],
    ['page_table.mjs', ['--dist', 'dist']],
    ['page_table.mjs', ['--dist', 'dist', '--out']],
    ['check_product.mjs', []],
    ['check_product.mjs', ['--file', small]],
    ['pe_load_config.mjs', [small]],
    ['make_ico.mjs', ['out.ico']],
  ];
  for (const [tool, args] of rows) {
    it(`${tool} ${args.join(' ')}`, () => {
      const result = run(tool, args);
      assert.deepEqual([result.status, result.stderr, result.stdout], [2, `${USAGE[tool]}\n`, '']);
      assert.equal(existsSync(join(scratch, 'out')) || existsSync(join(scratch, 'p.exe')), false, 'nothing written');
    });
  }

  it('embed_product.mjs with a compression it does not know', () => {
    const result = run('embed_product.mjs', ['--input', small, '--out-dir', 'out', '--compression', 'medium']);
    assert.deepEqual([result.status, result.stderr], [2, 'embed_product.mjs: --compression is fast or best, not medium\n']);
  });
});

describe('a command line a tool can use', () => {
  it('make_product.mjs: switches in any order, with = or apart, the seed picking the padding', () => {
    const made = (name, args) => {
      const result = run('make_product.mjs', [...args, '--out', name]);
      assert.deepEqual([result.status, result.stdout], [0, `${name}: 4096 bytes\n`], result.stderr);
      return readFileSync(join(scratch, name));
    };
    const plain = made('a.exe', ['--input', small, '--size', '4096']);
    const reordered = made('b.exe', ['--size=4096', `--input=${small}`]);
    const seeded = made('c.exe', ['--input', small, '--size', '4096', '--seed', '7']);
    assert.ok(plain.equals(reordered));
    assert.ok(!plain.equals(seeded));
    assert.ok(seeded.subarray(0, 16).equals(readFileSync(small)));
  });
});
