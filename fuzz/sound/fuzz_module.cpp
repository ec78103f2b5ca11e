// FMUSIC_LoadSongMemory on arbitrary bytes: it must refuse them or load a song without
// reading outside them; a loaded song is rendered through the layer's music hook for a
// moment, at a volume taken from the input, and freed.
#include <cstdlib>

#include "sound/sound.cpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FMusicModule* song = FMUSIC_LoadSongMemory(data, size);
  if (!song) return 0;
  FMUSIC_SetMasterVolume(song, size > 0 ? data[size - 1] + 1 : 256);
  std::vector<int16_t> stream(2 * 1024);
  for (int i = 0; i < 8; ++i)   // about 0.2 s
    RenderSong(song, reinterpret_cast<Uint8*>(stream.data()), static_cast<int>(stream.size() * 2));
  FMUSIC_FreeSong(song);
  return 0;
}
