// A text file's bytes as UTF-8: UTF-8 as it is (a byte-order mark dropped), UTF-16 by its
// byte-order mark, and otherwise the single-byte encoding whose decoding reads most like
// text of one language (DecodeText in report.h gives the rule).
#include <algorithm>
#include <array>
#include <span>
#include <string_view>
#include <vector>

#include "common/utf8.h"
#include "tools/report/report.h"
#include "tools/report/single_byte_tables.h"

namespace {

void AppendUtf8(std::string& out, uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | code >> 6);
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | code >> 12);
    out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | code >> 18);
    out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// The line (from 1) that byte `at` is on.
int LineOf(std::string_view bytes, size_t at) {
  return 1 + static_cast<int>(std::count(bytes.begin(), bytes.begin() + static_cast<long>(at), '\n'));
}

// Where the first byte that does not start a well-formed UTF-8 character is, or npos.
size_t FirstNotUtf8(std::string_view bytes) {
  for (size_t i = 0; i < bytes.size();) {
    const Utf8Char c = DecodeUtf8(bytes, i);
    if (c.length == 0) return i;
    i += c.length;
  }
  return std::string_view::npos;
}

std::string ByteText(unsigned char byte) {
  static const char* const Hex = "0123456789ABCDEF";
  return std::string("0x") + Hex[byte >> 4] + Hex[byte & 15];
}

DecodedText DecodeUtf16(std::string_view bytes, bool little) {
  DecodedText out;
  out.encoding = little ? "UTF-16 (little-endian)" : "UTF-16 (big-endian)";
  if (bytes.size() % 2 != 0) {
    out.refused = "UTF-16 by its byte-order mark, but of an odd number of bytes (save it as UTF-8)";
    return out;
  }
  const auto unit = [&](size_t i) {
    const auto a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
    return static_cast<uint32_t>(little ? a | b << 8 : a << 8 | b);
  };
  int line = 1;
  for (size_t i = 2; i < bytes.size(); i += 2) {
    uint32_t code = unit(i);
    if (code >= 0xD800 && code <= 0xDBFF && i + 3 < bytes.size() && unit(i + 2) >= 0xDC00 && unit(i + 2) <= 0xDFFF) {
      code = 0x10000 + ((code - 0xD800) << 10) + (unit(i + 2) - 0xDC00);
      i += 2;
    } else if (code >= 0xD800 && code <= 0xDFFF) {
      out.text.clear();
      out.refused = "UTF-16 by its byte-order mark, but line " + std::to_string(line) +
                    " holds half a character (an unpaired surrogate); save it as UTF-8";
      return out;
    }
    if (code == '\n') ++line;
    AppendUtf8(out.text, code);
  }
  return out;
}

// ---- the single-byte encodings ----------------------------------------------------------

// The letters beyond ASCII of the languages an encoding is made for, in small letters. A
// decoding is judged by the one language that covers most of its letters.
constexpr std::u16string_view French = u"àâæçéèêëîïôœùûüÿ", German = u"äöüß", Spanish = u"áéíñóúü",
                               Portuguese = u"áâãàçéêíóôõú", Italian = u"àèéìíîòóùú", Dutch = u"áéèëïóöü",
                               Nordic = u"åäæøöéóáíúýðþ", Finnish = u"åäöšž";
constexpr std::u16string_view Polish = u"ąćęłńóśźż", Czech = u"áčďéěíňóřšťúůýž", Slovak = u"áäčďéíĺľňóôŕšťúýž",
                               Hungarian = u"áéíóöőúüű", Croatian = u"čćđšž", Romanian = u"ăâîşţ";
constexpr std::u16string_view Russian = u"абвгдеёжзийклмнопрстуфхцчшщъыьэюя",
                               Ukrainian = u"абвгґдеєжзиіїйклмнопрстуфхцчшщьюя",
                               Belarusian = u"абвгдеёжзійклмнопрстуўфхцчшыьэюя",
                               Bulgarian = u"абвгдежзийклмнопрстуфхцчшщъьюя",
                               Serbian = u"абвгдђежзијклљмнњопрстћуфхцчџш",
                               Macedonian = u"абвгдѓежзѕијклљмнњопрстќуфхцчџш";
