// The page file table as the program carries it: built by tools/page_table.mjs,
// linked into a small program that writes every entry back out, and compared
// with the page build it came from.
//
// PAGE_DIST        the page build (default page/dist; build it first)
// PAGE_FILES_DUMP  tests/support/page_files_dump as linked by CMake; without it the
//                  table is compiled here with the system's c++

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { mkdtempSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { after, describe, it } from 'node:test';
import { fileURLToPath } from 'node:url';
import { brotliDecompressSync } from 'node:zlib';
import { buildTable, readFolder as listFiles } from '../tools/page_table.mjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const dist = resolve(process.env.PAGE_DIST ?? join(root, 'page/dist'));
const scratch = mkdtempSync(join(tmpdir(), 'page-table-'));
after(() => execFileSync('rm', ['-rf', scratch]));

const sha256 = (bytes) => `'sha256-${createHash('sha256').update(bytes).digest('base64')}'`;
const byBytes = (a, b) => Buffer.compare(Buffer.from(a), Buffer.from(b));

/** Builds the table from a page folder, links it into the dump program and runs it. */
function carried(pageFolder, name, dumpProgram) {
  const out = join(scratch, name);
  buildTable(pageFolder, join(out, 'table'));
  let program = dumpProgram;
  if (!program) {
    program = join(out, 'dump');
    const libs = execFileSync('pkg-config', ['--libs', 'libbrotlidec'], { encoding: 'utf8' }).trim().split(/\s+/);
    execFileSync('c++', [
      '-std=c++23', `-I${root}`,
      join(out, 'table/page_files.S'), join(out, 'table/page_files.cpp'), join(root, 'tests/support/page_files_dump.cpp'),
      join(root, 'src/setup/brotli_stream.cpp'),
      ...libs, '-o', program,
    ]);
  }
  execFileSync(program, [join(out, 'dumped')]);
  return {
    table: JSON.parse(readFileSync(join(out, 'dumped/table.json'), 'utf8')),
    files: listFiles(join(out, 'dumped/files')),
    summary: JSON.parse(readFileSync(join(out, 'table/page_files.json'), 'utf8')),
    out,
  };
}

describe('the built page', () => {
  const built = listFiles(dist);
  // With CMake's program the table is the one CMake built from this same dist.
  const { table, files, summary, out } = carried(dist, 'page', process.env.PAGE_FILES_DUMP);

  it('has /index.html first and every other key under /assets/', () => {
    assert.equal(table.keys[0], '/index.html');
    assert.ok(table.keys.slice(1).every((key) => key.startsWith('/assets/')), table.keys.join(' '));
    assert.deepEqual([...table.keys].sort(), [...built.keys()].sort());
    assert.ok(table.keys.some((key) => key.endsWith('.js')) && table.keys.some((key) => key.endsWith('.woff2')));
  });

  it('decompresses every entry to the built file', () => {
    assert.equal(files.size, built.size);
    for (const [key, bytes] of built) assert.ok(files.get(key)?.equals(bytes), key);
  });

  it('stores each file as its own stream', () => {
    if (process.env.PAGE_FILES_DUMP) return; // CMake's streams live in its binary folder
    for (const [key, bytes] of built) {
      const stream = readFileSync(join(out, 'table/files', key.slice(1) + '.br'));
      assert.ok(brotliDecompressSync(stream).equals(bytes), key);
    }
    assert.equal(summary.files.length, built.size);
  });

  it('lists the SHA-256 of every script, sorted, and no inline scripts', () => {
    const scripts = [...built].filter(([key]) => key.endsWith('.js')).map(([, bytes]) => sha256(bytes));
    assert.deepEqual(table.scriptHashes, [...new Set(scripts)].sort(byBytes));
    assert.deepEqual(table.inlineHashes, { '/index.html': [], '/no-such-document.html': [] });
  });
});

describe('table building', () => {
  const fixture = (name, files) => {
    const folder = join(scratch, 'fixtures', name);
    for (const [key, text] of Object.entries(files)) {
      mkdirSync(dirname(join(folder, key)), { recursive: true });
      writeFileSync(join(folder, key), text);
    }
    return folder;
  };

  it('hashes inline scripts per document and merges equal scripts into one source', () => {
    const inline = 'console.log("ciao")';
    const folder = fixture('inline', {
      'index.html': `<!doctype html><script>${inline}</script><script type="module" src="/assets/a.js"></script>`,
      'assets/a.js': 'export const a = 1;\n',
      'assets/b.js': 'export const b = 2;\n',
      'assets/copy-of-a.js': 'export const a = 1;\n',
      'assets/empty.css': '',
      'assets/page.html': '<p>no scripts</p>',
    });
    const { table, files } = carried(folder, 'inline');
    assert.deepEqual(table.scriptHashes, [sha256('export const a = 1;\n'), sha256('export const b = 2;\n')].sort(byBytes));
    assert.deepEqual(table.inlineHashes, {
      '/index.html': [sha256(inline)],
      '/assets/page.html': [],
      '/no-such-document.html': [],
    });
    assert.equal(files.get('/assets/empty.css').length, 0, 'an empty file is an empty stream, not a missing one');
  });

  it('refuses a page that the host could not serve', () => {
    const stray = fixture('stray', { 'index.html': '', 'favicon.ico': 'x', 'assets/a.js': '' });
    assert.throws(() => buildTable(stray, join(scratch, 'stray-out')), /favicon\.ico/);
    const headless = fixture('headless', { 'assets/a.js': '' });
    assert.throws(() => buildTable(headless, join(scratch, 'headless-out')), /no index\.html/);
  });
});
