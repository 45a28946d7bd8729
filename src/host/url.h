// Pieces of the addresses the page and the webview hand us, read one way for
// the transport's origin check, the navigation filter and the page host.
#pragma once

#include <string>
#include <string_view>

namespace vontrel::host {

// The value of a hexadecimal digit, as percent escapes and JSON's \u escapes
// write them; -1 for any other character.
int hex_digit(char c);

// "scheme://host[:port]" of a URL ("" when it has none).
std::string url_origin(std::string_view url);

// The host part of a URL ("" when it has none).
std::string url_host(std::string_view url);

// The path of a URL: after "scheme://host", up to the query or fragment; the
// whole text when it names no scheme.
std::string_view url_path(std::string_view url);

// %XX escapes turned into their bytes; a % that starts no escape stays.
std::string percent_decode(std::string_view s);

}  // namespace vontrel::host
