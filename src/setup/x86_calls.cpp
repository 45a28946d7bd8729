#include "src/setup/x86_calls.h"

// SSE2 is part of every x86-64 processor, the only kind both targets build for.
#include <emmintrin.h>

#include <bit>

namespace vontrel::setup {

namespace {

constexpr std::size_t kLongest = X86Calls::kLongest;
// The longest instruction below: REX, opcode, ModRM, then four bytes of
// displacement. What the extraction keeps room for follows from it.
constexpr std::size_t kLongestDisplacementOffset = 3;
static_assert(kLongestDisplacementOffset + 4 == kLongest && X86Calls::kMostHeld == kLongest - 1);

// The offsets, among the 16 from b[0], where an instruction the rule converts
// starts, as a bit mask; b[0] to b[17] exist. The same tests as
// displacement_offset, 16 positions at once: most bytes start nothing, and
// testing them one by one would take a third of the decoding's time.
inline unsigned candidates(const unsigned char* b) {
  const auto at = [&](int k) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + k)); };
  const auto is = [](__m128i x, int v) { return _mm_cmpeq_epi8(x, _mm_set1_epi8(static_cast<char>(v))); };
  const __m128i x0 = at(0), x1 = at(1), x2 = at(2);
  const __m128i call = is(x0, 0xE8);
  const __m128i through = _mm_and_si128(is(x0, 0xFF), _mm_or_si128(is(x1, 0x15), is(x1, 0x25)));
  const __m128i relative = _mm_and_si128(
      _mm_and_si128(_mm_or_si128(is(x0, 0x48), is(x0, 0x4C)), _mm_or_si128(is(x1, 0x8B), is(x1, 0x8D))),
      is(_mm_and_si128(x2, _mm_set1_epi8(static_cast<char>(0xC7))), 0x05));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(call, _mm_or_si128(through, relative))));
}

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
      return avail > 2 && (b[1] == 0x8B || b[1] == 0x8D) && (b[2] & 0xC7) == 0x05 ? kLongestDisplacementOffset : 0;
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
    if (i + 16 <= end && i + 18 <= n) {
      const unsigned found = candidates(b + i);
      if (found == 0) {
        i += 16;
        continue;
      }
      i += static_cast<std::size_t>(std::countr_zero(found));
    }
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
