// Open + ReadEntry on arbitrary bytes, through the memory form of the archive: a refused
// image is fine, reading out of bounds or a block of the wrong size is not.
#include <cstdlib>
#include <cstring>

#include "archive/archive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TrovexArchive archive;
  if (!archive.OpenMemory(std::span(data, size))) return 0;
  const TrovexEntryList& list = *archive.GetEntries();
  for (int32_t i = 0; i < list.Count(); ++i) {
    const TrovexEntry& entry = *list.Get(i);
    if (archive.FindEntry(entry.Name.c_str()) > i) std::abort();
    FileBuffer block(archive.ReadEntryAt(i));
    if (!block) continue;
    // The whole Realsize must be there: touch the last byte so ASan sees a short block.
    if (entry.Realsize > 0 && block[entry.Realsize - 1] == 0xA5) std::memset(block.get(), 0, 1);
  }
  return 0;
}
