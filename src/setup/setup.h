// The record startup, the commands and the close guard share, and the shapes
// of every engine procedure: its result and its progress callback.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <utility>

#include "src/os/os.h"

namespace vontrel::setup {

namespace fs = std::filesystem;

// Success, or one Italian sentence ready to be shown unchanged.
using Outcome = os::Outcome;

// A fraction from 0 to 1 reported at fixed points of a procedure.
using Report = std::function<void(double)>;

class Setup {
  mutable std::mutex mutex_;
  fs::path dir_;

 public:
  explicit Setup(fs::path dir, bool removing) : dir_(std::move(dir)), removing(removing) {}

  fs::path dir() const {
    std::lock_guard lock(mutex_);
    return dir_;
  }
  void set_dir(fs::path dir) {
    std::lock_guard lock(mutex_);
    dir_ = std::move(dir);
  }
  // Runs `fn` with the folder while holding its lock.
  template <class Fn>
  auto with_dir(Fn fn) const {
    std::lock_guard lock(mutex_);
    return fn(dir_);
  }

  std::atomic<bool> busy{false};
  const bool removing;
};

}  // namespace vontrel::setup
