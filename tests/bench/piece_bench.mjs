#!/usr/bin/env node
// What cutting the product into pieces costs the stream: compresses a real
// program as the build does (x86 targets converted, tools/brotli_pieces.mjs)
// at one quality and window, as one stream and as pieces of each size asked
// for, and prints the stream's size and its growth against one stream. The
// pieces are compressed on every core, so the wall time is short; the sizes
// do not depend on it. Figures to read, not a test.
//
//   node tests/bench/piece_bench.mjs --input FILE [--quality 11] [--window 22] [--pieces 16M,24M,32M,n2,n4]
//
// A size is in MiB with M, or nK for K equal pieces (the build's own rule:
// an even number of at most 64 MiB).
import fs from 'node:fs';
import { commandLine } from '../../tools/args.mjs';
import { compressPieces } from '../../tools/brotli_pieces.mjs';
import { carriesX86Code, convertCalls } from '../../tools/x86_calls.mjs';

const { values: args } = commandLine(
  'usage: piece_bench.mjs --input FILE [--quality 11] [--window 22] [--pieces 16M,24M,32M,n2,n4]',
  {
    options: { input: { type: 'string' }, quality: { type: 'string' }, window: { type: 'string' }, pieces: { type: 'string' } },
    complete: ({ values }) => Boolean(values.input),
  },
);
const quality = Number(args.quality ?? 11);
const lgwin = Number(args.window ?? 22);
let input = fs.readFileSync(args.input);
if (carriesX86Code(input)) input = convertCalls(Buffer.from(input));

const sizeOf = (cut) => {
  if (cut === 'one') return input.length;
  if (cut.startsWith('n')) return Math.ceil(input.length / Number(cut.slice(1)));
  return Math.round(Number(cut.replace(/M$/, '')) * 1048576);
};
console.log(`${args.input}: ${input.length.toLocaleString('en')} bytes, quality ${quality}, window ${lgwin}`);
let whole;
for (const cut of ['one', ...(args.pieces ?? '16M,24M,32M,n2,n4').split(',')]) {
  const started = Date.now();
  const pieces = await compressPieces(input, { pieceSize: sizeOf(cut), quality, lgwin });
  const bytes = pieces.reduce((sum, p) => sum + p.length, 0);
  whole ??= bytes;
  const growth = cut === 'one' ? '' : `  ${(((bytes / whole) - 1) * 100).toFixed(2).replace(/^(?!-)/, '+')}%`;
  console.log(`  ${(cut === 'one' ? 'one stream' : `pieces of ${cut}`).padEnd(18)} ${String(pieces.length).padStart(3)} pieces  ` +
    `${bytes.toLocaleString('en').padStart(12)} bytes${growth}  (${((Date.now() - started) / 1000).toFixed(0)} s)`);
}
