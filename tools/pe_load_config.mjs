#!/usr/bin/env node
// Points an executable's load-configuration directory at the program's own
// `_load_config_used` structure. The linker of this toolchain does not fill
// that directory itself, and without it Windows never reads the structure
// (and its dependent-load flags). Run on the linked image, before stripping.
//   node pe_load_config.mjs IMAGE.exe NM
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import { commandLine } from './args.mjs';
import { DIRECTORY_LOAD_CONFIG, dataDirectoryOffset, fileOffset, imageBase, readPe } from './pe.mjs';

const { positionals: [image, nm] } = commandLine('usage: pe_load_config.mjs IMAGE.exe NM', {
  allowPositionals: true,
  complete: ({ positionals }) => positionals.length === 2,
});
const data = fs.readFileSync(image);

const symbols = execFileSync(nm, ['--defined-only', '--extern-only', image], { encoding: 'utf8', maxBuffer: 64 << 20 });
const line = symbols.split('\n').find((l) => l.endsWith(' _load_config_used'));
if (!line) throw new Error(`${image}: no _load_config_used symbol`);
const address = BigInt(`0x${line.split(' ')[0]}`);

const pe = readPe(data);
if (pe.problem) throw new Error(`${image} is not a PE image`);
if (!pe.pe32Plus) throw new Error(`${image} is not a 64-bit image`);
const rva = Number(address - imageBase(data, pe));

// The structure's file offset, through the section that holds it.
const offset = fileOffset(data, pe, rva);
if (offset < 0) throw new Error(`${image}: _load_config_used lies in no section with file data`);
const size = data.readUInt32LE(offset);
if (size < 0x50) throw new Error(`${image}: _load_config_used is too small (${size} bytes)`);

const entry = dataDirectoryOffset(pe, DIRECTORY_LOAD_CONFIG);
data.writeUInt32LE(rva, entry);
data.writeUInt32LE(size, entry + 4);
fs.writeFileSync(image, data);
