// The sound calls with no device, for a run that is heard nowhere (qv-site runs the report's
// start-up to learn what it loads): every call answers as the device's would once it has
// opened, songs are parsed by libopenmpt as there (so a module it rejects is rejected here
// too), and nothing is mixed or played. A sample is taken on its RIFF/WAVE header alone: its
// sound is never decoded, as nothing would play it.
#include <libopenmpt/libopenmpt.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "sound/sound.h"

struct FMusicModule {
  openmpt_module* module = nullptr;
};

struct FSoundSample {};

namespace {

struct SilentState {
  bool open = false;
  std::vector<std::unique_ptr<FSoundSample>> samples;
  SoundStatus status;
};

SilentState& State() {
  static SilentState state;
  return state;
}

}  // namespace

bool FSOUND_Init(int /*mixRate*/, int /*maxChannels*/) {
  State().open = true;
  State().status.initialised = true;
  return true;
}

void FSOUND_SetMixAhead(int /*milliseconds*/) {}

void FSOUND_Close() {
  SilentState& s = State();
  s.open = false;
  s.status.initialised = false;
  s.status.songPlaying = false;
}

void FSOUND_CloseAtExit() { FSOUND_Close(); }

FMusicModule* FMUSIC_LoadSongMemory(const void* data, size_t length) {
  if (!data || length == 0) return nullptr;
  openmpt_module* module =
      openmpt_module_create_from_memory2(data, length, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  if (!module) return nullptr;
  auto* song = new FMusicModule{module};
  ++State().status.songsLoaded;
  return song;
}

bool FMUSIC_SetMasterVolume(FMusicModule* song, int /*volume*/) { return song != nullptr; }

bool FMUSIC_PlaySong(FMusicModule* song) {
  if (!song || !State().open) return false;
  State().status.songPlaying = true;
  return true;
}

bool FMUSIC_StopAllSongs() {
  State().status.songPlaying = false;
  return true;
}

bool FMUSIC_FreeSong(FMusicModule* song) {
  if (!song) return false;
  openmpt_module_destroy(song->module);
  delete song;
  ++State().status.songsFreed;
  return true;
}

void RenderSong(FMusicModule* /*song*/, int /*rate*/, std::span<int16_t> stereo) {
  std::fill(stereo.begin(), stereo.end(), int16_t(0));
}

FSoundSample* FSOUND_Sample_LoadWavMemory(const void* data, size_t length) {
  SilentState& s = State();
  const auto* bytes = static_cast<const uint8_t*>(data);
  if (!s.open || !data || length < 12 || std::memcmp(bytes, "RIFF", 4) != 0 || std::memcmp(bytes + 8, "WAVE", 4) != 0)
    return nullptr;
  s.samples.push_back(std::make_unique<FSoundSample>());
  return s.samples.back().get();
}

int FSOUND_PlaySound(int /*channel*/, FSoundSample* sample) {
  SilentState& s = State();
  if (!s.open || !sample) return -1;
  ++s.status.samplesPlayed;
  return 0;
}

SoundStatus FSOUND_GetStatus() { return State().status; }
