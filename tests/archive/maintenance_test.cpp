// Adding, removing and extracting entries, byte-exact on disk, and the roll-back of every
// change that fails half way.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "archive/archive.h"
#include "tests/archive/test_support.h"

using archive_test::Bytes;

namespace {

// Gives a test a temporary directory with the path of an archive that does not exist yet; opening
// it creates it. Source makes the files to add, AddThree fills an archive with one entry per
// method, Entry reads one back, and Quiet keeps printed output out of the test log. The write
// budget and the add hook are process-wide, so TearDown resets both even when a test stops early
// on a failed ASSERT.
class Maintenance : public testing::Test {
 protected:
  void SetUp() override { path = dir / "test.tvx"; }
  void TearDown() override {
    // -1 lifts the limit, and the empty function below removes the hook.
    SetArchiveWriteBudget(-1);
    SetArchiveAddPieceHook({});
  }

  // The last part of the path becomes the entry's name in the archive. A second call with the same
  // name overwrites the file, which the loops below use to restore it.
  std::string Source(const std::string& name, const Bytes& bytes) {
    const std::string p = dir / name;
    archive_test::WriteFile(p, bytes);
    return p;
  }
  // Runs f with the archive output captured; returns what it printed.
  template <typename F>
  std::string Quiet(F f) {
    // Capturing lasts as long as this object, so the text is fetched before it goes out of scope.
    // A failed ASSERT inside f leaves f only.
    const archive_test::CapturedOutput captured;
    f();
    return captured.text();
  }
  Bytes Entry(TrovexArchive& archive, const char* name) {
    const int32_t index = archive.FindEntry(name);
    FileBuffer data(archive.ReadEntry(name));
    // A marker for a failed read, so that it cannot be mistaken for an empty entry. The index is
    // used only past this check, when the name is known to exist.
    if (!data) return {'<', 'n', 'u', 'l', 'l', '>'};
    return Bytes(data.get(), data.get() + archive.GetEntries()->Get(index)->Realsize);
  }
  // Three entries, one per method.
  void AddThree(TrovexArchive& archive) {
    // The method stays set on the archive between additions. AddThree leaves it at MethodBlock, so
    // a caller that needs another one must set it afterwards.
    archive.SetMethod(MethodStored);
    ASSERT_TRUE(archive.AddFile(Source("one.txt", archive_test::TextBytes(1, 1000)).c_str(), "first", false));
    archive.SetMethod(MethodZlib);
    ASSERT_TRUE(archive.AddFile(Source("two.txt", archive_test::TextBytes(2, 2000)).c_str(), "", false));
    archive.SetMethod(MethodBlock);
    Quiet([&] {
      ASSERT_TRUE(archive.AddFile(Source("three.txt", archive_test::TextBytes(3, 3000)).c_str(), "third", false));
    });
  }

