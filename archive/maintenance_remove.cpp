// Removing an entry: the new archive, without it, written beside the old one under the
// change lock, synced and renamed into place (see maintenance in archive.h).
#include <cstdio>
#include <cstring>
#include <string>

#include "archive/archive.h"
#include "archive/change_scope.h"
#include "archive/file_ops.h"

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

