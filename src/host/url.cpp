#include "src/host/url.h"

namespace vontrel::host {

namespace {

// A URL's scheme and what follows "scheme://" up to the path, query or
// fragment; no scheme when the text names none.
struct Split {
  bool has_scheme = false;
  std::string_view scheme, authority;
};

Split split(std::string_view url) {
  const auto colon = url.find("://");
  if (colon == std::string_view::npos) return {};
  std::string_view after = url.substr(colon + 3);
  return {true, url.substr(0, colon), after.substr(0, after.find_first_of("/?#"))};
}

}  // namespace

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string url_origin(std::string_view url) {
  const Split s = split(url);
  if (!s.has_scheme) return {};
  return std::string(s.scheme) + "://" + std::string(s.authority);
}

std::string url_host(std::string_view url) {
  const Split s = split(url);
  if (!s.has_scheme) return {};
  std::string_view authority = s.authority;
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  if (authority.starts_with('[')) return std::string(authority.substr(0, authority.find(']') + 1));
  return std::string(authority.substr(0, authority.find(':')));
}

std::string_view url_path(std::string_view url) {
  std::size_t start = 0;
  if (auto scheme = url.find("://"); scheme != std::string_view::npos) {
    start = url.find('/', scheme + 3);
    if (start == std::string_view::npos) return {};
  }
  std::string_view rest = url.substr(start);
  return rest.substr(0, rest.find_first_of("?#"));
}

std::string percent_decode(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && hex_digit(s[i + 1]) >= 0 && hex_digit(s[i + 2]) >= 0) {
      out += static_cast<char>(hex_digit(s[i + 1]) * 16 + hex_digit(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

}  // namespace vontrel::host
