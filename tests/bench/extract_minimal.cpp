// The least a Windows install of the product has to do on one core, for
// windows_extract_bench.py to measure the setup program against: decode the
// product's Brotli pieces one after the other, mapped into memory as the
// setup's embedded copy is, through the same decoder in 128 KiB chunks into a file, flushed to
// disk as the setup flushes it, then copy a file of the setup program's size
// (the setup places a copy of itself as the uninstaller). No window, no
// shortcuts, no registry. With --x86-calls the decoded bytes get their calls
// restored on the way, as the setup does for a stream the build converted.
//   extract_minimal [--x86-calls PRODUCT_SIZE] PRODUCT.br OUT.exe SETUP.exe COPY.exe
#include <windows.h>
#include <brotli/decode.h>
#include <stdio.h>
#include <wchar.h>
#include <string.h>

#include "src/setup/x86_calls.h"

enum { CHUNK = 128 * 1024 };

static int fail(const char* what) {
  fprintf(stderr, "extract_minimal: %s failed (%lu)\n", what, (unsigned long)GetLastError());
  return 1;
}

int wmain(int argc, wchar_t** argv) {
  const bool calls = argc > 2 && wcscmp(argv[1], L"--x86-calls") == 0;
  const unsigned long long product_size = calls ? _wcstoui64(argv[2], NULL, 10) : 0;
  if (calls) {
    argc -= 2;
    argv += 2;
  }
  if (argc != 5) {
    fprintf(stderr, "usage: extract_minimal [--x86-calls PRODUCT_SIZE] PRODUCT.br OUT.exe SETUP.exe COPY.exe\n");
    return 2;
  }
  HANDLE in = CreateFileW(argv[1], GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
  if (in == INVALID_HANDLE_VALUE) return fail("opening the stream");
  LARGE_INTEGER size;
  if (!GetFileSizeEx(in, &size)) return fail("sizing the stream");
  HANDLE mapping = CreateFileMappingW(in, NULL, PAGE_READONLY, 0, 0, NULL);
  const uint8_t* stream =
      mapping ? static_cast<const uint8_t*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0)) : NULL;
  if (!stream) return fail("mapping the stream");

  HANDLE out = CreateFileW(argv[2], GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
  if (out == INVALID_HANDLE_VALUE) return fail("creating the output");
  BrotliDecoderState* decoder = BrotliDecoderCreateInstance(NULL, NULL, NULL);
  // Room before the chunk for the bytes of an instruction the last chunk cut.
  static uint8_t buffer[vontrel::setup::X86Calls::kMostHeld + CHUNK];
  uint8_t* const chunk = buffer + vontrel::setup::X86Calls::kMostHeld;
  vontrel::setup::X86Calls restorer(product_size);
  size_t held = 0;
  unsigned long long done = 0;
  size_t avail_in = (size_t)size.QuadPart;
  const uint8_t* next_in = stream;
  BrotliDecoderResult result;
  bool last = false;
  do {
    size_t avail_out = CHUNK;
    uint8_t* next_out = chunk;
    result = BrotliDecoderDecompressStream(decoder, &avail_in, &next_in, &avail_out, &next_out, NULL);
    if (result == BROTLI_DECODER_RESULT_ERROR || result == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT) {
      fprintf(stderr, "extract_minimal: the stream does not decode\n");
      return 1;
    }
    uint8_t* const start = chunk - held;
    const size_t have = held + (CHUNK - avail_out);
    // Each piece is a stream of its own, its targets restored on their own:
    // at one's end the next begins.
    const bool piece_ends = result == BROTLI_DECODER_RESULT_SUCCESS;
    last = piece_ends && avail_in == 0;
    if (piece_ends && !last) {
      BrotliDecoderDestroyInstance(decoder);
      decoder = BrotliDecoderCreateInstance(NULL, NULL, NULL);
    }
    const size_t ready = calls ? restorer.restore({reinterpret_cast<std::byte*>(start), have}, piece_ends) : have;
    DWORD written = 0;
    if (ready && (!WriteFile(out, start, (DWORD)ready, &written, NULL) || written != ready)) {
      return fail("writing the output");
    }
    done += ready;
    if (piece_ends) restorer = vontrel::setup::X86Calls(product_size, done);
    held = have - ready;
    memmove(chunk - held, start + ready, held);
  } while (!last);
  BrotliDecoderDestroyInstance(decoder);
  if (!FlushFileBuffers(out)) return fail("flushing the output");
  CloseHandle(out);
  UnmapViewOfFile(stream);
  CloseHandle(mapping);
  CloseHandle(in);

  if (!CopyFileW(argv[3], argv[4], FALSE)) return fail("copying the setup program");
  return 0;
}
