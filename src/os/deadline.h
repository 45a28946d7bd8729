// The run lock's wait, written once for both platforms: a deadline, and the
// loop that opens the lock's object until it opens, fails in a way no wait
// ends, or the time is up.
#pragma once

#include <chrono>
#include <cstdint>

#include "src/os/result.h"

namespace vontrel::os {

class Deadline {
 public:
  explicit Deadline(std::uint32_t wait_ms);
  // What is left of the wait, 0 once it has passed.
  std::uint32_t left_ms() const;
  bool passed() const { return left_ms() == 0; }
  // Sleeps `most_ms`, or what is left when that is less.
  void pause(std::uint32_t most_ms) const;

 private:
  std::chrono::steady_clock::time_point end_;
};

// Calls `open` until it succeeds and hands back what it opened, or its
// failure: at once when the name is another account's (that object stays
// until that account lets it go: no wait ends it), else once the deadline
// has passed. Anything else may be a moment's trouble, and a script's run
// should not fail for it: it is tried again after `pause_ms`.
template <class Open>
auto open_until(const Deadline& deadline, std::uint32_t pause_ms, Open open) -> decltype(open()) {
  for (;;) {
    auto opened = open();
    if (opened || opened.error().code == kHeldByAnotherAccount || deadline.passed()) return opened;
    deadline.pause(pause_ms);
  }
}

}  // namespace vontrel::os
