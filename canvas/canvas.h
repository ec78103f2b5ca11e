// The canvas room: pictures and text in plain memory, with no device. Areas, the 32-bit
// pixel format, surfaces (a decoded picture is one), the scaled area copy (scale.cpp,
// scale_enlarge.cpp), text at any size (text.cpp, and text_faces.cpp over the shaping engine
// of shaping.h) and the lines shown over a frame, and the one error type they raise. The
// tools (qv-report, qv-content) and imaging/ use this room alone; display/display.h adds the
// consoles, keys and desktops on top of it.
//
// Contract for the rest of the program:
// - A Surface is plain memory: width x height 32-bit words 0x00RRGGBB, top row first,
//   no gap between rows. lock() hands out that memory; unlock() is a no-op kept for
//   the shape of the calls.
// - Area copies clip nothing silently: an area outside either surface raises
//   DynamicError. A copy between areas of different sizes scales (area averaging when
//   shrinking, bilinear when enlarging).
// - Nothing here talks to a platform. The one member that names the display room,
//   Surface::copy(Console&), is defined there (display/console.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ptc {

// ---- errors -------------------------------------------------------------------------

// A failure the run cannot go on from; the desktop's Platform::Report shows its message.
class DynamicError : public std::exception {
 public:
  explicit DynamicError(std::string message) : message_(std::move(message)) {}
  const std::string& message() const { return message_; }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

// ---- areas and formats ----------------------------------------------------------------

// A rectangle, right and bottom exclusive: (0, 0, 800, 450) covers 800x450 pixels.
struct Area {
  int left = 0, top = 0, right = 0, bottom = 0;
  int width() const { return right - left; }
  int height() const { return bottom - top; }
  friend bool operator==(const Area&, const Area&) = default;
};

struct Format {
  int bits;
  uint32_t r, g, b, a;
  friend bool operator==(const Format&, const Format&) = default;
};

// The one format of the program: 32 bits, red 0xff0000, green 0xff00, blue 0xff, no alpha.
inline constexpr Format PixelFormat32{32, 0xff0000u, 0xff00u, 0xffu, 0u};

// ---- surfaces -------------------------------------------------------------------------

// A console of the display room (display/display.h); copy(Console&) is defined there.
class Console;

class Surface {
 public:
  // Raises DynamicError for a format other than PixelFormat32 or a negative size. The
  // pixels start black.
  Surface(int width, int height, const Format& format = PixelFormat32);
  // For creators that write every pixel at once (decoders, scaled copies): the memory is
  // not cleared first.
  struct Unfilled {};
  Surface(int width, int height, Unfilled, const Format& format = PixelFormat32);

  int width() const { return width_; }
  int height() const { return height_; }
  uint32_t* lock() { return pixels_.get(); }
  void unlock() {}
  const uint32_t* pixels() const { return pixels_.get(); }
  uint32_t* pixels() { return pixels_.get(); }

  // The whole surface onto the whole target, scaled when the sizes differ.
  void copy(Surface& target) const;
  void copy(Console& target) const;
  // The source area of this surface onto the destination area of the target, scaled
  // to the destination's size when the two differ.
  void copy(Surface& target, const Area& source, const Area& destination) const;

