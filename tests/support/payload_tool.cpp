// Drives the setup's own decoding side for tests/payload.test.mjs, which
// makes the inputs with the build's own tools:
//   payload_tool restore STORED OUT PIECE
//     restores the x86 targets of STORED in pieces of PIECE bytes, each
//     starting with what the one before held back, into OUT;
//   payload_tool extract STREAM SIZE X86 CHECKSUMS DIR PIECE_SIZE PIECES THREADS
//     runs the install's extraction of the Brotli pieces in STREAM into DIR
//     (X86: 0 or 1; CHECKSUMS: each piece's, in hex; PIECES: their
//     compressed sizes; lists joined by commas) on THREADS threads and
//     prints its outcome.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "src/os/text.h"
#include "src/setup/install.h"
#include "src/setup/x86_calls.h"

namespace {

std::vector<unsigned char> read_all(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int restore(const char* stored_path, const char* out_path, std::size_t piece) {
  using vontrel::setup::X86Calls;
  const auto stored = read_all(stored_path);
  X86Calls calls(stored.size());
  std::vector<unsigned char> out, held;
  for (std::size_t from = 0;;) {
    const std::size_t to = std::min(stored.size(), from + piece);
    const bool last = to == stored.size();
    std::vector<unsigned char> chunk = held;
    chunk.insert(chunk.end(), stored.begin() + static_cast<std::ptrdiff_t>(from), stored.begin() + static_cast<std::ptrdiff_t>(to));
    const std::size_t ready = calls.restore(std::as_writable_bytes(std::span(chunk)), last);
    if (!last && chunk.size() - ready > X86Calls::kMostHeld) {
      std::cerr << "held back " << chunk.size() - ready << " bytes at " << from << "\n";
      return 1;
    }
    out.insert(out.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(ready));
    held.assign(chunk.begin() + static_cast<std::ptrdiff_t>(ready), chunk.end());
    if (last) break;
    from = to;
  }
  std::ofstream(out_path, std::ios::binary).write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
  return 0;
}

template <typename T>
std::vector<T> numbers(const char* joined, int base) {
  std::vector<T> out;
  for (std::istringstream list(joined); list.good();) {
    std::string one;
    std::getline(list, one, ',');
    out.push_back(static_cast<T>(std::strtoull(one.c_str(), nullptr, base)));
  }
  return out;
}

int extract(char** arg) {
  const auto stream = read_all(arg[0]);
  const auto pieces = numbers<std::uint32_t>(arg[6], 10);
  const auto checksums = numbers<std::uint64_t>(arg[3], 16);
  const vontrel::setup::Payload payload{stream, pieces, std::strtoull(arg[5], nullptr, 10), std::strtoull(arg[1], nullptr, 10),
                                        std::string(arg[2]) == "1", checksums};
  double last = 0;
  bool rising = true;
  auto r = vontrel::setup::extract_product(vontrel::os::from_utf8(arg[4]), payload,
                                           static_cast<unsigned>(std::strtoul(arg[7], nullptr, 10)), [&](double share) {
                                             rising = rising && share > last;
                                             last = share;
                                           });
  std::cout << (r ? std::string("riuscito") : r.error()) << "\n";
  // The progress a window would show: rising, and at the extraction's share once done.
  if (r && (!rising || (payload.size > 0 && last != 0.9))) {
    std::cout << "progress: " << (rising ? "ended at " + std::to_string(last) : std::string("went back")) << "\n";
    return 1;
  }
  return r ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string verb = argc > 1 ? argv[1] : "";
  if (verb == "restore" && argc == 5) return restore(argv[2], argv[3], std::strtoull(argv[4], nullptr, 10));
  if (verb == "extract" && argc == 10) return extract(argv + 2);
  std::cerr << "usage: payload_tool restore STORED OUT PIECE | extract STREAM SIZE X86 CHECKSUMS DIR PIECE_SIZE PIECES THREADS\n";
  return 2;
}
