// The build writes the targets of x86 near calls in the product as positions
// in the file rather than distances from each call, so that the calls to one
// function repeat and compress (tools/x86_calls.mjs has the rule). This puts
// the distances back while the product is decoded, piece by piece.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace vontrel::setup {

class X86Calls {
 public:
  // Restores the calls in `data`, which continues the bytes given before,
  // and returns how many of its leading bytes are final. The others (at most
  // four: a call whose displacement is not complete yet) must start the next
  // piece; after the last piece they are final as they stand.
  std::size_t restore(std::span<std::byte> data);

 private:
  std::uint64_t position_ = 0;  // of the next piece's first byte in the whole
};

}  // namespace vontrel::setup