  archive_test::TempDir dir;
  std::string path;
};

TEST_F(Maintenance, AddedEntriesAreByteExactAndReadBackEverywhere) {
  TrovexArchive archive;
  ASSERT_TRUE(archive.Open(path.c_str()));
  AddThree(archive);
  // Closed first, so that the raw bytes are read from a finished file.
  archive.Close();

  const Bytes file = archive_test::ReadFile(path);
  // The entry count is kept in the archive header at byte 20, little-endian.
  EXPECT_EQ(GetLE32(&file[20]), 3u);
  // First entry: stored, at 64, "one.txt\0first\0" then the 1000 bytes.
  const unsigned char* e = &file[64];
  // The entry size covers the 64-byte entry header, "one.txt" and "first" with their terminators,
  // and the data: 1078 bytes.
  EXPECT_EQ(GetLE32(e), 64u + 8 + 6 + 1000);
  // This field and the next are equal because stored data is not compressed.
  EXPECT_EQ(GetLE32(e + 4), 1000u);
  EXPECT_EQ(GetLE32(e + 8), 1000u);
  EXPECT_EQ(GetLE32(e + 12), 2u);
  EXPECT_TRUE(std::all_of(e + 16, e + 64, [](unsigned char b) { return b == 0; })) << "date and reserved are zero";
  // memcmp, because the compared text contains terminators: 8 bytes of name and 6 of annotation.
  EXPECT_EQ(std::memcmp(e + 64, "one.txt\0first\0", 14), 0);
  // The data starts after header and names, at 64 + 14 = 78, and ends at 1078, the entry size.
  EXPECT_TRUE(std::equal(e + 78, e + 1078, archive_test::TextBytes(1, 1000).begin()));

  // A second object has to build its directory from the file, so what follows does not rest on the
  // first object's memory.
  TrovexArchive reopened;
  ASSERT_TRUE(reopened.Open(path.c_str()));
  const TrovexEntryList& list = *reopened.GetEntries();
  ASSERT_EQ(list.Count(), 3);
  EXPECT_EQ(list.Get(1)->Method, 4u);
  EXPECT_EQ(list.Get(2)->Method, 1u);
  EXPECT_EQ(list.Get(2)->Annotation, "third");
  EXPECT_EQ(Entry(reopened, "one.txt"), archive_test::TextBytes(1, 1000));
  EXPECT_EQ(Entry(reopened, "two.txt"), archive_test::TextBytes(2, 2000));
  EXPECT_EQ(Entry(reopened, "three.txt"), archive_test::TextBytes(3, 3000));
  // The zlib entry is zlib's own default-level stream.
  EXPECT_EQ(list.Get(1)->Packedsize, archive_test::ZlibCompress(archive_test::TextBytes(2, 2000)).size());
  // The last entry ends exactly at the end of the file: 64 for its header, 10 for "three.txt", 6
  // for "third", then the packed data.
  EXPECT_EQ(static_cast<int64_t>(file.size()), list.Get(2)->Offset + 64 + 10 + 6 + int64_t{list.Get(2)->Packedsize});
}

TEST_F(Maintenance, NamesAreBaseNamesAfterEitherSeparator) {
  std::filesystem::create_directories(dir.path() / "a" / "b");
  std::filesystem::create_directories(dir.path() / "c");
  TrovexArchive archive;
  ASSERT_TRUE(archive.Open(path.c_str()));
  archive_test::WriteFile(dir / "a/b/pic.jpg", Bytes{1});
  archive_test::WriteFile(dir / "c/pic.jpg", Bytes{2});
  // A backslash path is named by its last part; the file itself is opened as given.
  const std::string backslashed = dir.path().string() + "/a\\b";
  // A backslash is an ordinary character in file names here, so folder b moves up and becomes a
  // single folder named a\b.
  std::filesystem::rename(dir.path() / "a" / "b", dir.path() / "a\\b");
  ASSERT_TRUE(archive.AddFile((backslashed + "/pic.jpg").c_str(), "", false));
  EXPECT_EQ(archive.GetEntries()->Get(0)->Name, "pic.jpg");
  // The folders differ but the base names are equal, and the base name is what has to be unique in
  // an archive.
  EXPECT_FALSE(archive.AddFile((dir / "c/pic.jpg").c_str(), "", false)) << "same name twice";
  EXPECT_EQ(archive.GetEntries()->Count(), 1);
}

TEST_F(Maintenance, RefusalsLeaveTheFileUntouched) {
  TrovexArchive archive;
  ASSERT_TRUE(archive.Open(path.c_str()));
  AddThree(archive);
  const Bytes before = archive_test::ReadFile(path);
  // A file that could be added, so that in the method loop below the method is the sole reason for
  // refusal.
  const std::string ok = Source("new.txt", {1, 2, 3});

  EXPECT_FALSE(archive.AddFile((dir / "missing.txt").c_str(), "", false));
  // This rewrites the source file on disk, not the entry; the addition is refused because that
  // name is already in the archive.
  EXPECT_FALSE(archive.AddFile(Source("one.txt", {9}).c_str(), "", false));
  EXPECT_FALSE(archive.AddFile(dir.path().string().append("/").c_str(), "", false)) << "no file name";
  // The supported values are 1, 2 and 4. SetMethod reports nothing for others; the refusal comes
  // from AddFile.
  for (int method : {0, 3, 8, -1}) {
    archive.SetMethod(method);
    EXPECT_FALSE(archive.AddFile(ok.c_str(), "", false)) << method;
  }
  EXPECT_FALSE(archive.RemoveEntry("absent"));
  // With three entries the valid indexes are 0 to 2, so -1 and 3 lie just outside on either side.
  EXPECT_FALSE(archive.RemoveEntryAt(-1));
  EXPECT_FALSE(archive.RemoveEntryAt(3));
  EXPECT_EQ(archive_test::ReadFile(path), before);
  EXPECT_EQ(archive.GetEntries()->Count(), 3);
}

TEST_F(Maintenance, ReadOnlyArchivesRefuseChanges) {
  TrovexArchive writer;
  ASSERT_TRUE(writer.Open(path.c_str()));
  AddThree(writer);
  writer.Close();
  TrovexArchive archive;
  // An archive opened from memory has no file behind it to change, which makes it read-only.
  ASSERT_TRUE(archive.OpenMemory(archive_test::ReadFile(path)));
  EXPECT_FALSE(archive.AddFile(Source("new.txt", {1}).c_str(), "", false));
  EXPECT_FALSE(archive.RemoveEntry("one.txt"));
  EXPECT_FALSE(archive.RemoveEntryAt(0));
  EXPECT_EQ(archive.GetEntries()->Count(), 3);
  // Extraction works on a read-only archive.
  EXPECT_TRUE(archive.ExtractEntry("two.txt", (dir.path().string() + "/").c_str()));
  EXPECT_EQ(archive_test::ReadFile(dir / "two.txt"), archive_test::TextBytes(2, 2000));
}

TEST_F(Maintenance, ZlibTakesEmptyAndTinyFiles) {
  TrovexArchive archive;
  // No method is set here, so the check for method 4 also shows that zlib is what a newly opened
  // archive uses.
  ASSERT_TRUE(archive.Open(path.c_str()));
  ASSERT_TRUE(archive.AddFile(Source("empty", {}).c_str(), "", false));
  ASSERT_TRUE(archive.AddFile(Source("tiny", {'x'}).c_str(), "", false));
  EXPECT_EQ(archive.GetEntries()->Get(0)->Method, 4u);
  // Even one byte grows, since the stream carries a header and a checksum. Such an entry is kept
  // when the retry flag is false.
  EXPECT_GT(archive.GetEntries()->Get(1)->Packedsize, 1u);
  EXPECT_EQ(Entry(archive, "empty"), Bytes{});
  EXPECT_EQ(Entry(archive, "tiny"), Bytes{'x'});
}

TEST_F(Maintenance, RetryStoresWhatCompressionEnlarged) {
  // Random bytes do not shrink under either compression, so the first try comes out larger than
  // 4000 bytes.
  const Bytes noise = archive_test::RandomBytes(5, 4000);
  for (int method : {MethodZlib, MethodBlock}) {
    SCOPED_TRACE(method);
    // Starts the next method with a new archive; the entry checks below count from index 0.
    std::filesystem::remove(path);
    TrovexArchive archive;
    ASSERT_TRUE(archive.Open(path.c_str()));
    archive.SetMethod(method);
    // The last argument asks for the retry: add compressed, and if that came out larger, remove
    // the entry and add the file again as stored.
    std::string printed = Quiet([&] { ASSERT_TRUE(archive.AddFile(Source("noise", noise).c_str(), "n", true)); });
    const TrovexEntry* e = archive.GetEntries()->Get(0);
    ASSERT_EQ(archive.GetEntries()->Count(), 1);
    EXPECT_EQ(e->Method, 2u);
    EXPECT_EQ(e->Packedsize, 4000u);
    EXPECT_EQ(e->Annotation, "n");
    EXPECT_EQ(archive.GetMethod(), method) << "the method is kept for later calls";
    // Removal prints the offset of what it removes. 0x40 is 64, the place right after the archive
    // header, where the first try went.
    EXPECT_NE(printed.find("Offset: 0x00000040\n"), std::string::npos) << "the first try was removed";
    EXPECT_EQ(Entry(archive, "noise"), noise);
    // Archive header, entry header, "noise" and "n" with terminators, and the data make 4136
    // bytes; leftovers of the first try would make it longer.
    EXPECT_EQ(std::filesystem::file_size(path), 64u + 64 + 6 + 2 + 4000);

    // Without the flag the enlarged entry stays; with it, data that shrinks stays compressed.
    Quiet([&] { ASSERT_TRUE(archive.AddFile(Source("noise2", noise).c_str(), "", false)); });
    EXPECT_EQ(archive.GetEntries()->Get(1)->Method, static_cast<uint32_t>(method));
    Quiet([&] { ASSERT_TRUE(archive.AddFile(Source("text", archive_test::TextBytes(1, 5000)).c_str(), "", true)); });
    EXPECT_EQ(archive.GetEntries()->Get(2)->Method, static_cast<uint32_t>(method));
  }
}

// The retry takes the enlarged first try out again; when that removal fails, the first try
// is still in place and the addition stands: true, and the file is there (compressed), in
// the directory and on disk alike.
TEST_F(Maintenance, RetryWhoseRemovalFailsKeepsTheFirstTry) {
  const Bytes tiny = {'a', 'b'};
  for (int method : {MethodZlib, MethodBlock}) {
    SCOPED_TRACE(method);
    std::filesystem::remove(path);
    TrovexArchive archive;
    ASSERT_TRUE(archive.Open(path.c_str()));
    archive.SetMethod(method);
    uint32_t packed = 0;
    // The budget has to be exact, so the packed size must be known before the addition. It is
    // found by compressing the same two bytes separately.
    if (method == MethodZlib) {
      packed = static_cast<uint32_t>(archive_test::ZlibCompress(tiny).size());
    } else {
      Quiet([&] { FileBuffer stream(BlockEncode(tiny.data(), 2, &packed)); });
    }
    // The first try writes its entry (64 + "tiny" + "" + data) and the header; the header of
    // the new archive the removal writes beside is the next write.
    const int64_t firstTry = 64 + 5 + 1 + packed + 64;
    // Ten bytes into the 64-byte header of the removal's new archive the writing fails. With a
    // 10-byte stream, firstTry is 64 + 5 + 1 + 10 + 64 = 144 and the budget 154.
    SetArchiveWriteBudget(firstTry + 10);
    bool added = false;
    Quiet([&] { added = archive.AddFile(Source("tiny", tiny).c_str(), "", true); });
    SetArchiveWriteBudget(-1);
    EXPECT_TRUE(added);
    ASSERT_EQ(archive.GetEntries()->Count(), 1);
    EXPECT_EQ(archive.GetEntries()->Get(0)->Method, static_cast<uint32_t>(method));
    EXPECT_EQ(Entry(archive, "tiny"), tiny);
    // firstTry counts the header rewrite, which lands on the 64 bytes already in the file. The
    // length therefore equals firstTry, 144 in the case of a 10-byte stream.
    EXPECT_EQ(std::filesystem::file_size(path), static_cast<uintmax_t>(64 + firstTry - 64));
    // The two files are the archive and the source.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2) << "no file left beside";
    TrovexArchive reopened;
    ASSERT_TRUE(reopened.Open(path.c_str()));
    ASSERT_EQ(reopened.GetEntries()->Count(), 1);
    EXPECT_EQ(Entry(reopened, "tiny"), tiny);
  }
}

TEST_F(Maintenance, RemovingMovesLaterEntriesDownAndPrintsThreeLines) {
  TrovexArchive archive;
  ASSERT_TRUE(archive.Open(path.c_str()));
  AddThree(archive);
  // The reference stays valid across the removal, and the checks below read the updated list
  // through it.
  const TrovexEntryList& list = *archive.GetEntries();
  // The first entry starts at 64, so this is its whole size: 1078 bytes, with the second entry at
  // 1142. After the removal the second must be at 1142 - 1078 = 64.
  const int32_t firstSize = list.Get(1)->Offset - 64;
  const int32_t second = list.Get(1)->Offset;
  const int32_t third = list.Get(2)->Offset;
  const auto length = static_cast<int64_t>(std::filesystem::file_size(path));

  const std::string printed = Quiet([&] { ASSERT_TRUE(archive.RemoveEntry("one.txt")); });
  EXPECT_EQ(printed, "Offset: 0x00000040\nFilesize: " + std::to_string(length) +
                         "\nfh.Entrysize: " + std::to_string(firstSize) + "\n");
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list.Get(0)->Offset, second - firstSize);
  EXPECT_EQ(list.Get(1)->Offset, third - firstSize);
  EXPECT_EQ(std::filesystem::file_size(path), static_cast<uintmax_t>(length - firstSize));
  // Read through the same open archive, so its offsets and its file must both have switched to the
  // new state.
  EXPECT_EQ(Entry(archive, "two.txt"), archive_test::TextBytes(2, 2000));
  EXPECT_EQ(Entry(archive, "three.txt"), archive_test::TextBytes(3, 3000));

