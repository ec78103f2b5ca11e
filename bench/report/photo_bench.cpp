// The report builder's photo step on camera-sized JPEGs, and the quality of what it makes.
//   photo_bench make DIR [COUNT [QUALITY [THREADS]]]
//                                        seeded 4000x3000 party photos (libjpeg-turbo, EXIF
//                                        orientation 1 or 3, capture times; quality 92)
//   photo_bench ours DIR OUT [THREADS]   prepares every photo at 512x384, quality 92; prints
//                                        the wall-clock seconds
//   photo_bench listed DIR OUT [THREADS] the same with the picture list: each photo's gallery
//                                        picture, whole, and its large copy (long side 2560)
//   photo_bench psnr DIR OURS THEIRS     PSNR of both outputs against a box filter of the
//                                        full-size photo (turned upright), per file and mean
//   photo_bench folder DIR               a report folder for a person's trial: camera and
//                                        phone photos (portrait ones stored turned, with
//                                        EXIF 6 or 8; one upside down, 3), a caption file
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "sections/picture_table.h"
#include "tests/report/camera_files.h"
#include "tools/content/effects.h"
#include "tools/content/gallery.h"
#include "tools/content/typeset.h"
#include "tools/report/report.h"

namespace fs = std::filesystem;

namespace {

ptc::Image ToImage(const pictures::Raster& r) {
  ptc::Image image(r.width, r.height, ptc::Image::Unfilled{});
  for (size_t i = 0; i < static_cast<size_t>(r.width) * r.height; ++i)
    image.pixels()[i] = uint32_t{r.samples[i * 3]} << 16 | uint32_t{r.samples[i * 3 + 1]} << 8 | r.samples[i * 3 + 2];
  return image;
}

pictures::Raster ToRaster(const ptc::Image& image) {
  pictures::Raster r{image.width(), image.height(), 3, {}};
  for (size_t i = 0; i < static_cast<size_t>(image.width()) * image.height(); ++i) {
    const uint32_t p = image.pixels()[i];
    r.samples.insert(r.samples.end(),
                     {static_cast<uint8_t>(p >> 16), static_cast<uint8_t>(p >> 8), static_cast<uint8_t>(p)});
  }
  return r;
}

// Turns an upright raster into what a camera stores for the orientation (the inverse turn).
pictures::Raster Stored(const pictures::Raster& upright, int orientation) {
  static const int Inverse[9] = {1, 1, 2, 3, 4, 5, 8, 7, 6};
  return ToRaster(Orient(ToImage(upright), Inverse[orientation]));
}

bool Write(const fs::path& path, std::span<const uint8_t> bytes) { return pictures::WriteFile(path.string(), bytes); }

std::string Taken(int i) {
  char text[32];
  std::snprintf(text, sizeof text, "1999:08:%02d %02d:%02d:%02d", 13 + i / 20, 10 + (i * 7) % 14, (i * 13) % 60,
                (i * 31) % 60);
  return text;
}

// Runs fn(i) for i in [0, n) on all cores.
template <class Fn>
void Parallel(int n, int threads, Fn fn) {
  std::atomic<int> next{0};
  auto work = [&] {
    for (int i = next++; i < n; i = next++) fn(i);
  };
  std::vector<std::thread> pool;
  for (int t = 1; t < threads; ++t) pool.emplace_back(work);
  work();
  for (auto& t : pool) t.join();
}

int Cores() { return static_cast<int>(std::max(1u, std::thread::hardware_concurrency())); }

int Make(const fs::path& dir, int count, int quality, int threads) {
  fs::create_directories(dir);
  Parallel(count, threads, [&](int i) {
    Typesetter type(QV_FONT_DIR);
    std::string title(PictureNames[static_cast<size_t>(i % 45)].name);
    Rng rng(SeedOf(title) + static_cast<uint64_t>(i));
    pictures::Raster upright = ToRaster(RenderPartyPhoto(4000, 3000, rng, title, type).image());
    int orientation = i % 5 == 4 ? 3 : 1;
    pictures::JpegOptions o;
    o.quality = quality;
    o.hSample = 2, o.vSample = i % 2 ? 1 : 2;  // 4:2:2 and 4:2:0, as cameras write
    auto jpeg = camera::WithExif(pictures::EncodeJpeg(Stored(upright, orientation), o),
                                 camera::ExifBlock(orientation, Taken(i)));
    char name[32];
    std::snprintf(name, sizeof name, count > 999 ? "cam%04d.jpg" : "cam%03d.jpg", i + 1);
    Write(dir / name, jpeg);
  });
  return 0;
}

std::vector<fs::path> Jpegs(const fs::path& dir) {
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().extension() == ".jpg") files.push_back(e.path());
  std::sort(files.begin(), files.end());
  return files;
}

