#include "src/setup/brotli_stream.h"

#include <brotli/decode.h>

#include <algorithm>

#include "src/setup/texts.h"
namespace vontrel::setup {

BrotliStream::BrotliStream(std::span<const unsigned char> input, std::size_t input_window)
    : state_(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr)), input_(input), window_(input_window) {}

BrotliStream::~BrotliStream() { BrotliDecoderDestroyInstance(state_); }

os::Checked<std::size_t, std::string> BrotliStream::read(std::span<std::byte> out) {
  if (!state_) return std::unexpected(std::string(kDecoderOutOfMemoryText));
  std::size_t produced = 0;
  while (produced < out.size() && !finished_) {
    std::size_t avail_in = std::min(input_.size(), window_);
    const uint8_t* next_in = input_.data();
    std::size_t avail_out = out.size() - produced;
    auto* next_out = reinterpret_cast<uint8_t*>(out.data() + produced);
    BrotliDecoderResult r =
        BrotliDecoderDecompressStream(state_, &avail_in, &next_in, &avail_out, &next_out, nullptr);
    input_ = input_.subspan(static_cast<std::size_t>(next_in - input_.data()));
    produced = out.size() - avail_out;
    switch (r) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        // Anything after the end of the stream means the data is not what we built.
        if (!input_.empty()) return std::unexpected(std::string(kDamagedPayloadText));
        finished_ = true;
        break;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
        if (input_.empty()) return std::unexpected(std::string(kDamagedPayloadText));
        break;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        break;
      case BROTLI_DECODER_RESULT_ERROR:
      default:
        return std::unexpected(std::string(kDamagedPayloadText));
    }
  }
  return produced;
}

os::Checked<std::vector<unsigned char>, std::string> brotli_decode(std::span<const unsigned char> input) {
  BrotliStream stream(input);
  std::vector<unsigned char> out;
  std::size_t used = 0;
  for (;;) {
    out.resize(used + std::max<std::size_t>(input.size() * 4, 65536));
    auto n = stream.read(std::as_writable_bytes(std::span(out).subspan(used)));
    if (!n) return std::unexpected(n.error());
    if (*n == 0) break;
    used += *n;
  }
  out.resize(used);
  return out;
}

}  // namespace vontrel::setup
