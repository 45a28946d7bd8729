// The record startup, the commands and the close guard share.
#pragma once

#include <atomic>
#include <filesystem>
#include <mutex>
#include <utility>

namespace vontrel::setup {

namespace fs = std::filesystem;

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
