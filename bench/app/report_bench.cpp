// Times the running report in the current directory (run it where data.tvx is):
//   report_bench keys     - key-to-frame times of a page step, a section change and a
//                           gallery step onto a prepared neighbour, one main-loop pass,
//                           each beside a memcpy of one 800x600 frame in the same run,
//                           and the peak memory of a walk through all 78 pictures
//   report_bench startup  - one start on the real desktop: the question is taken as
//                           answered "No", the run ends as soon as the first frame is shown
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "bench/measure.h"
#include "app/app.h"

namespace {

using bench::Median;
using bench::PeakKiB;

using Clock = std::chrono::steady_clock;

double MemcpyFrameMicros() {
  std::vector<uint32_t> a(800 * 600, 0x123456), b(800 * 600);
  std::vector<double> times;
  for (int i = 0; i < 200; ++i) {
    const auto t0 = Clock::now();
    std::memcpy(b.data(), a.data(), a.size() * 4);
    asm volatile("" : : "r"(b.data()) : "memory");
    times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
  }
  return Median(times);
}

// A console that presents nothing, takes its keys from a script and times each key
// from the moment it is read to the moment the next frame is handed to update().
class TimingConsole : public ptc::Console {
 public:
  struct Step {
    int code;
    const char* kind;  // null: not timed
  };
  using Times = std::map<std::string, std::vector<double>>;
  TimingConsole(std::vector<Step> script, Times& times) : times_(times), script_(std::move(script)) {}

  void option(const std::string&) override {}
  void open(const std::string&, int width, int height, const ptc::Format&, int) override {
    frame_ = std::make_unique<ptc::Surface>(width, height);
  }
  void update() override {
    const auto now = Clock::now();
    if (timing_) times_[timing_].push_back(std::chrono::duration<double, std::micro>(now - keyRead_).count());
    timing_ = nullptr;
  }
  ptc::Key read() override {
    if (next_ == script_.size()) throw ptc::WindowClosed();
    const Step& step = script_[next_++];
    timing_ = step.kind;
    keyRead_ = Clock::now();
    return {step.code};
  }
  // Nothing arrives unasked: work between keys is done before the next one.
  std::optional<ptc::Key> readFor(int ms) override {
    if (ms <= 0) return std::nullopt;
    return read();
  }
  ptc::Surface& screen() override {
    if (!screen_) screen_ = std::make_unique<ptc::Surface>(1920, 1080);
    return *screen_;
  }
  void updateScreen() override { update(); }

 private:
  std::unique_ptr<ptc::Surface> screen_;
  Times& times_;  // kept by the platform: the shell destroys the console at shutdown
  std::vector<Step> script_;
  size_t next_ = 0;
  const char* timing_ = nullptr;
  Clock::time_point keyRead_;
};

class ScriptPlatform : public ptc::Platform {
 public:
  explicit ScriptPlatform(std::vector<TimingConsole::Step> script) : script_(std::move(script)) {}
  ptc::Answer Ask(const std::string&, const std::string&) override { return ptc::Answer::No; }
  void ShowError(const std::string& text, const std::string&) override { std::fprintf(stderr, "%s\n", text.c_str()); }
  std::unique_ptr<ptc::Console> CreateConsole() override { return std::make_unique<TimingConsole>(script_, times); }
  void Report(const ptc::DynamicError& error) override { std::fprintf(stderr, "%s\n", error.message().c_str()); }
  TimingConsole::Times times;

