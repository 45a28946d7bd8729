// Installing the product into a folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

#include "src/setup/outcome.h"

namespace vontrel::setup {

namespace fs = std::filesystem;

// Unpacks the embedded product into `dir`, places the running program there as
// the uninstaller, creates the shortcuts (the desktop one when `desktop`) and
// registers the install.
Outcome install(const fs::path& dir, bool desktop, const Report& report);

// A product as the build embeds it: one Brotli stream of `size` bytes, its
// x86-64 code's targets converted (src/setup/x86_calls.h) when `x86_calls`.
struct Payload {
  std::span<const unsigned char> stream;
  std::uint64_t size;
  bool x86_calls;
  std::uint64_t checksum;  // of the bytes as installed (checksum.h)
};

// The extraction alone: decodes `payload` into `dir`/vontrel.exe through
// vontrel.exe.new, requiring exactly its size. Reports written × 0.9 ÷ size
// after every chunk. On failure the temporary file is gone and an earlier
// vontrel.exe is untouched.
Outcome extract_product(const fs::path& dir, const Payload& payload, const Report& report);

// Copies the running program to `dir`/uninstall.exe through uninstall.exe.new,
// replacing a read-only one; nothing to do when it runs from there. On failure
// the temporary copy is gone and an earlier uninstall.exe is untouched.
Outcome place_uninstaller(const fs::path& dir);

}  // namespace vontrel::setup
