// The text engine with real fonts: Arabic joined, right-to-left runs ordered inside a line,
// every script covered by its fallback face, cuts only between clusters, colour emoji; and
// the run-time lines, drawn through the real FrameText path, shaped with faces when an
// archive gives them and exactly as before when it gives none.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "display/display.h"
#include "canvas/shaping.h"
#include "tests/display/text_fonts.h"

namespace {

using ptc::TextShaper;
using text_fonts::Samples;

// A shaper over the test's fonts, in the tools' order.
struct Fonts {
  TextShaper shaper{TextShaper::Hinting::Light};
  std::vector<int> order;
  Fonts() {
    for (const text_fonts::FontFile& file : text_fonts::Files()) order.push_back(shaper.addFile(file.path, file.index));
    for (int face : order) EXPECT_TRUE(shaper.opens(face)) << "a font of the test is missing (see scripts/install-deps.sh)";
  }
  TextShaper::Line Shape(const std::string& text, TextShaper::Direction d = TextShaper::Direction::LeftToRight) {
    return shaper.shape(text, 32, order, d);
  }
};

// The glyphs that draw the cluster starting at byte offset `at`.
std::vector<unsigned> GlyphsOf(const TextShaper::Line& line, size_t at) {
  std::vector<unsigned> ids;
  for (const TextShaper::Glyph& g : line.glyphs)
    if (g.cluster == at) ids.push_back(g.id);
  return ids;
}

TEST(TextShaper, ArabicLettersTakeTheirJoinedForms) {
  // بيتا: beh, yeh and teh join their neighbours (initial, medial, medial), alef ends the
  // word (final), each drawn one by one is its isolated form; a meem after the alef stands
  // alone as it does by itself.
  const std::string word = "\xD8\xA8\xD9\x8A\xD8\xAA\xD8\xA7\xD9\x85";
  for (int face : {text_fonts::DejaVu, text_fonts::Arabic}) {
    SCOPED_TRACE(text_fonts::Files()[face].path);
    Fonts fonts;
    const std::vector<int> only{fonts.order[face]};
    const TextShaper::Line joined = fonts.shaper.shape(word, 32, only);
    for (size_t at : {0, 2, 4, 6, 8}) {
      const TextShaper::Line alone = fonts.shaper.shape(word.substr(at, 2), 32, only);
      ASSERT_EQ(alone.glyphs.size(), 1u);
      const std::vector<unsigned> inWord = GlyphsOf(joined, at);
      ASSERT_EQ(inWord.size(), 1u) << "letter at byte " << at;
      if (at < 8)
        EXPECT_NE(inWord[0], alone.glyphs[0].id) << "letter at byte " << at << " is joined";
      else
        EXPECT_EQ(inWord[0], alone.glyphs[0].id) << "meem after alef stands alone";
      EXPECT_NE(inWord[0], 0u);
    }
  }
}

TEST(TextShaper, RightToLeftRunsAreReversedInsideALeftToRightLine) {
  struct Case {
    const char* script;
    std::string word;  // letters of two bytes each, no ligature among them
  } cases[] = {{"Hebrew", "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D"}, {"Arabic", "\xD8\xA8\xD9\x8A\xD8\xAA"}};
  Fonts fonts;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    const std::string text = "ab " + c.word + " cd";
    const TextShaper::Line line = fonts.Shape(text);
    // Clusters in visual order, left to right.
    std::vector<size_t> clusters;
    for (const TextShaper::Glyph& g : line.glyphs)
      if (clusters.empty() || clusters.back() != g.cluster) clusters.push_back(g.cluster);
    std::vector<size_t> expected{0, 1, 2};
    for (size_t at = c.word.size(); at > 0; at -= 2) expected.push_back(3 + at - 2);
    for (size_t k = 0; k < 3; ++k) expected.push_back(3 + c.word.size() + k);
    EXPECT_EQ(clusters, expected) << "ab, the space, the word from its last letter to its first, the space, cd";
    // Glyph positions grow left to right.
    for (size_t i = 1; i < line.glyphs.size(); ++i) EXPECT_GE(line.glyphs[i].x, line.glyphs[i - 1].x);

    // A paragraph of its own direction puts a Latin word that follows the right-to-left one
    // on its left.
    const TextShaper::Line own = fonts.Shape(c.word + " ab", TextShaper::Direction::Auto);
    ASSERT_FALSE(own.glyphs.empty());
    EXPECT_EQ(own.glyphs.front().cluster, c.word.size() + 1) << "'a' comes first from the left";
    EXPECT_EQ(own.glyphs.back().cluster, 0u) << "the word's first letter is rightmost";
  }
}

