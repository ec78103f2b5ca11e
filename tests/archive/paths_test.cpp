/*
 * Checks the helpers that convert separators, split a path after its last slash and decide which
 * names may serve as entry names. The returned strings go through Take, which holds each in a
 * CharBuffer and compares a copy, with a null shown as text.
 */
#include <gtest/gtest.h>

#include "archive/archive.h"

namespace {

std::string Take(char* s) {
  CharBuffer owned(s);
  return owned ? std::string(owned.get()) : std::string("<null>");
}

TEST(Paths, ConvertSeparatorsReplacesBothKinds) {
  EXPECT_EQ(Take(ConvertSeparators("a\\b/c\\d.tga", '/')), "a/b/c/d.tga");
  EXPECT_EQ(Take(ConvertSeparators("a\\b/c", '|')), "a|b|c");
  EXPECT_EQ(Take(ConvertSeparators("", '/')), "");
}

TEST(Paths, BaseNameAndDirectoryPart) {
  const struct {
    const char* path;
    const char* base;
    const char* directory;
  } cases[] = {
      {"data/pics/party.jpg", "party.jpg", "data/pics/"},
      {"party.jpg", "party.jpg", ""},
      {"dir/", "", "dir/"},
      {"/abs", "abs", "/"},
      {"back\\slash", "back\\slash", ""},  // only the slash is looked for
      {"", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(Take(BaseName(c.path)), c.base);
    EXPECT_EQ(Take(DirectoryPart(c.path)), c.directory);
  }
}

// Names made of one or two dots are refused as a whole, so "..." and "..a" still pass.
TEST(Paths, SafeEntryNames) {
  for (const char* good : {"a.tga", "x", "...", "..a", "name with spaces"}) EXPECT_TRUE(IsSafeEntryName(good)) << good;
  for (const char* bad : {"", ".", "..", "../x", "a/b", "a\\b", "/abs"}) EXPECT_FALSE(IsSafeEntryName(bad)) << bad;
}

}  // namespace
