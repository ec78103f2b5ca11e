// Case folding of entry names (as file systems that ignore case compare them) and the
// escaping of names for a terminal.
#include <gtest/gtest.h>

#include <clocale>

#include "archive/archive.h"

namespace {

TEST(Names, FoldingJoinsWhatCaseIgnoringFileSystemsJoin) {
  const struct {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"Photo.JPG", "photo.jpg", true},
      {"\xc3\x84.jpg", "\xc3\xa4.jpg", true},                                 // Ä ä
      {"\xc3\x89T\xc3\x89", "\xc3\xa9t\xc3\xa9", true},                        // ÉTÉ été
      {"\xce\xa3\xce\x9f\xce\xa6\xce\x8a\xce\x91", "\xcf\x83\xce\xbf\xcf\x86\xce\xaf\xce\xb1", true},  // ΣΟΦΊΑ σοφία
      {"\xcf\x82", "\xcf\x83", true},                                          // final sigma, sigma
      {"\xd0\x96\xd0\xa3\xd0\x9a", "\xd0\xb6\xd1\x83\xd0\xba", true},          // ЖУК жук
      {"\xd0\x81", "\xd1\x91", true},                                          // Ё ё
      {"\xc7\x84", "\xc7\x85", true},                                          // Ǆ ǅ (title case)
      {"\xe2\x84\xaa", "k", true},                                             // Kelvin sign
      {"\xe1\xba\x9e", "\xc3\x9f", true},                                      // ẞ ß
      {"\xf0\x90\x90\x80", "\xf0\x90\x90\xa8", true},                          // Deseret, four bytes
      {"\xef\xbc\xa1", "\xef\xbd\x81", true},                                  // fullwidth A a
      {"a", "\xc3\xa1", false},                                                // an accent is not case
      {"\xc3\x9f", "ss", false},                                               // one character for one only
      {"\xc4\xb0", "i", false},                                                // İ has no simple folding
      {"I", "\xc4\xb1", false},                                                // nor dotless ı
      {"\xff", "\xfe", false},                                                 // bytes compare as bytes
      {"\xc3", "\xc3\x83", false},                                             // a cut character is no character
      {"photo.jpg", "photo.jpeg", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    EXPECT_EQ(NamesFoldEqual(c.a, c.b), c.same);
  }
  EXPECT_EQ(FoldedName("A\xffZ"), "a\xffz");
}

// The table is the program's own: a locale that cases differently (Turkish dotted i) changes
// nothing.
TEST(Names, FoldingDoesNotDependOnTheLocale) {
  const std::string before = FoldedName("IiI\xc4\xb0\xc3\x84");
  for (const char* locale : {"tr_TR.UTF-8", "C.UTF-8", "C"}) {
    if (!std::setlocale(LC_ALL, locale)) continue;
    EXPECT_EQ(FoldedName("IiI\xc4\xb0\xc3\x84"), before) << locale;
  }
  std::setlocale(LC_ALL, "C");
  EXPECT_EQ(before, "iii\xc4\xb0\xc3\xa4");
}

TEST(Names, PrintableEscapesControlsAndBrokenBytesOnly) {
  const struct {
    const char* raw;
    const char* shown;
  } cases[] = {
      {"plain.jpg", "plain.jpg"},
      {"caf\xc3\xa9 \xd0\xb6\xd1\x83\xd0\xba \xe6\x9d\xb1\xe4\xba\xac \xf0\x9f\x8e\x89", nullptr},  // as it is
      {"\xc2\xa0nbsp", nullptr},                            // U+00A0 is printable
      {"\x1b[31mred", "\\x1b[31mred"},                      // C0: ESC
      {"a\nb\tc\rd", "a\\x0ab\\x09c\\x0dd"},
      {"del\x7f", "del\\x7f"},
      {"\xc2\x9b" "31m", "\\xc2\\x9b31m"},                  // C1: the 8-bit CSI, both bytes
      {"\xc2\x80\xc2\x9f", "\\xc2\\x80\\xc2\\x9f"},         // the ends of C1
      {"bad\xff", "bad\\xff"},
      {"cut\xe6\x9d", "cut\\xe6\\x9d"},                     // a character cut short
      {"\xc0\xaf", "\\xc0\\xaf"},                           // an overlong slash
      {"\xed\xa0\x80", "\\xed\\xa0\\x80"},                  // a surrogate
      {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},         // past U+10FFFF
      {"\x80lone", "\\x80lone"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.raw);
    const std::string shown = PrintableName(c.raw);
    EXPECT_EQ(shown, c.shown ? c.shown : c.raw);
    EXPECT_EQ(PrintableName(shown), shown) << "escaped text escapes to itself";
  }
  EXPECT_EQ(PrintableName(std::string_view("a\0b", 3)), "a\\x00b");
}

}  // namespace
