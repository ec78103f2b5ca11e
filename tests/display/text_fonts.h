// The real fonts the text tests shape with: Debian's DejaVu and Noto files, as the tools and
// qv-report find them, in the tools' fallback order.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace text_fonts {

struct FontFile {
  std::string path;
  unsigned index = 0;
};

// DejaVu Sans, then the fallback faces the tests need: Hebrew, Arabic, Devanagari, CJK, emoji.
inline std::vector<FontFile> Files() {
  return {{std::string(QV_FONT_DIR) + "/DejaVuSans.ttf"},
          {std::string(QV_NOTO_DIR) + "/NotoSansHebrew-Regular.ttf"},
          {std::string(QV_NOTO_DIR) + "/NotoSansArabic-Regular.ttf"},
          {std::string(QV_NOTO_DIR) + "/NotoSansDevanagari-Regular.ttf"},
          {std::string(QV_NOTO_CJK_DIR) + "/NotoSansCJK-Regular.ttc"},
          {std::string(QV_NOTO_DIR) + "/NotoColorEmoji.ttf"}};
}
enum FileIndex { DejaVu, Hebrew, Arabic, Devanagari, Cjk, Emoji };

inline std::vector<uint8_t> Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A caption in each script the report draws.
struct Sample {
  const char* script;
  std::string text;
};
inline std::vector<Sample> Samples() {
  return {{"Latin", "\xC3\x87" "a va? \xC3\x98rsted, \xC5\x81\xC3\xB3" "d\xC5\xBA, na\xC3\xAFve caf\xC3\xA9, e\xCC\x81"},
          {"Greek", "\xCE\x9A\xCE\xB1\xCE\xBB\xCE\xB7\xCE\xBC\xCE\xAD\xCF\x81\xCE\xB1"},
          {"Cyrillic", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82, \xD0\xBC\xD0\xB8\xD1\x80"},
          {"Hebrew", "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xD7\xA2\xD7\x95\xD7\x9C\xD7\x9D"},
          {"Arabic", "\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7 \xD8\xA8\xD8\xA7\xD9\x84\xD8\xB9\xD8\xA7\xD9\x84\xD9\x85"},
          {"Devanagari", "\xE0\xA4\xA8\xE0\xA4\xAE\xE0\xA4\xB8\xE0\xA5\x8D\xE0\xA4\xA4\xE0\xA5\x87 "
                         "\xE0\xA4\xB9\xE0\xA4\xBF\xE0\xA4\xA8\xE0\xA5\x8D\xE0\xA4\xA6\xE0\xA5\x80"},
          {"Chinese", "\xE4\xB8\xAD\xE6\x96\x87\xE6\xA0\x87\xE9\xA2\x98\xEF\xBC\x9A\xE4\xBC\x9A\xE5\x9C\xBA"},
          {"Japanese", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE3\x82\xAD\xE3\x83\xA3\xE3\x83\x97"
                       "\xE3\x82\xB7\xE3\x83\xA7\xE3\x83\xB3\xE3\x80\x81\xE3\x81\xB2\xE3\x82\x89"},
          {"Korean", "\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4 \xEC\x95\x88\xEB\x85\x95\xED\x95\x98\xEC\x84\xB8\xEC\x9A\x94"},
          {"emoji", "\xF0\x9F\x8E\x89 \xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD \xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9"
                    "\xE2\x80\x8D\xF0\x9F\x91\xA7 \xF0\x9F\x87\xA9\xF0\x9F\x87\xAA \xE2\x9D\xA4\xEF\xB8\x8F"}};
}

}  // namespace text_fonts