  TrovexArchive reopened;
  ASSERT_TRUE(reopened.Open(path.c_str()));
  EXPECT_EQ(reopened.GetEntries()->Get(1)->Offset, third - firstSize);
  EXPECT_EQ(Entry(reopened, "three.txt"), archive_test::TextBytes(3, 3000));
}

TEST_F(Maintenance, RemovingEverythingLeavesTheOriginalHeader) {
  TrovexArchive archive;
  ASSERT_TRUE(archive.Open(path.c_str()));
  // Taken before the first addition; the final comparison then covers the header as well as the
  // length.
  const Bytes fresh = archive_test::ReadFile(path);
  AddThree(archive);
  Quiet([&] {
    ASSERT_TRUE(archive.RemoveEntryAt(2));  // the last: nothing moves
    // Index 0 is now one.txt, and its removal shifts two.txt from index 1 to 0.
    ASSERT_TRUE(archive.RemoveEntryAt(0));
    ASSERT_TRUE(archive.RemoveEntry("two.txt"));
  });
  EXPECT_EQ(archive.GetEntries()->Count(), 0);
  EXPECT_EQ(archive_test::ReadFile(path), fresh);
}

TEST_F(Maintenance, RemovingAcrossSeveralCopyChunks) {
  TrovexArchive archive;
  ASSERT_TRUE(archive.Open(path.c_str()));
  archive.SetMethod(MethodStored);
  // Long enough that the data to be moved does not go in one short copy, and random so that a
  // repeated or misplaced run would show.
  const Bytes big = archive_test::RandomBytes(8, 200000);
  ASSERT_TRUE(archive.AddFile(Source("small", {1, 2}).c_str(), "", false));
  ASSERT_TRUE(archive.AddFile(Source("big", big).c_str(), "", false));
  ASSERT_TRUE(archive.AddFile(Source("tail", {3}).c_str(), "", false));
  // Takes out 64 + 6 + 1 + 2 = 73 bytes, so big moves from 137 down to 64, a shift far smaller
  // than its own length.
  Quiet([&] { ASSERT_TRUE(archive.RemoveEntry("small")); });
  EXPECT_EQ(Entry(archive, "big"), big);
  EXPECT_EQ(Entry(archive, "tail"), Bytes{3});
}

