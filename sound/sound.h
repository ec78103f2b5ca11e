// The sound room: the calls the report makes for its music and samples, over SDL2_mixer
// (device, mixing), SDL (WAV decoding and conversion) and libopenmpt (the tracker module).
// sound.cpp owns the device; wav.cpp turns a WAV file's bytes into sound and needs no
// device; silent.cpp answers the same calls with no device and no SDL, for a run heard
// nowhere (qv-site's start-up run). Only the .cpp files of this folder include SDL headers.
//
// Contract for the rest of the program:
// - FSOUND_Init opens the audio device and returns false when none opens. Every other
//   call is harmless before FSOUND_Init or after FSOUND_Close
//   (or FSOUND_CloseAtExit).
// - FMUSIC_LoadSongMemory copies nothing it does not need: the caller keeps its buffer
//   (the report keeps it for the run). It returns null for data libopenmpt rejects.
// - A playing song loops for as long as it plays. Songs are swapped and freed only
//   while the audio device is locked.
// - The calls are made from one thread. SDL's audio thread shares with it only the song
//   being played (hooked and unhooked under the device lock), the song's volume (atomic)
//   and libopenmpt's log lines (behind a mutex); samples are handed to the mixer whole and
//   freed only after their channels are halted.
// - The sample load takes the buffer's length, so a damaged WAV cannot make the
//   decoder read past the buffer; it returns null for data that is not a WAV, for a WAV
//   whose data chunk is cut short and for one whose sound would pass 128 MiB once
//   converted to the device's format (about 12 minutes at 44.1 kHz).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "common/content_facts.h"

struct FMusicModule;  // a loaded tracker module
struct FSoundSample;  // a loaded sound sample

// ---- Device, songs and samples ---------------------------------------------------------

// Opens the device at mixRate, 16-bit stereo, with maxChannels sample channels.
bool FSOUND_Init(int mixRate, int maxChannels);
// Recorded only: the device buffer is fixed at open (2048 frames, shorter than any
// mix-ahead the report asks for).
void FSOUND_SetMixAhead(int milliseconds);
// Stops the song and every sample, frees the samples' sound data, closes the device.
// Song handles stay valid (FMUSIC_FreeSong frees them); sample handles become silent.
void FSOUND_Close();
// FSOUND_Close for the program's end: everything stops and the samples' data is freed as
// there, but the device is left open, for the process's end to close (or a later
// FSOUND_Init to use again). Closing it waits for the audio thread's buffer in progress,
// up to two buffers' time (about 100 ms), which would be most of the time from the last
// key to the end.
void FSOUND_CloseAtExit();

FMusicModule* FMUSIC_LoadSongMemory(const void* data, size_t length);
// 0 to 256, a linear factor volume/256 on the song's output; clamped to that range.
bool FMUSIC_SetMasterVolume(FMusicModule* song, int volume);
// Starts the song from its beginning, in place of any song playing; false before
// FSOUND_Init.
bool FMUSIC_PlaySong(FMusicModule* song);
bool FMUSIC_StopAllSongs();
bool FMUSIC_FreeSong(FMusicModule* song);

// Decodes with DecodeWav (below) into the device's format and hands the sound to the mixer.
FSoundSample* FSOUND_Sample_LoadWavMemory(const void* data, size_t length);
// Plays the sample on a free channel (the channel argument is a hint, 0 = any);
// returns the channel used, or -1.
int FSOUND_PlaySound(int channel, FSoundSample* sample);

// What the layer has done, for tests and diagnostics.
struct SoundStatus {
  bool initialised = false;
  bool songPlaying = false;
  int samplesPlayed = 0;  // FSOUND_PlaySound calls that started a sample
  int songsLoaded = 0;
  int songsFreed = 0;
  int diagnostics = 0;  // lines libopenmpt logged (kept by the layer, not printed)
};
SoundStatus FSOUND_GetStatus();

// Renders `stereo.size() / 2` frames of the song, 16-bit stereo at `rate`, at its master
// volume, into `stereo`: what the device's music hook does on the audio thread. What the
// song does not fill is silence. For tests and fuzzing; the device is not needed.
void RenderSong(FMusicModule* song, int rate, std::span<int16_t> stereo);

// ---- WAV decoding ------------------------------------------------------------------------
// A WAV file's bytes into sound in a given format, with no device open: what the sample
// load does before the mixer sees anything. Never reads outside `file`. Cut files are
// refused; what writers commonly get wrong (a data size left "unknown", an odd-sized chunk
// without its pad byte, a wrong RIFF size, a last block cut short) is read as they meant.
// PCM of 8 to 32 bits, 32/64-bit float, ADPCM (IMA, MS), A-law and mu-law, plain or
// extensible fmt chunks.

// How each sample of decoded sound is stored: native byte order, channels interleaved.
enum class SampleEncoding : uint8_t { kU8, kS16, kS32, kF32 };

struct SoundFormat {
  int rate = facts::MixRate;  // frames per second
  int channels = 2;           // 1 to 8
  SampleEncoding encoding = SampleEncoding::kS16;
};

// The largest decoded sound: 128 MiB, about 12 minutes at 44.1 kHz 16-bit stereo. A damaged
// rate field such as 1 Hz would otherwise ask for gigabytes.
constexpr size_t kMaxSampleBytes = size_t(1) << 27;

enum class WavOutcome : uint8_t {
  kDecoded,
  kNotWav,      // no RIFF/WAVE header
  kDamaged,     // a chunk runs past the end, or no fmt chunk before the data chunk
  kUnreadable,  // SDL refuses the fmt chunk or its codec, or the format asked for
  kTooLarge,    // the sound would pass kMaxSampleBytes, or the file passes 2 GiB
};

struct DecodedWav {
  WavOutcome outcome = WavOutcome::kNotWav;
  std::vector<uint8_t> sound;  // whole frames in the format asked for; empty unless decoded
};

DecodedWav DecodeWav(std::span<const uint8_t> file, const SoundFormat& format);

// Sets the two SDL hints DecodeWav decodes under, unless they already hold its values
// (DecodeWav calls it first). SDL's list of hints may not grow while another thread reads
// it, so FSOUND_Init calls this before the audio thread starts.
void SetWavHints();
