// The archive output: where the library's text for the user goes.
#include "archive/archive.h"

namespace {

void WriteStandardOutput(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);  // progress dots show as they come
}

ArchiveOutput output = WriteStandardOutput;

}  // namespace

ArchiveOutput SetArchiveOutput(ArchiveOutput replacement) {
  ArchiveOutput previous = std::move(output);
  output = replacement ? std::move(replacement) : ArchiveOutput(WriteStandardOutput);
  return previous;
}

void WriteArchiveOutput(std::string_view text) { output(text); }

void DumpBytes(const unsigned char* buffer, size_t count) {
  WriteArchiveOutput({reinterpret_cast<const char*>(buffer), count});
}
