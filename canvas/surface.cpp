// Surfaces in plain memory and the checked area copies between them.
#include <algorithm>
#include <string>

#include "canvas/canvas.h"

namespace ptc {
namespace {

std::string Describe(const Area& a) {
  return "(" + std::to_string(a.left) + ", " + std::to_string(a.top) + ", " + std::to_string(a.right) + ", " +
         std::to_string(a.bottom) + ")";
}

// An area must lie inside its surface and must not be turned inside out.
void CheckArea(const Area& a, int width, int height, const char* role) {
  // The right and bottom edges are exclusive, so an area may end exactly at width or height, and
  // an empty one (left == right) passes.
  if (a.left < 0 || a.top < 0 || a.right > width || a.bottom > height || a.left > a.right || a.top > a.bottom) {
    throw DynamicError(std::string(role) + " area " + Describe(a) + " is outside the " + std::to_string(width) + "x" +
                       std::to_string(height) + " surface");
  }
}

// The strict comparisons keep areas that only share an edge apart: columns 0 to 4 and 4 to 8 fail
// at 4 < 4, so they do not overlap.
bool Overlap(const Area& a, const Area& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

}  // namespace

// Leaves the pixels uninitialised, so whoever uses this constructor must write each pixel before
// reading it.
Surface::Surface(int width, int height, Unfilled, const Format& format) : width_(width), height_(height) {
  if (!(format == PixelFormat32)) throw DynamicError("surface format is not the 32-bit 0x00RRGGBB format");
  if (width < 0 || height < 0)
    throw DynamicError("surface size " + std::to_string(width) + "x" + std::to_string(height) + " is negative");
  // Both factors are widened before multiplying, since 50000 x 50000 would overflow an int.
  pixels_ = std::make_unique_for_overwrite<uint32_t[]>(size_t(width) * size_t(height));
}

// Delegates the checks and the allocation, then clears every pixel to 0.
Surface::Surface(int width, int height, const Format& format) : Surface(width, height, Unfilled{}, format) {
  std::fill_n(pixels_.get(), size_t(width) * size_t(height), 0u);
}

void Surface::copy(Surface& target) const {
  copy(target, Area{0, 0, width_, height_}, Area{0, 0, target.width(), target.height()});
}

void Surface::copy(Surface& target, const Area& source, const Area& destination) const {
  CheckArea(source, width_, height_, "source");
  CheckArea(destination, target.width(), target.height(), "destination");
  // This comes before the check for an empty source, so an empty source throws only when there are
  // pixels to fill.
  if (destination.width() == 0 || destination.height() == 0) return;
  if (source.width() == 0 || source.height() == 0)
    throw DynamicError("source area " + Describe(source) + " is empty and cannot fill " + Describe(destination));

  const uint32_t* from = pixels_.get() + size_t(source.top) * width_ + source.left;
  int fromPitch = width_;
  // A copy within one surface reads from a snapshot when the areas overlap, so the
  // scaled read never sees pixels it has already written.
  std::vector<uint32_t> snapshot;
  // Areas of one surface that do not overlap skip the snapshot and its allocation.
  if (&target == this && Overlap(source, destination)) {
    snapshot.resize(size_t(source.width()) * source.height());
    for (int y = 0; y < source.height(); ++y)
      std::copy_n(from + size_t(y) * width_, source.width(), snapshot.data() + size_t(y) * source.width());
    from = snapshot.data();
    // The snapshot's rows are packed without gaps, so the pitch shrinks from the surface's width
    // to the area's.
    fromPitch = source.width();
  }
  uint32_t* to = target.pixels_.get() + size_t(destination.top) * target.width_ + destination.left;
  ScaleCopy(from, fromPitch, source.width(), source.height(), to, target.width_, destination.width(),
            destination.height());
}

}  // namespace ptc