 private:
  int width_;
  int height_;
  std::unique_ptr<uint32_t[]> pixels_;
};

// A decoded picture is a surface in PixelFormat32.
using Image = Surface;

// The scaled copy behind Surface::copy, exposed for benchmarks and tests: copies the
// source rectangle (sw x sh pixels at src, rows srcPitch words apart) into the
// destination rectangle (dw x dh at dst, rows dstPitch words apart). Shrinking averages
// every source pixel a destination pixel covers; enlarging interpolates bilinearly;
// equal sizes copy rows.
void ScaleCopy(const uint32_t* src, int srcPitch, int sw, int sh, uint32_t* dst, int dstPitch, int dw, int dh);

// ---- text over the frame -----------------------------------------------------------------

// A line of text shown over the frame at the output's own resolution: its place and size
// are in frame pixels and grow with the frame, but its glyphs are drawn at the grown size,
// so the line stays sharp on a large screen and at a device's pixel ratio.
struct FrameText {
  std::string text;
  int centreX = 0, top = 0;  // centred on centreX (but never left of 4 frame pixels), its top at top
  int size = 15;
  uint32_t colour = 0xf0f0f0;  // drawn over a black shadow
  friend bool operator==(const FrameText&, const FrameText&) = default;
};

// Where a frame of fw x fh is shown on an output of ow x oh: the largest area of the
// frame's aspect, centred, at least one pixel each way.
Area FrameBox(int fw, int fh, int ow, int oh);
// Draws the lines over a frame of fw x fh already shown in box of an output (ow x oh
// pixels, rows pitch words apart); nothing is drawn outside the box.
void DrawFrameText(uint32_t* output, int pitch, int ow, int oh, const Area& box, int fw, int fh,
                   const std::vector<FrameText>& lines);
// The output as a console shows the frame: black bars, the frame scaled into FrameBox and
// the lines over it.
void ComposeFrame(const Surface& frame, const std::vector<FrameText>& lines, Surface& output);

// ---- text ---------------------------------------------------------------------------------

// UTF-8 text drawn at any size (the font's pixel size; a line is TextHeight(size) tall).
// (x, y) is the top-left corner of the line; what lies outside the target is left out.
// Two engines, one contract:
// - By default the glyphs compiled into the program: DejaVu Sans, Latin-1 and a little
//   more, one glyph per character, left to right; a character without a glyph shows as '?'.
// - After UseTextFaces (the faces an archive carries, see below), every line is shaped:
//   FriBidi orders its directions (the line itself left to right, a Hebrew or Arabic run in
//   it right to left), HarfBuzz shapes each run with the first face that covers each cluster
//   (Arabic joined, Devanagari's syllables, CJK, emoji sequences) and FreeType draws the
//   glyphs at the size asked for; colour glyphs (emoji) keep their own colours. Widths,
//   cuts and drawing all come from the same shaping; glyphs are kept in a bounded cache.
//   A line keeps the compiled font's height and baseline, so nothing moves.
int TextHeight(int size);
int TextWidth(std::string_view text, int size);
void DrawText(Surface& target, int x, int y, std::string_view text, int size, uint32_t colour);
// Byte offsets where the text may be cut (0 and its size included, in order): code point
// boundaries with the compiled glyphs; cluster boundaries when shaping (never inside a
// base and its marks, a ligature, a syllable or an emoji sequence).
std::vector<size_t> TextCuts(std::string_view text, int size);
// Faces (TrueType or OpenType bytes, in fallback order) for every line drawn from now on;
// an empty list, or one of which no face opens, returns to the compiled glyphs. Returns how
// many faces are in use.
int UseTextFaces(const std::vector<std::vector<uint8_t>>& faces);
bool TextFacesInUse();
// The archive entries that carry the faces: "font1.ttf", "font2.ttf", ... up to
// TextFaceEntryMax, read in order until one is missing (qv-report writes them beside the
// picture list), each at most TextFaceMaxBytes.
inline constexpr int TextFaceEntryMax = 8;
inline constexpr size_t TextFaceMaxBytes = size_t{32} << 20;
std::string TextFaceEntryName(int number);  // number from 1
// A line's coverage drawn once, to be blended many times (a line shown on every frame).
// colours is empty unless the line has colour glyphs; then each pixel's own colour, with
// 0x01000000 set where it overrides the colour the mask is drawn in.
struct TextMask {
  int width = 0, height = 0;
  std::vector<uint8_t> coverage;
  std::vector<uint32_t> colours;
};
TextMask RenderText(std::string_view text, int size);
void DrawTextMask(Surface& target, int x, int y, const TextMask& mask, uint32_t colour);
// The same over a black shadow, readable on any picture.
void DrawShadowedText(Surface& target, int x, int y, std::string_view text, int size, uint32_t colour);

}  // namespace ptc
