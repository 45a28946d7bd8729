#include "src/setup/x86_calls.h"

#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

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
    EXPECT_TRUE(last ? ready == piece.size() : ready + X86Calls::kMostHeld >= piece.size()) << "at most six bytes held back";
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

TEST(X86Calls, RestoresTheDistancesTheBuildReplaced) {
  // The vectors the build's own test converts the other way
  // (tests/payload.test.mjs): each program, and what the build stores for it.
  const auto vectors = nlohmann::json::parse(test::read_file(os::from_utf8(VONTREL_X86_VECTORS)));
  auto bytes = [](const std::string& hex) {
    Bytes out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 3) out.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
  };
  ASSERT_FALSE(vectors.at("cases").empty());
  for (const auto& c : vectors.at("cases")) {
    SCOPED_TRACE(c.at("what").get<std::string>());
    const Bytes program = bytes(c.at("program")), stored = bytes(c.at("stored"));
    ASSERT_EQ(program.size(), stored.size());
    EXPECT_EQ(restored_in_pieces(stored, {}), program);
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
