#!/usr/bin/env node
// Build step: pads the product executable to its shipping size (for the
// stand-in only), compresses it as consecutive independent Brotli pieces on
// every core, and writes what the program embeds: the pieces one after the
// other, an assembler file that includes them, and a header with
// PAYLOAD_SIZE and the pieces' sizes and checksums.
//
//   node embed_product.mjs --input FILE --out-dir DIR [--pad-to BYTES] [--compression fast|best] [--threads N]
//
// --threads: how many pieces are compressed at once (every core by
// default); the output is the same bytes whatever it is. The padding is the
// one of product_padding.mjs: deterministic, and made to compress about as
// well as a real executable. Beside the stream goes compression.json, the
// setting that made it, for the size report.
import fs from 'node:fs';
import path from 'node:path';
import { commandLine } from './args.mjs';
import { compressPieces, machineThreads } from './brotli_pieces.mjs';
import { incbinAssembly } from './incbin.mjs';
import { pad } from './product_padding.mjs';
import { xxh64Literal } from './checksum.mjs';
import { carriesX86Code, convertCalls } from './x86_calls.mjs';

const { values: args } = commandLine(
  'usage: embed_product.mjs --input FILE --out-dir DIR [--pad-to BYTES] [--compression fast|best] [--threads N]',
  {
    options: {
      input: { type: 'string' }, 'out-dir': { type: 'string' }, 'pad-to': { type: 'string' }, compression: { type: 'string' },
      threads: { type: 'string' },
    },
    complete: ({ values }) => Boolean(values.input && values['out-dir']) &&
      (values.threads === undefined || /^[1-9][0-9]*$/.test(values.threads)),
  },
);
// Settings chosen on real Windows code, never on the padding, which was itself
// tuned to one setting (tests/bench/compression_bench.mjs; sizes in bytes,
// CPU time on this project's shared 2-core machine; "+calls": the x86
// targets converted first, as below):
//
//   input                               q9 w22       q9 w24      q10 w24      q11 w22      q11 w24       xz -9e
//   Wine's x64 DLLs, 16 MB           2,601,495    2,542,590    2,289,951            -    2,156,153    2,095,480
//     vs xz -9e                         +24.1%       +21.3%        +9.3%            -        +2.9%
//     +calls                         2,560,109
//   a JavaScript runtime's x64
//   build, first 16 MB               5,726,607    5,659,079            -    5,161,627    5,078,239    5,021,748
//     +calls                         5,334,664
//     encoding                             12 s         23 s            -         99 s        115 s
//   the same, all 115 MB            46,565,201            -            -            -   41,584,336   40,475,660
//     +calls                        42,859,103            -            -   38,891,227   38,071,819
//     encoding                            123 s                                 737 s        711 s
//     decoding and restoring under Wine,
//     median of 10 (extract_minimal)   2.70 s                                  2.82 s       2.96 s
//
// best is quality 11: a tenth smaller than quality 9 on programs (a sixth on
// libraries); with the targets converted, 4% below xz -9e on the whole
// program. Its window stays at 4 MiB: the largest a standard decoder accepts
// (16 MiB) is 2% smaller still, but its decoding misses the caches and the
// install of that program took 10% longer than at quality 9 (within noise of
// ±0.3 s), where 4 MiB costs 4%; it would also hold 12 MiB more memory.
// Quality 10 keeps three quarters of the gain at half the time.
// fast stays at quality 9, window 22 for builds made on every change and in
// CI: a sixth of best's time.
const SETTINGS = {
  fast: { quality: 9, lgwin: 22 },
  best: { quality: 11, lgwin: 22 },
};
// The pieces: an even number of equal size (the last a little shorter), as
// the setup decodes on two threads, each at most MOST_PIECE bytes; a product
// below two of LEAST_PIECE is one piece. Chosen on three real programs at
// quality 11, window 22 (tools/brotli_pieces.mjs,
// tests/bench/piece_bench.mjs): the stream's growth against one stream of
// the whole product:
//
//   pieces of              16 MiB      24 MiB      32 MiB      2 pieces    4 pieces
//   97 MB program      +0.61% (6)  +0.54% (4)  +0.12% (3)  +0.17%
//   115 MB program                                         +0.11%      +0.31%
//   163 MB program     +0.56% (10) +0.32% (7)  +0.28% (5)              +0.34%
//   64 MB of Wine's libraries                              +0.25%
//
// The loss is the context each piece starts without, and depends more on
// where the cuts fall than on their number: smaller pieces lose more than
// half a percent on one program or the other, and two pieces of the 115 MB
// program lose a third of what four do. An even count also splits the work
// evenly between the two threads of an install and the two cores of a small
// build machine; on more cores the build finishes sooner only for a product
// of more than two pieces, above 128 MiB.
const MOST_PIECE = 64 << 20;
const LEAST_PIECE = 4 << 20;
const threads = args.threads ? Number(args.threads) : machineThreads();
const compression = args.compression ?? 'fast';
const setting = SETTINGS[compression];
if (!setting) {
  console.error(`embed_product.mjs: --compression is fast or best, not ${compression}`);
  process.exit(2);
}

