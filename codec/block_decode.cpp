// The block decoder (the stream is described in codec/block_format.h).
//
// It keeps each code as a place and length in its own output, since every dictionary string
// has already been written there once. Away from the ends of the stream and of the output it
// goes through runs of codes of one width with no end checks (codec/block_runs.h). The
// general step takes one code of any kind with every check: control codes, the ends, and the
// codes the fast runs leave to it. The same decoder serves the whole-output form and the
// steps over the caller's input and output spans.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>

#include "codec/block_format.h"
#include "codec/block_runs.h"

namespace block {
namespace {

// Where a decoding stands between codes.
enum class Phase : uint8_t {
  Header,      // the signature and the length, perhaps in pieces
  FirstClear,  // the stream's first code, which must be ClearCode
  AfterClear,  // a fresh dictionary: EndCode, ClearCode, an empty string's code, or a byte
  EmptyEnd,    // after the empty string's code only EndCode may come
  Codes,       // any code
  Ended,
  Damaged,
  SmallWindow
};

// Why Decode stopped.
enum class Stop { Input, Room, Clear, End, Damaged };

// One decoding. The output goes to a window: for the whole-output form the window is the
// caller's output itself (capacity n) and stays so. Otherwise the decoded bytes wait in the
// window until they are copied to the caller's room, and at a ClearCode, where the
// dictionary and with it every reference into the bytes written so far starts over, the
// window starts over too once every byte in it is handed out: it holds one segment at most.
//
// The input comes in spans of any size: the bytes of a code that the span ended in the
// middle of are carried to the next one (at most three), and a code is read only when all
// its bits are there, so that every stop is between two codes.
class Decoder {
 public:
  void Begin(std::span<unsigned char> window, bool inPlace) {
    phase_ = Phase::Header;
    headLength_ = 0;
    carryLength_ = 0;
    bit_ = 0;
    bitsBefore_ = 0;
    out_ = window.data();
    capacity_ = static_cast<uint32_t>(std::min<size_t>(window.size(), UINT32_MAX));
    inPlace_ = inPlace;
    n_ = limit_ = base_ = written_ = delivered_ = 0;
    next_ = kFirstFree;
    prev_ = out_;
    prevSize_ = 0;
  }

  bool Ended() const { return phase_ == Phase::Ended; }

  BlockDecoder::Step Update(std::span<const unsigned char> input, std::span<unsigned char> out) {
    using Status = BlockDecoder::Status;
    BlockDecoder::Step step;
    if (phase_ == Phase::Header) {
      const size_t count = std::min(input.size(), kHeaderSize - headLength_);
      if (count > 0) std::memcpy(head_.data() + headLength_, input.data(), count);
      headLength_ += count;
      step.consumed = count;
      input = input.subspan(count);
      if (headLength_ < kHeaderSize) return step;  // NeedInput
      n_ = GetLE32(head_.data() + 4);
      if (std::memcmp(head_.data(), kSignature, sizeof kSignature) != 0) {
        phase_ = Phase::Damaged;
      } else if (!inPlace_ && capacity_ < std::min(n_, kStartOverAt + kSegmentBound)) {
        phase_ = Phase::SmallWindow;
      } else {
        limit_ = std::min(n_, capacity_);
        phase_ = Phase::FirstClear;
      }
    }
    if (phase_ == Phase::Damaged || phase_ == Phase::SmallWindow) {
      step.status = phase_ == Phase::Damaged ? Status::Damaged : Status::SmallWindow;
      return step;
    }

    // The codes are read from the carried bytes followed by the first input bytes, copied
    // together, until a read needs more than those; then from the input itself.
    bool joined = carryLength_ > 0;
    size_t joinedInput = 0;
    if (joined) {
      joinedInput = std::min(input.size(), carry_.size() - carryLength_);
      if (joinedInput > 0) std::memcpy(carry_.data() + carryLength_, input.data(), joinedInput);
      SetSource(carry_.data(), carryLength_ + joinedInput, bit_);
    } else {
      SetSource(input.data(), input.size(), bit_);
    }
    size_t placed = 0;
    bool exhausted = false;
    for (;;) {
      placed += Deliver(out.subspan(placed));
      if (delivered_ < written_) {
        step.status = Status::NeedRoom;
        break;
      }
      if (phase_ == Phase::Ended) {
        step.status = Status::Done;
        break;
      }
      if (exhausted) break;  // NeedInput
      if (phase_ == Phase::AfterClear && !inPlace_ && written_ >= kStartOverAt) StartWindowOver();
      const uint64_t soft = inPlace_ ? UINT64_MAX : uint64_t{written_} + (out.size() - placed);
      const Stop stop = Decode(soft);
      if (stop == Stop::Damaged) {
        step.status = Status::Damaged;
        break;
      }
      if (stop != Stop::Input) continue;
      if (joined && joinedInput < input.size()) {
        // A read needs more than the carried bytes and the input copied after them: the
        // position is past the carried ones, at the same place in the input itself.
        LeaveSource();
        const uint64_t into = position_ - uint64_t{carryLength_} * 8;
        carryLength_ = 0;
        joined = false;
        SetSource(input.data(), input.size(), into);
        continue;
      }
      // Every input byte is taken: those that hold the start of the next code are carried.
      const size_t byte = static_cast<size_t>(position_ >> 3);
      const size_t left = codeBytes_ - byte;
      std::memmove(carry_.data(), codes_ + byte, left);
      LeaveSource();
      carryLength_ = static_cast<uint32_t>(left);
      bit_ = static_cast<uint32_t>(position_ & 7);
      step.consumed += input.size();
      exhausted = true;
    }
    if (!exhausted) {
      // The bytes before the position are taken; the next input starts at the byte the next
      // code starts in (after the last one once the stream has ended).
      const uint64_t byte = phase_ == Phase::Ended ? (position_ + 7) >> 3 : position_ >> 3;
      size_t taken = static_cast<size_t>(byte);
      if (joined) {
        if (byte < carryLength_) {
          std::memmove(carry_.data(), carry_.data() + byte, carryLength_ - byte);
          carryLength_ -= static_cast<uint32_t>(byte);
          taken = 0;
        } else {
          taken = static_cast<size_t>(byte - carryLength_);
          carryLength_ = 0;
        }
      }
      LeaveSource();
      bit_ = static_cast<uint32_t>(position_ & 7);
      step.consumed += taken;
    }
    step.written = placed;
    return step;
  }

