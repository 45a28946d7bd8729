// Known folders and shell links, through the shell's COM objects.
#include <objbase.h>
#include <objidl.h>
#include <shlobj.h>
#include <shobjidl.h>

#include "src/os/win32/win32.h"

namespace vontrel::os {

using win32::ComPtr;
using win32::narrow;
using win32::widen;

namespace win32 {

Status com_status(HRESULT hr) {
  Status s{static_cast<std::int32_t>(hr), ""};
  ComPtr<IErrorInfo> info;
  if (::GetErrorInfo(0, info.put()) == S_OK && info.get()) {
    UniqueBstr text;
    if (SUCCEEDED(info->GetDescription(text.put())) && text)
      s.description = narrow(std::wstring_view(text.get(), ::SysStringLen(text.get())));
  }
  return s;
}

}  // namespace win32

namespace {

using win32::com_status;

// COM as a single-threaded apartment on the calling thread. The result is
// ignored on purpose: a thread already initialised, in either model, goes on.
// COM is never uninitialised here; the thread may still need it.
StatusResult<ComPtr<IShellLinkW>> prepare_link() {
  (void)::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  ComPtr<IShellLinkW> link;
  HRESULT hr = ::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, link.put_void());
  if (FAILED(hr)) return std::unexpected(com_status(hr));
  return link;
}

}  // namespace

StatusResult<fs::path> known_folder(KnownFolder folder) {
  const KNOWNFOLDERID& id = folder == KnownFolder::programs ? FOLDERID_Programs : FOLDERID_Desktop;
  // Owned from the call on: the path is ours to free also when the call fails.
  win32::UniqueCoTaskMem<wchar_t> path;
  HRESULT hr = ::SHGetKnownFolderPath(id, 0, nullptr, path.put());
  if (FAILED(hr)) return std::unexpected(com_status(hr));
  if (!win32::valid_utf16(path.get())) return std::unexpected(Status{static_cast<std::int32_t>(0x80070459), ""});
  return fs::path(path.get());
}

StatusResult<> create_link(const fs::path& link, const fs::path& target, const std::string& description) {
  auto shell_link = prepare_link();
  if (!shell_link) return std::unexpected(shell_link.error());
  HRESULT hr = (*shell_link)->SetPath(target.c_str());
  if (SUCCEEDED(hr)) hr = (*shell_link)->SetDescription(widen(description).c_str());
  if (FAILED(hr)) return std::unexpected(com_status(hr));
  ComPtr<IPersistFile> file;
  hr = (*shell_link)->QueryInterface(IID_IPersistFile, file.put_void());
  if (SUCCEEDED(hr)) hr = file->Save(link.c_str(), TRUE);
  if (FAILED(hr)) return std::unexpected(com_status(hr));
  return {};
}

StatusResult<fs::path> read_link_target(const fs::path& link) {
  auto shell_link = prepare_link();
  if (!shell_link) return std::unexpected(shell_link.error());
  ComPtr<IPersistFile> file;
  HRESULT hr = (*shell_link)->QueryInterface(IID_IPersistFile, file.put_void());
  if (SUCCEEDED(hr)) hr = file->Load(link.c_str(), STGM_READ);
  if (FAILED(hr)) return std::unexpected(com_status(hr));
  wchar_t buffer[1024] = {};
  hr = (*shell_link)->GetPath(buffer, 1024, nullptr, 0);
  if (FAILED(hr)) return std::unexpected(com_status(hr));
  std::wstring_view text(buffer, 1024);
  text = text.substr(0, text.find(L'\0'));  // all 1,024 units when there is no NUL
  return fs::path(std::wstring(text));
}

}  // namespace vontrel::os
