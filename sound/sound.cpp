// The sound calls over SDL2_mixer (device, channels, WAV decoding) and libopenmpt (the
// tracker module, rendered into SDL2_mixer's music hook).
//
// Decisions where the calls leave room:
// - The device is opened at the requested rate, 16-bit stereo, with SDL converting to
//   the hardware's format, so the music hook always renders 16-bit stereo at that rate.
// - FSOUND_SetMixAhead comes after FSOUND_Init, when the device buffer is already
//   chosen: the value is recorded and not applied. The buffer is 2048 frames (about
//   46 ms at 44.1 kHz), shorter than any mix-ahead the report asks for, which only
//   lowers the latency of the samples.
// - Master volume 0..256 is a linear amplitude factor volume/256 on the module's output.
// - Every hook change goes through Mix_HookMusic, which holds the mixer's audio device
//   lock while it swaps; a song is destroyed only after it has been unhooked that way,
//   so the audio thread never renders a song that is being swapped or freed.
// - Samples loaded before FSOUND_Close keep their handles after it (their sound data is
//   freed); playing such a handle then does nothing.
// - WAV samples: SDL decodes the file; the layer converts the result to the device's
//   format itself, sizes counted in 64 bits, and refuses a sample whose converted sound
//   would pass kMaxSampleBytes (a damaged rate field such as 1 Hz would otherwise ask for
//   gigabytes, and SDL's int sizes wrap).
// - A data chunk that runs past the end of the buffer means the file was cut short: it is
//   refused, before SDL would allocate the size it claims. The exception is a writer's
//   "length unknown" mark (a size of 2 GiB or more, or a zero size in a file whose RIFF
//   size was never filled in either), left by tools that write to a pipe: that data runs
//   to the end of the buffer. Within a complete data chunk, a last block or frame that is
//   cut short is dropped and the rest plays. The RIFF size is not trusted. A chunk of odd
//   size whose pad byte a writer left out is stepped over all the same.
// - 64-bit float samples, which SDL does not read, are narrowed to 32-bit float first.
#include "sound/sound.h"

#include <SDL.h>
#include <SDL_mixer.h>
#include <libopenmpt/libopenmpt.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstring>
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
  std::vector<Uint8> sound;   // the chunk's bytes, in the device's format
};

