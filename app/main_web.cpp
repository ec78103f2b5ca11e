// The program's entry point in a web page: the report on the page's desktop. The page
// shows its closing screen when the platform goes at the end of the run.
#include "app/app.h"

int main() {
  {
    std::unique_ptr<ptc::Platform> platform = ptc::CreateWebPlatform();
    RunPartyReport(*platform);
  }
  return 0;
}
