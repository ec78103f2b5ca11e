// What the report tests put in a party folder and how they run qv-report on it, shared by
// their files: bytes and texts written to disk (with their folders), a short tracker
// module, and the options of a run with the test's fonts and demo texts.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "tools/content/music.h"
#include "tools/report/report.h"

namespace report_files {

inline void Write(const std::filesystem::path& path, std::span<const uint8_t> bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}
inline void Write(const std::filesystem::path& path, const std::string& text) {
  Write(path, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

// A module of one pattern under its own title: a short square wave on the first row.
inline std::vector<uint8_t> SquareModule(const std::string& title) {
  XmModule m;
  m.name = title;
  m.channels = 2;
  m.orders = {0};
  XmPattern p;
  p.rows = 4;
  p.cells.resize(8);
  p.cells[0] = {49, 1, 0, 0, 0};
  m.patterns = {p};
  XmInstrument square;
  square.name = "square";
  for (int i = 0; i < 64; ++i) square.sample.push_back(i % 16 < 8 ? 8000 : -8000);
  square.loopLength = 64;
  m.instruments = {square};
  return WriteXm(m);
}

// Whether any line the run said holds `part`; all of them, for a failure's trace.
inline bool HasLine(const std::vector<std::string>& lines, const std::string& part) {
  for (const std::string& l : lines)
    if (l.find(part) != std::string::npos) return true;
  return false;
}
inline std::string AllLines(const std::vector<std::string>& lines) {
  std::string all;
  for (const std::string& l : lines) all += l + "\n";
  return all;
}

// Where a run's terminal output goes: a temporary file, closed with the object.
struct Sink {
  Sink() : file(std::tmpfile()) {}
  ~Sink() { std::fclose(file); }
  Sink(const Sink&) = delete;
  Sink& operator=(const Sink&) = delete;
  std::FILE* file;
};

// A run of the folder `from` into `archive` with the test's fonts and demo texts.
inline ReportOptions Options(const std::filesystem::path& from, const std::filesystem::path& archive) {
  ReportOptions o;
  o.from = from.string();
  o.archive = archive.string();
  o.demoContent = QV_CONTENT_SOURCES;
  o.fontDir = QV_FONT_DIR;
  o.threads = 2;
  return o;
}

}  // namespace report_files
