#include "src/setup/payload.h"

#include <algorithm>
#include <condition_variable>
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
};

// The pieces where the payload's sizes put them. Sizes that do not add up to
// the stream are a damaged payload; a count that does not fit the product's
// size, one of another length.
os::Result<std::vector<Piece>> lay_out(const Payload& payload) {
  if (payload.piece_size == 0 || payload.pieces.empty()) return std::unexpected(damaged());
  const std::uint64_t count = payload.size == 0 ? 1 : (payload.size - 1) / payload.piece_size + 1;
  if (count != payload.pieces.size()) return std::unexpected(incomplete());
  std::vector<Piece> pieces;
  pieces.reserve(payload.pieces.size());
  std::size_t at = 0;
  for (std::size_t i = 0; i < payload.pieces.size(); ++i) {
    if (payload.pieces[i] > payload.stream.size() - at) return std::unexpected(damaged());
    const std::uint64_t offset = i * payload.piece_size;
    pieces.push_back({payload.stream.subspan(at, payload.pieces[i]), offset, std::min(payload.piece_size, payload.size - offset)});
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

// Takes the product's bytes in order: puts the x86 targets back, adds them to
// the checksum and hands on those that are final, with their offset. The
// bytes of an instruction that a chunk cut wait, moved to just before the
// next chunk's room, until it completes them.
class InOrder {
 public:
  using Sink = std::function<os::Result<>(std::uint64_t offset, std::span<const std::byte> bytes)>;

  explicit InOrder(const Payload& payload)
      : x86_calls_(payload.x86_calls), calls_(payload.size),
        buffer_(std::make_unique<std::byte[]>(kCarry + kChunk)) {}  // zero-filled, once per install

  std::span<std::byte> room() { return {buffer_.get() + kCarry, kChunk}; }

  // The `n` bytes just put in room() follow the ones before; `last`: they end the product.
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

  std::uint64_t done() const { return done_; }
  std::uint64_t checksum() const { return sum_.value(); }

 private:
  static constexpr std::size_t kCarry = X86Calls::kMostHeld;
  bool x86_calls_;
  X86Calls calls_;
  Checksum sum_;
  std::unique_ptr<std::byte[]> buffer_;
  std::size_t held_ = 0;
  std::uint64_t done_ = 0;
};

// Bytes the decoder took for a valid stream can still be other bytes than
// the build's: damage the stream's own format does not notice.
os::Result<> check_whole(const InOrder& order, const Payload& payload) {
  if (order.done() != payload.size) return std::unexpected(incomplete());
  if (order.checksum() != payload.checksum) return std::unexpected(damaged());
  return {};
}

double share(std::uint64_t written, const Payload& payload) {
  return static_cast<double>(written) * 0.9 / static_cast<double>(payload.size);
}

// The pieces written on `threads` threads, the calling one among them. It
// takes the pieces in order: one that no other thread has taken it decodes
// itself, straight through the in-order steps; one that a worker decoded into
// its place in the file it reads back once complete, restores and checks,
// and writes back what the restore changed. The workers take the next pieces
// nobody has taken yet. On one thread there are no workers, and every piece
// goes straight through.
class PieceWriter {
 public:
  PieceWriter(os::File& file, const Payload& payload, const std::vector<Piece>& pieces, const Report& report)
      : file_(file), payload_(payload), pieces_(pieces), report_(report), done_(pieces.size(), false) {}

  os::Result<> run(unsigned threads) {
    os::Result<> r;
    {
      // Declared after the workers, so it runs first: the workers stop and
      // are joined before anything they use goes, also when this unwinds.
      std::vector<std::jthread> workers;
      const auto stop = [this](void*) {
        std::lock_guard lock(mutex_);
        stop_ = true;
      };
      const std::unique_ptr<void, decltype(stop)> stopping(this, stop);
      for (unsigned i = 1; i < threads; ++i) {
        // A thread the system will not start leaves its pieces to this one.
        try {
          workers.emplace_back([this] { work_guarded(); });
        } catch (const std::system_error&) {
          break;
        }
      }
      r = follow();
    }
    // What a worker threw (the progress callback may) is thrown here, on the
    // caller's thread, as it would have been without the workers.
    if (thrown_) std::rethrow_exception(thrown_);
    if (failure_) return std::unexpected(*failure_);
    return r;
  }

 private:
  void fail(os::Error error) {
    std::lock_guard lock(mutex_);
    if (!failure_) failure_ = std::move(error);
    stop_ = true;
    changed_.notify_all();
  }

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
      changed_.notify_all();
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

  void work_guarded() {
    try {
      work();
    } catch (...) {
      std::lock_guard lock(mutex_);
      if (!thrown_) thrown_ = std::current_exception();
      stop_ = true;
      changed_.notify_all();
    }
  }

  void work() {
    auto buffer = std::make_unique<std::byte[]>(kChunk);
    while (const auto i = take_next()) {
      const Piece& piece = pieces_[*i];
      BrotliStream decoder(piece.stream, kDecoderInput);
      std::uint64_t at = piece.offset;
      for (std::uint64_t left = piece.size;;) {
        auto n = next_bytes(decoder, left, std::span(buffer.get(), kChunk));
        if (!n) return fail(n.error());
        if (*n == 0) break;
        if (auto w = file_.write_at(at, std::span(buffer.get(), *n)); !w) return fail(w.error());
        at += *n;
        left -= *n;
        if (!report_chunk(*n)) return;
      }
      std::lock_guard lock(mutex_);
      done_[*i] = true;
      changed_.notify_all();
    }
  }

  os::Result<> follow() {
    InOrder order(payload_);
    const auto write = [&](std::uint64_t offset, std::span<const std::byte> bytes) {
      return file_.write_at(offset, bytes);
    };
    const auto write_back = [&](std::uint64_t offset, std::span<const std::byte> bytes) -> os::Result<> {
      return payload_.x86_calls ? file_.write_at(offset, bytes) : os::Result<>{};
    };
    for (std::size_t k = 0; k < pieces_.size(); ++k) {
      const Piece& piece = pieces_[k];
      const bool ends_product = k + 1 == pieces_.size();
      bool mine = false;
      {
        std::unique_lock lock(mutex_);
        if (next_ == k) {
          ++next_;
          mine = true;
        } else {
          changed_.wait(lock, [&] { return stop_ || done_[k]; });
        }
        if (stop_) return {};
      }
      if (mine) {
        BrotliStream decoder(piece.stream, kDecoderInput);
        for (std::uint64_t left = piece.size;;) {
          auto n = next_bytes(decoder, left, order.room());
          if (!n) return std::unexpected(n.error());
          if (*n == 0) break;
          left -= *n;
          if (auto r = order.take(*n, ends_product && left == 0, write); !r) return r;
          if (!report_chunk(*n)) return {};
        }
        continue;
      }
      for (std::uint64_t read = piece.offset, end = piece.offset + piece.size; read < end;) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, end - read));
        auto got = file_.read_at(read, order.room().first(n));
        if (!got) return std::unexpected(got.error());
        if (*got != n) return std::unexpected(incomplete());
        read += n;
        if (auto r = order.take(n, ends_product && read == end, write_back); !r) return r;
      }
    }
    return check_whole(order, payload_);
  }

  os::File& file_;
  const Payload& payload_;
  const std::vector<Piece>& pieces_;
  const Report& report_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<bool> done_;
  std::size_t next_ = 0;
  std::uint64_t written_ = 0;
  bool stop_ = false;
  std::optional<os::Error> failure_;
  std::exception_ptr thrown_;
};

}  // namespace

Payload embedded_payload() {
  return {payload::compressed(), PAYLOAD_PIECES, PAYLOAD_PIECE_SIZE, PAYLOAD_SIZE, PAYLOAD_X86_CALLS, PAYLOAD_CHECKSUM};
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
