/*
 * Draws repeatable test pictures from a seed and turns them into JPEG, TGA or PPM bytes, with file
 * helpers to store and fetch them. A Raster, interleaved and top row first, is the common form
 * between generators, encoders and the reference decoder. The pictures depend on the exact
 * sequence of random draws, so adding, dropping or reordering one changes the output for a given
 * seed.
 */
#include "tests/imaging/pictures.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "imaging/imaging.h"

namespace pictures {

// Width and height must be positive, as they serve as divisors below, and components at most 4,
// the size of a shape's colour.
Raster MakePhoto(int width, int height, uint32_t seed, int components) {
  Random random(seed);
  Raster raster{width, height, components, {}};
  raster.samples.resize(static_cast<size_t>(width) * height * components);

  // Smooth colour fields: a coarse grid of random colours, interpolated bilinearly.
  constexpr int kGrid = 6;
  // Rounding up keeps gx and gy at 5 or less: width 48 gives cellW 9, and 47 / 9 is 5. The
  // right-hand neighbour is then node 6, inside the 8 nodes per row.
  int cellW = width / kGrid + 1, cellH = height / kGrid + 1;
  std::vector<uint8_t> grid((kGrid + 2) * (kGrid + 2) * components);
  for (auto& g : grid) g = random.Byte();
  auto node = [&](int gx, int gy, int c) { return int{grid[(gy * (kGrid + 2) + gx) * components + c]}; };

  struct Shape {
    int x0, y0, x1, y1;
    bool round;
    uint8_t colour[4];
  };
  std::vector<Shape> shapes(5);
  for (auto& s : shapes) {
    s.x0 = static_cast<int>(random.Next() % width);
    s.y0 = static_cast<int>(random.Next() % height);
    // The end is exclusive and may lie beyond the picture; the pixel loop simply never gets there.
    // Width 48 gives shapes 8 to 20 wide.
    s.x1 = s.x0 + 8 + static_cast<int>(random.Next() % (width / 4 + 1));
    s.y1 = s.y0 + 8 + static_cast<int>(random.Next() % (height / 4 + 1));
    s.round = random.Next() & 1;
    for (auto& c : s.colour) c = random.Byte();
  }

  uint8_t* out = raster.samples.data();
  for (int y = 0; y < height; ++y) {
    int gy = y / cellH, dy = y % cellH;
    for (int x = 0; x < width; ++x) {
      int gx = x / cellW, dx = x % cellW;
      const Shape* hit = nullptr;
      // No break on a hit, so where shapes overlap the last one wins.
      for (const auto& s : shapes) {
        if (x < s.x0 || x >= s.x1 || y < s.y0 || y >= s.y1) continue;
        if (s.round) {
          int rx = (s.x1 - s.x0) / 2, ry = (s.y1 - s.y0) / 2;
          long ex = x - s.x0 - rx, ey = y - s.y0 - ry;
          // The ellipse equation multiplied through by rx² * ry², which avoids division; points on
          // the edge count as inside.
          if (ex * ex * ry * ry + ey * ey * rx * rx > long{rx} * rx * ry * ry) continue;
        }
        hit = &s;
      }
      // One draw per pixel, from -6 to 6, shared by its components, so noise shifts brightness
      // rather than hue.
      int noise = static_cast<int>(random.Next() % 13) - 6;
      for (int c = 0; c < components; ++c) {
        int v;
        if (hit) {
          v = hit->colour[c];
        } else {
          int a = node(gx, gy, c), b = node(gx + 1, gy, c);
          int d = node(gx, gy + 1, c), e = node(gx + 1, gy + 1, c);
          int top = a * (cellW - dx) + b * dx, bottom = d * (cellW - dx) + e * dx;
          // The weights add up to cellW * cellH, hence a single division at the end. With cellW 9,
          // dx 3, a 100 and b 190, top is 1170, which is 130 once divided by 9.
          v = (top * (cellH - dy) + bottom * dy) / (cellW * cellH);
        }
        v += noise;
        *out++ = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
      }
    }
  }
  return raster;
}

Raster MakeBlocky(int width, int height, uint32_t seed) {
  Random random(seed);
  Raster raster{width, height, 3, {}};
  raster.samples.resize(static_cast<size_t>(width) * height * 3);
  // Braced initialisers run left to right, so the order of these draws is fixed.
  uint8_t colour[3] = {random.Byte(), random.Byte(), random.Byte()};
  // Pixels are treated as one long string, so a run of colour can carry on over a row end.
  for (size_t i = 0; i < raster.samples.size(); i += 3) {
    uint32_t r = random.Next();
    if (r % 8 == 0 || (r >> 8) % 300 < 3)  // new flat colour, now and then a noisy stretch
      for (auto& c : colour) c = random.Byte();
    for (int c = 0; c < 3; ++c) raster.samples[i + c] = colour[c];
  }
  return raster;
}

std::vector<uint8_t> EncodeJpeg(const Raster& raster, const JpegOptions& options) {
  JpegEncoding encoding;
  encoding.quality = options.quality;
  encoding.progressive = options.progressive;
  encoding.inputSpace = options.inputSpace;
  encoding.storedSpace = options.storedSpace == JCS_UNKNOWN ? -1 : options.storedSpace;
  encoding.adobeMarker = options.adobeMarker;
  encoding.hSample = options.hSample, encoding.vSample = options.vSample;
  encoding.restartRows = options.restartRows;
  encoding.arithmetic = options.arithmetic;
  std::string error;
  // The leading :: is needed: inside this namespace the plain name finds the function being
  // defined.
  std::vector<uint8_t> bytes =
      ::EncodeJpeg(raster.samples, raster.width, raster.height, raster.components, encoding, &error);
  if (bytes.empty()) {
    std::fprintf(stderr, "EncodeJpeg: %s\n", error.c_str());
    std::abort();  // only pictures the tests made themselves come here
  }
  return bytes;
}

Raster DecodeWithLibjpeg(std::span<const uint8_t> file, J_COLOR_SPACE outputSpace) {
  // Plain libjpeg with its standard error manager (a fatal error ends the process):
  // used only on files the tests made themselves.
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr error;
  // Set before jpeg_create_decompress, which may already report errors through it.
  cinfo.err = jpeg_std_error(&error);
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, file.data(), static_cast<unsigned long>(file.size()));
  jpeg_read_header(&cinfo, TRUE);
  // jpeg_read_header fills in a default colour space, so the choice must come after it and before
  // decompression starts.
  cinfo.out_color_space = outputSpace;
  jpeg_start_decompress(&cinfo);
  Raster raster{
      static_cast<int>(cinfo.output_width), static_cast<int>(cinfo.output_height), cinfo.output_components, {}};
  size_t stride = static_cast<size_t>(raster.width) * raster.components;
  raster.samples.resize(stride * raster.height);
  while (cinfo.output_scanline < cinfo.output_height) {
    // jpeg_read_scanlines advances output_scanline, so the row address is worked out afresh each
    // time.
    JSAMPROW row = &raster.samples[cinfo.output_scanline * stride];
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return raster;
}

std::vector<uint8_t> EncodeTarga(const Raster& raster) {
  std::vector<uint8_t> bytes(18, 0);
  bytes[2] = 2;
  // Sizes are stored low byte first: 300 becomes 0x2c, 0x01. Anything above 65535 would lose its
  // upper bits.
  bytes[12] = static_cast<uint8_t>(raster.width);
  bytes[13] = static_cast<uint8_t>(raster.width >> 8);
  bytes[14] = static_cast<uint8_t>(raster.height);
  bytes[15] = static_cast<uint8_t>(raster.height >> 8);
  bytes[16] = 24;
  // Byte 17 stays zero, which means a bottom-left origin, so the last row is written first.
  for (int y = raster.height - 1; y >= 0; --y)
    for (int x = 0; x < raster.width; ++x) {
      const uint8_t* p = raster.at(x, y);
      bytes.insert(bytes.end(), {p[2], p[1], p[0]});
    }
  return bytes;
}

std::vector<uint8_t> EncodePpm(const Raster& raster) {
  std::string header = "P6\n" + std::to_string(raster.width) + " " + std::to_string(raster.height) + "\n255\n";
  std::vector<uint8_t> bytes(header.begin(), header.end());
  bytes.insert(bytes.end(), raster.samples.begin(), raster.samples.end());
  return bytes;
}

// Replaces an existing file; empty input leaves an empty file. A failed open makes the write do
// nothing and the result false.
bool WriteFile(const std::string& path, std::span<const uint8_t> bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// A file that cannot be opened gives an empty vector, just as an empty file does.
std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace pictures
