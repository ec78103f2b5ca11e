// The viewer modes on photo-sized pictures, in process on a console that presents nothing:
//   viewer_bench make DIR COUNT DISTINCT - writes DIR/data/: DISTINCT photo-like 2560x1440
//       JPEGs (full-NNN.jpg, also linked as DIR/photos/ for other viewers), COUNT gallery
//       pictures of 512x288 (pic-NNNN.jpg) and the picture list naming them in order, each
//       row's full view one of the DISTINCT (in turn)
//   viewer_bench keys                    - in such a DIR beside a data.tvx with the rest of
//       the content: answer to first frame; full-view step, zoom and pan step times at
//       1920x1080; the overview's first screen, first thumbnails and whole grid after Tab,
//       and its screen once the thumbnails exist; then the peak memory of a walk through
//       every picture in the full view
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "bench/measure.h"
#include "app/app.h"
#include "common/picture_list.h"
#include "imaging/imaging.h"

namespace {

using bench::Median;
using bench::PeakKiB;

using Clock = std::chrono::steady_clock;

// ---- pictures ----

// A photo-like picture: soft gradients, shapes with edges and fine texture, different for
// each seed, so that its JPEG is about the size and decoding cost of a camera photo's.
// The wave is a product of a column term and a row term, computed once per column and row,
// so that a thousand distinct photos are made in about a minute.
std::vector<unsigned char> Photo(int w, int h, int seed) {
  std::vector<unsigned char> rgb(size_t(w) * h * 3);
  uint32_t noise = 2166136261u ^ uint32_t(seed) * 16777619u;
  const double fx = 3 + seed % 5, fy = 2 + seed % 3;
  std::vector<double> across(w);
  for (int x = 0; x < w; ++x) across[x] = std::sin(double(x) / w * fx * 6.28 + seed);
  for (int y = 0; y < h; ++y) {
    const double down = std::cos(double(y) / h * fy * 6.28);
    for (int x = 0; x < w; ++x) {
      noise = noise * 1664525u + 1013904223u;
      const double u = double(x) / w, v = double(y) / h;
      const double wave = across[x] * down;
      const double du = u - 0.3 - 0.05 * (seed % 7), dv = v - 0.5;
      const bool disc = du * du + dv * dv < 0.18 * 0.18;
      const double grain = double((noise >> 24) & 31) - 16;
      unsigned char* p = &rgb[(size_t(y) * w + x) * 3];
      const double base[3] = {120 + 80 * wave + 60 * u, 100 + 60 * v + 40 * wave, disc ? 210.0 : 90 + 100 * (1 - v)};
      for (int c = 0; c < 3; ++c) p[c] = static_cast<unsigned char>(std::clamp(base[c] + grain, 0.0, 255.0));
    }
  }
  return rgb;
}

void WriteJpeg(const std::filesystem::path& path, const std::vector<unsigned char>& rgb, int w, int h) {
  JpegEncoding encoding;
  encoding.quality = 90;
  const std::vector<uint8_t> jpeg = EncodeJpeg(rgb, w, h, 3, encoding);
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(jpeg.data()), static_cast<std::streamsize>(jpeg.size()));
}

int Make(const std::filesystem::path& dir, int count, int distinct) {
  namespace fs = std::filesystem;
  fs::create_directories(dir / "data");
  fs::create_directories(dir / "photos");
  char name[64];
  for (int i = 0; i < distinct; ++i) {
    std::snprintf(name, sizeof name, "full-%03d.jpg", i);
    WriteJpeg(dir / "data" / name, Photo(2560, 1440, i), 2560, 1440);
    fs::remove(dir / "photos" / name);
    fs::create_symlink(fs::absolute(dir / "data" / name), dir / "photos" / name);
    char small[64];
    std::snprintf(small, sizeof small, "small-%03d.jpg", i);
    WriteJpeg(dir / small, Photo(512, 288, i), 512, 288);
  }
  std::vector<ListedPicture> list;
  for (int i = 0; i < count; ++i) {
    std::snprintf(name, sizeof name, "pic-%04d.jpg", i);
    char small[64], full[64];
    std::snprintf(small, sizeof small, "small-%03d.jpg", i % distinct);
    std::snprintf(full, sizeof full, "full-%03d.jpg", i % distinct);
    fs::copy_file(dir / small, dir / "data" / name, fs::copy_options::overwrite_existing);
    list.push_back({1, name, full, "2026-03-01 20:15:00", name, "Photo " + std::to_string(i + 1) + " of the party"});
  }
  std::ofstream(dir / "data" / "pictures.lst") << FormatPictureList(list);
  std::printf("%d pictures, %d distinct 2560x1440 photos in %s\n", count, distinct, dir.c_str());
  return 0;
}

// ---- the run ----

// Keys from a script; each timed key records when every presentation after it happened.
class TimingConsole : public ptc::Console {
 public:
  struct Step {
    ptc::Key key;
    const char* kind;  // null: not timed
  };
  struct Record {
    std::map<std::string, std::vector<double>> first, second, last;  // ms after the key
    Clock::time_point start, answered;
    double firstFrameMs = -1;
  };
  TimingConsole(std::vector<Step> script, Record& record) : record_(record), script_(std::move(script)) {}
  void option(const std::string&) override {}
  void open(const std::string&, int width, int height, const ptc::Format&, int) override {
    frame_ = std::make_unique<ptc::Surface>(width, height);
  }
  void update() override { Presented(); }
  void updateScreen() override { Presented(); }
  ptc::Surface& screen() override {
    if (!screen_) screen_ = std::make_unique<ptc::Surface>(1920, 1080);
    return *screen_;
  }
  ptc::Key read() override {
    Close();
    if (next_ == script_.size()) throw ptc::WindowClosed();
    const Step& step = script_[next_++];
    timing_ = step.kind;
    presents_ = 0;
    keyRead_ = Clock::now();
    return step.key;
  }
  std::optional<ptc::Key> readFor(int ms) override {
    if (ms <= 0) return std::nullopt;  // work between keys is done before the next one
    return read();
  }

