// The program's entry point in a web page: the report on the page's desktop. The page
// shows its closing screen when the platform goes at the end of the run. Names that the
// site's small data.tvx leaves out are fetched from its data/ folder when they are loaded,
// and only names the site lists there (common/site_facts.h).
#include <optional>
#include <string>
#include <unordered_set>

#include "app/app.h"
#include "archive/archive.h"
#include "common/site_facts.h"

namespace {

// The names of data/, read from the run's content once it is mounted; nothing when the site
// does not list them (then every name may be there).
class SiteData {
 public:
  // The run's source, from its mount until the run ends.
  void ReadFrom(const ContentSource* source) {
    source_ = source;
    read_ = false;
    names_.reset();
  }
  bool Holds(const std::string& name) {
    if (name == SiteDataListName) return false;
    if (!read_) Read();
    return !names_ || names_->count(name) > 0;
  }

 private:
  void Read() {
    if (!source_) return;  // nothing is mounted yet: every name may be there
    read_ = true;
    const LoadedFile list = source_->Load(SiteDataListName).file;
    if (!list) return;
    names_.emplace();
    const std::string_view text(reinterpret_cast<const char*>(list.data.get()), list.size);
    for (size_t at = 0; at < text.size();) {
      size_t end = text.find('\n', at);
      if (end == std::string_view::npos) end = text.size();
      if (end > at) names_->emplace(text.substr(at, end - at));
      at = end + 1;
    }
  }

  const ContentSource* source_ = nullptr;
  bool read_ = false;
  std::optional<std::unordered_set<std::string>> names_;
};

SiteData siteData;

LoadedFile FetchFromSite(const char* name, size_t maxSize, LoadFailure* why) {
  LoadedFile loaded;
  if (!siteData.Holds(name)) {
    *why = LoadFailure::Missing;
    return loaded;
  }
  unsigned char* data = nullptr;
  switch (ptc::FetchSiteFile(name, maxSize, &data, &loaded.size)) {
    case ptc::SiteFetch::Fetched:
      loaded.data.reset(data);
      break;
    case ptc::SiteFetch::Missing:
      *why = LoadFailure::Missing;
      break;
    case ptc::SiteFetch::TooLarge:
      *why = LoadFailure::TooLarge;
      break;
    case ptc::SiteFetch::Failed:
      *why = LoadFailure::Unreadable;
      break;
  }
  return loaded;
}

}  // namespace

int main() {
  {
    std::unique_ptr<ptc::Platform> platform =
        ptc::CreateWebPlatform([](const std::string& name) { return siteData.Holds(name); });
    RunPartyReport(*platform, [](MountedSource& source) {
      source.SetFetch(FetchFromSite);
      siteData.ReadFrom(&source);
    });
    siteData.ReadFrom(nullptr);
  }
  return 0;
}
