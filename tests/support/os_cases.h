// What the platform layer's tests share: the codes they expect and how they
// write and protect a file through the layer itself.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "src/os/os.h"

namespace vontrel::os_cases {

namespace fs = std::filesystem;

inline constexpr std::uint32_t kOk = 0;
inline constexpr std::uint32_t kAnyError = UINT32_MAX;  // fails, whatever the code
inline constexpr std::uint32_t kAlreadyExists = 183;
// A name in a folder that is not there: Windows says so, Linux has only ENOENT.
inline const std::uint32_t kMissingFolder = os::kPosixPaths ? os::kFileNotFound : os::kPathNotFound;

inline std::string outcome(const os::Result<>& r) { return r ? "ok" : std::to_string(r.error().code) + " " + r.error().text; }

inline void expect_code(const os::Result<>& r, std::uint32_t code) {
  if (code == kOk)
    EXPECT_TRUE(r) << outcome(r);
  else if (code == kAnyError)
    EXPECT_FALSE(r);
  else
    EXPECT_EQ(r ? kOk : r.error().code, code) << outcome(r);
}

// Through the layer, which takes every path form; the streams of the C++
// library would need the extended-length form past 260 units on Windows.
inline void put(const fs::path& file, const std::string& text) {
  auto f = os::File::create_for_write(file);
  ASSERT_TRUE(f) << os::to_utf8(file) << ": " << f.error().text;
  ASSERT_TRUE(f->write_all(std::as_bytes(std::span(text))));
}

inline bool read_only(const fs::path& file) {
  return (fs::status(file).permissions() & fs::perms::owner_write) == fs::perms::none;
}

inline void make_read_only(const fs::path& file) {
  fs::permissions(file, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  ASSERT_TRUE(read_only(file)) << os::to_utf8(file);
}

}  // namespace vontrel::os_cases
