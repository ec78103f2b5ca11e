// The sound calls over SDL2_mixer (device, channels) and libopenmpt (the tracker module,
// rendered into SDL2_mixer's music hook). WAV samples are decoded by wav.cpp; this file
// opens the device, mixes and plays.
//
// Decisions where the calls leave room:
// - The device is opened at the requested rate, 16-bit stereo, with SDL converting to
//   the hardware's format, so the music hook always renders 16-bit stereo at that rate
//   and samples are decoded to exactly that format.
// - FSOUND_SetMixAhead comes after FSOUND_Init, when the device buffer is already
//   chosen: the value is recorded and not applied. The buffer is 2048 frames (about
//   46 ms at 44.1 kHz), shorter than any mix-ahead the report asks for, which only
//   lowers the latency of the samples.
// - Master volume 0..256 is a linear amplitude factor volume/256 on the module's output.
// - Every hook change goes through Mix_HookMusic, which holds the mixer's audio device
//   lock while it swaps; a song is destroyed only after it has been unhooked that way,
//   so the audio thread never renders a song that is being swapped or freed. The hook is
//   given the song and the rate together and reads nothing else of the layer's state.
// - Samples loaded before FSOUND_Close keep their handles after it (their sound data is
//   freed); playing such a handle then does nothing.
#include "sound/sound.h"

#include "common/content_facts.h"

#include <SDL.h>
#include <SDL_mixer.h>
#include <libopenmpt/libopenmpt.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct FMusicModule {
  openmpt_module* module = nullptr;
  std::atomic<int> volume{256};
};

struct FSoundSample {
  Mix_Chunk* chunk = nullptr;
  std::vector<Uint8> sound;  // the chunk's bytes, in the device's format
};

namespace {

constexpr int kBufferFrames = 2048;
constexpr size_t kDiagnosticLines = 64;

// What the music hook is given: written only while no hook is installed.
struct HookedSong {
  FMusicModule* song = nullptr;
  int rate = facts::MixRate;
};

struct SoundState {
  bool open = false;    // between FSOUND_Init and FSOUND_Close or FSOUND_CloseAtExit
  bool device = false;  // SDL_mixer's device is open (it stays so after FSOUND_CloseAtExit)
  int rate = facts::MixRate;
  int channels = 0;
  int mixAhead = 0;
  HookedSong hooked;  // song null when none plays
  std::vector<std::unique_ptr<FSoundSample>> samples;
  SoundStatus status;
};

SoundState& State() {
  static SoundState state;
  return state;
}

// libopenmpt's log lines are kept here, the last few of them, instead of going to the
// terminal. The audio thread may log too, hence the lock.
struct Diagnostics {
  std::mutex lock;
  std::vector<std::string> lines;
  int total = 0;
};

Diagnostics& Log() {
  static Diagnostics log;
  return log;
}

void KeepLogLine(const char* message, void* /*user*/) {
  Diagnostics& log = Log();
  std::lock_guard<std::mutex> hold(log.lock);
  if (log.lines.size() == kDiagnosticLines) log.lines.erase(log.lines.begin());
  log.lines.emplace_back(message ? message : "");
  ++log.total;
}

// Runs on the audio thread with the device locked: fills the whole stream.
void SDLCALL SongHook(void* user, Uint8* stream, int length) {
  const auto* hooked = static_cast<const HookedSong*>(user);
  RenderSong(hooked->song, hooked->rate, {reinterpret_cast<int16_t*>(stream), size_t(length) / 2});
}

void Unhook() {
  SoundState& s = State();
  if (s.device) Mix_HookMusic(nullptr, nullptr);
  s.hooked.song = nullptr;
  s.status.songPlaying = false;
}

}  // namespace

bool FSOUND_Init(int mixRate, int maxChannels) {
  SoundState& s = State();
  if (s.open) return true;
  if (mixRate <= 0 || maxChannels <= 0) return false;
  if (s.device && s.rate == mixRate) {  // left open by FSOUND_CloseAtExit
    s.open = true;
    s.channels = Mix_AllocateChannels(maxChannels);
    s.status.initialised = true;
    return true;
  }
  if (s.device) FSOUND_Close();  // left open at another rate
  SetWavHints();
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
  if (Mix_OpenAudioDevice(mixRate, AUDIO_S16SYS, 2, kBufferFrames, nullptr, 0) != 0) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  }
  s.open = s.device = true;
  s.rate = mixRate;
  s.channels = Mix_AllocateChannels(maxChannels);
  s.status.initialised = true;
  return true;
}

void FSOUND_SetMixAhead(int milliseconds) { State().mixAhead = milliseconds; }

