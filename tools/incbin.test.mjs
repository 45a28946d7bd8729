// The .incbin files as an assembler reads them: each layout is assembled with
// the build's own compiler, and the object's read-only section must hold every
// file's bytes at its symbol, aligned, with an end symbol just past them.
//
// ASM_CXX, NM, OBJCOPY  the preset's compiler and binutils (default: the system's)

import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, describe, it } from 'node:test';
import { incbinAssembly } from './incbin.mjs';

const cxx = process.env.ASM_CXX ?? 'c++';
const nm = process.env.NM ?? 'nm';
const objcopy = process.env.OBJCOPY ?? 'objcopy';
const scratch = mkdtempSync(join(tmpdir(), 'incbin-'));
after(() => execFileSync('rm', ['-rf', scratch]));

// A quote, a backslash and a space in the folder: the path must reach the assembler as written.
const folder = join(scratch, 'a "quoted" \\ folder');
mkdirSync(folder);
const files = {
  five: Buffer.from('ciao!'),
  empty: Buffer.alloc(0),
  // Longer than the alignment, and not a multiple of it.
  odd: Buffer.from(Array.from({ length: 37 }, (_, i) => (i * 7 + 1) & 0xff)),
};
for (const [name, bytes] of Object.entries(files)) writeFileSync(join(folder, name), bytes);

/**
 * Assembles `source`: the bytes of its read-only section (by default the one
 * of the object's format: .rodata in ELF, .rdata in PE/COFF) and each global
 * symbol's kind and offset in it.
 */
function assemble(source, name, { flags = [], section } = {}) {
  const input = join(scratch, `${name}.S`);
  const object = join(scratch, `${name}.o`);
  writeFileSync(input, source);
  const run = spawnSync(cxx, [...flags, '-c', input, '-o', object], { encoding: 'utf8' });
  if (run.status !== 0) return { error: run.stderr };
  const symbols = new Map();
  for (const line of execFileSync(nm, ['--extern-only', object], { encoding: 'utf8' }).split('\n')) {
    const [value, kind, symbol] = line.trim().split(/\s+/);
    if (symbol) symbols.set(symbol, { offset: Number.parseInt(value, 16), kind });
  }
  const elf = readFileSync(object).toString('latin1', 0, 4) === '\x7fELF';
  const bytesFile = join(scratch, `${name}.bin`);
  execFileSync(objcopy, ['-O', 'binary', `--only-section=${section ?? (elf ? '.rodata' : '.rdata')}`, object, bytesFile]);
  return { bytes: readFileSync(bytesFile), symbols };
}

/**
 * Checks that each [symbol, end symbol or undefined, bytes] of `expect` is
 * where it should be; `readOnly`: and that the symbols are read-only data.
 */
function assertHolds(object, expect, { readOnly = true } = {}) {
  assert.equal(object.error, undefined, object.error);
  for (const [symbol, end, bytes] of expect) {
    const at = object.symbols.get(symbol);
    assert.ok(at, `${symbol} is defined`);
    if (readOnly) assert.match(at.kind, /^[Rr]$/, `${symbol} is read-only data`);
    assert.equal(at.offset % 16, 0, `${symbol} is aligned to 16 bytes`);
    assert.ok(object.bytes.subarray(at.offset, at.offset + bytes.length).equals(bytes), `${symbol} holds its file`);
    if (end) assert.equal(object.symbols.get(end)?.offset, at.offset + bytes.length, `${end} follows the last byte`);
  }
}

const layouts = [
  {
    what: 'begin and end symbols around one file (the product)',
    options: {},
    blobs: [{ symbol: 'blob_begin', end: 'blob_end', file: join(folder, 'odd') }],
    expect: [['blob_begin', 'blob_end', files.odd]],
  },
  {
    what: 'a noted symbol per file, spaced (the page table), empty files included',
    options: { otherFormats: 'error', spaced: true },
    blobs: ['five', 'empty', 'odd', 'empty'].map((name, i) => ({ symbol: `file_${i}`, file: join(folder, name), note: `/${name}` })),
    expect: ['five', 'empty', 'odd', 'empty'].map((name, i) => [`file_${i}`, undefined, files[name]]),
  },
];

describe('embedded files as the assembler lays them out', () => {
  for (const [index, { what, options, blobs, expect }] of layouts.entries()) {
    it(what, () => assertHolds(assemble(incbinAssembly({ banner: '// test', blobs, ...options }), `layout-${index}`), expect));
  }
});

describe('an object format other than ELF and PE/COFF', () => {
  // With __ELF__ and _WIN32 both undefined the assembler sees neither format's test.
  const flags = ['-U__ELF__', '-U_WIN32'];
  const blobs = [{ symbol: 'only', file: join(folder, 'five') }];
  it('stops the assembler when the layout says so', () => {
    const object = assemble(incbinAssembly({ banner: '// test', blobs, otherFormats: 'error' }), 'neither-error', { flags });
    assert.match(object.error ?? '', /unknown object format/);
  });
  // (A PE/COFF assembler takes a section of that name as writable data.)
  it('gets the ELF section otherwise', () => {
    const object = assemble(incbinAssembly({ banner: '// test', blobs }), 'neither-rodata', { flags, section: '.rodata' });
    assertHolds(object, [['only', undefined, files.five]], { readOnly: false });
  });
});

it('refuses a layout for other formats it does not know', () => {
  assert.throws(() => incbinAssembly({ banner: '', blobs: [], otherFormats: 'text' }), /rodata or error, not text/);
});
