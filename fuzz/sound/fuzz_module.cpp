// FMUSIC_LoadSongMemory on arbitrary bytes: it must refuse them or load a song without
// reading outside them; a loaded song is rendered as the device's music hook renders it,
// for a moment, at a volume taken from the input, and freed.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "sound/sound.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FMusicModule* song = FMUSIC_LoadSongMemory(data, size);
  if (!song) return 0;
  FMUSIC_SetMasterVolume(song, size > 0 ? data[size - 1] + 1 : 256);
  std::vector<int16_t> stream(2 * 1024);
  for (int i = 0; i < 8; ++i) RenderSong(song, 44100, stream);  // about 0.2 s
  FMUSIC_FreeSong(song);
  return 0;
}
