// qv-site's work: the archive split into a small data.tvx and data/, the program packed and
// named by its content, the page told those names, all made beside and put in place whole.
#include "tools/site/site.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <system_error>

#include <libdeflate.h>

#include "archive/archive.h"
#include "common/site_facts.h"
#include "common/utf8.h"

#ifndef _WIN32
#include <unistd.h>
#else
#include <process.h>
#endif

namespace fs = std::filesystem;

namespace {

// The page's line that names the program's files; the site tool writes the packed names.
constexpr std::string_view kProgramLine = "const programFiles = { script: 'quorvia99.js', module: 'quorvia99.wasm' };";

// A name every static host can keep as a file and the page can ask for: the archive's rule
// (no separator, no control character), well-formed UTF-8, none of what Windows refuses, no
// leading dot (hosts and the preview hide dotfiles) and no trailing dot or space (Windows
// drops them).
bool IsSiteFileName(const std::string& name) {
  if (!IsSafeEntryName(name.c_str()) || name.empty() || name.size() > 200) return false;
  if (name.front() == '.' || name.back() == '.' || name.back() == ' ') return false;
  for (const unsigned char c : name)
    if (c < 0x20 || c == 0x7f || std::string_view("<>:\"/\\|?*").find(char(c)) != std::string_view::npos) return false;
  // The page asks for the name as the text it reads: only well-formed UTF-8 reads back as
  // the same bytes.
  for (size_t i = 0; i < name.size();) {
    const Utf8Char c = DecodeUtf8(name, i);
    if (c.length == 0) return false;
    i += c.length;
  }
  return true;
}

int ProcessId() {
#ifdef _WIN32
  return _getpid();
#else
  return static_cast<int>(getpid());
#endif
}

bool ReadWhole(const fs::path& path, std::string* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream all;
  all << in.rdbuf();
  *bytes = std::move(all).str();
  return !in.bad();
}

bool WriteWhole(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  return !out.fail();
}

// gzip at libdeflate's highest level (a few percent smaller than zlib's best, once per
// build); the page unpacks it with DecompressionStream.
bool Gzip(std::string_view input, std::string* output) {
  libdeflate_compressor* packer = libdeflate_alloc_compressor(12);
  if (!packer) return false;
  output->resize(libdeflate_gzip_compress_bound(packer, input.size()));
  const size_t size = libdeflate_gzip_compress(packer, input.data(), input.size(), output->data(), output->size());
  libdeflate_free_compressor(packer);
  output->resize(size);
  return size != 0;
}

// 64-bit FNV-1a as 16 hex digits: enough to tell builds apart in a file name.
std::string ContentHash(std::string_view bytes) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (const unsigned char c : bytes) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
  return text;
}

// The program file packed and written under its hashed name; returns the name, or empty.
std::string WritePacked(const std::string& source, const fs::path& folder, std::string_view stem,
                        std::string_view extension, std::string* why) {
  std::string plain, packed;
  if (!ReadWhole(source, &plain)) {
    *why = "cannot read " + source;
    return {};
  }
  if (!Gzip(plain, &packed)) {
    *why = "cannot pack " + source;
    return {};
  }
  const std::string name = std::string(stem) + "." + ContentHash(packed) + std::string(extension) + ".gz";
  if (!WriteWhole(folder / name, packed)) {
    *why = "cannot write " + (folder / name).string();
    return {};
  }
  return name;
}

// A folder that the site may replace: empty, or a site (its page and its archive).
bool IsReplaceableSite(const fs::path& folder) {
  std::error_code ec;
  if (!fs::exists(folder, ec)) return true;
  if (!fs::is_directory(folder, ec) || fs::is_symlink(folder, ec)) return false;
  if (fs::is_empty(folder, ec)) return true;
  return fs::is_regular_file(folder / "index.html", ec) && fs::is_regular_file(folder / "data.tvx", ec);
}

class Cleanup {
 public:
  explicit Cleanup(fs::path path) : path_(std::move(path)) {}
  ~Cleanup() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  void Keep() { path_.clear(); }

 private:
  fs::path path_;
};

