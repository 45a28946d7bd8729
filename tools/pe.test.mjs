// The PE reader on images made here (the smallest headers each kind needs)
// and on a real one, read again by binutils' objdump.
//
// REAL_PROGRAM  a real x64 Windows image (the build's setup, or a library)
// OBJDUMP       an objdump that reads PE images (default: the system's)

import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, describe, it } from 'node:test';
import {
  DIRECTORY_LOAD_CONFIG, FILE_DLL, FILE_EXECUTABLE_IMAGE, MACHINE_AMD64, MACHINE_I386, PE32, PE32_PLUS,
  dataDirectoryOffset, fileOffset, imageBase, readPe, sections,
} from './pe.mjs';
import { carriesX86Code } from './x86_calls.mjs';

const realProgram = process.env.REAL_PROGRAM;
const objdump = process.env.OBJDUMP ?? 'objdump';
const MACHINE_ARM64 = 0xaa64;

// Where the format puts things, written out here rather than taken from the reader.
const PE_AT = 0x80;
const LOAD_CONFIG = { address: 0x1040, size: 0x140 };

/**
 * A minimal image: an MZ header pointing at the PE signature, the file
 * header, the optional header with its 16 data directories, and two
 * sections, .text (0x100 bytes in the file at 0x200, 0x180 in memory) and
 * .bss (in memory only).
 */
function image({ magic = PE32_PLUS, machine = MACHINE_AMD64, characteristics = FILE_EXECUTABLE_IMAGE, base } = {}) {
  const plus = magic === PE32_PLUS;
  const optionalSize = plus ? 240 : 224;
  const b = Buffer.alloc(0x300);
  b.write('MZ', 0, 'latin1');
  b.writeUInt32LE(PE_AT, 0x3c);
  b.write('PE\0\0', PE_AT, 'latin1');
  b.writeUInt16LE(machine, PE_AT + 4);
  b.writeUInt16LE(2, PE_AT + 6);
  b.writeUInt16LE(optionalSize, PE_AT + 20);
  b.writeUInt16LE(characteristics, PE_AT + 22);
  const optional = PE_AT + 24;
  b.writeUInt16LE(magic, optional);
  if (plus) b.writeBigUInt64LE(base ?? 0x140000000n, optional + 24);
  else b.writeUInt32LE(Number(base ?? 0x400000n), optional + 28);
  b.writeUInt32LE(0x1000, optional + 32); // section alignment
  b.writeUInt32LE(0x200, optional + 36); // file alignment
  b.writeUInt32LE(0x3000, optional + 56); // image size
  b.writeUInt32LE(0x200, optional + 60); // headers size
  b.writeUInt16LE(2, optional + 68); // subsystem: GUI
  b.writeUInt32LE(16, optional + (plus ? 108 : 92)); // data directories
  const loadConfig = optional + (plus ? 112 : 96) + 8 * 10;
  b.writeUInt32LE(LOAD_CONFIG.address, loadConfig);
  b.writeUInt32LE(LOAD_CONFIG.size, loadConfig + 4);
  const table = optional + optionalSize;
  const section = (i, name, virtualSize, virtualAddress, rawSize, rawOffset, flags) => {
    const at = table + 40 * i;
    b.write(name, at, 'latin1');
    [virtualSize, virtualAddress, rawSize, rawOffset].forEach((v, k) => b.writeUInt32LE(v, at + 8 + 4 * k));
    b.writeUInt32LE(flags, at + 36);
  };
  section(0, '.text', 0x180, 0x1000, 0x100, 0x200, 0x60000020);
  section(1, '.bss', 0x100, 0x2000, 0, 0, 0xc0000080);
  return b;
}

const withLfanew = (bytes, value) => {
  const copy = Buffer.from(bytes);
  copy.writeUInt32LE(value, 0x3c);
  return copy;
};
const elf = readFileSync(process.execPath).subarray(0, 4096); // node itself

