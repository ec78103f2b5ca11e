// Opening archives (file and memory forms), the directory walk, damaged directories and
// reading entries of every method.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <filesystem>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "archive/archive.h"
#include "tests/archive/test_support.h"

using archive_test::Bytes;
using archive_test::RawEntry;

namespace {

// The block from ReadEntry carries no length, so the size comes from the directory entry that
// FindEntry gives for the same name. The index is used after the null check, since a missing name
// gives -1.
Bytes Read(TrovexArchive& archive, const char* name, bool* ok) {
  const int32_t index = archive.FindEntry(name);
  FileBuffer data(archive.ReadEntry(name));
  *ok = data != nullptr;
  // A failed read and an empty entry both come back as empty Bytes, and ok tells them apart.
  if (!data) return {};
  const uint32_t size = archive.GetEntries()->Get(index)->Realsize;
  return Bytes(data.get(), data.get() + size);
}

class OpenRead : public testing::Test {
 protected:
  // The fixture is built anew for each test, so files of one test are not seen by the next, and
  // the directory is removed when the test ends.
  archive_test::TempDir dir;
};

// Checks the bytes on disk after Close, then opens the same path again with the same object: now
// the file exists, so IsCreated must turn false.
TEST_F(OpenRead, MissingFileCreatesAnEmptyArchive) {
  const std::string path = dir / "new.tvx";
  TrovexArchive archive;
  const std::time_t before = std::time(nullptr);
  ASSERT_TRUE(archive.Open(path.c_str()));
  EXPECT_TRUE(archive.IsCreated());
  EXPECT_FALSE(archive.IsReadOnly());
  EXPECT_EQ(archive.GetEntries()->Count(), 0);
  archive.Close();

  const Bytes bytes = archive_test::ReadFile(path);
  // The header alone takes 64 bytes, and an archive without entries has nothing after it.
  ASSERT_EQ(bytes.size(), 64u);
  EXPECT_EQ(std::memcmp(bytes.data(), "[TROVEX]", 8), 0);
  EXPECT_EQ(GetLE32(&bytes[8]), 0x10000u);
  TrovexDate today;
  StampDate(before, &today);
  // Two dates of four bytes each lie side by side. The year takes two bytes, low byte first, so
  // 1999 (0x07CF) is stored as CF 07, and the month and the day follow in one byte each.
  for (size_t field : {12u, 16u}) {
    EXPECT_EQ(bytes[field] | bytes[field + 1] << 8, today.Year);
    EXPECT_EQ(bytes[field + 2], today.Month);
    EXPECT_EQ(bytes[field + 3], today.Day);
  }
  // The entry count is at offset 20, and the 40 bytes from 24 to the end of the header are zero.
  EXPECT_EQ(GetLE32(&bytes[20]), 0u);
  EXPECT_TRUE(std::all_of(bytes.begin() + 24, bytes.end(), [](unsigned char b) { return b == 0; }));

  ASSERT_TRUE(archive.Open(path.c_str()));
  EXPECT_FALSE(archive.IsCreated());
  EXPECT_FALSE(archive.IsReadOnly());
}

TEST(StampDate, MonthCountsFromZero) {
  TrovexDate date;
  StampDate(946000000, &date);  // 1999-12-24 01:46:40 UTC
  EXPECT_EQ(date.Year, 1999);
  EXPECT_EQ(date.Month, 11);
  EXPECT_EQ(date.Day, 24);
  // This is midnight UTC exactly, so a conversion to a local time west of UTC would give 31
  // December, month 11, instead.
  StampDate(915148800, &date);  // 1999-01-01
  EXPECT_EQ(date.Month, 0);
  EXPECT_EQ(date.Day, 1);
}

TEST_F(OpenRead, HeaderTestRefusesForeignFiles) {
  Bytes good = archive_test::ArchiveHeader(0);
  // Each change is made on a fresh copy of the valid header, so a case differs from a good archive
  // in one point. Setting byte 8 to 1 turns the little-endian version 0x10000 into 0x10001.
  auto with = [&](auto change) {
    Bytes b = good;
    change(b);
    return b;
  };
  const struct {
    const char* what;
    Bytes bytes;
  } cases[] = {
      {"empty file", {}},
      {"63 bytes", Bytes(good.begin(), good.begin() + 63)},
      {"other magic", with([](Bytes& b) { b[1] = 't'; })},
      {"version 0x10001", with([](Bytes& b) { b[8] = 1; })},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir / "foreign.tvx";
    archive_test::WriteFile(path, c.bytes);
    TrovexArchive archive;
    EXPECT_FALSE(archive.Open(path.c_str()));
    EXPECT_FALSE(archive.IsOpen());
    EXPECT_EQ(archive.GetEntries(), nullptr);
    EXPECT_EQ(archive.LastOpenStatus(), OpenStatus::NotTrovex);
    // The empty file matters most here: a missing file becomes a new archive, but an existing file
    // of zero bytes must not be filled with a header.
    EXPECT_EQ(archive_test::ReadFile(path), c.bytes) << "a refused file is left alone";
    EXPECT_FALSE(archive.OpenMemory(c.bytes));
  }
}

TEST_F(OpenRead, UnreadableFileIsNeitherOpenedNorTruncated) {
  if (geteuid() == 0) GTEST_SKIP() << "root can open any file";
  const std::string path = dir / "locked.tvx";
  archive_test::WriteFile(path, archive_test::ArchiveHeader(0));
  // With mode 0 the open fails although the file exists. Open must not take that failure for a
  // missing file and create an empty archive over it.
  chmod(path.c_str(), 0);
  TrovexArchive archive;
  EXPECT_FALSE(archive.Open(path.c_str()));
  // The mode has to be restored before ReadFile, which throws when it cannot open the file.
  chmod(path.c_str(), 0600);
  EXPECT_EQ(archive_test::ReadFile(path).size(), 64u);
}

// Makes a file impossible to open for writing: by its mode, or for root (who ignores modes)
// by the immutable flag where the file system and the capabilities allow it.
bool Protect(const std::string& path, bool on) {
  if (geteuid() != 0) return chmod(path.c_str(), on ? 0444 : 0644) == 0;
  // Read access is enough for the flag calls, and an immutable file could not be opened for
  // writing when the flag is to be cleared again.
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return false;
  int flags = 0;
  bool done = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  // The flags read before are written back with one bit changed, so the file's other attributes
  // stay. If reading them failed, the short circuit below skips the write.
  flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
  done = done && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  ::close(fd);
  return done;
}

// Results are collected in variables and checked after the protection is lifted. A failing ASSERT
// returns from the test at once, and with the immutable flag still set the temporary directory
// could not be deleted.
TEST_F(OpenRead, ReadOnlyFileOpensReadOnlyAndRefusesChanges) {
  const std::string path = dir / "ro.tvx";
  const Bytes image = archive_test::BuildArchive({{.name = "a", .data = {1, 2, 3}}});
  archive_test::WriteFile(path, image);
  if (!Protect(path, true)) GTEST_SKIP() << "cannot make a file read-only here";
  TrovexArchive archive;
  const bool opened = archive.Open(path.c_str());
  const bool readOnly = archive.IsReadOnly();
  bool ok = false;
  const Bytes a = opened ? Read(archive, "a", &ok) : Bytes{};
  archive_test::WriteFile(dir / "b", Bytes{4});
  const bool added = opened && archive.AddFile((dir / "b").c_str(), "", false);
  bool removed = false;
  {
    // Keeps text that the refused removal may send to the archive output out of the test log.
    const archive_test::CapturedOutput quiet;
    removed = opened && archive.RemoveEntryAt(0);
  }
  archive.Close();
  Protect(path, false);
  ASSERT_TRUE(opened);
  EXPECT_TRUE(readOnly);
  EXPECT_EQ(a, (Bytes{1, 2, 3}));
  EXPECT_FALSE(added);
  EXPECT_FALSE(removed);
  EXPECT_EQ(archive_test::ReadFile(path), image);
}

// Runs one image through both open forms, so the directory walk and the decoding must agree for a
// file and for memory. The first entry starts at 64, right after the header, and is 81 bytes long,
// which puts the second at 145.
TEST_F(OpenRead, WalksEntriesOfEveryMethod) {
  const Bytes text = archive_test::TextBytes(1, 3000);
  const Bytes pixels = archive_test::RandomBytes(2, 500);
  const Bytes music = archive_test::TextBytes(3, 7000);
  const Bytes image = archive_test::BuildArchive({
      {.name = "hello", .data = Bytes(10, 'h')},  // 64 + 6 + 1 + 10 = 81 bytes
      {.name = "report1.tga",
       .annotation = "first page",
       .method = 4,
       .data = archive_test::ZlibCompress(text),
       .realsize = 3000},
      {.name = "pixels.raw", .annotation = "", .method = 2, .data = pixels},
      {.name = "sunrise.xm",
       .annotation = "music",
       .method = 1,
       .data = archive_test::BlockStream(music),
       .realsize = 7000},
  });
  const std::string path = dir / "walk.tvx";
  archive_test::WriteFile(path, image);

  for (bool memory : {false, true}) {
    SCOPED_TRACE(memory ? "memory image" : "file");
    TrovexArchive archive;
    ASSERT_TRUE(memory ? archive.OpenMemory(image) : archive.Open(path.c_str())) << archive.LastError();
    // A memory image has no file to write changes to and counts as read-only, while the writable
    // file does not.
    EXPECT_EQ(archive.IsReadOnly(), memory);
    const TrovexEntryList& list = *archive.GetEntries();
    ASSERT_EQ(list.Count(), 4);
    EXPECT_EQ(list.Get(0)->Offset, 64);
    EXPECT_EQ(list.Get(1)->Offset, 64 + 81);
    EXPECT_EQ(list.Get(1)->Annotation, "first page");
    EXPECT_EQ(list.Get(1)->Method, 4u);
    EXPECT_EQ(list.Get(3)->Name, "sunrise.xm");

    bool ok;
    EXPECT_EQ(Read(archive, "hello", &ok), Bytes(10, 'h'));
    EXPECT_EQ(Read(archive, "report1.tga", &ok), text);
    EXPECT_EQ(Read(archive, "pixels.raw", &ok), pixels);
    EXPECT_EQ(Read(archive, "sunrise.xm", &ok), music);
    EXPECT_EQ(archive.EntrySize("sunrise.xm"), 7000u);
    // Zero is a valid size for an empty entry, so an absent name is reported as the largest 32-bit
    // value instead.
    EXPECT_EQ(archive.EntrySize("absent"), 0xFFFFFFFFu);
    EXPECT_EQ(archive.ReadEntry("absent"), nullptr);
    EXPECT_EQ(archive.FindEntry("Hello"), -1) << "names are case-sensitive";
  }
}

// Bit 2 means stored, bit 1 a block stream and bit 4 zlib, tested in that order. Method 3 has bits
// 2 and 1 and is read as stored; method 5 has bits 4 and 1 and is read as a block stream. Methods
// 8 and 0 have none of the three bits: the archive still opens, but reading those entries fails.
TEST_F(OpenRead, MethodBitsAreTestedStoredBlockZlib) {
  const Bytes data = archive_test::TextBytes(4, 300);
  const Bytes image = archive_test::BuildArchive({
      {.name = "three", .method = 3, .data = data},                                             // stored wins
      {.name = "five", .method = 5, .data = archive_test::BlockStream(data), .realsize = 300},  // block before zlib
      {.name = "eight", .method = 8, .data = data},
      {.name = "zero", .method = 0, .data = data},
  });
  TrovexArchive archive;
  ASSERT_TRUE(archive.OpenMemory(image));
  bool ok;
  EXPECT_EQ(Read(archive, "three", &ok), data);
  EXPECT_EQ(Read(archive, "five", &ok), data);
  Read(archive, "eight", &ok);
  EXPECT_FALSE(ok);
  Read(archive, "zero", &ok);
  EXPECT_FALSE(ok);
}

// Two entries may share a name without the directory being refused. Lookup and reading by name
// both settle on the lower index.
TEST_F(OpenRead, DuplicateNamesFindTheFirst) {
  const Bytes image = archive_test::BuildArchive({{.name = "x", .data = {1}}, {.name = "x", .data = {2}}});
  TrovexArchive archive;
  ASSERT_TRUE(archive.OpenMemory(image));
  EXPECT_EQ(archive.FindEntry("x"), 0);
  bool ok;
  EXPECT_EQ(Read(archive, "x", &ok), Bytes{1});
}

// ReadEntry reports failure as null, so an entry of zero bytes has to return a real block or
// callers would take it for a damaged one.
TEST_F(OpenRead, EmptyStoredEntryIsANonNullBlock) {
  TrovexArchive archive;
  ASSERT_TRUE(archive.OpenMemory(archive_test::BuildArchive({{.name = "empty"}})));
  FileBuffer data(archive.ReadEntry("empty"));
  EXPECT_TRUE(data);
  EXPECT_EQ(archive.EntrySize("empty"), 0u);
}

// The count in the header ends the walk, so the four bytes left over are not taken for the start
// of a second entry.
TEST_F(OpenRead, BytesAfterTheLastEntryAreNotLookedAt) {
  Bytes image = archive_test::BuildArchive({{.name = "a", .data = {7}}});
  image.insert(image.end(), {'j', 'u', 'n', 'k'});
  TrovexArchive archive;
  ASSERT_TRUE(archive.OpenMemory(image));
  EXPECT_EQ(archive.GetEntries()->Count(), 1);
}

TEST_F(OpenRead, DamagedDirectoriesAreRefused) {
  const RawEntry a{.name = "a", .annotation = "note", .data = {1, 2, 3}};
  const RawEntry b{.name = "bee", .data = {4, 5}};
  Bytes noZeros = archive_test::BuildArchive({a});
  const Bytes whole = archive_test::BuildArchive({a});
  // The archive header and the entry's fixed part take 64 bytes each, so the names begin at 128.
  // The data 1, 2, 3 holds no zero either, so a search for the two terminators finds none up to
  // the end of the entry.
  std::fill(noZeros.begin() + 128, noZeros.begin() + 128 + 7, 'z');  // "a\0note\0" overwritten
  // An entry needs 64 fixed bytes, two terminators and its packed data, so with three data bytes
  // the least is 69 and a size of 68 is refused. For the packed size 0xFFFFFFF0, the sum 66 +
  // packed would wrap to 50 in 32 bits and seem to fit. The last case ends 36 bytes into the first
  // entry's fixed part.
  const struct {
    const char* what;
    Bytes image;
  } cases[] = {
      {"more entries announced than present", archive_test::BuildArchive({a, b}, 3)},
      {"negative entry count", archive_test::BuildArchive({a}, -2)},
      {"entry size below 66 + packed", archive_test::BuildArchive({{.name = "a", .data = {1, 2, 3}, .entrysize = 68}})},
      {"entry size far too small", archive_test::BuildArchive({{.name = "a", .data = {1}, .entrysize = 3}})},
      {"entry runs past the end", archive_test::BuildArchive({{.name = "a", .data = {1, 2, 3}, .entrysize = 300}})},
      {"packed size larger than the entry",
       archive_test::BuildArchive({{.name = "a", .data = {1, 2, 3}, .packedsize = 0xFFFFFFF0}})},
      {"name area without two zeros", noZeros},
      {"header cut short", Bytes(whole.begin(), whole.begin() + 100)},
  };
  const std::string path = dir / "damaged.tvx";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TrovexArchive archive;
    EXPECT_FALSE(archive.OpenMemory(c.image));
    // The archive header is valid in these cases, so the status is Damaged and not NotTrovex.
    EXPECT_EQ(archive.LastOpenStatus(), OpenStatus::Damaged);
    EXPECT_FALSE(archive.IsOpen());
    archive_test::WriteFile(path, c.image);
    EXPECT_FALSE(archive.Open(path.c_str()));
    EXPECT_EQ(archive.LastOpenStatus(), OpenStatus::Damaged);
    EXPECT_NE(std::string(archive.LastError()), "");
  }
}