TEST_F(Maintenance, ExtractWritesExactlyTheEntry) {
  TrovexArchive archive;
  ASSERT_TRUE(archive.Open(path.c_str()));
  AddThree(archive);
  std::filesystem::create_directories(dir.path() / "out");
  // The trailing slash matters: the entry name is put directly after this string.
  const std::string out = dir / "out/";
  for (const char* name : {"one.txt", "two.txt", "three.txt"}) {
    EXPECT_TRUE(archive.ExtractEntry(name, out.c_str()));
    EXPECT_EQ(archive_test::ReadFile(out + name), Entry(archive, name));
  }
  EXPECT_FALSE(archive.ExtractEntry("absent", out.c_str()));
  EXPECT_FALSE(std::filesystem::exists(out + "absent"));
  // Missing target folders are not created, so the extraction fails.
  EXPECT_FALSE(archive.ExtractEntry("one.txt", (dir / "no/such/dir/").c_str()));
}

// A block entry is written out as it is decoded: damage found well after the first pieces
// were written leaves the file that was there as it was, and nothing beside it.
TEST_F(Maintenance, ExtractOfAnEntryDamagedLateLeavesTheOldFile) {
  // Text first, then noise that hardly packs: the last few thousand bytes of the stream then
  // belong to the end of the 4 MB, and damage there is met late.
  Bytes data = archive_test::TextBytes(51, 3 << 20);
  const Bytes noise = archive_test::RandomBytes(52, 1 << 20);
  data.insert(data.end(), noise.begin(), noise.end());
  {
    // In a scope of its own, so that the archive is closed before its file is read and overwritten
    // below.
    TrovexArchive archive;
    ASSERT_TRUE(archive.Open(path.c_str()));
    archive.SetMethod(MethodBlock);
    Quiet([&] { ASSERT_TRUE(archive.AddFile(Source("big.txt", data).c_str(), "", false)); });
  }
  Bytes image = archive_test::ReadFile(path);
  // The archive and entry headers at the front stay intact, so Open still succeeds and the damage
  // appears only while decoding.
  std::fill(image.end() - 3000, image.end() - 1000, 0xFF);  // codes above next, late in the stream
  archive_test::WriteFile(path, image);

  const std::filesystem::path out = dir.path() / "out";
  std::filesystem::create_directories(out);
  archive_test::WriteFile(out / "big.txt", std::string("what was there"));
  TrovexArchive archive;
  ASSERT_TRUE(archive.Open(path.c_str()));
  size_t delivered = 0;
  // The callback receives the decoded pieces in turn, and returning true asks for more. The total
  // shows how much went out before the error.
  EXPECT_FALSE(archive.ReadEntryTo(0, [&](const unsigned char*, size_t size) {
    delivered += size;
    return true;
  }));
  EXPECT_GT(delivered, size_t{3} << 20) << "the damage is found late";
  EXPECT_FALSE(archive.ExtractEntry("big.txt", (out.string() + "/").c_str()));
  EXPECT_STREQ(archive.LastError(), "damaged block stream");
  EXPECT_EQ(archive_test::ReadFile(out / "big.txt"),
            Bytes(std::string_view("what was there").begin(), std::string_view("what was there").end()));
  // One file, the old big.txt: the partly written output has been removed.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out), std::filesystem::directory_iterator()), 1);
}

// A link already in the target directory, symbolic or hard, is replaced by the extracted
// file: the file it points at outside stays as it was (it used to be overwritten).
TEST_F(Maintenance, ExtractReplacesLinksInsteadOfWritingThroughThem) {
  TrovexArchive archive;
  ASSERT_TRUE(archive.Open(path.c_str()));
  AddThree(archive);
  const std::filesystem::path out = dir.path() / "out";
  std::filesystem::create_directories(out);
  const Bytes outside{'k', 'e', 'e', 'p'};
  archive_test::WriteFile(dir / "outside", outside);
  std::filesystem::create_symlink(dir.path() / "outside", out / "one.txt");
  // A hard link shares its data with the file outside, so writing into it in place would change
  // that file too.
  std::filesystem::create_hard_link(dir.path() / "outside", out / "two.txt");
  std::filesystem::create_symlink(dir.path() / "nowhere", out / "three.txt");  // dangling

  for (const char* name : {"one.txt", "two.txt", "three.txt"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(archive.ExtractEntry(name, (out.string() + "/").c_str())) << archive.LastError();
    // symlink_status does not follow links, so this looks at the name itself and would fail if the
    // link were still there.
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(out / name)));
    EXPECT_EQ(archive_test::ReadFile(out / name), Entry(archive, name));
  }
  EXPECT_EQ(archive_test::ReadFile(dir / "outside"), outside);
  // Writing through the dangling link would have created this file.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "nowhere"));
  // Nothing but the three files is left behind in the directory.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out), {}), 3);
}

