// Decode time of DecodeJpeg, for the imaging benchmark script (run.sh), which runs
// libjpeg-turbo's tjbench on the same files in the same run.
//
//   jpeg_decode_bench make DIR            writes the benchmark's JPEG files into DIR
//   jpeg_decode_bench time FILE SECONDS   decodes FILE from memory for SECONDS and prints
//                                          "<median ms per decode> <Mpixels/s at the median>
//                                          <Mpixels/s over the whole run>" (the last is
//                                          what tjbench reports)
//   jpeg_decode_bench rows FILE SECONDS   the same for the plain way, for comparison: RGB
//                                          output one scanline at a time, converted per pixel
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "imaging/imaging.h"
#include "tests/imaging/pictures.h"

namespace {

int Make(const std::string& dir) {
  struct Picture {
    const char* name;
    int width, height;
    bool progressive;
  } set[] = {
      {"photo-1280x960.jpg", 1280, 960, false},
      {"photo-1024x768.jpg", 1024, 768, false},
      {"photo-640x480-progressive.jpg", 640, 480, true},
      {"photo-512x384.jpg", 512, 384, false},
  };
  uint32_t seed = 1999;
  for (const auto& p : set) {
    auto bytes = pictures::EncodeJpeg(pictures::MakePhoto(p.width, p.height, seed++),
                                      {.quality = 90, .progressive = p.progressive});
    if (!pictures::WriteFile(dir + "/" + p.name, bytes)) {
      std::fprintf(stderr, "cannot write %s/%s\n", dir.c_str(), p.name);
      return 1;
    }
  }
  return 0;
}

// libjpeg's default RGB output one row at a time into a row buffer, each pixel then
// packed into its word: what DecodeJpeg would cost without the direct BGRX rows.
ImagePtr DecodeByRows(std::span<const uint8_t> file) {
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr error;
  cinfo.err = jpeg_std_error(&error);
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, file.data(), static_cast<unsigned long>(file.size()));
  jpeg_read_header(&cinfo, TRUE);
  cinfo.out_color_space = JCS_RGB;  // three samples a pixel whatever the file holds
  jpeg_start_decompress(&cinfo);
  auto image = std::make_unique<ptc::Image>(static_cast<int>(cinfo.output_width),
                                            static_cast<int>(cinfo.output_height));
  std::vector<JSAMPLE> row(static_cast<size_t>(cinfo.output_width) * cinfo.output_components);
  uint32_t* out = image->lock();
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW rows[1] = {row.data()};
    jpeg_read_scanlines(&cinfo, rows, 1);
    for (JDIMENSION x = 0; x < cinfo.output_width; ++x)
      out[x] = (uint32_t{row[3 * x]} << 16) | (uint32_t{row[3 * x + 1]} << 8) | row[3 * x + 2];
    out += cinfo.output_width;
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return image;
}

int Time(const std::string& path, double seconds, ImagePtr (*decode)(std::span<const uint8_t>)) {
  std::vector<uint8_t> file = pictures::ReadFile(path);
  ImagePtr first = DecodeJpeg(file);
  if (!first) {
    std::fprintf(stderr, "%s does not decode\n", path.c_str());
    return 1;
  }
  double pixels = double(first->width()) * first->height();
  using Clock = std::chrono::steady_clock;
  auto decodeFor = [&](double limit, std::vector<double>* times) {
    auto start = Clock::now();
    while (std::chrono::duration<double>(Clock::now() - start).count() < limit) {
      auto t0 = Clock::now();
      ImagePtr image = decode(file);
      auto t1 = Clock::now();
      if (times) times->push_back(std::chrono::duration<double>(t1 - t0).count());
    }
  };
  decodeFor(0.3, nullptr);  // warm up caches and the allocator
  std::vector<double> times;
  decodeFor(seconds, &times);
  double total = 0;
  for (double t : times) total += t;
  std::sort(times.begin(), times.end());
  double median = times[times.size() / 2];
  std::printf("%.4f %.2f %.2f\n", median * 1e3, pixels / median / 1e6,
              pixels * double(times.size()) / total / 1e6);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string command = argc > 1 ? argv[1] : "";
  if (command == "make" && argc == 3) return Make(argv[2]);
  if (command == "time" && argc == 4)
    return Time(argv[2], std::atof(argv[3]), [](std::span<const uint8_t> f) { return DecodeJpeg(f); });
  if (command == "rows" && argc == 4) return Time(argv[2], std::atof(argv[3]), DecodeByRows);
  std::fprintf(stderr, "usage: %s make DIR | time FILE SECONDS | rows FILE SECONDS\n", argv[0]);
  return 2;
}
