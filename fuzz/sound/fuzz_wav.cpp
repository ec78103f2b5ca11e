// DecodeWav on arbitrary bytes, into the format the report's device uses: it must refuse
// them or decode them without reading outside them, and decoded sound must be whole
// frames of that format within the size limit; a refusal carries no sound.
#include <cstddef>
#include <cstdint>

#include "sound/sound.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const SoundFormat device{44100, 2, SampleEncoding::kS16};
  const DecodedWav wav = DecodeWav({data, size}, device);
  if (wav.outcome == WavOutcome::kDecoded)
    Check(wav.sound.size() % 4 == 0 && wav.sound.size() <= kMaxSampleBytes);
  else
    Check(wav.sound.empty());
  return 0;
}
