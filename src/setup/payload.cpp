#include "src/setup/payload.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "product_payload.h"
#include "src/os/process.h"
#include "src/setup/brotli_stream.h"
#include "src/setup/checksum.h"
#include "src/setup/texts.h"
#include "src/setup/x86_calls.h"

namespace vontrel::setup {

namespace {

constexpr std::size_t kChunk = 131072;
constexpr std::size_t kDecoderInput = 65536;
constexpr unsigned kMostThreads = 2;

os::Error damaged() { return os::Error::own(kDamagedPayloadText); }
os::Error incomplete() { return os::Error::own(kIncompletePayloadText); }

struct Piece {
  std::span<const unsigned char> stream;
  std::uint64_t offset;  // of its first byte in the product
  std::uint64_t size;
  std::uint64_t checksum;
};

// The pieces where the payload's sizes put them. Sizes that do not add up to
// the stream, or a checksum too few or too many, are a damaged payload; a
// count that does not fit the product's size, one of another length.
os::Result<std::vector<Piece>> lay_out(const Payload& payload) {
  if (payload.piece_size == 0 || payload.pieces.empty()) return std::unexpected(damaged());
  const std::uint64_t count = payload.size == 0 ? 1 : (payload.size - 1) / payload.piece_size + 1;
  if (count != payload.pieces.size()) return std::unexpected(incomplete());
  if (payload.checksums.size() != payload.pieces.size()) return std::unexpected(damaged());
  std::vector<Piece> pieces;
  pieces.reserve(payload.pieces.size());
  std::size_t at = 0;
  for (std::size_t i = 0; i < payload.pieces.size(); ++i) {
    if (payload.pieces[i] > payload.stream.size() - at) return std::unexpected(damaged());
    const std::uint64_t offset = i * payload.piece_size;
    pieces.push_back({payload.stream.subspan(at, payload.pieces[i]), offset,
                      std::min(payload.piece_size, payload.size - offset), payload.checksums[i]});
    at += payload.pieces[i];
  }
  if (at != payload.stream.size()) return std::unexpected(damaged());
  return pieces;
}

// The next bytes of a piece that has `left` bytes still to come, into `out`;
// 0 once it has ended where it should. A piece never gives more than its
// size, so no piece writes over the next one's bytes.
os::Result<std::size_t> next_bytes(BrotliStream& decoder, std::uint64_t left, std::span<std::byte> out) {
  if (left == 0) {
    if (decoder.finished()) return 0;
    std::byte extra;
    auto n = decoder.read({&extra, 1});
    if (!n) return std::unexpected(os::Error::own(n.error()));
    if (*n != 0) return std::unexpected(incomplete());
    return 0;
  }
  auto n = decoder.read(out.first(static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), left))));
  if (!n) return std::unexpected(os::Error::own(n.error()));
  if (*n == 0) return std::unexpected(incomplete());
  return *n;
}

// Takes a piece's bytes in order: puts the x86 targets back, adds them to
// the checksum and hands on those that are final, with their offset. The
// bytes of an instruction that a chunk cut wait, moved to just before the
// next chunk's room, until it completes them. The build started its scan
// again at the piece's first byte, so nothing comes over from the piece before.
class InOrder {
 public:
  using Sink = std::function<os::Result<>(std::uint64_t offset, std::span<const std::byte> bytes)>;

  InOrder(const Payload& payload, const Piece& piece)
      : x86_calls_(payload.x86_calls), calls_(payload.size, piece.offset), checksum_(piece.checksum), done_(piece.offset),
        buffer_(std::make_unique<std::byte[]>(kCarry + kChunk)) {}

  std::span<std::byte> room() { return {buffer_.get() + kCarry, kChunk}; }

  // The `n` bytes just put in room() follow the ones before; `last`: they end the piece.
  os::Result<> take(std::size_t n, bool last, const Sink& sink) {
    std::byte* const start = room().data() - held_;
    const std::size_t have = held_ + n;
    const std::size_t ready = x86_calls_ ? calls_.restore(std::span(start, have), last) : have;
    sum_.update(std::span(start, ready));
    if (auto r = sink(done_, std::span(start, ready)); !r) return r;
    done_ += ready;
    held_ = have - ready;
    std::memmove(room().data() - held_, start + ready, held_);
    return {};
  }

  // Whether the piece, once taken whole, came out as the build made it.
  // Bytes the decoder took for a valid stream can still be other bytes than
  // the build's: damage the stream's own format does not notice.
  bool as_built() const { return sum_.value() == checksum_; }

 private:
  static constexpr std::size_t kCarry = X86Calls::kMostHeld;
  bool x86_calls_;
  X86Calls calls_;
  std::uint64_t checksum_;  // the build's
  Checksum sum_;
  std::uint64_t done_;
  std::unique_ptr<std::byte[]> buffer_;  // zero-filled, once a piece
  std::size_t held_ = 0;
};

double share(std::uint64_t written, const Payload& payload) {
  return static_cast<double>(written) * 0.9 / static_cast<double>(payload.size);
}