// A target that cannot be replaced (a directory of that name) is refused, and the failed
// extraction leaves no file of its own behind.
TEST_F(Maintenance, ExtractOverADirectoryFailsCleanly) {
  TrovexArchive archive;
  ASSERT_TRUE(archive.Open(path.c_str()));
  AddThree(archive);
  const std::filesystem::path out = dir.path() / "out";
  // A directory takes the place of the target file, and a file cannot be renamed over a directory.
  std::filesystem::create_directories(out / "one.txt");
  EXPECT_FALSE(archive.ExtractEntry("one.txt", (out.string() + "/").c_str()));
  EXPECT_STRNE(archive.LastError(), "");
  EXPECT_TRUE(std::filesystem::is_directory(out / "one.txt"));
  // The one item is that directory, so no temporary output remains.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out), {}), 1);
}

TEST_F(Maintenance, ExtractRefusesNamesThatLeaveTheDirectory) {
  std::filesystem::create_directories(dir.path() / "out");
  std::vector<archive_test::RawEntry> entries;
  // Names with either separator, the two dot names and the empty name: none is a plain file name
  // inside the target directory.
  for (const char* name : {"../escape", "sub/x", "back\\slash", ".", "..", ""}) {
    entries.push_back({.name = name, .data = {'!'}});
  }
  TrovexArchive archive;
  // Opening accepts such names; it is extraction that refuses them.
  ASSERT_TRUE(archive.OpenMemory(archive_test::BuildArchive(entries)));
  for (const auto& e : entries) {
    SCOPED_TRACE(e.name);
    EXPECT_FALSE(archive.ExtractEntry(e.name.c_str(), (dir / "out/").c_str()));
  }
  // This is where "../escape" would land, one level above out.
  EXPECT_FALSE(std::filesystem::exists(dir / "escape"));
  EXPECT_TRUE(std::filesystem::is_empty(dir.path() / "out"));
}

// ---- failures half way -------------------------------------------------------------------

// The new archive a removal renames into place keeps the old one's permissions exactly,
// also the bits the umask would take off a new file.
TEST_F(Maintenance, RemovalKeepsTheArchivesPermissions) {
  const mode_t umaskBefore = umask(022);
  for (const mode_t mode : {mode_t{0600}, mode_t{0640}, mode_t{0604}, mode_t{0666}, mode_t{0664}}) {
    SCOPED_TRACE(mode);
    const std::string modes = dir / ("modes-" + std::to_string(mode) + ".tvx");
    archive_test::WriteFile(modes, archive_test::BuildArchive({{.name = "a.txt", .data = {'a'}},
                                                              {.name = "b.txt", .data = {'b'}}}));
    ASSERT_EQ(chmod(modes.c_str(), mode), 0);
    TrovexArchive archive;
    ASSERT_TRUE(archive.Open(modes.c_str())) << archive.LastError();
    ASSERT_TRUE(archive.RemoveEntry("a.txt")) << archive.LastError();
    struct stat info;
    ASSERT_EQ(stat(modes.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, mode);
    EXPECT_EQ(archive.GetEntries()->Count(), 1);
  }
  umask(umaskBefore);
}

// With ExistingFile::Keep whatever is at the name stays (a file, a dangling link, a folder)
// and the reason says so; the archive is never the target, by any name, in either mode.
TEST_F(Maintenance, ExtractKeepsWhatIsThereAndNeverTheArchive) {
  TrovexArchive archive;
  ASSERT_TRUE(archive.Open(path.c_str()));
  AddThree(archive);
  const std::filesystem::path out = dir.path() / "out";
  std::filesystem::create_directories(out / "three.txt");
  archive_test::WriteFile(out / "one.txt", std::string("mine"));
  std::filesystem::create_symlink(dir.path() / "nowhere", out / "two.txt");
  const std::string folder = out.string() + "/";
  for (const char* name : {"one.txt", "two.txt", "three.txt"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(archive.ExtractEntry(name, folder.c_str(), TrovexArchive::ExistingFile::Keep));
    EXPECT_STREQ(archive.LastError(), TrovexArchive::kTargetExists);
  }
  EXPECT_EQ(archive_test::ReadFile(out / "one.txt"), Bytes({'m', 'i', 'n', 'e'}));
  EXPECT_TRUE(std::filesystem::is_symlink(out / "two.txt"));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "nowhere"));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out), {}), 3);
  std::filesystem::remove(out / "one.txt");
  ASSERT_TRUE(archive.ExtractEntry("one.txt", folder.c_str(), TrovexArchive::ExistingFile::Keep));
  EXPECT_EQ(archive_test::ReadFile(out / "one.txt"), Entry(archive, "one.txt"));

  // The archive's own file under an entry's name: a hard link in the folder.
  const Bytes image = archive_test::ReadFile(path);
  std::filesystem::create_hard_link(path, out / "two.txt.lnk");
  std::filesystem::remove(out / "two.txt");
  std::filesystem::create_hard_link(path, out / "two.txt");
  for (const auto existing : {TrovexArchive::ExistingFile::Replace, TrovexArchive::ExistingFile::Keep}) {
    EXPECT_FALSE(archive.ExtractEntry("two.txt", folder.c_str(), existing));
    EXPECT_EQ(archive_test::ReadFile(out / "two.txt"), image);
  }
  EXPECT_EQ(archive_test::ReadFile(path), image);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out), {}), 4) << "nothing left beside";
}

