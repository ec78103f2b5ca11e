// The block decoder (the stream is described in codec/block_format.h).
//
// It keeps each code as a place and length in its own output, since every dictionary string
// has already been written there once. Away from the ends of the stream and of the output it
// goes through runs of codes of one width with no end checks (codec/block_runs.h). The
// general step takes one code of any kind with every check: control codes, the ends, and the
// codes the fast runs leave to it.
#include <algorithm>
#include <array>
#include <cstdint>

#include "codec/block_format.h"
#include "codec/block_runs.h"

namespace block {
namespace {

// One decoding. The output goes to a window of `capacity` bytes: without a sink it holds the
// whole output (capacity n). With one, at a ClearCode, where the dictionary and with it every
// reference into the bytes written so far starts over, the bytes written since the last
// hand-over go to the sink once there are kHandOverAt of them, and the window starts over.
class Decoder {
 public:
  Decoder(std::span<const unsigned char> stream, uint32_t n, std::span<unsigned char> window, const BlockSink* sink)
      : codes_(stream.data() + kHeaderSize),
        codeBytes_(stream.size() - kHeaderSize),
        fastBytes_(codeBytes_ >= 4 ? codeBytes_ - 3 : 0),
        fastBits_(codeBytes_ >= 8 ? uint64_t{codeBytes_ - 7} * 8 : 0),
        n_(n),
        out_(window.data()),
        capacity_(static_cast<uint32_t>(window.size())),
        limit_(std::min(n, capacity_)),
        sink_(sink),
        prev_(window.data()) {
    std::memcpy(tail_.data(), codes_ + fastBytes_, codeBytes_ - fastBytes_);
  }

  bool Decode() {
    uint32_t code;
    if (!Read(9, &code) || code != kClearCode) return false;
    bool ended = false;
    if (!AfterClear(&ended)) return false;
    while (!ended) {
      FastRuns();
      if (!GeneralStep(&ended)) return false;
    }
    if (uint64_t{handedOver_} + written_ != n_) return false;
    return !sink_ || written_ == 0 || (*sink_)(out_, written_);
  }

 private:
  // One code with every check; false when the stream ran out first. The general reader loads
  // 4 bytes per code; the last few bytes of the stream go through a zero-padded copy of the
  // tail so that no load passes the end.
  bool Read(int width, uint32_t* code) {
    if (position_ + static_cast<uint64_t>(width) > uint64_t{codeBytes_} * 8) return false;
    const size_t byte = position_ >> 3;
    const unsigned char* p = byte < fastBytes_ ? codes_ + byte : tail_.data() + (byte - fastBytes_);
    const uint32_t word = uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
    const uint32_t raw = (word << (position_ & 7)) >> (32 - width);
    *code = kReverse12[raw << (kMaxWidth - width)];
    position_ += static_cast<uint64_t>(width);
    return true;
  }

  // After a ClearCode comes EndCode, another ClearCode, a string-less code followed by EndCode
  // (the empty input), or a single byte that starts the next run of codes.
  bool AfterClear(bool* ended) {
    for (;;) {
      next_ = kFirstFree;
      uint32_t code;
      if (!Read(9, &code)) return false;
      if (code == kClearCode) continue;
      if (code == kEndCode) {
        *ended = true;
        return true;
      }
      if (code >= 256) {
        if (!Read(9, &code) || code != kEndCode) return false;
        *ended = true;
        return true;
      }
      if (sink_ && written_ >= kHandOverAt) {
        if (!(*sink_)(out_, written_)) return false;
        handedOver_ += written_;
        written_ = 0;
        limit_ = std::min(n_ - handedOver_, capacity_);
      }
      if (written_ >= limit_) return false;
      out_[written_] = static_cast<unsigned char>(code);
      prev_ = out_ + written_++;
      prevSize_ = 1;
      return true;
    }
  }

  // One code of any kind.
  bool GeneralStep(bool* ended) {
    uint32_t code;
    if (!Read(DecoderWidth(next_), &code)) return false;  // ran out before EndCode
    uint32_t stringSize;
    if (code == kClearCode) return AfterClear(ended);
    if (code == kEndCode) {
      *ended = true;
      return true;
    }
    if (code < next_) {
      stringSize = slots_.size[code];
      if (stringSize > limit_ - written_) return false;
      std::memcpy(out_ + written_, slots_.where[code], stringSize);
    } else if (code == next_) {
      // The string being defined: the previous one plus its own first byte.
      stringSize = prevSize_ + 1;
      if (stringSize > limit_ - written_) return false;
      std::memcpy(out_ + written_, prev_, prevSize_);
      out_[written_ + prevSize_] = prev_[0];
    } else {
      return false;  // a code above next
    }
    // The previous string plus this one's first byte sits right where the previous one was
    // written.
    if (next_ >= kSlots || prevSize_ >= kBlockStringLimit) return false;
    slots_.where[next_] = prev_;
    slots_.size[next_] = prevSize_ + 1;
    ++next_;
    prev_ = out_ + written_;
    prevSize_ = stringSize;
    written_ += stringSize;
    return true;
  }