namespace {

// Everything stopped and the samples' data freed, the device still open.
void StopAll(SoundState& s) {
  Unhook();
  Mix_HaltChannel(-1);
  for (auto& sample : s.samples) {
    Mix_FreeChunk(sample->chunk);
    sample->chunk = nullptr;
    std::vector<Uint8>().swap(sample->sound);
  }
}

}  // namespace

void FSOUND_CloseAtExit() {
  SoundState& s = State();
  if (!s.open) return;
  StopAll(s);
  s.open = false;
  s.status.initialised = false;
}

void FSOUND_Close() {
  SoundState& s = State();
  if (!s.device) return;
  StopAll(s);
  Mix_CloseAudio();
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  s.open = s.device = false;
  s.status.initialised = false;
}

FMusicModule* FMUSIC_LoadSongMemory(const void* data, size_t length) {
  if (!data || length == 0) return nullptr;
  int error = 0;
  const char* message = nullptr;
  openmpt_module* module = openmpt_module_create_from_memory2(data, length, KeepLogLine, nullptr, nullptr, nullptr,
                                                              &error, &message, nullptr);
  if (message) {
    KeepLogLine(message, nullptr);
    openmpt_free_string(message);
  }
  if (!module) return nullptr;
  openmpt_module_set_repeat_count(module, -1);  // loop for as long as it plays
  auto* song = new FMusicModule;
  song->module = module;
  ++State().status.songsLoaded;
  return song;
}

bool FMUSIC_SetMasterVolume(FMusicModule* song, int volume) {
  if (!song) return false;
  song->volume.store(volume < 0 ? 0 : volume > 256 ? 256 : volume, std::memory_order_relaxed);
  return true;
}

bool FMUSIC_PlaySong(FMusicModule* song) {
  SoundState& s = State();
  if (!song || !s.open) return false;
  Unhook();
  openmpt_module_set_position_seconds(song->module, 0.0);  // unhooked: the audio thread is not in it
  s.hooked = {song, s.rate};
  Mix_HookMusic(SongHook, &s.hooked);
  s.status.songPlaying = true;
  return true;
}

bool FMUSIC_StopAllSongs() {
  Unhook();
  return true;
}

bool FMUSIC_FreeSong(FMusicModule* song) {
  if (!song) return false;
  if (State().hooked.song == song) Unhook();
  openmpt_module_destroy(song->module);
  delete song;
  ++State().status.songsFreed;
  return true;
}

void RenderSong(FMusicModule* song, int rate, std::span<int16_t> stereo) {
  const size_t frames = stereo.size() / 2;
  size_t done = 0;
  while (done < frames) {
    size_t got = openmpt_module_read_interleaved_stereo(song->module, rate, frames - done, stereo.data() + 2 * done);
    if (got == 0) break;
    done += got;
  }
  std::fill(stereo.begin() + std::ptrdiff_t(2 * done), stereo.end(), int16_t(0));
  const int volume = song->volume.load(std::memory_order_relaxed);
  if (volume != 256)
    for (size_t n = 0; n < 2 * done; ++n) stereo[n] = static_cast<int16_t>(stereo[n] * volume / 256);
}

FSoundSample* FSOUND_Sample_LoadWavMemory(const void* data, size_t length) {
  SoundState& s = State();
  if (!s.open || !data) return nullptr;
  // The device was opened at exactly this format; SDL converts to the hardware's.
  DecodedWav wav = DecodeWav({static_cast<const uint8_t*>(data), length}, {s.rate, 2, SampleEncoding::kS16});
  if (wav.outcome != WavOutcome::kDecoded) return nullptr;
  auto sample = std::make_unique<FSoundSample>();
  sample->sound = std::move(wav.sound);
  sample->chunk = Mix_QuickLoad_RAW(sample->sound.data(), static_cast<Uint32>(sample->sound.size()));
  if (!sample->chunk) return nullptr;
  s.samples.push_back(std::move(sample));
  return s.samples.back().get();
}

int FSOUND_PlaySound(int channel, FSoundSample* sample) {
  SoundState& s = State();
  if (!s.open || !sample || !sample->chunk) return -1;
  int used = Mix_PlayChannel(channel > 0 && channel < s.channels ? channel : -1, sample->chunk, 0);
  if (used < 0) return -1;
  ++s.status.samplesPlayed;
  return used;
}

SoundStatus FSOUND_GetStatus() {
  SoundStatus status = State().status;
  Diagnostics& log = Log();
  std::lock_guard<std::mutex> hold(log.lock);
  status.diagnostics = log.total;
  return status;
}