describe('what an image is', () => {
  const program = { machine: MACHINE_AMD64, pe32Plus: true, dll: false, executable: true, sectionCount: 2 };
  const rows = [
    ['a 64-bit program', image(), program],
    ['a 32-bit program', image({ magic: PE32, machine: MACHINE_I386 }), { ...program, machine: MACHINE_I386, pe32Plus: false }],
    ['a 64-bit library', image({ characteristics: FILE_EXECUTABLE_IMAGE | FILE_DLL }), { ...program, dll: true }],
    ['an image not marked executable', image({ characteristics: 0 }), { ...program, executable: false }],
    ['an ARM64 program', image({ machine: MACHINE_ARM64 }), { ...program, machine: MACHINE_ARM64 }],
    ['headers that end just after the magic number', image().subarray(0, PE_AT + 26), program],
    ['headers that end inside the magic number', image().subarray(0, PE_AT + 25), { problem: 'no PE header' }],
    ['an MZ header pointing past the end', withLfanew(image(), 0x1000), { problem: 'no PE header' }],
    ['an MZ header pointing at no signature', withLfanew(image(), 0x40), { problem: 'no PE header' }],
    ['an MZ header cut short', image().subarray(0, 63), { problem: 'no MZ header' }],
    ['an ELF program', elf, { problem: 'no MZ header' }],
    ['nothing', Buffer.alloc(0), { problem: 'no MZ header' }],
  ];
  for (const [what, bytes, expected] of rows) {
    it(what, () => {
      const pe = readPe(bytes);
      assert.deepEqual(Object.fromEntries(Object.keys(expected).map((key) => [key, pe[key]])), expected);
      if (expected.problem) assert.equal(pe.machine, undefined);
    });
  }
});

describe('addresses in an image', () => {
  for (const [what, magic, base] of [['PE32+', PE32_PLUS, 0x140000000n], ['PE32', PE32, 0x400000n]]) {
    it(`${what}: the load address, the sections and the load configuration's directory`, () => {
      const bytes = image({ magic, base, machine: magic === PE32 ? MACHINE_I386 : MACHINE_AMD64 });
      const pe = readPe(bytes);
      assert.equal(imageBase(bytes, pe), base);
      assert.deepEqual(sections(bytes, pe).map((s) => [s.name, s.virtualAddress, s.virtualSize, s.rawOffset, s.rawSize]), [
        ['.text', 0x1000, 0x180, 0x200, 0x100],
        ['.bss', 0x2000, 0x100, 0, 0],
      ]);
      const entry = dataDirectoryOffset(pe, DIRECTORY_LOAD_CONFIG);
      assert.deepEqual([bytes.readUInt32LE(entry), bytes.readUInt32LE(entry + 4)], [LOAD_CONFIG.address, LOAD_CONFIG.size]);
    });
  }

  it('maps an address to its file bytes only where a section has them', () => {
    const bytes = image();
    const pe = readPe(bytes);
    const rows = [
      [0x1000, 0x200], // the first byte of .text
      [0x1040, 0x240],
      [0x10ff, 0x2ff], // its last byte in the file
      [0x1100, -1], // in memory only: past the file's part of .text
      [0x0fff, -1], // the headers
      [0x2010, -1], // .bss
    ];
    for (const [rva, offset] of rows) assert.equal(fileOffset(bytes, pe, rva), offset, `0x${rva.toString(16)}`);
  });
});

describe('which files the x86 conversion takes', () => {
  const rows = [
    ['an x64 program', image(), true],
    ['an x86 program', image({ magic: PE32, machine: MACHINE_I386 }), true],
    ['an ARM64 program', image({ machine: MACHINE_ARM64 }), false],
    ['an MZ header without a PE image', withLfanew(image(), 0x40), false],
    ['an x86-64 ELF program', elf, true],
    ['an x64 program of 2 GiB', image(), false, 2 ** 31],
  ];
  for (const [what, bytes, taken, size] of rows) it(what, () => assert.equal(carriesX86Code(bytes, size), taken));
});

