// Writes copies of a built setup, each with one bit of its embedded product
// stream flipped, for the cycle test to install: the stream's first byte,
// its middle, its last byte, and one flip the Brotli decoder itself does not
// notice (the stream still decodes, to other bytes of the right length).
// The stream is the product's pieces one after the other; their sizes are in
// compression.json beside it.
//   node payload_flips.mjs SETUP PRODUCT.br OUT_DIR
// Prints one line per copy: its file name, a tab, what it shows.
import { readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { brotliDecompressSync } from 'node:zlib';

const [setupPath, streamPath, outDir] = process.argv.slice(2);
const setup = readFileSync(setupPath);
const stream = readFileSync(streamPath);
const at = setup.indexOf(stream);
if (at < 0 || setup.indexOf(stream, at + 1) >= 0) {
  console.error(`the stream is not in ${setupPath} exactly once`);
  process.exit(1);
}
const { piece_streams: pieceStreams } = JSON.parse(readFileSync(join(dirname(streamPath), 'compression.json'), 'utf8'));
// The piece that holds the stream's byte `offset`: where it starts and ends.
function pieceAt(offset) {
  let start = 0;
  for (const size of pieceStreams) {
    if (offset < start + size) return [start, start + size];
    start += size;
  }
  throw new Error(`byte ${offset} is past the pieces`);
}

function flipped(offset, bit) {
  const copy = Buffer.from(stream);
  copy[offset] ^= 1 << bit;
  return copy;
}

// Searched from the middle on: about a third of single flips decode cleanly.
// Each piece decodes alone, so only the flipped one is tried.
function unnoticed() {
  for (let offset = stream.length >> 1; offset < stream.length; offset += 997) {
    const [start, end] = pieceAt(offset);
    const decoded = brotliDecompressSync(stream.subarray(start, end));
    for (let bit = 0; bit < 8; bit++) {
      try {
        const out = brotliDecompressSync(flipped(offset, bit).subarray(start, end), { maxOutputLength: decoded.length + 1 });
        if (out.length === decoded.length && !out.equals(decoded)) return [offset, bit];
      } catch {
        // the decoder noticed this one
      }
    }
  }
  throw new Error('no flip that decodes cleanly');
}

const rows = [
  ['first', 'the first byte', 0, 0],
  ['middle', 'the middle byte', stream.length >> 1, 3],
  ['last', 'the last byte', stream.length - 1, 7],
  ['unnoticed', 'a flip that decodes without error', ...unnoticed()],
];
for (const [name, what, offset, bit] of rows) {
  const copy = Buffer.from(setup);
  flipped(offset, bit).copy(copy, at);
  const file = `flip-${name}.exe`;
  writeFileSync(join(outDir, file), copy, { mode: 0o755 });
  console.log(`${file}\t${what} (byte ${offset}, bit ${bit})`);
}
