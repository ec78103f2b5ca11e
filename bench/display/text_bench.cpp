// Text drawing with shaping beside FreeType alone on the same text, the same faces and the
// same size: a gallery caption line drawn at a 1920x1080 output (the run-time engine, its
// glyph cache warm as on every frame after the first), and a report page's line set by the
// tools' typesetter; the anchor loads and renders each character with FreeType in the
// first face that has it, and blends its coverage, with no shaping, no order and no cache.
#include <benchmark/benchmark.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdlib>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/utf8.h"
#include "display/display.h"
#include "tests/display/text_fonts.h"
#include "tools/content/typeset.h"

namespace {

const std::vector<text_fonts::Sample>& Lines() {
  static const std::vector<text_fonts::Sample> lines = [] {
    std::vector<text_fonts::Sample> all;
    for (const text_fonts::Sample& s : text_fonts::Samples())
      if (std::string(s.script) == "Latin" || std::string(s.script) == "Arabic" ||
          std::string(s.script) == "Japanese" || std::string(s.script) == "emoji")
        all.push_back({s.script, "12/45    " + s.text + " " + s.text + "    2026-03-01 20:15:00"});
    return all;
  }();
  return lines;
}

// FreeType alone: each character in the first face that has it, rendered and blended.
struct FreeTypeAlone {
  FT_Library library = nullptr;
  std::vector<FT_Face> faces;
  FreeTypeAlone() {
    FT_Init_FreeType(&library);
    for (const text_fonts::FontFile& file : text_fonts::Files()) {
      FT_Face face = nullptr;
      if (FT_New_Face(library, file.path.c_str(), file.index, &face) == 0) faces.push_back(face);
    }
  }
  ~FreeTypeAlone() {
    for (FT_Face f : faces) FT_Done_Face(f);
    FT_Done_FreeType(library);
  }
  // With cached: each character's bitmap is rendered once and kept, as a glyph cache keeps
  // it, so only the blending remains.
  struct Kept {
    int left, top, width, rows, pitch, step;
    long advance;
    std::vector<unsigned char> pixels;
  };
  std::unordered_map<uint64_t, Kept> kept;
  std::unordered_map<FT_Face, int> sized;
  bool cached = false;

  void Draw(const std::string& text, int px, uint32_t* out, int width, int height, int x, int baseline) {
    long pen = long(x) * 64;
    for (size_t i = 0; i < text.size();) {
      const Utf8Char c = DecodeUtf8(text, i);
      i += std::max<size_t>(1, c.length);
      if (cached) {
        const uint64_t key = uint64_t(px) << 32 | c.code;
        auto it = kept.find(key);
        if (it == kept.end()) it = kept.emplace(key, Render(c.code, px)).first;
        const Kept& k = it->second;
        Blend(k.pixels.data(), k.width, k.rows, k.pitch, k.step, static_cast<int>(pen >> 6) + k.left, baseline - k.top,
              out, width, height);
        pen += k.advance;
        continue;
      }
      const Kept k = Render(c.code, px);
      Blend(k.pixels.data(), k.width, k.rows, k.pitch, k.step, static_cast<int>(pen >> 6) + k.left, baseline - k.top,
            out, width, height);
      pen += k.advance;
    }
  }

  static void Blend(const unsigned char* pixels, int w, int rows, int pitch, int step, int left, int top, uint32_t* out,
                    int width, int height) {
    for (int row = 0; row < rows; ++row)
      for (int col = 0; col < w; ++col) {
        const int px0 = left + col, py0 = top + row;
        if (px0 < 0 || py0 < 0 || px0 >= width || py0 >= height) continue;
        const unsigned a = pixels[row * pitch + col * step + (step - 1)];
        uint32_t& p = out[size_t(py0) * width + px0];
        p = (p & 0xfefefe) / 2 + (a / 2) * 0x010101u;
      }
  }

