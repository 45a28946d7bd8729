#!/usr/bin/env node
// Makes a product of any size from a small executable: the executable
// itself, followed by padding that compresses like a real build. Used to try
// the setup with products other than the stand-in (tests, benchmarks); the
// result starts and runs like the executable it was made from.
//
//   node make_product.mjs --input EXE --size BYTES [--seed N] --out FILE
import fs from 'node:fs';
import { pad } from './product_padding.mjs';

const args = Object.fromEntries(
  process.argv.slice(2).reduce((acc, a, i, all) => (a.startsWith('--') ? [...acc, [a.slice(2), all[i + 1]]] : acc), []),
);
const size = Number(args.size);
if (!args.input || !args.out || !Number.isSafeInteger(size) || size <= 0) {
  console.error('usage: make_product.mjs --input EXE --size BYTES [--seed N] --out FILE');
  process.exit(2);
}
const seed = args.seed === undefined ? undefined : Number(args.seed);
const product = pad(fs.readFileSync(args.input), size, seed);
fs.writeFileSync(args.out, product, { mode: 0o755 });
console.log(`${args.out}: ${product.length} bytes`);
