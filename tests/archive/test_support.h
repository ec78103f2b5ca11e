// Shared fixtures for the archive tests: seeded data, temporary directories, raw archive
// images built byte by byte, and a literal reference of the block encoder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "archive/archive.h"

namespace archive_test {

using Bytes = std::vector<unsigned char>;

// Deterministic data: the same seed gives the same bytes everywhere.
Bytes RandomBytes(uint32_t seed, size_t size);
Bytes TextBytes(uint32_t seed, size_t size);  // words, spaces and line breaks
Bytes Run(unsigned char value, size_t size);

Bytes ReadFile(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, std::span<const unsigned char> bytes);
void WriteFile(const std::filesystem::path& path, const std::string& text);

class TempDir {
 public:
  TempDir();
  explicit TempDir(const std::filesystem::path& base);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// One entry of a hand-built archive. Sizes default to the honest ones.
struct RawEntry {
  std::string name;
  std::string annotation;
  uint32_t method = 2;
  Bytes data;               // the Packedsize bytes
  int64_t realsize = -1;    // -1: data.size()
  int64_t entrysize = -1;   // -1: 64 + name + 1 + annotation + 1 + data
  int64_t packedsize = -1;  // -1: data.size()
};

Bytes ArchiveHeader(int32_t count);
// count: the header's Entrycount, by default the number of entries.
Bytes BuildArchive(const std::vector<RawEntry>& entries, std::optional<int32_t> count = {});
Bytes ZlibCompress(std::span<const unsigned char> data);

// Collects what the library writes to the archive output while it lives (instead of standard
// output), and puts the previous sink back when it goes.
class CapturedOutput {
 public:
  CapturedOutput();
  ~CapturedOutput();
  CapturedOutput(const CapturedOutput&) = delete;
  CapturedOutput& operator=(const CapturedOutput&) = delete;
  const std::string& text() const { return text_; }

 private:
  std::string text_;
  ArchiveOutput previous_;
};

// The block encoder exactly as the stream format describes it: whole strings in slots, a
// sorted index searched by bisection. Slow, and the yardstick for the real one.
Bytes ReferenceBlockEncode(std::span<const unsigned char> input);
// The real block encoder's stream for data, its progress text kept off the output.
Bytes BlockStream(const Bytes& data);

}  // namespace archive_test
