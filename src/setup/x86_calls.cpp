#include "src/setup/x86_calls.h"

#include <cstring>

namespace vontrel::setup {

std::size_t X86Calls::restore(std::span<std::byte> data) {
  auto* b = reinterpret_cast<unsigned char*>(data.data());
  const std::size_t n = data.size();
  std::size_t i = 0;
  while (i + 4 < n) {
    // Most bytes are not E8: memchr finds the next one far faster than a byte loop.
    const void* found = std::memchr(b + i, 0xE8, n - 4 - i);
    if (!found) {
      i = n - 4;
      break;
    }
    i = static_cast<std::size_t>(static_cast<const unsigned char*>(found) - b);
    if (b[i + 4] == 0x00 || b[i + 4] == 0xFF) {
      const std::uint64_t next = position_ + i + 5;
      const std::uint32_t target = b[i + 1] | (b[i + 2] << 8) | (b[i + 3] << 16);
      const std::uint32_t distance = target - static_cast<std::uint32_t>(next);
      b[i + 1] = static_cast<unsigned char>(distance);
      b[i + 2] = static_cast<unsigned char>(distance >> 8);
      b[i + 3] = static_cast<unsigned char>(distance >> 16);
      i += 5;
    } else {
      ++i;
    }
  }
  position_ += i;
  return i;
}

}  // namespace vontrel::setup
