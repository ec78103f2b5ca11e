// The block stream, private to the codec room: its layout, the code numbers and widths
// both coders follow, and the bit order.
//
// A stream is "NEON", the decoded length (32-bit little-endian), then LZW codes of 9 to 12
// bits. Codes go out least significant bit first into bytes filled from their top bit, so a
// code is its reversed bits in a most-significant-first bit stream. The stream ends with the
// byte that holds the last bit; a completed last byte is followed by one zero byte.
//
// Codes 0-255 are single bytes, 256 is ClearCode (a fresh dictionary), 257 EndCode; added
// strings take the codes from 258 on. The stream starts with ClearCode. Each data code but
// the first after a ClearCode adds a string: the previous one plus this one's first byte.
// The encoder writes with 10 bits once next reaches 512 (11 at 1024, 12 at 2048) and sends a
// ClearCode after adding code 4093; the decoder, one add behind, widens at 511, 1023 and 2047.
// The empty input is ClearCode, all ones at 9 bits (a code with no string), EndCode.
//
// String limit: a slot holds at most kBlockStringLimit bytes. When the encoder's current
// string has reached it and cannot grow, it writes the string's code and then a ClearCode at
// the width the decoder reads it with (one add later), instead of adding a longer string.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>

#include "codec/codec.h"
#include "common/little_endian.h"

namespace block {

constexpr uint32_t kClearCode = 256;
constexpr uint32_t kEndCode = 257;
constexpr uint32_t kFirstFree = 258;
constexpr uint32_t kResetAt = 4094;  // the encoder's next code at which it sends ClearCode
constexpr uint32_t kSlots = 4096;
constexpr int kMaxWidth = 12;
constexpr unsigned char kSignature[4] = {'N', 'E', 'O', 'N'};
constexpr size_t kHeaderSize = 8;  // the signature and the decoded length

// The width the encoder writes with once `next` codes are in use.
constexpr int EncoderWidth(uint32_t next) { return 9 + (next >= 512) + (next >= 1024) + (next >= 2048); }
// The width the decoder reads with: it adds each string one code after the encoder did.
constexpr int DecoderWidth(uint32_t next) { return 9 + (next >= 511) + (next >= 1023) + (next >= 2047); }

// Bit-reversal of 12-bit values: a code of `width` bits read from the stream is
// kReverse12[bits << (12 - width)], and written the same way.
constexpr std::array<uint16_t, 4096> kReverse12 = [] {
  std::array<uint16_t, 4096> table{};
  for (uint32_t v = 0; v < 4096; ++v) {
    uint32_t r = 0;
    for (int b = 0; b < kMaxWidth; ++b) r |= ((v >> b) & 1u) << (kMaxWidth - 1 - b);
    table[v] = static_cast<uint16_t>(r);
  }
  return table;
}();

// Eight bytes as a most-significant-first bit stream, from any address: memcpy says
// "unaligned" portably, and the byte swap is the processor's single instruction.
inline uint64_t LoadBigEndian64(const unsigned char* p) {
  uint64_t word;
  std::memcpy(&word, p, sizeof word);
  if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
  return word;
}
inline void StoreBigEndian64(unsigned char* p, uint64_t word) {
  if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
  std::memcpy(p, &word, sizeof word);
}

// Stream bytes an input of `length` bytes can take, plus the 8 bytes of slack the encoder's
// bit writer stores past its position. Every data code but the last takes at least one input
// byte; beside them come the first ClearCode, one ClearCode per reset (each after 3836 codes)
// or string-limit cut (each after 1024 bytes), the last code and EndCode: n + n / 512 + 8
// codes of 12 bits bound the stream.
constexpr size_t EncodeBound(uint64_t length) {
  const uint64_t codes = length + length / 512 + 8;
  return static_cast<size_t>(kHeaderSize + (codes * 12 + 7) / 8 + 8);
}

// The streamed encoder hands over the stream after every kPieceBytes of input (or a little
// more: a string that began before the mark ends after it), from a window of kEncodeWindow
// bytes that it reuses.
constexpr uint32_t kPieceBytes = 128 << 10;
constexpr size_t kEncodeWindow = EncodeBound(uint64_t{kPieceBytes} + kBlockStringLimit);

// The most a segment between two ClearCodes decodes to: at most one code per slot plus its
// first, each of at most 1024 bytes. The step decoder's window starts over at the first
// ClearCode after kStartOverAt bytes (a segment may begin just before that mark), so that it
// never needs more than the two together, and small segments do not each cost a stop.
constexpr uint32_t kSegmentBound = (kSlots - kFirstFree + 1) * kBlockStringLimit;
constexpr uint32_t kStartOverAt = 64 << 10;

}  // namespace block
