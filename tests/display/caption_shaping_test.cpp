// The gallery's caption lines with shaped text: the widths that wrap and cut them come from
// the same shaping that draws them, and "…" cuts a caption only between clusters.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "display/display.h"
#include "sections/sections.h"
#include "tests/display/text_fonts.h"

namespace {

std::string Repeat(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

struct WithFaces {
  WithFaces() {
    std::vector<std::vector<uint8_t>> faces;
    for (const text_fonts::FontFile& file : text_fonts::Files()) faces.push_back(text_fonts::Read(file.path));
    EXPECT_EQ(ptc::UseTextFaces(faces), static_cast<int>(faces.size()));
  }
  ~WithFaces() { ptc::UseTextFaces({}); }
};

TEST(ShapedCaption, TheCutMarkFollowsAWholeCluster) {
  WithFaces faces;
  const std::string mark(CaptionCutMark);
  const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
  struct Case {
    std::string what, text;
    size_t unit;  // the cut keeps a whole number of these bytes (0: any cluster boundary)
  };
  std::vector<Case> cases;
  for (const text_fonts::Sample& sample : text_fonts::Samples()) cases.push_back({sample.script, Repeat(sample.text + " ", 12), 0});
  cases.push_back({"emoji families", Repeat(family, 40), family.size()});
  cases.push_back({"a Devanagari syllable", Repeat("\xE0\xA4\xB8\xE0\xA5\x8D\xE0\xA4\xA4\xE0\xA5\x87", 40), 12});
  cases.push_back({"Arabic lam-alef", Repeat("\xD9\x84\xD8\xA7", 60), 0});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<size_t> cuts = ptc::TextCuts(c.text, CaptionSize);
    for (int width = 12; width < 900; width += 37) {
      const std::string fitted = FitText(c.text, CaptionSize, width);
      EXPECT_LE(ptc::TextWidth(fitted, CaptionSize), width) << fitted;
      if (fitted == c.text || fitted.empty()) continue;
      ASSERT_TRUE(fitted.ends_with(mark)) << fitted;
      const size_t kept = fitted.size() - mark.size();
      EXPECT_TRUE(std::binary_search(cuts.begin(), cuts.end(), kept)) << "cut at byte " << kept << " of width " << width;
      if (c.unit) {
        EXPECT_EQ(kept % c.unit, 0u) << "cut at byte " << kept;
      }
    }
  }
}

TEST(ShapedCaption, TheTwoLinesFitTheirWidthInEveryScript) {
  WithFaces faces;
  for (const text_fonts::Sample& sample : text_fonts::Samples()) {
    SCOPED_TRACE(sample.script);
    Gallery gallery;
    const std::string caption = Repeat(sample.text + " ", 30);
    UsePictureList(gallery, {{1, "a.jpg", "", "2026-03-01 20:15:00", "", caption}, {1, "b.jpg", "", "", "", ""}});
    const std::vector<ptc::FrameText> lines = PictureCaption(gallery);
    ASSERT_EQ(lines.size(), 2u);
    for (const ptc::FrameText& line : lines) EXPECT_LE(ptc::TextWidth(line.text, line.size), CaptionWidth) << line.text;
    EXPECT_TRUE(lines[0].text.starts_with("1/2    ")) << lines[0].text;
    EXPECT_TRUE(lines[1].text.ends_with(std::string(CaptionCutMark) + "    2026-03-01 20:15:00")) << lines[1].text;
    // The first line is filled: the next word of the caption would not have fitted on it.
    EXPECT_GT(ptc::TextWidth(lines[0].text + " " + sample.text, CaptionSize), CaptionWidth - 40);
  }
}

}  // namespace
