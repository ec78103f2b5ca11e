// The text engine behind the run-time text (canvas/text.cpp, with faces from the archive)
// and the tools' typesetting (tools/content/typeset.cpp, with faces from font files): a line
// of UTF-8 split into runs by FriBidi's embedding levels, by script and by the face that
// covers each cluster (the first face of the caller's order that has its glyphs), each run
// shaped by HarfBuzz, the runs put in visual order; and single glyphs rendered by FreeType,
// outline faces at the pixel size asked for, colour bitmap faces (CBDT emoji) scaled to it.
//
// A TextShaper is not shared between threads. Faces given as files are opened on first use,
// so a fallback face costs nothing until a text needs it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ptc {

class TextShaper {
 public:
  // Light: FreeType's light hinting (vertical only), for text drawn at any size at run time;
  // Full: FreeType's default hinting, as the tools have always drawn their pages.
  enum class Hinting { Light, Full };
  explicit TextShaper(Hinting hinting);
  ~TextShaper();
  TextShaper(const TextShaper&) = delete;
  TextShaper& operator=(const TextShaper&) = delete;

  // Adds a face and returns its index. A file is opened when first needed (a missing or
  // unreadable one then covers nothing); bytes are checked at once (-1 when they are no
  // font). index picks the face of a collection (.ttc).
  int addFile(const std::string& path, unsigned index = 0);
  int addBytes(std::vector<uint8_t> bytes);
  int faceCount() const;
  // Whether the face opened (a file face is opened by this call when it was not yet).
  bool opens(int face);
  // Whether the face has a glyph for the code point.
  bool covers(int face, char32_t point);

  enum class Direction { Auto, LeftToRight };  // Auto: the first strong character's, else left to right
  struct Glyph {
    int face = 0;
    unsigned id = 0;       // 0: the face's .notdef (no face of the order covers the character)
    int32_t x = 0, y = 0;  // the glyph's origin from the line's start on the baseline, 1/64 pixel, y upwards
    int32_t advance = 0;   // 1/64 pixel
    size_t cluster = 0;    // byte offset in the text of the cluster it draws
  };
  struct Line {
    std::vector<Glyph> glyphs;  // in visual order, left to right
    int32_t advance = 0;        // the whole line, 1/64 pixel
    // Byte offsets where the text may be cut: cluster boundaries (never inside a base with
    // its marks, a ligature, a syllable or an emoji sequence), 0 and the text's size included.
    std::vector<size_t> cuts;
  };
  // Shapes one line (no line breaks) at px pixels with faces in the given order.
  Line shape(std::string_view utf8, int px, std::span<const int> order, Direction direction = Direction::Auto);

  struct Bitmap {
    int left = 0, top = 0;  // of the first pixel, from the glyph's origin; top is rows above the baseline
    int width = 0, height = 0;
    std::vector<uint8_t> alpha;  // coverage
    // Colour glyphs only: each pixel's own colour (0xRRGGBB, not premultiplied) beside its
    // alpha; empty for an outline glyph, which is drawn in the text's colour.
    std::vector<uint32_t> colour;
  };
  Bitmap render(int face, unsigned glyph, int px);
  // Glyphs rendered so far, and glyphs shaped: the work text costs.
  long glyphsRendered() const;
  long glyphsShaped() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace ptc
