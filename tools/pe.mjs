// The headers of a Windows (PE) image, as the build's tools need them: what
// the file is (machine, PE32 or PE32+, program or library), where its section
// table and data directories are, and which file bytes hold an address.
// Reads from a buffer, the whole file or its first bytes, and never writes.

export const MACHINE_I386 = 0x14c;
export const MACHINE_AMD64 = 0x8664;
export const PE32 = 0x10b;
export const PE32_PLUS = 0x20b;
export const FILE_EXECUTABLE_IMAGE = 0x0002;
export const FILE_DLL = 0x2000;
export const DIRECTORY_LOAD_CONFIG = 10;

const SECTION_HEADER_SIZE = 40;

/**
 * The PE headers at the start of `bytes`, or `{ problem }` when there are
 * none: 'no MZ header' (not an MS-DOS executable at all) or 'no PE header'
 * (no signature where the MZ header points, or the file ends before the
 * file header and the optional header's magic number).
 */
export function readPe(bytes) {
  if (bytes.length < 64 || bytes.toString('latin1', 0, 2) !== 'MZ') return { problem: 'no MZ header' };
  const signature = bytes.readUInt32LE(0x3c);
  if (signature + 24 + 2 > bytes.length || bytes.toString('latin1', signature, signature + 4) !== 'PE\0\0') {
    return { problem: 'no PE header' };
  }
  const file = signature + 4;
  const characteristics = bytes.readUInt16LE(file + 18);
  const optional = file + 20;
  const magic = bytes.readUInt16LE(optional);
  return {
    machine: bytes.readUInt16LE(file),
    sectionCount: bytes.readUInt16LE(file + 2),
    characteristics,
    magic,
    pe32Plus: magic === PE32_PLUS,
    dll: (characteristics & FILE_DLL) !== 0,
    executable: (characteristics & FILE_EXECUTABLE_IMAGE) !== 0,
    optional,
    sectionTable: optional + bytes.readUInt16LE(file + 16),
  };
}

/** The preferred load address of a PE32+ image, as a BigInt. */
export function imageBase(bytes, pe) {
  return pe.pe32Plus ? bytes.readBigUInt64LE(pe.optional + 24) : BigInt(bytes.readUInt32LE(pe.optional + 28));
}

/** The file offset of data directory `index` (its address, then its size). */
export function dataDirectoryOffset(pe, index) {
  return pe.optional + (pe.pe32Plus ? 112 : 96) + 8 * index;
}

/** The section headers, each with its name, addresses in memory and bytes in the file. */
export function sections(bytes, pe) {
  return Array.from({ length: pe.sectionCount }, (_, i) => {
    const at = pe.sectionTable + SECTION_HEADER_SIZE * i;
    return {
      name: bytes.toString('latin1', at, at + 8).replace(/\0+$/, ''),
      virtualSize: bytes.readUInt32LE(at + 8),
      virtualAddress: bytes.readUInt32LE(at + 12),
      rawSize: bytes.readUInt32LE(at + 16),
      rawOffset: bytes.readUInt32LE(at + 20),
    };
  });
}

/** The file offset of relative address `rva`, or -1 when no section has file bytes there. */
export function fileOffset(bytes, pe, rva) {
  const section = sections(bytes, pe).find((s) => rva >= s.virtualAddress && rva < s.virtualAddress + s.rawSize);
  return section ? section.rawOffset + rva - section.virtualAddress : -1;
}
