#include "tools/content/options.h"

#include <charconv>

#include "common/utf8.h"

bool ParseThreadCount(std::string_view text, int* threads, std::string* problem) {
  int value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || stop != end || value < 1 || value > MaxThreads) {
    *problem =
        "--threads takes a whole number from 1 to " + std::to_string(MaxThreads) + ", not '" + std::string(text) + "'";
    return false;
  }
  *threads = value;
  return true;
}

namespace {

// The length of the UTF-8 sequence starting at text[i], or 0 when it is not one.
size_t Utf8Length(std::string_view text, size_t i) { return DecodeUtf8(text, i).length; }

}  // namespace

std::string Printable(std::string_view text) {
  static const char Hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b >= 0x20 && b < 0x7F) {
#ifndef _WIN32
      // Doubled, so that an escape below cannot be mistaken for a name's own text; on Windows
      // the backslash separates a path's folders and stays as it is.
      if (b == '\\') out += '\\';
#endif
      out += static_cast<char>(b);
      ++i;
      continue;
    }
    const size_t n = b >= 0x80 ? Utf8Length(text, i) : 0;
    // U+0080 to U+009F, the C1 controls, are C2 80 to C2 9F.
    const bool c1 = n == 2 && b == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0;
    if (n > 0 && !c1) {
      out.append(text.substr(i, n));
      i += n;
      continue;
    }
    const size_t bytes = c1 ? 2 : 1;
    for (size_t k = 0; k < bytes; ++k) {
      const auto e = static_cast<unsigned char>(text[i + k]);
      out += "\\x";
      out += Hex[e >> 4];
      out += Hex[e & 15];
    }
    i += bytes;
  }
  return out;
}
