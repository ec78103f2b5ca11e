// The shaped engine of the run-time text (canvas.h, "text"): the faces UseTextFaces was
// given, a TextShaper over them, and bounded caches of shaped lines and rendered glyphs.
// One lock guards it all, so any thread may measure or draw.
#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include "canvas/shaping.h"

namespace ptc::text_faces {

bool Active();
int Width(std::string_view text, int size);  // in pixels, rounded up
std::vector<size_t> Cuts(std::string_view text, int size);
// Calls glyph(left, top, bitmap) for each glyph of the line, the line's pen starting at x
// on the baseline row; (left, top) is where the bitmap's first pixel goes.
void Glyphs(std::string_view text, int size, int x, int baseline,
            const std::function<void(int left, int top, const TextShaper::Bitmap&)>& glyph);

}  // namespace ptc::text_faces
