// The report builder's inputs that a careless or hostile folder makes large, each beside
// an anchor in one run (medians of ROUNDS):
//   input_bench captions [ROUNDS]   ParseCaptions over caption files of 10k to 80k lines,
//                                   beside splitting the same text into lines (one pass);
//                                   the ratio stays flat when the parse is linear
//   input_bench appended [ROUNDS]   ReadPhotoFile of a JPEG with 1.2 GB appended (a sparse
//                                   file) beside reading the same JPEG alone: time and peak
//                                   memory, each in its own process
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/measure.h"
#include "tests/imaging/pictures.h"
#include "tools/report/report.h"

namespace fs = std::filesystem;

namespace {

double Seconds(const std::chrono::steady_clock::time_point& since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

std::string CaptionFile(int lines) {
  std::string text;
  for (int i = 0; i < lines; ++i)
    text += "IMG_" + std::to_string(100000 + i) + ".jpg: the " + std::to_string(i) + "th photo of the party\n";
  return text;
}

size_t SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.emplace_back(text, start, end - start);
  return lines.size();
}

int Captions(int rounds) {
  std::printf("%8s %12s %12s %8s\n", "lines", "ours ms", "split ms", "ratio");
  for (int lines : {10000, 20000, 40000, 80000}) {
    const std::string text = CaptionFile(lines);
    std::vector<double> ours, anchor;
    for (int r = 0; r < rounds; ++r) {
      auto t = std::chrono::steady_clock::now();
      const CaptionList list = ParseCaptions(text);
      ours.push_back(Seconds(t));
      t = std::chrono::steady_clock::now();
      const size_t split = SplitLines(text);
      anchor.push_back(Seconds(t));
      if (list.entries.size() != split) return 1;
    }
    const double o = bench::Median(ours), a = bench::Median(anchor);
    std::printf("%8d %12.2f %12.2f %8.2f\n", lines, 1000 * o, 1000 * a, o / a);
  }
  return 0;
}

// Runs read in a child process and prints its median time and the child's peak memory.
void Measured(const char* label, int rounds, bool (*read)(const fs::path&), const fs::path& file) {
  std::fflush(stdout);
  const pid_t child = fork();
  if (child == 0) {
    std::vector<double> times;
    for (int r = 0; r < rounds; ++r) {
      const auto t = std::chrono::steady_clock::now();
      if (!read(file)) _exit(1);
      times.push_back(Seconds(t));
    }
    std::printf("%-36s %10.3f ms %10ld KiB peak\n", label, 1000 * bench::Median(times), bench::PeakKiB());
    std::fflush(stdout);
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::printf("%s: failed\n", label);
}

bool OursRead(const fs::path& file) {
  Bytes bytes;
  std::string error;
  uint64_t after = 0;
  return ReadPhotoFile(file, bytes, error, false, &after) && after > 0;
}

bool AnchorRead(const fs::path& file) {
  Bytes bytes;
  std::string error;
  return ReadBytes(file, bytes, error);
}

int Appended(int rounds) {
  char pattern[] = "/tmp/qv-input-bench-XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  const fs::path dir = pattern;
  const std::vector<uint8_t> jpeg = pictures::EncodeJpeg(pictures::MakePhoto(512, 346, 3));
  for (const char* name : {"alone.jpg", "appended.jpg"}) {
    std::ofstream out(dir / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(jpeg.data()), static_cast<std::streamsize>(jpeg.size()));
  }
  fs::resize_file(dir / "appended.jpg", jpeg.size() + (uint64_t{1200} << 20));
  Measured("ours: ReadPhotoFile, 1.2 GB appended", rounds, OursRead, dir / "appended.jpg");
  Measured("anchor: ReadBytes, the JPEG alone", rounds, AnchorRead, dir / "alone.jpg");
  fs::remove_all(dir);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  if (mode == "captions") return Captions(rounds);
  if (mode == "appended") return Appended(rounds);
  std::fprintf(stderr, "usage: input_bench captions|appended [ROUNDS]\n");
  return 2;
}
