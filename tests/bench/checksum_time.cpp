// How long the setup's check of the product takes: the file is read into
// memory first (the install checks bytes it has just decoded), then
// checksummed in the install's 128 KiB pieces with the setup's own code.
// Prints the median of RUNS in milliseconds and the checksum.
//   checksum_time FILE [RUNS]
#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "src/setup/checksum.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: checksum_time FILE [RUNS]\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const int runs = argc > 2 ? std::atoi(argv[2]) : 7;
  std::vector<double> ms;
  std::uint64_t value = 0;
  for (int r = 0; r < runs; ++r) {
    const auto began = std::chrono::steady_clock::now();
    vontrel::setup::Checksum sum;
    for (std::size_t at = 0; at < bytes.size(); at += 131072) {
      const std::size_t n = std::min<std::size_t>(131072, bytes.size() - at);
      sum.update(std::as_bytes(std::span(bytes.data() + at, n)));
    }
    value = sum.value();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count());
  }
  std::sort(ms.begin(), ms.end());
  std::printf("%.1f %016" PRIx64 "\n", ms[ms.size() / 2], value);
  return 0;
}
