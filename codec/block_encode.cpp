// The block encoder (the stream is described in codec/block_format.h).
//
// It finds strings with (prefix code, next byte) -> code look-ups instead of a sorted index
// of whole strings: the dictionary is prefix-closed and every added string is new, so both
// answer every look-up the same way and the streams are identical. It goes a whole string at
// a time. Every string starts with a single byte, and its first look-up, the two-byte string,
// comes from a direct 64K table indexed by the input itself (so it does not wait for the
// previous look-up); longer strings are found in a hash table small enough for the
// first-level cache. The bit writer takes each code's stream bits from a table per width and
// stores eight bytes per code, branch-free.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <memory>

#include "codec/block_format.h"

namespace block {
namespace {

// Each code as the stream holds it at each width, with the width in the top four bits so that
// one value carries both: kStreamCodes[width - 9][code] is width << 12 | the code's `width`
// bits reversed. A row pointer steps to the next width by adding 4096.
constexpr std::array<std::array<uint16_t, 4096>, 4> kStreamCodes = [] {
  std::array<std::array<uint16_t, 4096>, 4> tables{};
  for (int width = 9; width <= kMaxWidth; ++width) {
    for (uint32_t v = 0; v < 4096; ++v) {
      tables[static_cast<size_t>(width - 9)][v] =
          static_cast<uint16_t>(width << 12 | kReverse12[v] >> (kMaxWidth - width));
    }
  }
  return tables;
}();

// Writes codes most significant bit first: the bits go to base + position / 8 on, position % 8
// bits into that byte. Every Put stores eight bytes, whole or partial, so the output needs 8
// bytes of slack; a partial byte is rewritten by the next Put with the same leading bits. A
// plain value, so that the hot loop keeps it in registers.
struct BitWriter {
  unsigned char* base;
  uint64_t position;
  uint64_t accumulator;

  // A code from kStreamCodes: its bits and its width in one value.
  void Put(uint32_t streamCode) {
    const int width = static_cast<int>(streamCode >> 12);
    accumulator = accumulator << width | (streamCode & 0xFFF);
    const uint64_t pending = (position & 7) + static_cast<uint64_t>(width);
    StoreBigEndian64(base + (position >> 3), accumulator << (64 - pending));
    position += static_cast<uint64_t>(width);
  }
  void Put(uint32_t code, int width) { Put(kStreamCodes[static_cast<size_t>(width - 9)][code]); }
  // The first byte not yet complete. The bytes before it are final; the writer rewrites that
  // byte whole from its own bits with the next code, so it may be moved.
  unsigned char* Position() const { return base + (position >> 3); }
  void MoveTo(unsigned char* out) {
    base = out;
    position &= 7;
  }
  // Returns the end of the stream: the byte that holds the last bit, or a zero byte after a
  // completed one.
  unsigned char* Finish() {
    unsigned char* const out = Position();
    const uint64_t bits = position & 7;
    *out = bits > 0 ? static_cast<unsigned char>(accumulator << (8 - bits)) : 0;
    return out + 1;
  }
};

// The encoder's dictionary, in two parts. The two-byte strings sit in a direct table at
// [second byte << 8 | first byte], so that a string's first look-up takes its index from a
// little-endian 16-bit load of the input. Longer strings, (prefix code >= 258, byte), go into
// a small hash table that stays in the first-level cache: buckets of two 32-bit slots, each
// (prefix << 8 | byte) << 12 | code, probed bucket after bucket up to the first bucket with an
// empty slot (no deletions between resets, so a string is never past such a bucket). At most
// 3836 strings are added between resets, so the table is never more than half full.
//
// Resets come every 3836 codes, as often as every 3836 bytes of data that hardly compresses,
// so they must not clear 128 KiB each time: a pair place holds generation << 12 | code and
// counts only in its own generation (1 to 15), and a reset starts the next one; the table is
// cleared once every 15 resets. The hash slots in use are listed in `filled` and cleared one
// by one, or all at once when they are many.
constexpr uint32_t kBuckets = 4096;
constexpr uint32_t kEmpty = 0xFFFFFFFF;  // an empty hash slot: xor with a key never gives a code
constexpr uint32_t kGenerations = 16;

struct Dictionary {
  Dictionary() { longer.fill(kEmpty); }
  std::array<uint16_t, 65536> pair{};
  std::array<uint32_t, size_t{kBuckets} * 2> longer;
  std::array<uint32_t, kSlots> filled;  // the places of the hash slots in use
  uint32_t filledCount = 0;
  uint32_t generation = 1;

