// The archive output: the library's text for the user reaches whichever sink is set, byte
// for byte, and a sink set for a while gives the place back to the one before.
#include <gtest/gtest.h>

#include "archive/archive.h"
#include "tests/archive/test_support.h"

namespace {

TEST(ArchiveOutput, TextReachesTheInnermostSinkByteForByte) {
  const unsigned char dump[] = {'A', 0, 0xFF, '\n', '%', 'c'};
  const archive_test::CapturedOutput outer;
  {
    const archive_test::CapturedOutput inner;
    DumpBytes(dump, sizeof dump);
    EXPECT_EQ(inner.text(), std::string("A\0\xFF\n%c", 6)) << "every byte as it is, NULs and % included";
  }
  DumpBytes(dump, 1);
  uint32_t length = 0;
  FileBuffer stream(BlockEncode(dump, 3, &length));
  EXPECT_EQ(outer.text(), "A...") << "the outer sink again, once the inner one is gone";
}

}  // namespace
