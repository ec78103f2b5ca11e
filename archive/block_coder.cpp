// The LZW block coder: "NEON", the decoded length, then 9- to 12-bit codes packed least
// significant bit first into bytes filled from their top bit.
//
// The encoder finds strings with a hash of (prefix code, next byte) instead of a sorted
// index of whole strings: the dictionary is prefix-closed and every added string is new, so
// both answer every look-up the same way and the streams are identical. The decoder keeps
// each code as a place and length in its own output, since every dictionary string has
// already been written there once.
//
// String limit: a slot holds at most 1024 bytes. When the encoder's current string has
// reached that length and cannot grow, it writes the string's code and then a ClearCode at
// the width the decoder will read it with, instead of adding a 1025-byte string. Streams
// whose strings stay within the limit are unaffected.
#include "archive/archive.h"

#include <array>
#include <cstring>

namespace {

constexpr uint32_t kClearCode = 256;
constexpr uint32_t kEndCode = 257;
constexpr uint32_t kFirstFree = 258;
constexpr uint32_t kResetAt = 4094;
constexpr uint32_t kSlots = 4096;
constexpr int kMaxWidth = 12;

// Bit-reversal of 12-bit values: codes go out least significant bit first while bytes
// fill from the top, so a code is its reversed bits in a most-significant-first stream.
const std::array<uint16_t, 4096> kReverse12 = [] {
  std::array<uint16_t, 4096> table{};
  for (uint32_t v = 0; v < 4096; ++v) {
    uint32_t r = 0;
    for (int b = 0; b < kMaxWidth; ++b) r |= ((v >> b) & 1u) << (kMaxWidth - 1 - b);
    table[v] = static_cast<uint16_t>(r);
  }
  return table;
}();

// Encoder width once `next` codes are in use.
int EncoderWidth(uint32_t next) {
  return next >= 2048 ? 12 : next >= 1024 ? 11 : next >= 512 ? 10 : 9;
}

class BitWriter {
 public:
  explicit BitWriter(unsigned char* out) : out_(out) {}
  void Put(uint32_t code, int width) {
    accumulator_ = accumulator_ << width | (kReverse12[code] >> (kMaxWidth - width));
    bits_ += width;
    while (bits_ >= 8) {
      bits_ -= 8;
      out_[position_++] = static_cast<unsigned char>(accumulator_ >> bits_);
    }
  }
  // The stream ends with the byte that holds the last bit; a completed byte is followed by
  // one more zero byte. Returns the number of code bytes.
  size_t Finish() {
    out_[position_] = bits_ > 0 ? static_cast<unsigned char>(accumulator_ << (8 - bits_)) : 0;
    return position_ + 1;
  }

 private:
  unsigned char* out_;
  size_t position_ = 0;
  uint64_t accumulator_ = 0;
  int bits_ = 0;
};

class BitReader {
 public:
  BitReader(const unsigned char* begin, const unsigned char* end) : p_(begin), end_(end) {}
  bool Get(int width, uint32_t* code) {
    if (bits_ < width) {
      while (bits_ <= 56 && p_ != end_) {
        accumulator_ = accumulator_ << 8 | *p_++;
        bits_ += 8;
      }
      if (bits_ < width) return false;
    }
    bits_ -= width;
    const uint32_t raw = static_cast<uint32_t>(accumulator_ >> bits_) & ((1u << width) - 1);
    *code = kReverse12[raw << (kMaxWidth - width)];
    return true;
  }

 private:
  const unsigned char* p_;
  const unsigned char* end_;
  uint64_t accumulator_ = 0;
  int bits_ = 0;
};

// (prefix code, byte) -> code, open addressing; 8192 places for at most 3836 strings.
class StringTable {
 public:
  static constexpr uint32_t kEmpty = 0xFFFFFFFF;
  void Clear() { slots_.fill(kEmpty); }
  // Returns the code of prefix+byte, or -1 and the place where it would go.
  int32_t Find(uint32_t key, uint32_t* place) const {
    uint32_t h = (key * 0x9E3779B1u) >> (32 - kBits);
    for (;;) {
      const uint32_t slot = slots_[h];
      if (slot == kEmpty) {
        *place = h;
        return -1;
      }
      if (slot >> 12 == key) return static_cast<int32_t>(slot & 0xFFF);
      h = (h + 1) & (kSize - 1);
    }
  }
  void Insert(uint32_t place, uint32_t key, uint32_t code) { slots_[place] = key << 12 | code; }

 private:
  static constexpr int kBits = 13;
  static constexpr uint32_t kSize = 1u << kBits;
  std::array<uint32_t, kSize> slots_;
};

// Progress: one dot each time ((j + 1) * 10) / n grows, at most ten per stream.
class Progress {
 public:
  explicit Progress(uint64_t n) : n_(n) { Aim(); }
  void Step(uint64_t done) {
    if (done != dotAt_) return;
    std::fputs(".", stdout);
    std::fflush(stdout);
    last_ = done * 10 / n_;
    Aim();
  }

 private:
  void Aim() { dotAt_ = last_ >= 10 ? UINT64_MAX : ((last_ + 1) * n_ + 9) / 10; }
  uint64_t n_;
  uint64_t last_ = 0;
  uint64_t dotAt_ = 0;
};

}  // namespace

