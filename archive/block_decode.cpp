// The block decoder (the stream is described in archive/block_format.h).
//
// It keeps each code as a place and length in its own output, since every dictionary string
// has already been written there once. Away from the ends of the stream and of the output it
// goes through runs of codes of one width with no end checks, reading four codes per 8-byte
// load (each code from a table per width) and copying strings in whole 16-byte moves; where
// nearly every code is a single byte (data that hardly compresses) it goes through stretches
// of such codes four at a time, each four bytes in one store and their slots in three. The
// general step takes one code of any kind with every check: control codes, the ends, and the
// codes the fast runs leave to it.
#include <algorithm>
#include <array>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "archive/block_format.h"

namespace block {
namespace {

// The decoder's reads of `width` bits out of 12: kCodeOf[width - 9][bits] is the code whose
// stream bits are the first `width` of the 12 (the rest belong to the next code).
constexpr std::array<std::array<uint16_t, 4096>, 4> kCodeOf = [] {
  std::array<std::array<uint16_t, 4096>, 4> tables{};
  for (int width = 9; width <= kMaxWidth; ++width) {
    for (uint32_t v = 0; v < 4096; ++v) {
      tables[static_cast<size_t>(width - 9)][v] = static_cast<uint16_t>(kReverse12[v] & ((1u << width) - 1));
    }
  }
  return tables;
}();

// The single bytes' strings, with room for a 16-byte move from the last of them.
constexpr std::array<unsigned char, 256 + 16> kAlphabet = [] {
  std::array<unsigned char, 256 + 16> bytes{};
  for (int i = 0; i < 256; ++i) bytes[static_cast<size_t>(i)] = static_cast<unsigned char>(i);
  return bytes;
}();

// Every code names a string already written: single bytes point into kAlphabet, added strings
// into the output. The control codes have no string (size 0, which the fast runs refuse, so
// that they go through the general step). One more slot than codes: a group of single bytes
// sets the slot of the code after it before knowing whether there is one (at the end of the
// dictionary, there is none).
struct Slots {
  Slots() {
    for (uint32_t i = 0; i < 256; ++i) {
      where[i] = kAlphabet.data() + i;
      size[i] = 1;
    }
    size[kClearCode] = size[kEndCode] = 0;
    where[kClearCode] = where[kEndCode] = kAlphabet.data();
  }
  std::array<const unsigned char*, kSlots + 1> where;
  std::array<uint32_t, kSlots + 1> size;
};

// The state of the fast runs, kept in registers: the bit position, the next slot, where the
// next string goes, and the previous string (the one the next slot extends by one byte).
struct Cursor {
  uint64_t position;
  uint32_t next;
  unsigned char* dst;
  const unsigned char* prev;
  uint32_t prevSize;
};

// The 64 stream bits from `position` on, first bit at the top.
inline uint64_t LoadBits(const unsigned char* codes, uint64_t position) {
  return LoadBigEndian64(codes + (position >> 3)) << (position & 7);
}

// Code k of the four at the top of `word`.
template <int kWidth>
inline uint32_t CodeAt(uint64_t word, int k) {
  return kCodeOf[kWidth - 9][(word << (k * kWidth)) >> 52];
}

// The stream bits 8 and up of each of four codes at the top of a word: all zero when the four
// are single bytes.
template <int kWidth>
constexpr uint64_t kHighBits = [] {
  uint64_t bits = 0;
  for (int k = 0; k < 4; ++k) {
    for (int i = 8; i < kWidth; ++i) bits |= uint64_t{1} << (63 - (k * kWidth + i));
  }
  return bits;
}();

// A single-byte code: the previous string plus this byte is the new slot.
template <int kWidth>
inline void TakeByte(Cursor& c, Slots& s, uint32_t code) {
  s.where[c.next] = c.prev;
  s.size[c.next] = c.prevSize + 1;
  *c.dst = static_cast<unsigned char>(code);
  c.position += kWidth;
  ++c.next;
  c.prev = c.dst;
  c.prevSize = 1;
  ++c.dst;
}

// Any code; false when it is left to the general step. The slot a step adds is filled before
// the code's string is looked up: when the code is that very slot, the string is the previous
// one plus its own first byte, copied from right before the place it is written to.
template <int kWidth>
inline bool TakeString(Cursor& c, Slots& s, uint32_t code) {
  if (code > c.next) return false;
  s.where[c.next] = c.prev;
  s.size[c.next] = c.prevSize + 1;
  const uint32_t stringSize = s.size[code];
  // A control code (no string) or a string of the largest size, after which the next add
  // would pass the limit: both go to the general step. So the previous string is always below
  // the limit here.
  if (stringSize - 1 >= kBlockStringLimit - 1) return false;
  unsigned char* const dst = c.dst;
  const unsigned char* const src = s.where[code];
  // Whole 16-byte moves: the source ends at or before dst (the new slot's last byte is dst[0]
  // itself, fixed up below), and the output has room for the overshoot.
  uint32_t i = 0;
  do {
    unsigned char chunk[16];
    std::memcpy(chunk, src + i, 16);
    std::memcpy(dst + i, chunk, 16);
    i += 16;
  } while (i < stringSize);
  if (code == c.next) dst[stringSize - 1] = dst[0];
  c.position += kWidth;
  ++c.next;
  c.prev = dst;
  c.prevSize = stringSize;
  c.dst += stringSize;
  return true;
}

// Four slots of two bytes each, at `at` to `at + 3`: in three vector stores where the
// processor has them.
inline void SetPairSlots(const unsigned char** where, uint32_t* size, const unsigned char* at) {
#if defined(__SSE2__) && UINTPTR_MAX == UINT64_MAX
  const __m128i place = _mm_set1_epi64x(static_cast<long long>(reinterpret_cast<uintptr_t>(at)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(where), _mm_add_epi64(place, _mm_set_epi64x(1, 0)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(where + 2), _mm_add_epi64(place, _mm_set_epi64x(3, 2)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(size), _mm_set1_epi32(2));
#else
  for (int k = 0; k < 4; ++k) {
    where[k] = at + k;
    size[k] = 2;
  }
#endif
}

// A stretch of groups of four single bytes, from the group at the top of *word on, up to the
// first group that is not (left in *word) or up to runEnd. Each code's slot is the previous
// single byte plus its own: all but the stretch's first slot (set here) are two bytes in a row
// of the output, so a group stores its four bytes in one move and the slots of the next four
// codes (the last of them is the one the code after the group adds, whatever it is) in three.
template <int kWidth>
inline void TakeSingleBytes(Cursor& c, Slots& s, const unsigned char* codes, uint32_t runEnd, uint64_t* word) {
  s.where[c.next] = c.prev;
  s.size[c.next] = c.prevSize + 1;
  for (;;) {
    const unsigned char four[4] = {
        static_cast<unsigned char>(CodeAt<kWidth>(*word, 0)), static_cast<unsigned char>(CodeAt<kWidth>(*word, 1)),
        static_cast<unsigned char>(CodeAt<kWidth>(*word, 2)), static_cast<unsigned char>(CodeAt<kWidth>(*word, 3))};
    std::memcpy(c.dst, four, 4);
    SetPairSlots(&s.where[c.next + 1], &s.size[c.next + 1], c.dst);
    c.dst += 4;
    c.next += 4;
    c.position += uint64_t{4} * kWidth;
    if (c.next + 4 > runEnd) break;
    *word = LoadBits(codes, c.position);
    if ((*word & kHighBits<kWidth>) != 0) break;
  }
  c.prev = c.dst - 1;
  c.prevSize = 1;
}

// The codes of a run up to slot runEnd, its width a constant: one 8-byte load serves four codes
// (at most 7 + 4 * 12 bits). The single-byte shortcut pays where nearly every code is a single
// byte (data that hardly compresses), and costs a mispredicted branch per code elsewhere: the
// caller asks for it when the previous run came to at most 1.25 bytes per code. False when a
// code is left to the general step.
template <int kWidth, bool kBytesFirst>
bool DecodeRun(Cursor* cursor, Slots& s, const unsigned char* codes, uint32_t runEnd) {
  // A local copy: the stores into the output may alias anything reached through a pointer.
  Cursor c = *cursor;
  bool whole = true;
  while (c.next + 4 <= runEnd) {
    uint64_t word = LoadBits(codes, c.position);
    if (kBytesFirst && (word & kHighBits<kWidth>) == 0) {
      TakeSingleBytes<kWidth>(c, s, codes, runEnd, &word);
      if (c.next + 4 > runEnd) break;
    }
    // A group that is not four single bytes takes every code the same way: a second guess per
    // code would go wrong as often as the first.
    if (!TakeString<kWidth>(c, s, CodeAt<kWidth>(word, 0)) || !TakeString<kWidth>(c, s, CodeAt<kWidth>(word, 1)) ||
        !TakeString<kWidth>(c, s, CodeAt<kWidth>(word, 2)) || !TakeString<kWidth>(c, s, CodeAt<kWidth>(word, 3))) {
      whole = false;
      break;
    }
  }
  while (whole && c.next < runEnd) {
    const uint32_t code = CodeAt<kWidth>(LoadBits(codes, c.position), 0);
    if (kBytesFirst && code < 256) {
      TakeByte<kWidth>(c, s, code);
    } else if (!TakeString<kWidth>(c, s, code)) {
      whole = false;
    }
  }
  *cursor = c;
  return whole;
}

template <bool kBytesFirst>
bool DecodeRunOfWidth(int width, Cursor* c, Slots& s, const unsigned char* codes, uint32_t runEnd) {
  switch (width) {
    case 9:
      return DecodeRun<9, kBytesFirst>(c, s, codes, runEnd);
    case 10:
      return DecodeRun<10, kBytesFirst>(c, s, codes, runEnd);
    case 11:
      return DecodeRun<11, kBytesFirst>(c, s, codes, runEnd);
    default:
      return DecodeRun<12, kBytesFirst>(c, s, codes, runEnd);
  }
}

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