 private:
  void Presented() {
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - keyRead_).count();
    if (++updates_ == 2)
      record_.firstFrameMs = std::chrono::duration<double, std::milli>(Clock::now() - record_.answered).count();
    if (!timing_) return;
    if (++presents_ == 1) record_.first[timing_].push_back(ms);
    if (presents_ == 2) record_.second[timing_].push_back(ms);
    lastMs_ = ms;
  }
  void Close() {
    if (timing_ && presents_ > 0) record_.last[timing_].push_back(lastMs_);
    timing_ = nullptr;
  }
  Record& record_;
  std::vector<Step> script_;
  std::unique_ptr<ptc::Surface> screen_;
  size_t next_ = 0;
  const char* timing_ = nullptr;
  int presents_ = 0, updates_ = 0;
  double lastMs_ = 0;
  Clock::time_point keyRead_;
};

class ScriptPlatform : public ptc::Platform {
 public:
  explicit ScriptPlatform(std::vector<TimingConsole::Step> script) : script_(std::move(script)) {}
  ptc::Answer Ask(const std::string&, const std::string&) override {
    record.answered = Clock::now();
    return ptc::Answer::No;
  }
  void ShowError(const std::string& text, const std::string&) override { std::fprintf(stderr, "%s\n", text.c_str()); }
  std::unique_ptr<ptc::Console> CreateConsole() override { return std::make_unique<TimingConsole>(script_, record); }
  void Report(const ptc::DynamicError& error) override { std::fprintf(stderr, "%s\n", error.message().c_str()); }
  TimingConsole::Record record;

 private:
  std::vector<TimingConsole::Step> script_;
};

int Keys() {
  using namespace ptc;
  int count = 0;
  {
    std::ifstream list("data/pictures.lst");
    for (std::string line; std::getline(list, line);) count += !line.empty() && line[0] != 'q' && line[0] != '#';
  }
  std::vector<TimingConsole::Step> s{{13, nullptr}, {KeyUp, nullptr}, {KeyUp, nullptr}};
  s.push_back({KeyEnter, "full view opened (Enter)"});
  for (int i = 0; i < 30; ++i) s.push_back({KeyRight, "full view step onto a prepared neighbour (Right)"});
  // Zoom in six steps from the fit (to 280%) and out again, five times.
  for (int i = 0; i < 5; ++i) {
    for (int k = 0; k < 6; ++k) s.push_back({KeyPlus, "zoom step (+)"});
    for (int k = 0; k < 6; ++k) s.push_back({KeyMinus, "zoom step (-)"});
  }
  for (int i = 0; i < 10; ++i) s.push_back({Key::Wheel(i % 2 ? -1 : 1, 500, 300), "zoom step (wheel at a point)"});
  s.push_back({Key1, nullptr});
  for (int i = 0; i < 10; ++i)
    for (int code : {KeyLeft, KeyUp, KeyRight, KeyDown}) s.push_back({code, "pan step at 100% (arrows)"});
  for (int i = 0; i < 10; ++i) s.push_back({Key::Drag(-7, 5, 900, 500), "pan step at 100% (drag)"});
  s.push_back({Key0, nullptr});
  s.push_back({KeyEscape, nullptr});
  s.push_back({KeyTab, "overview, thumbnails to make (Tab)"});
  s.push_back({KeyEscape, nullptr});
  for (int i = 0; i < 5; ++i) {
    s.push_back({KeyTab, "overview, thumbnails made (Tab)"});
    s.push_back({KeyEscape, nullptr});
  }
  s.push_back({KeyEnter, nullptr});
  for (int i = 0; i < count; ++i) s.push_back({KeyRight, nullptr});  // the walk through every picture

  ScriptPlatform platform(s);
  RunPartyReport(platform);
  const auto& r = platform.record;
  std::printf("pictures in the list: %d\n", count);
  std::printf("answer to first frame (in process): %.1f ms\n", r.firstFrameMs);
  for (const auto& [kind, times] : r.first)
    std::printf("%-50s key to first presentation: median %7.2f ms (n=%zu)\n", kind.c_str(), Median(times),
                times.size());
  for (const char* kind : {"overview, thumbnails to make (Tab)", "overview, thumbnails made (Tab)"}) {
    if (r.second.count(kind))
      std::printf("%-50s key to the first thumbnails shown: %7.2f ms\n", kind, Median(r.second.at(kind)));
    if (r.last.count(kind)) std::printf("%-50s key to the whole grid shown: %7.2f ms\n", kind, Median(r.last.at(kind)));
  }
  std::printf("peak memory (a walk through all %d pictures in the full view): %ld KiB\n", count, PeakKiB());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "make" && argc == 5) return Make(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
  if (mode == "keys") return Keys();
  std::fprintf(stderr, "usage: %s make DIR COUNT DISTINCT | keys\n", argv[0]);
  return 2;
}
