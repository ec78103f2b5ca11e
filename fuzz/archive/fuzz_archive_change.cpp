// The calls behind `tvx add` and `tvx delete` (Open, AddFile, RemoveEntry, RemoveEntryAt) on an
// archive file made from the input, which is often damaged.
//
// Input: one byte giving the number of changes (1 to 4), four bytes per change, then the
// archive file's bytes and, after kSeparator, the bytes of the file that additions add.
// A change's four bytes:
//   0: bits 0-1 the call: 0 add, 1 remove by name, 2 remove by index, 3 add under a name the
//      archive already holds; bit 4 retry, bit 5 a write budget, bit 6 the next cut fails,
//      bit 7 a non-empty annotation
//   1: the method of an addition (1, 2, 4, or 0 or 3, which no addition may use), or the
//      index of a removal plus one (0 is -1)
//   2-3: the write budget in bytes, little-endian
//
// What must hold: Open accepts exactly what the memory form accepts, and a refused file is
// left as it was; a refused change leaves the file byte-identical and the open archive's
// directory as it was, and so does a failed one but for the bytes of an unfinished addition
// after the last entry, which every change cuts off (or which a failed addition leaves when
// the cut that undoes it fails too); an addition appends exactly one entry
// after the last committed one that reads back as the file (stored instead when retry found
// compression made it larger) and changes nothing before it but the entry count; a removal
// takes out exactly the entry's bytes, and every other entry reads back as before. Each change is checked against the
// file as it left the previous one.
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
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
constexpr size_t kChangeBytes = 4;
constexpr int kCountOffset = 20;  // the header's Entrycount

// The archive file and a folder for the files that additions add.
struct Workspace {
  fuzz_files::Directory directory{"qv-fuzz-archive-change"};
  std::string archive = directory / "archive.tvx";
  std::string sources = directory / "add";
};

Workspace& Work() {
  static Workspace work;
  return work;
}

void Require(bool condition) {
  if (!condition) std::abort();
}

uint32_t Le32(const Bytes& bytes, size_t at) {
  Require(at + 4 <= bytes.size());
  return GetLE32(bytes.data() + at);
}

bool SameEntry(const TrovexEntry& a, const TrovexEntry& b) {
  return a.Name == b.Name && a.Annotation == b.Annotation && a.Packedsize == b.Packedsize && a.Realsize == b.Realsize &&
         a.Offset == b.Offset && a.Method == b.Method && a.Date.Year == b.Date.Year && a.Date.Month == b.Date.Month &&
         a.Date.Day == b.Date.Day;
}

std::vector<TrovexEntry> Entries(const TrovexArchive& archive) {
  std::vector<TrovexEntry> out;
  const TrovexEntryList& list = *archive.GetEntries();
  out.reserve(static_cast<size_t>(list.Count()));
  for (int32_t i = 0; i < list.Count(); ++i) out.push_back(*list.Get(i));
  return out;
}

void RequireSameEntries(const std::vector<TrovexEntry>& a, const std::vector<TrovexEntry>& b) {
  Require(a.size() == b.size());
  for (size_t i = 0; i < a.size(); ++i) Require(SameEntry(a[i], b[i]));
}

// What reading an entry gives: its bytes, or nothing when it cannot be read.
std::optional<Bytes> ReadBack(TrovexArchive& archive, int32_t index) {
  FileBuffer data(archive.ReadEntryAt(index));
  if (!data) return std::nullopt;
  const unsigned char* bytes = data.get();
  return Bytes(bytes, bytes + archive.GetEntries()->Get(index)->Realsize);
}

// The image a correct change leaves: `before` with the entry count set to count and the bytes
// [cut, cut + cutLength) taken out.
Bytes Expected(const Bytes& before, uint32_t count, size_t cut, size_t cutLength) {
  Bytes out(before.begin(), before.begin() + static_cast<std::ptrdiff_t>(cut));
  out.insert(out.end(), before.begin() + static_cast<std::ptrdiff_t>(cut + cutLength), before.end());
  PutLE32(out.data() + kCountOffset, count);
  return out;
}

// The length the addition's compressor gives for content (stored: the content's own).
size_t PackedLength(uint32_t method, const Bytes& content) {
  if (method == MethodStored) return content.size();
  if (method == MethodBlock) {
    uint32_t length = 0;
    FileBuffer stream(BlockEncode(content.data(), static_cast<uint32_t>(content.size()), &length));
    Require(stream != nullptr);
    return length;
  }
  uLongf bound = compressBound(content.size());
  Bytes packed(bound);
  Require(compress(packed.data(), &bound, content.data(), content.size()) == Z_OK);
  return bound;
}

struct Change {
  int call = 0;
  bool retry = false;
  bool budget = false;
  bool failCut = false;
  bool annotated = false;
  uint8_t argument = 0;
  uint16_t budgetBytes = 0;
};