describe('the product check: one line for each refusal, exit 1, and silence for a program', () => {
  const scratch = mkdtempSync(join(tmpdir(), 'pe-'));
  after(() => execFileSync('rm', ['-rf', scratch]));
  const needs = ': the setup needs a 64-bit Windows program (PE32+, x64)';
  const rows = [
    ['a 64-bit program', image(), null],
    ['an ELF program', elf, 'is not a Windows program (no MZ header)'],
    ['a truncated header', image().subarray(0, PE_AT + 25), 'is not a Windows program (no PE header)'],
    ['a 32-bit program', image({ magic: PE32, machine: MACHINE_I386 }), 'is a 32-bit Windows program (PE32), not a 64-bit one (PE32+)'],
    ['an ARM64 program', image({ machine: MACHINE_ARM64 }), 'is built for machine 0xaa64, not x64 (0x8664)'],
    ['a library', image({ characteristics: FILE_EXECUTABLE_IMAGE | FILE_DLL }), 'is a library (DLL), not a program'],
    ['an image not marked executable', image({ characteristics: 0 }), 'is not marked executable'],
    ['a folder', undefined, 'is not a file'],
    ['a missing file', null, 'cannot be read (ENOENT)'],
  ];
  for (const [index, [what, bytes, why]] of rows.entries()) {
    it(what, () => {
      const file = join(scratch, bytes === undefined ? '' : `product-${index}.exe`);
      if (bytes) writeFileSync(file, bytes);
      const run = spawnSync(process.execPath, [new URL('./check_product.mjs', import.meta.url).pathname, file], { encoding: 'utf8' });
      assert.deepEqual([run.status, run.stderr], why ? [1, `product ${file} ${why}${needs}\n`] : [0, '']);
    });
  }
});

describe('a real image, against objdump', { skip: !(realProgram && existsSync(realProgram)) && 'REAL_PROGRAM not found' }, () => {
  const bytes = readFileSync(realProgram);
  const pe = readPe(bytes);
  const headers = execFileSync(objdump, ['-p', '-h', realProgram], { encoding: 'utf8', maxBuffer: 64 << 20 });
  const field = (name) => new RegExp(`^${name}\\s+(?:0x)?([0-9a-f]+)`, 'm').exec(headers)?.[1];

  it('reads the kind, machine and load address objdump reads', () => {
    assert.match(headers, /file format pei-x86-64/);
    assert.equal(pe.pe32Plus, true);
    assert.equal(pe.machine, MACHINE_AMD64);
    assert.equal(pe.characteristics, Number.parseInt(field('Characteristics'), 16));
    assert.equal(imageBase(bytes, pe), BigInt(`0x${field('ImageBase')}`));
  });

  it('lists the sections objdump lists, at the same addresses and file offsets', () => {
    // "  0 .text  00084c30  000000007b001000  000000007b001000  00001000  2**4"
    const listed = [...headers.matchAll(/^\s+\d+\s+(\S+)\s+[0-9a-f]+\s+([0-9a-f]+)\s+[0-9a-f]+\s+([0-9a-f]+)\s/gm)]
      .map(([, name, vma, offset]) => [name, BigInt(`0x${vma}`), Number.parseInt(offset, 16)]);
    const base = imageBase(bytes, pe);
    const read = sections(bytes, pe).map((s) => [s.name, base + BigInt(s.virtualAddress), s.rawSize ? s.rawOffset : 0]);
    assert.ok(listed.length > 0, headers);
    // A name longer than eight characters sits in the symbol strings, which the reader does not look up.
    for (const section of listed.filter(([name]) => name.length <= 8)) {
      const found = read.find(([name]) => name === section[0]);
      assert.ok(found, `${section[0]} is in the section table`);
      assert.equal(found[1], section[1], `${section[0]}'s address`);
      if (section[2]) assert.equal(found[2], section[2], `${section[0]}'s file offset`);
    }
  });

  it('finds the load configuration where its directory points, of the size it gives', () => {
    const entry = dataDirectoryOffset(pe, DIRECTORY_LOAD_CONFIG);
    const [rva, size] = [bytes.readUInt32LE(entry), bytes.readUInt32LE(entry + 4)];
    const listed = /^Entry a ([0-9a-f]+) ([0-9a-f]+) Load Configuration Directory/m.exec(headers);
    assert.deepEqual([rva, size], [Number.parseInt(listed[1], 16), Number.parseInt(listed[2], 16)]);
    // An image with the directory filled starts the structure with its own size.
    if (rva) assert.equal(bytes.readUInt32LE(fileOffset(bytes, pe, rva)), size);
  });
});