TEST(TextShaper, EveryScriptIsDrawnByAFaceThatHasIt) {
  Fonts fonts;
  for (const text_fonts::Sample& sample : Samples()) {
    SCOPED_TRACE(sample.script);
    const TextShaper::Line line = fonts.Shape(sample.text);
    ASSERT_FALSE(line.glyphs.empty());
    std::set<int> faces;
    for (const TextShaper::Glyph& g : line.glyphs) {
      EXPECT_NE(g.id, 0u) << "a .notdef glyph for the cluster at byte " << g.cluster;
      faces.insert(g.face);
    }
    EXPECT_GT(line.advance, 0);
    const std::string script = sample.script;
    if (script == "Chinese" || script == "Japanese" || script == "Korean") {
      EXPECT_TRUE(faces.count(fonts.order[text_fonts::Cjk])) << "drawn by the CJK face";
    }
    if (script == "Devanagari") {
      EXPECT_EQ(faces, std::set<int>{fonts.order[text_fonts::Devanagari]});
    }
    if (script == "emoji") {
      EXPECT_TRUE(faces.count(fonts.order[text_fonts::Emoji]));
    }
  }
}

TEST(TextShaper, EmojiSequencesAreOneGlyphInTheColourFace) {
  struct Case {
    const char* what;
    std::string text;
  } cases[] = {
      {"a family joined by ZWJ", "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7"},
      {"a flag of two regional indicators", "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA"},
      {"a thumb with a skin tone", "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"},
      {"a heart asked for as emoji (DejaVu has it as text)", "\xE2\x9D\xA4\xEF\xB8\x8F"},
  };
  Fonts fonts;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TextShaper::Line line = fonts.Shape(c.text);
    ASSERT_EQ(line.glyphs.size(), 1u);
    EXPECT_EQ(line.glyphs[0].face, fonts.order[text_fonts::Emoji]);
    EXPECT_NE(line.glyphs[0].id, 0u);
    EXPECT_EQ(line.cuts, (std::vector<size_t>{0, c.text.size()})) << "no cut inside the sequence";
  }
  // The heart without the emoji selector is DejaVu's, and a space after an emoji is the
  // text face's (an emoji font's space is as wide as an emoji).
  EXPECT_EQ(fonts.Shape("\xE2\x9D\xA4").glyphs.at(0).face, fonts.order[text_fonts::DejaVu]);
  const TextShaper::Line spaced = fonts.Shape("\xF0\x9F\x8E\x89 a");
  ASSERT_EQ(spaced.glyphs.size(), 3u);
  EXPECT_EQ(spaced.glyphs[1].face, fonts.order[text_fonts::DejaVu]);
}

TEST(TextShaper, CutsFallBetweenClustersOnly) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<size_t> cuts;
  } cases[] = {
      {"plain letters", "abc", {0, 1, 2, 3}},
      {"a combining accent stays on its letter", "e\xCC\x81x", {0, 3, 4}},
      {"a Devanagari syllable with its virama and vowel sign", "\xE0\xA4\xB8\xE0\xA5\x8D\xE0\xA4\xA4\xE0\xA5\x87", {0, 12}},
      {"a Hangul syllable of jamo", "\xE1\x84\x92\xE1\x85\xA1\xE1\x86\xAB", {0, 9}},
      {"emoji and a word", "\xF0\x9F\x8E\x89" "ab", {0, 4, 5, 6}},
  };
  Fonts fonts;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(fonts.Shape(c.text).cuts, c.cuts);
  }
  // Lam and alef make one ligature in Noto Sans Arabic: no cut between them.
  const std::vector<int> arabic{fonts.order[text_fonts::Arabic]};
  const std::string lamAlef = "\xD9\x84\xD8\xA7";
  const TextShaper::Line ligature = fonts.shaper.shape(lamAlef, 32, arabic);
  EXPECT_EQ(ligature.glyphs.size(), 1u);
  EXPECT_EQ(ligature.cuts, (std::vector<size_t>{0, 4}));
}

