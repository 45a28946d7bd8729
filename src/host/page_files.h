#pragma once

// The installer page's files, compressed and built into the program, and the
// script hashes the page host puts into its content security policy.

#include <cstdint>
#include <span>
#include <string_view>

namespace vontrel::host {

struct PageFile {
    std::string_view key;                  // URL path: "/index.html" or "/assets/…"
    std::span<const unsigned char> brotli; // the file as one Brotli stream
    std::uint64_t checksum = 0;            // of the file's bytes (src/setup/checksum.h)
};

// Read-only, valid for the life of the program, safe from any thread.
std::span<const PageFile> page_files();

// "'sha256-…'" of every script file, sorted by bytes, without duplicates.
std::span<const std::string_view> page_script_hashes();

// The same for a document's inline scripts; empty for documents without any and for unknown keys.
std::span<const std::string_view> page_inline_hashes(std::string_view document_key);

}  // namespace vontrel::host
