// The desktop without a display: keys and pointer presses from a list, every presented
// frame kept.
#include <algorithm>
#include <cstdio>

#include "display/display.h"

namespace ptc {
namespace {

class HeadlessConsole : public Console {
 public:
  explicit HeadlessConsole(std::shared_ptr<HeadlessRecord> record) : record_(std::move(record)) {}
  ~HeadlessConsole() override { record_->closed = record_->opened; }

  void option(const std::string& text) override { record_->options.push_back(text); }

  void open(const std::string& title, int width, int height, const Format& format, int /*pages*/) override {
    if (frame_) throw DynamicError("console is already open");
    if (width <= 0 || height <= 0)
      throw DynamicError("console size " + std::to_string(width) + "x" + std::to_string(height) +
                         " is not a display mode");
    frame_ = std::make_unique<Surface>(width, height, format);
    record_->title = title;
    record_->width = width;
    record_->height = height;
    record_->opened = true;
    record_->closed = false;
  }

  void update() override {
    const Surface& shown = frame();
    record_->frames.emplace_back(shown.pixels(), shown.pixels() + size_t(shown.width()) * shown.height());
    record_->frameTexts.push_back(frameText_);
  }

  Key read() override {
    frame();  // reading keys needs an open console, as on the desktop
    for (;;) {
      if (record_->keys.empty()) throw DynamicError("quit");
      const Key key = record_->keys.front();
      record_->keys.erase(record_->keys.begin());
      if (key.code != KeyTimeout) return key;
    }
  }

  std::optional<Key> readFor(int ms) override {
    frame();
    if (ms <= 0) return std::nullopt;
    if (record_->keys.empty()) throw DynamicError("quit");
    const Key key = record_->keys.front();
    record_->keys.erase(record_->keys.begin());
    if (key.code == KeyTimeout) return std::nullopt;
    return key;
  }

  Surface& screen() override {
    frame();
    if (!screen_ || screen_->width() != record_->screenWidth || screen_->height() != record_->screenHeight)
      screen_ = std::make_unique<Surface>(record_->screenWidth, record_->screenHeight);
    return *screen_;
  }

  bool clockRuns() const override { return false; }

  void updateScreen() override {
    const Surface& shown = screen();
    record_->screens.emplace_back(shown.pixels(), shown.pixels() + size_t(shown.width()) * shown.height());
  }

 private:
  std::shared_ptr<HeadlessRecord> record_;
  std::unique_ptr<Surface> screen_;
};

}  // namespace

HeadlessPlatform::HeadlessPlatform(Answer answer, std::vector<Key> keys)
    : answer_(answer), record_(std::make_shared<HeadlessRecord>()) {
  record_->keys = std::move(keys);
}

Answer HeadlessPlatform::Ask(const std::string& text, const std::string& /*caption*/) {
  record_->questions.push_back(text);
  return answer_;
}

void HeadlessPlatform::ShowError(const std::string& text, const std::string& /*caption*/) {
  record_->errorBoxes.push_back(text);
}

std::unique_ptr<Console> HeadlessPlatform::CreateConsole() { return std::make_unique<HeadlessConsole>(record_); }

void HeadlessPlatform::Report(const DynamicError& error) {
  record_->reports.push_back(error.message());
  std::fprintf(stderr, "%s\n", error.message().c_str());
}

void HeadlessPlatform::FetchAhead(const std::vector<std::string>& names) {
  if (record_->fetchAhead.empty() || record_->fetchAhead.back() != names) record_->fetchAhead.push_back(names);
}

bool HeadlessPlatform::WouldWait(const std::string& name) {
  return std::find(record_->waitingNames.begin(), record_->waitingNames.end(), name) != record_->waitingNames.end();
}

}  // namespace ptc
