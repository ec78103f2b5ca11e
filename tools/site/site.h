// The published web site of a report, laid out from its archive: plain files that any
// static host serves as they are.
//
//   OUTDIR/index.html               the page, naming the program's files below
//   OUTDIR/quorvia99.HASH.js.gz     the program's script, gzipped (the page unpacks it)
//   OUTDIR/quorvia99.HASH.wasm.gz   the program's module, gzipped
//   OUTDIR/data.tvx                 what the program's start-up and first frame load
//   OUTDIR/data/NAME                every other picture: the gallery's, the full view's
//
// HASH is a hash of the packed file's bytes, so a host may let browsers keep the program
// for good and a new build gets new names. The program finds a name the archive lacks in
// data/ (the page fetches it when it is loaded, or ahead when the gallery is about to show
// it). Files already beside the archive in its own data/ folder (qv-report's pictures kept
// beside) are published in data/ too, or in the small data.tvx when the start-up loads them.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

class TrovexArchive;

struct SiteFiles {
  std::string page;     // index.html
  std::string script;   // quorvia99.js
  std::string module;   // quorvia99.wasm
};

// Where an entry of the archive goes.
struct SitePlan {
  std::vector<std::string> archived;  // kept in the small data.tvx
  std::vector<std::string> beside;    // written to data/
};

// The archive's entries split: those the start-up loads stay, every other one goes beside.
// A name that is not a safe file name on every host (a leading dot, a character Windows
// refuses, one that folds equal to a name already beside) stays in the archive too, where
// the program finds it as well.
SitePlan PlanSite(const std::vector<std::string>& entries, const std::vector<std::string>& startup);

// The names the report loads from its start until its first frame is shown, in the order
// it loads them: the report run on the headless desktop in the scratch folder (its working
// folder meanwhile, silent), its loads served from the source archive, then from the folder
// beside it. Nothing when the run could not be made (why says so).
std::optional<std::vector<std::string>> StartupEntries(TrovexArchive& source, const std::filesystem::path& beside,
                                                       const std::filesystem::path& scratch, std::string* why);

// Lays out the site of the archive in outDir. The site is made in a new folder beside
// outDir and put in its place whole: an existing outDir is replaced only when it is a site
// (it holds index.html and data.tvx, or is empty), and a failure leaves it as it was.
// Returns an empty string, or why it failed.
std::string LayOutSite(const std::string& archivePath, const std::string& outDir, const SiteFiles& files);

// The page and program files for a tool in programFolder: those installed beside it
// (DATADIR/quorvia99/web, cmake/install.cmake), else those a build tree names in the file
// qv-site.files beside the tool (the page, then the folder of the program's two files, a
// line each). Empty paths when they are not all there.
SiteFiles FindSiteFiles(const std::string& programFolder);