// A name that folds equal to an entry's is refused with both names; the very same name keeps
// its own reason; an archive that holds such a pair already reads both.
TEST_F(Maintenance, NamesDifferingOnlyInCaseAreRefused) {
  TrovexArchive archive;
  ASSERT_TRUE(archive.Open(path.c_str()));
  std::filesystem::create_directories(dir.path() / "b");
  ASSERT_TRUE(archive.AddFile(Source("Photo.JPG", {'1'}).c_str(), "", false));
  ASSERT_TRUE(archive.AddFile(Source("\xc3\xa4.jpg", {'2'}).c_str(), "", false));
  const Bytes before = archive_test::ReadFile(path);
  const struct {
    const char* name;
    const char* reason;
  } cases[] = {
      {"photo.jpg", "'photo.jpg' and 'Photo.JPG' differ only in case"},
      {"PHOTO.jpg", "'PHOTO.jpg' and 'Photo.JPG' differ only in case"},
      {"\xc3\x84.JPG", "'\xc3\x84.JPG' and '\xc3\xa4.jpg' differ only in case"},
      {"Photo.JPG", "an entry of that name exists"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(archive.AddFile(Source(std::string("b/") + c.name, {'3'}).c_str(), "", false));
    EXPECT_NE(std::string(archive.LastError()).find(c.reason), std::string::npos) << archive.LastError();
    EXPECT_EQ(archive_test::ReadFile(path), before);
    EXPECT_EQ(archive.GetEntries()->Count(), 2);
  }

  TrovexArchive old;
  ASSERT_TRUE(old.OpenMemory(archive_test::BuildArchive({{.name = "A.txt", .data = {'1'}}, {.name = "a.txt", .data = {'2'}}})));
  EXPECT_EQ(old.FindEntry("A.txt"), 0);
  EXPECT_EQ(old.FindEntry("a.txt"), 1);
  EXPECT_EQ(Entry(old, "a.txt"), Bytes{'2'});
}

// Two objects changing one archive in turn: each change reads what the other made since
// (the directory is read again only when the file is not as this object left it).
TEST_F(Maintenance, ChangesOfAnotherObjectBetweenAdditionsAreSeen) {
  TrovexArchive a, b;
  ASSERT_TRUE(a.Open(path.c_str()));
  ASSERT_TRUE(a.AddFile(Source("one", {'1'}).c_str(), "", false));
  ASSERT_TRUE(b.Open(path.c_str()));
  ASSERT_TRUE(a.AddFile(Source("two", {'2'}).c_str(), "", false));
  ASSERT_TRUE(b.AddFile(Source("Three", {'3'}).c_str(), "", false));
  EXPECT_FALSE(a.AddFile(Source("three", {'4'}).c_str(), "", false)) << "a sees b's entry";
  EXPECT_NE(std::string(a.LastError()).find("'three' and 'Three'"), std::string::npos) << a.LastError();
  Quiet([&] { ASSERT_TRUE(b.RemoveEntry("one")); });
  ASSERT_TRUE(a.AddFile(Source("four", {'5'}).c_str(), "", false));
  TrovexArchive reread;
  ASSERT_TRUE(reread.OpenReadOnly(path.c_str()));
  ASSERT_EQ(reread.GetEntries()->Count(), 3);
  EXPECT_EQ(Entry(reread, "two"), Bytes{'2'});
  EXPECT_EQ(Entry(reread, "Three"), Bytes{'3'});
  EXPECT_EQ(Entry(reread, "four"), Bytes{'5'});
  EXPECT_EQ(reread.FindEntry("one"), -1);
  Quiet([&] { ASSERT_TRUE(b.RemoveEntry("four")); });
  EXPECT_EQ(b.GetEntries()->Count(), 2);
}

TEST_F(Maintenance, AddThatFailsWritingIsCutBack) {
  TrovexArchive archive;
  ASSERT_TRUE(archive.Open(path.c_str()));
  AddThree(archive);
  const Bytes before = archive_test::ReadFile(path);
  // Random, so that compressed output too is far longer than the largest budget of 100000 bytes;
  // otherwise the late failure would not happen.
  const std::string big = Source("big", archive_test::RandomBytes(1, 300000));
  for (int method : {MethodStored, MethodZlib, MethodBlock}) {
    archive.SetMethod(method);
    // Fail in the entry header, in the names, and early and late in the data.
    for (int64_t budget : {10, 64 + 4, 200, 100000}) {
      SCOPED_TRACE(testing::Message() << "method " << method << " budget " << budget);
      // 10 ends inside the 64-byte entry header and 68 four bytes into the five bytes of names
      // ("big" and an empty annotation, both terminated). 200 ends soon after the data begins.
      SetArchiveWriteBudget(budget);
      Quiet([&] { EXPECT_FALSE(archive.AddFile(big.c_str(), "", false)); });
      SetArchiveWriteBudget(-1);
      // Comparing whole files shows both that the added bytes are cut off and that the header
      // still has the old count.
      EXPECT_EQ(archive_test::ReadFile(path), before);
      EXPECT_EQ(archive.GetEntries()->Count(), 3);
    }
  }
  archive.SetMethod(MethodStored);
  ASSERT_TRUE(archive.AddFile(big.c_str(), "", false)) << "the archive is still usable";
  TrovexArchive reopened;
  ASSERT_TRUE(reopened.Open(path.c_str()));
  EXPECT_EQ(reopened.GetEntries()->Count(), 4);
}

// A file written to while it is added, between two of the pieces it is read in, is refused
// whichever way it changed, with every method: what was read would be a mix of two versions.
// The archive stays byte for byte as it was and takes the next addition.
TEST_F(Maintenance, FileThatChangesWhileItIsAddedIsRefused) {
  const Bytes original = archive_test::TextBytes(41, 3 << 20);  // several pieces
  // Same length as the original, so the in-place rewrite cannot be noticed by size.
  const Bytes other = archive_test::TextBytes(42, original.size());
  // Each change gets its own write descriptor on the file, separate from the one AddFile reads
  // through. The last one touches offset 10, which lies in a piece already read, so rereading the
  // remainder would not reveal it.
  const struct {
    const char* what;
    std::function<void(int fd)> change;
  } changes[] = {
      {"grows", [&](int fd) { ASSERT_EQ(pwrite(fd, "more", 4, static_cast<off_t>(original.size())), 4); }},
      {"shrinks", [&](int fd) { ASSERT_EQ(ftruncate(fd, static_cast<off_t>(original.size() / 2)), 0); }},
      {"shrinks by one byte", [&](int fd) { ASSERT_EQ(ftruncate(fd, static_cast<off_t>(original.size() - 1)), 0); }},
      {"rewritten in place, same size",
       [&](int fd) { ASSERT_EQ(pwrite(fd, other.data(), other.size(), 0), static_cast<ssize_t>(other.size())); }},
      {"one byte already read rewritten", [&](int fd) { ASSERT_EQ(pwrite(fd, "#", 1, 10), 1); }},
  };
  TrovexArchive archive;
  ASSERT_TRUE(archive.Open(path.c_str()));
  AddThree(archive);
  const Bytes before = archive_test::ReadFile(path);
  for (int method : {MethodStored, MethodZlib, MethodBlock}) {
    for (const auto& c : changes) {
      SCOPED_TRACE(testing::Message() << "method " << method << ", the file " << c.what);
      // Written anew for every case, because the previous case has changed it.
      const std::string file = Source("changing.txt", original);
      // Last written an hour ago, as a file being added usually was: a write now moves its
      // time however coarse the file system's clock is.
      const timespec anHourAgo[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
      ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), anHourAgo, 0), 0);
      int hookCalls = 0;
      SetArchiveAddPieceHook([&](uint64_t) {
        // The hook is called again for later pieces, but the change is to be made once, at the
        // first call.
        if (hookCalls++ != 0) return;
        const int fd = open(file.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        c.change(fd);
        close(fd);
      });
      archive.SetMethod(method);
      Quiet([&] { EXPECT_FALSE(archive.AddFile(file.c_str(), "", false)); });
      // Removed inside the loop because the hook refers to file, hookCalls and c, which end with
      // this round.
      SetArchiveAddPieceHook({});
      EXPECT_STREQ(archive.LastError(), "the file changed while it was read");
      EXPECT_EQ(archive_test::ReadFile(path), before);
      EXPECT_EQ(archive.GetEntries()->Count(), 3);
    }
  }
  // Left alone, the same file goes in whole.
  const std::string file = Source("changing.txt", original);
  // The method is still MethodBlock from the last round, and the hook is gone.
  Quiet([&] { ASSERT_TRUE(archive.AddFile(file.c_str(), "", false)) << archive.LastError(); });
  EXPECT_EQ(Entry(archive, "changing.txt"), original);
}

