// qv-report: makes data.tvx from a folder of your own photos, music, sounds and texts.
#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "tools/report/report.h"

namespace {

const char Help[] =
    "usage: qv-report FOLDER [--out ARCHIVE] [--threads N]\n"
    "                 [--tvx PATH] [--demo-content DIR] [--fonts DIR]\n"
    "\n"
    "Makes the report's archive from FOLDER. Whatever FOLDER does not hold comes from the\n"
    "demo content, and the command says which.\n"
    "\n"
    "  photos/              the party photographs, JPEG or PNG, for the gallery's 45 places\n"
    "  hidden/a/ hidden/f/  the hidden categories: 17, 7, 8 and 1 places, unlocked by the\n"
    "  hidden/p/ hidden/b/  hidden words\n"
    "  .../captions.txt     in any of those folders: one photo a line, \"IMG_0042.jpg: caption\";\n"
    "                       the lines give the order, a name alone places a photo without a\n"
    "                       caption, '#' starts a comment\n"
    "  music/               one tracker module libopenmpt plays (XM, MOD, S3M, IT, ...)\n"
    "  sounds/              up to four WAV files, the unlock sounds: in name order they play\n"
    "                       when hidden/f, hidden/a, hidden/p and hidden/b are unlocked\n"
    "  report/page01.txt .. page06.txt, results/compo01.txt .. compo03.txt,\n"
    "  instructions.txt, export.txt, credits.txt\n"
    "                       the texts, written as in the demo's content/ folder\n"
    "\n"
    "Photos are turned upright by their EXIF orientation, put in order by capture time\n"
    "(EXIF DateTimeOriginal, then file name) unless captions.txt gives the order, cut to\n"
    "fill 512x384 (landscape) or 324x450 (portrait) so the gallery shows them one to one\n"
    "(a panorama is shown whole between dark bands), and written as JPEG at quality 92 with\n"
    "full colour resolution. A photo that cannot be read is named with the reason and the\n"
    "next one takes its place; the music and sounds are loaded the way the report loads\n"
    "them, and one it would refuse is refused here.\n"
    "\n"
    "  --out ARCHIVE        where to write (default: data.tvx); the old archive stays as it\n"
    "                       was until the new one is complete\n"
    "  --threads N          photos prepared at once (default: one per core)\n"
    "  --tvx PATH           the archiver (default: the one built beside this program)\n"
    "  --demo-content DIR   the demo's texts (default: the source tree's content/)\n"
    "  --fonts DIR          the DejaVu fonts for the captions and pages\n"
    "\n"
    "The exit status is 0 when the archive was written (refused files are listed), 1 when\n"
    "it was not, 2 for a usage error.\n";

int Usage(const char* problem) {
  std::fprintf(stderr, "qv-report: %s\n(qv-report --help explains the folder and the options)\n", problem);
  return 2;
}

#ifdef _WIN32
// The folder of this program. Unzipped on Windows, the report's folder holds tvx.exe, the
// demo's texts (content\) and the fonts (fonts\) beside qv-report.exe: the defaults.
std::filesystem::path ProgramFolder() {
  wchar_t self[32768];
  const DWORD n = GetModuleFileNameW(nullptr, self, static_cast<DWORD>(std::size(self)));
  if (n == 0 || n >= std::size(self)) return {};
  return std::filesystem::path(self).parent_path();
}

std::string BesideUs(const char* name) { return (ProgramFolder() / name).string(); }
std::string ArchiverBesideUs() { return BesideUs("tvx.exe"); }
// A console, which redraws the progress line through VT escapes once asked to (Windows 10
// and later); an older console gets the plain lines a file gets.
bool StdoutIsTerminal() {
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  return _isatty(_fileno(stdout)) != 0 && GetConsoleMode(out, &mode) &&
         SetConsoleMode(out, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}
#else
bool StdoutIsTerminal() { return isatty(STDOUT_FILENO) != 0; }

// The archiver beside this program: in the same folder once installed, in the build
// tree tools/tvx/tvx next to tools/report/qv-report.
std::string ArchiverBesideUs() {
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return QV_REPORT_TVX;
  self[n] = '\0';
  const std::string dir = std::string(self).substr(0, std::string(self).rfind('/'));
  for (const std::string& path : {dir + "/tvx", dir.substr(0, dir.rfind('/')) + "/tvx/tvx"})
    if (access(path.c_str(), X_OK) == 0) return path;
  return QV_REPORT_TVX;
}
#endif

}  // namespace

int main(int argc, char** argv) {
  ReportOptions o;
  o.archive = "data.tvx";
#ifdef _WIN32
  o.demoContent = BesideUs("content");
  o.fontDir = BesideUs("fonts");
#else
  o.demoContent = QV_REPORT_DEMO_CONTENT;
  o.fontDir = QV_REPORT_FONTS;
#endif
  o.tvx = ArchiverBesideUs();
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(Help, stdout);
      return 0;
    }
    if (a.starts_with("--")) {
      if (i + 1 >= argc) return Usage((a + " needs a value").c_str());
      std::string v = argv[++i];
      if (a == "--out")
        o.archive = v;
      else if (a == "--threads")
        o.threads = std::atoi(v.c_str());
      else if (a == "--tvx")
        o.tvx = v;
      else if (a == "--demo-content")
        o.demoContent = v;
      else if (a == "--fonts")
        o.fontDir = v;
      else
        return Usage(("unknown option " + a).c_str());
    } else if (o.from.empty()) {
      o.from = a;
    } else {
      return Usage("one folder only");
    }
  }
  if (o.from.empty()) return Usage("which folder? give it first");

  ReportLog log(stdout, StdoutIsTerminal());
  ReportOutcome outcome = MakeReport(o, log);
  return outcome.written ? 0 : 1;
}
