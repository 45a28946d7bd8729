// A test helper: writes the page file table built into the program back out
// as plain files, so the table's test can compare what the program carries
// with what the page build made.
//
// usage: page_files_dump <folder>
//   <folder>/files/<key>      each entry, decompressed
//   <folder>/table.json       keys in table order, the script hashes, and the inline
//                             hashes of every ".html" key and of one unknown key

#include "src/host/page_files.h"
#include "src/setup/brotli_stream.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using vontrel::host::page_files;
using vontrel::host::page_inline_hashes;
using vontrel::host::page_script_hashes;

// Keys and hashes are plain ASCII without quotes or backslashes, but escape anyway.
std::string json_string(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + '"';
}

std::string json_list(std::span<const std::string_view> items) {
    std::string out = "[";
    for (size_t i = 0; i < items.size(); ++i) out += (i ? "," : "") + json_string(items[i]);
    return out + "]";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: page_files_dump <folder>\n");
        return 2;
    }
    const std::filesystem::path root = argv[1];
    std::string keys, inline_hashes;
    for (const auto& file : page_files()) {
        // Through the program's own decoder: a trailing byte is a fault too.
        auto bytes = vontrel::setup::brotli_decode(file.brotli);
        if (!bytes) {
            std::fprintf(stderr, "%.*s: not a complete Brotli stream\n", int(file.key.size()), file.key.data());
            return 1;
        }
        const auto path = root / "files" / std::filesystem::path(std::string(file.key.substr(1)));
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes->data()), std::streamsize(bytes->size()));
        keys += (keys.empty() ? "" : ",") + json_string(file.key);
        if (file.key.ends_with(".html")) {
            inline_hashes += json_string(file.key) + ":" + json_list(page_inline_hashes(file.key)) + ",";
        }
    }
    inline_hashes += "\"/no-such-document.html\":" + json_list(page_inline_hashes("/no-such-document.html"));
    std::ofstream(root / "table.json") << "{\"keys\":[" << keys << "],\"scriptHashes\":"
                                       << json_list(page_script_hashes()) << ",\"inlineHashes\":{" << inline_hashes
                                       << "}}\n";
    return 0;
}
