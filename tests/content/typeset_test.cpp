// The tools' typesetter with every script: each character drawn by a face that has it (the
// Noto fallbacks found where Debian puts them), Chinese and Japanese wrapped between their
// characters, starts of a text fitted at cluster boundaries, and the party's logo in any
// script.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/party_facts.h"
#include "canvas/shaping.h"
#include "tests/display/text_fonts.h"
#include "tools/content/artwork.h"
#include "tools/content/typeset.h"

namespace {

std::string Repeat(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

Canvas Drawn(Typesetter& type, const std::string& text) {
  Canvas c(900, 60, {20, 30, 40});
  type.draw(c, Face::Sans, 24, 10, 40, text, {250, 250, 250});
  return c;
}

bool Same(const Canvas& a, const Canvas& b) {
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x)
      if (a.get(x, y).r != b.get(x, y).r || a.get(x, y).g != b.get(x, y).g || a.get(x, y).b != b.get(x, y).b)
        return false;
  return true;
}

// A character no font has (private use): its .notdef box.
const std::string NoGlyph = "\xEE\x80\x80";

TEST(Typesetter, EveryClusterOfEveryScriptIsDrawnWithItsOwnGlyph) {
  // Every uncovered character draws the same .notdef box: a cluster that draws the same as
  // one replaced by such a character was itself a box.
  Typesetter type(QV_FONT_DIR);
  ptc::TextShaper shaper(ptc::TextShaper::Hinting::Full);
  std::vector<int> order;
  for (const text_fonts::FontFile& file : text_fonts::Files()) order.push_back(shaper.addFile(file.path, file.index));
  for (const text_fonts::Sample& sample : text_fonts::Samples()) {
    SCOPED_TRACE(sample.script);
    const Canvas whole = Drawn(type, sample.text);
    EXPECT_FALSE(Same(whole, Drawn(type, "")));
    const std::vector<size_t> cuts = shaper.shape(sample.text, 24, order).cuts;
    for (size_t k = 0; k + 1 < cuts.size(); ++k) {
      if (sample.text[cuts[k]] == ' ') continue;
      const std::string replaced =
          sample.text.substr(0, cuts[k]) + NoGlyph + sample.text.substr(cuts[k + 1]);
      EXPECT_FALSE(Same(whole, Drawn(type, replaced))) << "a box for the cluster at byte " << cuts[k];
    }
  }
}

TEST(Typesetter, TheFallbackFacesAreFoundInTheFontFolderOrDebiansPlaces) {
  for (const char* file : {"NotoSansHebrew-Regular.ttf", "NotoSansCJK-Regular.ttc", "NotoColorEmoji.ttf"})
    EXPECT_FALSE(FindFallbackFont(QV_FONT_DIR, file).empty()) << file;
  EXPECT_EQ(FindFallbackFont(QV_FONT_DIR, "DejaVuSans.ttf"), std::string(QV_FONT_DIR) + "/DejaVuSans.ttf")
      << "the font folder comes first";
  EXPECT_TRUE(FindFallbackFont(QV_FONT_DIR, "NoSuchFont.ttf").empty());
}

TEST(Typesetter, ChineseAndJapaneseWrapBetweenTheirCharacters) {
  Typesetter type(QV_FONT_DIR);
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"Chinese", Repeat("\xE4\xB8\xAD\xE6\x96\x87\xE6\xA0\x87\xE9\xA2\x98\xEF\xBC\x8C\xE4\xBC\x9A\xE5\x9C\xBA", 12)},
      {"Japanese", Repeat("\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE3\x82\xAD\xE3\x83\xA3\xE3\x83\x97"
                          "\xE3\x82\xB7\xE3\x83\xA7\xE3\x83\xB3\xE3\x80\x82",
                          8)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<std::string> lines = type.wrap(Face::Sans, 20, c.text, 300);
    ASSERT_GT(lines.size(), 3u);
    std::string joined;
    for (const std::string& line : lines) {
      EXPECT_LE(type.width(Face::Sans, 20, line), 300) << line;
      if (&line != &lines.back()) {
        EXPECT_GT(type.width(Face::Sans, 20, line), 260) << "filled: " << line;
      }
      for (const char* closing : {"\xEF\xBC\x8C", "\xE3\x80\x82", "\xE3\x83\xA3", "\xE3\x83\xA7"})
        EXPECT_FALSE(line.starts_with(closing)) << "a closing mark begins a line: " << line;
      joined += line;
    }
    EXPECT_EQ(joined, c.text) << "nothing lost, nothing added";
  }
  // Words with spaces still break only at spaces.
  const std::vector<std::string> words = type.wrap(Face::Sans, 20, Repeat("party ", 30), 200);
  for (const std::string& line : words) EXPECT_TRUE(line.ends_with("party")) << line;
}

TEST(Typesetter, FittingEndsAtAClusterBoundary) {
  Typesetter type(QV_FONT_DIR);
  const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
  const struct {
    const char* what;
    std::string text;
    size_t unit;  // a start keeps a whole number of these
  } cases[] = {
      {"emoji families", Repeat(family, 30), family.size()},
      {"accented by a combining mark", Repeat("e\xCC\x81", 60), 3},
      {"a Devanagari conjunct", Repeat("\xE0\xA4\xB8\xE0\xA5\x8D\xE0\xA4\xA4\xE0\xA5\x87", 30), 12},
      {"Arabic", Repeat("\xD8\xA8\xD9\x8A\xD8\xAA ", 30), 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (int width = 15; width < 700; width += 53) {
      const size_t fits = type.fitting(Face::Sans, 20, c.text, width);
      EXPECT_EQ(fits % c.unit, 0u) << "width " << width;
      EXPECT_LE(type.width(Face::Sans, 20, c.text.substr(0, fits)), width);
      if (fits < c.text.size()) {
        const size_t more = std::min(c.text.size(), fits + c.unit);
        EXPECT_GT(type.width(Face::Sans, 20, c.text.substr(0, more)), width - 2) << "as long as fits";
      }
    }
  }
}

TEST(Typesetter, ThePartysNameInAnyScriptMakesItsLogo) {
  Typesetter type(QV_FONT_DIR);
  const auto background = [&](const std::string& name) { return MakeBackground(type, PartyFacts{name, "", ""}); };
  const struct {
    const char* what;
    std::string name;
  } cases[] = {{"Japanese", "\xE6\x9D\xB1\xE4\xBA\xAC\xE3\x83\x91\xE3\x83\xBC\xE3\x83\x86\xE3\x82\xA3"},
               {"Arabic", "\xD8\xAD\xD9\x81\xD9\x84\xD8\xA9"},
               {"emoji", "Party \xF0\x9F\x8E\x89"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // As many boxes as the name has characters draw another logo than the name's glyphs.
    std::string boxes;
    for (size_t i = 0; i < c.name.size();) {
      const auto lead = static_cast<unsigned char>(c.name[i]);
      i += lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
      boxes += NoGlyph;
    }
    EXPECT_FALSE(Same(background(c.name), background(boxes)));
  }
}

}  // namespace
