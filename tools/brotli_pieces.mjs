// The product as consecutive independent Brotli streams, one a piece of
// `pieceSize` bytes (the last one shorter), compressed on as many worker
// threads as asked. Each piece is compressed alone with the same settings,
// so the output is the same bytes whatever the number of threads; the setup
// decodes the pieces side by side.
import os from 'node:os';
import { isMainThread, parentPort, Worker } from 'node:worker_threads';
import zlib from 'node:zlib';

/** The cores this machine gives the process. */
export const machineThreads = () => os.availableParallelism();

/** How `size` bytes split into pieces: one at least, so an empty product still has its stream. */
export function pieceCount(size, pieceSize) {
  if (!(Number.isSafeInteger(pieceSize) && pieceSize > 0)) throw new Error(`a piece size must be a positive integer, not ${pieceSize}`);
  return Math.max(1, Math.ceil(size / pieceSize));
}

// One piece, given to the encoder a mebibyte at a time so that progress can
// be told (`onBytes(n)` after each); the encoder's output does not depend on
// how its input is cut.
async function compressOne(bytes, { quality, lgwin }, onBytes = () => {}) {
  const encoder = zlib.createBrotliCompress({
    params: {
      [zlib.constants.BROTLI_PARAM_QUALITY]: quality,
      [zlib.constants.BROTLI_PARAM_LGWIN]: lgwin,
      [zlib.constants.BROTLI_PARAM_SIZE_HINT]: bytes.length,
    },
  });
  const out = [];
  encoder.on('data', (chunk) => out.push(chunk));
  const ended = new Promise((resolve, reject) => {
    encoder.on('end', resolve);
    encoder.on('error', reject);
  });
  const STEP = 1 << 20;
  for (let at = 0; at < bytes.length; at += STEP) {
    const part = bytes.subarray(at, at + STEP);
    await new Promise((resolve, reject) => encoder.write(part, (e) => (e ? reject(e) : resolve())));
    onBytes(part.length);
  }
  encoder.end();
  await ended;
  return Buffer.concat(out);
}

/**
 * Compresses `input` in pieces on `threads` workers and returns the pieces'
 * streams in order. `onBytes(n)` tells of n more bytes of input taken in.
 */
export async function compressPieces(input, { pieceSize, quality, lgwin, threads = machineThreads(), onBytes = () => {} }) {
  const count = pieceCount(input.length, pieceSize);
  const piece = (i) => input.subarray(i * pieceSize, Math.min(input.length, (i + 1) * pieceSize));
  const out = new Array(count);
  const workers = Math.max(1, Math.min(threads, count));
  if (workers === 1) {
    for (let i = 0; i < count; i++) out[i] = await compressOne(piece(i), { quality, lgwin }, onBytes);
    return out;
  }
  let next = 0;
  const run = () => new Promise((resolve, reject) => {
    const worker = new Worker(new URL(import.meta.url));
    const give = () => {
      if (next >= count) {
        worker.terminate().then(resolve, reject);
        return;
      }
      const i = next++;
      // A copy in an array of its own, which the worker can then own.
      const bytes = new Uint8Array(piece(i));
      worker.postMessage({ i, bytes, quality, lgwin }, [bytes.buffer]);
    };
    worker.on('message', ({ i, stream, taken }) => {
      if (taken) return onBytes(taken);
      out[i] = Buffer.from(stream);
      give();
    });
    worker.on('error', reject);
    worker.on('exit', (code) => code !== 0 && code !== 1 && reject(new Error(`a compression worker exited with ${code}`)));
    give();
  });
  await Promise.all(Array.from({ length: workers }, run));
  return out;
}

if (!isMainThread) {
  parentPort.on('message', async ({ i, bytes, quality, lgwin }) => {
    const made = await compressOne(bytes, { quality, lgwin }, (taken) => parentPort.postMessage({ taken }));
    const stream = new Uint8Array(made);
    parentPort.postMessage({ i, stream }, [stream.buffer]);
  });
}
