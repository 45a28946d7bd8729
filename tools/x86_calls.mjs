// Before compression, the targets that x86-64 code names by distance are
// written as positions in the file instead: a function called from a thousand
// places, or a constant loaded from as many, then has the same four bytes at
// each of them, which a compressor can repeat. At Brotli quality 9 this makes
// the stream of a real 115 MB program 8.0% smaller, and 16 MB of Wine's
// Windows libraries 1.6% (tests/bench/compression_bench.mjs --calls).
// The setup undoes it while it decodes (src/setup/x86_calls.cpp).
//
// The rule, the same on both sides. Scanning forward, these instructions end
// in a 32-bit displacement from the end of the instruction:
//   E8 d32               call
//   FF 15 d32, FF 25 d32 call and jump through a pointer (imports)
//   48|4C 8B|8D m d32    64-bit mov and lea from memory, where m & 0xC7 == 5
//                        (relative to the instruction)
// Any other byte moves the scan one on. The displacement d, read as a signed
// number at the position p just after it, in a file of size n, becomes
//   d + p       when -p <= d < n - p   (a target inside the file)
//   d - n       when n - p <= d < n
// and stays as it is otherwise: a one-to-one mapping of [-p, n) onto itself,
// which the decoder reverses without being told which displacements moved.
// The scan goes on after the displacement. No byte that decides a match can
// lie inside an earlier one's displacement, so the decoder, scanning the
// stored bytes, finds the same instructions. Where the product is cut into
// pieces, the scan starts again at each (convertCalls).

import { MACHINE_AMD64, MACHINE_I386, readPe } from './pe.mjs';

// The files the conversion is for: x86 or x64 programs below 2 GiB (where
// positions fit the displacement's range).
export function carriesX86Code(head, size = head.length) {
  if (size >= 2 ** 31) return false;
  const pe = readPe(head);
  if (!pe.problem) return pe.machine === MACHINE_AMD64 || pe.machine === MACHINE_I386;
  if (head.length >= 20 && head.toString('latin1', 0, 4) === '\x7fELF') {
    const machine = head[5] === 2 ? head.readUInt16BE(18) : head.readUInt16LE(18);
    return machine === 62 || machine === 3;
  }
  return false;
}

// Where the displacement of an instruction starting at i begins, as an
// offset from i, or 0 when no instruction the rule converts starts there
// (the setup's displacement_offset, with the same meaning of none).
export function displacementOffset(b, i) {
  const op = b[i];
  if (op === 0xe8) return 1;
  if (op === 0xff) return b[i + 1] === 0x15 || b[i + 1] === 0x25 ? 2 : 0;
  if (op === 0x48 || op === 0x4c) {
    return (b[i + 1] === 0x8b || b[i + 1] === 0x8d) && (b[i + 2] & 0xc7) === 0x05 ? 3 : 0;
  }
  return 0;
}

// Converts `data` in place; the setup restores it (X86Calls::restore). The
// scan starts again at each `pieceSize` bytes, where the setup's threads
// each take up a piece, and an instruction that a piece's end cuts stays as
// it is: each piece is then restored on its own, with no bytes from the one
// before. Positions are still the whole file's.
export function convertCalls(data, pieceSize = data.length) {
  const n = data.length;
  for (let start = 0; start < n; start += pieceSize) {
    const end = Math.min(n, start + pieceSize);
    for (let i = start; i < end;) {
      const offset = displacementOffset(data, i);
      const at = i + offset;
      if (offset === 0 || at + 4 > end) {
        i += 1;
        continue;
      }
      const p = at + 4;
      const d = data.readInt32LE(at);
      if (d >= -p && d < n) data.writeInt32LE(d < n - p ? d + p : d - n, at);
      i = p;
    }
  }
  return data;
}
