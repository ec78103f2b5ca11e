// Adding a file to the archive: the entry appended after the last committed one, synced,
// and committed by the header's count, under the change lock (see maintenance in
// archive.h). The file is read, packed and written in pieces.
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
#include "archive/change_scope.h"
#include "archive/file_ops.h"

namespace {

// The test hook: called after each piece of the file is read.
std::function<void(uint64_t)> afterAddPiece;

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
    if (afterAddPiece) afterAddPiece(taken_);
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

void SetArchiveAddPieceHook(std::function<void(uint64_t taken)> hook) { afterAddPiece = std::move(hook); }

// One addition under the change lock, in the steps it takes. Until Commit the entry is not
// in the archive: the header does not count it, and a failure cuts it off again.
class TrovexArchive::Addition {
 public:
  Addition(TrovexArchive& archive, const char* path, const char* annotation, uint32_t method)
      : archive_(archive),
        path_(path),
        name_(BaseNameOf(WithSeparators(path, '/'))),
        note_(annotation ? annotation : ""),
        method_(method) {}

  // The name the entry takes: one that is safe, not there yet, and not there in another case.
  bool CheckName() {
    switch (EntryNameFaultOf(name_)) {
      case EntryNameFault::None:
        break;
      case EntryNameFault::NotAFileName:
        return archive_.Fail("path does not end in a file name");
      case EntryNameFault::ControlCharacter:
        return archive_.Fail("file name holds a control character");
      case EntryNameFault::TooLong:
        return archive_.Fail(("file name is longer than an entry name may be (" + std::to_string(kEntryNameMaxBytes) + " bytes)").c_str());
    }
    if (archive_.FindEntry(name_.c_str()) >= 0) return archive_.Fail("an entry of that name exists");
    // Extracted where case is ignored, the two would be one file, one written over the other.
    if (const int32_t same = archive_.entries_->FindFolded(name_); same >= 0) {
      return archive_.Fail((CaseClash(name_, archive_.entries_->Get(same)->Name)).c_str());
    }
    return true;
  }

  // The file to add, opened as a regular file that is not the archive, with its version.
  bool OpenFile() {
    // The path as given, not the converted copy.
    std::string reason;
    source_.fd = fileops::OpenRegularForReading(path_, &reason);
    if (source_.fd < 0) return archive_.Fail(reason.c_str());
    if (fileops::SameFile(source_.fd, fileops::DescriptorOf(archive_.file_))) {
      return archive_.Fail("cannot add the archive to itself");
    }
    if (const int error = fileops::VersionOf(source_.fd, &version_)) {
      return archive_.FailWith("cannot find the file's length", error);
    }
    if (version_.size >= kArchiveSizeLimit) return archive_.Fail("file is too large for an archive");
    real_ = packed_ = static_cast<uint32_t>(version_.size);
    return true;
  }

  // An addition that did not finish left bytes after the last entry: they go first.
  bool CutUnfinished() {
    end_ = archive_.directoryEnd_;
    position_ = end_ + kEntryHeaderSize;
    if (archive_.SourceSize() > end_ && !archive_.Truncate(end_)) {
      return archive_.FailWith("cannot cut an unfinished addition off");
    }
    return true;
  }

  // The entry after the last committed one: its names, its data, and then its header once
  // the packed size is known, synced before the header counts it, so that the count never
  // reaches the disk first. A failure cuts it off again.
  bool Write() {
    std::string failed = WriteNamesAndData();
    const uint64_t entrySize = EntrySize();
    if (failed.empty() && static_cast<uint64_t>(end_) + entrySize >= static_cast<uint64_t>(kArchiveSizeLimit)) {
      failed = "the archive would reach 2 GiB";
    }
    if (failed.empty() && !WriteEntryHeader(entrySize)) failed = "cannot write to the archive";
    if (failed.empty()) return true;
    const int error = archive_.ioError_;
    archive_.Truncate(end_);  // best effort: the next change cuts what is left
    archive_.ioError_ = error;
    return archive_.FailWith(failed.c_str());
  }

  // The commit: the header's count now includes the entry.
  bool Commit() {
    TrovexEntry entry;
    entry.Name = name_;
    entry.Annotation = note_;
    entry.Packedsize = packed_;
    entry.Realsize = real_;
    entry.Offset = static_cast<int32_t>(end_);
    entry.Method = method_;
    archive_.entries_->Append(entry);
    if (!archive_.WriteHeader()) {
      const int error = archive_.ioError_;
      archive_.entries_->RemoveAt(archive_.entries_->Count() - 1);
      archive_.WriteHeader();  // puts the old count back if the header did change
      archive_.Truncate(end_);
      archive_.ioError_ = error;
      return archive_.FailWith("cannot write the archive header");
    }
    archive_.directoryEnd_ = position_;
    return true;
  }

  // Compression made it larger than the file.
  bool Grew() const { return method_ != MethodStored && real_ < packed_; }

 private:
  // Writes at the entry's next byte, refusing to reach 2 GiB.
  bool Put(const void* bytes, size_t count) {
    if (position_ + static_cast<int64_t>(count) >= kArchiveSizeLimit) {
      tooLarge_ = true;
      return false;
    }
    if (!archive_.WriteAt(position_, bytes, count)) return false;
    position_ += static_cast<int64_t>(count);
    return true;
  }

  // "" or why not.
  std::string WriteNamesAndData() {
    auto put = [this](const void* bytes, size_t count) { return Put(bytes, count); };
    std::string failed;
    if (!put(name_.c_str(), name_.size() + 1) || !put(note_.c_str(), note_.size() + 1)) {
      failed = "cannot write to the archive";
    } else {
      Source reader(source_.fd, version_);
      if (method_ == MethodStored) {
        failed = CopyStored(reader, real_, put);
      } else if (method_ == MethodZlib) {
        failed = DeflateStream(reader, real_, put, &packed_);
      } else {
        failed = BlockStream(reader, real_, put, &packed_);
      }
    }
    return tooLarge_ ? "the archive would reach 2 GiB" : failed;
  }

  uint64_t EntrySize() const { return uint64_t{kEntryHeaderSize} + name_.size() + 1 + note_.size() + 1 + packed_; }

  bool WriteEntryHeader(uint64_t entrySize) {
    unsigned char header[kEntryHeaderSize] = {};
    PutLE32(header, static_cast<uint32_t>(entrySize));
    PutLE32(header + 4, real_);
    PutLE32(header + 8, packed_);
    PutLE32(header + 12, method_);
    return archive_.WriteAt(end_, header, sizeof header) && archive_.Flush();
  }

  TrovexArchive& archive_;
  const char* path_;
  const std::string name_, note_;
  const uint32_t method_;
  Descriptor source_;
  fileops::FileVersion version_;
  uint32_t real_ = 0, packed_ = 0;
  int64_t end_ = 0, position_ = 0;
  bool tooLarge_ = false;
};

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
  Addition addition(*this, path, annotation, method);
  if (!addition.CheckName() || !addition.OpenFile() || !addition.CutUnfinished() || !addition.Write() ||
      !addition.Commit()) {
    return false;
  }
  // Compression made it larger: store it instead, for this call only. When the first try
  // cannot be taken out again, the file is in the archive all the same, only larger than it
  // could be: the addition stands.
  if (retry && addition.Grew()) {
    if (!RemoveLocked(entries_->Count() - 1)) return true;
    return AddLocked(path, annotation, MethodStored, false);
  }
  return true;
}
