// ReadEntryTo: the entry's bytes handed over piece by piece are the bytes ReadEntryAt
// returns, a block entry comes through the decoder's window in several pieces, and damage
// or a receiver that refuses ends the read with a reason.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "archive/archive.h"
#include "tests/archive/test_support.h"

using archive_test::Bytes;

namespace {

// What one streamed read delivered. The piece count includes a refused piece, and so do the
// collected bytes.
struct Streamed {
  bool ok;
  Bytes bytes;
  size_t pieces;
};

// Reads one entry through a receiver that collects everything and refuses at call number refuseAt.
// The default is never reached, so such a read is never refused.
Streamed Stream(TrovexArchive& archive, int32_t index, size_t refuseAt = SIZE_MAX) {
  Streamed s{false, {}, 0};
  s.ok = archive.ReadEntryTo(index, [&](const unsigned char* bytes, size_t size) {
    s.bytes.insert(s.bytes.end(), bytes, bytes + size);
    // With refuseAt 2 the first call gives 1 < 2 and goes on, the second gives 2 < 2 and refuses,
    // leaving pieces at 2.
    return ++s.pieces < refuseAt;
  });
  return s;
}

// The expected bytes are the ones packed into the image, not a second read, so an error common to
// both ways of reading would still show.
TEST(EntryStream, EveryMethodStreamsWhatReadEntryAtReturns) {
  Bytes big = archive_test::TextBytes(1, 1500000);
  const Bytes noise = archive_test::RandomBytes(2, 700000);
  big.insert(big.end(), noise.begin(), noise.end());
  const Bytes text = archive_test::TextBytes(3, 5000);
  const Bytes image = archive_test::BuildArchive({
      {.name = "stored", .data = text},
      {.name = "zlib", .method = 4, .data = archive_test::ZlibCompress(text), .realsize = 5000},
      {.name = "block",
       .method = 1,
       .data = archive_test::BlockStream(big),
       .realsize = static_cast<int64_t>(big.size())},
      {.name = "empty", .method = 1, .data = archive_test::BlockStream({}), .realsize = 0},
  });
  TrovexArchive archive;
  ASSERT_TRUE(archive.OpenMemory(image));
  const struct {
    const char* name;
    // The empty case binds this reference to a temporary; brace initialization of the aggregate
    // keeps that temporary alive as long as the array.
    const Bytes& bytes;
    bool severalPieces;
  } cases[] = {{"stored", text, false}, {"zlib", text, false}, {"block", big, true}, {"empty", {}, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Streamed s = Stream(archive, archive.FindEntry(c.name));
    EXPECT_TRUE(s.ok) << archive.LastError();
    EXPECT_TRUE(s.bytes == c.bytes);
    // False covers no piece as well as one, so the empty entry may pass without the receiver being
    // called at all.
    EXPECT_EQ(s.pieces > 1, c.severalPieces) << s.pieces;
  }
}

TEST(EntryStream, DamageAndRefusalEndTheReadWithAReason) {
  const Bytes text = archive_test::TextBytes(4, 3000000);
  const Bytes block = archive_test::BlockStream(text);
  const Bytes cut(block.begin(), block.end() - 40);  // runs out of codes near the end
  // Apart from the intact first entry, each breaks one agreement: codes that run out, a size one
  // below the 3000000 the stream itself claims, and a stored size of 10 over 3 bytes of data.
  const Bytes image = archive_test::BuildArchive({
      {.name = "whole", .method = 1, .data = block, .realsize = 3000000},
      {.name = "cut", .method = 1, .data = cut, .realsize = 3000000},
      {.name = "claims less", .method = 1, .data = block, .realsize = 2999999},
      {.name = "stored", .data = {1, 2, 3}, .realsize = 10},
  });
  TrovexArchive archive;
  ASSERT_TRUE(archive.OpenMemory(image));
  const struct {
    // The refusal comes at the second piece, so the read has to carry on after an accepted piece
    // and then stop.
    const char* name;
    size_t refuseAt;
    const char* error;
  } cases[] = {
      {"whole", 2, "the receiver refused the bytes"},
      {"cut", SIZE_MAX, "damaged block stream"},
      {"claims less", SIZE_MAX, "block stream length differs from the entry's size"},
      {"stored", SIZE_MAX, "stored entry is longer than its data"},
      {"absent", SIZE_MAX, "no such entry"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // For "absent" the result of the failed lookup goes straight in as the index, so ReadEntryTo
    // itself has to turn it down.
    const Streamed s = Stream(archive, archive.FindEntry(c.name), c.refuseAt);
    EXPECT_FALSE(s.ok);
    EXPECT_STREQ(archive.LastError(), c.error);
    // Only the refusal has a known piece count. The other cases may hand over good pieces before
    // the error is found, so a receiver must not take bytes it got as proof of a complete entry.
    if (c.refuseAt != SIZE_MAX) {
      EXPECT_EQ(s.pieces, c.refuseAt) << "no piece after the refused one";
    }
  }
}

// From a file the packed bytes are mapped, not read: the mapping starts on a page boundary
// before the entry, sees an entry added by this very process, and a file cut short after
// it was opened ends the read with a reason, never a fault.
TEST(EntryStream, FromAFileTheStreamIsTheEntryEvenJustAddedOrCutShort) {
  archive_test::TempDir dir;
  Bytes big = archive_test::TextBytes(5, 900000);
  const Bytes noise = archive_test::RandomBytes(6, 300000);
  big.insert(big.end(), noise.begin(), noise.end());
  const std::string path = dir / "data.tvx";
  // The first entry's 4097 bytes are one more than a 4 KiB page, so data placed after it lies
  // beyond the file's first page.
  archive_test::WriteFile(path, archive_test::BuildArchive({
                                    {.name = "first", .data = archive_test::TextBytes(7, 4097)},
                                    {.name = "block",
                                     .method = 1,
                                     .data = archive_test::BlockStream(big),
                                     .realsize = static_cast<int64_t>(big.size())},
                                }));
  // The same bytes as the block entry, so one expected value serves both the entry that was there
  // at opening and the one added later.
  archive_test::WriteFile(dir / "added", big);

  TrovexArchive archive;
  ASSERT_TRUE(archive.Open(path.c_str())) << archive.LastError();
  // Has to come before AddFile, which packs with the method set at that time.
  archive.SetMethod(MethodBlock);
  ASSERT_TRUE(archive.AddFile((dir / "added").c_str(), "", false)) << archive.LastError();
  for (const char* name : {"block", "added"}) {
    SCOPED_TRACE(name);
    const Streamed s = Stream(archive, archive.FindEntry(name));
    EXPECT_TRUE(s.ok) << archive.LastError();
    EXPECT_TRUE(s.bytes == big);
    // The whole read must agree with the streamed one on the same open archive; FileBuffer
    // releases the returned buffer.
    FileBuffer whole(archive.ReadEntryAt(archive.FindEntry(name)));
    ASSERT_TRUE(whole);
    EXPECT_TRUE(std::equal(big.begin(), big.end(), whole.get()));
  }

  // Done last because the loop above needs the file whole. The archive stays open, so its entry
  // list still describes "added" at full length and the read itself must notice the lost end.
  std::filesystem::resize_file(path, std::filesystem::file_size(path) - 1000);
  const Streamed cut = Stream(archive, archive.FindEntry("added"));
  EXPECT_FALSE(cut.ok);
  EXPECT_STREQ(archive.LastError(), "short read");
}

}  // namespace
