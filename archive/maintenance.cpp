// Archive maintenance: adding files, removing entries (moving later ones down in place)
// and extracting. Every write, move and cut is checked; a failed change is rolled back so
// the file, the header and the in-memory directory still agree.
#include "archive/archive.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

namespace {

bool ReadWhole(std::FILE* file, size_t length, FileBuffer* out) {
  out->reset(AllocateLargeBlock(length));
  return *out && std::fread(out->get(), 1, length, file) == length;
}

// A file on its way into the archive: what its entry will say, and its contents: the open
// file, copied as it is when stored, or its packed bytes.
struct Addition {
  std::string name;
  const char* annotation;
  uint32_t method;
  uint32_t real = 0;
  uint32_t packed = 0;
  UniqueFile source;
  FileBuffer packedData;
};

// Opens the file to add and finds its length; the reason when it cannot be added.
const char* OpenSource(const char* path, Addition* a) {
  a->source.reset(std::fopen(path, "rb"));
  if (!a->source) return std::strerror(errno);
  if (std::fseek(a->source.get(), 0, SEEK_END) != 0) return "cannot seek in the file";
  const int64_t sourceLength = std::ftell(a->source.get());  // a long is 32 bits in the web build
  if (sourceLength < 0 || std::fseek(a->source.get(), 0, SEEK_SET) != 0) return "cannot find the file's length";
  if (sourceLength >= kArchiveSizeLimit) return "file is too large for an archive";
  a->real = a->packed = static_cast<uint32_t>(sourceLength);
  return nullptr;
}

// Reads the file whole (closing it) and compresses it with the block coder or zlib; the
// reason when it cannot.
const char* PackWhole(Addition* a) {
  FileBuffer whole;
  if (!ReadWhole(a->source.get(), a->real, &whole)) return "cannot read the file";
  a->source.reset();
  if (a->method == MethodBlock) {
    a->packedData.reset(BlockEncode(whole.get(), a->real, &a->packed));
    return a->packedData ? nullptr : "out of memory";
  }
  // compressBound, not twice the length: empty and tiny files compress too.
  uLongf bound = compressBound(a->real);
  a->packedData.reset(static_cast<unsigned char*>(std::malloc(bound)));
  if (!a->packedData) return "out of memory";
  if (compress(a->packedData.get(), &bound, whole.get(), a->real) != Z_OK) return "zlib could not compress the file";
  a->packed = static_cast<uint32_t>(bound);
  return nullptr;
}

// Copies the rest of the file through `put`, chunk by chunk; the reason when it fails.
template <class Put>
const char* CopyStored(std::FILE* source, uint32_t real, Put& put) {
  std::vector<unsigned char> chunk(kCopyChunk);
  uint64_t copied = 0;
  for (;;) {
    const size_t got = std::fread(chunk.data(), 1, chunk.size(), source);
    if (got == 0) break;
    if (!put(chunk.data(), got)) return "cannot write to the archive";
    copied += got;
  }
  if (std::ferror(source) != 0 || copied != real) return "the file changed or could not be read";
  return nullptr;
}

// Writes the entry through `put`: its header (the date and the rest zero), name and
// annotation, then its contents; the reason when a write or the copy fails.
template <class Put>
const char* PutEntry(Put& put, Addition* a, uint64_t entrySize) {
  unsigned char header[kEntryHeaderSize] = {};
  PutLE32(header, static_cast<uint32_t>(entrySize));
  PutLE32(header + 4, a->real);
  PutLE32(header + 8, a->packed);
  PutLE32(header + 12, a->method);
  if (!put(header, sizeof header) || !put(a->name.c_str(), a->name.size() + 1) ||
      !put(a->annotation, std::strlen(a->annotation) + 1)) {
    return "cannot write to the archive";
  }
  if (a->method == MethodStored) {
    const char* failed = CopyStored(a->source.get(), a->real, put);
    a->source.reset();
    return failed;
  }
  return put(a->packedData.get(), a->packed) ? nullptr : "cannot write to the archive";
}

}  // namespace

bool TrovexArchive::AddFile(const char* path, const char* annotation, bool retry) {
  return AddFileWith(path, annotation, static_cast<uint32_t>(method_), retry);
}

