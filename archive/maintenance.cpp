// Archive maintenance: adding files (appended, committed by the header), removing entries
// (the new archive written beside and renamed into place) and extracting, each change
// under the archive's exclusive lock. Every write, sync and cut is checked; a failed change
// leaves the file, the header and the in-memory directory as they were.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <zlib.h>

#include "archive/archive.h"
#include "archive/block_progress.h"
#include "archive/file_ops.h"

namespace {

// The change settings and the test hook, in one place a test can set afresh.
struct ChangeSettings {
  int lockWaitMs = 30000;
  std::function<void(uint64_t)> afterAddPiece;
};
ChangeSettings settings;

// A descriptor that closes itself.
struct Descriptor {
  int fd = -1;
  Descriptor() = default;
  explicit Descriptor(int f) : fd(f) {}
  ~Descriptor() {
    if (fd >= 0) fileops::Close(fd);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
};

constexpr const char* kChangedWhileRead = "the file changed while it was read";

// Reads the file to add in pieces, and notices when it is not the file it was when the
// addition began: longer or shorter, or written to in place (its write or change time
// moved), so that what is stored is one version of the file, never a mix of two.
class Source {
 public:
  Source(int fd, const fileops::FileVersion& before)
      : fd_(fd), length_(static_cast<uint64_t>(before.size)), before_(before) {}
  // Up to room bytes into buffer; 0 at the end. False when the file could not be read or
  // is no longer the version it was at the start.
  bool Read(unsigned char* buffer, size_t room, size_t* got) {
    *got = 0;
    const uint64_t left = length_ - taken_;
    unsigned char probe;  // at the end, one byte more tells whether the file grew
    const auto at = static_cast<int64_t>(taken_);
    const int64_t n = left == 0 ? fileops::ReadAt(fd_, at, &probe, 1)
                                : fileops::ReadAt(fd_, at, buffer, static_cast<size_t>(std::min<uint64_t>(room, left)));
    if (n < 0) return Fail(std::strerror(errno));
    if (left == 0) return n == 0 ? SameVersion() : Fail(kChangedWhileRead);
    if (n == 0) return Fail(kChangedWhileRead);
    *got = static_cast<size_t>(n);
    taken_ += static_cast<uint64_t>(n);
    if (settings.afterAddPiece) settings.afterAddPiece(taken_);
    return true;
  }
  uint64_t taken() const { return taken_; }
  const std::string& reason() const { return reason_; }

