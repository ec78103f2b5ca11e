// The two paths of the scaled area copy (ScaleCopy in canvas.h), private to the room:
// scale.cpp shrinks with exact area coverage and picks the path, scale_enlarge.cpp enlarges.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ptc {

// Enlarges sw x sh to dw x dh (dw >= sw and dh >= sh) with bilinear weights at pixel
// centres. Pitches are in pixels.
void Enlarge(const uint32_t* src, size_t srcPitch, int sw, int sh, uint32_t* dst, size_t dstPitch, int dw, int dh);

}  // namespace ptc
