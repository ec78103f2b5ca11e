// The LZW block coder: "NEON", the decoded length, then 9- to 12-bit codes packed least
// significant bit first into bytes filled from their top bit.
//
// The encoder finds strings with a table of children, (prefix code, next byte) -> code,
// instead of a sorted index of whole strings: the dictionary is prefix-closed and every
// added string is new, so both answer every look-up the same way and the streams are
// identical. The decoder keeps each code as a place and length in its own output, since
// every dictionary string has already been written there once; away from the ends of the
// stream and of the output it reads each code with one 8-byte load and copies strings in
// whole 16-byte moves.
//
// String limit: a slot holds at most 1024 bytes. When the encoder's current string has
// reached that length and cannot grow, it writes the string's code and then a ClearCode at
// the width the decoder will read it with, instead of adding a 1025-byte string. Streams
// whose strings stay within the limit are unaffected.
#include "archive/archive.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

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

// Writes codes most significant bit first (each code already bit-reversed). Every Put
// stores four bytes, whole or partial, so the output needs 4 bytes of slack; a partial byte
// is rewritten by the next Put with the same leading bits.
class BitWriter {
 public:
  explicit BitWriter(unsigned char* out) : out_(out) {}
  void Put(uint32_t code, int width) {
    accumulator_ = accumulator_ << width | (kReverse12[code] >> (kMaxWidth - width));
    bits_ += width;
    const uint32_t top = __builtin_bswap32(static_cast<uint32_t>(accumulator_ << (32 - bits_)));
    std::memcpy(out_ + position_, &top, 4);  // big-endian: the first bit lands in the top
    position_ += bits_ >> 3;
    bits_ &= 7;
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

// The encoder's dictionary as a trie: child[prefix * 256 + byte] is the code of prefix+byte,
// 0 when absent (no added string has a code below 258). A reset clears only the places
// listed in `filled`, so it costs no more than the strings added.
struct EncoderTable {
  std::array<uint16_t, kSlots * 256> child{};
  std::array<uint32_t, kSlots> filled;
};

// Progress: one dot each time ((j + 1) * 10) / n grows, at most ten per stream. DotAt is the
// count of bytes done at which the next dot is due.
class Progress {
 public:
  explicit Progress(uint64_t n) : n_(n) { Aim(); }
  uint64_t DotAt() const { return dotAt_; }
  void Dot(uint64_t done) {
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
  // Every data code but the last takes at least one input byte; beside them come the first
  // ClearCode, one ClearCode per reset (each after 3836 codes) or string-limit cut (each
  // after 1024 bytes), the last code and EndCode: n + n / 512 + 8 codes of 12 bits bound it,
  // plus the 4 bytes of slack the bit writer stores past its position.
  const size_t codes = size_t{length} + length / 512 + 8;
  const size_t capacity = 8 + (codes * 12 + 7) / 8 + 4;
  unsigned char* out = static_cast<unsigned char*>(std::calloc(capacity, 1));
  if (!out) return nullptr;
  std::memcpy(out, "NEON", 4);
  PutLE32(out + 4, length);

  // One workspace for all calls, left empty after each (as with the coder's static
  // workspace, one encoding runs at a time): small inputs do not pay for clearing 2 MB.
  static const std::unique_ptr<EncoderTable> table = std::make_unique<EncoderTable>();
  // Raw pointers and a local count: the output is written through unsigned char, which may
  // alias anything, so members reached through `table` would be reloaded after every store.
  uint16_t* const child = table->child.data();
  uint32_t* const filled = table->filled.data();
  uint32_t filledCount = 0;
  uint32_t next = kFirstFree;
  int width = 9;
  uint32_t widthEnd = 512;  // the next at which width grows
  auto reset = [&] {
    for (uint32_t i = 0; i < filledCount; ++i) child[filled[i]] = 0;
    filledCount = 0;
    next = kFirstFree;
    width = 9;
    widthEnd = 512;
  };

  BitWriter bits(out + 8);
  bits.Put(kClearCode, width);

  Progress progress(length);
  if (length == 0) {
    // The empty string has no code: all ones at the current width stands in for it.
    bits.Put((1u << width) - 1, width);
  } else {
    uint32_t w = input[0];
    uint32_t wLength = 1;
    if (progress.DotAt() == 1) progress.Dot(1);
    uint32_t j = 1;
    while (j < length) {
      // Byte j is preceded by a dot when j + 1 reaches DotAt: run up to there without looking
      // at the progress per byte.
      const uint32_t stop = static_cast<uint32_t>(std::min<uint64_t>(length, progress.DotAt() - 1));
      for (; j < stop; ++j) {
        // Branch-free step: whether w+c is known decides by selection, not by a jump, since
        // it is as good as random on real data. A known string writes nothing (width 0) and
        // stores its own code again.
        const uint32_t c = input[j];
        const uint32_t key = w << 8 | c;
        const uint32_t found = child[key];
        const bool known = found != 0;
        if (wLength >= kBlockStringLimit && !known) {
          // w cannot grow past a slot: start over. The decoder has added one more string
          // than this side by now, so the ClearCode goes at the width it reads with.
          bits.Put(w, width);
          bits.Put(kClearCode, EncoderWidth(next + 1));
          reset();
          w = c;
          wLength = 1;
          continue;
        }
        bits.Put(known ? 0 : w, known ? 0 : width);
        child[key] = static_cast<uint16_t>(known ? found : next);
        filled[filledCount] = key;
        filledCount += known ? 0 : 1;
        next += known ? 0 : 1;
        // The width follows next, which grows by at most one per byte.
        width += next == widthEnd;
        widthEnd += next == widthEnd ? widthEnd : 0;
        w = known ? found : c;
        wLength = known ? wLength + 1 : 1;
        if (wLength >= kBlockStringLimit && known) std::fputs("Aiee\n", stdout);
        if (next == kResetAt) {
          bits.Put(kClearCode, width);
          reset();
        }
      }
      if (j < length) progress.Dot(uint64_t{j} + 1);
    }
    bits.Put(w, width);
  }
  bits.Put(kEndCode, width);
  reset();  // leaves the shared workspace empty for the next call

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

  // The general reader loads 4 bytes per code; the last few bytes of the stream go through a
  // zero-padded copy of the tail so that no load passes the end.
  const unsigned char* const codes = stream + 8;
  const size_t codeBytes = streamLength - 8;
  const size_t fastBytes = codeBytes >= 4 ? codeBytes - 3 : 0;  // loads starting below here fit
  std::array<unsigned char, 8> tail{};
  std::memcpy(tail.data(), codes + fastBytes, codeBytes - fastBytes);
  const uint64_t bitLimit = uint64_t{codeBytes} * 8;
  uint64_t bitPosition = 0;
  auto read = [&](int width, uint32_t* code) {
    if (bitPosition + static_cast<uint64_t>(width) > bitLimit) return false;
    const size_t byte = bitPosition >> 3;
    const unsigned char* p = byte < fastBytes ? codes + byte : tail.data() + (byte - fastBytes);
    const uint32_t word = uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
    const uint32_t raw = (word << (bitPosition & 7)) >> (32 - width);
    *code = kReverse12[raw << (kMaxWidth - width)];
    bitPosition += static_cast<uint64_t>(width);
    return true;
  };
  // The fast loop loads 8 bytes per code: it runs while such a load stays inside the stream.
  const uint64_t fastBits = codeBytes >= 8 ? uint64_t{codeBytes - 7} * 8 : 0;

  // Exactly n bytes for the caller (one when n is 0, so that the block is never null).
  FileBuffer out(static_cast<unsigned char*>(std::malloc(std::max<size_t>(n, 1))));
  if (!out) return nullptr;
  unsigned char* const o = out.get();

  // Every code names a string already written: single bytes point into kAlphabet, added
  // strings into the output. The control codes have no string (size 0, which the fast loop's
  // room check refuses, so that they go through the general step).
  static const std::array<unsigned char, 256 + 16> kAlphabet = [] {
    std::array<unsigned char, 256 + 16> bytes{};
    for (int i = 0; i < 256; ++i) bytes[static_cast<size_t>(i)] = static_cast<unsigned char>(i);
    return bytes;
  }();
  constexpr uint32_t kNoString = 0;
  std::array<const unsigned char*, kSlots> where;
  std::array<uint32_t, kSlots> size;
  for (uint32_t i = 0; i < 256; ++i) {
    where[i] = kAlphabet.data() + i;
    size[i] = 1;
  }
  size[kClearCode] = size[kEndCode] = kNoString;
  where[kClearCode] = where[kEndCode] = kAlphabet.data();

  uint32_t next = kFirstFree;
  int width = 9;
  uint32_t written = 0;
  const unsigned char* prev = o;  // where the previous code's string was written
  uint32_t prevSize = 0;
  uint32_t code;

  // The stream starts with ClearCode; after each one comes EndCode, another ClearCode, a
  // string-less code followed by EndCode (the empty input), or a single byte that starts the
  // next run of codes.
  auto afterClear = [&](bool* ended) {
    for (;;) {
      next = kFirstFree;
      width = 9;
      if (!read(width, &code)) return false;
      if (code == kClearCode) continue;
      if (code == kEndCode) {
        *ended = true;
        return true;
      }
      if (code >= 256) {
        if (!read(width, &code) || code != kEndCode) return false;
        *ended = true;
        return true;
      }
      if (written >= n) return false;
      o[written] = static_cast<unsigned char>(code);
      prev = o + written++;
      prevSize = 1;
      return true;
    }
  };

  if (!read(width, &code) || code != kClearCode) return nullptr;
  bool ended = false;
  if (!afterClear(&ended)) return nullptr;
  while (!ended) {
    // Fast loop: ordinary codes while the next add is allowed, the 8-byte load fits and the
    // output has 16 bytes of room past the string. The slot the step adds (the previous
    // string plus one byte) is filled before the code is read: when the code is that very
    // slot, the string is the previous one plus its own first byte, copied from right
    // before the place it is written to.
    {
      // Local copies: the state the lambdas capture lives in memory, these in registers.
      uint64_t fastPosition = bitPosition;
      uint32_t fastNext = next;
      int fastWidth = width;
      uint32_t fastWritten = written;
      const unsigned char* fastPrev = prev;
      uint32_t fastPrevSize = prevSize;
      // The width grows when next reaches 511, 1023 and 2047; at 4096 no slot is left.
      auto widthEnd = [](uint32_t at) -> uint32_t {
        return at < 511 ? 511 : at < 1023 ? 1023 : at < 2047 ? 2047 : kSlots;
      };
      uint32_t fastWidthEnd = widthEnd(fastNext);
      uint32_t fastMask = (1u << fastWidth) - 1;
      while (fastPosition < fastBits && fastPrevSize < kBlockStringLimit) {
        if (fastNext >= fastWidthEnd) {
          if (fastNext >= kSlots) break;
          fastWidthEnd = widthEnd(fastNext);
          fastWidth = 9 + (fastNext >= 511) + (fastNext >= 1023) + (fastNext >= 2047);
          fastMask = (1u << fastWidth) - 1;
        }
        where[fastNext] = fastPrev;
        size[fastNext] = fastPrevSize + 1;
        uint64_t word;
        std::memcpy(&word, codes + (fastPosition >> 3), 8);
        word = __builtin_bswap64(word) << (fastPosition & 7);
        const uint32_t fast = kReverse12[word >> 52] & fastMask;
        if (fast > fastNext) break;
        const uint32_t stringSize = size[fast];
        // Room for the string and 16 bytes of overshoot; a control code's size fails too.
        if (n - fastWritten <= 16 || stringSize - 1 >= n - fastWritten - 16) break;
        unsigned char* const dst = o + fastWritten;
        const unsigned char* const src = where[fast];
        // Whole 16-byte moves: the source ends at or before dst (the new slot's last byte
        // is dst[0] itself, fixed up below), and the output has room for the overshoot.
        uint32_t i = 0;
        do {
          unsigned char chunk[16];
          std::memcpy(chunk, src + i, 16);
          std::memcpy(dst + i, chunk, 16);
          i += 16;
        } while (i < stringSize);
        if (fast == fastNext) dst[stringSize - 1] = dst[0];
        fastPosition += static_cast<uint64_t>(fastWidth);
        ++fastNext;
        fastPrev = dst;
        fastPrevSize = stringSize;
        fastWritten += stringSize;
      }
      bitPosition = fastPosition;
      next = fastNext;
      width = 9 + (next >= 511) + (next >= 1023) + (next >= 2047);
      written = fastWritten;
      prev = fastPrev;
      prevSize = fastPrevSize;
    }

    // General step: one code of any kind, with every check.
    if (!read(width, &code)) return nullptr;  // ran out before EndCode
    uint32_t stringSize;
    if (code == kClearCode) {
      if (!afterClear(&ended)) return nullptr;
      continue;
    } else if (code == kEndCode) {
      break;
    } else if (code < next) {
      stringSize = size[code];
      if (stringSize > n - written) return nullptr;
      std::memcpy(o + written, where[code], stringSize);
    } else if (code == next) {
      // The string being defined: the previous one plus its own first byte.
      stringSize = prevSize + 1;
      if (stringSize > n - written) return nullptr;
      std::memcpy(o + written, prev, prevSize);
      o[written + prevSize] = prev[0];
    } else {
      return nullptr;  // a code above next
    }
    // The previous string plus this one's first byte sits right where the previous one was
    // written.
    if (next >= kSlots || prevSize >= kBlockStringLimit) return nullptr;
    where[next] = prev;
    size[next] = prevSize + 1;
    ++next;
    width = 9 + (next >= 511) + (next >= 1023) + (next >= 2047);
    prev = o + written;
    prevSize = stringSize;
    written += stringSize;
  }
  if (written != n) return nullptr;
  *length = n;
  return out.release();
}
