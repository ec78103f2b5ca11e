// Text set from the DejaVu fonts, with Noto faces for the scripts they lack: every line
// shaped (canvas/shaping.h: FriBidi's directions, HarfBuzz's shapes with a fallback face
// per cluster, FreeType's pixels; colour emoji scaled to the size), measured, wrapped,
// drawn anti-aliased onto a canvas or into alpha masks for glows and gradient-filled logos.
// One Typesetter per thread (FreeType faces are not shared between threads).
//
// Where the fonts are: the DejaVu faces in the font folder given (required); each fallback
// face in that same folder when it is there (so a folder of fonts can travel with the
// tools, as on Windows), else in Debian's /usr/share/fonts/truetype/noto (fonts-noto-core,
// fonts-noto-color-emoji) and /usr/share/fonts/opentype/noto (fonts-noto-cjk). A fallback
// face found nowhere is left out: its characters draw as the DejaVu face's missing glyph.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tools/content/canvas.h"

enum class Face { Sans, SansBold, Serif, SerifBold, SerifItalic, Mono, MonoBold, Condensed, CondensedBold };

// Coverage values 0..255, the size of the canvas they will be laid on.
struct AlphaMap {
  AlphaMap(int width, int height) : w(width), h(height), a(static_cast<size_t>(width) * height) {}
  int w, h;
  std::vector<uint8_t> a;
  uint8_t& at(int x, int y) { return a[static_cast<size_t>(y) * w + x]; }
  void blur(int r);
  void grow(int r);  // dilation: an outline around the shapes
};

class Typesetter {
 public:
  // Opens the fonts from fontDirectory; throws std::runtime_error when one is missing.
  explicit Typesetter(const std::string& fontDirectory);
  ~Typesetter();
  Typesetter(const Typesetter&) = delete;
  Typesetter& operator=(const Typesetter&) = delete;

  int width(Face face, int px, std::string_view utf8);
  // The length in bytes of the longest start of the text, ending at a cluster boundary
  // (never inside a character, a base and its marks or an emoji sequence), that is at most
  // maxWidth wide: one shaping of the text.
  size_t fitting(Face face, int px, std::string_view utf8, int maxWidth);
  // Glyphs loaded so far by this typesetter (measuring and drawing): the work text costs.
  long glyphsLoaded() const;
  int ascender(Face face, int px);  // pixels above the baseline of the tallest capitals
  void draw(Canvas& c, Face face, int px, int x, int baseline, std::string_view utf8, Rgb colour, int alpha = 255);
  void drawShadowed(Canvas& c, Face face, int px, int x, int baseline, std::string_view utf8, Rgb colour,
                    Rgb shadow = {0, 0, 0});
  void drawCentred(Canvas& c, Face face, int px, int centreX, int baseline, std::string_view utf8, Rgb colour);
  void mask(AlphaMap& m, Face face, int px, int x, int baseline, std::string_view utf8);
  // Breaks text into lines no wider than maxWidth, at spaces and between Chinese or
  // Japanese characters; a word longer than a line stands alone on its line.
  std::vector<std::string> wrap(Face face, int px, std::string_view utf8, int maxWidth);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The fallback faces after a DejaVu face, in order (a collection's face index beside its
// file), and where the file of one is found for a font folder ("" when nowhere).
struct FallbackFont {
  std::string regular, bold;
  unsigned index;
};
const std::vector<FallbackFont>& FallbackFonts();
std::string FindFallbackFont(const std::string& fontDirectory, const std::string& file);

void BlendMask(Canvas& c, const AlphaMap& m, Rgb colour, int alpha = 255);
// Blends with a colour that runs from top to bottom over rows y0..y1 of the mask.
void BlendMaskGradient(Canvas& c, const AlphaMap& m, int y0, int y1, Rgb top, Rgb bottom);
