#!/usr/bin/env node
// What each Brotli setting gives on real Windows code: stream size, the time
// to make it, the time to decode it, and `xz -9e` of the same bytes as the
// LZMA reference. The settings of tools/embed_product.mjs were chosen from
// its figures; padding made by make_product.mjs says nothing here, since it
// was itself tuned to one setting.
//
//   node tests/bench/compression_bench.mjs [--input FILE[:MB]]... [--wine-dlls MB]
//        [--settings 9:22,10:24,11:22,11:24] [--block N] [--postfix N] [--no-xz] [--calls]
//
// --input takes the first MB megabytes (10^6 bytes) of a file (all of it
// without :MB), e.g. a JavaScript runtime's Windows x64 build from the npm
// registry; --wine-dlls makes MB megabytes of the machine's own Windows
// libraries (Wine's PE DLLs, by name, whole files), default 16. Decoding is
// the median of 7 runs of the same reference decoder the setup links.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import { convertCalls } from '../../tools/x86_calls.mjs';

const WINE_DLLS = '/usr/lib/x86_64-linux-gnu/wine/x86_64-windows';
const argv = process.argv.slice(2);
const opt = (name) => argv.flatMap((a, i) => (a === `--${name}` ? [argv[i + 1]] : []));
const settings = (opt('settings')[0] ?? '9:22,10:24,11:22,11:24').split(',').map((s) => s.split(':').map(Number));
const extra = {};
if (opt('block').length) extra[zlib.constants.BROTLI_PARAM_LGBLOCK] = Number(opt('block')[0]);
if (opt('postfix').length) extra[zlib.constants.BROTLI_PARAM_NPOSTFIX] = Number(opt('postfix')[0]);

function slice(input) {
  const [file, mb] = input.split(/:(?=[\d.]+$)/);
  const data = fs.readFileSync(file);
  return { name: `${path.basename(file)}${mb ? ` ${mb} MB` : ''}`, data: mb ? data.subarray(0, Math.round(mb * 1e6)) : data };
}

function wineDlls(mb) {
  const want = Math.round(mb * 1e6);
  const parts = [];
  let have = 0;
  for (const name of fs.readdirSync(WINE_DLLS).filter((n) => n.endsWith('.dll')).sort()) {
    if (have >= want) break;
    const data = fs.readFileSync(path.join(WINE_DLLS, name));
    parts.push(data);
    have += data.length;
  }
  return { name: `Wine DLLs ${mb} MB`, data: Buffer.concat(parts).subarray(0, want) };
}

const inputs = opt('input').map(slice);
if (opt('wine-dlls').length || !inputs.length) inputs.push(wineDlls(Number(opt('wine-dlls')[0] ?? 16)));

const median = (xs) => [...xs].sort((a, b) => a - b)[xs.length >> 1];
// CPU time, not wall time: the machine is shared, and the encoder and decoder
// run on this thread alone.
const seconds = (f) => {
  const start = process.cpuUsage();
  const out = f();
  const used = process.cpuUsage(start);
  return [out, (used.user + used.system) / 1e6];
};

for (const { name, data } of inputs) {
  console.log(`\n${name}: ${data.length.toLocaleString('en')} bytes`);
  console.log(`${'setting'.padEnd(14)}${'stream'.padStart(14)}${'vs first'.padStart(10)}${'vs xz'.padStart(9)}` +
    `${'encode'.padStart(10)}${'decode'.padStart(10)}   (CPU time; xz: wall)`);
  const calls = argv.includes('--calls');
  const xzOf = (filters) => {
    const start = Date.now();
    const r = spawnSync('xz', [...filters, '-T1', '-c'], { input: data, maxBuffer: 1 << 30 });
    return r.status === 0 ? { bytes: r.stdout.length, t: (Date.now() - start) / 1000 } : undefined;
  };
  const noXz = argv.includes('--no-xz');
  const xz = noXz ? undefined : xzOf(['-9e']);
  const xzCalls = noXz || !calls ? undefined : xzOf(['--x86', '--lzma2=preset=9e']);
  const converted = calls ? convertCalls(Buffer.from(data)) : undefined;
  let first;
  for (const [quality, lgwin, input] of settings.flatMap(([q, w]) => [[q, w, data], ...(calls ? [[q, w, converted]] : [])])) {
    const [stream, enc] = seconds(() => zlib.brotliCompressSync(input, {
      params: {
        [zlib.constants.BROTLI_PARAM_QUALITY]: quality,
        [zlib.constants.BROTLI_PARAM_LGWIN]: lgwin,
        [zlib.constants.BROTLI_PARAM_SIZE_HINT]: input.length,
        ...extra,
      },
    }));
    const dec = median([0, 1, 2, 3, 4, 5, 6].map(() => seconds(() => zlib.brotliDecompressSync(stream))[1]));
    first ??= stream.length;
    const pct = (a, b) => `${((a / b - 1) * 100).toFixed(1)}%`;
    console.log(`q${quality} w${lgwin}${input === data ? '' : ' +calls'}`.padEnd(14) + stream.length.toLocaleString('en').padStart(14) +
      pct(stream.length, first).padStart(10) + (xz ? pct(stream.length, xz.bytes) : '').padStart(9) +
      `${enc.toFixed(1)} s`.padStart(10) + `${(dec * 1000).toFixed(0)} ms`.padStart(10));
  }
  for (const [label, r] of [['xz -9e', xz], ['xz -9e --x86', xzCalls]]) {
    if (r) console.log(`${label.padEnd(14)}${r.bytes.toLocaleString('en').padStart(14)}${''.padStart(19)}${`${r.t.toFixed(1)} s`.padStart(10)}`);
  }
}
