// The LZW block coder: "NEON", the decoded length, then 9- to 12-bit codes packed least
// significant bit first into bytes filled from their top bit.
//
// The encoder finds strings with (prefix code, next byte) -> code look-ups instead of a
// sorted index of whole strings: the dictionary is prefix-closed and every added string is
// new, so both answer every look-up the same way and the streams are identical. It goes a
// whole string at a time. Every string starts with a single byte, and its first look-up, the
// two-byte string, comes from a direct 64K table indexed by the input itself (so it does not
// wait for the previous look-up); longer strings are found in a hash table small enough for
// the first-level cache. Pair places carry a generation, so that a reset (as often as every
// 3836 bytes) clears only the hash slots in use, not the 128 KiB pair table. The bit writer
// takes each code's stream bits from a table per width and stores eight bytes per code,
// branch-free.
//
// The decoder keeps each code as a place and length in its own output, since every
// dictionary string has already been written there once. Away from the ends of the stream
// and of the output it goes through runs of codes of one width with no end checks, reading
// four codes per 8-byte load (each code from a table per width) and copying strings in whole
// 16-byte moves; where nearly every code is a single byte (data that hardly compresses) it
// goes through stretches of such codes four at a time, each four bytes in one store and their
// slots in three. Both coders ask for their large output blocks on huge pages (fewer page
// faults).
//
// String limit: a slot holds at most 1024 bytes. When the encoder's current string has
// reached that length and cannot grow, it writes the string's code and then a ClearCode at
// the width the decoder will read it with, instead of adding a 1025-byte string. Streams
// whose strings stay within the limit are unaffected.
#include "archive/archive.h"

#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <optional>
#include <type_traits>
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

// Each code as the stream holds it at each width, with the width in the top four bits so that
// one value carries both: kStreamCodes[width - 9][code] is width << 12 | the code's `width`
// bits reversed.
const std::array<std::array<uint16_t, 4096>, 4> kStreamCodes = [] {
  std::array<std::array<uint16_t, 4096>, 4> tables{};
  for (int width = 9; width <= kMaxWidth; ++width) {
    for (uint32_t v = 0; v < 4096; ++v) {
      tables[static_cast<size_t>(width - 9)][v] =
          static_cast<uint16_t>(width << 12 | kReverse12[v] >> (kMaxWidth - width));
    }
  }
  return tables;
}();

// The same for the decoder's reads of `width` bits out of 12: kCodeOf[width - 9][bits] is the
// code whose stream bits are the first `width` of the 12 (the rest belong to the next code).
const std::array<std::array<uint16_t, 4096>, 4> kCodeOf = [] {
  std::array<std::array<uint16_t, 4096>, 4> tables{};
  for (int width = 9; width <= kMaxWidth; ++width) {
    for (uint32_t v = 0; v < 4096; ++v) {
      tables[static_cast<size_t>(width - 9)][v] = static_cast<uint16_t>(kReverse12[v] & ((1u << width) - 1));
    }
  }
  return tables;
}();

// Encoder width once `next` codes are in use.
int EncoderWidth(uint32_t next) {
  return next >= 2048 ? 12 : next >= 1024 ? 11 : next >= 512 ? 10 : 9;
}

// An unaligned 64-bit store. Its type is a plain 64-bit integer, not a character type, so
// the compiler knows it cannot change the coder's own counters and tables (all of other
// types), which it then keeps in registers instead of reloading them after every store.
typedef uint64_t Unaligned64 __attribute__((aligned(1)));

// Writes codes most significant bit first (each code already bit-reversed). Every Put
// stores eight bytes, whole or partial, so the output needs 8 bytes of slack; a partial byte
// is rewritten by the next Put with the same leading bits.
class BitWriter {
 public:
  // The writer's state as a plain value, for a hot loop to keep in registers: the bits go to
  // base + position / 8 on, position % 8 bits into that byte.
  struct State {
    unsigned char* base;
    uint64_t position;
    uint64_t accumulator;
    // `streamBits` as the stream holds them (the code's bits reversed), `width` of them.
    void Put(uint64_t streamBits, int width) {
      accumulator = accumulator << width | streamBits;
      const uint64_t pending = (position & 7) + static_cast<uint64_t>(width);
      // big-endian: the first bit lands in the top
      *reinterpret_cast<Unaligned64*>(base + (position >> 3)) = __builtin_bswap64(accumulator << (64 - pending));
      position += static_cast<uint64_t>(width);
    }
  };