namespace {

constexpr int kBufferFrames = 2048;
constexpr size_t kDiagnosticLines = 64;
// The largest converted sample: 128 MiB, about 12 minutes at 44.1 kHz 16-bit stereo.
constexpr uint64_t kMaxSampleBytes = uint64_t(1) << 27;
// A data chunk size at or above this, in a buffer too short for it, marks "length
// unknown" (writers use 0xFFFFFFFF, 0x80000000, 0x7FFFFFFF and the like).
constexpr uint32_t kUnknownLength = 0x7FFF0000;

struct SoundState {
  bool open = false;
  int rate = 44100;
  int channels = 0;
  int mixAhead = 0;
  FMusicModule* playing = nullptr;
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
void SDLCALL RenderSong(void* user, Uint8* stream, int length) {
  auto* song = static_cast<FMusicModule*>(user);
  auto* out = reinterpret_cast<int16_t*>(stream);
  const size_t frames = size_t(length) / 4;
  const int rate = State().rate;
  size_t done = 0;
  while (done < frames) {
    size_t got = openmpt_module_read_interleaved_stereo(song->module, rate, frames - done, out + 2 * done);
    if (got == 0) break;
    done += got;
  }
  std::memset(out + 2 * done, 0, (frames - done) * 4);
  const int volume = song->volume.load(std::memory_order_relaxed);
  if (volume != 256)
    for (size_t n = 0; n < 2 * done; ++n) out[n] = static_cast<int16_t>(out[n] * volume / 256);
}

void Unhook() {
  SoundState& s = State();
  if (s.open) Mix_HookMusic(nullptr, nullptr);
  s.playing = nullptr;
  s.status.songPlaying = false;
}

uint16_t Le16(const unsigned char* p) { return uint16_t(p[0] | p[1] << 8); }
void SetLe16(unsigned char* p, uint32_t v) {
  for (int i = 0; i < 2; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
void SetLe32(unsigned char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
uint32_t Le32(const unsigned char* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Where a WAV's fmt and data chunks lie, found by walking its chunks as SDL does: from
// offset 12, each chunk padded to an even size; the first fmt chunk counts, and it must
// come before the first data chunk.
struct WaveData {
  size_t fmtBody = 0;
  uint32_t fmtSize = 0;
  size_t sizeField = 0;   // offset of the data chunk's size
  uint32_t size = 0;      // its size as it is to be read, never past the buffer
  bool unknownLength = false;
  bool unpadded = false;  // a chunk before the data lacks its pad byte
};

// Whether a chunk header starts at `at`: a tag of letters, digits, spaces or underscores,
// and a size that fits in the buffer (or is the data chunk's, which may be unknown).
bool LooksLikeChunk(const unsigned char* b, size_t length, size_t at) {
  if (at > length || length - at < 8) return false;
  for (int i = 0; i < 4; ++i) {
    const unsigned char c = b[at + i];
    if (!std::isalnum(c) && c != ' ' && c != '_') return false;
  }
  return Le32(b + at + 4) <= length - at - 8 || std::memcmp(b + at, "data", 4) == 0;
}

bool FindWaveData(const unsigned char* b, size_t length, WaveData& found) {
  if (length < 12 || std::memcmp(b, "RIFF", 4) != 0 || std::memcmp(b + 8, "WAVE", 4) != 0) return false;
  bool fmt = false;
  size_t at = 12;
  while (at <= length && length - at >= 8) {
    const uint32_t size = Le32(b + at + 4);
    const size_t body = at + 8, left = length - body;
    if (std::memcmp(b + at, "fmt ", 4) == 0) {
      if (!fmt) found.fmtBody = body, found.fmtSize = size;
      fmt = true;
    } else if (std::memcmp(b + at, "data", 4) == 0) {
      if (!fmt) return false;
      found.sizeField = at + 4;
      const uint64_t riffEnd = 8 + uint64_t(Le32(b + 4));
      const bool riffUnfinished = riffEnd <= body || Le32(b + 4) >= kUnknownLength;
      if (size <= left && !(size == 0 && left > 0 && riffUnfinished)) {
        found.size = size;
        return true;
      }
      if (size < kUnknownLength && size != 0) return false;   // cut short
      found.size = static_cast<uint32_t>(left);
      found.unknownLength = true;
      return true;
    }
    if (size > left) return false;   // a chunk before the data runs past the end
    at = body + size + (size & 1);
    // Some writers leave out the pad byte after a chunk of odd size: when no chunk header
    // follows the pad but one follows the chunk itself, the walk goes on from there.
    if ((size & 1) && !LooksLikeChunk(b, length, at) && LooksLikeChunk(b, length, at - 1)) {
      --at;
      found.unpadded = true;
    }
  }
  return false;
}

// 64-bit float samples (plain or in an extensible fmt chunk), which SDL does not decode.
bool IsDoubleFloat(const unsigned char* b, const WaveData& wave) {
  if (wave.fmtSize < 16 || Le16(b + wave.fmtBody + 14) != 64) return false;
  const uint16_t codec = Le16(b + wave.fmtBody);
  return codec == 3 || (codec == 0xFFFE && wave.fmtSize >= 40 && Le16(b + wave.fmtBody + 24) == 3);
}

// The WAV as SDL reads it without help: the header, the fmt chunk and the data chunk
// with its size as found, 64-bit float samples narrowed to 32-bit ones.
std::vector<unsigned char> Rewrite(const unsigned char* b, const WaveData& wave) {
  const bool narrow = IsDoubleFloat(b, wave);
  const unsigned char* data = b + wave.sizeField + 4;
  const uint32_t size = narrow ? wave.size / 8 * 4 : wave.size;
  std::vector<unsigned char> out = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 0, 0, 0, 0};
  SetLe32(&out[16], wave.fmtSize);
  out.insert(out.end(), b + wave.fmtBody, b + wave.fmtBody + wave.fmtSize);
  if (wave.fmtSize & 1) out.push_back(0);
  if (narrow) {
    unsigned char* fmt = out.data() + 20;
    const uint32_t channels = Le16(fmt + 2);
    SetLe32(fmt + 8, Le32(fmt + 4) * channels * 4);   // bytes per second
    SetLe16(fmt + 12, channels * 4);                  // block align
    SetLe16(fmt + 14, 32);
    if (Le16(fmt) == 0xFFFE && Le16(fmt + 18) > 32) SetLe16(fmt + 18, 32);   // valid bits
  }
  out.insert(out.end(), {'d', 'a', 't', 'a', 0, 0, 0, 0});
  SetLe32(&out[out.size() - 4], size);
  const size_t at = out.size();
  if (!narrow) {
    out.insert(out.end(), data, data + size);
  } else {
    out.resize(at + size);
    for (uint32_t i = 0; i < size / 4; ++i) {
      uint64_t bits = 0;
      for (int k = 7; k >= 0; --k) bits = bits << 8 | data[8 * size_t(i) + size_t(k)];
      double wide;
      std::memcpy(&wide, &bits, 8);
      const float single = static_cast<float>(std::isfinite(wide) ? std::clamp(wide, -2.0, 2.0) : 0.0);
      uint32_t word;
      std::memcpy(&word, &single, 4);
      SetLe32(out.data() + at + 4 * size_t(i), word);
    }
  }
  SetLe32(&out[4], static_cast<uint32_t>(out.size() - 8));
  return out;
}

// Converts SDL's decoded sound to the device's format, rate and channels. SDL's converter
// works in one buffer of len * len_mult bytes, counted in int: that product is checked
// here in 64 bits first. It may reach 8 times the input (8-bit mono through 32-bit float
// stereo) or about 4 times the output (the rate factor rounded up); more than both is
// only asked for by a rate field far below any real one.
bool ConvertForDevice(const SDL_AudioSpec& from, const Uint8* data, Uint32 length, std::vector<Uint8>& out) {
  int rate = 0, channels = 0;
  Uint16 format = 0;
  if (!Mix_QuerySpec(&rate, &format, &channels)) return false;
  const uint64_t inFrame = uint64_t(SDL_AUDIO_BITSIZE(from.format) / 8) * from.channels;
  const uint64_t outFrame = uint64_t(SDL_AUDIO_BITSIZE(format) / 8) * uint64_t(channels);
  if (inFrame == 0 || outFrame == 0 || from.freq <= 0 || rate <= 0) return false;
  const uint64_t frames = length / inFrame;
  const uint64_t expected = (frames * uint64_t(rate) + uint64_t(from.freq) - 1) / uint64_t(from.freq) * outFrame;
  if (expected > kMaxSampleBytes || frames * inFrame > uint64_t(INT32_MAX)) return false;
  SDL_AudioCVT cvt;
  const int built = SDL_BuildAudioCVT(&cvt, from.format, from.channels, from.freq, format,
                                      static_cast<Uint8>(channels), rate);
  if (built < 0) return false;
  cvt.len = static_cast<int>(frames * inFrame);
  const uint64_t work = uint64_t(cvt.len) * uint64_t(cvt.len_mult > 1 ? cvt.len_mult : 1);
  if (work > uint64_t(INT32_MAX) || work > std::max<uint64_t>(4 * kMaxSampleBytes, 8 * uint64_t(cvt.len)))
    return false;
  out.assign(data, data + cvt.len);
  if (built == 0 || cvt.len == 0) return true;   // already in the device's format, or empty
  out.resize(work);
  cvt.buf = out.data();
  if (SDL_ConvertAudio(&cvt) != 0 || cvt.len_cvt < 0 || uint64_t(cvt.len_cvt) > work) return false;
  out.resize(size_t(cvt.len_cvt) - size_t(cvt.len_cvt) % outFrame);
  out.shrink_to_fit();
  return true;
}

}  // namespace

bool FSOUND_Init(int mixRate, int maxChannels) {
  SoundState& s = State();
  if (s.open) return true;
  if (mixRate <= 0 || maxChannels <= 0) return false;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
  if (Mix_OpenAudioDevice(mixRate, AUDIO_S16SYS, 2, kBufferFrames, nullptr, 0) != 0) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  }
  s.open = true;
  s.rate = mixRate;
  s.channels = Mix_AllocateChannels(maxChannels);
  s.status.initialised = true;
  return true;
}

void FSOUND_SetMixAhead(int milliseconds) { State().mixAhead = milliseconds; }

void FSOUND_Close() {
  SoundState& s = State();
  if (!s.open) return;
  Unhook();
  Mix_HaltChannel(-1);
  for (auto& sample : s.samples) {
    Mix_FreeChunk(sample->chunk);
    sample->chunk = nullptr;
    std::vector<Uint8>().swap(sample->sound);
  }
  Mix_CloseAudio();
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  s.open = false;
  s.status.initialised = false;
}

FMusicModule* FMUSIC_LoadSongMemory(const void* data, size_t length) {
  if (!data || length == 0) return nullptr;
  int error = 0;
  const char* message = nullptr;
  openmpt_module* module = openmpt_module_create_from_memory2(data, length, KeepLogLine, nullptr, nullptr,
                                                              nullptr, &error, &message, nullptr);
  if (message) {
    KeepLogLine(message, nullptr);
    openmpt_free_string(message);
  }
  if (!module) return nullptr;
  openmpt_module_set_repeat_count(module, -1);   // loop for as long as it plays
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
  openmpt_module_set_position_seconds(song->module, 0.0);   // unhooked: the audio thread is not in it
  Mix_HookMusic(RenderSong, song);
  s.playing = song;
  s.status.songPlaying = true;
  return true;
}

bool FMUSIC_StopAllSongs() {
  Unhook();
  return true;
}

bool FMUSIC_FreeSong(FMusicModule* song) {
  if (!song) return false;
  if (State().playing == song) Unhook();
  openmpt_module_destroy(song->module);
  delete song;
  ++State().status.songsFreed;
  return true;
}

FSoundSample* FSOUND_Sample_LoadWavMemory(const void* data, size_t length) {
  SoundState& s = State();
  const auto* bytes = static_cast<const unsigned char*>(data);
  WaveData wave;
  if (!s.open || !data || length > size_t(INT32_MAX) || !FindWaveData(bytes, length, wave)) return nullptr;
  // A size marked unknown, a missing pad byte or samples SDL cannot read: SDL is given a
  // plain copy.
  std::vector<unsigned char> rewritten;
  if (wave.unknownLength || wave.unpadded || IsDoubleFloat(bytes, wave)) {
    rewritten = Rewrite(bytes, wave);
    bytes = rewritten.data();
    length = rewritten.size();
  }
  // The chunk walk above has already refused a data chunk that is cut short; SDL is told
  // to drop only a last partial frame, and to look for chunks whatever the RIFF size says.
  SDL_SetHintWithPriority(SDL_HINT_WAVE_TRUNCATION, "dropframe", SDL_HINT_OVERRIDE);
  SDL_SetHintWithPriority(SDL_HINT_WAVE_RIFF_CHUNK_SIZE, "ignore", SDL_HINT_OVERRIDE);
  SDL_RWops* source = SDL_RWFromConstMem(bytes, static_cast<int>(length));
  if (!source) return nullptr;
  SDL_AudioSpec decodedFormat;
  Uint8* decoded = nullptr;
  Uint32 decodedLength = 0;
  if (!SDL_LoadWAV_RW(source, 1, &decodedFormat, &decoded, &decodedLength)) return nullptr;
  auto sample = std::make_unique<FSoundSample>();
  const bool converted = ConvertForDevice(decodedFormat, decoded, decodedLength, sample->sound);
  SDL_FreeWAV(decoded);
  if (!converted) return nullptr;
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
