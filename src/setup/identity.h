// The product's identity, compiled in, and the paths the engine touches.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "src/os/os.h"
#include "version.h"

namespace vontrel::setup {

namespace fs = std::filesystem;

inline constexpr const char* kProductName = "Vontrel";
inline constexpr const char* kTestProductName = "Vontrel Prova";
inline constexpr const char* kVersion = VONTREL_VERSION;  // set by the build (VONTREL_VERSION)
inline constexpr const char* kPublisher = "Kestrane Studios";
inline constexpr const char* kShortcutDescription = "Code editor di Kestrane Studios";
inline constexpr const char* kProductIdentifier = "com.kestranestudios.vontrel";
inline constexpr const char* kProductExe = "vontrel.exe";
inline constexpr const char* kProductExeNew = "vontrel.exe.new";
inline constexpr const char* kUninstallerExe = "uninstall.exe";
inline constexpr const char* kUninstallerExeNew = "uninstall.exe.new";
inline constexpr const char* kTestVariable = "VONTREL_SETUP_TEST";
// Under the test identity only: a tag that gives the run lock a name of its
// own, so test suites running side by side as one user do not wait on each
// other's lock. The product's own lock name never changes.
inline constexpr const char* kTestRunLockVariable = "VONTREL_TEST_RUN_LOCK";
inline constexpr const char* kUninstallCopyPrefix = "Vontrel-Uninstall-";

// The product website's base address, without a trailing slash; a build setting.
const char* product_website();

// "Vontrel", or "Vontrel Prova" when VONTREL_SETUP_TEST exists (empty too).
// Looked up on every call.
std::string display_name();
bool test_identity();

fs::path product_path(const fs::path& dir);
fs::path product_new_path(const fs::path& dir);
fs::path uninstaller_path(const fs::path& dir);
fs::path uninstaller_new_path(const fs::path& dir);

}  // namespace vontrel::setup
