// FileLoad through the global archive with the directory fallback.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "archive/archive.h"
#include "tests/archive/test_support.h"

using archive_test::Bytes;

namespace {

class FileLoadTest : public testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir.path() / "data" / "sub");
    archivePath = dir / "data.tvx";
    fallback = dir / "data/";
  }
  void TearDown() override { FileSystemShutdown(); }

  void Mount(const Bytes& image) {
    archive_test::WriteFile(archivePath, image);
    ASSERT_TRUE(FileSystemInit(archivePath.c_str(), fallback.c_str()));
  }
  void OnDisk(const std::string& name, const Bytes& bytes) { archive_test::WriteFile(fallback + name, bytes); }

  // Loads name; returns the bytes, or "absent" in *found.
  Bytes Load(const char* name, bool* found, int32_t* sizeOut = nullptr) {
    int32_t size = -12345;
    FileBuffer block(FileLoad(name, &size));
    *found = block != nullptr;
    if (sizeOut) *sizeOut = size;
    if (!block) {
      EXPECT_EQ(size, -12345) << "size untouched when nothing is returned";
      return {};
    }
    return Bytes(block.get(), block.get() + size);
  }

  archive_test::TempDir dir;
  std::string archivePath;
  std::string fallback;
};

TEST_F(FileLoadTest, ArchiveFirstThenDisk) {
  Mount(archive_test::BuildArchive({{.name = "both.tga", .data = {'A'}},
                                    {.name = "packed.txt", .method = 4,
                                     .data = archive_test::ZlibCompress(archive_test::TextBytes(1, 900)), .realsize = 900}}));
  OnDisk("both.tga", {'D'});
  OnDisk("only-disk.wav", {'W', 'A', 'V'});
  bool found;
  EXPECT_EQ(Load("both.tga", &found), Bytes{'A'});
  EXPECT_EQ(Load("packed.txt", &found), archive_test::TextBytes(1, 900));
  EXPECT_EQ(Load("only-disk.wav", &found), (Bytes{'W', 'A', 'V'}));
  Load("nowhere.jpg", &found);
  EXPECT_FALSE(found);
}

// Threads loading at the same time share one archive stream: each must still get exactly
// its own entry's bytes, from stored and zlib entries alike.
TEST_F(FileLoadTest, LoadsFromSeveralThreadsAtOnceGetTheirOwnBytes) {
  std::vector<archive_test::RawEntry> entries;
  std::vector<Bytes> contents;
  for (int i = 0; i < 8; ++i) {
    contents.push_back(archive_test::TextBytes(static_cast<uint32_t>(i + 1), static_cast<size_t>(20000 + 1000 * i)));
    const bool zlib = i % 2 == 1;
    entries.push_back({.name = "e" + std::to_string(i),
                       .method = zlib ? 4u : 2u,
                       .data = zlib ? archive_test::ZlibCompress(contents.back()) : contents.back(),
                       .realsize = static_cast<int64_t>(contents.back().size())});
  }
  Mount(archive_test::BuildArchive(entries));
  std::vector<int> wrong(4, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 50; ++round) {
        const int i = (t + round) % 8;
        int32_t size = 0;
        FileBuffer block(FileLoad(("e" + std::to_string(i)).c_str(), &size));
        if (!block || Bytes(block.get(), block.get() + size) != contents[static_cast<size_t>(i)]) ++wrong[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

TEST_F(FileLoadTest, UnreadableEntriesFallBackToDisk) {
  const Bytes text = archive_test::TextBytes(2, 400);
  Mount(archive_test::BuildArchive({
      {.name = "odd.tga", .method = 8, .data = {1}},
      {.name = "broken.jpg", .method = 4, .data = {0x78, 0x9C, 1, 2, 3}, .realsize = 400},
      {.name = "broken-too.jpg", .method = 1, .data = {'N', 'E', 'O', 'N', 5, 0, 0, 0, 0}, .realsize = 5},
  }));
  OnDisk("odd.tga", {'o'});
  OnDisk("broken.jpg", text);
  bool found;
  EXPECT_EQ(Load("odd.tga", &found), Bytes{'o'});
  EXPECT_EQ(Load("broken.jpg", &found), text);
  Load("broken-too.jpg", &found);
  EXPECT_FALSE(found);
}

TEST_F(FileLoadTest, ZeroLengthFilesAreNonNullBlocks) {
  Mount(archive_test::BuildArchive({{.name = "empty-entry"}}));
  OnDisk("empty-file", {});
  bool found;
  int32_t size;
  Load("empty-entry", &found, &size);
  EXPECT_TRUE(found);
  EXPECT_EQ(size, 0);
  Load("empty-file", &found, &size);
  EXPECT_TRUE(found);
  EXPECT_EQ(size, 0);
}

TEST_F(FileLoadTest, NamesAreExactAndDirectoriesOnlyOnDisk) {
  Mount(archive_test::BuildArchive({{.name = "Logo.tga", .data = {'L'}}}));
  OnDisk("sub/deep.tga", {'d'});
  bool found;
  Load("logo.tga", &found);
  EXPECT_FALSE(found) << "the archive look-up is case-sensitive";
  EXPECT_EQ(Load("sub/deep.tga", &found), Bytes{'d'});
}

TEST_F(FileLoadTest, MissingArchiveIsCreatedEmpty) {
  ASSERT_TRUE(FileSystemInit(archivePath.c_str(), fallback.c_str()));
  EXPECT_EQ(std::filesystem::file_size(archivePath), 64u);
  OnDisk("x", {'x'});
  bool found;
  EXPECT_EQ(Load("x", &found), Bytes{'x'});
}

TEST_F(FileLoadTest, MountFailsForForeignOrDamagedArchives) {
  archive_test::WriteFile(archivePath, std::string("PK\3\4 not ours at all, and long enough to hold a header ......."));
  EXPECT_FALSE(FileSystemInit(archivePath.c_str(), fallback.c_str()));
  OnDisk("x", {'x'});
  bool found;
  Load("x", &found);
  EXPECT_FALSE(found) << "the fallback directory stays empty after a failed mount";
  archive_test::WriteFile(archivePath, archive_test::BuildArchive({{.name = "a"}}, 2));
  EXPECT_FALSE(FileSystemInit(archivePath.c_str(), fallback.c_str()));
}

TEST_F(FileLoadTest, OverlongPathsFindNothing) {
  const std::string longDirectory(1100, 'd');
  EXPECT_FALSE(FileSystemInit(archivePath.c_str(), longDirectory.c_str()));
  Mount(archive_test::ArchiveHeader(0));
  const std::string longName(1024 - fallback.size(), 'n');
  bool found;
  Load(longName.c_str(), &found);
  EXPECT_FALSE(found);
}

TEST_F(FileLoadTest, ShutdownAllowsAFreshMount) {
  Mount(archive_test::BuildArchive({{.name = "a", .data = {1}}}));
  FileSystemShutdown();
  bool found;
  Load("a", &found);
  EXPECT_FALSE(found);
  Mount(archive_test::BuildArchive({{.name = "a", .data = {2}}}));
  EXPECT_EQ(Load("a", &found), Bytes{2});
}

}  // namespace
