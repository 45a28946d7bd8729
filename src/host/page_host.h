// The page host: the page's files served from the program's own memory, with
// their content security policy.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "src/host/page_files.h"
#include "src/host/shell.h"
#include "src/setup/outcome.h"

namespace vontrel::host {

// One directive of the content security policy and its sources.
struct CspDirective {
  const char* name;
  const char* sources;
};

// The policy as configured; `style-src` is never extended (a hash source
// there would make the browser ignore 'unsafe-inline').
std::span<const CspDirective> csp_directives();

// The Content-Security-Policy header for a document: `script-src` gains every
// script hash, then the document's own inline-script hashes.
std::string content_security_policy(std::span<const std::string_view> script_hashes,
                                    std::span<const std::string_view> inline_hashes);

// A page file's bytes, decoded and checked against the checksum the build
// recorded; else why not.
os::Checked<std::vector<unsigned char>, std::string> decode_page_file(const PageFile& file);

// Answers a request to the page host for `url` from `files`; unknown paths
// fall back to index.html, so only a table without it answers 404.
Response serve_page_file(std::string_view url, std::span<const PageFile> files = page_files(),
                         std::span<const std::string_view> script_hashes = page_script_hashes());

// The application context the window needs: the page table the shell will
// serve, every file of it whole (its checksum as the build recorded it), and
// holding the page's document (index.html).
[[nodiscard]] setup::Outcome check_page_files(std::span<const PageFile> files = page_files());

}  // namespace vontrel::host
