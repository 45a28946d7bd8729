#!/usr/bin/env node
// Refuses a product file that is not a 64-bit Windows program: the setup
// installs it as vontrel.exe on 64-bit Windows, so the Linux build of the
// editor, a 32-bit build, a library or an archive must not get that far.
// Prints one line and exits 1 when the file is not fit; silent otherwise.
//
//   node check_product.mjs FILE
import fs from 'node:fs';

const file = process.argv[2];
if (!file) {
  console.error('usage: check_product.mjs FILE');
  process.exit(2);
}

function problem() {
  let fd;
  try {
    fd = fs.openSync(file, 'r');
  } catch (e) {
    return `cannot be read (${e.code})`;
  }
  try {
    if (!fs.fstatSync(fd).isFile()) return 'is not a file';
    const head = Buffer.alloc(4096);
    const got = fs.readSync(fd, head, 0, head.length, 0);
    if (got < 64 || head.toString('latin1', 0, 2) !== 'MZ') return 'is not a Windows program (no MZ header)';
    const pe = head.readUInt32LE(0x3c);
    if (pe + 24 + 2 > got || head.toString('latin1', pe, pe + 4) !== 'PE\0\0') {
      return 'is not a Windows program (no PE header)';
    }
    const machine = head.readUInt16LE(pe + 4);
    const characteristics = head.readUInt16LE(pe + 22);
    const magic = head.readUInt16LE(pe + 24);
    if (magic !== 0x20b) return 'is a 32-bit Windows program (PE32), not a 64-bit one (PE32+)';
    if (machine !== 0x8664) return `is built for machine 0x${machine.toString(16)}, not x64 (0x8664)`;
    if (characteristics & 0x2000) return 'is a library (DLL), not a program';
    if (!(characteristics & 0x0002)) return 'is not marked executable';
    return null;
  } finally {
    fs.closeSync(fd);
  }
}

const why = problem();
if (why) {
  console.error(`product ${file} ${why}: the setup needs a 64-bit Windows program (PE32+, x64)`);
  process.exit(1);
}
