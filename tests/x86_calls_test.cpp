#include "src/setup/x86_calls.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace vontrel::setup {
namespace {

using Bytes = std::vector<unsigned char>;

// Feeds the bytes as the extraction does: each piece starts with what the
// last one left undecided, and the last is marked so.
Bytes restored_in_pieces(const Bytes& data, const std::vector<std::size_t>& cuts) {
  X86Calls calls(data.size());
  Bytes out;
  Bytes held;
  std::size_t from = 0;
  for (std::size_t i = 0; i <= cuts.size(); ++i) {
    const bool last = i == cuts.size();
    const std::size_t to = last ? data.size() : cuts[i];
    Bytes piece = held;
    piece.insert(piece.end(), data.begin() + static_cast<std::ptrdiff_t>(from), data.begin() + static_cast<std::ptrdiff_t>(to));
    const std::size_t ready = calls.restore(std::as_writable_bytes(std::span(piece)), last);
    EXPECT_TRUE(last ? ready == piece.size() : ready + 6 >= piece.size()) << "at most six bytes held back";
    out.insert(out.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(ready));
    held.assign(piece.begin() + static_cast<std::ptrdiff_t>(ready), piece.end());
    from = to;
  }
  return out;
}

Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Bytes le(std::int32_t v) {
  Bytes b(4);
  std::memcpy(b.data(), &v, 4);
  return b;
}

Bytes nops(std::size_t n) { return Bytes(n, 0x90); }

TEST(X86Calls, RestoresTheDistancesTheBuildReplaced) {
  // Each case: the program, and what the build stores for it.
  struct Case {
    const char* what;
    Bytes program;
    Bytes stored;
  } const cases[] = {
      // Two calls to the function at 16, from before it and from after it,
      // stored alike: that is the point.
      {"calls forwards and backwards to one function",
       Bytes{0xE8} + le(11) + nops(11) + Bytes{0xC3} + nops(7) + Bytes{0xE8} + le(-13) + nops(8),
       Bytes{0xE8} + le(16) + nops(11) + Bytes{0xC3} + nops(7) + Bytes{0xE8} + le(16) + nops(8)},
      {"a call through the import table, a jump through it",
       Bytes{0xFF, 0x15} + le(10) + Bytes{0xFF, 0x25} + le(2) + nops(6),
       Bytes{0xFF, 0x15} + le(16) + Bytes{0xFF, 0x25} + le(14) + nops(6)},
      {"lea and mov relative to the instruction, 64-bit",
       Bytes{0x48, 0x8D, 0x05} + le(3) + Bytes{0x4C, 0x8B, 0x3D} + le(-14) + nops(3),
       Bytes{0x48, 0x8D, 0x05} + le(10) + Bytes{0x4C, 0x8B, 0x3D} + le(0) + nops(3)},
      // A target past the end comes out below 0, so nothing else stored there collides.
      {"a target in the file's last part wraps below zero", Bytes{0xE8} + le(5) + nops(5), Bytes{0xE8} + le(-5) + nops(5)},
      {"a target outside the file stays", Bytes{0xE8} + le(4000) + Bytes{0xE8} + le(-11) + nops(2),
       Bytes{0xE8} + le(4000) + Bytes{0xE8} + le(-11) + nops(2)},
      {"ModRM not relative to the instruction, other opcodes",
       Bytes{0x48, 0x8D, 0x45} + le(3) + Bytes{0x49, 0x8B, 0x05} + le(3) + Bytes{0xFF, 0x14} + le(1) + Bytes{0xE9} + le(1),
       Bytes{0x48, 0x8D, 0x45} + le(3) + Bytes{0x49, 0x8B, 0x05} + le(3) + Bytes{0xFF, 0x14} + le(1) + Bytes{0xE9} + le(1)},
      // The stored displacement holds an E8, which is skipped with it.
      {"an opcode inside a displacement starts nothing", nops(20) + Bytes{0xE8} + le(4) + nops(3),
       nops(20) + Bytes{0xE8} + le(-24) + nops(3)},
      {"an instruction cut by the end of the file stays", Bytes{0x90, 0x48, 0x8D, 0x05, 0x01, 0x00, 0x00},
       Bytes{0x90, 0x48, 0x8D, 0x05, 0x01, 0x00, 0x00}},
      {"a call that ends the file", Bytes{0x90, 0xE8} + le(-6), Bytes{0x90, 0xE8} + le(0)},
      {"nothing", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(c.program.size(), c.stored.size());
    EXPECT_EQ(restored_in_pieces(c.stored, {}), c.program);
  }
}

TEST(X86Calls, AnyCutIntoPiecesGivesTheSameBytes) {
  // Instructions of every kind the rule knows, near and far targets, and
  // opcodes inside displacements, in a file a few hundred bytes long.
  const Bytes opcodes[] = {{0xE8}, {0xFF, 0x15}, {0xFF, 0x25}, {0x48, 0x8D, 0x05}, {0x4C, 0x8B, 0x0D}, {0x48, 0x8D}};
  Bytes stored;
  std::uint32_t x = 12345;
  while (stored.size() < 600) {
    x = x * 1103515245 + 12345;
    stored = stored + opcodes[(x >> 8) % std::size(opcodes)];
    const std::int32_t near = static_cast<std::int32_t>((x >> 12) % 1200) - 600;
    stored = stored + ((x & 7) == 0 ? le(static_cast<std::int32_t>(x)) : le(near));
    for (std::uint32_t k = x >> 29; k > 0; --k) stored.push_back(static_cast<unsigned char>(0xE6 + k));
  }
  const Bytes whole = restored_in_pieces(stored, {});
  ASSERT_NE(whole, stored);
  for (std::size_t cut = 0; cut <= stored.size(); ++cut) {
    ASSERT_EQ(restored_in_pieces(stored, {cut}), whole) << "cut at " << cut;
  }
  for (std::size_t size : {1, 2, 3, 5, 6, 7, 8, 64}) {
    std::vector<std::size_t> cuts;
    for (std::size_t at = size; at < stored.size(); at += size) cuts.push_back(at);
    ASSERT_EQ(restored_in_pieces(stored, cuts), whole) << "pieces of " << size;
  }
}

}  // namespace
}  // namespace vontrel::setup
