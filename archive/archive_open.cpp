// TrovexArchive: open (update, read-only or new), the directory walk, look-up and reads.
#include "archive/archive.h"
#include "archive/block_progress.h"
#include "archive/file_ops.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <libdeflate.h>

namespace {

// Deflate cannot expand beyond about 1032:1; a zlib entry claiming more is damaged, and
// refusing it early keeps a hostile Realsize from allocating gigabytes.
bool PlausibleZlibSize(uint32_t packed, uint32_t real) { return uint64_t{real} <= uint64_t{packed} * 1040 + 64; }

// zlib entries are inflated with libdeflate, which reads the same zlib streams (Adler-32
// checked) at two to three times zlib's own speed. One decompressor per thread, made on
// first use, so that threads may read entries side by side.
struct DecompressorFree {
  void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

libdeflate_decompressor* ThreadDecompressor() {
  thread_local std::unique_ptr<libdeflate_decompressor, DecompressorFree> decompressor(libdeflate_alloc_decompressor());
  return decompressor.get();
}

// A loaded file of length 0 is still a block; a large one is advised for huge pages.
unsigned char* Allocate(size_t size) { return AllocateLargeBlock(size); }

// Where an entry's packed bytes start: after its header, its name and its annotation.
int64_t DataOffset(const TrovexEntry& entry) {
  return int64_t{entry.Offset} + kEntryHeaderSize +
         static_cast<int64_t>(entry.Name.size() + 1 + entry.Annotation.size() + 1);
}

}  // namespace

TrovexArchive::TrovexArchive() = default;

TrovexArchive::~TrovexArchive() { Close(); }

bool TrovexArchive::Open(const char* path) {
  Close();
  created_ = false;
  readOnly_ = false;
  openStatus_ = OpenStatus::Ok;
  error_.clear();

  std::FILE* file = fileops::OpenArchiveFile(path, fileops::OpenMode::Update);
  // An empty name may be a change ended between its two renames (see RestoreSetAside):
  // the old archive is put back before anything else.
  if (!file && errno == ENOENT && fileops::RestoreSetAside(path))
    file = fileops::OpenArchiveFile(path, fileops::OpenMode::Update);
  if (!file) {
    file = fileops::OpenArchiveFile(path, fileops::OpenMode::Read);
    if (file) readOnly_ = true;
  }
  if (!file) {
    // Create only when nothing is there: a file that refused both modes stays untouched
    // (and the reason it refused is the one worth reporting).
    const int readError = errno;
    file = fileops::OpenArchiveFile(path, fileops::OpenMode::CreateNew);
    if (!file) return FailOpen(OpenStatus::CannotOpen, std::strerror(errno == EEXIST ? readError : errno));
    created_ = true;
  }
  return OpenStream(file, path);
}

bool TrovexArchive::OpenReadOnly(const char* path) {
  Close();
  created_ = false;
  readOnly_ = true;
  openStatus_ = OpenStatus::Ok;
  error_.clear();
  std::FILE* file = fileops::OpenArchiveFile(path, fileops::OpenMode::Read);
  if (!file && errno == ENOENT && fileops::RestoreSetAside(path))
    file = fileops::OpenArchiveFile(path, fileops::OpenMode::Read);
  if (!file) return FailOpen(OpenStatus::CannotOpen, std::strerror(errno));
  return OpenStream(file, path);
}

bool TrovexArchive::OpenStream(std::FILE* file, const char* path) {
  // A folder opens for reading on some systems; it is no archive, and says so.
  fileops::FileKind kind;
  if (fileops::KindOf(fileops::DescriptorOf(file), &kind) == 0 && kind != fileops::FileKind::Regular) {
    std::fclose(file);
    return FailOpen(OpenStatus::CannotOpen,
                    kind == fileops::FileKind::Folder ? std::strerror(EISDIR) : "not a regular file");
  }
  file_ = file;
  entries_ = std::make_unique<TrovexEntryList>();
  path_ = path;
  if (created_) {
    std::memset(header_, 0, sizeof header_);
    std::memcpy(header_, kArchiveMagic, sizeof kArchiveMagic);
    PutLE32(header_ + 8, kArchiveVersion);
    TrovexDate today;
    StampDate(std::time(nullptr), &today);
    PutDate(header_ + 12, today);
    PutDate(header_ + 16, today);
    directoryEnd_ = kArchiveHeaderSize;
    if (!WriteAt(0, header_, sizeof header_) || !Flush()) {
      Close();
      fileops::RemoveFile(path_.empty() ? path : path_.c_str());
      return FailOpen(OpenStatus::CannotOpen, "cannot write the new archive's header");
    }
    return true;
  }
  return LoadHeaderAndDirectory();
}

bool TrovexArchive::OpenMemory(std::span<const unsigned char> image) {
  Close();
  created_ = false;
  readOnly_ = true;
  openStatus_ = OpenStatus::Ok;
  error_.clear();
  memory_ = true;
  image_.assign(image.begin(), image.end());
  entries_ = std::make_unique<TrovexEntryList>();
  return LoadHeaderAndDirectory();
}

bool TrovexArchive::FailOpen(OpenStatus status, const std::string& reason) {
  Close();
  openStatus_ = status;
  error_ = reason;
  return false;
}

bool TrovexArchive::LoadHeaderAndDirectory() {
  if (ReadAt(0, header_, sizeof header_) != sizeof header_ ||
      std::memcmp(header_, kArchiveMagic, sizeof kArchiveMagic) != 0 || GetLE32(header_ + 8) != kArchiveVersion) {
    return FailOpen(OpenStatus::NotTrovex, "not a Trovex archive");
  }
  const auto count = static_cast<int32_t>(GetLE32(header_ + 20));
  if (count < 0) return FailOpen(OpenStatus::Damaged, "negative entry count");
  const int64_t size = SourceSize();
  if (size < 0) return FailOpen(OpenStatus::CannotOpen, "cannot find the archive's length");

  // The directory is spread through the file, each entry's header and names before its
  // data; they are read through one window of the file, so that the small entries that lie
  // together come in one read and a large one costs one read, not two. (Each read is a
  // system call, and under Wine a slow one: 374 of them for the demo's 187 entries took
  // 18 ms, a fifth of the time from the answer to the first frame.) The window is a page:
  // a large entry's header and names fit in it, and more would only be copied for nothing
  // (64 KiB a photo took 9 ms where 4 KiB takes 6.5).
  class Window {
   public:
    explicit Window(TrovexArchive& archive) : archive_(archive) {}
    size_t Read(int64_t at, void* into, size_t count) {
      if (at < start_ || at + static_cast<int64_t>(count) > start_ + static_cast<int64_t>(held_)) {
        if (count > bytes_.size()) return archive_.ReadAt(at, into, count);
        start_ = at;
        held_ = archive_.ReadAt(at, bytes_.data(), bytes_.size());
        count = std::min(count, held_);
      }
      std::memcpy(into, bytes_.data() + (at - start_), count);
      return count;
    }

   private:
    TrovexArchive& archive_;
    std::vector<unsigned char> bytes_ = std::vector<unsigned char>(4096);
    int64_t start_ = 0;
    size_t held_ = 0;
  } window(*this);

  int64_t position = kArchiveHeaderSize;
  unsigned char header[kEntryHeaderSize];
  std::vector<unsigned char> area;
  for (int32_t i = 0; i < count; ++i) {
    const std::string where = "entry " + std::to_string(i) + ": ";
    if (position + kEntryHeaderSize > size || position >= kArchiveSizeLimit) {
      return FailOpen(OpenStatus::Damaged, where + "the file ends before the entry header");
    }
    if (window.Read(position, header, sizeof header) != sizeof header) {
      return FailOpen(OpenStatus::Damaged, where + "cannot read the entry header");
    }
    const uint32_t entrySize = GetLE32(header);
    const uint32_t packed = GetLE32(header + 8);
    if (uint64_t{entrySize} < uint64_t{packed} + kEntryHeaderSize + 2) {
      return FailOpen(OpenStatus::Damaged, where + "entry size too small for its data");
    }
    if (position + entrySize > size) {
      return FailOpen(OpenStatus::Damaged, where + "runs past the end of the file");
    }
    area.resize(entrySize - packed - kEntryHeaderSize);
    if (window.Read(position + kEntryHeaderSize, area.data(), area.size()) != area.size()) {
      return FailOpen(OpenStatus::Damaged, where + "cannot read the names");
    }
    const auto* nameEnd = static_cast<const unsigned char*>(std::memchr(area.data(), 0, area.size()));
    const unsigned char* annotationEnd = nullptr;
    if (nameEnd) {
      const size_t rest = area.size() - static_cast<size_t>(nameEnd + 1 - area.data());
      annotationEnd = static_cast<const unsigned char*>(std::memchr(nameEnd + 1, 0, rest));
    }
    if (!annotationEnd) return FailOpen(OpenStatus::Damaged, where + "name area is not two strings");

    TrovexEntry entry;
    entry.Name.assign(reinterpret_cast<const char*>(area.data()));
    entry.Annotation.assign(reinterpret_cast<const char*>(nameEnd + 1));
    entry.Realsize = GetLE32(header + 4);
    entry.Packedsize = packed;
    entry.Method = GetLE32(header + 12);
    entry.Offset = static_cast<int32_t>(position);
    entry.Date.Year = static_cast<uint16_t>(header[16] | header[17] << 8);
    entry.Date.Month = header[18];
    entry.Date.Day = header[19];
    entries_->Append(entry);
    position += entrySize;
  }
  directoryEnd_ = position;
  return true;
}

bool TrovexArchive::Close() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
  memory_ = false;
  image_.clear();
  image_.shrink_to_fit();
  entries_.reset();
  path_.clear();
  changeDepth_ = 0;
  knownValid_ = false;
  return true;
}

