// The overview's thumbnails for a listed gallery of 10,000 and of 40,000 pictures, in one
// run: every thumbnail made (as the idle work makes them) and the grid drawn once, at
// 1920x1080. The pictures are one small JPEG named by every row, so that the decode is
// cheap and what grows with the count shows. Prints the median time of each count over
// the rounds and their ratio (4 for work that grows linearly with the count).
//   overview_bench [ROUNDS]    (3 by default)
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

using Clock = std::chrono::steady_clock;

double ThumbnailsSeconds(int count) {
  Gallery gallery;
  std::vector<ListedPicture> pictures(count);
  for (ListedPicture& picture : pictures) picture.picture = "thumb.jpg";
  UsePictureList(gallery, pictures);
  Overview overview;
  ptc::Surface screen(1920, 1080);
  const auto start = Clock::now();
  OpenOverview(overview, gallery, screen.width(), screen.height());
  while (MakeNextThumbnail(overview, gallery)) {
  }
  DrawOverview(overview, screen);
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("qv-overview-bench-" + std::to_string(getpid()));
  fs::create_directories(dir / "data");
  ptc::Image picture(64, 48);
  for (int i = 0; i < 64 * 48; ++i) picture.pixels()[i] = 0x3060c0 + i;
  const std::vector<uint8_t> jpeg = EncodeJpeg(picture, {});
  std::ofstream(dir / "data" / "thumb.jpg", std::ios::binary)
      .write(reinterpret_cast<const char*>(jpeg.data()), static_cast<std::streamsize>(jpeg.size()));
  if (!FileSystemInit((dir / "data.tvx").c_str(), (dir / "data/").c_str())) return 1;
  std::vector<double> small, large;
  for (int round = 0; round < rounds; ++round) {
    small.push_back(ThumbnailsSeconds(10'000));
    large.push_back(ThumbnailsSeconds(40'000));
  }
  FileSystemShutdown();
  fs::remove_all(dir);
  const double a = bench::Median(small), b = bench::Median(large);
  std::printf("overview thumbnails, 10000 listed pictures: median %.3f s\n", a);
  std::printf("overview thumbnails, 40000 listed pictures: median %.3f s\n", b);
  std::printf("ratio 40000 / 10000: %.2f (4.00 is linear), medians of %d rounds\n", b / a, rounds);
  return 0;
}
