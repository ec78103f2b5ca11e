// The picture list's text form: what a writer makes reads back as it was, and a damaged
// list is refused whole with the line that broke it.
#include "common/picture_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The rows cover a full entry, one with every optional field empty, and one with a date of year
// and month only and a caption outside ASCII.
TEST(PictureList, RoundTripKeepsEveryField) {
  const std::vector<ListedPicture> pictures{
      {1, "p0001.jpg", "IMG_1234.JPG", "2026-08-14 21:05:33", "IMG_1234.JPG", "The big screen, ready"},
      {1, "p0002.jpg", "", "", "", ""},
      {3, "f0001.jpg", "bridge.jpg", "2026-08", "bridge.jpg", "Säntis at dawn"},
  };
  const std::string text = FormatPictureList(pictures);
  const auto parsed = ParsePictureList(text);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(*parsed, pictures);
}

// A tab separates fields and a newline ends a row, so either one left in a text field would break
// the list. Each control character becomes one space: CR LF gives two, and ESC gives one while its
// "[31m" stays.
TEST(PictureList, ControlCharactersInTextFieldsBecomeSpaces) {
  const std::vector<ListedPicture> pictures{{1, "a.jpg", "", "", "odd\tname\n.jpg", "two\r\nlines\x1b[31m"}};
  const auto parsed = ParsePictureList(FormatPictureList(pictures));
  ASSERT_TRUE(parsed);
  ASSERT_EQ(parsed->size(), 1u);
  EXPECT_EQ((*parsed)[0].source, "odd name .jpg");
  EXPECT_EQ((*parsed)[0].caption, "two  lines [31m");
}

TEST(PictureList, AcceptsCommentsBlankLinesCrLfAndLaterFields) {
  // The row's empty fields are full view, date and source, which makes "first" the sixth field,
  // the caption. The two fields after it are ignored.
  const std::string text =
      "quorvia99 picture list 1\r\n"
      "# made by hand\r\n"
      "\r\n"
      "2\ta01.jpg\t\t\t\tfirst\textra\tfields\r\n";
  const auto parsed = ParsePictureList(text);
  ASSERT_TRUE(parsed);
  ASSERT_EQ(parsed->size(), 1u);
  EXPECT_EQ((*parsed)[0].category, 2);
  EXPECT_EQ((*parsed)[0].caption, "first");
}

TEST(PictureList, RefusesDamagedListsNamingTheLine) {
  struct Case {
    const char* text;
    const char* why;
  };
  const Case cases[] = {
      {"", "line 1: empty"},
      {"quorvia99 picture list 2\n", "line 1: not a picture list of a known version"},
      {"some other file\n1\ta.jpg\t\t\t\t\n", "line 1: not a picture list of a known version"},
      {"quorvia99 picture list 1\n1\ta.jpg\t\t\t\n", "line 2: fewer than six fields"},
      {"quorvia99 picture list 1\n0\ta.jpg\t\t\t\t\n", "line 2: category is not 1 to 5"},
      {"quorvia99 picture list 1\n12\ta.jpg\t\t\t\t\n", "line 2: category is not 1 to 5"},
      {"quorvia99 picture list 1\n1\t\t\t\t\t\n", "line 2: picture is not an entry name"},
      {"quorvia99 picture list 1\n1\t../etc/passwd\t\t\t\t\n", "line 2: picture is not an entry name"},
      {"quorvia99 picture list 1\n1\ta.jpg\tx\\y.jpg\t\t\t\n", "line 2: full view is not an entry name"},
      {"quorvia99 picture list 1\n#\n1\ta.jpg\t\t2026-13\t\t\n", "line 3: date is not YYYY-MM-DD HH:MM:SS"},
      {"quorvia99 picture list 1\n1\ta.jpg\t\t2026-08-1\t\t\n", "line 2: date is not YYYY-MM-DD HH:MM:SS"},
  };
  for (const Case& c : cases) {
    std::string why;
    EXPECT_FALSE(ParsePictureList(c.text, &why)) << c.text;
    EXPECT_EQ(why, c.why) << c.text;
  }
}