int Ours(const fs::path& dir, const fs::path& out, int threads) {
  fs::create_directories(out);
  std::vector<fs::path> files = Jpegs(dir);
  std::atomic<int> failed{0};
  auto start = std::chrono::steady_clock::now();
  Parallel(static_cast<int>(files.size()), threads, [&](int i) {
    std::vector<uint8_t> bytes = pictures::ReadFile(files[static_cast<size_t>(i)].string());
    PreparedPhoto p = PreparePhoto(bytes, {}, nullptr);
    if (p.gallery.empty() || !Write(out / files[static_cast<size_t>(i)].filename(), p.gallery)) ++failed;
  });
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%.3f\n", seconds);
  return failed ? 1 : 0;
}

// The picture list's step: each photo made into its gallery picture (OUT/NAME) and its
// large copy for the full view (OUT/full-NAME, or the file's own bytes when it is upright
// and within 2560 pixels), as qv-report makes them.
int Listed(const fs::path& dir, const fs::path& out, int threads) {
  fs::create_directories(out);
  std::vector<fs::path> files = Jpegs(dir);
  std::atomic<int> failed{0};
  auto start = std::chrono::steady_clock::now();
  Parallel(static_cast<int>(files.size()), threads, [&](int i) {
    const fs::path& file = files[static_cast<size_t>(i)];
    std::vector<uint8_t> bytes = pictures::ReadFile(file.string());
    PreparedPhoto p = PreparePhoto(bytes, ListedRequest, nullptr);
    if (p.gallery.empty() || !Write(out / file.filename(), p.gallery) ||
        !Write(out / ("full-" + file.filename().string()), p.fullViewIsFile ? bytes : p.fullView))
      ++failed;
  });
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%.3f\n", seconds);
  return failed ? 1 : 0;
}

// Box filter over exact areas: every source pixel counts by the part of it inside the
// output pixel.
std::vector<double> BoxReduce(const pictures::Raster& s, int width, int height) {
  auto weights = [](int from, int to) {
    std::vector<std::vector<std::pair<int, double>>> w(static_cast<size_t>(to));
    double scale = static_cast<double>(from) / to;
    for (int i = 0; i < to; ++i) {
      double a = i * scale, b = (i + 1) * scale;
      for (int j = static_cast<int>(a); j < std::min(from, static_cast<int>(std::ceil(b))); ++j) {
        double overlap = std::min(b, j + 1.0) - std::max(a, static_cast<double>(j));
        if (overlap > 0) w[static_cast<size_t>(i)].push_back({j, overlap / scale});
      }
    }
    return w;
  };
  auto across = weights(s.width, width), down = weights(s.height, height);
  std::vector<double> middle(static_cast<size_t>(width) * s.height * 3);
  for (int y = 0; y < s.height; ++y)
    for (int x = 0; x < width; ++x)
      for (auto [j, w] : across[static_cast<size_t>(x)])
        for (int c = 0; c < 3; ++c)
          middle[(static_cast<size_t>(y) * width + x) * 3 + c] +=
              w * s.samples[(static_cast<size_t>(y) * s.width + j) * 3 + c];
  std::vector<double> out(static_cast<size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y)
    for (auto [j, w] : down[static_cast<size_t>(y)])
      for (size_t k = 0; k < static_cast<size_t>(width) * 3; ++k)
        out[static_cast<size_t>(y) * width * 3 + k] += w * middle[static_cast<size_t>(j) * width * 3 + k];
  return out;
}

