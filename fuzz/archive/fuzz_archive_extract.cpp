// ExtractEntry (behind `tvx extract`) of every entry of an archive file made from the input,
// often damaged, into a fresh folder: once keeping what is there, then once more replacing it.
//
// Input: one byte of flags (bit 0: the archive lies in the folder extracted into, where an
// entry of its name would take its place), then the archive file's bytes.
//
// What must hold: nothing is written outside the folder and nothing is left beside it (no
// file written beside and not renamed, no link, no folder); the archive stays byte for byte
// as it was; the folder holds one regular file for each name whose first entry reads back,
// with exactly that entry's bytes, and nothing for the others; an extraction succeeds exactly
// when the entry reads back, its name is safe and the target is not the archive.
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "archive/archive.h"
#include "fuzz/archive/fuzz_files.h"

namespace {

using fuzz_files::Bytes;
namespace fs = std::filesystem;

void Require(bool condition) {
  if (!condition) std::abort();
}

// The names in a folder.
std::set<std::string> Names(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& child : fs::directory_iterator(folder)) names.insert(child.path().filename().string());
  return names;
}

// The entry's bytes, or nothing when it does not read back.
std::optional<Bytes> Contents(TrovexArchive& archive, int32_t index) {
  FileBuffer data(archive.ReadEntryAt(index));
  if (!data) return std::nullopt;
  return Bytes(data.get(), data.get() + archive.GetEntries()->Get(index)->Realsize);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const fuzz_files::Directory root("qv-fuzz-archive-extract");
  // Quiet: the block decoder writes nothing, but a damaged entry must not reach a terminal.
  static const ArchiveOutput previous = SetArchiveOutput([](std::string_view) {});
  (void)previous;
  const bool inside = data[0] & 1;
  root.Clean({"box"});
  const fs::path box = root / "box", out = box / "out";
  fs::create_directory(out);
  const std::string archivePath = inside ? (out / "archive.tvx").string() : root / "archive.tvx";
  const Bytes image(data + 1, data + size);
  fuzz_files::Write(archivePath, image);

  TrovexArchive archive;
  if (!archive.OpenReadOnly(archivePath.c_str())) return 0;
  const TrovexEntryList& list = *archive.GetEntries();
  const std::string folder = out.string() + "/";
  // The names that must be there at the end, each with its first entry's bytes.
  std::set<std::string> expected;
  if (inside) expected.insert("archive.tvx");
  for (const auto existing : {TrovexArchive::ExistingFile::Keep, TrovexArchive::ExistingFile::Replace}) {
    for (int32_t i = 0; i < list.Count(); ++i) {
      const std::string name = list.Get(i)->Name;
      const int32_t first = archive.FindEntry(name.c_str());
      Require(first >= 0 && first <= i);
      const std::optional<Bytes> bytes = Contents(archive, first);
      const bool isArchive = inside && name == "archive.tvx";
      const bool there = expected.count(name) > 0;
      const bool extracted = archive.ExtractEntry(name.c_str(), folder.c_str(), existing);
      const bool expectExtracted = bytes && IsSafeEntryName(name.c_str()) && !isArchive &&
                                   !(existing == TrovexArchive::ExistingFile::Keep && there);
      // A name the file system cannot hold (too long once the name beside it is added).
      const bool unwritable = !extracted && std::string(archive.LastError()) == std::strerror(ENAMETOOLONG);
      Require(extracted == expectExtracted || (expectExtracted && unwritable));
      if (extracted) {
        expected.insert(name);
        Require(fs::is_regular_file(fs::symlink_status(out / name)));
        Require(fuzz_files::Read((out / name).string()) == *bytes);
      }
    }
  }
  Require(fuzz_files::Read(archivePath) == image);
  Require(Names(out) == expected);
  for (const std::string& name : expected) Require(fs::is_regular_file(fs::symlink_status(out / name)));
  Require(Names(box) == std::set<std::string>{"out"});
  Require(Names(root / "") == (inside ? std::set<std::string>{"box"} : std::set<std::string>{"archive.tvx", "box"}));
  return 0;
}
