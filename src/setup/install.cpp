#include "src/setup/install.h"

#include <chrono>

#include "src/os/log.h"
#include "src/os/os.h"
#include "src/setup/failure.h"
#include "src/setup/identity.h"
#include "src/setup/in_use.h"
#include "src/setup/payload.h"
#include "src/setup/shortcuts.h"
#include "src/setup/texts.h"
#include "src/setup/uninstall_entry.h"

namespace vontrel::setup {

Outcome place_uninstaller(const fs::path& dir) {
  auto self = os::module_path();
  if (!self) return std::unexpected(failure_message(self.error()));
  const fs::path uninstaller = uninstaller_path(dir);
  if (self->compare(uninstaller) == 0) {
    os::log("programma di rimozione: è questo programma, resta com’è");
    return {};
  }
  // Copied beside it and renamed into place, as the product is: a copy cut
  // short (a full disk) never replaces a working uninstaller.
  const fs::path temp = uninstaller_new_path(dir);
  auto placed = os::copy_file(*self, temp);
  if (placed) placed = os::clear_read_only(uninstaller);
  if (placed) placed = os::rename_replace(temp, uninstaller);
  if (!placed) {
    (void)os::delete_file(temp);
    // Windows refuses a rename over a file in use with more than one code
    // (access denied among them), which alone would read as a folder we may
    // not write; a file that is in use is said to be so.
    if (auto in_use = check_not_in_use(uninstaller); !in_use) return in_use;
    return std::unexpected(failure_message(placed.error()));
  }
  os::log("programma di rimozione copiato in " + os::to_utf8(uninstaller));
  return {};
}

namespace {

// The uninstaller is replaced after the product: one that another process
// holds (its window still open, a scanner) would stop the install halfway, so
// it is looked at before anything changes. Not when it is this program.
Outcome check_uninstaller_free(const fs::path& dir) {
  auto self = os::module_path();
  if (self && self->compare(uninstaller_path(dir)) == 0) return {};
  return check_not_in_use(uninstaller_path(dir));
}

}  // namespace

Outcome extract_product(const fs::path& dir, const Payload& payload, unsigned threads, const Report& report) {
  const fs::path temp = product_new_path(dir);
  auto file = os::File::create_for_write(temp);
  if (!file) {
    (void)os::delete_file(temp);
    return std::unexpected(failure_message(file.error()));
  }
  const auto began = std::chrono::steady_clock::now();
  auto written = write_product(*file, payload, threads, report);
  file->close();
  if (written) {
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began).count();
    os::log("estrazione: " + std::to_string(payload.size) + " byte in " + os::to_utf8(temp) + " in " +
        std::to_string(ms) + " ms (" + std::to_string(payload.pieces.size()) + " pezzi, " + std::to_string(threads) +
        " thread)");
    written = os::clear_read_only(product_path(dir));
  }
  if (written) written = os::rename_replace(temp, product_path(dir));
  if (!written) {
    (void)os::delete_file(temp);
    return std::unexpected(failure_message(written.error()));
  }
  os::log("rinominato " + os::to_utf8(temp) + " in " + os::to_utf8(product_path(dir)));
  return {};
}

Outcome install(const fs::path& dir, bool desktop, const Report& report) {
  if (auto r = os::create_directories(dir); !r) return std::unexpected(failure_message(r.error()));
  if (auto r = check_not_running(dir); !r) return r;
  if (auto r = check_uninstaller_free(dir); !r) return r;
  const Payload payload = embedded_payload();
  if (auto r = extract_product(dir, payload, decoding_threads(payload), report); !r) return r;

  if (auto r = place_uninstaller(dir); !r) return r;
  report(0.94);

  const fs::path product = product_path(dir);
  for (auto folder : {os::KnownFolder::programs, os::KnownFolder::desktop}) {
    if (folder == os::KnownFolder::desktop && !desktop) continue;
    auto location = os::known_folder(folder);
    if (!location) return std::unexpected(failure_message(location.error()));
    const fs::path link = *location / os::from_utf8(shortcut_name());
    if (auto r = create_shortcut(link, product); !r) return std::unexpected(failure_message(r.error()));
    os::log("collegamento creato: " + os::to_utf8(link) + " → " + os::to_utf8(product));
  }
  report(0.97);

  if (auto r = write_uninstall_entry(dir); !r) return std::unexpected(failure_message(r.error()));

  report(1.0);
  return {};
}

}  // namespace vontrel::setup