constexpr std::array Western{French, German, Spanish, Portuguese, Italian, Dutch, Nordic, Finnish};
constexpr std::array Central{Polish, Czech, Slovak, Hungarian, Croatian, Romanian, German};
constexpr std::array Cyrillic{Russian, Ukrainian, Belarusian, Bulgarian, Serbian, Macedonian};

struct SingleByte {
  const char* name;
  const std::array<uint16_t, 128>* table;
  std::span<const std::u16string_view> languages;
  bool cyrillic;
};
// In the order that decides a tie.
const SingleByte SingleByteEncodings[] = {
    {"Windows-1252", &single_byte::Windows1252, Western, false},
    {"Windows-1250", &single_byte::Windows1250, Central, false},
    {"Windows-1251", &single_byte::Windows1251, Cyrillic, true},
    {"KOI8-R", &single_byte::Koi8R, std::span(Cyrillic).first(1), true},
    {"ISO-8859-2", &single_byte::Iso8859_2, Central, false},
    {"Latin-1 (ISO-8859-1)", &single_byte::Latin1, Western, false},
};

bool IsAsciiLetter(uint32_t c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
bool IsCyrillicLetter(uint32_t c) { return (c >= 0x400 && c <= 0x45F) || c == 0x490 || c == 0x491; }
bool IsLatinLetter(uint32_t c) {
  return IsAsciiLetter(c) || (c >= 0xC0 && c <= 0xFF && c != 0xD7 && c != 0xF7) || (c >= 0x100 && c <= 0x17F);
}
bool IsLetter(uint32_t c) { return IsLatinLetter(c) || IsCyrillicLetter(c); }

// The small letter of a letter beyond ASCII, and whether it was a capital.
uint32_t Lower(uint32_t c, bool& capital) {
  uint32_t low = c;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7)
    low = c + 0x20;
  else if (c == 0x178)
    low = 0xFF;
  else if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E))
    low = c % 2 == 1 ? c + 1 : c;
  else if (c >= 0x100 && c <= 0x17F && c != 0x138 && c != 0x149 && c != 0x17F)
    low = c % 2 == 0 ? c + 1 : c;
  else if (c >= 0x410 && c <= 0x42F)
    low = c + 0x20;
  else if (c >= 0x400 && c <= 0x40F)
    low = c + 0x50;
  else if (c == 0x490)
    low = 0x491;
  capital = low != c;
  return low;
}

// Marks that a text in a Latin or Cyrillic script hardly ever holds: the C1 controls, the
// spacing accents, the currency and broken-bar signs, the mathematical and box-drawing
// characters (KOI8-R's upper half).
bool IsOddMark(uint32_t c) {
  if ((c >= 0x80 && c <= 0x9F) || (c >= 0x2200 && c < 0x2600) || c == 0x2320 || c == 0x2321) return true;
  switch (c) {
    case 0xA4: case 0xA6: case 0xA8: case 0xAC: case 0xAF: case 0xB4: case 0xB8:
    case 0x2C6: case 0x2C7: case 0x2D8: case 0x2D9: case 0x2DB: case 0x2DC: case 0x2DD:
      return true;
    default:
      return false;
  }
}
// The marks that may stand inside a word: apostrophes, the middle dot, the soft hyphen
// and the dashes.
bool FitsInWord(uint32_t c) { return c == 0x2019 || c == 0x2018 || c == 0xB7 || c == 0xAD || c == 0x2013 || c == 0x2014; }

// The character of a byte in the encoding; 0 where it has none.
uint32_t CodeOf(unsigned char byte, const SingleByte& encoding) {
  return byte < 0x80 ? byte : (*encoding.table)[byte - 0x80];
}

bool DefinesEvery(std::string_view bytes, const SingleByte& encoding) {
  return std::none_of(bytes.begin(), bytes.end(),
                      [&](char ch) { return CodeOf(static_cast<unsigned char>(ch), encoding) == 0; });
}