TEST_F(Maintenance, HeaderWriteFailureRollsBackAnAdd) {
  TrovexArchive archive;
  ASSERT_TRUE(archive.Open(path.c_str()));
  const Bytes before = archive_test::ReadFile(path);
  const std::string file = Source("f", Bytes(100, 'f'));
  // Stored, so the entry's size is known exactly: 64 + 2 + 1 + 100 = 167, which is the whole
  // budget.
  archive.SetMethod(MethodStored);
  SetArchiveWriteBudget(64 + 2 + 1 + 100);  // the entry fits, the header rewrite does not
  EXPECT_FALSE(archive.AddFile(file.c_str(), "", false));
  // The entry had been written in full; without its header update it must be taken off again,
  // leaving the 64-byte empty archive.
  EXPECT_EQ(archive_test::ReadFile(path), before);
  EXPECT_EQ(archive.GetEntries()->Count(), 0);
}

TEST_F(Maintenance, RemovalThatFailsIsUndone) {
  const Bytes big = archive_test::RandomBytes(8, 200000);
  // Budgets count bytes of the new archive that removal writes: 64 for the header, 200069 for big,
  // then tail. 100 thus stops 36 bytes into big's entry header, and 200134 stops one byte into
  // tail's entry.
  const struct {
    const char* what;
    int64_t budget;
    bool failCut;
  } cases[] = {
      {"new header", 10, false},
      {"early in the later entries", 100, false},
      {"late in the later entries", 65536 * 2 + 5, false},
      {"last entry", 64 + (64 + 4 + 200000) + 2, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(path);
    TrovexArchive archive;
    ASSERT_TRUE(archive.Open(path.c_str()));
    archive.SetMethod(MethodStored);
    ASSERT_TRUE(archive.AddFile(Source("small", {1, 2}).c_str(), "", false));
    ASSERT_TRUE(archive.AddFile(Source("big", big).c_str(), "", false));
    ASSERT_TRUE(archive.AddFile(Source("tail", {3}).c_str(), "", false));
    const Bytes before = archive_test::ReadFile(path);
    SetArchiveWriteBudget(c.budget, c.failCut);
    Quiet([&] { EXPECT_FALSE(archive.RemoveEntry("small")); });
    SetArchiveWriteBudget(-1);
    // Running out of budget is reported like a full disk, with the system's own text for that
    // error.
    EXPECT_STREQ(archive.LastError(), "cannot write the new archive: No space left on device");
    EXPECT_EQ(archive_test::ReadFile(path), before);
    // The archive and the three source files.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 4) << "no file left beside";
    EXPECT_EQ(archive.GetEntries()->Count(), 3);
    EXPECT_EQ(Entry(archive, "tail"), Bytes{3});
    // The same removal succeeds once the limit is lifted, so the failure left nothing behind that
    // blocks a later change.
    Quiet([&] { EXPECT_TRUE(archive.RemoveEntry("small")); });
    EXPECT_EQ(Entry(archive, "big"), big);
  }
}

// A real write error: the file size limit makes the kernel refuse the data.
TEST_F(Maintenance, FileSizeLimitIsAFailedAddNotACorruptArchive) {
  TrovexArchive archive;
  ASSERT_TRUE(archive.Open(path.c_str()));
  AddThree(archive);
  const Bytes before = archive_test::ReadFile(path);
  const std::string big = Source("big", archive_test::RandomBytes(2, 500000));

  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  // By default SIGXFSZ ends the process. Ignored, the write past the limit returns an error that
  // AddFile can handle.
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit tight = old;
  // Leaves room for 100000 of the 500000 bytes, so the failure comes in the middle of the data.
  // Only the soft limit is lowered, which lets it be raised again below.
  tight.rlim_cur = before.size() + 100000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tight), 0);
  archive.SetMethod(MethodStored);
  const bool added = archive.AddFile(big.c_str(), "", false);
  // Limit and handler apply to the whole process, so they are put back before the result is
  // checked.
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);

  EXPECT_FALSE(added);
  EXPECT_EQ(archive_test::ReadFile(path), before);
  EXPECT_EQ(archive.GetEntries()->Count(), 3);
}