int32_t TrovexArchive::FindEntry(const char* name) const {
  if (!entries_ || !name) return -1;
  return entries_->Find(name);
}

uint32_t TrovexArchive::EntrySize(const char* name) const {
  const int32_t index = FindEntry(name);
  return index < 0 ? 0xFFFFFFFFu : entries_->Get(index)->Realsize;
}

unsigned char* TrovexArchive::ReadEntry(const char* name) {
  const int32_t index = FindEntry(name);
  if (index < 0) {
    Fail("no such entry");
    return nullptr;
  }
  return ReadEntryAt(index);
}

unsigned char* TrovexArchive::ReadEntryAt(int32_t index) {
  const TrovexEntry* entry = entries_ ? entries_->Get(index) : nullptr;
  if (!entry) {
    Fail("no such entry");
    return nullptr;
  }
  const int64_t data = DataOffset(*entry);
  const uint32_t real = entry->Realsize;
  const uint32_t packed = entry->Packedsize;

  // The method is a set of bits, tested in the order stored, block, zlib.
  if (entry->Method & MethodStored) {
    if (real > packed) {
      Fail("stored entry is longer than its data");
      return nullptr;
    }
    FileBuffer buffer(Allocate(real));
    if (!buffer || ReadAt(data, buffer.get(), real) != real) {
      Fail("short read");
      return nullptr;
    }
    return buffer.release();
  }
  if (entry->Method & MethodBlock) {
    FileBuffer buffer;
    return ReadBlockEntry(*entry, data, nullptr, &buffer) ? buffer.release() : nullptr;
  }
  if (!(entry->Method & MethodZlib)) {
    Fail("unknown method");
    return nullptr;
  }
  FileBuffer packedBytes(Allocate(packed));
  if (!packedBytes || ReadAt(data, packedBytes.get(), packed) != packed) {
    Fail("short read");
    return nullptr;
  }
  if (!PlausibleZlibSize(packed, real)) {
    Fail("zlib entry claims an impossible size");
    return nullptr;
  }
  FileBuffer buffer(Allocate(real));
  if (!buffer) {
    Fail("out of memory");
    return nullptr;
  }
  // No length out: a stream that inflates to more or fewer than Realsize bytes fails. Bytes
  // after the end of the stream are ignored.
  libdeflate_decompressor* const inflater = ThreadDecompressor();
  if (!inflater) {
    Fail("out of memory");
    return nullptr;
  }
  if (libdeflate_zlib_decompress(inflater, packedBytes.get(), packed, buffer.get(), real, nullptr) !=
      LIBDEFLATE_SUCCESS) {
    Fail("damaged zlib stream");
    return nullptr;
  }
  return buffer.release();
}

