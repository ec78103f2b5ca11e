// The entry-name rule (archive/archive.h) and its uses agree on every name: the archive adds
// and extracts exactly the names the rule takes, a picture list naming one is read exactly
// when the rule takes it, and qv-report's names always keep the rule, changing only what
// breaks it. The demo's own archive keeps it too.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "archive/archive.h"
#include "common/picture_list.h"
#include "tests/archive/test_support.h"
#include "tools/report/report.h"

namespace {

using archive_test::TempDir;
using Fault = EntryNameFault;

struct Case {
  std::string name;
  Fault fault;
};

const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      {"a.jpg", Fault::None},
      {"x", Fault::None},
      {"...", Fault::None},
      {"..a", Fault::None},
      {".hidden", Fault::None},
      {"name with spaces.jpg", Fault::None},
      {"caf\xc3\xa9 \xd0\xb6\xd1\x83\xd0\xba \xe6\x9d\xb1\xe4\xba\xac.jpg", Fault::None},  // UTF-8
      {"\xc2\x9b" "31m.jpg", Fault::None},  // a C1 control as UTF-8: a file name like any other
      {"latin1-\xe9.jpg", Fault::None},     // bytes that are not UTF-8 are kept as they are
      {std::string(kEntryNameMaxBytes, 'n'), Fault::None},
      {"", Fault::NotAFileName},
      {".", Fault::NotAFileName},
      {"..", Fault::NotAFileName},
      {"a/../b", Fault::NotAFileName},
      {"/abs", Fault::NotAFileName},
      {"../x", Fault::NotAFileName},
      {"a\\b", Fault::NotAFileName},
      {"..\\x", Fault::NotAFileName},
      {"../\x1b[2J", Fault::NotAFileName},  // a separator counts before a control character
      {"a\x01.jpg", Fault::ControlCharacter},
      {"a\tb.jpg", Fault::ControlCharacter},
      {"a\nb.jpg", Fault::ControlCharacter},
      {"a\rb.jpg", Fault::ControlCharacter},
      {"\x1b]0;owned\x07.jpg", Fault::ControlCharacter},
      {"del\x7f.jpg", Fault::ControlCharacter},
      {std::string("nul\0.jpg", 8), Fault::ControlCharacter},
      {std::string(kEntryNameMaxBytes + 1, 'n'), Fault::TooLong},
  };
  return cases;
}

// A printable form of the case for the failure messages.
std::string Shown(const std::string& name) {
  return name.size() > 40 ? std::to_string(name.size()) + " bytes" : "'" + PrintableName(name) + "'";
}

// What each use says about a name, next to the rule.
TEST(EntryNameRule, EveryUseAgreesWithTheRule) {
  TempDir dir;
  const std::filesystem::path out = dir.path() / "out";
  std::filesystem::create_directories(out);
  for (const Case& c : Cases()) {
    SCOPED_TRACE(Shown(c.name));
    const bool safe = c.fault == Fault::None;
    EXPECT_EQ(EntryNameFaultOf(c.name), c.fault);
    EXPECT_EQ(IsSafeEntryName(c.name), safe);
    if (c.name.find('\0') == std::string::npos) { EXPECT_EQ(IsSafeEntryName(c.name.c_str()), safe); }

    // The picture list names it, as the picture and as its full view, only when the rule
    // takes it (a tab or a line end in it would make other fields or lines of it).
    const std::string head = "quorvia99 picture list 1\n";
    const auto asPicture = ParsePictureList(head + "1\t" + c.name + "\t\t\t\t\n");
    EXPECT_EQ(asPicture && asPicture->size() == 1 && asPicture->front().picture == c.name, safe);
    if (!c.name.empty()) {
      const auto asFullView = ParsePictureList(head + "1\tg.jpg\t" + c.name + "\t\t\t\n");
      EXPECT_EQ(asFullView && asFullView->size() == 1 && asFullView->front().fullView == c.name, safe);
    }

    // Extracting the entry of an archive that holds it (the format ends a name at a 0 byte).
    if (c.name.find('\0') == std::string::npos) {
      const std::string archivePath = dir / "names.tvx";
      archive_test::WriteFile(archivePath, archive_test::BuildArchive({{.name = c.name, .data = {'x'}}}));
      TrovexArchive archive;
      ASSERT_TRUE(archive.OpenReadOnly(archivePath.c_str())) << archive.LastError();
      EXPECT_EQ(archive.ExtractEntry(c.name.c_str(), (out.string() + "/").c_str()), safe) << archive.LastError();
      if (safe) { EXPECT_EQ(archive_test::ReadFile(out / c.name), archive_test::Bytes{'x'}); }
    }

    // qv-report's large copy and original of a photo of this name: always to the rule, and
    // the name as it is when it keeps the rule already.
    const std::string photo = c.name + ".jpg";
    const std::string fullView = FullViewEntryName(photo), original = OriginalEntryName(photo);
    EXPECT_TRUE(IsSafeEntryName(fullView)) << PrintableName(fullView);
    EXPECT_TRUE(IsSafeEntryName(original)) << PrintableName(original);
    EXPECT_TRUE(IsSafeEntryName(GalleryEntryName(fullView)));
    if (c.fault == Fault::ControlCharacter || (c.fault == Fault::NotAFileName && !c.name.empty() && c.name[0] != '.')) {
      EXPECT_NE(fullView, photo);
    } else if (safe && c.name.size() <= 200 && c.name.find_first_not_of('.') != std::string::npos) {
      EXPECT_EQ(fullView, photo);
      EXPECT_EQ(original, "original-" + photo);
    }
  }
}

