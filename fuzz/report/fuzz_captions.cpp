// ParseCaptions over any bytes, and ShortenCaption at a length the input picks.
//
// What must hold: a file beyond the limits is refused whole; otherwise every entry has a
// name without surrounding blanks or line breaks, named once, on lines in rising order,
// with a caption of at most MaxCaptionCodePoints characters that shortening leaves as it
// is, and shortenedFrom says the caption's length exactly when it was cut; a shortened
// text is within its length, starts as the text does and never ends inside a character.
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "tools/report/report.h"

namespace {

void Check(bool holds) {
  if (!holds) std::abort();
}

bool Blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const CaptionList list = ParseCaptions(text);
  if (!list.refused.empty()) Check(list.entries.empty() && list.problems.empty());
  std::set<std::string> names;
  int line = 0;
  for (const CaptionEntry& e : list.entries) {
    Check(!e.file.empty() && !Blank(e.file.front()) && !Blank(e.file.back()));
    Check(e.file.find('\n') == std::string::npos && e.text.find('\n') == std::string::npos);
    Check(e.file.front() != '#' && e.file.find(':') == std::string::npos);
    Check(names.insert(e.file).second);
    Check(e.line > line);
    line = e.line;
    Check(CodePoints(e.text) <= MaxCaptionCodePoints);
    Check(ShortenCaption(e.text, MaxCaptionCodePoints) == e.text);
    Check(e.shortenedFrom == 0 || e.shortenedFrom > MaxCaptionCodePoints);
  }

  // The first byte picks a length; the rest is the text.
  if (size > 0) {
    const size_t max = data[0] % 64;
    const std::string_view rest = text.substr(1);
    const std::string shortened = ShortenCaption(rest, max);
    Check(CodePoints(shortened) <= max || CodePoints(rest) <= max);
    if (CodePoints(rest) <= max) {
      Check(shortened == rest);
    } else if (max > 0) {
      constexpr std::string_view Ellipsis = "\xE2\x80\xA6";
      Check(shortened.ends_with(Ellipsis));
      const std::string_view kept = std::string_view(shortened).substr(0, shortened.size() - Ellipsis.size());
      Check(rest.starts_with(kept));
      // Cut before a character's first byte (or at the text's end), never inside one.
      Check(kept.size() == rest.size() || (static_cast<unsigned char>(rest[kept.size()]) & 0xC0) != 0x80);
    }
  }
  return 0;
}