bool TrovexArchive::ReadEntryTo(int32_t index, const BlockSink& sink) {
  const TrovexEntry* entry = entries_ ? entries_->Get(index) : nullptr;
  // Block entries stream through the decoder's window (the method bits are tested in the
  // order ReadEntryAt tests them); the others are read whole and handed over in one piece.
  if (entry && !(entry->Method & MethodStored) && (entry->Method & MethodBlock)) {
    return ReadBlockEntry(*entry, DataOffset(*entry), &sink, nullptr);
  }
  FileBuffer whole(ReadEntryAt(index));
  if (!whole) return false;
  return sink(whole.get(), entry->Realsize) || Fail("the receiver refused the bytes");
}

bool TrovexArchive::ReadBlockEntry(const TrovexEntry& entry, int64_t data, const BlockSink* sink, FileBuffer* whole) {
  const uint32_t packed = entry.Packedsize;
  if (!sink) {
    View packedBytes;
    if (!ViewAt(data, packed, &packedBytes)) return Fail("short read");
    if (packed < 8 || GetLE32(packedBytes.data() + 4) != entry.Realsize) {
      return Fail("block stream length differs from the entry's size");
    }
    uint32_t decoded = 0;
    whole->reset(BlockDecode(packedBytes.data(), packed, &decoded));
    return (*whole && decoded == entry.Realsize) || Fail("damaged block stream");
  }
  // Streamed, the packed bytes are read in pieces too, so that neither side of the decoder
  // grows with the entry.
  unsigned char head[8];
  if (packed < sizeof head || ReadAt(data, head, sizeof head) != sizeof head) return Fail("short read");
  if (GetLE32(head + 4) != entry.Realsize) return Fail("block stream length differs from the entry's size");
  // A piece at a time mapped (or read where the file cannot be mapped), the previous piece
  // let go first.
  constexpr uint32_t kReadPiece = uint32_t{2} << 20;
  std::unique_ptr<View> view;
  uint32_t taken = 0;
  const BlockSource next = [&]() -> std::span<const unsigned char> {
    const uint32_t count = std::min(kReadPiece, packed - taken);
    view.reset();
    view = std::make_unique<View>();
    static constexpr unsigned char kNone = 0;
    if (count == 0) return {&kNone, size_t{0}};
    if (!ViewAt(data + taken, count, view.get())) return {};
    taken += count;
    return {view->data(), count};
  };
  switch (DecodeBlockStreamTo(entry.Realsize, next, *sink)) {
    case StreamedDecode::Done:
      return true;
    case StreamedDecode::Refused:
      return Fail("the receiver refused the bytes");
    case StreamedDecode::NoMemory:
      return Fail("out of memory");
    case StreamedDecode::Unreadable:
      return Fail("short read");
    case StreamedDecode::Damaged:
      break;
  }
  return Fail("damaged block stream");
}

bool TrovexArchive::WriteHeader() {
  if (!entries_) return Fail("archive is not open");
  PutLE32(header_ + 20, static_cast<uint32_t>(entries_->Count()));
  if (!WriteAt(0, header_, sizeof header_) || !Flush()) return Fail("cannot write the header");
  return true;
}

bool TrovexArchive::SetDates(std::time_t t) {
  TrovexDate date;
  StampDate(t, &date);
  PutDate(header_ + 12, date);
  PutDate(header_ + 16, date);
  return WriteHeader();
}
