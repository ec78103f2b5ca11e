// The block decoder's fast runs, private to block_decode.cpp: the hot loop and the tables it
// reads, kept in that one translation unit so the compiler sees the whole loop.
//
// Away from the ends of the stream and of the output the decoder goes through runs of codes
// of one width with no end checks, reading four codes per 8-byte load (each code from a table
// per width) and copying strings in whole 16-byte moves; where nearly every code is a single
// byte (data that hardly compresses) it goes through stretches of such codes four at a time,
// each four bytes in one store and their slots in three. A code the runs cannot take is left
// to the decoder's general step.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "codec/block_format.h"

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

// A run at its width, 9 to 12 bits.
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

}  // namespace
}  // namespace block
