// What the command says, and its progress bar.
#include <algorithm>
#include <chrono>

#include "tools/content/options.h"
#include "tools/report/report.h"

namespace {

// A steady clock never jumps when the system time is set, so differences between two calls are
// sound. A single value means nothing on its own.
double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// Rounds to the nearest second and has no hours field: 3725.4 seconds gives "62:05".
std::string Clock(double seconds) {
  long s = static_cast<long>(seconds + 0.5);
  char text[32];
  std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
  return text;
}

constexpr int BarWidth = 30;

}  // namespace

// The caller must already hold lock_. Neither this nor DrawBar takes it, since locking a
// std::mutex twice from one thread is undefined.
void ReportLog::Print(const std::string& text) {
  // Lines carry file names and other libraries' messages: nothing in them may drive the terminal.
  const std::string line = Printable(text);
  if (barShown_) std::fputs("\r\033[K", out_);
  std::fprintf(out_, "%s\n", line.c_str());
  lines_.push_back(line);
  barShown_ = false;
  if (terminal_ && total_ > 0) DrawBar();
  std::fflush(out_);
}

void ReportLog::DrawBar() {
  double elapsed = Now() - start_;
  // Integer division rounds down: 7 of 20 fills 10 of the 30 cells. The test keeps a zero total
  // from dividing.
  int filled = total_ > 0 ? done_ * BarWidth / total_ : 0;
  std::string bar(static_cast<size_t>(filled), '#');
  bar.resize(BarWidth, '-');
  // Average time per finished photo times the photos left: 4 of 10 done in 10 seconds gives 2.5 *
  // 6, "0:15". Before the first one there is no average.
  std::string left = done_ > 0 ? Clock(elapsed / done_ * (total_ - done_)) : "?";
  std::fprintf(out_, "\r\033[Kphotos [%s] %d/%d  %s elapsed, %s left", bar.c_str(), done_, total_,
               Clock(elapsed).c_str(), left.c_str());
  std::fflush(out_);
  barShown_ = true;
}

void ReportLog::Say(const std::string& line) {
  std::lock_guard<std::mutex> hold(lock_);
  Print(line);
}

void ReportLog::Refuse(const std::string& file, const std::string& reason) {
  std::lock_guard<std::mutex> hold(lock_);
  ++refused_;
  Print("refused: " + file + ": " + reason);
}

void ReportLog::StartProgress(int total) {
  std::lock_guard<std::mutex> hold(lock_);
  done_ = 0, total_ = total, start_ = Now();
  shown_ = 0;
  waiting_.clear();
  if (terminal_ && total_ > 0) DrawBar();
}

void ReportLog::AddToTotal(int more) {
  std::lock_guard<std::mutex> hold(lock_);
  total_ += more;
  if (terminal_) DrawBar();
}

void ReportLog::Done(const std::string& line) {
  std::lock_guard<std::mutex> hold(lock_);
  ++done_;
  // The line goes above the bar, which Print draws again below it.
  char count[32];
  std::snprintf(count, sizeof count, "[%d/%d] ", done_, total_);
  Print(count + line);
}

// Workers finish in any order, but lines appear by position, counted from 1. If 2 finishes first
// it waits; when 1 arrives, both are printed. Passing refused counts the file here, so a caller
// that also calls Refuse for it would count it twice.
void ReportLog::DoneInOrder(int position, const std::string& line, bool refused) {
  std::lock_guard<std::mutex> hold(lock_);
  ++done_;
  if (refused) ++refused_;
  waiting_[position] = line;
  // Relies on waiting_ being sorted by position. A position at or below shown_ is printed at once,
  // and the max keeps shown_ from moving back.
  while (!waiting_.empty() && waiting_.begin()->first <= shown_ + 1) {
    shown_ = std::max(shown_, waiting_.begin()->first);
    char count[32];
    std::snprintf(count, sizeof count, "[%d/%d] ", waiting_.begin()->first, total_);
    Print(count + waiting_.begin()->second);
    waiting_.erase(waiting_.begin());
  }
  if (terminal_ && !waiting_.empty()) DrawBar();  // done moved on while the lines wait
}

void ReportLog::EndProgress() {
  std::lock_guard<std::mutex> hold(lock_);
  for (const auto& [position, line] : waiting_) {  // only when a position was skipped
    char count[32];
    std::snprintf(count, sizeof count, "[%d/%d] ", position, total_);
    Print(count + line);
  }
  waiting_.clear();
  // The last bar stays on screen, and the newline puts later text below it. Clearing total_ stops
  // Print from drawing the bar again.
  if (barShown_) {
    DrawBar();
    std::fputs("\n", out_);
    std::fflush(out_);
  }
  barShown_ = false;
  total_ = 0;
}

int ReportLog::refused() const {
  std::lock_guard<std::mutex> hold(lock_);
  return refused_;
}

std::vector<std::string> ReportLog::lines() const {
  std::lock_guard<std::mutex> hold(lock_);
  return lines_;
}
