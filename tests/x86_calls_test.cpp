#include "src/setup/x86_calls.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace vontrel::setup {
namespace {

using Bytes = std::vector<unsigned char>;

Bytes restored_in_pieces(Bytes data, const std::vector<std::size_t>& cuts) {
  // Feeds the bytes as the extraction does: each piece starts with what the
  // last one left undecided.
  X86Calls calls;
  Bytes out;
  std::size_t from = 0;
  Bytes held;
  for (std::size_t i = 0; i <= cuts.size(); ++i) {
    const std::size_t to = i < cuts.size() ? cuts[i] : data.size();
    Bytes piece = held;
    piece.insert(piece.end(), data.begin() + static_cast<std::ptrdiff_t>(from), data.begin() + static_cast<std::ptrdiff_t>(to));
    const std::size_t ready = calls.restore(std::as_writable_bytes(std::span(piece)));
    EXPECT_GE(ready + 4, piece.size());
    out.insert(out.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(ready));
    held.assign(piece.begin() + static_cast<std::ptrdiff_t>(ready), piece.end());
    from = to;
  }
  out.insert(out.end(), held.begin(), held.end());  // the tail is final as it stands
  return out;
}

// What the build does to a program before compressing it.
Bytes converted(Bytes data) {
  for (std::size_t i = 0; i + 4 < data.size();) {
    if (data[i] == 0xE8 && (data[i + 4] == 0x00 || data[i + 4] == 0xFF)) {
      const std::uint32_t target = (data[i + 1] | data[i + 2] << 8 | data[i + 3] << 16) + static_cast<std::uint32_t>(i + 5);
      data[i + 1] = static_cast<unsigned char>(target);
      data[i + 2] = static_cast<unsigned char>(target >> 8);
      data[i + 3] = static_cast<unsigned char>(target >> 16);
      i += 5;
    } else {
      ++i;
    }
  }
  return data;
}

TEST(X86Calls, RestoresTheDistancesOfNearCalls) {
  struct Case {
    const char* what;
    Bytes stored;  // as the build stores it
    Bytes program;
  } const cases[] = {
      // Two calls to the function at 0x15, one from before it and one from after:
      // the build stores the same three bytes for both.
      {"a call forwards and a call backwards to one function",
       {0xE8, 0x15, 0x00, 0x00, 0x00, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90,
        0x90, 0x90, 0x90, 0x90, 0x90, 0xC3, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90,
        0xE8, 0x15, 0x00, 0x00, 0xFF},
       {0xE8, 0x10, 0x00, 0x00, 0x00, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90,
        0x90, 0x90, 0x90, 0x90, 0x90, 0xC3, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90,
        0xE8, 0xF0, 0xFF, 0xFF, 0xFF}},
      {"a far displacement is not a call the build converted",
       {0xE8, 0x15, 0x00, 0x00, 0x01, 0x00}, {0xE8, 0x15, 0x00, 0x00, 0x01, 0x00}},
      {"an E8 inside a displacement starts nothing",
       {0xE8, 0xED, 0xE8, 0x00, 0x00, 0xE8, 0x05, 0x00, 0x00, 0x00},
       {0xE8, 0xE8, 0xE8, 0x00, 0x00, 0xE8, 0xFB, 0xFF, 0xFF, 0x00}},
      {"an E8 in the last four bytes stays", {0x90, 0xE8, 0x00, 0x00, 0x00}, {0x90, 0xE8, 0x00, 0x00, 0x00}},
      {"fewer bytes than a call", {0xE8, 0x00}, {0xE8, 0x00}},
      {"nothing", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(converted(c.program), c.stored);
    EXPECT_EQ(restored_in_pieces(c.stored, {}), c.program);
  }
}

TEST(X86Calls, AnyCutIntoPiecesGivesTheSameProgram) {
  // Calls everywhere, near the cuts too, with near and far displacements and
  // past 2^24 bytes' worth of positions' wrap-around in the low three bytes.
  Bytes program;
  std::uint32_t x = 12345;
  while (program.size() < 700) {
    x = x * 1103515245 + 12345;
    program.push_back(0xE8);
    for (int b = 0; b < 3; ++b) program.push_back(static_cast<unsigned char>(x >> (8 * b + 5)));
    program.push_back((x & 3) == 0 ? 0x42 : (x & 1) ? 0xFF : 0x00);
    for (std::uint32_t k = (x >> 29); k > 0; --k) program.push_back(static_cast<unsigned char>(0xE0 + k));
  }
  const Bytes stored = converted(program);
  ASSERT_NE(stored, program);
  for (std::size_t cut = 0; cut <= stored.size(); ++cut) {
    ASSERT_EQ(restored_in_pieces(stored, {cut}), program) << "cut at " << cut;
  }
  for (std::size_t size : {1, 2, 3, 4, 5, 6, 7, 64}) {
    std::vector<std::size_t> cuts;
    for (std::size_t at = size; at < stored.size(); at += size) cuts.push_back(at);
    ASSERT_EQ(restored_in_pieces(stored, cuts), program) << "pieces of " << size;
  }
}

}  // namespace
}  // namespace vontrel::setup