// The directory of each case is consistent, so opening succeeds. The contradiction shows when the
// entry is decoded, and the read must then give null, not a partial block.
TEST_F(OpenRead, EntriesWhoseDataDisagreesWithTheirSizesReadAsNull) {
  const Bytes text = archive_test::TextBytes(6, 1000);
  const Bytes zipped = archive_test::ZlibCompress(text);
  // Six bytes take away the four-byte check value and the last two bytes of the compressed data.
  Bytes truncatedZlib(zipped.begin(), zipped.end() - 6);
  Bytes badChecksum = zipped;
  // The data still decodes to the right bytes and the right length, so the check value alone can
  // reveal the change.
  badChecksum.back() ^= 0x01;  // the Adler-32 of the inflated bytes
  const Bytes block = archive_test::BlockStream(text);
  Bytes blockClaimingMore = block;
  // Byte 4 is the low byte of the length that follows the signature. It goes from 0xE8 to 0xE9, so
  // the stream claims 1001 bytes. The case sets realsize to 1001 as well, so the two lengths agree
  // and the decoding itself has to notice the missing byte.
  blockClaimingMore[4] += 1;
  const struct {
    const char* what;
    RawEntry entry;
  } cases[] = {
      {"stored realsize beyond its data", {.name = "e", .data = {1, 2, 3}, .realsize = 10}},
      {"zlib decodes shorter than realsize", {.name = "e", .method = 4, .data = zipped, .realsize = 1001}},
      {"zlib decodes longer than realsize", {.name = "e", .method = 4, .data = zipped, .realsize = 999}},
      {"zlib stream cut short", {.name = "e", .method = 4, .data = truncatedZlib, .realsize = 1000}},
      {"zlib check value wrong", {.name = "e", .method = 4, .data = badChecksum, .realsize = 1000}},
      {"zlib realsize beyond any expansion", {.name = "e", .method = 4, .data = zipped, .realsize = 0xFFFFFFF0}},
      {"block stream length differs", {.name = "e", .method = 1, .data = block, .realsize = 999}},
      {"block stream damaged", {.name = "e", .method = 1, .data = blockClaimingMore, .realsize = 1001}},
      {"block stream without signature", {.name = "e", .method = 1, .data = text, .realsize = 1000}},
      {"block stream shorter than its header", {.name = "e", .method = 1, .data = {'N', 'E'}, .realsize = 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TrovexArchive archive;
    ASSERT_TRUE(archive.OpenMemory(archive_test::BuildArchive({c.entry})));
    EXPECT_EQ(archive.ReadEntry("e"), nullptr);
  }
}

// Packed bytes past the end of a zlib stream are not part of the entry's contents.
TEST_F(OpenRead, ZlibEntryWithBytesAfterItsStreamReadsWhole) {
  const Bytes text = archive_test::TextBytes(7, 5000);
  Bytes padded = archive_test::ZlibCompress(text);
  // BuildArchive takes the packed size from the data, so these four bytes count as packed data of
  // the entry.
  padded.insert(padded.end(), {0xde, 0xad, 0xbe, 0xef});
  TrovexArchive archive;
  ASSERT_TRUE(
      archive.OpenMemory(archive_test::BuildArchive({{.name = "e", .method = 4, .data = padded, .realsize = 5000}})));
  FileBuffer read(archive.ReadEntry("e"));
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(Bytes(read.get(), read.get() + text.size()), text);
}

TEST_F(OpenRead, ShortReadOfAFileThatShrankIsNull) {
  const std::string path = dir / "shrink.tvx";
  archive_test::WriteFile(path, archive_test::BuildArchive({{.name = "a", .data = Bytes(100000, 'a')}}));
  TrovexArchive archive;
  ASSERT_TRUE(archive.Open(path.c_str()));
  // The entry's data starts at 131, after 64 header bytes, 64 fixed bytes and three for the names.
  // The cut leaves 49869 of its 100000 bytes, while the directory read at Open still promises them
  // all.
  std::filesystem::resize_file(path, 50000);  // someone cut the file meanwhile
  EXPECT_EQ(archive.ReadEntry("a"), nullptr);
}

// The method belongs to the object and not to the open file: it can be set before Open and
// outlives Close. A second Close succeeds too, and lookups on a closed archive answer as for a
// missing name although the entry list is null.
TEST_F(OpenRead, CloseKeepsMethodAndAllowsReopen) {
  const std::string path = dir / "x.tvx";
  TrovexArchive archive;
  EXPECT_EQ(archive.GetMethod(), 4);
  archive.SetMethod(1);
  ASSERT_TRUE(archive.Open(path.c_str()));
  EXPECT_TRUE(archive.Close());
  EXPECT_FALSE(archive.IsOpen());
  EXPECT_EQ(archive.GetEntries(), nullptr);
  EXPECT_EQ(archive.GetMethod(), 1);
  EXPECT_TRUE(archive.Close());
  EXPECT_EQ(archive.FindEntry("a"), -1);
  EXPECT_EQ(archive.ReadEntry("a"), nullptr);
}

}  // namespace
