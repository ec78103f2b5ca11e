// Well-formed UTF-8, read one character at a time: the one decoder the archive's name rules,
// the tools' printing of names and the party file's check share; header only, so a room
// needs no library to use it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// A character's code point and its length in bytes; length 0 where none starts.
struct Utf8Char {
  uint32_t code = 0;
  size_t length = 0;
};

// The well-formed UTF-8 character at text[i], or length 0 when the bytes there are not one
// (a stray continuation byte, a truncated sequence, an overlong form, a surrogate or a value
// past U+10FFFF). i must be inside text.
inline Utf8Char DecodeUtf8(std::string_view text, size_t i) {
  const auto octet = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = octet(i);
  if (lead < 0x80) return {lead, 1};
  size_t length = 0;
  uint32_t code = 0, least = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, code = lead & 0x1Fu, least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, code = lead & 0x0Fu, least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, code = lead & 0x07u, least = 0x10000;
  } else {
    return {};
  }
  if (i + length > text.size()) return {};
  for (size_t k = 1; k < length; ++k) {
    if ((octet(i + k) & 0xC0) != 0x80) return {};
    code = code << 6 | (octet(i + k) & 0x3Fu);
  }
  if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return {};
  return {code, length};
}
