// The run-time text shaped with the faces an archive carries (see text_faces.h).
#include "canvas/text_faces.h"

#include <cmath>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "canvas/canvas.h"

namespace ptc {
namespace {

// Far above what a gallery's lines need at once (a few lines at one or two sizes), so a
// frame never shapes or renders twice; a cache that fills up starts again.
constexpr size_t MaxLines = 512;
// Counts key bytes alone and is compared before an insert, so the line that crosses it still goes
// in and the next new one empties the cache.
constexpr size_t MaxLineBytes = size_t{4} << 20;
constexpr size_t MaxGlyphBytes = size_t{8} << 20;

// Shape and Render neither lock nor test shaper: the caller must hold the lock and have found
// shaper non-null. The references they return last until their own map is cleared.
struct Engine {
  std::mutex lock;
  std::unique_ptr<TextShaper> shaper;
  std::vector<int> order;
  std::unordered_map<std::string, TextShaper::Line> lines;
  size_t lineBytes = 0;
  std::unordered_map<uint64_t, TextShaper::Bitmap> glyphs;
  size_t glyphBytes = 0;

  const TextShaper::Line& Shape(std::string_view text, int size) {
    std::string key = std::to_string(size);
    // The size is written in digits, so the first zero byte ends it: size 1 with "23" and size 12
    // with "3" get different keys.
    key += '\0';
    key += text;
    if (auto it = lines.find(key); it != lines.end()) return it->second;
    if (lines.size() >= MaxLines || lineBytes > MaxLineBytes) {
      lines.clear();
      lineBytes = 0;
    }
    lineBytes += key.size();
    // The program's lines read left to right (counter, caption, date); runs of another
    // direction are ordered inside them.
    return lines.emplace(std::move(key), shaper->shape(text, size, order, TextShaper::Direction::LeftToRight))
        .first->second;
  }

  const TextShaper::Bitmap& Render(int face, unsigned glyph, int size) {
    // Face from bit 48, size in bits 32 to 47, glyph below: face 1, size 20, glyph 5 gives
    // 0x0001001400000005.
    const uint64_t key = uint64_t(uint32_t(face)) << 48 | uint64_t(uint32_t(size) & 0xffff) << 32 | glyph;
    if (auto it = glyphs.find(key); it != glyphs.end()) return it->second;
    if (glyphBytes > MaxGlyphBytes) {
      glyphs.clear();
      glyphBytes = 0;
    }
    TextShaper::Bitmap bitmap = shaper->render(face, glyph, size);
    // The flat 64 makes bitmaps without pixels count towards the limit too.
    glyphBytes += bitmap.alpha.size() + bitmap.colour.size() * 4 + 64;
    return glyphs.emplace(key, std::move(bitmap)).first->second;
  }
};

Engine& TheEngine() {
  static Engine engine;
  return engine;
}

}  // namespace

int UseTextFaces(const std::vector<std::vector<uint8_t>>& faces) {
  Engine& engine = TheEngine();
  std::lock_guard<std::mutex> hold(engine.lock);
  // Cache keys hold face numbers, not font bytes, so entries of the former faces would answer for
  // the new ones.
  engine.lines.clear();
  engine.lineBytes = 0;
  engine.glyphs.clear();
  engine.glyphBytes = 0;
  engine.order.clear();
  engine.shaper.reset();
  auto shaper = std::make_unique<TextShaper>(TextShaper::Hinting::Light);
  for (const std::vector<uint8_t>& bytes : faces)
    if (const int face = shaper->addBytes(bytes); face >= 0) engine.order.push_back(face);
  // Kept only with at least one accepted face, so a non-null shaper implies a non-empty order; a
  // list with none turns shaping off.
  if (!engine.order.empty()) engine.shaper = std::move(shaper);
  return static_cast<int>(engine.order.size());
}

bool TextFacesInUse() { return text_faces::Active(); }

std::string TextFaceEntryName(int number) { return "font" + std::to_string(number) + ".ttf"; }

namespace text_faces {

bool Active() {
  Engine& engine = TheEngine();
  std::lock_guard<std::mutex> hold(engine.lock);
  return engine.shaper != nullptr;
}

int Width(std::string_view text, int size) {
  Engine& engine = TheEngine();
  std::lock_guard<std::mutex> hold(engine.lock);
  if (!engine.shaper || size <= 0) return 0;
  // The advance is in 64ths of a pixel: 64 gives 1, 65 gives 2, a negative one 0.
  return (std::max(0, engine.Shape(text, size).advance) + 63) / 64;
}

std::vector<size_t> Cuts(std::string_view text, int size) {
  Engine& engine = TheEngine();
  std::lock_guard<std::mutex> hold(engine.lock);
  if (!engine.shaper) return {0, text.size()};
  return engine.Shape(text, std::max(size, 1)).cuts;
}

void Glyphs(std::string_view text, int size, int x, int baseline,
            const std::function<void(int left, int top, const TextShaper::Bitmap&)>& glyph) {
  Engine& engine = TheEngine();
  std::lock_guard<std::mutex> hold(engine.lock);
  if (!engine.shaper || size <= 0) return;
  // Stays valid through the loop, since Render clears the glyph map and never the lines.
  const TextShaper::Line& line = engine.Shape(text, size);
  for (const TextShaper::Glyph& g : line.glyphs) {
    if (g.advance == 0 && g.id == 0) continue;
    const TextShaper::Bitmap& bitmap = engine.Render(g.face, g.id, size);
    if (bitmap.width == 0 || bitmap.height == 0) continue;
    const int left = x + static_cast<int>(std::lround(g.x / 64.0)) + bitmap.left;
    // g.y and bitmap.top count upwards while rows grow downwards: baseline 40, g.y 64 and top 10
    // give row 29.
    const int top = baseline - static_cast<int>(std::lround(g.y / 64.0)) - bitmap.top;
    // Runs with the lock held, and the mutex is not recursive: the callback must not call back
    // into these functions, nor keep the bitmap reference.
    glyph(left, top, bitmap);
  }
}

}  // namespace text_faces
}  // namespace ptc
