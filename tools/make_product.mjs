#!/usr/bin/env node
// Makes a product of any size from a small executable: the executable
// itself, followed by padding that compresses like a real build. Used to try
// the setup with products other than the stand-in (tests, benchmarks); the
// result starts and runs like the executable it was made from.
//
//   node make_product.mjs --input EXE --size BYTES [--seed N] --out FILE
import fs from 'node:fs';
import { commandLine } from './args.mjs';
import { pad } from './product_padding.mjs';

const { values: args } = commandLine('usage: make_product.mjs --input EXE --size BYTES [--seed N] --out FILE', {
  options: { input: { type: 'string' }, size: { type: 'string' }, seed: { type: 'string' }, out: { type: 'string' } },
  complete: ({ values }) => Boolean(values.input && values.out) && Number.isSafeInteger(Number(values.size)) && Number(values.size) > 0,
});
const size = Number(args.size);
const seed = args.seed === undefined ? undefined : Number(args.seed);
const product = pad(fs.readFileSync(args.input), size, seed);
fs.writeFileSync(args.out, product, { mode: 0o755 });
console.log(`${args.out}: ${product.length} bytes`);