// Adding a file takes its name only when the rule does, and says why not.
TEST(EntryNameRule, AddingTakesOnlyNamesTheRuleTakes) {
  TempDir dir;
  const std::string archivePath = dir / "add.tvx";
  struct AddCase {
    std::string file;
    const char* refusal;  // null: added
  } cases[] = {
      {"plain.jpg", nullptr},
      {"caf\xc3\xa9.jpg", nullptr},
      {"a\tb.jpg", "file name holds a control character"},
      {"a\x01.jpg", "file name holds a control character"},
      {"del\x7f.jpg", "file name holds a control character"},
      {std::string(kEntryNameMaxBytes, 'k'), nullptr},
      {std::string(kEntryNameMaxBytes + 1, 'l'), "file name is longer than an entry name may be (229 bytes)"},
  };
  TrovexArchive archive;
  ASSERT_TRUE(archive.Open(archivePath.c_str())) << archive.LastError();
  for (const AddCase& c : cases) {
    SCOPED_TRACE(Shown(c.file));
    const std::string path = dir / c.file;
    archive_test::WriteFile(path, std::string("bytes"));
    EXPECT_EQ(archive.AddFile(path.c_str(), nullptr, false), c.refusal == nullptr);
    EXPECT_EQ(archive.FindEntry(c.file.c_str()) >= 0, c.refusal == nullptr);
    if (c.refusal) { EXPECT_STREQ(archive.LastError(), c.refusal); }
  }
  // What was added comes out again under its own name.
  const std::filesystem::path out = dir.path() / "out";
  std::filesystem::create_directories(out);
  for (int32_t i = 0; i < archive.GetEntries()->Count(); ++i) {
    const std::string name = archive.GetEntries()->Get(i)->Name;
    EXPECT_TRUE(archive.ExtractEntry(name.c_str(), (out.string() + "/").c_str())) << archive.LastError();
    EXPECT_TRUE(std::filesystem::exists(out / name)) << Shown(name);
  }
}

// Every name the demo's archive holds keeps the rule.
TEST(EntryNameRule, TheDemoArchiveKeepsIt) {
  TrovexArchive archive;
  ASSERT_TRUE(archive.OpenReadOnly(QV_CONTENT_ARCHIVE)) << archive.LastError();
  ASSERT_GT(archive.GetEntries()->Count(), 0);
  for (int32_t i = 0; i < archive.GetEntries()->Count(); ++i) {
    EXPECT_TRUE(IsSafeEntryName(archive.GetEntries()->Get(i)->Name)) << Shown(archive.GetEntries()->Get(i)->Name);
  }
}

}  // namespace
