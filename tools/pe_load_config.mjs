#!/usr/bin/env node
// Points an executable's load-configuration directory at the program's own
// `_load_config_used` structure. The linker of this toolchain does not fill
// that directory itself, and without it Windows never reads the structure
// (and its dependent-load flags). Run on the linked image, before stripping.
//   node pe_load_config.mjs IMAGE.exe NM
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';

const [image, nm] = process.argv.slice(2);
const data = fs.readFileSync(image);

const symbols = execFileSync(nm, ['--defined-only', '--extern-only', image], { encoding: 'utf8', maxBuffer: 64 << 20 });
const line = symbols.split('\n').find((l) => l.endsWith(' _load_config_used'));
if (!line) throw new Error(`${image}: no _load_config_used symbol`);
const address = BigInt(`0x${line.split(' ')[0]}`);

const pe = data.readUInt32LE(0x3c);
if (data.readUInt32LE(pe) !== 0x4550) throw new Error(`${image} is not a PE image`);
const coff = pe + 4;
const sections = data.readUInt16LE(coff + 2);
const optional = coff + 20;
if (data.readUInt16LE(optional) !== 0x20b) throw new Error(`${image} is not a 64-bit image`);
const imageBase = data.readBigUInt64LE(optional + 24);
const rva = Number(address - imageBase);

// The structure's file offset, through the section that holds it.
let offset = -1;
const table = optional + data.readUInt16LE(coff + 16);
for (let i = 0; i < sections; i++) {
  const s = table + 40 * i;
  const virtualAddress = data.readUInt32LE(s + 12);
  const rawSize = data.readUInt32LE(s + 16);
  if (rva >= virtualAddress && rva < virtualAddress + rawSize) offset = data.readUInt32LE(s + 20) + rva - virtualAddress;
}
if (offset < 0) throw new Error(`${image}: _load_config_used lies in no section with file data`);
const size = data.readUInt32LE(offset);
if (size < 0x50) throw new Error(`${image}: _load_config_used is too small (${size} bytes)`);

const entry = optional + 112 + 8 * 10; // data directory 10: load configuration
data.writeUInt32LE(rva, entry);
data.writeUInt32LE(size, entry + 4);
fs.writeFileSync(image, data);
