// The report folder's texts: read in whatever likely encoding they come in, and staged as
// UTF-8 under the names the generator reads, the report and results texts numbered through.
#include <algorithm>
#include <map>

#include "app/layout.h"
#include "tools/content/generate.h"
#include "tools/report/report.h"

namespace fs = std::filesystem;

namespace {

// The number in a text's name, "page07.txt" -> 7 (any count of digits, up to three), or 0
// when the name is not the stem, digits and ".txt".
int TextNumber(const std::string& name, std::string_view stem) {
  if (!name.starts_with(stem) || !name.ends_with(".txt")) return 0;
  const std::string_view digits = std::string_view(name).substr(stem.size(), name.size() - stem.size() - 4);
  if (digits.empty() || digits.size() > 3) return 0;
  int number = 0;
  for (char d : digits) {
    if (d < '0' || d > '9') return 0;
    number = number * 10 + (d - '0');
  }
  return number;
}

// A section's texts as the folder gives them: by number, the first name by name order for
// each number; the rest of the folder's files named as ignored.
std::map<int, std::string> FolderTexts(const fs::path& from, const std::string& folder, std::string_view stem,
                                       ReportLog& log) {
  std::map<int, std::string> texts;
  const fs::path dir = from / folder;
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return texts;
  for (const std::string& name : ListFiles(dir, folder + "/", log)) {
    const int number = TextNumber(name, stem);
    if (number == 0) {
      log.Say("ignored: " + folder + "/" + name + " (the texts there are " + std::string(stem) + "01.txt, " +
              std::string(stem) + "02.txt, ... in number order)");
    } else if (!texts.emplace(number, name).second) {
      log.Say("ignored: " + folder + "/" + name + " (" + folder + "/" + texts[number] + " is text " +
              std::to_string(number) + ")");
    }
  }
  return texts;
}

// The demo's credits with its music line naming the folder's song in place of the demo's.
std::string CreditsForSong(ReportStaging& run, const std::string& text) {
  const std::string credit = SongCredit(run.song, run.songFile);
  std::string out;
  bool replaced = false;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    end = end == std::string::npos ? text.size() : end + 1;
    std::string_view line(text.data() + start, end - start);
    if (!replaced && line.starts_with("Music |")) {
      out += "Music | " + credit + (line.ends_with("\r\n") ? "\r\n" : line.ends_with('\n') ? "\n" : "");
      replaced = true;
    } else {
      out += line;
    }
    start = end;
  }
  run.credits = replaced ? "the demo's, with the music named from " + run.songFile + ": " + credit
                         : "the demo's (they have no music line to name " + run.songFile + " in)";
  return out;
}

// One text to stage: where it comes from and the name it is staged under.
struct TextSource {
  fs::path path;
  std::string shown;  // "report/page07.txt", or the demo's name
  bool own;
  std::string staged;  // "report/page07.txt": the generator's name
};

// A section's texts in their order: text n of the first `fixed` from the folder when it has
// one, else the demo's; then the folder's further texts, numbered on without gaps.
void AddSection(std::vector<TextSource>& sources, const ReportStaging& run, const ReportOptions& options,
                bool report, ReportLog& log) {
  const std::string folder = report ? "report" : "results";
  const int fixed = report ? PageCounts{}.report : PageCounts{}.results;
  std::map<int, std::string> own = FolderTexts(run.from, folder, report ? "page" : "compo", log);
  int staged = 0;
  for (int n = 1; n <= fixed; ++n) {
    const std::string demo = PageText(report, n);
    if (const auto it = own.find(n); it != own.end())
      sources.push_back({run.from / folder / it->second, folder + "/" + it->second, true, PageText(report, ++staged)});
    else
      sources.push_back({fs::path(options.demoContent) / demo, demo, false, PageText(report, ++staged)});
  }
  for (const auto& [n, name] : own)
    if (n > fixed) sources.push_back({run.from / folder / name, folder + "/" + name, true, PageText(report, ++staged)});
}

std::string LimitText(size_t limit) {
  return limit >= (size_t{1} << 20) ? std::to_string(limit >> 20) + " MB" : std::to_string(limit >> 10) + " KB";
}

}  // namespace

bool ReadTextFile(const fs::path& path, const std::string& shown, size_t limit, std::string& text, std::string& error,
                  ReportLog& log) {
  Bytes bytes;
  if (!ReadBytes(path, bytes, error, limit + 1)) return false;
  if (bytes.size() > limit) {
    error = "more than " + LimitText(limit) + ", more than such a text may hold";
    return false;
  }
  DecodedText decoded = DecodeText({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
  if (!decoded.refused.empty()) {
    error = decoded.refused;
    return false;
  }
  if (!decoded.encoding.empty()) log.Say(shown + ": read as " + decoded.encoding + ", not UTF-8");
  text = std::move(decoded.text);
  return true;
}

bool StageTexts(ReportStaging& run, const ReportOptions& options, ReportLog& log) {
  std::vector<TextSource> sources;
  AddSection(sources, run, options, true, log);
  AddSection(sources, run, options, false, log);
  for (const char* overlay : {"instructions.txt", "export.txt", "credits.txt"}) {
    std::error_code ec;
    const bool own = fs::exists(fs::symlink_status(run.from / overlay, ec));
    sources.push_back({own ? run.from / overlay : fs::path(options.demoContent) / overlay, overlay, own, overlay});
  }
  run.reportTexts.clear();
  run.resultsTexts.clear();
  size_t ownTexts = 0;
  for (const TextSource& source : sources) {
    std::string text, error;
    if (source.own) {
      if (!ReadTextFile(source.path, source.shown, MaxTextFileBytes, text, error, log)) {
        log.Refuse(source.shown, error);
        return false;
      }
      ++ownTexts;
    } else {
      Bytes bytes;
      if (!ReadBytes(source.path, bytes, error)) {
        log.Say("the demo's text " + source.shown + " is not in " + options.demoContent + " (" + error +
                "; --demo-content DIR names the folder of the demo's texts)");
        return false;
      }
      text.assign(bytes.begin(), bytes.end());
    }
    if (source.staged == "credits.txt") {
      if (source.own)
        run.credits = "your credits.txt";
      else if (run.supplied.contains(SongFile))
        text = CreditsForSong(run, text);
      else
        run.credits = "the demo's, with the demo's song";
    }
    if (source.staged.starts_with("report/") || source.staged.starts_with("results/"))
      (source.staged.starts_with("report/") ? run.reportTexts : run.resultsTexts)
          .push_back(source.own ? source.shown : "the demo's " + source.shown);
    fs::create_directories((run.texts / source.staged).parent_path());
    WriteBytes(run.texts / source.staged, {reinterpret_cast<const uint8_t*>(text.data()), text.size()});
  }
  if (ownTexts > 0) run.yours.push_back(std::to_string(ownTexts) + (ownTexts == 1 ? " text" : " texts"));
  if (ownTexts < sources.size())
    run.fromDemo.push_back(ownTexts == 0 ? "the texts" : std::to_string(sources.size() - ownTexts) + " texts");
  return true;
}

std::vector<std::string> PageCountLines(const ReportStaging& run) {
  std::vector<std::string> lines;
  for (bool report : {true, false}) {
    const std::vector<std::string>& texts = report ? run.reportTexts : run.resultsTexts;
    const std::vector<int>& pages = report ? run.plan.report : run.plan.results;
    for (size_t i = 0; i < texts.size() && i < pages.size(); ++i)
      lines.push_back(texts[i] + ": " + std::to_string(pages[i]) + (pages[i] == 1 ? " page" : " pages"));
  }
  return lines;
}