TEST_F(Maintenance, AdditionsReachingTwoGigabytesAreRefused) {
  // A sparse archive whose one entry ends just below 2^31 bytes.
  const uint32_t entrySize = (1u << 31) - 64 - 200;
  // The header claims the full size although no data is given. The packed size is the rest after
  // 64 bytes of entry header, 5 for "huge" and 1 for the empty annotation.
  Bytes image = archive_test::BuildArchive(
      {{.name = "huge", .data = {}, .entrysize = entrySize, .packedsize = entrySize - 64 - 6}});
  archive_test::WriteFile(path, image);
  // Extends the file with a hole to the claimed 2147483448 bytes, 200 short of 2^31, without
  // writing them.
  std::filesystem::resize_file(path, 64 + uintmax_t{entrySize});
  TrovexArchive archive;
  ASSERT_TRUE(archive.Open(path.c_str())) << archive.LastError();
  archive.SetMethod(MethodStored);
  // Takes 64 + 5 + 1 + 50 = 120 bytes, which leaves 80 below 2^31. The next file needs 64 + 6 + 1
  // + 100 = 171 and is refused.
  EXPECT_TRUE(archive.AddFile(Source("fits", Bytes(50, 'f')).c_str(), "", false));
  EXPECT_FALSE(archive.AddFile(Source("nofit", Bytes(100, 'n')).c_str(), "", false));
  EXPECT_EQ(archive.GetEntries()->Count(), 2);
  EXPECT_EQ(std::filesystem::file_size(path), 64u + entrySize + 64 + 5 + 1 + 50);
  archive.Close();
  std::filesystem::remove(path);
}

// Bytes after the last entry are an addition that never reached its commit: reading ignores
// them, UnfinishedBytes counts them and the next change, of either kind, cuts them off.
TEST_F(Maintenance, UnfinishedAdditionIsCutOffByTheNextChange) {
  const Bytes stray = {0xEE, 0xEF, 0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7};
  const Bytes a = archive_test::RandomBytes(1, 300), b = archive_test::RandomBytes(2, 200);
  // The same entries build the starting image and the expected one, so the final check can compare
  // the whole file.
  const archive_test::RawEntry entryA{.name = "a", .data = a}, entryB{.name = "b", .data = b};
  const struct {
    const char* what;
    std::function<bool(TrovexArchive&)> change;
    std::vector<archive_test::RawEntry> after;
  } cases[] = {
      {"add", [&](TrovexArchive& t) { return t.AddFile(Source("b", b).c_str(), "", false); }, {entryA, entryB}},
      {"remove the first", [](TrovexArchive& t) { return t.RemoveEntryAt(0); }, {entryB}},
      {"remove the last", [](TrovexArchive& t) { return t.RemoveEntry("b"); }, {entryA}},
      {"discard", [](TrovexArchive& t) { return t.DiscardUnfinished(); }, {entryA, entryB}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The add case starts with a alone, since b would be refused if its name were already there.
    Bytes image =
        archive_test::BuildArchive(std::string(c.what) == "add" ? std::vector{entryA} : std::vector{entryA, entryB});
    image.insert(image.end(), stray.begin(), stray.end());
    archive_test::WriteFile(path, image);
    TrovexArchive archive;
    ASSERT_TRUE(archive.Open(path.c_str()));
    EXPECT_EQ(archive.UnfinishedBytes(), static_cast<int64_t>(stray.size()));
    EXPECT_EQ(Entry(archive, "a"), a);
    // Stored, so that the added b matches the uncompressed data in the expected image.
    archive.SetMethod(MethodStored);
    Quiet([&] { ASSERT_TRUE(c.change(archive)) << archive.LastError(); });
    EXPECT_EQ(archive.UnfinishedBytes(), 0);
    archive.Close();
    // Equality with a freshly built archive shows that the stray bytes are gone and that later
    // entries were moved correctly.
    EXPECT_EQ(archive_test::ReadFile(path), archive_test::BuildArchive(c.after));
  }
}

}  // namespace

namespace {

// A block entry is packed as the file is read, a piece at a time, with strings that may
// still grow carried over to the next piece: the stream and the progress text are the ones
// the whole file at once gives, also with slot-limit strings across the pieces' edges.
TEST_F(Maintenance, BlockEntryPackedInPiecesIsTheWholeFilesStream) {
  Bytes data = archive_test::TextBytes(5, 5 << 20);
  // A run of 600000 equal bytes centred on the 2 MB mark, from 1797152 up to 2397152.
  std::fill(data.begin() + (2 << 20) - 300000, data.begin() + (2 << 20) + 300000, 'a');
  const std::string file = Source("big.txt", data);
  std::string whole;
  uint32_t length = 0;
  FileBuffer stream;
  // Encodes the whole file in one call. The stream and the printed text are the reference for the
  // piecewise addition below.
  whole = Quiet([&] { stream.reset(BlockEncode(data.data(), static_cast<uint32_t>(data.size()), &length)); });
  // Guards the test data: without this text in the output, the comparisons below would not cover
  // the slot-limit case.
  ASSERT_NE(whole.find("Aiee"), std::string::npos);

  TrovexArchive archive;
  ASSERT_TRUE(archive.Open(path.c_str()));
  archive.SetMethod(MethodBlock);
  // The progress text must match character for character, so carrying strings over between pieces
  // may not print anything extra.
  EXPECT_EQ(Quiet([&] { ASSERT_TRUE(archive.AddFile(file.c_str(), "", false)); }), whole);
  ASSERT_EQ(archive.GetEntries()->Get(0)->Packedsize, length);
  const Bytes image = archive_test::ReadFile(path);
  // Archive header, entry header, the name with its terminator and the terminator of the empty
  // annotation: 64 + 64 + 7 + 1 + 1 = 137.
  const size_t start = 64 + 64 + std::string("big.txt").size() + 1 + 1;
  // An ASSERT because the comparison below reads as many bytes from stream as the image has left;
  // a longer image would run past its end.
  ASSERT_EQ(image.size(), start + length);
  EXPECT_TRUE(std::equal(image.begin() + static_cast<std::ptrdiff_t>(start), image.end(), stream.get()));
  // Decoding gives back the original as well, so the stream is not merely the same but also
  // correct.
  EXPECT_EQ(Entry(archive, "big.txt"), data);
}

}  // namespace
