#include "src/os/log.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <span>

#include "src/os/files.h"
#include "src/os/process.h"
#include "src/os/text.h"

namespace vontrel::os {

namespace {

// The engine's steps run on the main thread or a worker of the window's
// pool, the page's commands on the event loop: one lock keeps lines whole.
struct Log {
  std::mutex mutex;
  std::optional<File> file;
};

Log& the_log() {
  static Log log;
  return log;
}

}  // namespace

Result<> open_log(const fs::path& file) {
  auto opened = File::open_append(file);
  if (!opened) return std::unexpected(opened.error());
  Log& log = the_log();
  std::lock_guard lock(log.mutex);
  log.file = std::move(*opened);
  return {};
}

void log(std::string_view text) {
  Log& log = the_log();
  std::lock_guard lock(log.mutex);
  if (!log.file) return;
  std::string line = local_time_text() + " [" + std::to_string(process_id()) + "] ";
  line += text;
  std::replace_if(line.begin(), line.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
  line += '\n';
  // One append per line: the lines of the two processes of a removal
  // interleave whole. A log that can no longer be written (a full disk) must
  // not stop the work it describes.
  (void)log.file->append(std::as_bytes(std::span(line.data(), line.size())));
}

// Worded here: the platform layer is below the engine's texts (src/setup/texts.h) and cannot include them.
std::string log_failure_text(const fs::path& file, const Error& error) {
  return "Il file di log " + to_utf8(file) + " non si può scrivere: " + os_error_text(error);
}

}  // namespace vontrel::os
