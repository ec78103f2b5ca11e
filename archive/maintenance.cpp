// Archive maintenance: the exclusive change lock every change takes, the unfinished
// addition's cut, and extracting. Adding is in maintenance_add.cpp (appended, committed by
// the header), removing in maintenance_remove.cpp (the new archive written beside and
// renamed into place). Every write, sync and cut is checked; a failed change leaves the
// file, the header and the in-memory directory as they were.
#include <cerrno>
#include <cstring>
#include <functional>
#include <string>

#include "archive/archive.h"
#include "archive/change_scope.h"
#include "archive/file_ops.h"

namespace {

// How long a change waits for another writer's lock; a test sets it afresh.
int lockWaitMs = 30000;

}  // namespace

std::string CaseClash(std::string_view name, std::string_view other) {
  return "'" + PrintableName(name) + "' and '" + PrintableName(other) +
         "' differ only in case: where case is ignored (Windows, macOS, FAT) they are one file";
}

void SetArchiveLockWait(int milliseconds) { lockWaitMs = milliseconds; }

bool TrovexArchive::BeginChange() {
  if (!IsOpen() || memory_) return Fail("archive is not open");
  if (readOnly_) return Fail("archive is read-only");
  if (changeDepth_ > 0) {
    ++changeDepth_;
    return true;
  }
  for (;;) {
    const int error = fileops::LockExclusive(fileops::DescriptorOf(file_), lockWaitMs);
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

bool TrovexArchive::ExtractEntry(const char* name, const char* directory, ExistingFile existing) {
  error_.clear();
  switch (EntryNameFaultOf(name ? name : "")) {
    case EntryNameFault::None:
      break;
    case EntryNameFault::NotAFileName:
      return Fail("entry name could leave the target directory");
    case EntryNameFault::ControlCharacter:
      return Fail("entry name holds a control character");
    case EntryNameFault::TooLong:
      return Fail(("entry name is longer than an entry name may be (" + std::to_string(kEntryNameMaxBytes) + " bytes)").c_str());
  }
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