std::string Lay(TrovexArchive& source, const std::string& archivePath, const fs::path& work, const SiteFiles& files) {
  std::error_code ec;
  const TrovexEntryList& list = *source.GetEntries();
  std::vector<std::string> names;
  // A list of data/ from an earlier layout is made anew below.
  for (int32_t i = 0; i < list.Count(); ++i)
    if (list.Get(i)->Name != SiteDataListName) names.push_back(list.Get(i)->Name);
  const fs::path stage = work / "stage";
  const fs::path besideArchive = fs::absolute(fs::path(archivePath)).parent_path() / "data";
  std::string why;
  const std::optional<std::vector<std::string>> startup = StartupEntries(source, besideArchive, stage, &why);
  if (!startup) return why;
  fs::remove_all(stage, ec);
  const SitePlan plan = PlanSite(names, *startup);

  const fs::path data = work / "data";
  fs::create_directories(data, ec);
  fs::create_directories(stage, ec);
  if (ec) return "cannot make " + data.string() + ": " + ec.message();

  for (const std::string& name : plan.beside) {
    const std::string folder = data.string() + "/";
    if (!source.ExtractEntry(name.c_str(), folder.c_str()))
      return "cannot write " + name + " to data/: " + source.LastError();
  }

  // The small archive: the start-up entries as they were packed.
  TrovexArchive small;
  const std::string smallPath = (work / "data.tvx").string();
  if (!small.Open(smallPath.c_str())) return "cannot make " + smallPath + ": " + small.LastError();
  const std::string stageFolder = stage.string() + "/";
  for (const std::string& name : plan.archived) {
    const TrovexEntry& entry = *list.Get(source.FindEntry(name.c_str()));
    if (!source.ExtractEntry(name.c_str(), stageFolder.c_str())) return "cannot read " + name + ": " + source.LastError();
    const std::string staged = stageFolder + name;
    small.SetMethod(static_cast<int32_t>(entry.Method));
    if (!small.AddFile(staged.c_str(), entry.Annotation.c_str(), true))
      return "cannot add " + name + " to data.tvx: " + small.LastError();
    fs::remove(staged, ec);
  }

  // Files kept beside the archive by qv-report: published as they are, in the small archive
  // those the start-up loads.
  const std::set<std::string> loadedAtStart(startup->begin(), startup->end());
  if (fs::is_directory(besideArchive, ec)) {
    for (const fs::directory_entry& file : fs::directory_iterator(besideArchive, ec)) {
      const std::string name = file.path().filename().string();
      if (!file.is_regular_file(ec) || !IsSafeEntryName(name.c_str()) || fs::exists(data / name, ec)) continue;
      if (source.FindEntry(name.c_str()) >= 0) continue;  // the archive's own entry is what the program loads
      if (loadedAtStart.count(name) || !IsSiteFileName(name)) {
        small.SetMethod(MethodZlib);
        if (!small.AddFile(file.path().string().c_str(), "", true))
          return "cannot add " + name + " to data.tvx: " + small.LastError();
        continue;
      }
      if (!fs::copy_file(file.path(), data / name, ec)) return "cannot copy " + file.path().string() + ": " + ec.message();
    }
  }

  // The names of data/, last in the small archive: the page asks only for those.
  std::vector<std::string> published;
  for (const fs::directory_entry& file : fs::directory_iterator(data, ec)) published.push_back(file.path().filename().string());
  if (ec) return "cannot list " + data.string() + ": " + ec.message();
  std::sort(published.begin(), published.end());
  std::string lines;
  for (const std::string& name : published) lines += name + "\n";
  const fs::path listFile = stage / std::string(SiteDataListName);
  if (!WriteWhole(listFile, lines)) return "cannot write " + listFile.string();
  small.SetMethod(MethodZlib);
  if (!small.AddFile(listFile.string().c_str(), "", true))
    return "cannot add " + std::string(SiteDataListName) + " to data.tvx: " + small.LastError();
  if (!small.Close()) return "cannot finish data.tvx: " + std::string(small.LastError());
  fs::remove_all(stage, ec);

  const std::string script = WritePacked(files.script, work, "quorvia99", ".js", &why);
  if (script.empty()) return why;
  const std::string module = WritePacked(files.module, work, "quorvia99", ".wasm", &why);
  if (module.empty()) return why;
  std::string page;
  if (!ReadWhole(files.page, &page)) return "cannot read " + files.page;
  const size_t line = page.find(kProgramLine);
  if (line == std::string::npos) return files.page + " does not name the program's files as the site tool expects";
  page.replace(line, kProgramLine.size(),
               "const programFiles = { script: '" + script + "', module: '" + module + "' };");
  if (!WriteWhole(work / "index.html", page)) return "cannot write index.html";
  return {};
}

}  // namespace

