#include "src/setup/checksum.h"

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace vontrel::setup {

namespace {
static_assert(sizeof(XXH64_state_t) <= 96 && alignof(XXH64_state_t) <= 8);
XXH64_state_t* as_state(unsigned char* bytes) { return reinterpret_cast<XXH64_state_t*>(bytes); }
const XXH64_state_t* as_state(const unsigned char* bytes) { return reinterpret_cast<const XXH64_state_t*>(bytes); }
}  // namespace

Checksum::Checksum() { (void)XXH64_reset(as_state(state_), 0); }

void Checksum::update(std::span<const std::byte> bytes) {
  (void)XXH64_update(as_state(state_), bytes.data(), bytes.size());
}

std::uint64_t Checksum::value() const { return XXH64_digest(as_state(state_)); }

std::uint64_t checksum(std::span<const unsigned char> bytes) { return XXH64(bytes.data(), bytes.size(), 0); }

}  // namespace vontrel::setup
