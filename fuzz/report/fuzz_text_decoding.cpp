// DecodeText over any bytes.
//
// What must hold: the file is refused (with the line of a byte, and no text) or given as
// well-formed UTF-8 without a byte-order mark; UTF-8 input comes back as it is, and a text
// read in a single-byte encoding has one character for each of its bytes.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/utf8.h"
#include "tools/report/report.h"

namespace {

void Check(bool holds) {
  if (!holds) std::abort();
}

// The characters of well-formed UTF-8, or -1.
long Characters(std::string_view text) {
  long count = 0;
  for (size_t i = 0; i < text.size(); ++count) {
    const Utf8Char c = DecodeUtf8(text, i);
    if (c.length == 0) return -1;
    i += c.length;
  }
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const DecodedText decoded = DecodeText(bytes);
  if (!decoded.refused.empty()) {
    Check(decoded.text.empty());
    Check(decoded.refused.find("line ") != std::string::npos || decoded.refused.find("odd number") != std::string::npos);
    return 0;
  }
  const long characters = Characters(decoded.text);
  Check(characters >= 0);
  if (decoded.encoding.empty()) {
    const std::string_view unmarked = bytes.starts_with("\xEF\xBB\xBF") ? bytes.substr(3) : bytes;
    Check(decoded.text == unmarked);
  } else if (!decoded.encoding.starts_with("UTF-16")) {
    Check(characters == static_cast<long>(size));
  }
  return 0;
}