 private:
  std::vector<TimingConsole::Step> script_;
};

int BenchKeys() {
  using ptc::KeyDown;
  using ptc::KeyRight;
  using ptc::KeyUp;
  std::vector<TimingConsole::Step> script{{13, nullptr}};  // the report section
  for (int i = 0; i < 60; ++i) script.push_back({KeyRight, "page step (report, Right)"});
  for (int i = 0; i < 30; ++i) {
    script.push_back({KeyDown, "section change (Down)"});
    script.push_back({KeyUp, "section change (Up)"});
  }
  script.push_back({KeyDown, nullptr});  // export: the smallest drawing
  for (int i = 0; i < 60; ++i) script.push_back({13, "pass redrawing the export section (Enter)"});
  for (const char* word : {"DEMO", "BYTE", "COPY", "TYPE"}) {
    for (const char* c = word; *c; ++c) script.push_back({*c, nullptr});
    script.push_back({ptc::KeyBackspace, nullptr});
  }
  for (int i = 0; i < 3; ++i) script.push_back({KeyUp, nullptr});  // to the gallery
  for (int i = 0; i < 2 * 78; ++i) script.push_back({KeyRight, "gallery step onto a prepared neighbour (Right)"});

  ScriptPlatform platform(script);
  const double floor = MemcpyFrameMicros();
  RunPartyReport(platform);
  const double floorAfter = MemcpyFrameMicros();
  const double frame = std::min(floor, floorAfter);
  std::printf("memcpy of one 800x600 frame: %.1f us (median)\n", frame);
  std::printf("a pass copies 800x450 twice and 800x600 once: floor %.2f frames = %.1f us\n", 1700.0 / 600,
              frame * 1700.0 / 600);
  for (const auto& [kind, times] : platform.times) {
    const double m = Median(times);
    std::printf("%-48s median %8.1f us  = %5.2fx one frame memcpy  (n=%zu)\n", kind.c_str(), m, m / frame,
                times.size());
  }
  std::printf("peak memory of the run (walk through all 78 pictures, all unlocked): %ld KiB\n", PeakKiB());
  return 0;
}

// The real desktop, but the question is answered at once and the run ends on its first
// frame: the time from the answer to the first frame on the screen.
class FirstFramePlatform : public ptc::Platform {
 public:
  FirstFramePlatform() : real_(ptc::CreateSdlPlatform()) {}
  ptc::Answer Ask(const std::string&, const std::string&) override {
    answered_ = Clock::now();
    return ptc::Answer::No;
  }
  void ShowError(const std::string& t, const std::string& c) override { real_->ShowError(t, c); }
  void Report(const ptc::DynamicError& e) override { real_->Report(e); }
  std::unique_ptr<ptc::Console> CreateConsole() override;
  Clock::time_point answered_;
  double firstFrameMs = -1;

 private:
  std::unique_ptr<ptc::Platform> real_;
};

class FirstFrameConsole : public ptc::Console {
 public:
  FirstFrameConsole(std::unique_ptr<ptc::Console> real, FirstFramePlatform& platform)
      : real_(std::move(real)), platform_(platform) {}
  void option(const std::string& text) override { real_->option(text); }
  void open(const std::string& t, int w, int h, const ptc::Format& f, int p) override {
    real_->open(t, w, h, f, p);
    frame_ = std::make_unique<ptc::Surface>(w, h);
  }
  void update() override {
    frame().copy(real_->frame());
    real_->update();
    if (++updates_ == 2) {  // the loading screen, then the first frame
      platform_.firstFrameMs = std::chrono::duration<double, std::milli>(Clock::now() - platform_.answered_).count();
      throw ptc::WindowClosed();
    }
  }
  ptc::Key read() override { return real_->read(); }
  std::optional<ptc::Key> readFor(int ms) override { return real_->readFor(ms); }
  ptc::Surface& screen() override { return real_->screen(); }
  void updateScreen() override { real_->updateScreen(); }

 private:
  std::unique_ptr<ptc::Console> real_;
  FirstFramePlatform& platform_;
  int updates_ = 0;
};

std::unique_ptr<ptc::Console> FirstFramePlatform::CreateConsole() {
  return std::make_unique<FirstFrameConsole>(real_->CreateConsole(), *this);
}

int BenchStartup() {
  FirstFramePlatform platform;
  RunPartyReport(platform);
  std::printf("%.1f\n", platform.firstFrameMs);
  return platform.firstFrameMs < 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "keys";
  if (mode == "startup") return BenchStartup();
  return BenchKeys();
}
