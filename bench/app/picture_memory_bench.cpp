// Peak memory of showing huge JPEGs: a listed gallery of five SIZE x SIZE photos walked
// through in the gallery, the full view (1920x1080, fitted) and the overview, each step
// holding what the program holds (three gallery pictures, three full views). In one run,
// each way in its own process, alternately: ours (pictures decoded at the size they are
// shown) and the anchor, the same walk with every picture decoded at full size and then
// scaled, as the program did before. Prints the median peak of each, their ratio and the
// median time of the walk.
//   picture_memory_bench [SIZE] [ROUNDS] [ours]   (8192 and 3 by default; the anchor
//                                             needs about 6 x SIZE x SIZE x 4 bytes: with
//                                             "ours" only our walk runs, for sizes whose
//                                             anchor the machine cannot hold)
//   picture_memory_bench walk DIR ours|anchor   one walk in DIR, "<peak KiB> <seconds>"
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "bench/measure.h"
#include "app/app.h"
#include "common/picture_list.h"
#include "imaging/imaging.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr int Count = 5;
constexpr int ShownWidth = 1920, ShownHeight = 1080;

void Make(const fs::path& dir, int size) {
  fs::create_directories(dir / "data");
  // A soft colour gradient with some texture: compresses well, decodes as a photo does.
  std::vector<uint8_t> rgb(size_t(size) * size * 3);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      uint8_t* p = &rgb[(size_t(y) * size + x) * 3];
      p[0] = static_cast<uint8_t>(x * 255 / size);
      p[1] = static_cast<uint8_t>(y * 255 / size);
      p[2] = static_cast<uint8_t>(((x >> 4) ^ (y >> 4)) & 1 ? 200 : 60);
    }
  const std::vector<uint8_t> jpeg = EncodeJpeg(rgb, size, size, 3, {});
  rgb = {};
  std::vector<ListedPicture> pictures;
  for (int i = 0; i < Count; ++i) {
    const std::string name = "huge-" + std::to_string(i) + ".jpg";
    std::ofstream(dir / "data" / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(jpeg.data()), static_cast<std::streamsize>(jpeg.size()));
    pictures.push_back({1, name, "", "", "", "a huge photo"});
  }
  const std::string list = FormatPictureList(pictures);
  std::ofstream(dir / "data" / "pictures.lst", std::ios::binary) << list;
}

// The walk as the program makes it.
void WalkOurs(Gallery& gallery) {
  ptc::Surface content(ContentWidth, ContentHeight), screen(ShownWidth, ShownHeight);
  ShowPicture(gallery, content, PictureStay);
  LoadPendingPictures(gallery);
  for (int i = 0; i < Count; ++i) {
    ShowPicture(gallery, content, PictureNext);
    LoadPendingPictures(gallery);
  }
  FullPictures pictures;
  for (int row = 0; row < Count; ++row) {
    const int next = StepPicture(gallery, row, PictureNext), prev = StepPicture(gallery, row, PicturePrevious);
    for (int wanted : {row, next, prev})
      if (FullPicture* picture = TakeFullPicture(pictures, gallery, wanted, row, wanted == next ? prev : next, 0,
                                                 ShownWidth, ShownHeight))
        FitFullPicture(*picture, ShownWidth, ShownHeight);
  }
  Overview overview;
  OpenOverview(overview, gallery, ShownWidth, ShownHeight);
  while (MakeNextThumbnail(overview, gallery)) {
  }
  DrawOverview(overview, screen);
}

