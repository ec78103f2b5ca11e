// The desktop without a display: keys and pointer presses from a list, every presented
// frame kept, and the places the program says kept as a browser keeps its history.
#include <algorithm>
#include <cstdio>

#include "display/display.h"

namespace ptc {
namespace {

// Plays a run out of the shared record: input is taken from the front of its key list, and what
// the program shows is appended to it. read() and readFor() both draw keys through Next(), which
// also steps the history and sets the address placeAddress() returns; showPlace() moves the same
// history from the program's side. open() has to come first, since it makes the frame and gives
// the history its first entry, which showPlace() relies on when it indexes.
class HeadlessConsole : public Console {
 public:
  explicit HeadlessConsole(std::shared_ptr<HeadlessRecord> record) : record_(std::move(record)) {}
  // A record that was never opened is not marked closed.
  ~HeadlessConsole() override { record_->closed = record_->opened; }

  void option(const std::string& text) override { record_->options.push_back(text); }

  void open(const std::string& title, int width, int height, const Format& format, int /*pages*/) override {
    if (frame_) throw DynamicError("console is already open");
    if (width <= 0 || height <= 0)
      throw DynamicError("console size " + std::to_string(width) + "x" + std::to_string(height) +
                         " is not a display mode");
    // Made before the record is touched, so a throw here leaves the record as it was.
    frame_ = std::make_unique<Surface>(width, height, format);
    record_->title = title;
    record_->width = width;
    record_->height = height;
    record_->opened = true;
    record_->closed = false;
    record_->history = {record_->address};
    record_->historyAt = 0;
    asked_ = record_->address;
  }

  void update() override {
    const Surface& shown = frame();
    // Copies the pixels, so later drawing into the frame leaves the kept ones alone.
    record_->frames.emplace_back(shown.pixels(), shown.pixels() + size_t(shown.width()) * shown.height());
    record_->frameTexts.push_back(frameText_);
  }

  Key read() override {
    frame();  // reading keys needs an open console, as on the desktop
    // Next() gives nothing for a skipped timeout or a history step at either end; each pass
    // removes a key, so the loop ends with a key or with WindowClosed.
    for (;;)
      if (std::optional<Key> key = Next()) return *key;
  }

  std::optional<Key> readFor(int ms) override {
    frame();
    // Comes before the empty check, so a poll never raises WindowClosed, even with the list used
    // up.
    if (ms <= 0) return std::nullopt;
    for (;;) {
      if (record_->keys.empty()) throw WindowClosed();
      // Tested before Next(), which would drop the timeout and let the wait run on to the key
      // behind it.
      if (record_->keys.front().code == KeyTimeout) {
        record_->keys.erase(record_->keys.begin());
        return std::nullopt;
      }
      if (std::optional<Key> key = Next()) return key;
    }
  }

  std::string placeAddress() override { return asked_; }

  void showPlace(const std::string& address, HistoryStep step) override {
    HeadlessRecord& r = *record_;
    // Keeps the step as given; only the move below is clamped.
    r.places.push_back({address, step});
    // historyAt is unsigned, so the step is held between 0 and historyAt: at entry 2, a back of 5
    // lands on 0 instead of wrapping round.
    r.historyAt -= std::min<size_t>(static_cast<size_t>(std::max(step.back, 0)), r.historyAt);
    if (step.push) {
      // Drops the entries ahead: with a, b, c at entry 2, back 1 and a push of d leave a, b, d,
      // again at entry 2.
      r.history.resize(r.historyAt + 1);
      r.history.push_back(address);
      ++r.historyAt;
    } else {
      // Entries ahead survive a rewrite, so KeyHistoryForward can still reach them.
      r.history[r.historyAt] = address;
    }
  }

  Surface& screen() override {
    frame();
    // A size change replaces the surface, so references from earlier calls then dangle; otherwise
    // the drawn pixels stay.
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
  // The next key of the list (a KeyTimeout skipped): the history's keys become KeyPlace,
  // or nothing where the browser's button would do nothing.
  std::optional<Key> Next() {
    HeadlessRecord& r = *record_;
    if (r.keys.empty()) throw WindowClosed();
    // Copied, because the erase destroys the list's element.
    const Key key = r.keys.front();
    r.keys.erase(r.keys.begin());
    switch (key.code) {
      case KeyTimeout:
        return std::nullopt;
      case KeyHistoryBack:
      case KeyHistoryForward: {
        const bool back = key.code == KeyHistoryBack;
        if (back ? r.historyAt == 0 : r.historyAt + 1 >= r.history.size()) return std::nullopt;
        r.historyAt = back ? r.historyAt - 1 : r.historyAt + 1;
        asked_ = r.history[r.historyAt];
        return Key(KeyPlace);
      }
      case KeyPlace:
        // A new address: the entries after the one showing go, as a browser drops them.
        asked_ = r.typedAddresses.empty() ? std::string() : r.typedAddresses.front();
        // With no typed address left, the place is the empty string and still becomes a history
        // entry.
        if (!r.typedAddresses.empty()) r.typedAddresses.erase(r.typedAddresses.begin());
        r.history.resize(r.historyAt + 1);
        r.history.push_back(asked_);
        ++r.historyAt;
        return key;
      default:
        return key;
    }
  }

  std::shared_ptr<HeadlessRecord> record_;
  std::unique_ptr<Surface> screen_;
  std::string asked_;  // the address of the last KeyPlace, or the one the run opened at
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
  // Compares with the last list only: A, A, B, A is kept as A, B, A.
  if (record_->fetchAhead.empty() || record_->fetchAhead.back() != names) record_->fetchAhead.push_back(names);
}

bool HeadlessPlatform::WouldWait(const std::string& name) {
  return std::find(record_->waitingNames.begin(), record_->waitingNames.end(), name) != record_->waitingNames.end();
}

}  // namespace ptc