// The pieces written on `threads` threads, the calling one among them. Each
// thread takes the next piece nobody has taken yet and decodes it into its
// place in the file, restoring and checking it on the way, until none is
// left or one fails. On one thread there are no workers, and the calling
// thread takes every piece in order.
class PieceWriter {
 public:
  PieceWriter(os::File& file, const Payload& payload, const std::vector<Piece>& pieces, const Report& report)
      : file_(file), payload_(payload), pieces_(pieces), report_(report) {}

  os::Result<> run(unsigned threads) {
    {
      // Declared after the workers, so it runs first: if this unwinds, the
      // workers stop and are joined before anything they use goes.
      std::vector<std::jthread> workers;
      const auto stop = [this](void*) {
        std::lock_guard lock(mutex_);
        stop_ = true;
      };
      const std::unique_ptr<void, decltype(stop)> stopping(this, stop);
      for (unsigned i = 1; i < threads; ++i) {
        // A thread the system will not start leaves its pieces to the others.
        try {
          workers.emplace_back([this] { work(); });
        } catch (const std::system_error&) {
          break;
        }
      }
      work();
      // The last pieces may still be on other threads.
      for (auto& worker : workers) worker.join();
    }
    // What any thread threw (the progress callback may) is thrown here, on
    // the caller's thread, as it would have been without the workers.
    if (thrown_) std::rethrow_exception(thrown_);
    if (failure_) return std::unexpected(*failure_);
    if (!as_built_) return std::unexpected(damaged());
    return {};
  }

 private:
  // One report a chunk, from whichever thread wrote it; under the lock, so
  // they rise, and none follows a failure. False when the run is stopping.
  bool report_chunk(std::size_t n) {
    std::lock_guard lock(mutex_);
    if (stop_) return false;
    written_ += n;
    try {
      report_(share(written_, payload_));
    } catch (...) {
      thrown_ = std::current_exception();
      stop_ = true;
      return false;
    }
    return true;
  }

  // The next piece nobody has taken, if any is left and nothing failed.
  std::optional<std::size_t> take_next() {
    std::lock_guard lock(mutex_);
    if (stop_ || next_ == pieces_.size()) return std::nullopt;
    return next_++;
  }

  void work() {
    try {
      while (const auto i = take_next()) {
        if (auto r = write_piece(pieces_[*i]); !r) {
          std::lock_guard lock(mutex_);
          if (!failure_) failure_ = std::move(r.error());
          stop_ = true;
        }
      }
    } catch (...) {
      std::lock_guard lock(mutex_);
      if (!thrown_) thrown_ = std::current_exception();
      stop_ = true;
    }
  }

  // Success also when the run stopped for another thread's failure, which
  // run() returns instead. A piece decoded whole to other bytes than the
  // build's does not stop the others: a stream of another length fails as
  // one, and the mapping of the x86 targets depends on the product's length,
  // so that failure, which names what went wrong, must come first.
  os::Result<> write_piece(const Piece& piece) {
    InOrder order(payload_, piece);
    BrotliStream decoder(piece.stream, kDecoderInput);
    const auto write = [&](std::uint64_t offset, std::span<const std::byte> bytes) {
      return file_.write_at(offset, bytes);
    };
    for (std::uint64_t left = piece.size;;) {
      auto n = next_bytes(decoder, left, order.room());
      if (!n) return std::unexpected(n.error());
      if (*n == 0) break;
      left -= *n;
      if (auto r = order.take(*n, left == 0, write); !r) return r;
      if (!report_chunk(*n)) return {};
    }
    if (!order.as_built()) {
      std::lock_guard lock(mutex_);
      as_built_ = false;
    }
    return {};
  }

  os::File& file_;
  const Payload& payload_;
  const std::vector<Piece>& pieces_;
  const Report& report_;
  std::mutex mutex_;
  std::size_t next_ = 0;
  std::uint64_t written_ = 0;
  bool stop_ = false;
  bool as_built_ = true;
  std::optional<os::Error> failure_;
  std::exception_ptr thrown_;
};

}  // namespace

Payload embedded_payload() {
  return {payload::compressed(), PAYLOAD_PIECES, PAYLOAD_PIECE_SIZE, PAYLOAD_SIZE, PAYLOAD_X86_CALLS, PAYLOAD_PIECE_CHECKSUMS};
}

unsigned decoding_threads(const Payload& payload) {
  return static_cast<unsigned>(std::min<std::size_t>({kMostThreads, os::usable_processors(), payload.pieces.size()}));
}

os::Result<> write_product(os::File& file, const Payload& payload, unsigned threads, const Report& report) {
  auto pieces = lay_out(payload);
  if (!pieces) return std::unexpected(pieces.error());
  threads = static_cast<unsigned>(std::min<std::size_t>(threads, pieces->size()));
  auto written = PieceWriter(file, payload, *pieces, report).run(threads);
  if (!written) return written;
  return file.flush();
}

}  // namespace vontrel::setup