 private:
  // Every byte is read: the file must still be the version it was before the first.
  bool SameVersion() {
    fileops::FileVersion now;
    if (const int error = fileops::VersionOf(fd_, &now)) return Fail(std::strerror(error));
    return now == before_ || Fail(kChangedWhileRead);
  }
  bool Fail(const std::string& reason) {
    reason_ = reason;
    return false;
  }
  int fd_;
  uint64_t length_;
  fileops::FileVersion before_;
  uint64_t taken_ = 0;
  std::string reason_;
};

// The piece the file is read and packed in.
constexpr size_t kReadPiece = size_t{1} << 20;

// The buffer for a file of `length` bytes: one piece, or the file and the byte that finds
// its end when that is less, so that a run of small files does not clear and fault in a
// piece's worth of fresh memory for each.
size_t PieceFor(uint32_t length) { return std::min<size_t>(kReadPiece, size_t{length} + 1); }

// Copies the file as it is through put.
template <class Put>
std::string CopyStored(Source& source, uint32_t length, Put& put) {
  std::vector<unsigned char> piece(PieceFor(length));
  for (;;) {
    size_t got = 0;
    if (!source.Read(piece.data(), piece.size(), &got)) return source.reason();
    if (got == 0) return "";
    if (!put(piece.data(), got)) return "cannot write to the archive";
  }
}

// Compresses the file with zlib at the default level, piece by piece, through put: the same
// stream compress() makes of the whole file. *packed is its length.
template <class Put>
std::string DeflateStream(Source& source, uint32_t length, Put& put, uint32_t* packed) {
  // One compressor per thread, reset for each file (the same stream as a new one makes): a
  // run of small files does not allocate and fault in zlib's tables again for each.
  struct Deflater {
    z_stream z{};
    bool ready = false;
    ~Deflater() {
      if (ready) deflateEnd(&z);
    }
  };
  thread_local Deflater deflater;
  if (!deflater.ready) {
    if (deflateInit(&deflater.z, Z_DEFAULT_COMPRESSION) != Z_OK) return "zlib could not start";
    deflater.ready = true;
  } else if (deflateReset(&deflater.z) != Z_OK) {
    return "zlib could not start";
  }
  z_stream& z = deflater.z;
  // The output buffer may be of any size (deflate goes on while it fills); room for the
  // stream of a small file is enough for one call.
  std::vector<unsigned char> in(PieceFor(length)), out(std::min<size_t>(kReadPiece, size_t{length} + 1024));
  uint64_t written = 0;
  for (bool last = false; !last;) {
    size_t got = 0;
    if (!source.Read(in.data(), in.size(), &got)) return source.reason();
    last = got == 0;
    z.next_in = in.data();
    z.avail_in = static_cast<uInt>(got);
    int result = Z_OK;
    do {
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      result = deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
      if (result == Z_STREAM_ERROR) return "zlib could not compress the file";
      const size_t produced = out.size() - z.avail_out;
      if (produced > 0 && !put(out.data(), produced)) return "cannot write to the archive";
      written += produced;
    } while (z.avail_out == 0 || (last && result != Z_STREAM_END));
  }
  if (written > UINT32_MAX) return "the archive would reach 2 GiB";
  *packed = static_cast<uint32_t>(written);
  return "";
}

// Packs the file with the block coder through put, piece by piece: the input in a buffer
// of two pieces (what a step leaves, the last strings that may still grow, moves to the
// front), the stream through a window of one step's room. *packed is the stream's length.
template <class Put>
std::string BlockStream(Source& source, uint32_t length, Put& put, uint32_t* packed) {
  // One byte more than a small file, so that the read that finds its end fits.
  const size_t capacity = std::min<size_t>(2 * kReadPiece, size_t{length} + 1);
  std::vector<unsigned char> in(capacity);
  std::vector<unsigned char> out(BlockEncodeStepBound(capacity) + 32);
  thread_local BlockEncoder encoder;
  BlockProgress progress(length);
  size_t ready = encoder.Begin(length, out);
  uint64_t written = 0, taken = 0;
  size_t have = 0;
  bool ended = false;
  for (bool finished = length == 0; !finished;) {
    while (!ended && have < capacity) {
      size_t got = 0;
      if (!source.Read(in.data() + have, capacity - have, &got)) return source.reason();
      ended = got == 0;
      have += got;
    }
    const BlockEncoder::Step step = encoder.Update({in.data(), have}, ended, {out.data() + ready, out.size() - ready});
    taken += step.consumed;
    progress.Step(step, taken);
    finished = step.finished;
    if (!put(out.data(), ready + step.written)) return "cannot write to the archive";
    written += ready + step.written;
    ready = 0;
    std::memmove(in.data(), in.data() + step.consumed, have - step.consumed);
    have -= step.consumed;
  }
  if (length == 0) {
    if (!put(out.data(), ready)) return "cannot write to the archive";
    written = ready;
    size_t got = 0;
    if (!source.Read(in.data(), in.size(), &got)) return source.reason();
  }
  if (written > UINT32_MAX) return "the archive would reach 2 GiB";
  *packed = static_cast<uint32_t>(written);
  return "";
}

}  // namespace

std::string CaseClash(std::string_view name, std::string_view other) {
  return "'" + PrintableName(name) + "' and '" + PrintableName(other) +
         "' differ only in case: where case is ignored (Windows, macOS, FAT) they are one file";
}

void SetArchiveLockWait(int milliseconds) { settings.lockWaitMs = milliseconds; }

void SetArchiveAddPieceHook(std::function<void(uint64_t taken)> hook) { settings.afterAddPiece = std::move(hook); }

// The change lock for the span of one public call; nested calls share the outer one.
class TrovexArchive::ChangeScope {
 public:
  explicit ChangeScope(TrovexArchive* archive) : archive_(archive), held_(archive->BeginChange()) {}
  ~ChangeScope() {
    if (held_) archive_->EndChange();
  }
  ChangeScope(const ChangeScope&) = delete;
  ChangeScope& operator=(const ChangeScope&) = delete;
  explicit operator bool() const { return held_; }