const outDir = args['out-dir'];
fs.mkdirSync(outDir, { recursive: true });
let product = fs.readFileSync(args.input);
if (args['pad-to']) product = pad(product, Number(args['pad-to']));
const count = product.length < 2 * LEAST_PIECE ? 1 : 2 * Math.ceil(product.length / (2 * MOST_PIECE));
// A whole number of the setup's 128 KiB chunks, so that an install reports
// its progress as often as it would from one stream.
const CHUNK = 128 << 10;
const pieceSize = Math.ceil(product.length / count / CHUNK) * CHUNK || CHUNK;
// x86 code compresses better with its targets converted (tools/x86_calls.mjs),
// piece by piece, so that each thread of the install restores its own.
const x86Calls = carriesX86Code(product);
const input = x86Calls ? convertCalls(Buffer.from(product), pieceSize) : product;

// Progress on standard error once a compression has taken a few seconds:
// best takes minutes for a large product. On a terminal one line is
// rewritten; in a log (ninja without a terminal, the release's logs) a line
// is added now and then.
const tty = process.stderr.isTTY;
const QUIET_FOR_MS = 3000;
const EVERY_MS = tty ? 500 : 30000;
const started = Date.now();
const cpuAtStart = process.cpuUsage();
// The pieces are compressed on worker threads, which the process's CPU time includes.
const cpuSeconds = () => {
  const used = process.cpuUsage(cpuAtStart);
  return (used.user + used.system) / 1e6;
};
let lastReport = started;
const clock = (ms) => {
  const s = Math.round(ms / 1000);
  return s < 60 ? `${s} s` : `${Math.floor(s / 60)} min ${String(s % 60).padStart(2, '0')} s`;
};
const report = (done, end = false) => {
  const now = Date.now();
  if (now - started < QUIET_FOR_MS || (!end && now - lastReport < EVERY_MS)) return;
  lastReport = now;
  const share = done / product.length;
  const left = ((now - started) / share) * (1 - share);
  const text = end ? `compressing the product: done in ${clock(now - started)}`
    : `compressing the product: ${(share * 100).toFixed(1)}%, about ${clock(left)} left`;
  if (tty) process.stderr.write(`\r\x1b[K${text}${end ? '\n' : ''}`);
  else process.stderr.write(`${text}\n`);
};

let done = 0;
const pieces = await compressPieces(input, {
  pieceSize, ...setting, threads,
  onBytes: (bytes) => report((done += bytes)),
});
report(product.length, true);
const stream = Buffer.concat(pieces);
// Of each piece's bytes as installed, the targets restored: what the setup
// writes, and checks piece by piece on the thread that wrote it.
const checksums = pieces.map((_, i) => xxh64Literal(product.subarray(i * pieceSize, (i + 1) * pieceSize)));

const write = (name, data) => {
  const file = path.join(outDir, name);
  // Leave unchanged outputs alone so dependants do not rebuild.
  if (fs.existsSync(file) && Buffer.compare(fs.readFileSync(file), Buffer.from(data)) === 0) return;
  fs.writeFileSync(file, data);
};
write('vontrel.exe', product);
write('product.br', stream);
// What made the stream and what it cost, for the size report and the benches:
// a release's compression time is read from here, not timed again.
write('compression.json', `${JSON.stringify({
  compression, ...setting, x86_calls: x86Calls, product: product.length, stream: stream.length, checksums,
  piece_size: pieceSize, pieces: pieces.length, piece_streams: pieces.map((p) => p.length), threads, seconds: (Date.now() - started) / 1000, cpu_seconds: cpuSeconds(),
})}\n`);
write(
  'product_payload.h',
  `// Generated by tools/embed_product.mjs.
#pragma once
#include <cstdint>
#include <span>

namespace vontrel::setup {
// Exact size of the embedded product executable once decompressed.
inline constexpr std::uint64_t PAYLOAD_SIZE = ${product.length}ULL;
// Whether the stream's x86 calls were converted before compression.
inline constexpr bool PAYLOAD_X86_CALLS = ${x86Calls};
// The stream is consecutive independent Brotli streams, each of
// PAYLOAD_PIECE_SIZE bytes of the product but the last, which has the rest;
// PAYLOAD_PIECES holds their compressed sizes in order.
inline constexpr std::uint64_t PAYLOAD_PIECE_SIZE = ${pieceSize}ULL;
inline constexpr std::uint32_t PAYLOAD_PIECES[] = {${pieces.map((p) => p.length).join(', ')}};
// The 64-bit xxHash of each piece as installed (src/setup/checksum.h).
inline constexpr std::uint64_t PAYLOAD_PIECE_CHECKSUMS[] = {${checksums.join(', ')}};
namespace payload {
// The product executable as its pieces' streams (${stream.length} bytes).
std::span<const unsigned char> compressed();
}
}  // namespace vontrel::setup
`,
);
write(
  'product_payload.S',
  incbinAssembly({
    banner: '// Generated by tools/embed_product.mjs.',
    blobs: [{ symbol: 'vontrel_payload_begin', end: 'vontrel_payload_end', file: path.resolve(outDir, 'product.br') }],
  }),
);
write(
  'product_payload.cpp',
  `// Generated by tools/embed_product.mjs.
#include "product_payload.h"

extern "C" const unsigned char vontrel_payload_begin[];
extern "C" const unsigned char vontrel_payload_end[];

std::span<const unsigned char> vontrel::setup::payload::compressed() {
  return {vontrel_payload_begin, vontrel_payload_end};
}
`,
);
console.log(`product: ${product.length} bytes -> ${stream.length} bytes in ${pieces.length} piece${pieces.length === 1 ? '' : 's'}` +
  ` (${compression}: quality ${setting.quality}, window ${setting.lgwin}${x86Calls ? ', x86 calls converted' : ''}; ${threads} thread${threads === 1 ? '' : 's'})`);