// How much the characters read like text of one of the encoding's languages (the rule is
// DecodeText's, in report.h).
long Plausibility(std::string_view bytes, const SingleByte& encoding) {
  // The characters are decoded as they are looked at: no copy of a large file per encoding.
  struct Codes {
    std::string_view bytes;
    const SingleByte& encoding;
    uint32_t operator[](size_t i) const { return CodeOf(static_cast<unsigned char>(bytes[i]), encoding); }
    size_t size() const { return bytes.size(); }
  } codes{bytes, encoding};
  long odd = 0, letters = 0, capitals = 0, small = 0;
  std::vector<long> covered(encoding.languages.size(), 0);
  for (size_t i = 0; i < codes.size();) {
    const uint32_t c = codes[i];
    if (!IsLetter(c)) {
      if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f') || IsOddMark(c))
        ++odd;
      else if (c >= 0x80 && !FitsInWord(c) && i > 0 && i + 1 < codes.size() && IsLetter(codes[i - 1]) &&
               IsLetter(codes[i + 1]))
        ++odd;  // a sign between two letters: a letter of another encoding
      ++i;
      continue;
    }
    // One word: its letters, then its shape.
    size_t end = i;
    bool ascii = false, beyond = false, latin = false, cyrillic = false, lowerSeen = false, badCase = false;
    for (; end < codes.size() && IsLetter(codes[end]); ++end) {
      const uint32_t l = codes[end];
      bool capital = IsAsciiLetter(l) && l < 'a';
      if (IsAsciiLetter(l)) {
        ascii = true;
      } else {
        beyond = true;
        ++letters;
        const uint32_t low = Lower(l, capital);
        ++(capital ? capitals : small);
        for (size_t k = 0; k < encoding.languages.size(); ++k)
          if (encoding.languages[k].find(static_cast<char16_t>(low)) != std::u16string_view::npos) ++covered[k];
      }
      (IsCyrillicLetter(l) ? cyrillic : latin) = true;
      badCase |= capital && lowerSeen;
      lowerSeen |= !capital;
    }
    if (beyond) {
      odd += badCase;
      odd += latin && cyrillic;
      // A Latin word of three letters or more without one letter of ASCII is another
      // script read as Latin letters.
      odd += !encoding.cyrillic && !ascii && end - i >= 3;
    }
    i = end;
  }
  const long best = covered.empty() ? 0 : *std::max_element(covered.begin(), covered.end());
  return best - (letters - best) - 3 * odd - std::max(0L, capitals - small) / 2;
}

}  // namespace

DecodedText DecodeText(std::string_view bytes) {
  DecodedText out;
  if (bytes.starts_with("\xFF\xFE")) return DecodeUtf16(bytes, true);
  if (bytes.starts_with("\xFE\xFF")) return DecodeUtf16(bytes, false);
  const bool marked = bytes.starts_with("\xEF\xBB\xBF");
  if (marked) bytes.remove_prefix(3);
  const size_t bad = FirstNotUtf8(bytes);
  if (bad == std::string_view::npos) {
    out.text = bytes;
    return out;
  }
  const std::string where =
      "line " + std::to_string(LineOf(bytes, bad)) + " has the byte " + ByteText(static_cast<unsigned char>(bytes[bad]));
  if (marked) {
    out.refused = "UTF-8 by its byte-order mark, but " + where + ", which is not UTF-8; save it as UTF-8";
    return out;
  }
  const SingleByte* chosen = nullptr;
  long best = 0;
  for (const SingleByte& encoding : SingleByteEncodings) {
    if (!DefinesEvery(bytes, encoding)) continue;
    const long score = Plausibility(bytes, encoding);
    if (score > best) {
      best = score;
      chosen = &encoding;
    }
  }
  if (!chosen) {
    out.refused = "not UTF-8 (" + where +
                  ") and not text in a likely encoding either (Windows-1250, -1251, -1252, ISO-8859-1, -2, KOI8-R, "
                  "UTF-16 with its byte-order mark); save it as UTF-8";
    return out;
  }
  out.encoding = chosen->name;
  out.text.reserve(bytes.size() + bytes.size() / 2);
  for (char ch : bytes) AppendUtf8(out.text, CodeOf(static_cast<unsigned char>(ch), *chosen));
  return out;
}