unsigned char* BlockEncode(const unsigned char* input, uint32_t length, uint32_t* streamLength) {
  // At most one code per input byte, plus the first ClearCode, one ClearCode per reset or
  // string-limit cut, the last code and EndCode: 2n + 8 codes of 12 bits bound it.
  const size_t capacity = 8 + ((2 * size_t{length} + 8) * 12 + 7) / 8 + 2;
  unsigned char* out = static_cast<unsigned char*>(std::calloc(capacity, 1));
  if (!out) return nullptr;
  std::memcpy(out, "NEON", 4);
  PutLE32(out + 4, length);

  auto table = std::make_unique<StringTable>();
  std::array<uint16_t, kSlots> lengths;
  uint32_t next = kFirstFree;
  int width = 9;
  auto reset = [&] {
    table->Clear();
    next = kFirstFree;
    width = 9;
  };

  BitWriter bits(out + 8);
  reset();
  bits.Put(kClearCode, width);
  for (uint32_t i = 0; i < 256; ++i) lengths[i] = 1;

  Progress progress(length);
  if (length == 0) {
    // The empty string has no code: all ones at the current width stands in for it.
    bits.Put((1u << width) - 1, width);
  } else {
    uint32_t w = input[0];
    uint32_t wLength = 1;
    progress.Step(1);
    for (uint32_t j = 1; j < length; ++j) {
      const uint32_t c = input[j];
      progress.Step(uint64_t{j} + 1);
      const uint32_t key = w << 8 | c;
      uint32_t place;
      const int32_t found = table->Find(key, &place);
      if (found >= 0) {
        w = static_cast<uint32_t>(found);
        if (++wLength >= kBlockStringLimit) std::fputs("Aiee\n", stdout);
        continue;
      }
      bits.Put(w, width);
      if (wLength >= kBlockStringLimit) {
        // w cannot grow past a slot: start over. The decoder has added one more string than
        // this side by now, so the ClearCode goes at the width it reads with.
        bits.Put(kClearCode, EncoderWidth(next + 1));
        reset();
      } else {
        table->Insert(place, key, next);
        lengths[next] = static_cast<uint16_t>(wLength + 1);
        ++next;
        if (next == 512 || next == 1024 || next == 2048) ++width;
        if (next == kResetAt) {
          bits.Put(kClearCode, width);
          reset();
        }
      }
      w = c;
      wLength = 1;
    }
    bits.Put(w, width);
  }
  bits.Put(kEndCode, width);

  const size_t total = 8 + bits.Finish();
  if (unsigned char* shrunk = static_cast<unsigned char*>(std::realloc(out, total))) out = shrunk;
  *streamLength = static_cast<uint32_t>(total);
  return out;
}

unsigned char* BlockDecode(const unsigned char* stream, size_t streamLength, uint32_t* length) {
  if (streamLength < 8 || std::memcmp(stream, "NEON", 4) != 0) return nullptr;
  const uint32_t n = GetLE32(stream + 4);
  // Each code takes at least 9 bits and yields at most 1024 bytes: a longer claim is false.
  if (uint64_t{n} > (uint64_t{streamLength - 8} * 8 / 9) * kBlockStringLimit) return nullptr;

  // 32 bytes of slack let short strings be copied in one fixed-size move.
  FileBuffer out(static_cast<unsigned char*>(std::malloc(size_t{n} + 32)));
  if (!out) return nullptr;
  unsigned char* o = out.get();

  std::array<uint32_t, kSlots> place;   // where the code's string was first written
  std::array<uint16_t, kSlots> size{};  // its length
  uint32_t next = kFirstFree;
  int width = 9;

  enum class State { ExpectClear, AfterClear, Empty, Normal } state = State::ExpectClear;
  uint32_t prevPlace = 0;
  uint32_t prevSize = 0;
  uint32_t written = 0;

  BitReader bits(stream + 8, stream + streamLength);
  uint32_t code;
  for (;;) {
    if (!bits.Get(width, &code)) return nullptr;  // ran out before EndCode
    if (code == kEndCode && state != State::ExpectClear) break;
    if (code == kClearCode) {
      next = kFirstFree;
      width = 9;
      state = State::AfterClear;
      continue;
    }
    switch (state) {
      case State::ExpectClear:
      case State::Empty:
        return nullptr;  // no ClearCode first, or data after a string-less code
      case State::AfterClear:
        if (code >= 256) {
          state = State::Empty;  // names an empty slot: outputs nothing (the empty input)
          continue;
        }
        if (written >= n) return nullptr;
        o[written] = static_cast<unsigned char>(code);
        prevPlace = written++;
        prevSize = 1;
        state = State::Normal;
        continue;
      case State::Normal:
        break;
    }
    if (code > next || next >= kSlots || prevSize >= kBlockStringLimit) return nullptr;
    uint32_t stringSize;
    if (code == next) {
      // The string being defined: the previous one plus its own first byte.
      stringSize = prevSize + 1;
      if (stringSize > n - written) return nullptr;
      std::memmove(o + written, o + prevPlace, prevSize);
      o[written + prevSize] = o[prevPlace];
    } else if (code < 256) {
      stringSize = 1;
      if (written >= n) return nullptr;
      o[written] = static_cast<unsigned char>(code);
    } else {
      stringSize = size[code];
      if (stringSize > n - written) return nullptr;
      if (stringSize <= 16) {
        std::memmove(o + written, o + place[code], 16);
      } else {
        std::memcpy(o + written, o + place[code], stringSize);
      }
    }
    // The previous string plus this one's first byte sits right where the previous one was
    // written.
    place[next] = prevPlace;
    size[next] = static_cast<uint16_t>(prevSize + 1);
    ++next;
    if (next == 511 || next == 1023 || next == 2047) ++width;
    prevPlace = written;
    prevSize = stringSize;
    written += stringSize;
  }
  if (written != n) return nullptr;
  *length = n;
  return out.release();
}
