// FSOUND_Sample_LoadWavMemory on arbitrary bytes: it must refuse them or load a sample
// without reading outside them, and a loaded sample must be whole frames of the device's
// format within the size limit. Loaded samples are played, so the mixer reads them too.
#include <cstdlib>

#include "sound/sound.cpp"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

void Open() {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  Check(FSOUND_Init(44100, 8));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Open();
  std::atexit(FSOUND_Close);   // the samples' chunks are freed there, as the report does at its end
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static int runs = 0;
  if (FSoundSample* sample = FSOUND_Sample_LoadWavMemory(data, size)) {
    Check(sample->chunk && sample->chunk->alen == sample->sound.size());
    Check(sample->sound.size() % 4 == 0 && sample->sound.size() <= kMaxSampleBytes);
    FSOUND_PlaySound(0, sample);
  }
  if (++runs % 512 == 0) {   // close and reopen: frees the samples' sound
    FSOUND_Close();
    Open();
  }
  return 0;
}
