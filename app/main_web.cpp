// The program's entry point in a web page: the report on the page's desktop. The page
// shows its closing screen when the platform goes at the end of the run. Names that the
// site's small data.tvx leaves out are fetched from its data/ folder when they are loaded.
#include <cstdlib>

#include "app/app.h"
#include "archive/archive.h"

int main() {
  FileSystemSetFallbackSource([](const char* name, size_t maxSize, LoadFailure* why) {
    LoadedFile loaded;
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
  });
  {
    std::unique_ptr<ptc::Platform> platform = ptc::CreateWebPlatform();
    RunPartyReport(*platform);
  }
  return 0;
}
