// qv-report: makes data.tvx from a folder of your own photos, music, sounds and texts.
#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tools/content/options.h"
#include "tools/report/report.h"
#include "tools/site/site.h"

namespace fs = std::filesystem;

namespace {

// The help text, with the places and sizes read from the content's facts.
std::string Help() {
  // Both strings are built in one pass over the facts, so the help can't drift from the categories
  // the program uses. hidden becomes the folder names with a slash after each and a space between;
  // places becomes the list of their sizes as a phrase.
  std::string hidden, places;
  for (const facts::Category& c : facts::Categories) {
    // A category without a letter is not unlocked by a word, so it belongs in neither list.
    if (c.letter == 0) continue;
    hidden += (hidden.empty() ? "" : " ") + std::string(c.folder) + "/";
    // The first entry gets no separator, even when it is also the last; the category that closes
    // the table gets " and ", those between get a comma. Three hidden categories of 4, 6 and 8
    // places would read "4, 6 and 8". The test is on the table's last number, so the " and "
    // appears only while that last category is a hidden one.
    places += (places.empty()                                ? ""
               : c.number == facts::Categories.back().number ? " and "
                                                             : ", ") +
              std::to_string(c.places);
  }
  const auto size = [](PhotoSize s) { return std::to_string(s.width) + "x" + std::to_string(s.height); };
  // One expression: neighbouring literals are joined by the compiler, and each + has a std::string
  // on one side, since two bare literals cannot be added. The dates line is split after \x93
  // because a hex escape takes every hex digit that follows: unsplit, the 7 of "7 June" would
  // become part of the escape.
  return "usage: qv-report FOLDER [--out ARCHIVE] [--threads N] [--demo-pictures | --fixed-table]\n"
         "                 [--originals] [--keep-location] [--pictures-beside]\n"
         "                 [--demo-content DIR] [--fonts DIR] [--site DIR]\n"
         "\n"
         "Makes the report's archive from FOLDER. Whatever FOLDER does not hold comes from the\n"
         "demo content, and the command says which.\n"
         "\n"
         "  photos/              the party photographs, JPEG or PNG: every one is in the gallery,\n"
         "                       those in its folders (photos/saturday/) after its own, folder\n"
         "                       by folder in name order\n"
         "  " +
         hidden +
         "\n"
         "                       the hidden categories, unlocked by the hidden words; a folder\n"
         "                       left empty shows the demo's pictures there\n"
         "  .../captions.txt     in any of those folders: one photo a line, \"IMG_0042.jpg: caption\";\n"
         "                       the lines give the order, a name alone places a photo without a\n"
         "                       caption, '#' starts a comment\n"
         "  music/               a tracker module libopenmpt plays (XM, MOD, S3M, IT, ...): the\n"
         "                       first by name that loads\n"
         "  sounds/              up to four WAV files, the unlock sounds: in name order they play\n"
         "                       when hidden/f, hidden/a, hidden/p and hidden/b are unlocked\n"
         "  report/page01.txt .., results/compo01.txt .., instructions.txt, export.txt, credits.txt\n"
         "                       the texts, written as in the demo's content/ folder: the demo's\n"
         "                       first six report and three results texts fill the numbers you\n"
         "                       leave out, and any number more is taken; a text longer than its\n"
         "                       page flows onto further pages; without credits.txt the demo's\n"
         "                       credits name your song by the title and artist the module gives\n"
         "                       (its file name when it gives neither)\n"
         "  party.txt            your party, a line each, every line optional:\n"
         "                         name: Riverwash 2026\n"
         "                         dates: 5\xE2\x80\x93" "7 June 2026\n"
         "                         place: the old mill\n"
         "                       the logo, the dates and place under it, the pages' foot and\n"
         "                       the window's title (\"<name> Partyreport\") say them; a value\n"
         "                       is at most 80 characters (a longer one is cut and said), '#'\n"
         "                       starts a comment, other keys are named as ignored\n"
         "\n"
         "Texts are best saved as UTF-8; one in UTF-16 (with its byte-order mark), Windows-1250,\n"
         "-1251, -1252, ISO-8859-1, -2 or KOI8-R is converted and said, and one that fits none\n"
         "of them is refused with the line of its first byte that is not UTF-8.\n"
         "\n"
         "Photos are turned upright by their EXIF orientation and put in order by capture time\n"
         "(EXIF DateTimeOriginal, then file name) unless captions.txt gives the order. Each is\n"
         "made into a gallery picture, whole and uncropped (within " + size(ListedGalleryBox) +
         ": 512x384 for\n"
         "4:3, as tall as the band above the caption when narrower), and kept as a large copy\n"
         "for the full view under its own file\n"
         "name: long side up to " +
         std::to_string(FullViewMaxSide) +
         " pixels, upright, with its capture time (an upright JPEG\n"
         "within that size is kept byte for byte, up to the end of its picture: what a phone\n"
         "appends after it, such as a motion photo's video, is left out, and so are its GPS\n"
         "position and camera serial numbers). The archive's picture list holds the order,\n"
         "captions, capture dates and file names, so `tvx extract` gives the photos back. A\n"
         "photo that cannot be read is named with the reason; the music and sounds are loaded\n"
         "the way the report loads them, and one it would refuse is refused here.\n"
         "\n"
         "  --out ARCHIVE        where to write (default: data.tvx); the old archive stays as it\n"
         "                       was until the new one is complete\n"
         "  --threads N          photos prepared at once, 1 to " +
         std::to_string(MaxThreads) +
         " (default: one per core)\n"
         "  --demo-pictures      the demo's pictures after your own in every category with\n"
         "                       fewer than its " +
         std::to_string(facts::Categories[0].places) + ", " + places +
         " places\n"
         "  --fixed-table        the older gallery of " +
         std::to_string(facts::TotalPlaces()) +
         " fixed places, for a program that reads\n"
         "                       no picture list: photos cut to fill " +
         size(LandscapeSize) + " or " + size(PortraitSize) +
         ", captions\n"
         "                       and dates drawn in, the demo's pictures in the places left empty\n"
         "  --originals          each photo's original file is kept as well, whole (with what a\n"
         "                       phone appends after a JPEG's picture), as original-NAME: the\n"
         "                       full view zooms into its own pixels past the large copy's, and\n"
         "                       `tvx extract` gives it back. Byte for byte unless it holds a GPS\n"
         "                       position or a camera serial number: those are taken out of the\n"
         "                       originals too (the rest of the file as it was) unless\n"
         "                       --keep-location. One over 64 MB is left out, named\n"
         "  --keep-location      the photos kept as they are (a JPEG that is its own large copy,\n"
         "                       and the originals) keep their GPS position and camera serial\n"
         "                       numbers (otherwise left out of every copy)\n"
         "  --pictures-beside    the pictures as files in data/ beside the archive, which keeps\n"
         "                       the rest (the program loads them from there): for the web or a\n"
         "                       zip; chosen on its own when the archive would reach 2 GiB.\n"
         "                       Names: data/IMG_0042-<tag>.jpg and data/gallery-IMG_0042-<tag>.jpg,\n"
         "                       the tag 12 hex digits of the file's bytes; the old report and\n"
         "                       its files stay whole until the new one is in place, and files\n"
         "                       in data/ of that form that no archive beside it names are removed\n"
         "  --demo-content DIR   the demo's texts (default: the installed ones)\n"
         "  --fonts DIR          the DejaVu fonts for the captions and pages\n"
         "  --site DIR           also the web site of the archive in DIR, as qv-site lays it out\n"
         "\n"
         "A folder without a photo of its own (none in photos/ or the hidden folders) makes no\n"
         "archive unless --demo-pictures or --fixed-table asks for the demo's pictures.\n"
         "\n"
         "The exit status is 0 when the archive was written (refused files are listed), 1 when\n"
         "it was not, 2 for a usage error. Interrupted, it removes its work files and ends\n"
         "by the signal.\n";
}

// Gives back the usage exit status, so a caller in main can report and leave in one return
// statement. The problem goes through Printable because it can quote an argument just as it was
// typed.
int Usage(const std::string& problem) {
  std::fprintf(stderr, "qv-report: %s\n(qv-report --help explains the folder and the options)\n",
               Printable(problem).c_str());
  return 2;
}

// The folder this program is in, or empty.
fs::path OwnFolder() {
#ifdef _WIN32
  // Room for the longest path Windows can give, 32767 characters and the terminator, which is well
  // past MAX_PATH.
  wchar_t self[32768];
  const DWORD n = GetModuleFileNameW(nullptr, self, static_cast<DWORD>(std::size(self)));
  // The call returns 0 when it fails and the buffer's size when the path was cut to fit. A cut
  // path would name the wrong folder, so both cases give the empty path that callers test for.
  return n == 0 || n >= std::size(self) ? fs::path() : fs::path(self).parent_path();
#else
  std::error_code ec;
  // The link leads to the running executable whatever argv[0] or the current folder says. The
  // error_code form is used because main calls this outside MakeReport's try block: where the link
  // cannot be read, the result is an empty path, not an exception.
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : self.parent_path();
#endif
}

#ifdef _WIN32
// A console, which redraws the progress line through VT escapes once asked to (Windows 10
// and later); an older console gets the plain lines a file gets.
bool StdoutIsTerminal() {
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  // The three tests run in this order on purpose. _isatty is also true for other character devices
  // such as NUL, which GetConsoleMode then turns down; SetConsoleMode adds the escape flag to the
  // mode just read, keeping the other bits, and fails on a console that doesn't know the flag.
  return _isatty(_fileno(stdout)) != 0 && GetConsoleMode(out, &mode) &&
         SetConsoleMode(out, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}
#else
bool StdoutIsTerminal() { return isatty(STDOUT_FILENO) != 0; }
#endif

// The demo's texts: installed beside the program's bin/ folder, or, in the build tree, the
// folder the file qv-report.demo-content beside the program names. When neither is there,
// the installed place, which the message about a missing text then names.
std::string FindDemoContent() {
  const fs::path own = OwnFolder();
  // Without the program's folder there is nothing to search from, and a path built on an empty one
  // would be looked up in the current folder.
  if (own.empty()) return "";
  std::error_code ec;
  // The ".." parts are folded as text, without touching the disk, so a message shows a short path:
  // /opt/bin with ../share/demo becomes /opt/share/demo.
  const fs::path installed = (own / QV_REPORT_INSTALLED_CONTENT).lexically_normal();
  if (fs::is_directory(installed, ec)) return installed.string();
  std::ifstream note(own / "qv-report.demo-content");
  std::string named;
  // A missing note needs no test of its own: getline fails on a stream that did not open. Only the
  // first line counts, and a folder that no longer exists is passed over. A relative name in the
  // note is looked up from the current folder, not from the program's.
  if (std::getline(note, named) && fs::is_directory(named, ec)) return named;
  return installed.string();
}

// --site DIR: the web site of the archive just written (tools/site), from the page and
// program installed beside qv-report.
bool WriteSite(const std::string& archive, const std::string& site) {
  // Runs after the archive is in place, since the site is laid out from it. A false result makes
  // the exit status 1 although the archive itself was written and stays.
  const SiteFiles files = FindSiteFiles(OwnFolder().string());
  if (files.page.empty()) {
    std::fprintf(stderr, "qv-report: no web site written: the web page and program are not installed beside qv-report\n");
    return false;
  }
  // LayOutSite answers with the reason it failed, so an empty string is success.
  if (const std::string why = LayOutSite(archive, site, files); !why.empty()) {
    std::fprintf(stderr, "qv-report: no web site written: %s\n", Printable(why).c_str());
    return false;
  }
  std::printf("web site: %s\n", Printable(site).c_str());
  return true;
}

// The demo's own archive, which holds the demo's pictures as these fonts draw them: installed
// above the demo's texts (share/quorvia99/data.tvx; on Windows beside the program), or, in
// the build tree, the one the file qv-report.demo-archive beside the program names.
std::string FindDemoArchive() {
  const fs::path own = OwnFolder();
  if (own.empty()) return "";
  std::error_code ec;
  // The archive is a neighbour of the texts' folder, hence the step up: with /opt/bin and
  // ../share/demo/content this gives /opt/share/demo/data.tvx.
  const fs::path installed = (own / QV_REPORT_INSTALLED_CONTENT / ".." / "data.tvx").lexically_normal();
  if (fs::is_regular_file(installed, ec)) return installed.string();
  std::ifstream note(own / "qv-report.demo-archive");
  std::string named;
  if (std::getline(note, named) && fs::is_regular_file(named, ec)) return named;
  // Unlike FindDemoContent, which falls back to the installed place, this returns nothing when
  // neither archive is there, so a path returned here was a regular file when it was looked up.
  return "";
}

}  // namespace

// On Windows the watched child is started with the same command line, so everything before
// RunInterruptible happens in both processes. Work that must happen once, such as writing files or
// progress lines, belongs inside the function handed to it.
int main(int argc, char** argv) {
  ReportOptions o;
  o.archive = "data.tvx";
  std::string site;
  // A relative font folder is the program's own (the Windows folder).
  bool fontsGiven = false;
  // Set before the arguments are read, so --fonts simply replaces it. An absolute QV_REPORT_FONTS
  // is used as it stands.
  o.fontDir = fs::path(QV_REPORT_FONTS).is_relative() ? (OwnFolder() / QV_REPORT_FONTS).string() : QV_REPORT_FONTS;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Acts as soon as it is reached: a usage error earlier on the line wins over it, and whatever
    // follows it is not looked at.
    if (a == "--help" || a == "-h") {
      std::fputs(Help().c_str(), stdout);
      return 0;
    }
    if (a == "--demo-pictures") {
      o.demoPictures = true;
    } else if (a == "--fixed-table") {
      o.fixedTable = true;
    } else if (a == "--originals") {
      o.originals = true;
    } else if (a == "--keep-location") {
      o.keepLocation = true;
    } else if (a == "--pictures-beside") {
      o.picturesBeside = true;
    } else if (a.starts_with("--")) {
      // The flags without a value are dealt with above, so any other word starting with "--" is
      // taken to have one, before its name is checked. An unknown --foo at the end of the line is
      // therefore told it needs a value, while --foo x is named as unknown.
      if (i + 1 >= argc) return Usage(a + " needs a value");
      // The next argument is taken whatever it looks like, even if it starts with "--", and the
      // loop's index moves past it. An option given twice keeps its last value.
      std::string v = argv[++i];
      std::string problem;
      if (a == "--out")
        o.archive = v;
      else if (a == "--threads") {
        if (!ParseThreadCount(v, &o.threads, &problem)) return Usage(problem);
      } else if (a == "--demo-content")
        o.demoContent = v;
      else if (a == "--fonts")
        o.fontDir = v, fontsGiven = true;
      else if (a == "--site")
        site = v;
      else
        return Usage("unknown option " + a);
    } else if (o.from.empty()) {
      // Any word without "--" lands here, so the folder may stand before, between or after the
      // options. A word with a single dash, other than -h, is taken as the folder too.
      o.from = a;
    } else {
      return Usage("one folder only");
    }
  }
  // The checks on the whole set wait until the loop is done, so the order of the arguments doesn't
  // matter. They come before RunInterruptible, so a usage error starts no child process and makes
  // no work folder.
  if (o.from.empty()) return Usage("which folder? give it first");
  if (o.picturesBeside && o.fixedTable)
    return Usage("--pictures-beside is for the picture list: the fixed table's pictures are always in the archive");
  // The default name was set before the loop, so this is reached only by an empty value given to
  // --out.
  if (o.archive.empty()) return Usage("--out needs a file name");
  // The demo's archive holds what the default fonts draw: other fonts draw the pictures anew.
  if (!fontsGiven) o.demoArchive = FindDemoArchive();
  // An empty value given to --demo-content counts as not given and gets the default as well.
  if (o.demoContent.empty()) o.demoContent = FindDemoContent();
  // The function holds o and site by reference; both live in main until RunInterruptible has
  // returned.
  return RunInterruptible(o, [&o, &site] {
    // Made inside the run, so on Windows the process that writes the progress is the one that asks
    // about the terminal and switches on its escapes.
    ReportLog log(stdout, StdoutIsTerminal());
    // Only the archive decides here: files refused along the way still leave written true and the
    // status 0.
    if (!MakeReport(o, log).written) return 1;
    // The || binds tighter than the ?:, so this reads as (no site asked for, or site written) ? 0
    // : 1, and WriteSite is not called when --site was not given.
    return site.empty() || WriteSite(o.archive, site) ? 0 : 1;
  });
}
