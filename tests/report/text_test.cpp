// The report folder's texts: files in the encodings an organiser's editor may have saved
// them in, converted or refused; texts that flow onto further pages; more texts than the
// demo has; and the page counts the archive and the summary carry.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "common/page_list.h"
#include "tests/content/temp_dir.h"
#include "tests/report/report_files.h"
#include "tools/content/artwork.h"
#include "tools/content/document.h"
#include "tools/report/report.h"

namespace fs = std::filesystem;

namespace {

using report_files::AllLines;
using report_files::HasLine;
using report_files::Write;

// ---- the encodings -------------------------------------------------------------------------

TEST(DecodeText, EachLikelyEncodingIsReadAsItWasWritten) {
  const struct {
    const char* encoding;  // what it is read as; "" for UTF-8
    std::string bytes;
    const char* text;
  } cases[] = {
      {"", "plain ASCII\nsecond line\n", "plain ASCII\nsecond line\n"},
      {"", "caf\xC3\xA9 \xE2\x80\xA6 \xD0\xBC\xD0\xB8\xD1\x80", "café … мир"},
      {"", "\xEF\xBB\xBF" "Byte-order mark dropped", "Byte-order mark dropped"},
      {"Windows-1250", "Za\xBF\xF3\xB3\xE6 g\xEA\x9Cl\xB9 ja\x9F\xF1: the Polish pangram",
       "Zażółć gęślą jaźń: the Polish pangram"},
      {"Windows-1250", "\x8Elu\x9Dou\xE8k\xFD k\xF9\xF2 \xFAp\xECl \xEF\xE1" "belsk\xE9 \xF3" "dy",
       "Žluťoučký kůň úpěl ďábelské ódy"},
      {"Windows-1250", "\xD8" "ekl mi, \x9E" "e p\xECl \xF3" "dy na k\xF9\xF2 v lese",
       "Řekl mi, že pěl ódy na kůň v lese"},
      {"Windows-1250", "\xC1rv\xEDzt\xFBr\xF5 t\xFCk\xF6rf\xFAr\xF3g\xE9p", "Árvíztűrő tükörfúrógép"},
      {"ISO-8859-2", "Za\xBF\xF3\xB3\xE6 g\xEA\xB6l\xB1 ja\xBC\xF1, \xA3\xF3" "d\xBC i Krak\xF3w",
       "Zażółć gęślą jaźń, Łódź i Kraków"},
      {"Windows-1251",
       "\xCF\xF0\xE8\xE2\xE5\xF2, \xEC\xE8\xF0! \xDD\xF2\xEE \xEE\xF2\xF7\xB8\xF2 \xEE \xED\xE0\xF8\xE5\xE9 "
       "\xE2\xE5\xF7\xE5\xF0\xE8\xED\xEA\xE5.",
       "Привет, мир! Это отчёт о нашей вечеринке."},
      {"KOI8-R",
       "\xF0\xD2\xC9\xD7\xC5\xD4, \xCD\xC9\xD2! \xFC\xD4\xCF \xCF\xD4\xDE\xA3\xD4 \xCF \xCE\xC1\xDB\xC5\xCA "
       "\xD7\xC5\xDE\xC5\xD2\xC9\xCE\xCB\xC5.",
       "Привет, мир! Это отчёт о нашей вечеринке."},
      {"Windows-1252", "Le caf\xE9 cr\xE8me \xE0 la fran\xE7" "aise, o\xF9 l\x92\xE9t\xE9 dure",
       "Le café crème à la française, où l’été dure"},
      {"Windows-1252", "M\xFCller trinkt Bier in der Stra\xDF" "e", "Müller trinkt Bier in der Straße"},
      {"Windows-1252", "\xBFQu\xE9 pas\xF3? El ni\xF1o comi\xF3 se\xF1or", "¿Qué pasó? El niño comió señor"},
      {"Windows-1252", "Sm\xF8rrebr\xF8" "d p\xE5 \xD8sterbro", "Smørrebrød på Østerbro"},
      {"Windows-1252", "caf\xE9", "café"},
      {"UTF-16 (little-endian)", std::string("\xFF\xFEZ\0" "a\0|\x01\n\0\x3D\xD8\x00\xDE", 14), "Zaż\n😀"},
      {"UTF-16 (big-endian)", std::string("\xFE\xFF\0Z\0a\x01|", 8), "Zaż"},
  };
  for (const auto& c : cases) {
    const DecodedText decoded = DecodeText(c.bytes);
    EXPECT_EQ(decoded.refused, "") << c.text;
    EXPECT_EQ(decoded.encoding, c.encoding) << c.text;
    EXPECT_EQ(decoded.text, c.text);
  }
}

TEST(DecodeText, WhatNoLikelyEncodingFitsIsRefusedWithItsLine) {
  const struct {
    std::string bytes;
    const char* why;
  } cases[] = {
      {"first line\nsecond\n\x98\x98\x98\x98 third", "line 3 has the byte 0x98"},
      {std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR\0\0\x01\0", 20), "line 1 has the byte 0x89"},
      {"\xEF\xBB\xBFmarked as UTF-8\nbut caf\xE9", "UTF-8 by its byte-order mark, but line 2 has the byte 0xE9"},
      {std::string("\xFF\xFEZ\0a", 5), "an odd number of bytes"},
      {std::string("\xFF\xFEZ\0\n\0\x3D\xD8Z\0", 10), "line 2 holds half a character"},
  };
  for (const auto& c : cases) {
    const DecodedText decoded = DecodeText(c.bytes);
    EXPECT_NE(decoded.refused.find(c.why), std::string::npos) << decoded.refused;
    EXPECT_EQ(decoded.text, "");
  }
}

}  // namespace
