// Before compression, the targets of x86 near calls (E8 and a 32-bit
// displacement) are written as positions in the file instead of distances
// from the call: a function called from a thousand places then has the same
// four bytes at each of them, which a compressor can repeat. Programs come out
// about 7% smaller at every Brotli setting (tests/bench/compression_bench.mjs
// --calls). The setup undoes it while it decodes (src/setup/x86_calls.cpp).
//
// The rule, the same on both sides: scanning forward, an E8 byte whose
// displacement's top byte is 0x00 or 0xFF (a call within 16 MiB) has the low
// three bytes of the displacement replaced by their sum with the position
// just after it, modulo 2^24, and the scan goes on after the displacement;
// any other byte moves the scan one on. The top byte never changes, so the
// decoder makes the same decisions on the converted bytes. An E8 closer than
// five bytes to the end is left alone.

// True for a program of x86 or x64 machine code, the only kind the conversion helps.
export function carriesX86Code(head) {
  if (head.length >= 64 && head.toString('latin1', 0, 2) === 'MZ') {
    const pe = head.readUInt32LE(0x3c);
    if (pe + 6 > head.length || head.toString('latin1', pe, pe + 4) !== 'PE\0\0') return false;
    const machine = head.readUInt16LE(pe + 4);
    return machine === 0x8664 || machine === 0x14c;
  }
  if (head.length >= 20 && head.toString('latin1', 0, 4) === '\x7fELF') {
    const machine = head[5] === 2 ? head.readUInt16BE(18) : head.readUInt16LE(18);
    return machine === 62 || machine === 3;
  }
  return false;
}

// Converts `data` in place.
export function encodeCalls(data) {
  const end = data.length - 4;
  for (let i = 0; i < end;) {
    if (data[i] === 0xe8 && (data[i + 4] === 0x00 || data[i + 4] === 0xff)) {
      const next = i + 5;
      const target = (data[i + 1] | (data[i + 2] << 8) | (data[i + 3] << 16)) + next;
      data[i + 1] = target & 0xff;
      data[i + 2] = (target >>> 8) & 0xff;
      data[i + 3] = (target >>> 16) & 0xff;
      i = next;
    } else {
      i += 1;
    }
  }
  return data;
}
