#include "src/host/installer_window.h"

#include <string>
#include <string_view>
#include <utility>

#include "src/host/page_host.h"
#include "src/host/transport.h"
#include "src/host/url.h"
#include "src/os/os.h"
#include "src/setup/texts.h"

namespace vontrel::host {

os::Result<WindowSettings> installer_window_settings(bool removing, bool test) {
  auto temp = os::temp_directory();
  if (!temp) return std::unexpected(temp.error());
  WindowSettings s;
  s.title = removing ? setup::kRemoveTitle : setup::kInstallTitle;
  s.data_folder = *temp / os::from_utf8("Vontrel-Setup");
  s.focused = !test;
  s.focusable = !test;
  return s;
}

setup::Outcome open_installer_window(Shell& shell, Bridge& bridge, setup::Setup& setup, bool removing, bool test) {
  const std::string page_host = url_host(shell.page_origin());
  WindowHandlers handlers{
      .serve = [](std::string_view url) { return serve_page_file(url); },
      .allow_navigation = [page_host](std::string_view url) {
        const std::string host = url_host(url);
        return !host.empty() && host == page_host;
      },
      .message = [&bridge](std::string_view origin, std::string_view text) { bridge.receive(origin, text); },
      .close_requested = [&setup] { return !setup.busy.load(); },
      .page_loaded = [&shell] { shell.show(); },
  };
  // The webview keeps its data in the temporary folder; without one it
  // would pick a place of its own, beside the program.
  auto settings = installer_window_settings(removing, test);
  if (!settings)
    return std::unexpected(setup::step_failed_text(setup::kNoTempFolderStep, os::os_error_text(settings.error())));
  if (auto r = shell.create_window(*settings, std::move(handlers)); !r) return r;
  if (test) return shell.move_to_physical(-6000, 0);
  return {};
}

}  // namespace vontrel::host
