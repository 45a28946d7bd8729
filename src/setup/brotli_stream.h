// Streaming Brotli decoding over bytes already in memory: the embedded
// product and the page files.
#pragma once

#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "src/os/os.h"

struct BrotliDecoderStateStruct;

namespace vontrel::setup {

class BrotliStream {
 public:
  // `input_window` bounds how much of the input the decoder is handed per
  // call, like a buffered reader's input buffer.
  explicit BrotliStream(std::span<const unsigned char> input, std::size_t input_window = 65536);
  ~BrotliStream();
  BrotliStream(const BrotliStream&) = delete;
  BrotliStream& operator=(const BrotliStream&) = delete;

  // Fills `out` as far as the stream goes; returns the number of bytes
  // written, 0 once the stream has ended. A corrupt or cut-short stream, or
  // bytes after its end, fail with "Invalid Data".
  os::Checked<std::size_t, std::string> read(std::span<std::byte> out);

  // True once the stream's end has been decoded: a read that fills less than
  // its buffer has reached it, and so may one that fills it exactly.
  bool finished() const { return finished_; }

 private:
  BrotliDecoderStateStruct* state_;
  std::span<const unsigned char> input_;
  std::size_t window_;
  bool finished_ = false;
};

// Decodes a whole stream; used for the small page files.
os::Checked<std::vector<unsigned char>, std::string> brotli_decode(std::span<const unsigned char> input);

}  // namespace vontrel::setup