// The same walk with full-size decodes: three gallery pictures held with their scaled
// copies, three full views with their fitted copies, the thumbnails scaled from full size.
void WalkAnchor(Gallery& gallery) {
  const auto scaled = [](const ptc::Image& image, int w, int h) {
    auto copy = std::make_unique<ptc::Image>(w, h, ptc::Image::Unfilled{});
    image.copy(*copy, {0, 0, image.width(), image.height()}, {0, 0, w, h});
    return copy;
  };
  std::array<ImagePtr, 6> held, copies;
  for (int step = 0; step < Count + 1; ++step) {
    const int slot = step % 3;
    held[slot] = LoadJpeg(gallery.table[step % Count].facts.picture.c_str());
    if (held[slot]) copies[slot] = scaled(*held[slot], 324, 324);
  }
  for (int step = 0; step < Count; ++step) {
    const int slot = 3 + step % 3;
    held[slot] = LoadJpeg(gallery.table[step].facts.picture.c_str());
    if (held[slot]) copies[slot] = scaled(*held[slot], ShownHeight, ShownHeight);
  }
  held = {};
  copies = {};
  std::vector<ImagePtr> thumbs;
  for (int step = 0; step < Count; ++step)
    if (ImagePtr picture = LoadJpeg(gallery.table[step].facts.picture.c_str()))
      thumbs.push_back(scaled(*picture, 300, 300));
}

int Walk(const fs::path& dir, const std::string& way) {
  fs::current_path(dir);
  if (!FileSystemInit("data.tvx", "data/")) return 1;
  Gallery gallery;
  if (!LoadPictureList(gallery)) return 1;
  const auto start = Clock::now();
  if (way == "ours")
    WalkOurs(gallery);
  else
    WalkAnchor(gallery);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf("%ld %.3f\n", bench::PeakKiB(), seconds);
  FileSystemShutdown();
  return 0;
}

// One walk in its own process: its peak and its time.
bool RunWalk(const std::string& self, const fs::path& dir, const char* way, double& peakMiB, double& seconds) {
  const std::string command = "'" + self + "' walk '" + dir.string() + "' " + way;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return false;
  long kib = -1;
  const bool read = std::fscanf(pipe, "%ld %lf", &kib, &seconds) == 2;
  const bool ended = pclose(pipe) == 0;
  peakMiB = kib / 1024.0;
  return read && ended;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "walk") return Walk(argv[2], argv[3]);
  const int size = argc > 1 ? std::atoi(argv[1]) : 8192;
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  const bool oursOnly = argc > 3 && std::string(argv[3]) == "ours";
  if (size < 64 || size > 65500) {
    std::fprintf(stderr, "usage: picture_memory_bench [SIZE] [ROUNDS]\n");
    return 2;
  }
  const fs::path dir = fs::temp_directory_path() / ("qv-memory-bench-" + std::to_string(getpid()));
  Make(dir, size);
  const std::string self = fs::canonical("/proc/self/exe").string();
  std::vector<double> oursPeak, anchorPeak, oursTime, anchorTime;
  bool ok = true;
  for (int round = 0; round < rounds && ok; ++round) {
    double peak = 0, seconds = 0;
    ok = RunWalk(self, dir, "ours", peak, seconds);
    oursPeak.push_back(peak), oursTime.push_back(seconds);
    if (oursOnly) continue;
    ok = ok && RunWalk(self, dir, "anchor", peak, seconds);
    anchorPeak.push_back(peak), anchorTime.push_back(seconds);
  }
  fs::remove_all(dir);
  if (!ok) {
    std::fprintf(stderr, "a walk failed\n");
    return 1;
  }
  const double ours = bench::Median(oursPeak), anchor = bench::Median(anchorPeak);
  std::printf("%d pictures of %dx%d, gallery, full view at %dx%d and overview:\n", Count, size, size, ShownWidth,
              ShownHeight);
  std::printf("  decoded at the size shown: peak %.0f MiB, walk %.2f s\n", ours, bench::Median(oursTime));
  if (oursOnly) {
    std::printf("  medians of %d rounds\n", rounds);
    return 0;
  }
  std::printf("  decoded at full size:      peak %.0f MiB, walk %.2f s\n", anchor, bench::Median(anchorTime));
  std::printf("  peak ratio full / shown: %.1f, medians of %d rounds\n", anchor / ours, rounds);
  return 0;
}
