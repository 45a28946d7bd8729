// The product as the build embeds it, and its decoding into a file: the
// pieces decoded side by side on a few threads, each restored and checked
// by the thread that decoded it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "src/os/files.h"
#include "src/setup/outcome.h"

namespace vontrel::setup {

// Consecutive independent Brotli streams, one a piece of `piece_size` bytes
// of the product (the last one the rest), their compressed sizes in
// `pieces`; x86-64 code's targets converted (src/setup/x86_calls.h) piece by
// piece when `x86_calls`.
struct Payload {
  std::span<const unsigned char> stream;
  std::span<const std::uint32_t> pieces;
  std::uint64_t piece_size;
  std::uint64_t size;
  bool x86_calls;
  std::span<const std::uint64_t> checksums;  // of each piece as installed (checksum.h)
};

// The one this program carries.
Payload embedded_payload();

// How many threads decode `payload` here: one per processor this process may
// use, up to two. Each holds a decoder with its 4 MiB window and its tables
// (about 5 MiB; under Wine a thread also costs the 1 MiB of stack that Wine
// touches for every thread it starts): two keep the install's private memory
// near the peer's (tests/bench/peer_bench.py), more would pass it. One
// piece, or one processor, is decoded on the calling thread.
unsigned decoding_threads(const Payload& payload);

// Writes the product that `payload` holds into `file`, which is empty and
// open for writing, on `threads` threads (1: the calling thread alone), and
// flushes it. Reports written × 0.9 ÷ size once per decoded
// chunk, rising, from the thread that wrote it. A stream
// that does not decode, or decodes to other bytes than the build's, fails
// with "Invalid Data", one of another length with the incomplete-download
// text; the caller deletes the file.
os::Result<> write_product(os::File& file, const Payload& payload, unsigned threads, const Report& report);

}  // namespace vontrel::setup
