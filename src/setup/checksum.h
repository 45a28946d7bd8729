// The 64-bit xxHash of bytes, whole or given piece by piece. The build
// records it for the product and for each page file; the setup computes it
// over what it decoded and refuses what does not match, since a Brotli
// stream carries no check of its own and a damaged one can decode to other
// bytes without an error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace vontrel::setup {

class Checksum {
 public:
  Checksum();
  void update(std::span<const std::byte> bytes);
  std::uint64_t value() const;

 private:
  alignas(8) unsigned char state_[96];  // the library's state, kept out of this header
};

std::uint64_t checksum(std::span<const unsigned char> bytes);

}  // namespace vontrel::setup
