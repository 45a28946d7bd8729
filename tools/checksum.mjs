// The checksum the setup compares what it decodes with: the 64-bit xxHash
// (seed 0) of the bytes, from Debian's xxhsum, the command of the library the
// program itself uses (src/setup/checksum.cpp).
import { execFileSync } from 'node:child_process';

/** The checksum of `bytes` as a C++ literal, "0x…ULL". */
export function xxh64Literal(bytes) {
  const out = execFileSync('xxhsum', ['-H1', '-'], { input: bytes, maxBuffer: 1 << 16 }).toString();
  const hex = /^([0-9a-f]{16})\s/.exec(out)?.[1];
  if (!hex) throw new Error(`xxhsum gave no 64-bit checksum: ${out.trim()}`);
  return `0x${hex}ULL`;
}