 private:
  // Reads codes from size bytes at p, from bit startBit of the first on.
  void SetSource(const unsigned char* p, size_t size, uint64_t startBit) {
    codes_ = p;
    codeBytes_ = size;
    fastBytes_ = size >= 4 ? size - 3 : 0;
    fastBits_ = size >= 8 ? uint64_t{size - 7} * 8 : 0;
    tail_.fill(0);
    if (size > fastBytes_) std::memcpy(tail_.data(), p + fastBytes_, size - fastBytes_);
    position_ = startBit;
    sourceStart_ = startBit;
  }
  void LeaveSource() { bitsBefore_ += position_ - sourceStart_; }

  // Copies the waiting bytes to out as far as it has room; returns how many. In place, the
  // bytes are there already.
  size_t Deliver(std::span<unsigned char> out) {
    const size_t count = inPlace_ ? written_ - delivered_ : std::min<size_t>(written_ - delivered_, out.size());
    if (count > 0 && !inPlace_) std::memcpy(out.data(), out_ + delivered_, count);
    delivered_ += static_cast<uint32_t>(count);
    return count;
  }

  void StartWindowOver() {
    base_ += written_;
    written_ = delivered_ = 0;
    limit_ = std::min(n_ - base_, capacity_);
  }

  Stop End() {
    phase_ = uint64_t{base_} + written_ == n_ ? Phase::Ended : Phase::Damaged;
    return phase_ == Phase::Ended ? Stop::End : Stop::Damaged;
  }
  Stop Damaged() {
    phase_ = Phase::Damaged;
    return Stop::Damaged;
  }

  // Decodes codes into the window until the input runs short, the stream ends or is found
  // damaged, a ClearCode needs the window started over first, or the window holds `soft`
  // bytes (after a data code: control codes are taken with no room at all).
  Stop Decode(uint64_t soft) {
    for (;;) {
      uint32_t code;
      switch (phase_) {
        case Phase::FirstClear:
          if (!Read(9, &code)) return Stop::Input;
          if (code != kClearCode) return Damaged();
          phase_ = Phase::AfterClear;
          break;
        case Phase::AfterClear:
          // After a ClearCode comes EndCode, another ClearCode, a string-less code followed
          // by EndCode (the empty input), or a single byte that starts the next run of codes.
          if (!inPlace_ && written_ >= kStartOverAt) return Stop::Clear;
          next_ = kFirstFree;
          if (!Read(9, &code)) return Stop::Input;
          if (code == kClearCode) break;
          if (code == kEndCode) return End();
          if (code >= 256) {
            phase_ = Phase::EmptyEnd;
            break;
          }
          if (written_ >= limit_) return Damaged();
          out_[written_] = static_cast<unsigned char>(code);
          prev_ = out_ + written_++;
          prevSize_ = 1;
          phase_ = Phase::Codes;
          if (written_ >= soft) return Stop::Room;
          break;
        case Phase::EmptyEnd:
          if (!Read(9, &code)) return Stop::Input;
          if (code != kEndCode) return Damaged();
          return End();
        case Phase::Codes:
          FastRuns(soft);
          if (written_ >= soft && written_ > delivered_) return Stop::Room;
          if (!Read(DecoderWidth(next_), &code)) return Stop::Input;  // the next span goes on
          if (code == kClearCode) {
            phase_ = Phase::AfterClear;
            break;
          }
          if (code == kEndCode) return End();
          if (!Take(code)) return Damaged();
          if (written_ >= soft) return Stop::Room;
          break;
        default:
          return phase_ == Phase::Ended ? Stop::End : Stop::Damaged;
      }
    }
  }