TEST(TextShaper, ColourGlyphsKeepTheirColoursAtTheSizeAsked) {
  Fonts fonts;
  for (int px : {12, 30, 150}) {
    SCOPED_TRACE(px);
    const TextShaper::Line line = fonts.Shape("\xF0\x9F\x8E\x89" "A");
    ASSERT_EQ(line.glyphs.size(), 2u);
    const TextShaper::Bitmap emoji = fonts.shaper.render(line.glyphs[0].face, line.glyphs[0].id, px);
    const TextShaper::Bitmap letter = fonts.shaper.render(line.glyphs[1].face, line.glyphs[1].id, px);
    EXPECT_FALSE(emoji.colour.empty());
    EXPECT_TRUE(letter.colour.empty());
    EXPECT_GE(emoji.height, px * 8 / 10);
    EXPECT_LE(emoji.height, px * 14 / 10);
    std::set<uint32_t> colours(emoji.colour.begin(), emoji.colour.end());
    EXPECT_GT(colours.size(), 3u) << "more than one colour";
  }
}

// ---- the run-time text ----

uint64_t Hash(const ptc::Surface& s) {
  uint64_t h = 1469598103934665603ull;
  for (size_t i = 0; i < size_t(s.width()) * s.height(); ++i) {
    h ^= s.pixels()[i];
    h *= 1099511628211ull;
  }
  return h;
}

ptc::Surface Frame() {
  ptc::Surface frame(800, 600);
  for (int y = 0; y < 600; ++y)
    for (int x = 0; x < 800; ++x) frame.pixels()[y * 800 + x] = (x * 7 + y * 3) & 0xffffff;
  return frame;
}

std::vector<std::vector<uint8_t>> FaceBytes() {
  std::vector<std::vector<uint8_t>> faces;
  for (const text_fonts::FontFile& file : text_fonts::Files()) faces.push_back(text_fonts::Read(file.path));
  return faces;
}

struct NoFacesAfter {
  ~NoFacesAfter() { ptc::UseTextFaces({}); }
};

TEST(RunTimeText, WithoutFacesTheLinesAreDrawnAsBefore) {
  // The outputs of the compiled glyphs before the shaped engine came, at three output sizes:
  // an archive without faces (the demo, archives made before) must draw these exactly.
  const std::vector<ptc::FrameText> lines = {
      {"12/45    Friday noon: the first cars at the hall    2099-08-13 14:15", 400, 500, 15, 0xf0f0f0},
      {"\xC3\x87" "a va? \xC3\x98rsted, na\xC3\xAFve caf\xC3\xA9, Gr\xC3\xB6\xC3\x9F" "e \xC2\xBD \xC3\x97 \xC3\xB7 "
       "\xC2\xAB \xC2\xBB \xE2\x80\xA6",
       300, 530, 22, 0xffd040},
      {"unknown \xe4\xb8\xad and bad \xff bytes", 10, 560, 15, 0xf0f0f0}};
  struct Case {
    int width, height;
    uint64_t hash;
  } const cases[] = {{1920, 1080, 0x49be1ab2cb38cbe8ull}, {1000, 700, 0x875d45103cc42ad2ull},
                     {800, 600, 0xd79e7af3065c7e87ull}};
  NoFacesAfter reset;
  const ptc::Surface frame = Frame();
  const auto check = [&](const char* when) {
    SCOPED_TRACE(when);
    for (const Case& c : cases) {
      ptc::Surface out(c.width, c.height);
      ptc::ComposeFrame(frame, lines, out);
      EXPECT_EQ(Hash(out), c.hash) << c.width << "x" << c.height;
    }
  };
  ASSERT_EQ(ptc::UseTextFaces({}), 0);
  check("never given faces");
  ASSERT_GT(ptc::UseTextFaces(FaceBytes()), 0);
  ptc::Surface shaped(1920, 1080);
  ptc::ComposeFrame(frame, lines, shaped);
  EXPECT_NE(Hash(shaped), cases[0].hash) << "the faces draw the lines";
  EXPECT_EQ(ptc::UseTextFaces({}), 0);
  check("after faces were taken away");
  EXPECT_EQ(ptc::UseTextFaces({{1, 2, 3, 4}, {}}), 0) << "bytes that are no font";
  EXPECT_FALSE(ptc::TextFacesInUse());
  check("after faces that do not open");
}

