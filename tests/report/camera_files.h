// Photo files as cameras and phones write them, made from seeded pictures: EXIF segments
// with an orientation and a capture time, PNGs with an eXIf chunk, and pictures stored
// turned or mirrored so that only the right orientation shows them upright. Shared by the
// report tests and the report benchmark.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "tests/imaging/pictures.h"

namespace camera {

// The TIFF block of an EXIF segment: IFD0 with the orientation (0 leaves it out) and a
// pointer to an EXIF IFD with DateTimeOriginal (empty leaves it out).
std::vector<uint8_t> ExifBlock(int orientation, const std::string& taken, bool bigEndian = false);

// The JPEG with an APP1 "Exif" segment holding the block, right after its SOI marker.
std::vector<uint8_t> WithExif(std::span<const uint8_t> jpeg, std::span<const uint8_t> tiff);

// A PNG of an RGB raster (RGBA when alpha is given, one value per pixel), with an eXIf
// chunk after IHDR when exif is not empty.
std::vector<uint8_t> EncodePng(const pictures::Raster& rgb, std::span<const uint8_t> alpha = {},
                               std::span<const uint8_t> exif = {});

// Four flat quadrants, as the picture is meant to be seen: red top left, green top right,
// blue bottom left, yellow bottom right.
struct Colour {
  uint8_t r, g, b;
};
inline constexpr Colour Quadrant[4] = {{220, 30, 30}, {30, 200, 40}, {30, 40, 220}, {230, 220, 30}};

// The raster a camera stores for the quadrant picture of uprightWidth x uprightHeight
// when it writes EXIF orientation 1 to 8 (stored turned or mirrored, by the definition
// of each value).
pictures::Raster StoredQuadrants(int uprightWidth, int uprightHeight, int orientation);

}  // namespace camera