  // One code with every check; false when the source ran out first. The general reader loads
  // 4 bytes per code; the last few bytes of the source go through a zero-padded copy of the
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

  // A data code with every check; false for a code the stream cannot hold.
  bool Take(uint32_t code) {
    uint32_t stringSize;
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

  // Ordinary codes in runs that need no checks of the source's end, the width or the
  // window's room: each run stays within one width, its 8-byte loads inside the source, and
  // its strings (at most 1024 bytes each, plus 16 bytes of overshoot) inside the window.
  // Stops before the first code it leaves to the general step, or after the run that
  // brought the window to `soft` bytes: the bytes past it wait in the window.
  void FastRuns(uint64_t soft) {
    Cursor c{position_, next_, out_ + written_, prev_, prevSize_};
    // The first run takes single-byte groups first when the output so far came to at most 1.25
    // bytes per code (counting codes as 12 bits, at most as many as there were): after a
    // dictionary reset, data that hardly compresses stays so.
    bool bytesFirst = (uint64_t{base_} + written_) * 4 * 12 <= (bitsBefore_ + position_ - sourceStart_) * 5;
    for (;;) {
      // The width grows when next reaches 511, 1023 and 2047; at 4096 no slot is left.
      const uint32_t widthEnd = c.next < 511 ? 511 : c.next < 1023 ? 1023 : c.next < 2047 ? 2047 : kSlots;
      const int width = DecoderWidth(c.next);
      const auto filled = static_cast<uint32_t>(c.dst - out_);
      const uint32_t room = limit_ - filled;
      if (c.next >= kSlots || c.position >= fastBits_ || room <= kBlockStringLimit + 16 ||
          c.prevSize >= kBlockStringLimit || filled >= soft) {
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

  Phase phase_ = Phase::Header;
  std::array<unsigned char, kHeaderSize> head_{};
  size_t headLength_ = 0;

  // The source the codes are read from now: the input, or the carried bytes and the input
  // after them.
  const unsigned char* codes_ = nullptr;
  size_t codeBytes_ = 0;
  size_t fastBytes_ = 0;   // 4-byte loads starting below here stay inside the source
  uint64_t fastBits_ = 0;  // 8-byte loads starting below this bit stay inside the source
  std::array<unsigned char, 8> tail_{};
  uint64_t position_ = 0;
  uint64_t sourceStart_ = 0;
  uint64_t bitsBefore_ = 0;  // code bits read from earlier sources
  // The bytes of a code the last input ended in, and then the start of the next input.
  std::array<unsigned char, 24> carry_{};
  uint32_t carryLength_ = 0;
  uint32_t bit_ = 0;  // where the next code starts in the first byte not taken

  // The window: n bytes in all pass through it. limit is its room: what is left of n or of
  // the window, whichever is less.
  unsigned char* out_ = nullptr;
  uint32_t capacity_ = 0;
  bool inPlace_ = false;
  uint32_t n_ = 0;
  uint32_t limit_ = 0;
  uint32_t base_ = 0;       // bytes of the output before the window's start
  uint32_t written_ = 0;    // bytes in the window
  uint32_t delivered_ = 0;  // of those, bytes copied out

  Slots slots_;
  uint32_t next_ = kFirstFree;
  const unsigned char* prev_ = nullptr;  // where the previous code's string was written
  uint32_t prevSize_ = 0;
};

}  // namespace
}  // namespace block

struct BlockDecoder::State {
  block::Decoder decoder;
};

BlockDecoder::BlockDecoder() : state_(std::make_unique<State>()) {}
BlockDecoder::~BlockDecoder() = default;

void BlockDecoder::Begin(std::span<unsigned char> window) { state_->decoder.Begin(window, false); }

BlockDecoder::Step BlockDecoder::Update(std::span<const unsigned char> input, std::span<unsigned char> out) {
  return state_->decoder.Update(input, out);
}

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
  if (!n || out.size() != *n) return false;
  // The whole output is the window: the bytes are decoded where they belong, nothing copied.
  block::Decoder decoder;
  decoder.Begin(out, true);
  decoder.Update(stream, out);
  return decoder.Ended();
}

size_t BlockDecodeWindowSize(uint32_t n) {
  return std::max<size_t>(std::min(n, block::kStartOverAt + block::kSegmentBound), 1);
}