SitePlan PlanSite(const std::vector<std::string>& entries, const std::vector<std::string>& startup) {
  const std::set<std::string> kept(startup.begin(), startup.end());
  SitePlan plan;
  std::set<std::string> folded;  // of the names beside: one file each where case is ignored
  for (const std::string& name : entries) {
    if (!kept.count(name) && IsSiteFileName(name) && folded.insert(FoldedName(name)).second)
      plan.beside.push_back(name);
    else
      plan.archived.push_back(name);
  }
  return plan;
}

std::string LayOutSite(const std::string& archivePath, const std::string& outDir, const SiteFiles& files) {
  for (const std::string* file : {&files.page, &files.script, &files.module})
    if (file->empty() || !fs::is_regular_file(*file)) return "the page and program files are missing: " + *file;
  const fs::path target = fs::absolute(fs::path(outDir)).lexically_normal();
  if (target.filename().empty()) return "no site folder given";
  if (!IsReplaceableSite(target))
    return target.string() + " holds files other than a site: give an empty or new folder";
  TrovexArchive source;
  if (!source.OpenReadOnly(archivePath.c_str())) return archivePath + ": " + source.LastError();

  std::error_code ec;
  const std::string tag = "." + target.filename().string() + "." + std::to_string(ProcessId());
  const fs::path work = target.parent_path() / (tag + ".new");
  fs::remove_all(work, ec);
  if (!fs::create_directories(work, ec)) return "cannot make " + work.string() + ": " + ec.message();
  Cleanup dropWork(work);
  // The archive library's progress dots are not the site tool's to show.
  const ArchiveOutput before = SetArchiveOutput([](std::string_view) {});
  const std::string why = Lay(source, archivePath, work, files);
  SetArchiveOutput(before);
  if (!why.empty()) return why;

  // Into place: the old site goes aside, the new one takes its name, the old one goes.
  const fs::path old = target.parent_path() / (tag + ".old");
  const bool had = fs::exists(target, ec);
  if (had) {
    fs::remove_all(old, ec);
    fs::rename(target, old, ec);
    if (ec) return "cannot move the old site aside: " + ec.message();
  }
  fs::rename(work, target, ec);
  if (ec) {
    std::error_code back;
    if (had) fs::rename(old, target, back);
    return "cannot put the site in place: " + ec.message();
  }
  dropWork.Keep();
  if (had) fs::remove_all(old, ec);
  return {};
}

SiteFiles FindSiteFiles(const std::string& programFolder) {
  std::error_code ec;
  const auto whole = [&ec](const SiteFiles& files) {
    for (const std::string* file : {&files.page, &files.script, &files.module})
      if (!fs::is_regular_file(*file, ec)) return false;
    return true;
  };
  const fs::path installed = (fs::path(programFolder) / QV_SITE_INSTALLED).lexically_normal();
  const SiteFiles there{(installed / "index.html").string(), (installed / "quorvia99.js").string(),
                        (installed / "quorvia99.wasm").string()};
  if (whole(there)) return there;
  std::ifstream note(fs::path(programFolder) / "qv-site.files");
  std::string page, program;
  if (std::getline(note, page) && std::getline(note, program)) {
    const SiteFiles built{page, program + "/quorvia99.js", program + "/quorvia99.wasm"};
    if (whole(built)) return built;
  }
  return {};
}