// The pixels of the output that differ from the frame under them, and those of them that are
// coloured (not grey): the line's ink.
struct Ink {
  int pixels = 0, coloured = 0, left = 1 << 30, right = -1;
};
Ink InkOf(const ptc::FrameText& line, int width, int height) {
  ptc::Surface frame(800, 600);  // black
  ptc::Surface bare(width, height), drawn(width, height);
  ptc::ComposeFrame(frame, {}, bare);
  ptc::ComposeFrame(frame, {line}, drawn);
  Ink ink;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const uint32_t p = drawn.pixels()[size_t(y) * width + x];
      if (p == bare.pixels()[size_t(y) * width + x]) continue;
      ++ink.pixels;
      const int r = p >> 16 & 255, g = p >> 8 & 255, b = p & 255;
      ink.coloured += std::max({r, g, b}) - std::min({r, g, b}) > 60;
      ink.left = std::min(ink.left, x);
      ink.right = std::max(ink.right, x);
    }
  return ink;
}

TEST(RunTimeText, ACaptionInEveryScriptIsDrawnWithItsOwnGlyphs) {
  NoFacesAfter reset;
  const std::vector<std::vector<uint8_t>> faces = FaceBytes();
  Fonts fonts;
  for (const text_fonts::Sample& sample : Samples()) {
    SCOPED_TRACE(sample.script);
    ptc::FrameText line;
    line.text = sample.text;
    line.centreX = 400;
    line.top = 300;
    line.size = 15;
    ptc::UseTextFaces({});
    const std::vector<size_t> pointCuts = ptc::TextCuts(sample.text, 15);
    const Ink atlas = InkOf(line, 1600, 1200);
    ASSERT_EQ(ptc::UseTextFaces(faces), static_cast<int>(faces.size()));
    const Ink shaped = InkOf(line, 1600, 1200);
    EXPECT_GT(shaped.pixels, 200) << "the line has ink";
    // The shaping the line was drawn from has no .notdef, and the ink spans its width.
    for (const TextShaper::Glyph& g : fonts.Shape(sample.text).glyphs) EXPECT_NE(g.id, 0u);
    const int width = ptc::TextWidth(sample.text, 30);  // the output is twice the frame
    EXPECT_NEAR(shaped.right - shaped.left, width, 6 + width / 10);
    if (std::string(sample.script) == "emoji") {
      EXPECT_GT(shaped.coloured, 100) << "colour glyphs keep their colours";
      EXPECT_EQ(atlas.coloured, 0);
    } else {
      EXPECT_EQ(shaped.coloured, 0) << "outline glyphs take the line's colour";
    }
    // Where the compiled glyphs had only '?', the drawn line differs.
    if (std::string(sample.script) != "Latin" && std::string(sample.script) != "Greek" &&
        std::string(sample.script) != "Cyrillic") {
      EXPECT_NE(atlas.pixels, shaped.pixels);
    }
    EXPECT_LE(ptc::TextCuts(sample.text, 15).size(), pointCuts.size()) << "clusters, never more than characters";
  }
}

TEST(RunTimeText, TheFullViewsMaskKeepsColourGlyphs) {
  NoFacesAfter reset;
  ASSERT_GT(ptc::UseTextFaces(FaceBytes()), 0);
  const ptc::TextMask mask = ptc::RenderText("ok \xF0\x9F\x8E\x89", 40);
  ASSERT_FALSE(mask.colours.empty());
  ptc::Surface target(mask.width + 4, mask.height + 4);
  ptc::DrawTextMask(target, 2, 2, mask, 0xffffff);
  int coloured = 0, white = 0;
  for (size_t i = 0; i < size_t(target.width()) * target.height(); ++i) {
    const uint32_t p = target.pixels()[i];
    const int r = p >> 16 & 255, g = p >> 8 & 255, b = p & 255;
    coloured += std::max({r, g, b}) - std::min({r, g, b}) > 60;
    white += r > 240 && g > 240 && b > 240;
  }
  EXPECT_GT(coloured, 100);
  EXPECT_GT(white, 50) << "the letters in the mask's colour";
  ptc::UseTextFaces({});
  EXPECT_TRUE(ptc::RenderText("ok", 40).colours.empty());
}

}  // namespace