bool TrovexArchive::AddFileWith(const char* path, const char* annotation, uint32_t method, bool retry) {
  error_.clear();
  if (!IsOpen()) return Fail("archive is not open");
  if (readOnly_) return Fail("archive is read-only");
  if (method != MethodBlock && method != MethodStored && method != MethodZlib) {
    return Fail("unknown method");
  }
  Addition a{std::string(BaseNameOf(WithSeparators(path, '/'))), annotation ? annotation : "", method, 0, 0, {}, {}};
  if (!IsSafeEntryName(a.name.c_str())) return Fail("path does not end in a file name");
  if (FindEntry(a.name.c_str()) >= 0) return Fail("an entry of that name exists");

  // The path as given, not the converted copy.
  if (const char* reason = OpenSource(path, &a)) return Fail(reason);
  const int64_t end = SourceSize();
  if (end != directoryEnd_) return Fail("archive has stray bytes after its last entry");
  if (method != MethodStored) {
    if (const char* reason = PackWhole(&a)) return Fail(reason);
  }

  const uint64_t entrySize = uint64_t{kEntryHeaderSize} + a.name.size() + 1 + std::strlen(a.annotation) + 1 + a.packed;
  if (static_cast<uint64_t>(end) + entrySize >= static_cast<uint64_t>(kArchiveSizeLimit)) {
    return Fail("the archive would reach 2 GiB");
  }

  // From here on the file grows; any failure cuts it back to `end`.
  int64_t position = end;
  auto put = [&](const void* bytes, size_t count) {
    if (!WriteAt(position, bytes, count)) return false;
    position += static_cast<int64_t>(count);
    return true;
  };
  const char* failed = PutEntry(put, &a, entrySize);
  if (!failed && !Flush()) failed = "cannot write to the archive";
  if (failed) {
    Truncate(end);
    return Fail(failed);
  }

  TrovexEntry entry;
  entry.Name = a.name;
  entry.Annotation = a.annotation;
  entry.Packedsize = a.packed;
  entry.Realsize = a.real;
  entry.Offset = static_cast<int32_t>(end);
  entry.Method = method;
  entries_->Append(entry);
  if (!WriteHeader()) {
    entries_->RemoveAt(entries_->Count() - 1);
    Truncate(end);
    WriteHeader();  // puts the old count back if the header did change
    return Fail("cannot write the archive header");
  }
  directoryEnd_ = position;

  // Compression made it larger: store it instead, for this call only. When the first try
  // cannot be taken out again (the removal put it back), the file is in the archive all the
  // same, only larger than it could be: the addition stands.
  if (retry && method != MethodStored && a.real < a.packed) {
    if (!RemoveEntryAt(entries_->Count() - 1)) return true;
    return AddFileWith(path, a.annotation, MethodStored, false);
  }
  return true;
}

bool TrovexArchive::RemoveEntry(const char* name) {
  error_.clear();
  if (readOnly_) return Fail("archive is read-only");
  const int32_t index = FindEntry(name);
  if (index < 0) return Fail("no such entry");
  return RemoveEntryAt(index);
}

// Copies [from, end) down to `to` in chunks, front to back (to < from). *moved counts the
// bytes already written, so a failure can be undone.
bool TrovexArchive::MoveDown(int64_t from, int64_t to, int64_t end, int64_t* moved) {
  std::vector<unsigned char> chunk(kCopyChunk);
  *moved = 0;
  while (from + *moved < end) {
    const size_t got = ReadAt(from + *moved, chunk.data(), chunk.size());
    if (got == 0) return false;
    if (!WriteAt(to + *moved, chunk.data(), got)) return false;
    *moved += static_cast<int64_t>(got);
  }
  return Flush();
}

// Undoes MoveDown: copies [to, to + moved) back up to `from`, back to front.
bool TrovexArchive::MoveUp(int64_t from, int64_t to, int64_t moved) {
  std::vector<unsigned char> chunk(kCopyChunk);
  while (moved > 0) {
    const auto count = static_cast<size_t>(std::min<int64_t>(moved, kCopyChunk));
    moved -= static_cast<int64_t>(count);
    if (ReadAt(to + moved, chunk.data(), count) != count) return false;
    if (!WriteAt(from + moved, chunk.data(), count)) return false;
  }
  return Flush();
}