  // Empties the dictionary for the next generation; returns the tag of a fresh one,
  // generation << 12 | kFirstFree.
  uint32_t Reset() {
    if (filledCount > 1024) {
      longer.fill(kEmpty);
    } else {
      for (uint32_t i = 0; i < filledCount; ++i) longer[filled[i]] = kEmpty;
    }
    filledCount = 0;
    if (++generation == kGenerations) {
      pair.fill(0);
      generation = 1;
    }
    return generation << 12 | kFirstFree;
  }
};

// The first bucket of prefix+byte: the prefix, the only part that comes out of the previous
// look-up, goes in with a single xor; the byte's share comes from the input alone.
inline uint32_t BucketOf(uint32_t prefix, uint32_t byte) {
  return (prefix ^ ((byte * 0x9E3779B1u) >> 20)) & (kBuckets - 1);
}

// The code of prefix+byte (prefix >= 258), or 0 when absent, with *slot then the empty place
// it would be added at.
inline uint32_t FindLonger(Dictionary& d, uint32_t prefix, uint32_t byte, uint32_t** slot) {
  const uint32_t k = (prefix << 8 | byte) << 12;
  for (uint32_t b = BucketOf(prefix, byte);; b = (b + 1) & (kBuckets - 1)) {
    uint32_t* const p = d.longer.data() + size_t{2} * b;
    const uint32_t d0 = p[0] ^ k;
    const uint32_t d1 = p[1] ^ k;
    const uint32_t found = d0 < kSlots ? d0 : d1 < kSlots ? d1 : 0;
    if (found) return found;
    if (p[1] == kEmpty) {
      *slot = p[0] == kEmpty ? p : p + 1;
      return 0;
    }
  }
}

// Where the string loop stopped.
enum class Stop {
  Mark,       // p reached the stop mark
  Reset,      // 4094 codes in use: ClearCode written, the dictionary must start over
  LongString  // the current string reached the slot limit or the end of the input
};

// The string loop's whole state, kept in registers: the position as a pointer, the dictionary
// tag (generation and next code in one word, the very value a pair place takes), the codes of
// the current width, and the bit writer.
struct Cursor {
  const unsigned char* p;  // the byte after the current string, which is p[-1] alone
  uint32_t tagNext;
  const uint16_t* streamCodes;  // kStreamCodes row of the current width
  BitWriter bits;
  uint32_t code;                   // with Stop::LongString: the string's code ...
  const unsigned char* stringEnd;  // ... and the byte after it
};

// The hot loop: whole strings from p - 1 on until p reaches `stop`, strings ending before
// inputEnd. A string's first look-up, the pair, is indexed by the input alone. It makes no
// calls, and stops for the rare steps that do: a reset and a string that reached the slot
// limit or the end of the input. Kept out of line, so that the registers are the loop's own
// and not shared with what the caller keeps around it.
[[gnu::noinline]] Stop RunStrings(Dictionary& d, Cursor* cursor, const unsigned char* stop,
                                  const unsigned char* inputEnd) {
  // A local copy: the stores into the output may alias anything reached through a pointer.
  Cursor c = *cursor;
  Stop why = Stop::Mark;
  while (c.p < stop) {
    const unsigned char* const p = c.p;
    const uint32_t index = uint32_t{p[-1]} | uint32_t{p[0]} << 8;
    const uint32_t pair = d.pair[index];
    if ((pair ^ c.tagNext) >= kSlots) {  // not of this generation: the string is p[-1] alone
      c.bits.Put(c.streamCodes[p[-1]]);
      d.pair[index] = static_cast<uint16_t>(c.tagNext);
      c.p = p + 1;
    } else {
      uint32_t code = pair & (kSlots - 1);
      // Extend by *t while the string stays in a slot and in the input.
      const unsigned char* const limit =
          inputEnd - p > ptrdiff_t{kBlockStringLimit - 1} ? p + (kBlockStringLimit - 1) : inputEnd;
      const unsigned char* t = p + 1;
      uint32_t* slot = nullptr;
      for (; t != limit; ++t) {
        const uint32_t found = FindLonger(d, code, *t, &slot);
        if (found == 0) break;
        code = found;
      }
      if (t == limit) {
        c.code = code;
        c.stringEnd = t;
        why = Stop::LongString;
        break;
      }
      c.bits.Put(c.streamCodes[code]);
      *slot = (code << 8 | *t) << 12 | (c.tagNext & (kSlots - 1));
      d.filled[d.filledCount++] = static_cast<uint32_t>(slot - d.longer.data());
      c.p = t + 1;
    }
    ++c.tagNext;
    const uint32_t next = c.tagNext & (kSlots - 1);
    if ((next & (next - 1)) == 0 && next >= 512) c.streamCodes += 4096;  // 512, 1024, 2048: one bit wider
    if (next == kResetAt) {
      c.bits.Put(c.streamCodes[kClearCode]);
      why = Stop::Reset;
      break;
    }
  }
  *cursor = c;
  return why;
}

}  // namespace

}  // namespace block

