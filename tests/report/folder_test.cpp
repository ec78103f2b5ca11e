// A report folder made into data.tvx and read back the way the program reads it: the
// photos in their places and upright, the demo content in the places left empty, the song
// and sounds checked, damaged files named, the old archive kept when a run fails; the
// caption files; and the command line.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "common/picture_list.h"
#include "imaging/imaging.h"
#include "sections/picture_table.h"
#include "tests/content/temp_dir.h"
#include "tests/report/camera_files.h"
#include "tests/report/report_files.h"
#include "tests/report/run_command.h"
#include "tools/content/generate.h"
#include "tools/content/music.h"
#include "tools/content/options.h"
#include "tools/report/report.h"

namespace fs = std::filesystem;
using report_test::Start;
using report_test::WorkFolders;

namespace {

using Bytes8 = std::vector<uint8_t>;

using report_files::Options;
using report_files::Write;

// w and h are the size once upright, and the stored pixels follow from the orientation: Photo(600,
// 800, 6) is read as a file of 800x600 that has to be turned, and comes out 600 wide and 800 high.
// An orientation of 1 or 3 keeps width and height as given.
Bytes8 Photo(int w, int h, int orientation, const std::string& taken) {
  pictures::JpegOptions o;
  o.quality = 95;
  return camera::WithExif(pictures::EncodeJpeg(camera::StoredQuadrants(w, h, orientation), o),
                          camera::ExifBlock(orientation, taken));
}

Bytes8 TinyModule() { return report_files::SquareModule("tiny"); }

// A tenth of a second, 2205 samples at 22050 a second, flipping between 6000 and -6000. The
// integer division counts half waves, so frequency is the number of flips a second: at 440 the
// quotient first reaches 1 at sample 51, at 660 at sample 34. Different values thus give different
// bytes, which lets a test tell which sound landed in which place.
Bytes8 Tone(int frequency) {
  std::vector<int16_t> s;
  for (int i = 0; i < 2205; ++i) s.push_back(static_cast<int16_t>((i * frequency / 22050) % 2 ? 6000 : -6000));
  return EncodeWave(s, 22050);
}

using report_files::AllLines;
using report_files::HasLine;

// The gallery's file name of a row.
const char* Row(int row) { return PictureNames[static_cast<size_t>(row)].name.data(); }

struct Decoded {
  ImagePtr image;
  explicit operator bool() const { return image != nullptr; }
};
// Looks a row of the fixed table up by its file name and decodes it. A missing entry and one that
// is no readable JPEG both give null, so callers assert before they use the image. FileSystemInit
// has to have opened an archive first.
ImagePtr LoadPicture(int row) {
  LoadedFile f = FileLoad(std::string(PictureNames[static_cast<size_t>(row)].name).c_str());
  return f ? DecodeJpeg(f.bytes()) : nullptr;
}
// Copies the bytes out, so the result stays usable after FileSystemShutdown. A name that is not
// there gives an empty vector, and the tests below read "empty" as "not in the archive".
Bytes8 Load(const char* name) {
  LoadedFile f = FileLoad(name);
  return f ? Bytes8(f.data.get(), f.data.get() + f.size) : Bytes8{};
}

uint32_t At(const ptc::Image& image, double fx, double fy) {
  return image
      .pixels()[static_cast<size_t>(fy * image.height()) * image.width() + static_cast<size_t>(fx * image.width())];
}
// Whether the picture is the upright quadrant picture (top left red, bottom right yellow).
bool Upright(const ptc::Image& image) {
  // Takes red, green and blue from bits 16, 8 and 0 and allows each to be off by less than 30,
  // which leaves room for what JPEG coding and scaling do to flat colours.
  auto near = [](uint32_t w, camera::Colour c) {
    return std::abs(int(w >> 16 & 255) - c.r) < 30 && std::abs(int(w >> 8 & 255) - c.g) < 30 &&
           std::abs(int(w & 255) - c.b) < 30;
  };
  // One point in each quadrant. The lower two are taken at 0.6 of the height: under the middle
  // line, yet well above the bottom, where the fixed table's captions darken a strip. A captioned
  // photo therefore still counts as upright.
  return near(At(image, 0.25, 0.25), camera::Quadrant[0]) && near(At(image, 0.75, 0.25), camera::Quadrant[1]) &&
         near(At(image, 0.25, 0.6), camera::Quadrant[2]) && near(At(image, 0.75, 0.6), camera::Quadrant[3]);
}

using report_files::Sink;

// Goes through the shell, so redirections and quotes in the command work. Gives the exit status,
// or -1 when the shell could not be run or did not end by exiting, a value no expected status
// below can match.
int Shell(const std::string& command) {
  int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

// The fixed table from end to end: one folder with good, damaged and surplus files is made into an
// archive, the log is checked for what was said of each, and then the archive is opened through
// the program's own file system to see what each place holds.
TEST(MakeReport, AFolderBecomesAFixedTableArchiveTheProgramReads) {
  TempDir dir;
  const fs::path from = dir.path / "party", archive = dir.path / "out" / "data.tvx";
  // Photos: one named in the caption file, the others by capture time, a PNG without one
  // last; a damaged JPEG and a phone's HEIC among them.
  Write(from / "photos" / "a-portrait.jpg", Photo(120, 160, 6, "1999:08:14 12:00:00"));
  // The capture times run against the names on purpose of the check: d-upside-down.jpg (the 13th,
  // 09:00) has to come before this one (the 14th, 10:00), which an order by name would turn round.
  // a-portrait.jpg is the latest of them and still goes first, since the caption file names it.
  Write(from / "photos" / "b-landscape.jpg", Photo(160, 120, 1, "1999:08:14 10:00:00"));
  Write(from / "photos" / "c-screenshot.png", camera::EncodePng(camera::StoredQuadrants(160, 120, 1)));
  Write(from / "photos" / "d-upside-down.jpg", Photo(160, 120, 3, "1999:08:13 09:00:00"));
  // Valid as it stands; only the first two thirds are written, so the file starts as a JPEG and
  // breaks off inside the picture. Its capture time is earlier than the others', so a refused
  // photo that kept its place would push d-upside-down.jpg out of place 1.
  Bytes8 whole = Photo(160, 120, 1, "1999:08:13 08:00:00");
  Write(from / "photos" / "broken.jpg", Bytes8(whole.begin(), whole.begin() + static_cast<long>(whole.size() * 2 / 3)));
  Write(from / "photos" / "IMG_0001.HEIC", Bytes8{0, 0, 0, 24, 'f', 't', 'y', 'p', 'h', 'e', 'i', 'c', 0, 0});
  Write(from / "photos" / "captions.txt",
        std::string("# ours\nA-Portrait.jpg: On its side in the camera\nnone.jpg: x\n"));
  // One place in hidden/b, two photos.
  Write(from / "hidden" / "b" / "x.jpg", Photo(160, 120, 1, ""));
  // The surplus photo: hidden/b has a single place, x.jpg comes first by name, and this one is to
  // be reported as left out, not refused.
  Write(from / "hidden" / "b" / "y.jpg", Photo(160, 120, 1, ""));
  Bytes8 song = TinyModule();
  Write(from / "music" / "tiny.xm", song);
  // Two different tones, so that sounds 1 and 3 put in each other's places would fail the byte
  // comparison below.
  Bytes8 first = Tone(440), third = Tone(660);
  Write(from / "sounds" / "1.wav", first);
  Write(from / "sounds" / "2.wav", std::string("not a sound at all\n"));
  Write(from / "sounds" / "3.wav", third);
  Write(from / "report" / "page02.txt", std::string("Our own page\n\nWritten by us.\n"));
  // A good picture in a folder whose name only begins like photos/. The folder is to be ignored as
  // a whole and said so, not taken for the party's photos.
  Write(from / "Photos-extra" / "z.jpg", whole);
  // Something for the run to replace. Once the run is done, data.tvx has to be the only entry in
  // its folder, so a temporary file left there shows up in the loop below.
  Write(archive, std::string("the archive of an earlier run"));

  Sink sink;
  ReportLog log(sink.file, false);
  ReportOptions options = Options(from, archive);
  options.fixedTable = true;
  ReportOutcome outcome = MakeReport(options, log);
  const std::vector<std::string> lines = log.lines();
  SCOPED_TRACE(AllLines(lines));
  ASSERT_TRUE(outcome.written);
  // The damaged JPEG, the HEIC and the text named 2.wav. A surplus photo, an ignored folder and a
  // caption for a missing photo get a line in the log but do not count as refused.
  EXPECT_EQ(outcome.refused, 3);
  EXPECT_TRUE(HasLine(lines, "refused: photos/broken.jpg: damaged JPEG: the file ends before the picture does"));
  EXPECT_TRUE(HasLine(lines, "refused: photos/IMG_0001.HEIC: a HEIF/HEIC picture, not JPEG or PNG"));
  EXPECT_TRUE(HasLine(lines, "refused: sounds/2.wav: not a WAV file"));
  EXPECT_TRUE(HasLine(lines, "photos/captions.txt, line 3: no usable photo named none.jpg"));
  EXPECT_TRUE(HasLine(lines, "hidden/b/: more photos than its 1 place; left out: y.jpg"));
  EXPECT_TRUE(HasLine(lines, "ignored: Photos-extra"));
  EXPECT_TRUE(HasLine(lines, "[1/"));  // progress, one plain line a photo
  // Four usable photos fill places 1 to 4, so the demo's begin at 5 and run to the end of the
  // category.
  EXPECT_TRUE(HasLine(lines, "from the demo: photos/ places 5 to " + std::to_string(facts::Categories[0].places)));
  // Sound 2 was refused and sound 4 was not supplied; either way the demo's takes the place. Both
  // ways of wording the line are accepted.
  EXPECT_TRUE(HasLine(lines, "sound 2 and sound 4") || HasLine(lines, "sounds 2 and 4"));
  // The old archive was replaced whole; nothing of the run is left beside it.
  for (const auto& e : fs::directory_iterator(archive.parent_path()))
    EXPECT_EQ(e.path().filename(), "data.tvx") << "left behind: " << e.path();

  // The file system is one state shared by all tests of the process, so whatever an earlier test
  // left open is closed first. The second argument names a folder that does not exist, so no loose
  // file can stand in for an entry missing from the archive.
  FileSystemShutdown();
  ASSERT_TRUE(FileSystemInit(archive.c_str(), "/nonexistent-report-folder/"));
  // What one place should hold. quadrants is false for a demo picture, and the loop compares it
  // for equality, so a party photo turning up in the demo's place fails as surely as the reverse.
  struct Place {
    int row;
    int width, height;
    bool quadrants;
  } places[] = {
      {0, PortraitSize.width, PortraitSize.height, true},    // a-portrait.jpg, named in captions.txt, turned upright
      {1, LandscapeSize.width, LandscapeSize.height, true},  // d-upside-down.jpg, the earliest
      {2, LandscapeSize.width, LandscapeSize.height, true},  // b-landscape.jpg
      {3, LandscapeSize.width, LandscapeSize.height, true},  // c-screenshot.png, no capture time
      {4, 640, 480, false},                                  // the demo's fifth photograph
      {PictureCount - 1, LandscapeSize.width, LandscapeSize.height, true},  // hidden/b/x.jpg
  };
  for (const Place& p : places) {
    SCOPED_TRACE(Row(p.row));
    ImagePtr image = LoadPicture(p.row);
    // Asserted, not just expected: the lines after it dereference the image.
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width(), p.width);
    EXPECT_EQ(image->height(), p.height);
    EXPECT_EQ(Upright(*image), p.quadrants);
  }
  // The demo's places keep the demo's large copies; a place the folder filled has none, so
  // the full view never shows the demo's picture for a photo of the party.
  EXPECT_FALSE(Load(("full-" + std::string(Row(4))).c_str()).empty());
  EXPECT_TRUE(Load(("full-" + std::string(Row(0))).c_str()).empty());
  // In this mode the fixed table is the gallery, so the archive carries no picture list beside it.
  EXPECT_TRUE(Load("pictures.lst").empty());
  // The caption darkens the strip at the bottom of the captioned photo only.
  ImagePtr captioned = LoadPicture(0), plain = LoadPicture(1);
  EXPECT_NE(At(*captioned, 0.5, 0.99), At(*captioned, 0.5, 0.7));
  // Column 0.75 lies inside one quadrant, away from the colour edge at 0.5, so without a strip
  // both rows decode to exactly the same value and can be compared without a tolerance.
  EXPECT_EQ(At(*plain, 0.75, 0.99), At(*plain, 0.75, 0.7));

  // The song and the accepted sounds are kept byte for byte under the names the program asks for:
  // tiny.xm becomes sunrise.xm, 1.wav becomes s01.dat and 3.wav becomes s03.dat.
  EXPECT_EQ(Load("sunrise.xm"), song);
  EXPECT_EQ(Load("s01.dat"), first);
  EXPECT_EQ(Load("s03.dat"), third);
  SoundCheck demoSound = CheckWave(Load("s02.dat"));
  EXPECT_TRUE(demoSound.accepted) << "the refused sound's place holds the demo's";
  EXPECT_TRUE(CheckWave(Load("s04.dat")).accepted);
  ImagePtr page = DecodeTarga(Load("page02.tga"));
  ASSERT_TRUE(page);
  EXPECT_EQ(page->width(), 800);
  // Closes the archive while its file still exists; the temporary folder goes when the test ends.
  FileSystemShutdown();
}

// A photo refused in a folder of the fixed table leaves its place to the folder's next photo,
// made in a later pass after every folder's first ones: each place still holds its own
// folder's photos in their order, however the passes interleave the folders.
TEST(MakeReport, ARefusedPhotoLeavesItsFixedPlaceToTheNextPhotoOfItsFolder) {
  TempDir dir;
  const fs::path from = dir.path / "party", archive = dir.path / "out" / "data.tvx";
  // A picture of one grey, three equal samples to a pixel. Its middle pixel is then enough to tell
  // which of the photos came to fill a place.
  const auto solid = [](uint8_t grey) {
    pictures::Raster r;
    r.width = 160, r.height = 120;
    r.samples.assign(size_t{160} * 120 * 3, grey);
    return pictures::EncodeJpeg(r);
  };
  const auto cut = [](Bytes8 jpeg) { return Bytes8(jpeg.begin(), jpeg.begin() + static_cast<long>(jpeg.size() / 2)); };
  // hidden/f has 7 places and 9 photos, the third cut short; hidden/b has 1 place and 3.
  const fs::path f = from / "hidden" / "f", b = from / "hidden" / "b";
  // The greys are 20 apart, from 20 for f1 to 180 for f9, so even after JPEG coding no two can be
  // confused.
  for (int i = 1; i <= 9; ++i)
    Write(f / ("f" + std::to_string(i) + ".jpg"), i == 3 ? cut(solid(30)) : solid(uint8_t(20 * i)));
  // The first photo of the one-place folder is damaged, so the place has to pass to 2.jpg in the
  // later pass. 3.jpg must stay out although it is a good picture too.
  Write(b / "1.jpg", cut(solid(200)));
  Write(b / "2.jpg", solid(240));
  Write(b / "3.jpg", solid(100));
  Write(from / "photos" / "p.jpg", Photo(160, 120, 1, ""));

  Sink sink;
  ReportLog log(sink.file, false);
  ReportOptions options = Options(from, archive);
  options.fixedTable = true;
  // Several photos can be at work at once and finish in another order than they were started,
  // which must not change who gets which place.
  options.threads = 3;
  ASSERT_TRUE(MakeReport(options, log).written);
  const std::vector<std::string> lines = log.lines();
  SCOPED_TRACE(AllLines(lines));
  EXPECT_TRUE(HasLine(lines, "refused: hidden/f/f3.jpg: damaged JPEG"));
  EXPECT_TRUE(HasLine(lines, "refused: hidden/b/1.jpg: damaged JPEG"));
  EXPECT_TRUE(HasLine(lines, "hidden/f/: more photos than its 7 places; left out: f9.jpg"));
  EXPECT_TRUE(HasLine(lines, "hidden/b/: more photos than its 1 place; left out: 3.jpg"));
  // The first pass takes as many photos as there are places: f1 to f7, 1.jpg of hidden/b and
  // p.jpg, nine in all. Two of them are refused, so f8 and 2.jpg follow as 10 and 11. f9 and 3.jpg
  // are left out and not counted.
  EXPECT_TRUE(HasLine(lines, "[11/11] "));  // the later pass numbered on
  EXPECT_TRUE(HasLine(lines, "yours: 1 in photos/, 7 in hidden/f/ and 1 in hidden/b/"));

  FileSystemShutdown();
  ASSERT_TRUE(FileSystemInit(archive.c_str(), "/nonexistent-report-folder/"));
  // Finds the rows by the folder's name instead of writing row numbers down here. A name that is
  // not in the table gives an empty list, which the size check below reports.
  const std::vector<int> fRows = [] {
    for (const PictureFolder& folder : PictureFolders())
      if (folder.folder == "hidden/f") return folder.rows;
    return std::vector<int>{};
  }();
  ASSERT_EQ(fRows.size(), 7u);
  const int fGreys[] = {20, 40, 80, 100, 120, 140, 160};  // f1, f2, f4 ... f8
  for (size_t k = 0; k < fRows.size(); ++k) {
    ImagePtr image = LoadPicture(fRows[k]);
    ASSERT_TRUE(image) << Row(fRows[k]);
    // Only the lowest channel is read, since in a grey picture all three are alike. The 3 allows
    // for JPEG rounding and is far below the 20 between neighbouring photos.
    EXPECT_NEAR(int(At(*image, 0.5, 0.5) & 255), fGreys[k], 3) << Row(fRows[k]);
  }
  ImagePtr last = LoadPicture(PictureCount - 1);
  ASSERT_TRUE(last);
  EXPECT_NEAR(int(At(*last, 0.5, 0.5) & 255), 240, 3) << "hidden/b's place holds its second photo";
  FileSystemShutdown();
}

// The picture list: every photo in the gallery whatever their number, whole, in the order
// chosen, with caption, date and file name; the demo's pictures only where a folder has
// none of its own; and `tvx extract` gives the photos back under their own names.
TEST(MakeReport, EveryPhotoIsListedWholeAndComesBackUnderItsOwnName) {
  // One large folder serves all the checks here: the log's numbering, the order and fields of the
  // list, the size of both copies of a photo, and last what the extract command gives back.
  TempDir dir;
  const fs::path from = dir.path / "party", archive = dir.path / "data.tvx";
  const Bytes8 small = Photo(160, 120, 1, "1999:08:13 08:00:00");
  Write(from / "photos" / "P_portrait.jpg", Photo(600, 800, 6, "1999:08:14 12:00:00"));
  Write(from / "photos" / "big.jpg", Photo(3000, 2000, 1, "1999:08:14 10:00:00"));
  // The earliest capture time of the usable photos, so it comes second, right after the one the
  // caption file names. It is also small and already upright, and the end of the test expects
  // exactly these bytes back.
  Write(from / "photos" / "IMG_0001.jpg", small);
  Write(from / "photos" / "screen.png", camera::EncodePng(camera::StoredQuadrants(160, 120, 1)));
  Write(from / "photos" / "broken.jpg", Bytes8(small.begin(), small.begin() + static_cast<long>(small.size() / 2)));
  // More photos than the fixed table's 45 places.
  for (int i = 0; i < 44; ++i) {
    // Forty-four photos one minute apart, from 00:00 to 00:43, so their order by time is also
    // their order by number. With the portrait, big.jpg, IMG_0001.jpg and screen.png that makes 48
    // usable photos in photos/.
    char name[32], taken[32];
    std::snprintf(name, sizeof name, "n%02d.jpg", i);
    std::snprintf(taken, sizeof taken, "1999:08:15 %02d:%02d:00", i / 60, i % 60);
    Write(from / "photos" / name, Photo(64, 48, 1, taken));
  }
  Write(from / "photos" / "captions.txt", std::string("P_portrait.jpg: On its side in the camera\n"));
  // File names in the archive have to differ, so the second IMG_0001.jpg gets the large copy's
  // name IMG_0001-2.jpg. Its source in the list stays IMG_0001.jpg.
  Write(from / "hidden" / "a" / "IMG_0001.jpg", Photo(120, 160, 1, ""));  // the same name as in photos/
  Write(from / "hidden" / "f" / "x.jpg", Photo(160, 120, 1, ""));
  Write(from / "hidden" / "p" / "y.jpg", Photo(160, 120, 1, ""));
  // hidden/b/ is left empty: the demo's picture shows there.

  Sink sink;
  ReportLog log(sink.file, false);
  ReportOutcome outcome = MakeReport(Options(from, archive), log);
  const std::vector<std::string> lines = log.lines();
  SCOPED_TRACE(AllLines(lines));
  ASSERT_TRUE(outcome.written);
  EXPECT_EQ(outcome.refused, 1);
  EXPECT_TRUE(HasLine(lines, "refused: photos/broken.jpg: damaged JPEG"));
  EXPECT_TRUE(HasLine(lines, "from the demo: hidden/b/ (1 picture)"));
  // One line a picture, numbered in gallery order and said in that order.
  std::vector<int> numbers;
  // sscanf gives 2 only for a line that opens with "[k/total]", so the other log lines are passed
  // over.
  for (const std::string& line : lines) {
    int k = 0, total = 0;
    if (std::sscanf(line.c_str(), "[%d/%d]", &k, &total) == 2) {
      // 48 usable photos and the damaged one in photos/, one each in hidden/a, hidden/f and
      // hidden/p, and the demo's one for hidden/b: 49 + 3 + 1 = 53. A refused photo keeps its
      // number in the count.
      EXPECT_EQ(total, 53);
      numbers.push_back(k);
    }
  }
  ASSERT_EQ(numbers.size(), 53u);
  // The numbers have to be 1 to 53 in the order of the lines, not merely all present: photos
  // finished out of turn must still be said in gallery order.
  for (int i = 0; i < 53; ++i) EXPECT_EQ(numbers[static_cast<size_t>(i)], i + 1);
  EXPECT_TRUE(HasLine(lines, "[1/53] photos/P_portrait.jpg: 800x600, turned upright (EXIF orientation 6)"));

  FileSystemShutdown();
  ASSERT_TRUE(FileSystemInit(archive.c_str(), "/nonexistent-report-folder/"));
  const Bytes8 listBytes = Load("pictures.lst");
  std::string why;
  const auto list = ParsePictureList(std::string(listBytes.begin(), listBytes.end()), &why);
  ASSERT_TRUE(list) << why;
  // Indexed by category, which starts at 1, so slot 0 stays unused. Category 1 is photos/, and the
  // hidden folders follow as 2 to 5.
  int perCategory[6] = {};
  for (const ListedPicture& p : *list) ++perCategory[p.category];
  EXPECT_EQ(perCategory[1], 48);
  for (int c = 2; c <= 5; ++c) EXPECT_EQ(perCategory[c], 1) << "category " << c;

  // The order: the caption file's, then by capture time, the photo without one last.
  const std::vector<ListedPicture>& l = *list;
  // One fewer than the 53 in the log, because the refused photo is not listed. The positions
  // follow: 0 the captioned one, 1 and 2 by time, 3 to 46 the numbered ones, 47 the PNG without a
  // time, 48 to 50 the hidden folders' own and 51 the demo's.
  ASSERT_EQ(l.size(), 52u);
  EXPECT_EQ(l[0].source, "P_portrait.jpg");
  EXPECT_EQ(l[0].caption, "On its side in the camera");
  // The EXIF date 1999:08:14 is written with dashes in the list. A photo without a capture time
  // has an empty date, as entry 47 shows.
  EXPECT_EQ(l[0].date, "1999-08-14 12:00:00");
  EXPECT_EQ(l[1].source, "IMG_0001.jpg");
  EXPECT_EQ(l[2].source, "big.jpg");
  EXPECT_EQ(l[3].source, "n00.jpg");
  EXPECT_EQ(l[47].source, "screen.png");
  EXPECT_EQ(l[47].date, "");
  EXPECT_EQ(l[48].source, "IMG_0001.jpg");
  EXPECT_EQ(l[48].category, 2);
  // An empty source is how the list marks a picture that did not come from the folder; the tests
  // below tell the demo's pictures apart by it.
  EXPECT_EQ(l[51].source, "") << "the demo's picture";
  EXPECT_EQ(l[51].fullView, "b01.jpg");

  // Each gallery picture whole within the area for its width, with no caption drawn in;
  // each large copy upright under the photo's own name.
  struct Want {
    // The gallery copy is scaled to fit its area, up or down: 3000x2000 becomes 512 wide and 512 *
    // 2000 / 3000 = 341 high, and 160x120 is enlarged to 512x384. The large copy is only ever
    // shrunk in these cases: big.jpg comes to 2560x1707, while 160x120 stays as it is. A PNG's
    // large copy is a JPEG, hence screen.jpg.
    size_t index;
    const char* fullView;
    int galleryWidth, galleryHeight, fullWidth, fullHeight;
  } wants[] = {
      {0, "P_portrait.jpg", 317, 422, 600, 800},  {1, "IMG_0001.jpg", 512, 384, 160, 120},
      {2, "big.jpg", 512, 341, 2560, 1707},       {47, "screen.jpg", 512, 384, 160, 120},
      {48, "IMG_0001-2.jpg", 317, 422, 120, 160},
  };
  for (const Want& w : wants) {
    const ListedPicture& p = l[w.index];
    SCOPED_TRACE(p.source);
    EXPECT_EQ(p.fullView, w.fullView);
    ImagePtr gallery = DecodeJpeg(Load(p.picture.c_str())), full = DecodeJpeg(Load(p.fullView.c_str()));
    ASSERT_TRUE(gallery && full);
    EXPECT_EQ(gallery->width(), w.galleryWidth);
    EXPECT_EQ(gallery->height(), w.galleryHeight);
    EXPECT_EQ(full->width(), w.fullWidth);
    EXPECT_EQ(full->height(), w.fullHeight);
    EXPECT_TRUE(Upright(*gallery));
    EXPECT_TRUE(Upright(*full));
    // With a list, the caption is text beside the picture, so the captioned photo at index 0 has
    // to pass this as well.
    EXPECT_EQ(At(*gallery, 0.75, 0.99), At(*gallery, 0.75, 0.7)) << "no caption strip drawn in";
  }
  // This photo had to be turned, so its large copy is not the file that was handed in. The capture
  // time must survive that, and is still in the EXIF form with colons here.
  EXPECT_EQ(ReadPhotoFacts(Load("P_portrait.jpg")).taken, "1999:08:14 12:00:00") << "the date kept in the copy";
  // Neither the fixed table's pictures nor their large copies: the list is the gallery.
  EXPECT_TRUE(Load(Row(0)).empty());
  EXPECT_TRUE(Load(("full-" + std::string(Row(0))).c_str()).empty());
  EXPECT_TRUE(Load("b01.dat").empty());
  FileSystemShutdown();

  // The archive gives the party's photos back under their own names.
  const fs::path out = dir.path / "extracted";
  fs::create_directories(out);
  // Runs the separate archive tool on the finished file. The paths stand in single quotes so that
  // the shell takes each as one argument.
  ASSERT_EQ(Shell(std::string(QV_TVX) + " extract -C '" + out.string() + "' '" + archive.string() + "'"), 0);
  EXPECT_EQ(ReadAll(out / "IMG_0001.jpg"), ReadAll(from / "photos" / "IMG_0001.jpg")) << "kept byte for byte";
  EXPECT_TRUE(fs::exists(out / "IMG_0001-2.jpg"));
  EXPECT_TRUE(fs::exists(out / "big.jpg"));
  EXPECT_TRUE(fs::exists(out / "n43.jpg"));
  // The extracted folder holds the party's names and no entry under a name of the fixed table.
  EXPECT_FALSE(fs::exists(out / Row(0)));
}

// With --demo-pictures, the demo's pictures follow a folder's own up to the fixed table's
// places; without it, only the folder's own are shown.
TEST(MakeReport, TheDemosPicturesFollowYourOwnOnlyWhenAsked) {
  TempDir dir;
  const fs::path from = dir.path / "party", archive = dir.path / "data.tvx";
  // Every folder full but hidden/f, which has 5 of its 7 places.
  const struct {
    // How many photos go into each folder: 45 + 17 + 5 + 8 + 1 = 76. Only hidden/f is short of its
    // places, so it is the one folder where the demo's pictures can follow.
    const char* folder;
    int photos;
  } folders[] = {{"photos", 45}, {"hidden/a", 17}, {"hidden/f", 5}, {"hidden/p", 8}, {"hidden/b", 1}};
  const Bytes8 tiny = Photo(32, 24, 1, "");
  for (const auto& f : folders)
    for (int i = 0; i < f.photos; ++i) Write(from / f.folder / ("p" + std::to_string(i) + ".jpg"), tiny);
  for (bool asked : {false, true}) {
    SCOPED_TRACE(asked ? "--demo-pictures" : "without");
    Sink sink;
    ReportLog log(sink.file, false);
    ReportOptions options = Options(from, archive);
    options.demoPictures = asked;
    ASSERT_TRUE(MakeReport(options, log).written) << AllLines(log.lines());
    // Each round writes the same archive again, so the file system is closed and opened anew to
    // read this round's file.
    FileSystemShutdown();
    ASSERT_TRUE(FileSystemInit(archive.c_str(), "/nonexistent-report-folder/"));
    const Bytes8 listBytes = Load("pictures.lst");
    const auto list = ParsePictureList(std::string(listBytes.begin(), listBytes.end()));
    FileSystemShutdown();
    ASSERT_TRUE(list);
    // What hidden/f, category 3, shows, in order. A demo picture has no source and is written with
    // its large copy's name instead, so one comparison covers both kinds and their sequence.
    std::vector<std::string> shown;
    for (const ListedPicture& p : *list)
      if (p.category == 3) shown.push_back(p.source.empty() ? "the demo's " + p.fullView : p.source);
    std::vector<std::string> want = {"p0.jpg", "p1.jpg", "p2.jpg", "p3.jpg", "p4.jpg"};
    if (asked) want.insert(want.end(), {"the demo's f07.jpg", "the demo's f08.jpg"});
    EXPECT_EQ(shown, want);
    // The folder's own 76, and with the option the two demo pictures for the places left open in
    // hidden/f. The full folders gain nothing.
    EXPECT_EQ(list->size(), 76u + (asked ? 2u : 0u));
  }
}

// The good photo and its caption make the folder usable, so it is the missing fonts that end the
// run. Afterwards the old file must have its old bytes, and neither a work folder nor a
// half-written archive may lie beside it.
TEST(MakeReport, ARunThatFailsHalfWayLeavesTheOldArchiveAsItWas) {
  TempDir dir;
  const fs::path from = dir.path / "party", archive = dir.path / "data.tvx";
  Write(from / "photos" / "one.jpg", Photo(160, 120, 1, ""));
  Write(from / "photos" / "captions.txt", std::string("one.jpg: drawn with fonts that are not there\n"));
  const std::string old = "the archive of an earlier run";
  Write(archive, old);
  ReportOptions o = Options(from, archive);
  o.fontDir = (dir.path / "no-fonts").string();  // the generation stops at its first page

  Sink sink;
  ReportLog log(sink.file, false);
  ReportOutcome outcome = MakeReport(o, log);
  const std::vector<std::string> lines = log.lines();
  SCOPED_TRACE(AllLines(lines));
  EXPECT_FALSE(outcome.written);
  EXPECT_TRUE(HasLine(lines, "no archive was written"));
  std::ifstream in(archive, std::ios::binary);
  std::string now((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(now, old);
  for (const auto& e : fs::directory_iterator(dir.path))
    EXPECT_TRUE(e.path().filename() == "data.tvx" || e.path().filename() == "party") << "left behind: " << e.path();
}

TEST(Captions, LinesGiveNamesCaptionsAndOrder) {
  CaptionList list = ParseCaptions(
      "\xEF\xBB\xBF# a comment\r\n"
      "IMG_0001.jpg: First: with a colon inside\r\n"
      "\n"
      "  IMG_0002.jpg  \n"
      "my photo.jpg :  spaces around  \n"
      ": no name\n"
      "IMG_0001.jpg: again\n"
      "last.png:");
  ASSERT_EQ(list.entries.size(), 4u);
  EXPECT_EQ(list.entries[0].file, "IMG_0001.jpg");
  // Only the first colon separates name from caption; a later one belongs to the text.
  EXPECT_EQ(list.entries[0].text, "First: with a colon inside");
  EXPECT_EQ(list.entries[0].line, 2);
  EXPECT_EQ(list.entries[1].file, "IMG_0002.jpg");
  // A name alone still makes an entry: it gives the photo its place in the order, with no caption.
  EXPECT_EQ(list.entries[1].text, "");
  EXPECT_EQ(list.entries[2].file, "my photo.jpg");
  EXPECT_EQ(list.entries[2].text, "spaces around");
  EXPECT_EQ(list.entries[3].file, "last.png");
  ASSERT_EQ(list.problems.size(), 2u);
  EXPECT_NE(list.problems[0].find("line 6"), std::string::npos) << list.problems[0];
  EXPECT_NE(list.problems[1].find("line 7: IMG_0001.jpg is named a second time"), std::string::npos)
      << list.problems[1];
}

TEST(Captions, ALongCaptionIsShortenedBetweenCharactersAndBetterBetweenWords) {
  const struct {
    std::string text;
    // Counted in code points, with the ellipsis included. For "aaaa bbbb cccc" and 12, eleven
    // characters may stay, "aaaa bbbb c", and the cut then goes back to the space before the begun
    // word. For "a bcdefghijkl" and 8 that space would leave a single letter, so the word is cut
    // instead.
    size_t max;
    std::string shortened;
  } cases[] = {
      {"short", 10, "short"},
      {"exactly10!", 10, "exactly10!"},  // at the limit: as it is
      {"aaaa bbbb cccc", 12, "aaaa bbbb\xE2\x80\xA6"},
      {"abcdefghij", 5, "abcd\xE2\x80\xA6"},        // one long word: cut inside it
      {"a bcdefghijkl", 8, "a bcdef\xE2\x80\xA6"},  // the word's start too far back
      {"abc def ghi", 5, "abc\xE2\x80\xA6"},
      {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 3, "\xC3\xA9\xC3\xA9\xE2\x80\xA6"},  // never inside a character
      {"\xF0\x9F\x8E\x89\xF0\x9F\x8E\x89\xF0\x9F\x8E\x89", 2, "\xF0\x9F\x8E\x89\xE2\x80\xA6"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string shortened = ShortenCaption(c.text, c.max);
    EXPECT_EQ(shortened, c.shortened);
    // The limit holds for the result as a whole. Five two-byte letters cut to 3 give two letters
    // and the ellipsis: three code points, though seven bytes.
    EXPECT_LE(CodePoints(shortened), c.max);
  }
  // A megabyte caption, as a careless export writes one.
  std::string line = "IMG_0001.jpg: ";
  // Words of five or more characters, one of them two bytes long, until the line reaches a
  // mebibyte. Bytes and code points therefore differ, and a count in bytes would fail the next
  // check.
  for (int i = 0; line.size() < (size_t{1} << 20); ++i) line += "w\xC3\xB6rd" + std::to_string(i) + " ";
  const CaptionList list = ParseCaptions(line + "\nIMG_0002.jpg: fine\n");
  ASSERT_EQ(list.entries.size(), 2u);
  // The caption's full length before shortening: the line less the name, colon and space in front,
  // and less the one space at the end that is trimmed away.
  EXPECT_EQ(list.entries[0].shortenedFrom, CodePoints(line) - CodePoints("IMG_0001.jpg: ") - 1);
  EXPECT_LE(CodePoints(list.entries[0].text), MaxCaptionCodePoints);
  // Guards the other side: going back to a space must not throw away more than half of what is
  // allowed.
  EXPECT_GT(CodePoints(list.entries[0].text), MaxCaptionCodePoints / 2);
  EXPECT_TRUE(list.entries[0].text.ends_with(" ") == false && list.entries[0].text.ends_with("\xE2\x80\xA6"));
  EXPECT_EQ(list.entries[1].text, "fine");
  // Zero marks a caption that was kept as written.
  EXPECT_EQ(list.entries[1].shortenedFrom, 0u);
}

TEST(Captions, AFileBeyondItsLimitsIsRefusedWhole) {
  std::string lines;
  // Exactly the number of lines allowed, each with its line end. One more line, or even a single
  // letter after the last line end, goes over the limit.
  for (int i = 0; i < MaxCaptionLines; ++i) lines += "p" + std::to_string(i) + ".jpg\n";
  const struct {
    const char* what;
    std::string text;
    const char* refused;  // empty: read
  } cases[] = {
      {"as many lines as it may have", lines, ""},
      {"a line more", lines + "one-more.jpg\n", "more than 100000 lines"},
      {"a last line without its line end", lines + "x", "more than 100000 lines"},
      {"too large", std::string(MaxCaptionFileBytes + 1, 'x'), "more than 16 MB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const CaptionList list = ParseCaptions(c.text);
    // For the accepted case the text searched for is empty and is found in anything, so this line
    // proves nothing there; the check that refused is empty does it below.
    EXPECT_NE(list.refused.find(c.refused), std::string::npos) << list.refused;
    if (*c.refused) {
      // A refused file yields no entries at all, not the ones read before the limit was met.
      EXPECT_TRUE(list.entries.empty());
    } else {
      EXPECT_TRUE(list.refused.empty()) << list.refused;
      EXPECT_EQ(list.entries.size(), static_cast<size_t>(MaxCaptionLines));
    }
  }
}

TEST(MakeReport, ALongCaptionIsShortenedAndSaidAndATooLargeCaptionFileNamed) {
  TempDir dir;
  const fs::path from = dir.path / "party", archive = dir.path / "data.tvx";
  Write(from / "photos" / "long.jpg", Photo(160, 120, 1, "1999:08:14 10:00:00"));
  // 1048576 letters without a space, so there is no word to go back to and the cut falls inside:
  // 999 letters and the ellipsis make the 1000 allowed.
  Write(from / "photos" / "captions.txt", "long.jpg: " + std::string(size_t{1} << 20, 'x') + "\n");
  Write(from / "hidden" / "a" / "one.jpg", Photo(160, 120, 1, ""));
  // The first line is a proper caption, but the file is too large by the bytes that follow. The
  // whole file is refused, so one.jpg is still made and its caption stays empty.
  Write(from / "hidden" / "a" / "captions.txt", "one.jpg: never read\n" + std::string(MaxCaptionFileBytes, '#'));
  Sink sink;
  ReportLog log(sink.file, false);
  ASSERT_TRUE(MakeReport(Options(from, archive), log).written);
  const std::vector<std::string> lines = log.lines();
  SCOPED_TRACE(AllLines(lines));
  EXPECT_TRUE(HasLine(lines,
                      "photos/long.jpg: its caption (captions.txt, line 1) has 1048576 characters, more "
                      "than the 1000 a caption may have: shortened"));
  EXPECT_TRUE(HasLine(lines, "refused: hidden/a/captions.txt: more than 16 MB"));
  FileSystemShutdown();
  ASSERT_TRUE(FileSystemInit(archive.c_str(), "/nonexistent-report-folder/"));
  const Bytes8 text = Load(std::string(PictureListName).c_str());
  FileSystemShutdown();
  // Works on the copied bytes, which is why the file system can be closed before.
  const auto list = ParsePictureList({reinterpret_cast<const char*>(text.data()), text.size()});
  ASSERT_TRUE(list);
  bool found = false;
  for (const ListedPicture& p : *list) {
    if (p.source == "long.jpg") {
      found = true;
      EXPECT_EQ(p.caption, std::string(MaxCaptionCodePoints - 1, 'x') + "\xE2\x80\xA6");
    }
    if (p.source == "one.jpg") {
      EXPECT_EQ(p.caption, "");
    }
  }
  // Without this the test would pass if long.jpg were missing from the list, as the loop would
  // then check nothing about it.
  EXPECT_TRUE(found);
}

TEST(SoundChecks, TheProgramsLoadersDecideAndSayWhy) {
  Bytes8 wave = Tone(440);
  // Loses its last hundred bytes while the header still states the full length.
  Bytes8 cut(wave.begin(), wave.end() - 100);
  // An ID3 tag's first bytes and nothing more. The reason has to name the format found, not only
  // say that this is no WAV file.
  Bytes8 mp3 = {'I', 'D', '3', 4, 0, 0, 0, 0, 0, 0};
  EXPECT_TRUE(CheckWave(wave).accepted);
  EXPECT_NE(CheckWave(cut).reason.find("damaged WAV"), std::string::npos) << CheckWave(cut).reason;
  EXPECT_NE(CheckWave(mp3).reason.find("an MP3 file, not a WAV file"), std::string::npos);
  SoundCheck song = CheckModule(TinyModule());
  EXPECT_TRUE(song.accepted);
  EXPECT_NE(song.description.find("FastTracker"), std::string::npos) << song.description;
  // A sound that passes as a sound is still no song: each check judges only its own kind.
  EXPECT_NE(CheckModule(wave).reason.find("not a tracker module"), std::string::npos) << CheckModule(wave).reason;
  EXPECT_EQ(CheckModule({}).reason, "the file is empty");
}

// The statuses told apart here: 0 for help, 2 for a command line that makes no sense, and 1 for a
// proper command that could not be carried out, such as a folder that does not exist.
TEST(QvReport, TheCommandLine) {
  TempDir dir;
  const std::string report = QV_REPORT, out = (dir.path / "out.txt").string();
  EXPECT_EQ(Shell(report + " --help > " + out), 0);
  std::ifstream help(out);
  std::string text((std::istreambuf_iterator<char>(help)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("photos/"), std::string::npos);
  EXPECT_NE(text.find("captions.txt"), std::string::npos);
  EXPECT_EQ(Shell(report + " > /dev/null 2>&1"), 2) << "no folder";
  EXPECT_EQ(Shell(report + " a b > /dev/null 2>&1"), 2) << "two folders";
  EXPECT_EQ(Shell(report + " " + (dir.path / "missing").string() + " --out " + (dir.path / "x.tvx").string() + " > " +
                  out + " 2>&1"),
            1);
  // A new stream, because the command has written the file afresh since the first was read.
  std::ifstream missing(out);
  text.assign((std::istreambuf_iterator<char>(missing)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("no such folder"), std::string::npos) << text;
  EXPECT_FALSE(fs::exists(dir.path / "x.tvx"));
  // --threads: a whole number within the bound, or a usage error that says so.
  for (const char* threads : {"abc", "-3", "0", "100000", "2x", "''"}) {
    SCOPED_TRACE(threads);
    // The values go through the shell, where '' becomes an empty argument. 2x begins as a number
    // and must be refused for the rest, and 100000 is a whole number but above the bound. The
    // folder exists, so only the option can be at fault.
    EXPECT_EQ(Shell(report + " " + dir.path.string() + " --threads " + threads + " > " + out + " 2>&1"), 2);
    std::ifstream said(out);
    text.assign((std::istreambuf_iterator<char>(said)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("--threads takes a whole number from 1 to " + std::to_string(MaxThreads)), std::string::npos)
        << text;
  }
}

TEST(MakeReport, AnArchivePlaceThatCannotBeWrittenIsFoundBeforeAnyWork) {
  TempDir dir;
  const fs::path from = dir.path / "party";
  Write(from / "photos" / "one.jpg", Photo(160, 120, 1, ""));
  Write(dir.path / "plain.txt", std::string("a file"));
  fs::create_directories(dir.path / "reports");
  const struct {
    // A path ending in / "" has a slash at its end and names a folder even if none were there. The
    // two below plain.txt differ by a level: with data.tvx directly under it the parent is a file,
    // while with sub between them the parent would have to be made and cannot be.
    fs::path out;
    std::string says;
  } cases[] = {
      {dir.path / "reports",
       "a folder: --out names the archive file to write, such as " + (dir.path / "reports" / "data.tvx").string()},
      {dir.path / "reports" / "", "a folder's name: --out names the archive file to write"},
      {dir.path / "plain.txt" / "data.tvx", (dir.path / "plain.txt").string() + " is not a folder"},
      {dir.path / "plain.txt" / "sub" / "data.tvx",
       "its folder " + (dir.path / "plain.txt" / "sub").string() + " cannot be made"},
      {"/dev/null", "not a plain file: --out names the archive file to write"},
      // A folder that takes no new files, whoever runs the test.
      {"/proc/qv-report-test.tvx", "cannot be written: its folder /proc takes no new files"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.out.string());
    Sink sink;
    ReportLog log(sink.file, false);
    EXPECT_FALSE(MakeReport(Options(from, c.out), log).written);
    const std::vector<std::string> lines = log.lines();
    SCOPED_TRACE(AllLines(lines));
    EXPECT_TRUE(HasLine(lines, "refused: " + c.out.string() + ": " + c.says));
    // No line about the photo means the refusal came before the pictures were begun, so nobody
    // waits for a run that could not be saved.
    EXPECT_FALSE(HasLine(lines, "photos/one.jpg")) << "the photos were made first";
    // The folder given as the archive is still a folder: it was not replaced by a file.
    EXPECT_TRUE(fs::is_directory(dir.path / "reports"));
    EXPECT_TRUE(WorkFolders(dir.path).empty());
  }
}

TEST(MakeReport, PhotosInFoldersOfAPictureFolderAreTakenInTheirFoldersOrder) {
  TempDir dir;
  const fs::path from = dir.path / "party", archive = dir.path / "data.tvx";
  Write(from / "photos" / "a.jpg", Photo(160, 120, 1, "1999:08:14 10:00:00"));
  // Earlier than a.jpg, but in a folder: after the folder's own photos.
  Write(from / "photos" / "saturday" / "b.jpg", Photo(160, 120, 1, "1999:08:13 09:00:00"));
  // Later than b.jpg but named in this folder's own caption file, so it comes first there. Caption
  // files count for the folder they lie in.
  Write(from / "photos" / "saturday" / "c.jpg", Photo(160, 120, 1, "1999:08:13 11:00:00"));
  Write(from / "photos" / "saturday" / "captions.txt", std::string("c.jpg: The first evening\n"));
  Write(from / "photos" / "sunday" / "d.jpg", Photo(160, 120, 1, "1999:08:15 09:00:00"));
  // The same file name as photos/a.jpg. The folder becomes part of the source and of the large
  // copy's name, sunday_deeper_a.jpg, so the two do not meet in the archive.
  Write(from / "photos" / "sunday" / "deeper" / "a.jpg", Photo(160, 120, 1, "1999:08:15 10:00:00"));
  Write(from / "hidden" / "a" / "x" / "h.jpg", Photo(160, 120, 1, ""));
  fs::create_directory_symlink("..", from / "photos" / "loop");  // would lead round for ever
  // Eight folders deep is read, a ninth is not.
  Write(from / "photos" / "z1/z2/z3/z4/z5/z6/z7/z8" / "in.jpg", Photo(160, 120, 1, ""));
  Write(from / "photos" / "z1/z2/z3/z4/z5/z6/z7/z8/z9" / "out.jpg", Photo(160, 120, 1, ""));
  Sink sink;
  ReportLog log(sink.file, false);
  ASSERT_TRUE(MakeReport(Options(from, archive), log).written);
  const std::vector<std::string> lines = log.lines();
  SCOPED_TRACE(AllLines(lines));
  EXPECT_TRUE(HasLine(lines, "ignored: photos/loop (a link to a folder: not followed)"));
  // c.jpg is named, so the one photo that follows is b.jpg.
  EXPECT_TRUE(HasLine(lines, "photos/saturday/: 1 photo not named in captions.txt follow"));
  EXPECT_TRUE(HasLine(lines, "ignored: photos/z1/z2/z3/z4/z5/z6/z7/z8/z9/ (folders more than 8 deep are not read)"));
  FileSystemShutdown();
  ASSERT_TRUE(FileSystemInit(archive.c_str(), "/nonexistent-report-folder/"));
  const Bytes8 text = Load(std::string(PictureListName).c_str());
  const auto list = ParsePictureList({reinterpret_cast<const char*>(text.data()), text.size()});
  ASSERT_TRUE(list);
  std::vector<std::string> sources, fullViews, captions;
  // Skips the demo's pictures, which stand in for the hidden folders that have no photo here. The
  // three lists grow together, so one index means the same photo in each.
  for (const ListedPicture& p : *list)
    if (!p.source.empty()) {
      sources.push_back(p.source);
      fullViews.push_back(p.fullView);
      captions.push_back(p.caption);
      // Has to happen inside the loop, while the archive is still open.
      EXPECT_FALSE(Load(p.fullView.c_str()).empty()) << p.fullView;
    }
  FileSystemShutdown();
  // Sources keep their slashes; for the entry names compared next, each slash becomes an
  // underscore.
  EXPECT_EQ(sources, (std::vector<std::string>{"a.jpg", "saturday/c.jpg", "saturday/b.jpg", "sunday/d.jpg",
                                               "sunday/deeper/a.jpg", "z1/z2/z3/z4/z5/z6/z7/z8/in.jpg", "x/h.jpg"}));
  EXPECT_EQ(fullViews, (std::vector<std::string>{"a.jpg", "saturday_c.jpg", "saturday_b.jpg", "sunday_d.jpg",
                                                 "sunday_deeper_a.jpg", "z1_z2_z3_z4_z5_z6_z7_z8_in.jpg", "x_h.jpg"}));
  EXPECT_EQ(captions[1], "The first evening");
}

TEST(MakeReport, AFolderWithoutAPhotoOfItsOwnEndsUnlessTheDemosPicturesAreAsked) {
  const struct {
    const char* what;
    std::vector<std::string> photos;  // paths in the report folder
    bool demoPictures, fixedTable;
    // The start of the expected refusal. Photos lying beside photos/ are counted for the user,
    // since a missing subfolder is the likely slip; with no photo anywhere, the message lists the
    // folders that were looked in.
    const char* says;  // empty: written
  } cases[] = {
      {"photos beside photos/, not in it", {"a.jpg", "b.png"}, false, false, "2 photos lie in the folder itself"},
      {"photos beside an empty photos/",
       {"a.jpg", "photos/notes.txt"},
       false,
       false,
       "1 photo lies in the folder itself"},
      {"no photo anywhere", {"report/page01.txt"}, false, false, "no photo of its own in photos/, hidden/a/"},
      {"no photo, the demo's pictures asked for", {"report/page01.txt"}, true, false, ""},
      {"no photo, the fixed table and its demo pictures", {"report/page01.txt"}, false, true, ""},
      {"a photo in a hidden folder only", {"hidden/f/a.jpg"}, false, false, ""},
      {"a photo in a folder of photos/ only", {"photos/day1/a.jpg"}, false, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const fs::path from = dir.path / "party", archive = dir.path / "data.tvx";
    for (const std::string& p : c.photos) {
      // The ending decides what is written, so a case needs only its paths: text, a PNG or a JPEG
      // that can be read.
      if (p.ends_with(".txt"))
        Write(from / p, std::string("text"));
      else if (p.ends_with(".png"))
        Write(from / p, camera::EncodePng(camera::StoredQuadrants(64, 48, 1)));
      else
        Write(from / p, Photo(160, 120, 1, ""));
    }
    ReportOptions o = Options(from, archive);
    o.demoPictures = c.demoPictures;
    o.fixedTable = c.fixedTable;
    Sink sink;
    ReportLog log(sink.file, false);
    const bool written = MakeReport(o, log).written;
    const std::vector<std::string> lines = log.lines();
    SCOPED_TRACE(AllLines(lines));
    // An empty text in the table stands for success, so both kinds of case are settled by one
    // comparison.
    EXPECT_EQ(written, !*c.says);
    // The refused cases set neither option, so the plain command line below asks for the same run
    // and must fail in the same way.
    if (*c.says) {
      EXPECT_TRUE(HasLine(lines, "refused: " + from.string() + ": " + c.says));
      EXPECT_FALSE(fs::exists(archive));
      // The command ends with status 1.
      EXPECT_EQ(
          Shell(std::string(QV_REPORT) + " " + from.string() + " --out " + archive.string() + " > /dev/null 2>&1"), 1);
    }
  }
}

// The same calls twice, once with the log told it writes to a terminal and once not. Refuse says
// its line and counts the refusal but does not move the progress; only Done does, so two files end
// at 2/2 although one was refused.
TEST(ReportLog, ABarBelowTheLinesOnATerminalPlainLinesOtherwise) {
  for (bool terminal : {true, false}) {
    SCOPED_TRACE(terminal ? "terminal" : "pipe");
    Sink sink;
    ReportLog log(sink.file, terminal);
    log.StartProgress(2);
    log.Done("photos/a.jpg: 4000x3000");
    log.Refuse("photos/b.jpg", "damaged JPEG: x");
    log.Done("photos/b.jpg: refused");
    log.EndProgress();
    // The log wrote through this same handle, so it is wound back and read from the start.
    std::rewind(sink.file);
    std::string out;
    // c is an int so that EOF stays distinct from every byte value.
    for (int c; (c = std::fgetc(sink.file)) != EOF;) out += static_cast<char>(c);
    EXPECT_NE(out.find("refused: photos/b.jpg: damaged JPEG: x\n"), std::string::npos) << out;
    EXPECT_EQ(log.refused(), 1);
    if (terminal) {
      // The carriage return and the erase sequence clear the old bar before the new one is drawn.
      // The bar is 30 cells wide, so 1 of 2 fills 15.
      EXPECT_NE(out.find("\r\033[Kphotos [###############---------------] 1/2"), std::string::npos) << out;
      EXPECT_NE(out.find("] 2/2  0:00 elapsed, 0:00 left\n"), std::string::npos) << out;
      // A finished line first wipes the bar, then takes its row and ends it, and the bar is drawn
      // again below.
      EXPECT_NE(out.find("\r\033[K[1/2] photos/a.jpg: 4000x3000\n"), std::string::npos) << "the line above the bar";
    } else {
      EXPECT_EQ(out.find('\r'), std::string::npos) << "no bar in a file";
      EXPECT_NE(out.find("[1/2] photos/a.jpg: 4000x3000\n"), std::string::npos) << out;
      EXPECT_NE(out.find("[2/2] photos/b.jpg: refused\n"), std::string::npos) << out;
    }
  }
}

// ---- hostile and careless input -------------------------------------------------------------

TEST(ReadBytes, OnlyPlainFilesAreReadAndNothingWaits) {
  TempDir dir;
  const fs::path pipe = dir.path / "pipe", plain = dir.path / "plain";
  // Readable and writable for the owner, so what stops the read is the kind of file and not its
  // permissions.
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  Write(plain, std::string("twelve bytes"));
  struct Case {
    fs::path path;
    bool read;
    const char* says;
  } cases[] = {
      {plain, true, ""},
      {pipe, false, "a named pipe, not a plain file"},  // opening it for reading would wait for a writer
      {dir.path, false, "a folder, not a plain file"},
      {"/dev/zero", false, "a device, not a plain file"},  // would never end
      {dir.path / "missing", false, "cannot be read: No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string());
    Bytes bytes;
    std::string error;
    EXPECT_EQ(ReadBytes(c.path, bytes, error), c.read);
    // For the plain file the expected text is empty and matches anything; there the return value
    // and the size are what count.
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
    if (c.read) {
      EXPECT_EQ(bytes.size(), 12u);
    }
  }
}

TEST(Printable, NothingInANameCanDriveTheTerminal) {
  const struct {
    // Some literals are split in two because a hex escape takes in all hex digits that follow:
    // "\x9B31m" would be read as one oversized value instead of the byte 9B and the text 31m.
    std::string raw, shown;
  } cases[] = {
      {"IMG_0001.jpg", "IMG_0001.jpg"},
      {"caf\xC3\xA9 \xE2\x80\xA6.jpg", "caf\xC3\xA9 \xE2\x80\xA6.jpg"},  // UTF-8 stays
      {"a\nb", "a\\x0ab"},
      {"\x1b]0;owned\x07\x1b[2J.jpg", "\\x1b]0;owned\\x07\\x1b[2J.jpg"},
      {"\xC2\x9B"
       "31m",
       "\\xc2\\x9b31m"},  // C1 control (CSI) in UTF-8
      {"\x9B"
       "31m",
       "\\x9b31m"},                         // the same byte alone, not UTF-8
      {"\xE0\x80\x80", "\\xe0\\x80\\x80"},  // an overlong form
      {"back\\slash", "back\\\\slash"},     // so that no two names print alike
      {"del\x7f", "del\\x7f"},
  };
  // Bytes that are not shown as they are become \x and two small hex digits, one group for each
  // byte, so U+009B gives \xc2\x9b. A backslash in the name is doubled, which keeps a name that
  // really contains the characters \x0a apart from one with a line end.
  for (const auto& c : cases) EXPECT_EQ(Printable(c.raw), c.shown);
}

// Whether text holds anything that could drive a terminal: a C0 control but the line end,
// DEL, a C1 control (U+0080 to U+009F) or bytes that are not UTF-8.
std::string FirstUnprintable(const std::string& text) {
  // Goes through the text one character at a time, so i stands on a first byte at each turn. Stops
  // at the first character that fails and says which byte it was, in decimal, and where; an empty
  // answer means none was found.
  for (size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b == '\n' || (b >= 0x20 && b < 0x7F)) {
      ++i;
      continue;
    }
    // The length a first byte announces: C3 gives 2, E2 gives 3, F0 gives 4. Control bytes, DEL, a
    // continuation byte on its own and C0 or C1 give 0, which fails below.
    const size_t n = b >= 0xF0 && b < 0xF5 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 && b < 0xE0 ? 2 : 0;
    // The length is checked against the end of the text first, so the loop and the two tests after
    // it cannot read past it.
    bool ok = n > 0 && i + n <= text.size();
    for (size_t k = 1; ok && k < n; ++k) ok = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
    // U+0080 to U+009F are written as C2 80 to C2 9F. C2 9B, for one, is the single-character form
    // of the escape sequence's opening, so valid UTF-8 alone is not enough.
    if (ok && b == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0) ok = false;
    // E0 followed by less than A0 would be a longer form of a character that fits in two bytes,
    // which UTF-8 does not allow.
    if (ok && b == 0xE0 && static_cast<unsigned char>(text[i + 1]) < 0xA0) ok = false;
    if (!ok) return "byte " + std::to_string(b) + " at " + std::to_string(i);
    i += n;
  }
  return "";
}

TEST(QvReport, EveryNameItPrintsHasItsControlCharactersEscaped) {
  TempDir dir;
  const fs::path from = dir.path / "party";
  const struct {
    std::string name, shown;
  } names[] = {
      {"c0-\x1b[2J.jpg", "c0-\\x1b[2J.jpg"},
      {"del-\x7f.jpg", "del-\\x7f.jpg"},
      {"c1-\xC2\x9B"
       "31m.jpg",
       "c1-\\xc2\\x9b31m.jpg"},
      {"bad-\xFF\xFE.jpg", "bad-\\xff\\xfe.jpg"},
      {"caf\xC3\xA9-\xE2\x80\x9Cok\xE2\x80\x9D.jpg", "caf\xC3\xA9-\xE2\x80\x9Cok\xE2\x80\x9D.jpg"},  // as it is
  };
  // Not pictures, so each is refused with a line that has to print its name. The last name has
  // only letters and quotation marks beyond ASCII and must come out unchanged.
  for (const auto& n : names) Write(from / "photos" / n.name, std::string("not a picture"));
  Write(from / "music" /
            ("\x9b"
             "song.xm"),
        std::string());
  // A long --out with a C1 control in it: said whole in the summary.
  std::string accents;
  // 120 two-byte letters make a name of 240 bytes, within the 255 that Linux file systems commonly
  // allow. Three such folders in a row bring the path above 720 bytes.
  for (int i = 0; i < 120; ++i) accents += "\xC3\xA9";
  const fs::path out = dir.path / accents / accents / accents / "data\xC2\x9B.tvx";
  // No photo among them: the demo's pictures are asked for.
  const pid_t pid = Start({QV_REPORT, from.string(), "--out", out.string(), "--threads", "2", "--demo-pictures",
                           "--demo-content", QV_CONTENT_SOURCES, "--fonts", QV_FONT_DIR},
                          dir.path / "said.txt");
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  const std::string said = ReadAll(dir.path / "said.txt");
  SCOPED_TRACE(said);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // Looks at the whole output, not just the expected lines, so a name printed raw anywhere in it
  // is found.
  EXPECT_EQ(FirstUnprintable(said), "");
  for (const auto& n : names)
    EXPECT_NE(said.find("refused: photos/" + n.shown + ": not a JPEG or PNG picture"), std::string::npos) << n.shown;
  EXPECT_NE(said.find("refused: music/\\x9bsong.xm: the file is empty"), std::string::npos);
  const std::string outShown = (dir.path / accents / accents / accents).string() + "/data\\xc2\\x9b.tvx";
  EXPECT_NE(said.find("wrote " + outShown + " ("), std::string::npos);
  // A usage error names what it was given the same way.
  const pid_t usage = Start({QV_REPORT, from.string(), "--\x1b[2Jx\xC2\x9B", "v"}, dir.path / "usage.txt");
  ASSERT_EQ(waitpid(usage, &status, 0), usage);
  // Status 2 shows that this ended as a usage error, before any report was begun.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2);
  const std::string usageSaid = ReadAll(dir.path / "usage.txt");
  EXPECT_EQ(FirstUnprintable(usageSaid), "") << usageSaid;
  EXPECT_NE(usageSaid.find("unknown option --\\x1b[2Jx\\xc2\\x9b"), std::string::npos) << usageSaid;
}

TEST(MakeReport, HostileAndCarelessFilesAreNamedAndPassedOver) {
  TempDir dir;
  const fs::path from = dir.path / "party", archive = dir.path / "data.tvx";
  fs::create_directories(from / "photos");
  // A named pipe as the caption file: reading it would wait for a writer for ever.
  ASSERT_EQ(mkfifo((from / "photos" / "captions.txt").c_str(), 0600), 0);
  // 64x36 has the gallery's wide shape, so enlarging it to 512 across gives 512 * 36 / 64 = 288
  // rows, the size the log has to name.
  Write(from / "photos" / "a-small.png", camera::EncodePng(camera::StoredQuadrants(64, 36, 1)));
  // The name holds a colour sequence and a line end. Printed raw it would recolour the terminal
  // and split one log line in two.
  Write(from / "photos" / "b-\x1b[31mred\n.jpg", std::string("not a picture"));
  // An empty first module: the good one beside it is the song.
  Write(from / "music" / "0-empty.xm", std::string());
  const Bytes8 song = TinyModule();
  Write(from / "music" / "1-good.xm", song);

  Sink sink;
  ReportLog log(sink.file, false);
  ReportOutcome outcome = MakeReport(Options(from, archive), log);
  const std::vector<std::string> lines = log.lines();
  SCOPED_TRACE(AllLines(lines));
  ASSERT_TRUE(outcome.written);
  for (const char* said : {
           "refused: photos/captions.txt: a named pipe, not a plain file",
           "photos/a-small.png: 64x36 is smaller than the 512x288 it fills: enlarged",
           "refused: photos/b-\\x1b[31mred\\x0a.jpg: not a JPEG or PNG picture",
           "refused: music/0-empty.xm: the file is empty",
           "music/1-good.xm: the song",
       })
    EXPECT_TRUE(HasLine(lines, said)) << said;
  for (const std::string& line : lines)
    for (char c : line) EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20) << line;
  FileSystemShutdown();
  ASSERT_TRUE(FileSystemInit(archive.c_str(), "/nonexistent-report-folder/"));
  EXPECT_EQ(Load("sunrise.xm"), song);
  FileSystemShutdown();
}

TEST(RemoveEndedRuns, TheWorkOfRunsThatAreGoneIsRemovedAndSaidARunningOneKeepsItsOwn) {
  TempDir dir;
  // A process id that no process has any more: a child that ended and was waited for.
  const pid_t gone = fork();
  // _exit ends the child at once. A normal exit would run the test program's own clean-up a second
  // time and could write its buffered output twice.
  if (gone == 0) _exit(0);
  ASSERT_GT(gone, 0);
  // Waiting is what frees the number: a child that has ended but was not waited for still counts
  // as an existing process.
  ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
  const std::string ended = ".qv-report-" + std::to_string(gone), running = ".qv-report-" + std::to_string(getpid());
  // The test's own process stands in for a run still at work. The last two names have the prefix
  // but no plain process number after it, so they cannot be told to belong to an ended run and
  // have to stay.
  for (const std::string& name : {ended, running, std::string(".qv-report-12x"), std::string(".qv-report-")})
    Write(dir.path / name / "staging" / "a01.dat", std::string("a photo's copy"));
  Write(dir.path / "data.tvx", std::string("the archive"));
  Write(dir.path / (".qv-report-" + std::to_string(gone) + "-notes.txt"), std::string("a file, not a run's folder"));
  // What a replacement of the archive by an ended process left beside it.
  Write(dir.path / ("data.tvx.new-" + std::to_string(gone) + "-1"), std::string("half an archive"));
  Sink sink;
  ReportLog log(sink.file, false);
  RemoveEndedRuns(dir.path / "data.tvx", log);
  const std::vector<std::string> lines = log.lines();
  SCOPED_TRACE(AllLines(lines));
  std::set<std::string> left;
  for (const auto& e : fs::directory_iterator(dir.path)) left.insert(e.path().filename().string());
  // Gone are the ended run's folder and the half archive with the same process number. The notes
  // file carries that number too, but it is neither a run's folder nor a replacement of this
  // archive.
  EXPECT_EQ(left, (std::set<std::string>{running, ".qv-report-12x", ".qv-report-", "data.tvx",
                                         ".qv-report-" + std::to_string(gone) + "-notes.txt"}));
  // One line for two removals: the folder is named to the user, the half archive goes without a
  // word.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "removed " + (dir.path / ended).string() + ", left by a qv-report run that ended (process " +
                          std::to_string(gone) + ") before it finished");
  EXPECT_EQ(ReadAll(dir.path / "data.tvx"), "the archive");
}

TEST(QvReport, AnInterruptedRunLeavesNothingBehind) {
  struct Case {
    const char* what;
    int signal;
    bool toGroup;  // Ctrl+C reaches every process of the command; kill PID only the one
  } cases[] = {{"Ctrl+C", SIGINT, true}, {"kill", SIGTERM, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    fs::create_directories(dir.path / "party" / "photos");
    Write(dir.path / "party" / "photos" / "one.jpg", Photo(160, 120, 1, ""));
    const fs::path archive = dir.path / "data.tvx";
    const pid_t pid = Start({QV_REPORT, (dir.path / "party").string(), "--out", archive.string(), "--demo-content",
                             QV_CONTENT_SOURCES, "--fonts", QV_FONT_DIR},
                            dir.path / "said.txt");
    ASSERT_GT(pid, 0);
    // Waits for the run to be at work, then stops it.
    std::vector<fs::path> work;
    // Looks every 5 milliseconds for up to 15 seconds and stops as soon as the work folder
    // appears, so the signal arrives in the middle of a run and not before it has anything to
    // clean up.
    for (int i = 0; i < 3000 && work.empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      work = WorkFolders(dir.path);
    }
    ASSERT_EQ(work.size(), 1u) << "the run made no work folder";
    // A negative number sends the signal to the whole process group led by pid, as a terminal does
    // for Ctrl+C. In the other case the started process alone gets it and has to see to the rest.
    ASSERT_EQ(c.toGroup ? kill(-pid, c.signal) : kill(pid, c.signal), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // The command must end by the signal itself and not with an exit status, so that a shell or
    // script that started it can tell it was interrupted.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << "status " << status;
    EXPECT_TRUE(WorkFolders(dir.path).empty()) << "left behind: " << work[0];
    EXPECT_FALSE(fs::exists(archive));
    // The process that did the work is gone too, so nothing writes there any more.
    const int worker = std::stoi(work[0].filename().string().substr(std::string(".qv-report-").size()));
    // Signal 0 delivers nothing and only asks whether the process exists. The number comes from
    // the work folder's name, .qv-report- followed by the id of the process that made it.
    EXPECT_NE(kill(worker, 0), 0);
    EXPECT_NE(ReadAll(dir.path / "said.txt").find("interrupted"), std::string::npos) << ReadAll(dir.path / "said.txt");
  }
}
