// The build writes the targets that the product's x86-64 code names by
// distance (calls, jumps through the import table, loads and addresses of
// data) as positions in the file, so that they repeat and compress
// (tools/x86_calls.mjs has the rule). This puts the distances back while the
// product is decoded, chunk by chunk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace vontrel::setup {

class X86Calls {
 public:
  // `size`: of the whole file, which the mapping depends on; `from`: where in
  // it the bytes restored start, 0 or a piece's first byte, where the build
  // started its scan again (tools/x86_calls.mjs).
  explicit X86Calls(std::uint64_t size, std::uint64_t from = 0) : size_(size), position_(from) {}

  // The most bytes `restore` holds back for the next chunk: all of the
  // longest instruction the rule converts (two bytes of opcode, a ModRM byte
  // and four of displacement) but its last byte.
  static constexpr std::size_t kLongest = 7;
  static constexpr std::size_t kMostHeld = kLongest - 1;

  // Restores `data`, which continues the bytes given before, and returns how
  // many of its leading bytes are final. The others (at most kMostHeld: an
  // instruction not complete yet) must start the next chunk. With `last`, the
  // file or the build's piece ends with `data` and every byte is final.
  std::size_t restore(std::span<std::byte> data, bool last);

 private:
  std::uint64_t size_;
  std::uint64_t position_;  // of the next bytes' first one in the whole file
};

}  // namespace vontrel::setup
