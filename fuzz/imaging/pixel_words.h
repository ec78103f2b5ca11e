// Shared by the imaging fuzz targets: stops the run when a decoded image holds a word
// that is not 0x00RRGGBB (the top byte of every pixel stays clear).
#pragma once

#include <cstddef>
#include <cstdint>

#include "imaging/imaging.h"

inline void TrapUnlessPixelWords(const ImagePtr& image) {
  if (!image) return;
  uint32_t top = 0;
  const uint32_t* p = image->pixels();
  for (size_t i = 0, n = static_cast<size_t>(image->width()) * image->height(); i < n; ++i) top |= p[i];
  if (top >> 24) __builtin_trap();
}