Change Decode(const uint8_t* bytes) {
  Change c;
  c.call = bytes[0] & 3;
  c.retry = (bytes[0] & 0x10) != 0;
  c.budget = (bytes[0] & 0x20) != 0;
  c.failCut = (bytes[0] & 0x40) != 0;
  c.annotated = (bytes[0] & 0x80) != 0;
  c.argument = bytes[1];
  c.budgetBytes = static_cast<uint16_t>(bytes[2] | bytes[3] << 8);
  return c;
}

// What one change asks for, given the archive it finds.
struct Request {
  bool adding = false;
  std::string name;         // the addition's entry name
  std::string annotation;   // the addition's annotation
  uint32_t method = 0;      // the addition's method
  int32_t index = -1;       // the removal's entry
  bool mustRefuse = false;  // a correct archive refuses the change
};

Request Plan(const TrovexArchive& archive, const Change& change, int serial, const std::vector<TrovexEntry>& entries) {
  Request r;
  r.adding = change.call == 0 || change.call == 3;
  r.name = "add" + std::to_string(serial) + ".bin";
  if (change.call == 3) {
    // The first entry whose name can be a file name: an addition of that name is refused.
    for (const TrovexEntry& e : entries) {
      if (e.Name.size() <= 200 && IsSafeEntryName(e.Name.c_str()) && e.Name.find('\0') == std::string::npos) {
        r.name = e.Name;
        r.mustRefuse = true;
        break;
      }
    }
  }
  static constexpr uint32_t kMethods[8] = {1, 2, 4, 1, 2, 4, 0, 3};
  r.method = kMethods[change.argument & 7];
  r.annotation = change.annotated ? "made by the fuzzer" : "";
  if (r.adding) {
    if (archive.FindEntry(r.name.c_str()) >= 0) r.mustRefuse = true;
    if (r.method != MethodBlock && r.method != MethodStored && r.method != MethodZlib) r.mustRefuse = true;
  } else {
    r.index = static_cast<int32_t>(change.argument) - 1;
    if (r.index < 0 || r.index >= static_cast<int32_t>(entries.size())) r.mustRefuse = true;
  }
  return r;
}

// Makes the call under the change's write budget; whether the archive says it changed.
bool Call(TrovexArchive& archive, const Change& change, Request& r, const std::vector<TrovexEntry>& entries,
          const std::string& source) {
  if (change.budget || change.failCut) SetArchiveWriteBudget(change.budget ? change.budgetBytes : -1, change.failCut);
  bool changed = false;
  if (r.adding) {
    archive.SetMethod(static_cast<int32_t>(r.method));
    changed = archive.AddFile(source.c_str(), r.annotation.c_str(), change.retry);
  } else if (change.call == 1) {
    // An index outside the directory asks for a name the archive should not hold. A name the
    // archive holds twice (a damaged directory) removes the first of them.
    const std::string target = r.mustRefuse ? std::string("absent.bin") : entries[static_cast<size_t>(r.index)].Name;
    r.index = archive.FindEntry(target.c_str());
    r.mustRefuse = r.index < 0;
    changed = archive.RemoveEntry(target.c_str());
  } else {
    changed = archive.RemoveEntryAt(r.index);
  }
  SetArchiveWriteBudget(-1, false);
  return changed;
}

// Where the last committed entry ends: bytes after it are an unfinished addition, which the
// next change cuts off.
size_t CommittedEnd(const Bytes& before, const std::vector<TrovexEntry>& entries) {
  if (entries.empty()) return kArchiveHeaderSize;
  const auto last = static_cast<size_t>(entries.back().Offset);
  return last + Le32(before, last);
}

// An addition appends exactly one entry after the last committed one that reads back as the
// file, and changes nothing before it but the entry count.
void CheckAddition(const Bytes& before, const std::vector<TrovexEntry>& entries, const Bytes& after,
                   TrovexArchive& fresh, const Change& change, const Request& r, const Bytes& content) {
  const auto count = static_cast<int32_t>(entries.size());
  const std::vector<TrovexEntry> now = Entries(fresh);
  const size_t end = CommittedEnd(before, entries);
  Require(after.size() > end && Le32(after, kCountOffset) == static_cast<uint32_t>(count) + 1);
  Require(std::equal(before.begin(), before.begin() + static_cast<std::ptrdiff_t>(end),
                     Expected(after, static_cast<uint32_t>(count), 0, 0).begin()));
  Require(now.size() == entries.size() + 1);
  for (size_t i = 0; i < entries.size(); ++i) Require(SameEntry(now[i], entries[i]));
  const TrovexEntry& added = now.back();
  const uint32_t stored =
      change.retry && content.size() < PackedLength(r.method, content) ? uint32_t{MethodStored} : r.method;
  // An injected failure may fall on the retry's removal of the enlarged first try, which
  // then stays.
  const bool firstTryStays = (change.budget || change.failCut) && added.Method == r.method;
  Require(added.Name == r.name && added.Annotation == r.annotation && added.Realsize == content.size() &&
          (added.Method == stored || firstTryStays) && added.Offset == static_cast<int32_t>(end));
  Require(ReadBack(fresh, count) == content);
}