// Unlike an empty text, which is refused, this gives a result that holds no pictures.
TEST(PictureList, AFormatLineAloneIsAnEmptyList) {
  const auto parsed = ParsePictureList("quorvia99 picture list 1\n");
  ASSERT_TRUE(parsed);
  EXPECT_TRUE(parsed->empty());
}

}  // namespace

namespace {

// Counts the bytes that are not UTF-8 continuation bytes (binary 10xxxxxx). In e2 82 ac only e2
// counts, giving one code point. The text has to be valid UTF-8.
size_t CodePoints(const std::string& text) {
  size_t points = 0;
  for (unsigned char c : text) points += (c & 0xc0) != 0x80;
  return points;
}

std::string Repeat(std::string_view piece, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(PictureListLimits, LongCaptionsAreCutAtACodePointWithAMark) {
  const std::string cut = std::string(CaptionCutMark);
  struct Case {
    std::string caption;
    std::string expected;
  };
  // The limit is 1000 code points with the mark included, so a cut caption keeps 999 of its own.
  // In the fifth row 998 letters and one euro sign stay; in the last, 199 times five characters
  // plus "word" make 999.
  const Case cases[] = {
      {Repeat("a", 1000), Repeat("a", 1000)},                       // exactly the limit: as it is
      {Repeat("a", 1001), Repeat("a", 999) + cut},                  // one more: cut, the mark counted
      {Repeat("\xc3\xa9", 1500), Repeat("\xc3\xa9", 999) + cut},    // two-byte code points stay whole
      {Repeat("\xf0\x9f\x98\x80", 1001), Repeat("\xf0\x9f\x98\x80", 999) + cut},  // four-byte ones too
      {Repeat("a", 998) + Repeat("\xe2\x82\xac", 3), Repeat("a", 998) + "\xe2\x82\xac" + cut},
      {Repeat("word ", 200'000), Repeat("word ", 199) + "word" + cut},  // a megabyte
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caption.size());
    EXPECT_EQ(LimitCaption(c.caption), c.expected);
    EXPECT_LE(CodePoints(c.expected), CaptionMaxCodePoints);
    // Read from a list the same way, and written the same way: a written list reads back as it was.
    const std::string text = std::string(PictureListFormatLine) + "\n1\ta.jpg\t\t\t\t" + c.caption + "\n";
    // This text was put together by hand with the full caption, so the cut seen here is made by
    // the parser.
    const auto parsed = ParsePictureList(text);
    ASSERT_TRUE(parsed);
    ASSERT_EQ(parsed->size(), 1u);
    EXPECT_EQ((*parsed)[0].caption, c.expected);
    const auto again = ParsePictureList(FormatPictureList({{1, "a.jpg", "", "", "", c.caption}}));
    ASSERT_TRUE(again);
    // Here the caption also passes through the writer. A caption already cut is exactly at the
    // limit and must not be cut again.
    EXPECT_EQ(*again, *parsed);
  }
}

TEST(PictureListLimits, MoreRowsThanTheLimitAreRefusedNamingTheLine) {
  const std::string row = "1\ta.jpg\t\t\t\t\n";
  std::string text = std::string(PictureListFormatLine) + "\n# a comment and a blank line do not count\n\n";
  text += Repeat(row, PictureListMaxRows);
  const auto full = ParsePictureList(text);
  ASSERT_TRUE(full);
  EXPECT_EQ(full->size(), PictureListMaxRows);
  // One row too many refuses the whole list; the rows before it are not returned.
  text += row;
  std::string why;
  EXPECT_FALSE(ParsePictureList(text, &why));
  EXPECT_EQ(why, "line " + std::to_string(PictureListMaxRows + 4) + ": more than 100000 pictures");
}

}  // namespace
