#include "src/setup/x86_calls.h"

namespace vontrel::setup {

namespace {

// The longest instruction the rule looks at: two bytes of opcode, a ModRM
// byte and the displacement.
constexpr std::size_t kLongest = 7;

// Where the displacement of an instruction at b[0] begins, as an offset from
// it, or 0; `avail` bytes from b[0] on exist.
inline std::size_t displacement_offset(const unsigned char* b, std::size_t avail) {
  switch (b[0]) {
    case 0xE8:
      return 1;
    case 0xFF:
      return avail > 1 && (b[1] == 0x15 || b[1] == 0x25) ? 2 : 0;
    case 0x48:
    case 0x4C:
      return avail > 2 && (b[1] == 0x8B || b[1] == 0x8D) && (b[2] & 0xC7) == 0x05 ? 3 : 0;
    default:
      return 0;
  }
}

}  // namespace

std::size_t X86Calls::restore(std::span<std::byte> data, bool last) {
  auto* b = reinterpret_cast<unsigned char*>(data.data());
  const std::size_t n = data.size();
  const auto size = static_cast<std::int64_t>(size_);
  std::size_t i = 0;
  // Without `last`, stop where the longest instruction might not fit; at the
  // file's end, look while a displacement still can.
  const std::size_t end = last ? n : (n >= kLongest ? n - kLongest + 1 : 0);
  while (i < end) {
    const std::size_t at = displacement_offset(b + i, n - i);
    if (at == 0 || i + at + 4 > n) {
      ++i;
      continue;
    }
    unsigned char* d = b + i + at;
    const auto p = static_cast<std::int64_t>(position_ + i + at + 4);
    const auto stored = static_cast<std::int32_t>(static_cast<std::uint32_t>(d[0]) | static_cast<std::uint32_t>(d[1]) << 8 |
                                                  static_cast<std::uint32_t>(d[2]) << 16 |
                                                  static_cast<std::uint32_t>(d[3]) << 24);
    std::int64_t distance = stored;
    if (stored >= -p && stored < size) distance = stored >= 0 ? stored - p : stored + size;
    const auto bits = static_cast<std::uint32_t>(static_cast<std::int32_t>(distance));
    d[0] = static_cast<unsigned char>(bits);
    d[1] = static_cast<unsigned char>(bits >> 8);
    d[2] = static_cast<unsigned char>(bits >> 16);
    d[3] = static_cast<unsigned char>(bits >> 24);
    i += at + 4;
  }
  if (last) i = n;
  position_ += i;
  return i;
}

}  // namespace vontrel::setup
