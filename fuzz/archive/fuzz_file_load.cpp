// FileSystemInit + FileLoad over an arbitrary archive file with a fallback directory beside it.
//
// Input: one flag byte, then parts split by kSeparator. The first part is the archive file's
// bytes (with flag bit 0 no archive file is written, so the mount creates an empty one). Each
// later part "name\nbytes" is a fallback file; a part without a line break only names a file
// to look up. Every name is looked up, and so is every entry name of the archive.
//
// What must hold: the mount accepts exactly the images the memory form of the archive accepts
// and never changes an existing file; a loaded file is at most INT32_MAX bytes and its bytes
// are there whole; an entry the archive holds and decodes comes from the archive, anything
// else is the fallback file's exact bytes, or nothing when there is none; the C-style form
// hands out the same bytes and leaves the size alone when it finds nothing.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "archive/archive.h"
#include "fuzz/archive/fuzz_files.h"

namespace {

using fuzz_files::Bytes;
using fuzz_files::Read;
using fuzz_files::Write;

constexpr std::string_view kSeparator = "\n--\n";
// Longer names are not written as fallback files (the file system's own limit is 255).
constexpr size_t kNameLimit = 200;

// The archive file and the fallback directory beside it.
struct Workspace {
  fuzz_files::Directory directory{"qv-fuzz-file-load"};
  std::string archive = directory / "data.tvx";
  std::string fallback = directory / "data" + "/";  // with its trailing separator, as FileSystemInit takes it
};

Workspace& Work() {
  static Workspace work;
  return work;
}

std::vector<std::string_view> Split(std::string_view text) {
  std::vector<std::string_view> parts;
  for (;;) {
    const size_t at = text.find(kSeparator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + kSeparator.size());
  }
}

// A name that names a file inside the fallback directory and nothing else.
bool Writable(const std::string& name) {
  return name.size() <= kNameLimit && name.find('\0') == std::string::npos && IsSafeEntryName(name.c_str());
}

// The archive's verdict on each name, from the memory form: the entry's decoded bytes when the
// archive holds the name and FileLoad may serve it from there.
std::optional<Bytes> FromArchive(TrovexArchive& image, const std::string& name) {
  const int32_t index = image.FindEntry(name.c_str());
  if (index < 0 || image.GetEntries()->Get(index)->Realsize > INT32_MAX) return std::nullopt;
  FileBuffer data(image.ReadEntryAt(index));
  if (!data) return std::nullopt;
  const unsigned char* bytes = data.get();
  return Bytes(bytes, bytes + image.GetEntries()->Get(index)->Realsize);
}

void Check(const std::string& name, const std::optional<Bytes>& expected) {
  const LoadedFile loaded = FileLoad(name.c_str());
  if (static_cast<bool>(loaded) != expected.has_value()) std::abort();
  if (!loaded) {
    if (loaded.size != 0) std::abort();
  } else {
    if (loaded.size > size_t{INT32_MAX} || loaded.size != expected->size()) std::abort();
    // memcmp reads every byte, so ASan sees a block shorter than its size.
    if (loaded.size > 0 && std::memcmp(loaded.data.get(), expected->data(), loaded.size) != 0) std::abort();
  }

  int32_t size = -12345;
  FileBuffer classic(FileLoad(name.c_str(), &size));
  if (!classic) {
    if (expected || size != -12345) std::abort();
    return;
  }
  if (!expected || size < 0 || static_cast<size_t>(size) != expected->size()) std::abort();
  if (size > 0 && std::memcmp(classic.get(), expected->data(), expected->size()) != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  SetArchiveOutput([](std::string_view) {});
  Work();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const Workspace& work = Work();
  work.directory.Clean({"data"});
  const bool noArchiveFile = (data[0] & 1) != 0;
  const std::vector<std::string_view> parts =
      Split(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
  const auto* image = reinterpret_cast<const unsigned char*>(parts[0].data());
  const std::span<const unsigned char> imageBytes(image, parts[0].size());

  std::map<std::string, Bytes> fallback;
  std::vector<std::string> names;
  for (size_t i = 1; i < parts.size(); ++i) {
    const std::string_view part = parts[i];
    const size_t newline = part.find('\n');
    const std::string name(part.substr(0, newline));
    names.push_back(name);
    if (newline == std::string_view::npos || !Writable(name)) continue;
    const auto* bytes = reinterpret_cast<const unsigned char*>(part.data() + newline + 1);
    fallback[name] = Bytes(bytes, bytes + (part.size() - newline - 1));
    Write(work.fallback + name, {bytes, part.size() - newline - 1});
  }

  TrovexArchive memory;
  bool memoryOpened = false;
  if (noArchiveFile) {
    if (!FileSystemInit(work.archive.c_str(), work.fallback.c_str())) std::abort();
    // The mount made a new empty archive: a 64-byte header and nothing else.
    const Bytes created = Read(work.archive);
    if (created.size() != kArchiveHeaderSize || !memory.OpenMemory(created) || memory.GetEntries()->Count() != 0) {
      std::abort();
    }
    memoryOpened = true;
  } else {
    Write(work.archive, imageBytes);
    memoryOpened = memory.OpenMemory(imageBytes);
    const bool mounted = FileSystemInit(work.archive.c_str(), work.fallback.c_str());
    if (mounted != memoryOpened) std::abort();
    if (!mounted) {
      // A refused archive is left as it was, and nothing is mounted.
      const Bytes after = Read(work.archive);
      if (after.size() != imageBytes.size() || !std::equal(after.begin(), after.end(), image)) std::abort();
      return 0;
    }
    for (int32_t i = 0; i < memory.GetEntries()->Count(); ++i) names.push_back(memory.GetEntries()->Get(i)->Name);
  }

  for (const std::string& name : names) {
    if (name.find('\0') != std::string::npos) continue;  // the C string would be a different name
    std::optional<Bytes> expected = FromArchive(memory, name);
    if (!expected) {
      // Off the archive the name is a path below the fallback directory: only names that
      // stay inside it have a known answer.
      if (!Writable(name)) continue;
      const auto onDisk = fallback.find(name);
      if (onDisk != fallback.end()) expected = onDisk->second;
    }
    Check(name, expected);
  }
  FileSystemShutdown();

  // Loading never changes the archive file.
  if (!noArchiveFile) {
    const Bytes after = Read(work.archive);
    if (after.size() != imageBytes.size() || !std::equal(after.begin(), after.end(), image)) std::abort();
  }
  return 0;
}
