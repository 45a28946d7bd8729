#!/usr/bin/env node
// Packs PNG images into one .ico file, each stored as PNG (32-bit, alpha).
//   node make_ico.mjs OUT.ico A.png B.png …
import fs from 'node:fs';
import { commandLine } from './args.mjs';

const { positionals: [out, ...inputs] } = commandLine('usage: make_ico.mjs OUT.ico A.png B.png …', {
  allowPositionals: true,
  complete: ({ positionals }) => positionals.length >= 2,
});
const images = inputs.map((file) => {
  const data = fs.readFileSync(file);
  if (data.readUInt32BE(0) !== 0x89504e47) throw new Error(`${file} is not a PNG`);
  return { data, width: data.readUInt32BE(16), height: data.readUInt32BE(20) };
});
const header = Buffer.alloc(6 + 16 * images.length);
header.writeUInt16LE(0, 0);
header.writeUInt16LE(1, 2); // icon
header.writeUInt16LE(images.length, 4);
let offset = header.length;
images.forEach((img, i) => {
  const e = 6 + 16 * i;
  header.writeUInt8(img.width >= 256 ? 0 : img.width, e); // 0 means 256
  header.writeUInt8(img.height >= 256 ? 0 : img.height, e + 1);
  header.writeUInt16LE(1, e + 4); // planes
  header.writeUInt16LE(32, e + 6); // bits per pixel
  header.writeUInt32LE(img.data.length, e + 8);
  header.writeUInt32LE(offset, e + 12);
  offset += img.data.length;
});
fs.writeFileSync(out, Buffer.concat([header, ...images.map((i) => i.data)]));