bool TrovexArchive::RemoveEntryAt(int32_t index) {
  error_.clear();
  if (!IsOpen()) return Fail("archive is not open");
  if (readOnly_) return Fail("archive is read-only");
  const TrovexEntry* entry = entries_->Get(index);
  if (!entry) return Fail("no such entry");

  const int64_t offset = entry->Offset;
  const int64_t length = SourceSize();
  unsigned char header[kEntryHeaderSize];
  const bool headerRead = ReadAt(offset, header, sizeof header) == sizeof header;
  const int64_t entrySize = headerRead ? GetLE32(header) : 0;
  char lines[96];
  const int printed =
      std::snprintf(lines, sizeof lines, "Offset: 0x%08x\nFilesize: %i\nfh.Entrysize: %i\n",
                    static_cast<unsigned>(offset), static_cast<int>(length), static_cast<int>(entrySize));
  WriteArchiveOutput({lines, static_cast<size_t>(printed)});
  if (!headerRead || entrySize < kEntryHeaderSize || offset + entrySize > length) {
    return Fail("damaged entry header");
  }

  // The removed bytes are kept until the change is complete, so that a failed move, cut or
  // header write can put the file back as it was.
  std::vector<unsigned char> removed(static_cast<size_t>(entrySize));
  if (ReadAt(offset, removed.data(), removed.size()) != removed.size()) {
    return Fail("cannot read the entry");
  }
  int64_t moved = 0;
  auto restore = [&](const char* reason) {
    if (MoveUp(offset + entrySize, offset, moved)) {
      WriteAt(offset, removed.data(), removed.size());
      Flush();
    }
    return Fail(reason);
  };
  // Whatever follows the entry moves down, bytes after the last entry included, so that the
  // cut takes exactly the entry's bytes.
  if (offset + entrySize < length && !MoveDown(offset + entrySize, offset, length, &moved)) {
    return restore("cannot move the later entries");
  }
  if (!Truncate(length - entrySize)) return restore("cannot cut the archive");
  const uint32_t oldCount = GetLE32(header_ + 20);
  PutLE32(header_ + 20, static_cast<uint32_t>(entries_->Count() - 1));
  if (!WriteAt(0, header_, sizeof header_) || !Flush()) {
    PutLE32(header_ + 20, oldCount);
    return restore("cannot write the archive header");
  }

  for (int32_t i = index + 1; i < entries_->Count(); ++i) {
    entries_->Get(i)->Offset -= static_cast<int32_t>(entrySize);
  }
  entries_->RemoveAt(index);
  directoryEnd_ -= entrySize;
  return true;
}

namespace {

// Writes size bytes to a new file in folder and renames it to target. A link already at
// target, symbolic or hard, is replaced by the file and never written through, and a write
// that fails leaves whatever was at target as it was. Returns null, or why it failed.
const char* ReplaceFile(const std::string& folder, const std::string& target, const unsigned char* data, size_t size) {
  static std::atomic<unsigned> serial{0};
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    temporary = folder + ".tvx-extract-" + std::to_string(getpid()) + "-" + std::to_string(serial++);
    // O_EXCL creates the file itself: it follows no link that might stand at that name.
    fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return std::strerror(errno);
  }
  if (fd < 0) return "cannot create a file in the target directory";
  bool written = true;
  for (size_t done = 0; written && done < size;) {
    const ssize_t n = write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    written = n > 0;
    if (written) done += static_cast<size_t>(n);
  }
  const bool closed = close(fd) == 0;
  if (!written || !closed) {
    unlink(temporary.c_str());
    return "cannot write the extracted file";
  }
  // std::filesystem's rename replaces an existing target on every system (on Windows
  // through MoveFileEx; the C library's rename refuses an existing target there).
  std::error_code renamed;
  std::filesystem::rename(temporary, target, renamed);
  if (renamed) {
    unlink(temporary.c_str());
    return std::strerror(renamed.value());
  }
  return nullptr;
}

}  // namespace

bool TrovexArchive::ExtractEntry(const char* name, const char* directory) {
  error_.clear();
  if (!IsSafeEntryName(name)) return Fail("entry name could leave the target directory");
  const int32_t index = FindEntry(name);
  if (index < 0) return Fail("no such entry");
  const uint32_t size = entries_->Get(index)->Realsize;
  FileBuffer data(ReadEntryAt(index));
  if (!data) return false;  // ReadEntryAt said why

  const std::string folder = directory ? directory : "";
  const char* problem = ReplaceFile(folder, folder + name, data.get(), size);
  return problem ? Fail(problem) : true;
}