 private:
  TrovexArchive* archive_;
  bool held_;
};

bool TrovexArchive::BeginChange() {
  if (!IsOpen() || memory_) return Fail("archive is not open");
  if (readOnly_) return Fail("archive is read-only");
  if (changeDepth_ > 0) {
    ++changeDepth_;
    return true;
  }
  for (;;) {
    const int error = fileops::LockExclusive(fileops::DescriptorOf(file_), settings.lockWaitMs);
    if (error == EWOULDBLOCK) return Fail("archive is in use by another process");
    if (error != 0) return FailWith("cannot lock the archive", error);
    // Another writer's removal may have renamed a new archive into place while this one
    // waited: the change is made to the file that is there now.
    if (fileops::SameFile(fileops::DescriptorOf(file_), path_)) break;
    std::FILE* current = fileops::OpenArchiveFile(path_, fileops::OpenMode::Update);
    fileops::Unlock(fileops::DescriptorOf(file_));
    if (!current) return FailWith("cannot open the archive again", errno);
    std::fclose(file_);
    file_ = current;
    knownValid_ = false;
  }
  changeDepth_ = 1;
  if (UnchangedSinceKnown()) return true;
  // A removal killed before its rename left its new archive beside this one. (Looked for
  // when the directory is read, not at every change of a run: the folder may hold thousands
  // of files.)
  fileops::RemoveStaleReplacements(path_);
  *entries_ = TrovexEntryList();  // the same list object: callers may hold GetEntries()
  if (!LoadHeaderAndDirectory()) {
    // The reason stays; the archive was closed (which let go of the lock).
    changeDepth_ = 0;
    return false;
  }
  return true;
}

bool TrovexArchive::UnchangedSinceKnown() {
  if (!knownValid_) return false;
  fileops::FileVersion now;
  if (fileops::VersionOf(fileops::DescriptorOf(file_), &now) != 0) return false;
  if (now.size != knownSize_ || now.modifiedNs != knownModifiedNs_ || now.changedNs != knownChangedNs_) return false;
  // Another writer's change rewrites the header (the count at least); its times could fall
  // within the same clock step as this object's last write.
  unsigned char onDisk[kArchiveHeaderSize];
  return ReadAt(0, onDisk, sizeof onDisk) == sizeof onDisk && std::memcmp(onDisk, header_, sizeof onDisk) == 0;
}

void TrovexArchive::EndChange() {
  if (changeDepth_ <= 0 || --changeDepth_ > 0 || !file_) return;
  // The version this change leaves is the one the next change of this object compares with.
  fileops::FileVersion now;
  knownValid_ = entries_ && fileops::VersionOf(fileops::DescriptorOf(file_), &now) == 0;
  knownSize_ = now.size;
  knownModifiedNs_ = now.modifiedNs;
  knownChangedNs_ = now.changedNs;
  fileops::Unlock(fileops::DescriptorOf(file_));
}

int64_t TrovexArchive::UnfinishedBytes() {
  if (!IsOpen() || memory_) return 0;
  const int64_t size = SourceSize();
  return size > directoryEnd_ ? size - directoryEnd_ : 0;
}

bool TrovexArchive::DiscardUnfinished() {
  error_.clear();
  ioError_ = 0;
  ChangeScope change(this);
  if (!change) return false;
  if (SourceSize() > directoryEnd_ && (!Truncate(directoryEnd_) || !Flush())) {
    return FailWith("cannot cut the unfinished addition");
  }
  return true;
}

bool TrovexArchive::AddFile(const char* path, const char* annotation, bool retry) {
  error_.clear();
  ioError_ = 0;
  ChangeScope change(this);
  if (!change) return false;
  return AddLocked(path, annotation, static_cast<uint32_t>(method_), retry);
}

bool TrovexArchive::AddLocked(const char* path, const char* annotation, uint32_t method, bool retry) {
  if (method != MethodBlock && method != MethodStored && method != MethodZlib) {
    return Fail("unknown method");
  }
  const std::string name(BaseNameOf(WithSeparators(path, '/')));
  const std::string note = annotation ? annotation : "";
  if (!IsSafeEntryName(name.c_str())) return Fail("path does not end in a file name");
  if (FindEntry(name.c_str()) >= 0) return Fail("an entry of that name exists");
  // Extracted where case is ignored, the two would be one file, one written over the other.
  if (const int32_t same = entries_->FindFolded(name); same >= 0) {
    return Fail((CaseClash(name, entries_->Get(same)->Name)).c_str());
  }

  // The path as given, not the converted copy.
  std::string reason;
  Descriptor source(fileops::OpenRegularForReading(path, &reason));
  if (source.fd < 0) return Fail(reason.c_str());
  if (fileops::SameFile(source.fd, fileops::DescriptorOf(file_))) return Fail("cannot add the archive to itself");
  fileops::FileVersion version;
  if (const int error = fileops::VersionOf(source.fd, &version))
    return FailWith("cannot find the file's length", error);
  if (version.size >= kArchiveSizeLimit) return Fail("file is too large for an archive");
  const auto real = static_cast<uint32_t>(version.size);

  // An addition that did not finish left bytes after the last entry: they go first.
  const int64_t end = directoryEnd_;
  if (SourceSize() > end && !Truncate(end)) return FailWith("cannot cut an unfinished addition off");

  // The entry is written after the last committed one: its names, its data, and then its
  // header once the packed size is known. Until the archive header counts it, it is not
  // there; any failure cuts it off again.
  const uint64_t namesSize = name.size() + 1 + note.size() + 1;
  int64_t position = end + kEntryHeaderSize;
  bool tooLarge = false;
  auto put = [&](const void* bytes, size_t count) {
    if (position + static_cast<int64_t>(count) >= kArchiveSizeLimit) {
      tooLarge = true;
      return false;
    }
    if (!WriteAt(position, bytes, count)) return false;
    position += static_cast<int64_t>(count);
    return true;
  };
  std::string failed;
  uint32_t packed = real;
  if (!put(name.c_str(), name.size() + 1) || !put(note.c_str(), note.size() + 1)) {
    failed = "cannot write to the archive";
  } else {
    Source reader(source.fd, version);
    if (method == MethodStored) {
      failed = CopyStored(reader, real, put);
    } else if (method == MethodZlib) {
      failed = DeflateStream(reader, real, put, &packed);
    } else {
      failed = BlockStream(reader, real, put, &packed);
    }
  }
  if (tooLarge) failed = "the archive would reach 2 GiB";
  const uint64_t entrySize = uint64_t{kEntryHeaderSize} + namesSize + packed;
  if (failed.empty() && static_cast<uint64_t>(end) + entrySize >= static_cast<uint64_t>(kArchiveSizeLimit)) {
    failed = "the archive would reach 2 GiB";
  }
  if (failed.empty()) {
    unsigned char header[kEntryHeaderSize] = {};
    PutLE32(header, static_cast<uint32_t>(entrySize));
    PutLE32(header + 4, real);
    PutLE32(header + 8, packed);
    PutLE32(header + 12, method);
    // Synced before the header counts it, so that the count never reaches the disk first.
    if (!WriteAt(end, header, sizeof header) || !Flush()) failed = "cannot write to the archive";
  }
  if (!failed.empty()) {
    const int error = ioError_;
    Truncate(end);  // best effort: the next change cuts what is left
    ioError_ = error;
    return FailWith(failed.c_str());
  }

  TrovexEntry entry;
  entry.Name = name;
  entry.Annotation = note;
  entry.Packedsize = packed;
  entry.Realsize = real;
  entry.Offset = static_cast<int32_t>(end);
  entry.Method = method;
  entries_->Append(entry);
  // The commit: the header's count now includes the entry.
  if (!WriteHeader()) {
    const int error = ioError_;
    entries_->RemoveAt(entries_->Count() - 1);
    WriteHeader();  // puts the old count back if the header did change
    Truncate(end);
    ioError_ = error;
    return FailWith("cannot write the archive header");
  }
  directoryEnd_ = position;

  // Compression made it larger: store it instead, for this call only. When the first try
  // cannot be taken out again, the file is in the archive all the same, only larger than it
  // could be: the addition stands.
  if (retry && method != MethodStored && real < packed) {
    if (!RemoveLocked(entries_->Count() - 1)) return true;
    return AddLocked(path, annotation, MethodStored, false);
  }
  return true;
}

bool TrovexArchive::RemoveEntry(const char* name) {
  error_.clear();
  ioError_ = 0;
  ChangeScope change(this);
  if (!change) return false;
  const int32_t index = FindEntry(name);
  if (index < 0) return Fail("no such entry");
  return RemoveLocked(index);
}

bool TrovexArchive::RemoveEntryAt(int32_t index) {
  error_.clear();
  ioError_ = 0;
  if (!IsOpen()) return Fail("archive is not open");
  const TrovexEntry* seen = entries_->Get(index);
  if (!seen) return Fail("no such entry");
  const std::string name = seen->Name;
  const int32_t offset = seen->Offset;
  ChangeScope change(this);
  if (!change) return false;
  const TrovexEntry* now = entries_->Get(index);
  if (!now || now->Name != name || now->Offset != offset) return Fail("the archive was changed by another writer");
  return RemoveLocked(index);
}

bool TrovexArchive::RemoveLocked(int32_t index) {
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
  if (!headerRead || entrySize < kEntryHeaderSize || offset + entrySize > directoryEnd_) {
    return Fail("damaged entry header");
  }

  // The new archive is written beside the old one: the header with one entry less, the
  // entries before the removed one and those after it (not the bytes of an unfinished
  // addition). The old file stays as it is until the rename replaces it whole.
  fileops::ReplacementFile replacement;
  if (const int error = replacement.CreateLike(path_, fileops::DescriptorOf(file_))) {
    return FailWith("cannot write the new archive beside the old one", error);
  }
  unsigned char newHeader[kArchiveHeaderSize];
  std::memcpy(newHeader, header_, sizeof newHeader);
  PutLE32(newHeader + 20, static_cast<uint32_t>(entries_->Count() - 1));
  const int in = fileops::DescriptorOf(file_);
  int error = fileops::WriteFully(replacement.fd(), 0, newHeader, sizeof newHeader);
  if (!error)
    error =
        fileops::CopyRange(in, kArchiveHeaderSize, replacement.fd(), kArchiveHeaderSize, offset - kArchiveHeaderSize);
  if (!error)
    error = fileops::CopyRange(in, offset + entrySize, replacement.fd(), offset, directoryEnd_ - offset - entrySize);
  // The new file is locked before it takes the archive's name, so that a writer that opens it
  // then waits for this change to end.
  if (!error) error = fileops::LockExclusive(replacement.fd(), 0);
  if (!error) error = replacement.Commit();
  if (error) return FailWith("cannot write the new archive", error);

  std::FILE* fresh = fileops::StreamOn(replacement.Release());
  if (!fresh) {
    // The change is made; this object can no longer read the archive.
    Close();
    return true;
  }
  std::fclose(file_);  // lets go of the old file's lock
  file_ = fresh;
  std::memcpy(header_, newHeader, sizeof header_);
  for (int32_t i = index + 1; i < entries_->Count(); ++i) {
    entries_->Get(i)->Offset -= static_cast<int32_t>(entrySize);
  }
  entries_->RemoveAt(index);
  directoryEnd_ -= entrySize;
  return true;
}

bool TrovexArchive::ExtractEntry(const char* name, const char* directory, ExistingFile existing) {
  error_.clear();
  if (!IsSafeEntryName(name)) return Fail("entry name could leave the target directory");
  const int32_t index = FindEntry(name);
  if (index < 0) return Fail("no such entry");

  const std::string target = std::string(directory ? directory : "") + name;
  const bool keep = existing == ExistingFile::Keep;
  if (keep && fileops::SomethingAt(target)) return Fail(kTargetExists);
  // The entry named like the archive, extracted beside it, would take the archive's place.
  auto isArchive = [&] { return file_ && fileops::SameFile(fileops::DescriptorOf(file_), target); };
  constexpr const char* kIsArchive = "the target is the archive being read";
  if (isArchive()) return Fail(kIsArchive);

  // Written beside and renamed into place: a link already at that name is replaced by the
  // file, never written through, and a failed write or a damaged entry leaves what was there
  // as it was. A block entry is written as it is decoded, piece by piece.
  fileops::ReplacementFile file;
  if (const int error = file.Create(target)) return Fail(std::strerror(error));
  int64_t at = 0;
  int writeError = 0;
  const bool read = ReadEntryTo(index, [&](const unsigned char* bytes, size_t count) {
    writeError = fileops::WriteFully(file.fd(), at, bytes, count);
    at += static_cast<int64_t>(count);
    return writeError == 0;
  });
  if (writeError != 0) return Fail(std::strerror(writeError));
  if (!read) return false;  // ReadEntryTo said why
  if (keep) {
    const int error = file.CommitNew();
    if (error == EEXIST) return Fail(kTargetExists);
    return error == 0 || Fail(std::strerror(error));
  }
  // Asked again just before the rename: the archive may have been linked there meanwhile.
  if (isArchive()) return Fail(kIsArchive);
  const int error = file.Commit();
  return error == 0 || Fail(std::strerror(error));
}

std::string ReplaceFileWith(const std::string& target, const std::function<int(int fd)>& write) {
  return fileops::WriteBeside(target, write);
}

std::string ReplaceFileWith(const std::string& target, std::span<const unsigned char> bytes) {
  return fileops::WriteBeside(target, [&](int fd) { return fileops::WriteFully(fd, 0, bytes.data(), bytes.size()); });
}

std::string MoveFileIntoPlace(const std::string& finished, const std::string& target) {
  return fileops::MoveIntoPlace(finished, target);
}