  // Ordinary codes in runs that need no checks of the stream's end, the width or the output's
  // room: each run stays within one width, its 8-byte loads inside the stream, and its strings
  // (at most 1024 bytes each, plus 16 bytes of overshoot) inside the output. Stops before the
  // first code it leaves to the general step.
  void FastRuns() {
    Cursor c{position_, next_, out_ + written_, prev_, prevSize_};
    // The first run takes single-byte groups first when the output so far came to at most 1.25
    // bytes per code (counting codes as 12 bits, at most as many as there were): after a
    // dictionary reset, data that hardly compresses stays so.
    bool bytesFirst = (uint64_t{handedOver_} + written_) * 4 * 12 <= position_ * 5;
    for (;;) {
      // The width grows when next reaches 511, 1023 and 2047; at 4096 no slot is left.
      const uint32_t widthEnd = c.next < 511 ? 511 : c.next < 1023 ? 1023 : c.next < 2047 ? 2047 : kSlots;
      const int width = DecoderWidth(c.next);
      const uint32_t room = limit_ - static_cast<uint32_t>(c.dst - out_);
      if (c.next >= kSlots || c.position >= fastBits_ || room <= kBlockStringLimit + 16 ||
          c.prevSize >= kBlockStringLimit) {
        break;
      }
      const uint64_t run =
          std::min({uint64_t{widthEnd - c.next},
                    (fastBits_ - c.position + static_cast<uint64_t>(width) - 1) / static_cast<uint64_t>(width),
                    uint64_t{(room - 16) / kBlockStringLimit}});
      const uint32_t runFirst = c.next;
      const unsigned char* const runStart = c.dst;
      const uint32_t runEnd = c.next + static_cast<uint32_t>(run);
      const bool whole = bytesFirst ? DecodeRunOfWidth<true>(width, &c, slots_, codes_, runEnd)
                                    : DecodeRunOfWidth<false>(width, &c, slots_, codes_, runEnd);
      bytesFirst = (c.dst - runStart) * 4 <= static_cast<ptrdiff_t>(c.next - runFirst) * 5;
      if (!whole) break;
    }
    position_ = c.position;
    next_ = c.next;
    written_ = static_cast<uint32_t>(c.dst - out_);
    prev_ = c.prev;
    prevSize_ = c.prevSize;
  }

  // The stream's codes, after its head.
  const unsigned char* const codes_;
  const size_t codeBytes_;
  const size_t fastBytes_;   // 4-byte loads starting below here stay inside the stream
  const uint64_t fastBits_;  // 8-byte loads starting below this bit stay inside the stream
  std::array<unsigned char, 8> tail_{};
  uint64_t position_ = 0;

  // The output: n bytes in all, through a window of capacity bytes. limit is the window's
  // room: what is left of n or of the window, whichever is less.
  const uint32_t n_;
  unsigned char* const out_;
  const uint32_t capacity_;
  uint32_t limit_;
  const BlockSink* const sink_;
  uint32_t handedOver_ = 0;  // bytes handed to the sink so far
  uint32_t written_ = 0;     // bytes in the window

  Slots slots_;
  uint32_t next_ = kFirstFree;
  const unsigned char* prev_;  // where the previous code's string was written
  uint32_t prevSize_ = 0;
};

}  // namespace

bool DecodeStream(std::span<const unsigned char> stream, uint32_t length, std::span<unsigned char> window,
                  const BlockSink* sink) {
  return Decoder(stream, length, window, sink).Decode();
}

}  // namespace block

std::optional<uint32_t> BlockDecodedLength(std::span<const unsigned char> stream) {
  // Each code takes at least 9 bits and yields at most kBlockStringLimit bytes.
  if (stream.size() < block::kHeaderSize ||
      std::memcmp(stream.data(), block::kSignature, sizeof block::kSignature) != 0)
    return std::nullopt;
  const uint32_t n = GetLE32(stream.data() + 4);
  if (uint64_t{n} > (uint64_t{stream.size() - block::kHeaderSize} * 8 / 9) * kBlockStringLimit) return std::nullopt;
  return n;
}

bool BlockDecodeInto(std::span<const unsigned char> stream, std::span<unsigned char> out) {
  const std::optional<uint32_t> n = BlockDecodedLength(stream);
  return n && out.size() == *n && block::DecodeStream(stream, *n, out, nullptr);
}

size_t BlockDecodeWindowSize(uint32_t n) {
  // A window small enough to stay in the caches, not the whole output: it is reused.
  return std::max<size_t>(std::min<uint64_t>(n, uint64_t{block::kHandOverAt} + block::kSegmentBound), 1);
}

bool BlockDecodeWindowed(std::span<const unsigned char> stream, std::span<unsigned char> window,
                         const BlockSink& handOver) {
  const std::optional<uint32_t> n = BlockDecodedLength(stream);
  if (!n || window.size() < std::min<uint64_t>(*n, uint64_t{block::kHandOverAt} + block::kSegmentBound)) return false;
  const auto capacity =
      static_cast<uint32_t>(std::min<uint64_t>(window.size(), uint64_t{block::kHandOverAt} + block::kSegmentBound));
  return block::DecodeStream(stream, *n, window.first(capacity), &handOver);
}
