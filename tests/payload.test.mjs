// The product's way into the program and out again: the build's own steps
// (tools/x86_calls.mjs, tools/checksum.mjs, tools/brotli_pieces.mjs) against
// the setup's own decoding side (tests/support/payload_tool.cpp, which runs the x86 restore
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
import { compressPieces } from '../tools/brotli_pieces.mjs';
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

describe('the x86 targets restart at every piece', () => {
  // A call at 10, its displacement from 11 to 14, and a target inside the
  // file: converted unless a piece ends before the call does. Each piece is
  // then restored on its own, with no bytes from the one before.
  const program = () => {
    const b = Buffer.alloc(64, 0x90);
    b[10] = 0xe8;
    b.writeInt32LE(20, 11);
    b[40] = 0xe8;
    b.writeInt32LE(-30, 41);
    return b;
  };
  const rows = [
    ['one piece converts both calls', 64, [true, true]],
    ['a piece ending inside the first call leaves it', 13, [false, true]],
    ['a piece ending just after the first call keeps it', 15, [true, true]],
    ['a piece ending on the second call\'s opcode leaves it', 41, [true, false]],
    ['a piece starting on the second call\'s opcode keeps it', 40, [true, true]],
  ];
  for (const [name, pieceSize, converted] of rows) {
    it(name, () => {
      const stored = convertCalls(program(), pieceSize);
      assert.deepEqual([11, 41].map((at) => stored.readInt32LE(at) !== program().readInt32LE(at)), converted);
    });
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

// The extraction of `product` as the build makes it: converted, cut into
// pieces of `pieceSize`, compressed, and run through payload_tool on
// `threads` threads. `damage(stored)` may change the bytes before
// compression, `change(pieces)` the pieces' streams after. Returns what
// payload_tool printed and the folder it extracted into, which held an
// earlier product.
async function extract(product, { pieceSize, threads, damage = (b) => b, change = (p) => p }) {
  const stored = damage(convertCalls(Buffer.from(product), pieceSize));
  const pieces = change(await compressPieces(stored, { pieceSize, quality: 5, lgwin: 22, threads: 2 }));
  const dir = mkdtempSync(join(scratch, 'dir-'));
  writeFileSync(join(dir, 'vontrel.exe'), 'earlier product');
  const streamFile = `${dir}.br`;
  writeFileSync(streamFile, Buffer.concat(pieces));
  const checksums = [];
  for (let at = 0; at < product.length || at === 0; at += pieceSize) {
    checksums.push(xxh64Literal(product.subarray(at, at + pieceSize)).slice(2, -3));
  }
  const run = spawnSync(tool, ['extract', streamFile, String(product.length), '1', checksums.join(','),
    dir, String(pieceSize), pieces.map((p) => p.length).join(','), String(threads)], { encoding: 'utf8' });
  assert.equal(run.stderr, '');
  return { printed: run.stdout.trim(), dir };
}

// What a refused extraction must leave: the earlier product, and nothing else.
function assertUntouched(dir) {
  assert.equal(existsSync(join(dir, 'vontrel.exe.new')), false);
  assert.equal(readFileSync(join(dir, 'vontrel.exe'), 'utf8'), 'earlier product');
}

const flipped = (bytes, at) => {
  const copy = Buffer.from(bytes);
  copy[at] ^= 0x10;
  return copy;
};

describe('the extraction refuses a product that is not the one the build checksummed', { skip: !tool && 'PAYLOAD_TOOL not set' }, () => {
  const product = denseCode(200 * 1024, 3);
  const stored = convertCalls(Buffer.from(product), 64 * 1024);

  // The byte of a displacement the build converted, near the middle.
  let converted = -1;
  for (let i = stored.length >> 1; converted < 0; i++) {
    const offset = displacementOffset(stored, i);
    const at = i + offset;
    if (offset > 0 && at + 4 <= stored.length && !stored.subarray(at, at + 4).equals(product.subarray(at, at + 4))) converted = at + 1;
  }
  // Each flip is made before compression: the stream decodes cleanly, to
  // other bytes, which the checksum alone can tell.
  const rows = [
    ['a bit flipped inside a converted call', converted],
    ['a bit flipped in the first byte', 0],
    ['a bit flipped in the last byte', stored.length - 1],
  ];
  for (const [name, at] of rows) {
    for (const threads of [1, 2]) {
      it(`${name}, ${threads} thread(s)`, async () => {
        const { printed, dir } = await extract(product, { pieceSize: 64 * 1024, threads, damage: (b) => flipped(b, at) });
        assert.equal(printed, 'Operazione non riuscita: Invalid Data');
        assertUntouched(dir);
      });
    }
  }
});

describe('the product in pieces: any piece size, any number of threads, the same file', { skip: !tool && 'PAYLOAD_TOOL not set' }, () => {
  const product = denseCode(300 * 1024 + 5, 4);
  const stored = convertCalls(Buffer.from(product));
  // A piece size that ends a piece inside a converted instruction, so the
  // restore carries its first bytes over from one piece into the next.
  let cutting = -1;
  for (let i = 40000; cutting < 0; i++) {
    const offset = displacementOffset(stored, i);
    if (offset > 0 && !stored.subarray(i + offset, i + offset + 4).equals(product.subarray(i + offset, i + offset + 4))) cutting = i + offset + 2;
  }
  const rows = [
    ['one piece, the product smaller than a piece', { pieceSize: 1 << 20 }],
    ['one piece exactly the product\'s size', { pieceSize: product.length }],
    ['many pieces, the last one short', { pieceSize: 64 * 1024 }],
    ['a piece that ends inside an x86 instruction', { pieceSize: cutting }],
    ['pieces of one byte more than the product\'s half', { pieceSize: Math.floor(product.length / 2) + 1 }],
  ];
  for (const [name, { pieceSize }] of rows) {
    for (const threads of [1, 2, 5]) {
      it(`${name}, ${threads} thread(s)`, async () => {
        const { printed, dir } = await extract(product, { pieceSize, threads });
        assert.equal(printed, 'riuscito');
        assert.ok(readFileSync(join(dir, 'vontrel.exe')).equals(product), 'the product byte for byte');
      });
    }
  }

  it('an empty product is one empty piece', async () => {
    const { printed, dir } = await extract(Buffer.alloc(0), { pieceSize: 1 << 20, threads: 2 });
    assert.equal(printed, 'riuscito');
    assert.equal(readFileSync(join(dir, 'vontrel.exe')).length, 0);
  });

  // A piece damaged in its stream, the pieces' sizes not those of the
  // stream, and pieces out of their order: refused on every thread count,
  // the earlier product left as it was.
  const refusals = [
    ['a piece\'s stream damaged in its middle', (p) => p.map((s, i) => (i === 2 ? flipped(s, s.length >> 1) : s)), 'Invalid Data'],
    ['the last piece cut short', (p) => [...p.slice(0, -1), p.at(-1).subarray(0, p.at(-1).length - 3)], 'Invalid Data'],
    ['a piece missing', (p) => p.slice(0, -1), 'il file scaricato è incompleto'],
    ['two pieces swapped', (p) => [p[0], p[2], p[1], ...p.slice(3)], 'Invalid Data'],
  ];
  for (const [name, change, outcome] of refusals) {
    for (const threads of [1, 2, 5]) {
      it(`${name}, ${threads} thread(s)`, async () => {
        const { printed, dir } = await extract(product, { pieceSize: 64 * 1024, threads, change });
        assert.equal(printed, `Operazione non riuscita: ${outcome}`);
        assertUntouched(dir);
      });
    }
  }
});

describe('the build\'s pieces do not depend on the number of threads', () => {
  it('one thread and many give the same bytes', async () => {
    const input = denseCode(700 * 1024, 5);
    const made = await Promise.all([1, 2, 7].map((threads) =>
      compressPieces(input, { pieceSize: 100 * 1024, quality: 5, lgwin: 22, threads }).then(Buffer.concat)));
    assert.ok(made[1].equals(made[0]) && made[2].equals(made[0]));
  });
});