// A removal takes out exactly the entry's bytes (and an unfinished addition after the last
// entry); the others moved down and read as before.
void CheckRemoval(const Bytes& before, const std::vector<TrovexEntry>& entries, TrovexArchive& old, const Bytes& after,
                  TrovexArchive& fresh, int32_t index) {
  const auto count = static_cast<int32_t>(entries.size());
  const std::vector<TrovexEntry> now = Entries(fresh);
  const auto offset = static_cast<size_t>(entries[static_cast<size_t>(index)].Offset);
  const uint32_t entrySize = Le32(before, offset);
  const Bytes committed(before.begin(), before.begin() + static_cast<std::ptrdiff_t>(CommittedEnd(before, entries)));
  Require(after == Expected(committed, static_cast<uint32_t>(count - 1), offset, entrySize));
  Require(now.size() + 1 == entries.size());
  for (int32_t i = 0; i < count - 1; ++i) {
    TrovexEntry moved = entries[static_cast<size_t>(i < index ? i : i + 1)];
    if (i >= index) moved.Offset -= static_cast<int32_t>(entrySize);
    Require(SameEntry(now[static_cast<size_t>(i)], moved));
    Require(ReadBack(fresh, i) == ReadBack(old, i < index ? i : i + 1));
  }
}

// Runs one change on the open archive and checks the file it leaves against `before`.
void Apply(TrovexArchive& archive, const Change& change, int serial, const Bytes& content) {
  const Workspace& work = Work();
  const Bytes before = Read(work.archive);
  const std::vector<TrovexEntry> entries = Entries(archive);
  TrovexArchive old;
  Require(old.OpenMemory(before));
  RequireSameEntries(Entries(old), entries);

  Request r = Plan(archive, change, serial, entries);
  const std::string source = work.sources + "/" + r.name;
  if (r.adding) Write(source, content);
  const bool changed = Call(archive, change, r, entries, source);
  if (r.adding) std::filesystem::remove(source);

  const Bytes after = Read(work.archive);
  if (!changed) {
    // Refused: nothing changed, on disk or in the open archive. Failed part way (an injected
    // fault): the same, but for an unfinished addition the change had already cut off; and
    // where the cut that undoes a failed addition failed too, the addition's own bytes stay
    // after the committed entries, an unfinished addition that reading ignores.
    const Bytes committed(before.begin(), before.begin() + static_cast<std::ptrdiff_t>(CommittedEnd(before, entries)));
    const bool tailLeft = change.failCut && r.adding && after.size() > committed.size() &&
                          std::equal(committed.begin(), committed.end(), after.begin());
    Require(after == before || ((change.budget || change.failCut) && after == committed) || tailLeft);
    RequireSameEntries(Entries(archive), entries);
    TrovexArchive reread;
    Require(reread.OpenMemory(after));
    RequireSameEntries(Entries(reread), entries);
    return;
  }
  Require(!r.mustRefuse);

  TrovexArchive fresh;
  Require(fresh.OpenMemory(after));
  RequireSameEntries(Entries(archive), Entries(fresh));
  if (r.adding)
    CheckAddition(before, entries, after, fresh, change, r, content);
  else
    CheckRemoval(before, entries, old, after, fresh, r.index);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The encoder's dots and the removal lines would flood the fuzzer's output.
  SetArchiveOutput([](std::string_view) {});
  Work();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t changes = (data[0] & 3) + 1;
  if (size < 1 + changes * kChangeBytes) return 0;
  const uint8_t* records = data + 1;
  const std::string_view rest(reinterpret_cast<const char*>(records + changes * kChangeBytes),
                              size - 1 - changes * kChangeBytes);
  const size_t split = rest.find(kSeparator);
  const std::string_view imageText = rest.substr(0, split);
  const std::string_view contentText =
      split == std::string_view::npos ? std::string_view() : rest.substr(split + kSeparator.size());
  const Bytes image(imageText.begin(), imageText.end());
  const Bytes content(contentText.begin(), contentText.end());

  const Workspace& work = Work();
  work.directory.Clean({"add"});
  Write(work.archive, image);

  TrovexArchive memory;
  const bool acceptable = memory.OpenMemory(image);
  TrovexArchive archive;
  const bool opened = archive.Open(work.archive.c_str());
  Require(opened == acceptable);
  if (!opened) {
    Require(Read(work.archive) == image);
    return 0;
  }
  Require(!archive.IsCreated());
  if (archive.IsReadOnly()) return 0;  // not writable here: tvx refuses such an archive too
  RequireSameEntries(Entries(archive), Entries(memory));

  for (size_t i = 0; i < changes; ++i) Apply(archive, Decode(records + i * kChangeBytes), static_cast<int>(i), content);
  return 0;
}
