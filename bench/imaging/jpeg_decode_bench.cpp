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
//   jpeg_decode_bench pair FILE SECONDS   DecodeJpeg and libjpeg-turbo's TurboJPEG decoder
//                                          (what tjbench times: BGRX into a buffer it keeps)
//                                          in alternation, decode by decode, in one process;
//                                          prints "<ours median ms> <turbojpeg median ms>" of
//                                          thread CPU time"
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <jpeglib.h>

#include "bench/measure.h"
#include "imaging/imaging.h"
#include "tests/imaging/pictures.h"

namespace {

using bench::Median;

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
  auto image =
      std::make_unique<ptc::Image>(static_cast<int>(cinfo.output_width), static_cast<int>(cinfo.output_height));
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

// The TurboJPEG library that tjbench uses, found at run time (it comes with tjbench, its
// development files may not be installed).
struct TurboJpeg {
  using Init = void* (*)();
  using Header = int (*)(void*, const unsigned char*, unsigned long, int*, int*, int*, int*);
  using Decompress = int (*)(void*, const unsigned char*, unsigned long, unsigned char*, int, int, int, int, int);
  using Destroy = int (*)(void*);
  static constexpr int kPixelBgrx = 3;  // TJPF_BGRX

  bool Load() {
    void* library = dlopen("libturbojpeg.so.0", RTLD_NOW);
    if (!library) return false;
    init = reinterpret_cast<Init>(dlsym(library, "tjInitDecompress"));
    header = reinterpret_cast<Header>(dlsym(library, "tjDecompressHeader3"));
    decompress = reinterpret_cast<Decompress>(dlsym(library, "tjDecompress2"));
    destroy = reinterpret_cast<Destroy>(dlsym(library, "tjDestroy"));
    return init && header && decompress && destroy;
  }
  Init init = nullptr;
  Header header = nullptr;
  Decompress decompress = nullptr;
  Destroy destroy = nullptr;
};

// CPU time of this thread: time the thread spends preempted on a busy machine is left out.
double ThreadSeconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

int Pair(const std::string& path, double seconds) {
  TurboJpeg tj;
  if (!tj.Load()) {
    std::fprintf(stderr, "libturbojpeg.so.0 not found\n");
    return 1;
  }
  std::vector<uint8_t> file = pictures::ReadFile(path);
  void* handle = tj.init();
  int width = 0, height = 0, subsampling = 0, colourSpace = 0;
  if (!handle || tj.header(handle, file.data(), file.size(), &width, &height, &subsampling, &colourSpace) != 0) {
    std::fprintf(stderr, "TurboJPEG cannot read %s\n", path.c_str());
    return 1;
  }
  std::vector<unsigned char> buffer(static_cast<size_t>(width) * height * 4);
  using Clock = std::chrono::steady_clock;
  std::vector<double> ours, theirs;
  auto start = Clock::now();
  for (int i = 0; std::chrono::duration<double>(Clock::now() - start).count() < seconds + 0.3; ++i) {
    bool warm = std::chrono::duration<double>(Clock::now() - start).count() >= 0.3;
    double t0 = ThreadSeconds();
    ImagePtr image = DecodeJpeg(file);
    double t1 = ThreadSeconds();
    tj.decompress(handle, file.data(), file.size(), buffer.data(), width, width * 4, height, TurboJpeg::kPixelBgrx, 0);
    double t2 = ThreadSeconds();
    if (!warm) continue;
    ours.push_back(t1 - t0);
    theirs.push_back(t2 - t1);
  }
  tj.destroy(handle);
  std::printf("%.4f %.4f\n", Median(ours) * 1e3, Median(theirs) * 1e3);
  return 0;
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
  std::printf("%.4f %.2f %.2f\n", median * 1e3, pixels / median / 1e6, pixels * double(times.size()) / total / 1e6);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string command = argc > 1 ? argv[1] : "";
  if (command == "make" && argc == 3) return Make(argv[2]);
  if (command == "time" && argc == 4)
    return Time(argv[2], std::atof(argv[3]), [](std::span<const uint8_t> f) { return DecodeJpeg(f); });
  if (command == "rows" && argc == 4) return Time(argv[2], std::atof(argv[3]), DecodeByRows);
  if (command == "pair" && argc == 4) return Pair(argv[2], std::atof(argv[3]));
  std::fprintf(stderr, "usage: %s make DIR | {time,rows,pair} FILE SECONDS\n", argv[0]);
  return 2;
}
