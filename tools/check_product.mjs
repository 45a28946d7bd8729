#!/usr/bin/env node
// Refuses a product file that is not a 64-bit Windows program: the setup
// installs it as vontrel.exe on 64-bit Windows, so the Linux build of the
// editor, a 32-bit build, a library or an archive must not get that far.
// Prints one line and exits 1 when the file is not fit; silent otherwise.
//
//   node check_product.mjs FILE
import fs from 'node:fs';
import { commandLine } from './args.mjs';
import { MACHINE_AMD64, readPe } from './pe.mjs';

const { positionals: [file] } = commandLine('usage: check_product.mjs FILE', {
  allowPositionals: true,
  complete: ({ positionals }) => Boolean(positionals[0]),
});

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
    const pe = readPe(head.subarray(0, got));
    if (pe.problem) return `is not a Windows program (${pe.problem})`;
    if (!pe.pe32Plus) return 'is a 32-bit Windows program (PE32), not a 64-bit one (PE32+)';
    if (pe.machine !== MACHINE_AMD64) return `is built for machine 0x${pe.machine.toString(16)}, not x64 (0x8664)`;
    if (pe.dll) return 'is a library (DLL), not a program';
    if (!pe.executable) return 'is not marked executable';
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
