#include "src/host/page_host.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "src/host/url.h"
#include "src/setup/brotli_stream.h"
#include "src/setup/checksum.h"
#include "src/setup/texts.h"

namespace vontrel::host {

namespace {

constexpr CspDirective kDirectives[] = {
    {"default-src", "'none'"},
    {"base-uri", "'none'"},
    {"form-action", "'none'"},
    {"frame-ancestors", "'none'"},
    {"script-src", "'self'"},
    {"style-src", "'self' 'unsafe-inline'"},
    {"img-src", "'self' data: blob:"},
    {"font-src", "'self' data:"},
    // The bridge travels as webview messages, not requests, so the page
    // needs no origin beyond its own.
    {"connect-src", "'self'"},
};

std::string content_type(std::string_view key) {
  struct Type {
    const char* ending;
    const char* type;
  } static constexpr kTypes[] = {
      {".html", "text/html; charset=utf-8"}, {".js", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},   {".woff2", "font/woff2"},
      {".svg", "image/svg+xml"},             {".png", "image/png"},
      {".json", "application/json"},
  };
  for (const auto& t : kTypes)
    if (key.ends_with(t.ending)) return t.type;
  return "application/octet-stream";
}

}  // namespace

std::span<const CspDirective> csp_directives() { return kDirectives; }

std::string content_security_policy(std::span<const std::string_view> script_hashes,
                                    std::span<const std::string_view> inline_hashes) {
  std::string header;
  for (const auto& d : kDirectives) {
    if (!header.empty()) header += "; ";
    header += d.name;
    header += ' ';
    header += d.sources;
    if (std::string_view(d.name) == "script-src") {
      for (auto h : script_hashes) (header += ' ') += h;
      for (auto h : inline_hashes) (header += ' ') += h;
    }
  }
  return header;
}

Response serve_page_file(std::string_view url, std::span<const PageFile> files,
                         std::span<const std::string_view> script_hashes) {
  std::string path(url_path(url));
  if (path.ends_with('/')) path.pop_back();
  path = percent_decode(path);
  const std::string wanted = path.empty() ? "index.html" : path.substr(path.starts_with('/') ? 1 : 0);

  auto find = [&](const std::string& key) {
    return std::find_if(files.begin(), files.end(), [&](const PageFile& f) { return f.key == key; });
  };
  auto file = files.end();
  for (const std::string& key : {"/" + wanted, "/" + wanted + ".html", "/" + wanted + "/index.html", std::string("/index.html")})
    if ((file = find(key)) != files.end()) break;
  if (file == files.end()) return {404, "text/plain; charset=utf-8", {}, {}};

  auto body = decode_page_file(*file);
  if (!body) return {500, "text/plain; charset=utf-8", {}, {}};
  Response response{200, content_type(file->key), {}, std::move(*body)};
  if (file->key.ends_with(".html"))
    response.headers.emplace_back("Content-Security-Policy",
                                  content_security_policy(script_hashes, page_inline_hashes(file->key)));
  return response;
}

os::Checked<std::vector<unsigned char>, std::string> decode_page_file(const PageFile& file) {
  auto body = setup::brotli_decode(file.brotli);
  if (!body) return std::unexpected(setup::damaged_page_file_text(std::string(file.key), body.error()));
  if (setup::checksum(*body) != file.checksum)
    return std::unexpected(setup::damaged_page_file_text(std::string(file.key)));
  return body;
}

setup::Outcome check_page_files(std::span<const PageFile> files) {
  // Every file decoded once and checked: a damaged page is a window that
  // cannot be built, not a blank or broken page.
  for (const auto& f : files)
    if (auto body = decode_page_file(f); !body) return std::unexpected(body.error());
  for (const auto& f : files)
    if (f.key == "/index.html") return {};
  return std::unexpected(setup::kNoPageText);
}

}  // namespace vontrel::host