  explicit BitWriter(unsigned char* out) : state_{out, 0, 0} {}
  void Put(uint32_t code, int width) { state_.Put(kStreamCodes[static_cast<size_t>(width - 9)][code] & 0xFFF, width); }
  State Save() const { return state_; }
  void Restore(const State& state) { state_ = state; }
  // The first byte not yet complete. The bytes before it are final; the writer rewrites that
  // byte whole from its own bits with the next code, so it may be moved.
  unsigned char* Position() const { return state_.base + (state_.position >> 3); }
  void MoveTo(unsigned char* out) {
    state_.base = out;
    state_.position &= 7;
  }
  // The stream ends with the byte that holds the last bit; a completed byte is followed by
  // one more zero byte. Returns the end of the code bytes.
  unsigned char* Finish() {
    unsigned char* const out = Position();
    const uint64_t bits = state_.position & 7;
    *out = bits > 0 ? static_cast<unsigned char>(state_.accumulator << (8 - bits)) : 0;
    return out + 1;
  }

 private:
  State state_;
};

// The encoder's dictionary, in two parts. Every string starts with a single byte, and the
// two-byte strings sit in a direct table at [second byte << 8 | first byte], so that a
// string's first look-up takes its index from a little-endian 16-bit load of the input.
// Longer strings, (prefix code >= 258, byte), go into a small hash table that stays in the
// first-level cache: buckets of two 32-bit slots, each (prefix << 8 | byte) << 12 | code,
// probed bucket after bucket up to the first bucket with an empty slot (no deletions between
// resets, so a string is never past such a bucket). At most 3836 strings are added between
// resets, so the table is never more than half full.
//
// Resets come every 3836 codes, as often as every 3836 bytes of data that hardly compresses,
// so they must not clear 128 KiB each time: a pair place holds generation << 12 | code and
// counts only in its own generation (1 to 15), and a reset starts the next one; the table is
// cleared once every 15 resets. The hash slots in use are listed in `filled` and cleared one
// by one, or all at once when they are many.
constexpr uint32_t kBuckets = 4096;
constexpr uint32_t kEmpty = 0xFFFFFFFF;  // an empty hash slot: xor with a key never gives a code
constexpr uint32_t kGenerations = 16;

struct EncoderTable {
  EncoderTable() { longer.fill(kEmpty); }
  std::array<uint16_t, 65536> pair{};
  std::array<uint32_t, kBuckets * 2> longer;
  std::array<uint32_t, kSlots> filled;
  uint32_t generation = 1;
};

// The first bucket of prefix+byte: the prefix, the only part that comes out of the previous
// look-up, goes in with a single xor; the byte's share comes from the input alone.
inline uint32_t ByteHash(uint32_t byte) { return (byte * 0x9E3779B1u) >> 20; }
inline uint32_t BucketOf(uint32_t prefix, uint32_t byte) { return (prefix ^ ByteHash(byte)) & (kBuckets - 1); }