// The encoder's state between steps: the dictionary, the tag and width of the next code, the
// bits of the last byte not yet complete.
struct BlockEncoder::State {
  block::Dictionary d;
  uint32_t tagNext = 0;
  const uint16_t* streamCodes = block::kStreamCodes[0].data();
  block::BitWriter bits{nullptr, 0, 0};
  bool finished = true;
};

BlockEncoder::BlockEncoder() : state_(std::make_unique<State>()) {}
BlockEncoder::~BlockEncoder() = default;

size_t BlockEncoder::Begin(uint32_t length, std::span<unsigned char> out) {
  using namespace block;
  State& s = *state_;
  std::memcpy(out.data(), kSignature, sizeof kSignature);
  PutLE32(out.data() + 4, length);
  s.bits = BitWriter{out.data() + kHeaderSize, 0, 0};
  s.bits.Put(kClearCode, 9);
  if (length == 0) {
    s.bits.Put(511, 9);  // the empty string has no code: all ones stands in for it
    s.bits.Put(kEndCode, 9);
    s.finished = true;
    return static_cast<size_t>(s.bits.Finish() - out.data());
  }
  // A fresh generation: whatever an abandoned stream left counts no more.
  s.tagNext = s.d.Reset();
  s.streamCodes = kStreamCodes[0].data();
  s.finished = false;
  return static_cast<size_t>(s.bits.Position() - out.data());
}

BlockEncoder::Step BlockEncoder::Update(std::span<const unsigned char> input, bool last, std::span<unsigned char> out) {
  using namespace block;
  State& s = *state_;
  Step step;
  if (s.finished) {
    step.finished = true;
    return step;
  }
  // Without the end of the input in hand, only strings with a whole slot's reach of input
  // after their start are taken, so that none ends early for want of bytes.
  if (input.empty() || (!last && input.size() <= kBlockStringLimit + 1)) return step;
  s.bits.MoveTo(out.data());
  const unsigned char* const inputEnd = input.data() + input.size();
  const unsigned char* const mark = last ? inputEnd : inputEnd - kBlockStringLimit;
  Cursor c{input.data() + 1, s.tagNext, s.streamCodes, s.bits, 0, nullptr};
  for (;;) {
    const Stop stop = RunStrings(s.d, &c, mark, inputEnd);
    if (stop == Stop::Reset) {
      c.tagNext = s.d.Reset();
      c.streamCodes = kStreamCodes[0].data();
      continue;
    }
    if (stop == Stop::LongString) {
      const unsigned char* const end = c.stringEnd;
      const bool atLimit = end - c.p == ptrdiff_t{kBlockStringLimit - 1};
      c.bits.Put(c.streamCodes[c.code]);
      if (end == inputEnd) {  // only with the end of the input in hand
        step.longString = atLimit;
        step.finished = true;
        break;
      }
      // A string at the limit cannot grow: cut it with a ClearCode at the width the decoder
      // reads it with, since that side has added one more string by then.
      c.bits.Put(kClearCode, EncoderWidth((c.tagNext & (kSlots - 1)) + 1));
      c.tagNext = s.d.Reset();
      c.streamCodes = kStreamCodes[0].data();
      c.p = end + 1;
      // The caller hears of it at once, with the input taken up to the string's end.
      step.longString = true;
      break;
    }
    if (last) {
      c.bits.Put(c.streamCodes[c.p[-1]]);  // the last string, a single byte
      step.finished = true;
    }
    break;
  }
  if (step.finished) {
    c.bits.Put(c.streamCodes[kEndCode]);
    step.consumed = input.size();
    step.written = static_cast<size_t>(c.bits.Finish() - out.data());
    s.d.Reset();  // left empty for the next stream
    s.finished = true;
    return step;
  }
  step.consumed = static_cast<size_t>(c.p - 1 - input.data());
  step.written = static_cast<size_t>(c.bits.Position() - out.data());
  s.tagNext = c.tagNext;
  s.streamCodes = c.streamCodes;
  s.bits = c.bits;
  return step;
}

size_t BlockEncodeStepBound(size_t inputSize) { return block::EncodeBound(inputSize); }

size_t BlockEncodeBound(uint32_t length) { return block::EncodeBound(length); }

size_t BlockEncodeWith(BlockEncoder& encoder, std::span<const unsigned char> input, std::span<unsigned char> out,
                       const std::function<void(const BlockEncoder::Step&, uint64_t taken)>& step) {
  if (input.size() > UINT32_MAX || out.size() < block::EncodeBound(input.size())) return 0;
  size_t written = encoder.Begin(static_cast<uint32_t>(input.size()), out);
  uint64_t taken = 0;
  for (bool finished = input.empty(); !finished;) {
    const BlockEncoder::Step s = encoder.Update(input.subspan(taken), true, out.subspan(written));
    taken += s.consumed;
    written += s.written;
    if (step) step(s, taken);
    finished = s.finished;
  }
  return written;
}