double Psnr(const std::vector<double>& reference, const pictures::Raster& r) {
  if (r.samples.size() != reference.size()) return 0;
  double sum = 0;
  for (size_t i = 0; i < reference.size(); ++i) {
    double d = std::round(reference[i]) - r.samples[i];
    sum += d * d;
  }
  double mse = sum / reference.size();
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

int Quality(const fs::path& dir, const fs::path& ours, const fs::path& theirs) {
  std::vector<fs::path> files = Jpegs(dir);
  std::vector<double> a(files.size()), b(files.size());
  Parallel(static_cast<int>(files.size()), Cores(), [&](int i) {
    const fs::path& f = files[static_cast<size_t>(i)];
    std::vector<uint8_t> bytes = pictures::ReadFile(f.string());
    pictures::Raster full = pictures::DecodeWithLibjpeg(bytes, JCS_RGB);
    PhotoFacts facts = ReadPhotoFacts(bytes);
    pictures::Raster upright = ToRaster(Orient(ToImage(full), facts.orientation));
    std::vector<double> reference = BoxReduce(upright, LandscapeSize.width, LandscapeSize.height);
    auto decode = [](const fs::path& p) {
      return pictures::DecodeWithLibjpeg(pictures::ReadFile(p.string()), JCS_RGB);
    };
    a[static_cast<size_t>(i)] = Psnr(reference, decode(ours / f.filename()));
    b[static_cast<size_t>(i)] = Psnr(reference, decode(theirs / f.filename()));
  });
  double sumA = 0, sumB = 0;
  for (size_t i = 0; i < files.size(); ++i) {
    std::printf("%-12s ours %6.2f dB  imagemagick %6.2f dB\n", files[i].filename().c_str(), a[i], b[i]);
    sumA += a[i], sumB += b[i];
  }
  std::printf("mean ours %.2f dB imagemagick %.2f dB\n", sumA / files.size(), sumB / files.size());
  return 0;
}

// A folder a person might bring: a camera's landscapes, a phone's portraits stored turned,
// one photo upside down, a panorama, a PNG screenshot, captions for most of them.
int Folder(const fs::path& dir) {
  struct Shot {
    const char* file;
    const char* scene;
    int width, height;  // upright
    int orientation;
    const char* caption;
  };
  static const Shot Shots[] = {
      {"DSC_0412.JPG", "arrival-at-the-hall.jpg", 4000, 3000, 1, "Friday noon: the first cars at the hall"},
      {"DSC_0420.JPG", "queue-at-the-entrance.jpg", 4000, 3000, 1, "The queue reached the bicycle stands"},
      {"IMG_20990813_141503.jpg", "setting-up-the-big-screen.jpg", 3024, 4032, 6, "Up the ladder with the beamer"},
      {"DSC_0455.JPG", "network-cables-everywhere.jpg", 4000, 3000, 3, "Kilometres of cable under the tables"},
      {"IMG_20990813_190210.jpg", "welcome-speech.jpg", 3024, 4032, 8, "Welcome speech at seven"},
      {"DSC_0501.JPG", "coders-at-midnight.jpg", 6000, 4000, 1, "Coders at midnight, still fresh"},
      {"IMG_20990814_013355.jpg", "pixel-artist-at-work.jpg", 2268, 4032, 6,
       "A pixel artist in the glow of her screen"},
      {"DSC_0530.JPG", "music-compo-crowd.jpg", 4000, 3000, 1, "The music competition: the hall sings along"},
      {"PANO_0001.jpg", "main-hall-from-the-stage.jpg", 8000, 2000, 1, "The whole hall from the stage"},
      {"DSC_0560.JPG", "the-winning-group-on-stage.jpg", 4000, 3000, 1, ""},
      {"IMG_20990815_094500.jpg", "tired-but-happy.jpg", 3024, 4032, 6, "Sunday morning: tired but happy"},
  };
  fs::create_directories(dir / "photos");
  const int n = static_cast<int>(std::size(Shots));
  Parallel(n, Cores(), [&](int i) {
    const Shot& s = Shots[i];
    Typesetter type(QV_FONT_DIR);
    Rng rng(SeedOf(s.scene));
    pictures::Raster upright = ToRaster(RenderPartyPhoto(s.width, s.height, rng, s.scene, type).image());
    pictures::JpegOptions o;
    o.quality = 93;
    o.progressive = i % 3 == 2;
    Write(dir / "photos" / s.file, camera::WithExif(pictures::EncodeJpeg(Stored(upright, s.orientation), o),
                                                    camera::ExifBlock(s.orientation, Taken(i * 3))));
  });
  std::ofstream captions(dir / "photos" / "captions.txt");
  captions << "# Quorvia 99 as we saw it. One photo a line: file name, a colon, the caption.\n";
  for (const Shot& s : Shots) captions << s.file << (*s.caption ? ": " : "") << s.caption << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string command = argc > 1 ? argv[1] : "";
  if (command == "make" && argc >= 3)
    return Make(argv[2], argc > 3 ? std::atoi(argv[3]) : 45, argc > 4 ? std::atoi(argv[4]) : 92,
                argc > 5 ? std::atoi(argv[5]) : Cores());
  if (command == "ours" && argc >= 4) return Ours(argv[2], argv[3], argc > 4 ? std::atoi(argv[4]) : Cores());
  if (command == "listed" && argc >= 4) return Listed(argv[2], argv[3], argc > 4 ? std::atoi(argv[4]) : Cores());
  if (command == "psnr" && argc >= 5) return Quality(argv[2], argv[3], argv[4]);
  if (command == "folder" && argc >= 3) return Folder(argv[2]);
  std::fprintf(stderr,
               "usage: photo_bench make DIR [COUNT] | ours DIR OUT [THREADS] | listed DIR OUT [THREADS] |\n"
               "                   psnr DIR OURS THEIRS | folder DIR\n");
  return 2;
}