// The code of prefix+byte (prefix >= 258), or 0 when absent, with *slot then the empty place
// it would be added at.
inline uint32_t FindLonger(EncoderTable* table, uint32_t prefix, uint32_t byte, uint32_t** slot) {
  const uint32_t k = (prefix << 8 | byte) << 12;
  for (uint32_t b = BucketOf(prefix, byte);; b = (b + 1) & (kBuckets - 1)) {
    uint32_t* const p = table->longer.data() + 2 * b;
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

// Writes a code from kStreamCodes.
inline void PutStreamCode(BitWriter::State* bits, uint32_t streamCode) {
  bits->Put(streamCode & 0xFFF, static_cast<int>(streamCode >> 12));
}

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

// One encoding: the dictionary, the width, the bit writer and the current string w (wLength
// bytes), which ends right before the next byte to look at.
class Encoder {
 public:
  Encoder(EncoderTable* table, unsigned char* out)
      : table_(table), tag_(table->generation << 12), bits_(out) {}

  void Put(uint32_t code) { bits_.Put(code, width_); }
  unsigned char* Finish() { return bits_.Finish(); }
  BitWriter& Bits() { return bits_; }

  // Leaves the shared workspace empty (for this generation); the width and next start over.
  [[gnu::noinline]] void Reset() {
    if (filledCount_ > 1024) {
      table_->longer.fill(kEmpty);
    } else {
      for (uint32_t i = 0; i < filledCount_; ++i) table_->longer[table_->filled[i]] = kEmpty;
    }
    filledCount_ = 0;
    if (++table_->generation == kGenerations) {
      table_->pair.fill(0);
      table_->generation = 1;
    }
    tag_ = table_->generation << 12;
    next_ = kFirstFree;
    width_ = 9;
  }

  // Byte c at the start: the current string is c alone.
  void Start(uint32_t c) {
    w_ = c;
    wLength_ = 1;
  }
  uint32_t Current() const { return w_; }

  // One byte: w+c is either known (w grows) or written out and added. A string at the slot
  // limit that cannot grow is cut instead: written, then a ClearCode at the width the decoder
  // reads it with, since that side has added one more string by then.
  void Step(uint32_t c) {
    uint32_t* slot = nullptr;
    uint32_t found;
    if (w_ < 256) {
      found = table_->pair[c << 8 | w_] ^ tag_;
      found = found < kSlots ? found : 0;
    } else {
      found = FindLonger(table_, w_, c, &slot);
    }
    if (found) {
      w_ = found;
      if (++wLength_ == kBlockStringLimit) std::fputs("Aiee\n", stdout);
      return;
    }
    Put(w_);
    if (wLength_ >= kBlockStringLimit) {
      bits_.Put(kClearCode, EncoderWidth(next_ + 1));
      Reset();
    } else {
      if (w_ < 256) {
        table_->pair[c << 8 | w_] = static_cast<uint16_t>(tag_ | next_);
      } else {
        *slot = (w_ << 8 | c) << 12 | next_;
        table_->filled[filledCount_++] = static_cast<uint32_t>(slot - table_->longer.data());
      }
      Added();
    }
    Start(c);
  }

  // Whole strings from byte j - 1 on while the longest possible one still ends before `stop`;
  // the current string must be the single byte input[j - 1]. A string's first look-up, the
  // pair, is indexed by the input alone. Returns the next j, with the current string again a
  // single byte. Works on local copies: the members would be reloaded after every store.
  uint32_t Run(const unsigned char* input, uint32_t j, uint32_t stop) {
    if (stop <= kBlockStringLimit) return j;
    // The loop's state in as few plain locals as it can be, so that all of it stays in
    // registers: the position as a pointer, the generation and next in one word (the very
    // value a pair place takes), and the bit writer unpacked.
    const unsigned char* p = input + j;  // the byte after the current single-byte string
    const unsigned char* const end = input + (stop - kBlockStringLimit);
    EncoderTable* const table = table_;
    uint32_t tagNext = tag_ | next_;
    // The codes as the stream holds them at the current width, which is in each of them.
    const uint16_t* streamCodes = kStreamCodes[static_cast<size_t>(width_ - 9)].data();
    BitWriter::State bits = bits_.Save();
    // The inner loop makes no calls: locals that live across a call may be kept in memory
    // throughout. It stops for a reset and for a string at the slot limit, the two rare
    // steps that call out, and the outer loop takes them.
    for (;;) {
      const unsigned char* cut = nullptr;  // the last byte of a string at the slot limit
      uint32_t code = 0;
      while (p < end) {
        const uint32_t index = uint32_t{p[-1]} | uint32_t{p[0]} << 8;
        const uint32_t pair = table->pair[index];
        if ((pair ^ tagNext) >= kSlots) {  // not of this generation: the string is p[-1] alone
          PutStreamCode(&bits, streamCodes[p[-1]]);
          table->pair[index] = static_cast<uint16_t>(tagNext);
          ++p;
        } else {
          code = pair & (kSlots - 1);
          const unsigned char* t = p + 1;  // the byte that tries to extend code
          uint32_t* slot;
          for (;;) {
            const uint32_t found = FindLonger(table, code, *t, &slot);
            if (found == 0) break;
            code = found;
            if (++t - p == kBlockStringLimit - 1) break;  // no slot holds a longer string
          }
          if (t - p == kBlockStringLimit - 1) {
            cut = t;
            break;
          }
          PutStreamCode(&bits, streamCodes[code]);
          *slot = (code << 8 | *t) << 12 | (tagNext & (kSlots - 1));
          table->filled[filledCount_++] = static_cast<uint32_t>(slot - table->longer.data());
          p = t + 1;
        }
        ++tagNext;
        const uint32_t next = tagNext & (kSlots - 1);
        if ((next & (next - 1)) == 0 && next >= 512) streamCodes += 4096;  // 512, 1024, 2048: one bit wider
        if (next == kResetAt) {
          PutStreamCode(&bits, streamCodes[kClearCode]);
          break;
        }
      }
      if (cut) {
        // The string from p - 1 to cut has reached the limit: written, then a ClearCode at
        // the width the decoder reads it with.
        std::fputs("Aiee\n", stdout);
        PutStreamCode(&bits, streamCodes[code]);
        PutStreamCode(&bits, kStreamCodes[static_cast<size_t>(EncoderWidth((tagNext & (kSlots - 1)) + 1) - 9)][kClearCode]);
        p = cut + 1;
      } else if ((tagNext & (kSlots - 1)) != kResetAt) {
        break;  // p reached the end
      }
      Reset();  // a fresh dictionary after the ClearCode
      tagNext = tag_ | kFirstFree;
      streamCodes = kStreamCodes[0].data();
    }
    next_ = tagNext & (kSlots - 1);
    width_ = static_cast<int>(streamCodes[0] >> 12);
    bits_.Restore(bits);
    Start(p[-1]);
    return static_cast<uint32_t>(p - input);
  }

  bool AtStringStart() const { return wLength_ == 1; }

 private:
  // After an add: the width follows next, and at 4094 a ClearCode goes out and the
  // dictionary starts over.
  void Added() {
    ++next_;
    if ((next_ & (next_ - 1)) == 0 && next_ >= 512) ++width_;  // 512, 1024, 2048
    if (next_ == kResetAt) {
      Put(kClearCode);
      Reset();
    }
  }

  EncoderTable* table_;
  uint32_t filledCount_ = 0;  // hash slots in use
  uint32_t tag_;              // generation << 12
  uint32_t next_ = kFirstFree;
  int width_ = 9;
  BitWriter bits_;
  uint32_t w_ = 0;
  uint32_t wLength_ = 0;
};

// A block for a coder's output, released by the caller with free. A large block comes
// straight from the kernel and would take one page fault per 4 KiB page on its first write:
// it is aligned to 2 MiB and marked for huge pages, so that the system (where it allows)
// backs it with 2 MiB pages, a few hundred times fewer faults. Advice only: where it is not
// followed nothing changes.
unsigned char* AllocateOutput(size_t size) {
  constexpr size_t kHuge = size_t{2} << 20;
  if (size < kHuge) return static_cast<unsigned char*>(std::malloc(std::max<size_t>(size, 1)));
  void* block = nullptr;
  if (posix_memalign(&block, kHuge, size) != 0) return nullptr;
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  madvise(block, size & ~(size_t{4095}), MADV_HUGEPAGE);
#endif
  return static_cast<unsigned char*>(block);
}

// Every data code but the last takes at least one input byte; beside them come the first
// ClearCode, one ClearCode per reset (each after 3836 codes) or string-limit cut (each after
// 1024 bytes), the last code and EndCode: n + n / 512 + 8 codes of 12 bits bound the stream,
// plus its head and the 8 bytes of slack the bit writer stores past its position.
size_t StreamBound(uint64_t length) {
  const uint64_t codes = length + length / 512 + 8;
  return static_cast<size_t>(8 + (codes * 12 + 7) / 8 + 8);
}

// Encodes into `out`, which has room for StreamBound of the input. With a sink, the input goes
// in pieces of kPieceBytes, and after each the complete stream bytes go to the sink and the
// writer moves back to the start of `out`, so `out` needs room for StreamBound(kPieceBytes).
// Returns the end of the stream in `out`, or null when the sink refused a piece.
constexpr uint32_t kPieceBytes = 128 << 10;
unsigned char* EncodeInto(const unsigned char* input, uint32_t length, unsigned char* out, const BlockSink* sink) {
  std::memcpy(out, "NEON", 4);
  PutLE32(out + 4, length);

  // One workspace for all calls, left empty after each (as with the coder's static
  // workspace, one encoding runs at a time): small inputs do not pay for clearing it.
  static const std::unique_ptr<EncoderTable> table = std::make_unique<EncoderTable>();
  Encoder encoder(table.get(), out + 8);
  struct LeaveEmpty {
    Encoder& encoder;
    ~LeaveEmpty() { encoder.Reset(); }
  } leaveEmpty{encoder};
  encoder.Put(kClearCode);

  Progress progress(length);
  if (length == 0) {
    // The empty string has no code: all ones at the current width stands in for it.
    encoder.Put(511);
  } else {
    encoder.Start(input[0]);
    if (progress.DotAt() == 1) progress.Dot(1);
    uint32_t j = 1;
    while (j < length) {
      // Byte j is preceded by a dot when j + 1 reaches DotAt: run up to there without looking
      // at the progress per byte.
      uint64_t stop = std::min<uint64_t>(length, progress.DotAt() - 1);
      if (sink) stop = std::min<uint64_t>(stop, uint64_t{j} + kPieceBytes);
      const uint32_t end = static_cast<uint32_t>(stop);
      while (j < end && !encoder.AtStringStart()) encoder.Step(input[j++]);
      if (j < end) j = encoder.Run(input, j, end);
      while (j < end) encoder.Step(input[j++]);
      if (sink) {
        unsigned char* const position = encoder.Bits().Position();
        if (!(*sink)(out, static_cast<size_t>(position - out))) return nullptr;
        encoder.Bits().MoveTo(out);
      }
      if (j < length && uint64_t{j} + 1 >= progress.DotAt()) progress.Dot(uint64_t{j} + 1);
    }
    encoder.Put(encoder.Current());
  }
  encoder.Put(kEndCode);
  return encoder.Finish();
}

}  // namespace

unsigned char* BlockEncode(const unsigned char* input, uint32_t length, uint32_t* streamLength) {
  unsigned char* out = AllocateOutput(StreamBound(length));
  if (!out) return nullptr;
  const size_t total = static_cast<size_t>(EncodeInto(input, length, out, nullptr) - out);
  if (unsigned char* shrunk = static_cast<unsigned char*>(std::realloc(out, total))) out = shrunk;
  *streamLength = static_cast<uint32_t>(total);
  return out;
}

bool BlockEncodeTo(const unsigned char* input, uint32_t length, const BlockSink& sink) {
  // Room for one piece (or the whole input when it is smaller), reused for every piece.
  FileBuffer window(static_cast<unsigned char*>(std::malloc(StreamBound(std::min(length, kPieceBytes)))));
  if (!window) return false;
  unsigned char* const end = EncodeInto(input, length, window.get(), &sink);
  return end && sink(window.get(), static_cast<size_t>(end - window.get()));
}

namespace {

// Vectors of two slot places and of four slot sizes, stored in one move each.
using PlacePair = uintptr_t __attribute__((vector_size(2 * sizeof(uintptr_t))));
using SizeQuad = uint32_t __attribute__((vector_size(16)));

// The decoded length a stream claims, or nullopt when it has no signature or claims more than
// its codes can yield (each takes at least 9 bits and yields at most 1024 bytes).
std::optional<uint32_t> ClaimedLength(const unsigned char* stream, size_t streamLength) {
  if (streamLength < 8 || std::memcmp(stream, "NEON", 4) != 0) return std::nullopt;
  const uint32_t n = GetLE32(stream + 4);
  if (uint64_t{n} > (uint64_t{streamLength - 8} * 8 / 9) * kBlockStringLimit) return std::nullopt;
  return n;
}

// Where a decoding goes: a block of `capacity` bytes at `base`. Without a sink the block holds
// the whole output (capacity n). With one, the block is a window: at a ClearCode, where the
// dictionary and with it every reference into the bytes written so far starts over, the
// bytes written since the last hand-over go to the sink once there are kHandOverAt of them,
// and the window starts over. A segment between two ClearCodes has at most one code per slot
// plus its first, each of at most 1024 bytes, so a window of kHandOverAt + kSegmentBound bytes
// never runs out for a well-formed stream.
constexpr uint32_t kHandOverAt = 256 << 10;
constexpr uint32_t kSegmentBound = (kSlots - kFirstFree + 1) * kBlockStringLimit;
struct DecodeTarget {
  unsigned char* base;
  uint32_t capacity;
  const BlockSink* sink;
};

// Decodes the codes of a stream whose claimed length n was checked; false for a malformed
// stream or when the sink refuses a piece.
bool DecodeCodes(const unsigned char* stream, size_t streamLength, uint32_t n, DecodeTarget target) {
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

  unsigned char* const o = target.base;
  // Bytes handed to the sink so far; the window's room is what is left of n or of the block.
  uint32_t handedOver = 0;
  uint32_t limit = std::min(n, target.capacity);

  // Every code names a string already written: single bytes point into kAlphabet, added
  // strings into the output. The control codes have no string (size 0, which the fast loop's
  // room check refuses, so that they go through the general step).
  static const std::array<unsigned char, 256 + 16> kAlphabet = [] {
    std::array<unsigned char, 256 + 16> bytes{};
    for (int i = 0; i < 256; ++i) bytes[static_cast<size_t>(i)] = static_cast<unsigned char>(i);
    return bytes;
  }();
  constexpr uint32_t kNoString = 0;
  // One more slot than codes: a group of single bytes sets the slot of the code after it
  // before knowing whether there is one (at the end of the dictionary, there is none).
  std::array<const unsigned char*, kSlots + 1> where;
  std::array<uint32_t, kSlots + 1> size;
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
      if (target.sink && written >= kHandOverAt) {
        if (!(*target.sink)(o, written)) return false;
        handedOver += written;
        written = 0;
        limit = std::min(n - handedOver, target.capacity);
      }
      if (written >= limit) return false;
      o[written] = static_cast<unsigned char>(code);
      prev = o + written++;
      prevSize = 1;
      return true;
    }
  };

  if (!read(width, &code) || code != kClearCode) return false;
  bool ended = false;
  if (!afterClear(&ended)) return false;
  while (!ended) {
    // Fast loop: ordinary codes in runs that need no checks of the stream's end, the width
    // or the output's room: each run stays within one width, its 8-byte loads inside the
    // stream, and its strings (at most 1024 bytes each, plus 16 bytes of overshoot) inside
    // the output. The slot a step adds (the previous string plus one byte) is filled before
    // the code is read: when the code is that very slot, the string is the previous one plus
    // its own first byte, copied from right before the place it is written to.
    {
      // Local copies: the state the general step's lambdas capture lives in memory, these
      // in registers.
      uint64_t fastPosition = bitPosition;
      uint32_t fastNext = next;
      unsigned char* fastDst = o + written;  // where the next string goes
      const unsigned char* fastPrev = prev;
      uint32_t fastPrevSize = prevSize;
      // The first run takes single-byte groups first when the output so far came to at most
      // 1.25 bytes per code (counting codes as 12 bits, at most as many as there were): after
      // a dictionary reset, data that hardly compresses stays so.
      bool bytesFirst = (uint64_t{handedOver} + written) * 4 * 12 <= bitPosition * 5;
      for (;;) {
        // The width grows when next reaches 511, 1023 and 2047; at 4096 no slot is left.
        const uint32_t widthEnd = fastNext < 511 ? 511 : fastNext < 1023 ? 1023 : fastNext < 2047 ? 2047 : kSlots;
        const int fastWidth = 9 + (fastNext >= 511) + (fastNext >= 1023) + (fastNext >= 2047);
        const uint32_t room = limit - static_cast<uint32_t>(fastDst - o);
        if (fastNext >= kSlots || fastPosition >= fastBits || room <= kBlockStringLimit + 16 ||
            fastPrevSize >= kBlockStringLimit) {
          break;
        }
        const uint64_t run = std::min({uint64_t{widthEnd - fastNext},
                                       (fastBits - fastPosition + static_cast<uint64_t>(fastWidth) - 1) / static_cast<uint64_t>(fastWidth),
                                       uint64_t{(room - 16) / kBlockStringLimit}});
        const uint32_t runEnd = fastNext + static_cast<uint32_t>(run);
        const uint32_t runFirst = fastNext;
        const unsigned char* const runStart = fastDst;
        bool stopped = false;
        // The codes of a run, its width a constant: one 8-byte load serves four codes (at most
        // 7 + 4 * 12 bits). The single-byte shortcut pays where nearly every code is a single
        // byte (data that hardly compresses), and costs a mispredicted branch per code
        // elsewhere: a run takes it when the previous one came to at most 1.25 bytes per code.
        auto runCodes = [&](auto widthTag, auto singleBytesFirst) __attribute__((always_inline)) {
          constexpr int kWidth = decltype(widthTag)::value;
          // One code; false when it is left to the general step.
          auto one = [&](uint32_t fast, auto shortcut) __attribute__((always_inline)) {
            if (shortcut && fast < 256) {
              where[fastNext] = fastPrev;
              size[fastNext] = fastPrevSize + 1;
              unsigned char* const dst = fastDst;
              *dst = static_cast<unsigned char>(fast);
              fastPosition += kWidth;
              ++fastNext;
              fastPrev = dst;
              fastPrevSize = 1;
              ++fastDst;
              return true;
            }
            if (fast > fastNext) return false;
            where[fastNext] = fastPrev;
            size[fastNext] = fastPrevSize + 1;
            const uint32_t stringSize = size[fast];
            // A control code (no string) or a string of the largest size, after which the
            // next add would pass the limit: both go to the general step. So the previous
            // string is always below the limit here.
            if (stringSize - 1 >= kBlockStringLimit - 1) return false;
            unsigned char* const dst = fastDst;
            const unsigned char* const src = where[fast];
            // Whole 16-byte moves: the source ends at or before dst (the new slot's last
            // byte is dst[0] itself, fixed up below), and the output has room for the
            // overshoot.
            uint32_t i = 0;
            do {
              unsigned char chunk[16];
              std::memcpy(chunk, src + i, 16);
              std::memcpy(dst + i, chunk, 16);
              i += 16;
            } while (i < stringSize);
            if (fast == fastNext) dst[stringSize - 1] = dst[0];
            fastPosition += kWidth;
            ++fastNext;
            fastPrev = dst;
            fastPrevSize = stringSize;
            fastDst += stringSize;
            return true;
          };
          auto load = [&]() __attribute__((always_inline)) {
            uint64_t word;
            std::memcpy(&word, codes + (fastPosition >> 3), 8);
            return __builtin_bswap64(word) << (fastPosition & 7);
          };
          const uint16_t* const codeOf = kCodeOf[kWidth - 9].data();
          auto codeAt = [codeOf](uint64_t word, int k) __attribute__((always_inline)) {
            return uint32_t{codeOf[(word << (k * kWidth)) >> 52]};
          };
          // The stream bits 8 and up of each of the four codes: all zero when the four are
          // single bytes, which then go in one step.
          constexpr uint64_t kHighBits = [] {
            uint64_t bits = 0;
            for (int k = 0; k < 4; ++k) {
              for (int i = 8; i < kWidth; ++i) bits |= uint64_t{1} << (63 - (k * kWidth + i));
            }
            return bits;
          }();
          while (fastNext + 4 <= runEnd) {
            uint64_t word = load();
            if (singleBytesFirst && (word & kHighBits) == 0) {
              // A stretch of groups of four single bytes. Each code's slot is the previous
              // single byte plus its own: all but the stretch's first slot (set here) are two
              // bytes in a row of the output, so a group stores its four bytes in one move and
              // the slots of the next four codes (the last of them is the one the code after
              // the group adds, whatever it is) in three.
              where[fastNext] = fastPrev;
              size[fastNext] = fastPrevSize + 1;
              unsigned char* dst = fastDst;
              uint32_t slot = fastNext;
              uint64_t position = fastPosition;
              uint64_t group = word;
              for (;;) {
                uint32_t bytes = codeAt(group, 0) | codeAt(group, 1) << 8 | codeAt(group, 2) << 16 | codeAt(group, 3) << 24;
                if constexpr (std::endian::native == std::endian::big) bytes = __builtin_bswap32(bytes);
                std::memcpy(dst, &bytes, 4);
                const uintptr_t at = reinterpret_cast<uintptr_t>(dst);
                const PlacePair places01 = PlacePair{at, at} + PlacePair{0, 1};
                const PlacePair places23 = places01 + PlacePair{2, 2};
                constexpr SizeQuad kTwos = {2, 2, 2, 2};
                std::memcpy(&where[slot + 1], &places01, sizeof places01);
                std::memcpy(&where[slot + 3], &places23, sizeof places23);
                std::memcpy(&size[slot + 1], &kTwos, sizeof kTwos);
                dst += 4;
                slot += 4;
                position += 4 * kWidth;
                if (slot + 4 > runEnd) break;
                std::memcpy(&group, codes + (position >> 3), 8);
                group = __builtin_bswap64(group) << (position & 7);
                if ((group & kHighBits) != 0) break;
              }
              fastDst = dst;
              fastNext = slot;
              fastPosition = position;
              fastPrev = dst - 1;
              fastPrevSize = 1;
              if (slot + 4 > runEnd) break;
              word = group;  // the group that ended the stretch, code by code below
            }
            // A group that is not four single bytes takes every code the same way: a second
            // guess per code would go wrong as often as the first.
            if (!one(codeAt(word, 0), std::false_type{}) || !one(codeAt(word, 1), std::false_type{}) ||
                !one(codeAt(word, 2), std::false_type{}) || !one(codeAt(word, 3), std::false_type{})) {
              stopped = true;
              return;
            }
          }
          while (fastNext < runEnd) {
            if (!one(codeAt(load(), 0), singleBytesFirst)) {
              stopped = true;
              return;
            }
          }
        };
        auto runWidth = [&](auto singleBytesFirst) __attribute__((always_inline)) {
          switch (fastWidth) {
            case 9: runCodes(std::integral_constant<int, 9>{}, singleBytesFirst); break;
            case 10: runCodes(std::integral_constant<int, 10>{}, singleBytesFirst); break;
            case 11: runCodes(std::integral_constant<int, 11>{}, singleBytesFirst); break;
            default: runCodes(std::integral_constant<int, 12>{}, singleBytesFirst); break;
          }
        };
        if (bytesFirst) {
          runWidth(std::true_type{});
        } else {
          runWidth(std::false_type{});
        }
        bytesFirst = (fastDst - runStart) * 4 <= (fastNext - runFirst) * 5;
        if (stopped) break;
      }
      bitPosition = fastPosition;
      next = fastNext;
      width = 9 + (next >= 511) + (next >= 1023) + (next >= 2047);
      written = static_cast<uint32_t>(fastDst - o);
      prev = fastPrev;
      prevSize = fastPrevSize;
    }

    // General step: one code of any kind, with every check.
    if (!read(width, &code)) return false;  // ran out before EndCode
    uint32_t stringSize;
    if (code == kClearCode) {
      if (!afterClear(&ended)) return false;
      continue;
    } else if (code == kEndCode) {
      break;
    } else if (code < next) {
      stringSize = size[code];
      if (stringSize > limit - written) return false;
      std::memcpy(o + written, where[code], stringSize);
    } else if (code == next) {
      // The string being defined: the previous one plus its own first byte.
      stringSize = prevSize + 1;
      if (stringSize > limit - written) return false;
      std::memcpy(o + written, prev, prevSize);
      o[written + prevSize] = prev[0];
    } else {
      return false;  // a code above next
    }
    // The previous string plus this one's first byte sits right where the previous one was
    // written.
    if (next >= kSlots || prevSize >= kBlockStringLimit) return false;
    where[next] = prev;
    size[next] = prevSize + 1;
    ++next;
    width = 9 + (next >= 511) + (next >= 1023) + (next >= 2047);
    prev = o + written;
    prevSize = stringSize;
    written += stringSize;
  }
  if (uint64_t{handedOver} + written != n) return false;
  return !target.sink || written == 0 || (*target.sink)(o, written);
}

}  // namespace

unsigned char* BlockDecode(const unsigned char* stream, size_t streamLength, uint32_t* length) {
  const std::optional<uint32_t> n = ClaimedLength(stream, streamLength);
  if (!n) return nullptr;
  // Exactly n bytes for the caller (one when n is 0, so that the block is never null).
  FileBuffer out(AllocateOutput(*n));
  if (!out || !DecodeCodes(stream, streamLength, *n, {out.get(), *n, nullptr})) return nullptr;
  *length = *n;
  return out.release();
}

bool BlockDecodeTo(const unsigned char* stream, size_t streamLength, const BlockSink& sink) {
  const std::optional<uint32_t> n = ClaimedLength(stream, streamLength);
  if (!n) return false;
  // A window small enough to stay in the caches, not the whole output: it is reused.
  const uint32_t capacity = static_cast<uint32_t>(std::min<uint64_t>(*n, uint64_t{kHandOverAt} + kSegmentBound));
  FileBuffer window(static_cast<unsigned char*>(std::malloc(std::max<uint32_t>(capacity, 1))));
  return window && DecodeCodes(stream, streamLength, *n, {window.get(), capacity, &sink});
}
