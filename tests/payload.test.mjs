// The product's way into the program and out again: the build's own steps
// (tools/x86_calls.mjs, tools/checksum.mjs, Brotli) against the setup's own
// decoding side (tests/support/payload_tool.cpp, which runs the x86 restore
// and the install's extraction).
//
// PAYLOAD_TOOL  the built payload_tool
// REAL_PROGRAM  a real x86-64 program (the build's own setup, or any)

import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, describe, it } from 'node:test';
import { brotliCompressSync, constants } from 'node:zlib';
import { xxh64Literal } from '../tools/checksum.mjs';
import { convertCalls, displacementOffset } from '../tools/x86_calls.mjs';

const tool = process.env.PAYLOAD_TOOL;
const realProgram = process.env.REAL_PROGRAM;
const scratch = mkdtempSync(join(tmpdir(), 'payload-'));
after(() => execFileSync('rm', ['-rf', scratch]));

// A small deterministic generator, so a failure names an input that can be made again.
function generator(seed) {
  let x = seed >>> 0;
  return () => {
    x = (Math.imul(x, 1103515245) + 12345) >>> 0;
    return x >>> 8;
  };
}

// Random bytes dense in what the rule converts: every kind of instruction,
// targets inside the file, in its last part, outside it, and opcodes that
// fall inside displacements.
function denseCode(size, seed) {
  const next = generator(seed);
  const patterns = [[0xe8], [0xff, 0x15], [0xff, 0x25], [0x48, 0x8d, 0x05], [0x4c, 0x8b, 0x3d], [0x48, 0x8b, 0x45], [0xe9]];
  const out = Buffer.alloc(size);
  for (let i = 0; i < size;) {
    const r = next();
    if (r % 3 === 0) {
      out[i++] = r & 0xff;
      continue;
    }
    for (const b of patterns[r % patterns.length]) if (i < size) out[i++] = b;
    const d = r % 5 === 0 ? next() * 256 + (r & 0xff) : (next() % (2 * size + 16)) - size - 8;
    for (let k = 0; k < 4 && i < size; k++) out[i++] = (d >> (8 * k)) & 0xff;
  }
  return out;
}

function restore(stored, piece) {
  const inFile = join(scratch, 'stored');
  const outFile = join(scratch, 'restored');
  writeFileSync(inFile, stored);
  const run = spawnSync(tool, ['restore', inFile, outFile, String(piece)], { encoding: 'utf8' });
  assert.equal(run.status, 0, run.stderr);
  return readFileSync(outFile);
}

describe('the x86 vectors shared with the setup\'s own test (tests/x86_calls_test.cpp)', () => {
  const bytes = (hex) => Buffer.from(hex.replaceAll(' ', ''), 'hex');
  const { cases } = JSON.parse(readFileSync(new URL('./x86_calls_vectors.json', import.meta.url), 'utf8'));
  for (const { what, program, stored } of cases) {
    it(what, () => assert.equal(convertCalls(bytes(program)).toString('hex'), bytes(stored).toString('hex')));
  }
});

describe('the x86 targets: the build converts, the setup restores', { skip: !tool && 'PAYLOAD_TOOL not set' }, () => {
  const tiny = [];
  for (let size = 0; size <= 8; size++) {
    for (const head of [[0xe8], [0xff, 0x15], [0x48, 0x8d, 0x05], [0x90]]) {
      const b = Buffer.alloc(size, 0xff);
      head.forEach((v, k) => k < size && (b[k] = v));
      tiny.push([`${size} bytes starting ${head.map((v) => v.toString(16)).join(' ')}`, b]);
    }
  }
  const cases = [
    ...tiny,
    ['dense code, 4 KiB', denseCode(4096, 1)],
    ['dense code, 300 KiB', denseCode(300 * 1024, 2)],
  ];
  // Pieces of every small size put an instruction across every piece end;
  // 128 KiB is the install's own.
  const pieces = [1, 2, 3, 5, 6, 7, 8, 13, 4096, 131072];

  for (const [name, original] of cases) {
    it(name, () => {
      const stored = convertCalls(Buffer.from(original));
      for (const piece of original.length > 64 * 1024 ? [7, 131072] : pieces) {
        assert.ok(restore(stored, piece).equals(original), `pieces of ${piece}`);
      }
    });
  }

  it('a real program', { skip: !(realProgram && existsSync(realProgram)) && 'REAL_PROGRAM not found' }, () => {
    const original = readFileSync(realProgram);
    const stored = convertCalls(Buffer.from(original));
    assert.ok(!stored.equals(original), 'the conversion changed something');
    for (const piece of [7, 131072]) assert.ok(restore(stored, piece).equals(original), `pieces of ${piece}`);
  });
});

describe('the extraction refuses a product that is not the one the build checksummed', { skip: !tool && 'PAYLOAD_TOOL not set' }, () => {
  const product = denseCode(200 * 1024, 3);
  const stored = convertCalls(Buffer.from(product));
  const compress = (bytes) => brotliCompressSync(bytes, { params: { [constants.BROTLI_PARAM_QUALITY]: 5 } });
  const checksum = xxh64Literal(product).slice(2, -3);

  // The byte of a displacement the build converted, near the middle.
  let converted = -1;
  for (let i = stored.length >> 1; converted < 0; i++) {
    const offset = displacementOffset(stored, i);
    const at = i + offset;
    if (offset > 0 && at + 4 <= stored.length && !stored.subarray(at, at + 4).equals(product.subarray(at, at + 4))) converted = at + 1;
  }
  const flipped = (bytes, at) => {
    const copy = Buffer.from(bytes);
    copy[at] ^= 0x10;
    return copy;
  };

  const rows = [
    ['the product as built', compress(stored), 'riuscito'],
    ['a bit flipped inside a converted call', compress(flipped(stored, converted)), 'Invalid Data'],
    ['a bit flipped in the first byte', compress(flipped(stored, 0)), 'Invalid Data'],
    ['a bit flipped in the last byte', compress(flipped(stored, stored.length - 1)), 'Invalid Data'],
  ];
  for (const [name, stream, outcome] of rows) {
    it(name, () => {
      const dir = mkdtempSync(join(scratch, 'dir-'));
      writeFileSync(join(dir, 'vontrel.exe'), 'earlier product');
      const streamFile = join(scratch, 'stream.br');
      writeFileSync(streamFile, stream);
      const run = spawnSync(tool, ['extract', streamFile, String(product.length), '1', checksum, dir], { encoding: 'utf8' });
      assert.equal(run.stdout.trim(), outcome === 'riuscito' ? outcome : `Operazione non riuscita: ${outcome}`);
      assert.equal(existsSync(join(dir, 'vontrel.exe.new')), false);
      if (outcome === 'riuscito') assert.ok(readFileSync(join(dir, 'vontrel.exe')).equals(product));
      else assert.equal(readFileSync(join(dir, 'vontrel.exe'), 'utf8'), 'earlier product');
    });
  }
});
