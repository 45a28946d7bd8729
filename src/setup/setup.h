// The setup engine's shared pieces: the one record shared by startup, the
// commands and the close guard; the product's identity; the result type of
// every procedure; and the paths the engine touches.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>

#include "src/os/os.h"
#include "version.h"

namespace vontrel::setup {

namespace fs = std::filesystem;

// Success, or one Italian sentence ready to be shown unchanged.
using Outcome = std::expected<void, std::string>;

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

// ---- identity ----
inline constexpr const char* kProductName = "Vontrel";
inline constexpr const char* kTestProductName = "Vontrel Prova";
inline constexpr const char* kVersion = VONTREL_VERSION;  // the project version in CMakeLists.txt
inline constexpr const char* kPublisher = "Kestrane Studios";
inline constexpr const char* kShortcutDescription = "Code editor di Kestrane Studios";
inline constexpr const char* kProductIdentifier = "com.kestranestudios.vontrel";
inline constexpr const char* kProductExe = "vontrel.exe";
inline constexpr const char* kProductExeNew = "vontrel.exe.new";
inline constexpr const char* kUninstallerExe = "uninstall.exe";
inline constexpr const char* kUninstallerExeNew = "uninstall.exe.new";
inline constexpr const char* kTestVariable = "VONTREL_SETUP_TEST";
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

// The registered location of an existing install, else LOCALAPPDATA (or the
// temporary folder) joined with the display name.
fs::path default_install_dir();

// Succeeds when the product in `dir` is absent or can be opened exclusively.
Outcome check_not_running(const fs::path& dir);

// True for the Windows codes that mean "there is nothing there".
bool is_not_found(std::uint32_t code);

// The sentence the user reads for a failed file-system or process operation.
std::string failure_message(const os::Error& error);
// The sentence for a failed COM, registry or known-folder call.
std::string failure_message(const os::Status& status);

// "{system text} (os error {code})", the form used for Windows errors.
std::string os_error_text(const os::Error& error);

}  // namespace vontrel::setup
