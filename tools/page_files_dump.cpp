// Writes the page file table built into the program back out as plain files, so
// the build's test can compare what the program carries with what the page build made.
//
// usage: page_files_dump <folder>
//   <folder>/files/<key>      each entry, decompressed
//   <folder>/table.json       keys in table order, the script hashes, and the inline
//                             hashes of every ".html" key and of one unknown key

#include "host/page_files.h"

#include <brotli/decode.h>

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

bool decompress(std::span<const unsigned char> in, std::string& out) {
    std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), BrotliDecoderDestroyInstance);
    if (!state) return false;
    size_t available_in = in.size();
    const uint8_t* next_in = in.data();
    std::vector<uint8_t> buffer(1 << 16);
    for (;;) {
        size_t available_out = buffer.size();
        uint8_t* next_out = buffer.data();
        const auto result = BrotliDecoderDecompressStream(state.get(), &available_in, &next_in, &available_out,
                                                          &next_out, nullptr);
        out.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - available_out);
        if (result == BROTLI_DECODER_RESULT_SUCCESS) return available_in == 0;  // trailing bytes are a fault too
        if (result != BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) return false;
    }
}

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
        std::string bytes;
        if (!decompress(file.brotli, bytes)) {
            std::fprintf(stderr, "%.*s: not a complete Brotli stream\n", int(file.key.size()), file.key.data());
            return 1;
        }
        const auto path = root / "files" / std::filesystem::path(std::string(file.key.substr(1)));
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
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
