// The assembler file that carries built files into the program as read-only
// data: each file's bytes with .incbin under a global symbol, aligned to 16
// bytes, for GNU as on both object formats the build makes (ELF for Linux,
// PE/COFF for Windows), closed by the note that keeps an ELF program's stack
// non-executable.
//
// The two builders' files differ in small ways of layout (the order of a
// symbol and its alignment, blank lines, what another object format gets),
// kept as they were so the generated files stay the same from one build of
// this tool to the next.

/** `text` as a GNU as string: the quote and the backslash escaped, nothing else. */
export const asmString = (text) => `"${text.replace(/[\\"]/g, (c) => '\\' + c)}"`;

const SECTION = {
  // Any format but PE/COFF gets the ELF section.
  rodata: ['#if defined(_WIN32)', '  .section .rdata,"dr"', '#else', '  .section .rodata', '#endif'],
  // Only the two formats the build knows; another stops the assembler.
  error: [
    '#if defined(__ELF__)', '  .section .rodata',
    '#elif defined(_WIN32)', '  .section .rdata,"dr"',
    '#else', '#error "unknown object format"', '#endif',
  ],
};
const ELF_STACK_NOTE = ['#if defined(__ELF__)', '  .section .note.GNU-stack,"",@progbits', '#endif'];

/**
 * The assembler source that embeds `blobs`, each `{ symbol, file }` with
 * optionally `end` (a second global symbol just past the bytes, for a
 * begin/end pair) and `note` (a comment above the bytes). `banner` is the
 * first line; `otherFormats` is 'rodata' or 'error'; `spaced` puts a blank
 * line before each blob and before the closing note.
 */
export function incbinAssembly({ banner, blobs, otherFormats = 'rodata', spaced = false }) {
  const section = SECTION[otherFormats];
  if (!section) throw new Error(`incbinAssembly: otherFormats is rodata or error, not ${otherFormats}`);
  const lines = [banner, ...section];
  for (const { symbol, file, end, note } of blobs) {
    if (spaced) lines.push('');
    if (note !== undefined) lines.push(`// ${note}`);
    if (end) lines.push('  .balign 16', `  .globl ${symbol}`, `  .globl ${end}`);
    else lines.push(`  .globl ${symbol}`, '  .balign 16');
    lines.push(`${symbol}:`, `  .incbin ${asmString(file)}`);
    if (end) lines.push(`${end}:`);
  }
  if (spaced) lines.push('');
  lines.push(...ELF_STACK_NOTE, '');
  return lines.join('\n');
}
