// The sound room: the calls the report makes for its music and samples, over SDL2_mixer
// (device, mixing, WAV decoding) and libopenmpt (the tracker module). Only the .cpp
// files of this folder include SDL headers.
//
// Contract for the rest of the program:
// - FSOUND_Init opens the audio device and returns false when none opens. Every other
//   call is harmless before FSOUND_Init or after FSOUND_Close.
// - FMUSIC_LoadSongMemory copies nothing it does not need: the caller keeps its buffer
//   (the report keeps it for the run). It returns null for data libopenmpt rejects.
// - A playing song loops for as long as it plays. Songs are swapped and freed only
//   while the audio device is locked.
// - The sample load takes the buffer's length, so a damaged WAV cannot make the
//   decoder read past the buffer; it returns null for data that is not a WAV, for a WAV
//   whose data chunk is cut short and for one whose sound would pass 128 MiB once
//   converted to the device's format (about 12 minutes at 44.1 kHz).
#pragma once

#include <cstddef>
#include <cstdint>

struct FMusicModule;   // a loaded tracker module
struct FSoundSample;   // a loaded sound sample

// Opens the device at mixRate, 16-bit stereo, with maxChannels sample channels.
bool FSOUND_Init(int mixRate, int maxChannels);
// Recorded only: the device buffer is fixed at open (2048 frames, shorter than any
// mix-ahead the report asks for).
void FSOUND_SetMixAhead(int milliseconds);
// Stops the song and every sample, frees the samples' sound data, closes the device.
// Song handles stay valid (FMUSIC_FreeSong frees them); sample handles become silent.
void FSOUND_Close();

FMusicModule* FMUSIC_LoadSongMemory(const void* data, size_t length);
// 0 to 256, a linear factor volume/256 on the song's output; clamped to that range.
bool FMUSIC_SetMasterVolume(FMusicModule* song, int volume);
// Starts the song from its beginning, in place of any song playing; false before
// FSOUND_Init.
bool FMUSIC_PlaySong(FMusicModule* song);
bool FMUSIC_StopAllSongs();
bool FMUSIC_FreeSong(FMusicModule* song);

FSoundSample* FSOUND_Sample_LoadWavMemory(const void* data, size_t length);
// Plays the sample on a free channel (the channel argument is a hint, 0 = any);
// returns the channel used, or -1.
int FSOUND_PlaySound(int channel, FSoundSample* sample);

// What the layer has done, for tests and diagnostics.
struct SoundStatus {
  bool initialised = false;
  bool songPlaying = false;
  int samplesPlayed = 0;      // FSOUND_PlaySound calls that started a sample
  int songsLoaded = 0;
  int songsFreed = 0;
  int diagnostics = 0;        // lines libopenmpt logged (kept by the layer, not printed)
};
SoundStatus FSOUND_GetStatus();
