// The program's entry point: the report on the real desktop. Arguments are ignored.
#include "app/app.h"

int main() {
  std::unique_ptr<ptc::Platform> platform = ptc::CreateSdlPlatform();
  return RunPartyReport(*platform);
}