  Kept Render(uint32_t code, int px) {
    Kept k{0, 0, 0, 0, 0, 1, 0, {}};
    {
      FT_Face face = faces.front();
      FT_UInt glyph = 0;
      for (FT_Face f : faces)
        if ((glyph = FT_Get_Char_Index(f, code)) != 0) {
          face = f;
          break;
        }
      FT_Int32 flags = FT_LOAD_RENDER;
      if (!FT_IS_SCALABLE(face)) {
        FT_Select_Size(face, 0);
        flags = FT_LOAD_COLOR | FT_LOAD_RENDER;
      } else if (sized[face] != px) {  // a size change runs the font's set-up program again
        FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(px));
        sized[face] = px;
      }
      if (FT_Load_Glyph(face, glyph, flags) != 0) return k;
      const FT_GlyphSlot g = face->glyph;
      const FT_Bitmap& b = g->bitmap;
      k = {g->bitmap_left, g->bitmap_top, static_cast<int>(b.width), static_cast<int>(b.rows), std::abs(b.pitch),
           b.pixel_mode == FT_PIXEL_MODE_BGRA ? 4 : 1, FT_IS_SCALABLE(face) ? g->advance.x : long(px) * 64, {}};
      k.pixels.assign(b.buffer, b.buffer + size_t(k.pitch) * k.rows);
    }
    return k;
  }
};

std::vector<std::vector<uint8_t>> FaceBytes() {
  std::vector<std::vector<uint8_t>> faces;
  for (const text_fonts::FontFile& file : text_fonts::Files()) faces.push_back(text_fonts::Read(file.path));
  return faces;
}

void BM_CaptionShaped(benchmark::State& state) {
  static const int faces = ptc::UseTextFaces(FaceBytes());
  if (faces == 0) state.SkipWithError("no faces");
  const text_fonts::Sample& line = Lines()[state.range(0)];
  ptc::Surface frame(800, 600), output(1920, 1080);
  const ptc::Area box = ptc::FrameBox(800, 600, 1920, 1080);
  const std::vector<ptc::FrameText> lines{{line.text, 400, 560, 15, 0xf0f0f0}};
  for (auto _ : state) {
    ptc::DrawFrameText(output.pixels(), 1920, 1920, 1080, box, 800, 600, lines);
    benchmark::ClobberMemory();
  }
  state.SetLabel(line.script);
}

void BM_CaptionFreeType(benchmark::State& state) {
  static FreeTypeAlone type;
  const text_fonts::Sample& line = Lines()[state.range(0)];
  std::vector<uint32_t> output(size_t(1920) * 1080);
  for (auto _ : state) {
    // The caption's size and place at 1920x1080 (1.8 times the frame), its shadow and itself.
    type.Draw(line.text, 27, output.data(), 1920, 1080, 242, 1030);
    type.Draw(line.text, 27, output.data(), 1920, 1080, 240, 1028);
    benchmark::ClobberMemory();
  }
  state.SetLabel(line.script);
}

void BM_CaptionFreeTypeCached(benchmark::State& state) {
  static FreeTypeAlone type;
  type.cached = true;
  const text_fonts::Sample& line = Lines()[state.range(0)];
  std::vector<uint32_t> output(size_t(1920) * 1080);
  for (auto _ : state) {
    type.Draw(line.text, 27, output.data(), 1920, 1080, 242, 1030);
    type.Draw(line.text, 27, output.data(), 1920, 1080, 240, 1028);
    benchmark::ClobberMemory();
  }
  state.SetLabel(line.script);
}

void BM_PageLineShaped(benchmark::State& state) {
  static Typesetter type(QV_FONT_DIR);
  const text_fonts::Sample& line = Lines()[state.range(0)];
  Canvas canvas(800, 60, {20, 30, 40});
  for (auto _ : state) {
    type.draw(canvas, Face::Sans, 17, 10, 40, line.text, {240, 240, 240});
    benchmark::ClobberMemory();
  }
  state.SetLabel(line.script);
}

void BM_PageLineFreeType(benchmark::State& state) {
  static FreeTypeAlone type;
  const text_fonts::Sample& line = Lines()[state.range(0)];
  std::vector<uint32_t> output(size_t(800) * 60);
  for (auto _ : state) {
    type.Draw(line.text, 17, output.data(), 800, 60, 10, 40);
    benchmark::ClobberMemory();
  }
  state.SetLabel(line.script);
}

}  // namespace

BENCHMARK(BM_CaptionShaped)->Name("caption/shaped")->DenseRange(0, 3);
BENCHMARK(BM_CaptionFreeType)->Name("caption/freetype")->DenseRange(0, 3);
BENCHMARK(BM_CaptionFreeTypeCached)->Name("caption/freetype_cached")->DenseRange(0, 3);
BENCHMARK(BM_PageLineShaped)->Name("page_line/shaped")->DenseRange(0, 3);
BENCHMARK(BM_PageLineFreeType)->Name("page_line/freetype")->DenseRange(0, 3);
BENCHMARK_MAIN();
