// WAV files into sound in a given format, from their bytes alone: no device, no mixer.
//
// Decisions where writers and SDL leave room:
// - SDL decodes the file (PCM, float, ADPCM, A-law, mu-law); an SDL_AudioStream converts
//   the result to the format asked for. Sizes are counted in 64 bits first, and a sample
//   whose converted sound would pass kMaxSampleBytes is refused (a damaged rate field such
//   as 1 Hz would otherwise ask for gigabytes, and SDL's sizes are int).
// - A data chunk that runs past the end of the buffer means the file was cut short: it is
//   refused, before SDL would allocate the size it claims. The exception is a writer's
//   "length unknown" mark (a size of 2 GiB or more, or a zero size in a file whose RIFF
//   size was never filled in either), left by tools that write to a pipe: that data runs
//   to the end of the buffer. Within a complete data chunk, a last block or frame that is
//   cut short is dropped and the rest plays. The RIFF size is not trusted. A chunk of odd
//   size whose pad byte a writer left out is stepped over all the same.
// - 64-bit float samples, which SDL does not read, are narrowed to 32-bit float first.
#include <SDL.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <memory>

#include "common/little_endian.h"
#include "sound/sound.h"

namespace {

// A data chunk size at or above this, in a buffer too short for it, marks "length
// unknown" (writers use 0xFFFFFFFF, 0x80000000, 0x7FFFFFFF and the like).
constexpr uint32_t kUnknownLength = 0x7FFF0000;

// Where a WAV's fmt and data chunks lie, found by walking its chunks as SDL does: from
// offset 12, each chunk padded to an even size; the first fmt chunk counts, and it must
// come before the first data chunk.
struct WaveData {
  size_t fmtBody = 0;
  uint32_t fmtSize = 0;
  size_t sizeField = 0;  // offset of the data chunk's size
  uint32_t size = 0;     // its size as it is to be read, never past the buffer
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
  return GetLE32(b + at + 4) <= length - at - 8 || std::memcmp(b + at, "data", 4) == 0;
}

// kDecoded when both chunks were found; kNotWav without the RIFF/WAVE header; kDamaged for
// a chunk that runs past the end, a data chunk before the fmt chunk or none at all.
WavOutcome FindWaveData(const unsigned char* b, size_t length, WaveData& found) {
  if (length < 12 || std::memcmp(b, "RIFF", 4) != 0 || std::memcmp(b + 8, "WAVE", 4) != 0) return WavOutcome::kNotWav;
  bool fmt = false;
  size_t at = 12;
  while (at <= length && length - at >= 8) {
    const uint32_t size = GetLE32(b + at + 4);
    const size_t body = at + 8, left = length - body;
    if (std::memcmp(b + at, "fmt ", 4) == 0) {
      if (!fmt) found.fmtBody = body, found.fmtSize = size;
      fmt = true;
    } else if (std::memcmp(b + at, "data", 4) == 0) {
      if (!fmt) return WavOutcome::kDamaged;
      found.sizeField = at + 4;
      const uint64_t riffEnd = 8 + uint64_t(GetLE32(b + 4));
      const bool riffUnfinished = riffEnd <= body || GetLE32(b + 4) >= kUnknownLength;
      if (size <= left && !(size == 0 && left > 0 && riffUnfinished)) {
        found.size = size;
        return WavOutcome::kDecoded;
      }
      if (size < kUnknownLength && size != 0) return WavOutcome::kDamaged;  // cut short
      found.size = static_cast<uint32_t>(left);
      found.unknownLength = true;
      return WavOutcome::kDecoded;
    }
    if (size > left) return WavOutcome::kDamaged;  // a chunk before the data runs past the end
    at = body + size + (size & 1);
    // Some writers leave out the pad byte after a chunk of odd size: when no chunk header
    // follows the pad but one follows the chunk itself, the walk goes on from there.
    if ((size & 1) && !LooksLikeChunk(b, length, at) && LooksLikeChunk(b, length, at - 1)) {
      --at;
      found.unpadded = true;
    }
  }
  return WavOutcome::kDamaged;
}

// 64-bit float samples (plain or in an extensible fmt chunk), which SDL does not decode.
bool IsDoubleFloat(const unsigned char* b, const WaveData& wave) {
  if (wave.fmtSize < 16 || GetLE16(b + wave.fmtBody + 14) != 64) return false;
  const uint16_t codec = GetLE16(b + wave.fmtBody);
  return codec == 3 || (codec == 0xFFFE && wave.fmtSize >= 40 && GetLE16(b + wave.fmtBody + 24) == 3);
}

// The WAV as SDL reads it without help: the header, the fmt chunk and the data chunk
// with its size as found, 64-bit float samples narrowed to 32-bit ones.
std::vector<unsigned char> Rewrite(const unsigned char* b, const WaveData& wave) {
  const bool narrow = IsDoubleFloat(b, wave);
  const unsigned char* data = b + wave.sizeField + 4;
  const uint32_t size = narrow ? wave.size / 8 * 4 : wave.size;
  std::vector<unsigned char> out = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 0, 0, 0, 0};
  PutLE32(&out[16], wave.fmtSize);
  out.insert(out.end(), b + wave.fmtBody, b + wave.fmtBody + wave.fmtSize);
  if (wave.fmtSize & 1) out.push_back(0);
  if (narrow) {
    unsigned char* fmt = out.data() + 20;
    const uint32_t channels = GetLE16(fmt + 2);
    PutLE32(fmt + 8, GetLE32(fmt + 4) * channels * 4);  // bytes per second
    PutLE16(fmt + 12, channels * 4);                    // block align
    PutLE16(fmt + 14, 32);
    if (GetLE16(fmt) == 0xFFFE && GetLE16(fmt + 18) > 32) PutLE16(fmt + 18, 32);  // valid bits
  }
  out.insert(out.end(), {'d', 'a', 't', 'a', 0, 0, 0, 0});
  PutLE32(&out[out.size() - 4], size);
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
      PutLE32(out.data() + at + 4 * size_t(i), word);
    }
  }
  PutLE32(&out[4], static_cast<uint32_t>(out.size() - 8));
  return out;
}

// The sound SDL decoded, in its own format, freed with SDL_FreeWAV.
struct SdlSound {
  SDL_AudioSpec format{};
  Uint8* data = nullptr;
  Uint32 length = 0;
  SdlSound() = default;
  SdlSound(const SdlSound&) = delete;
  SdlSound& operator=(const SdlSound&) = delete;
  ~SdlSound() { SDL_FreeWAV(data); }
};

void SetHint(const char* name, const char* value) {
  const char* now = SDL_GetHint(name);
  if (!now || std::strcmp(now, value) != 0) SDL_SetHintWithPriority(name, value, SDL_HINT_OVERRIDE);
}

bool LoadWithSdl(const unsigned char* bytes, size_t length, SdlSound& sound) {
  SetWavHints();
  SDL_RWops* source = SDL_RWFromConstMem(bytes, static_cast<int>(length));
  return source && SDL_LoadWAV_RW(source, 1, &sound.format, &sound.data, &sound.length);
}

SDL_AudioFormat SdlFormat(SampleEncoding encoding) {
  switch (encoding) {
    case SampleEncoding::kU8:
      return AUDIO_U8;
    case SampleEncoding::kS16:
      return AUDIO_S16SYS;
    case SampleEncoding::kS32:
      return AUDIO_S32SYS;
    case SampleEncoding::kF32:
      return AUDIO_F32SYS;
  }
  return 0;
}

// Moves what the stream has ready to the end of `out`, which grows to `limit` bytes at most.
bool Drain(SDL_AudioStream* stream, std::vector<uint8_t>& out, size_t limit) {
  for (int ready; out.size() < limit && (ready = SDL_AudioStreamAvailable(stream)) > 0;) {
    const size_t at = out.size(), take = std::min(size_t(ready), limit - at);
    out.resize(at + take);
    const int got = SDL_AudioStreamGet(stream, out.data() + at, static_cast<int>(take));
    if (got <= 0) return false;
    out.resize(at + size_t(got));
  }
  return true;
}

// Converts SDL's decoded sound to the format asked for, to frames x rate ratio frames
// (rounded down). The size is checked in 64 bits before anything is converted, and the
// stream is fed in slices (64 KiB, or what gives about 1 MiB, whichever is less), so what
// SDL works on stays far from int range and from twice the sound's own size.
//
// When it resamples, the stream holds back the input its filter still has to look ahead
// into: 512 frames, or 512 x in/out when the rate goes down. SDL 2.26 gives that back on
// a flush only when its staging buffer happens to be partly filled (a sample whose size
// fills it exactly would lose its last ~512 frames), and a partly filled staging buffer
// is resampled whole: at a damaged rate of a few Hz, millions of frames of silence. So
// every slice is at least as long as what is held back, which keeps the staging buffer
// empty, and the last one carries that much silence behind the sound to push it out.
WavOutcome Convert(const SdlSound& from, const SoundFormat& to, std::vector<uint8_t>& out) {
  const SDL_AudioFormat toFormat = SdlFormat(to.encoding);
  const uint64_t inFrame = uint64_t(SDL_AUDIO_BITSIZE(from.format.format) / 8) * from.format.channels;
  const uint64_t outFrame = uint64_t(SDL_AUDIO_BITSIZE(toFormat) / 8) * uint64_t(std::max(to.channels, 0));
  if (inFrame == 0 || outFrame == 0 || from.format.freq <= 0 || to.rate <= 0) return WavOutcome::kUnreadable;
  // SDL's resampler counts what it holds back as 512 x rate in int. SDL_BuildAudioCVT
  // refuses the rates where that overflows; SDL_NewAudioStream does not check.
  if (from.format.freq >= INT32_MAX / 512 || to.rate >= INT32_MAX / 512) return WavOutcome::kUnreadable;
  const uint64_t rate = uint64_t(to.rate), freq = uint64_t(from.format.freq);
  const uint64_t total = from.length / inFrame * inFrame;
  const uint64_t wanted = total / inFrame * rate / freq * outFrame;
  if (wanted > kMaxSampleBytes) return WavOutcome::kTooLarge;
  std::unique_ptr<SDL_AudioStream, decltype(&SDL_FreeAudioStream)> stream(
      SDL_NewAudioStream(from.format.format, from.format.channels, from.format.freq, toFormat,
                         static_cast<Uint8>(to.channels), to.rate),
      SDL_FreeAudioStream);
  if (!stream) return WavOutcome::kUnreadable;
  // Frames held back, and a margin: SDL rounds that figure in float, and each put's
  // output down to whole frames.
  const uint64_t heldBack = rate == freq ? 0 : std::max<uint64_t>(512, (512 * freq + rate - 1) / rate);
  const uint64_t slice = std::max(std::min(65536 / inFrame, (1 << 20) / outFrame * freq / rate), heldBack) * inFrame;
  const uint64_t margin = rate == freq ? 0 : ((total / slice + 3) * freq + rate - 1) / rate + 2;
  auto put = [&](const Uint8* bytes, uint64_t length) {
    return SDL_AudioStreamPut(stream.get(), bytes, static_cast<int>(length)) == 0 && Drain(stream.get(), out, wanted);
  };
  out.reserve(wanted);
  uint64_t at = 0;
  for (; total - at > slice; at += slice)
    if (!put(from.data + at, slice)) return WavOutcome::kUnreadable;
  // Unsigned 8-bit is the only format SDL's WAV loader gives whose silence is not zero.
  std::vector<Uint8> last(from.data + at, from.data + total);
  last.resize(last.size() + (heldBack + margin) * inFrame, from.format.format == AUDIO_U8 ? 0x80 : 0);
  if (!last.empty() && !put(last.data(), last.size())) return WavOutcome::kUnreadable;
  out.resize(out.size() - out.size() % outFrame);
  return WavOutcome::kDecoded;
}

}  // namespace

void SetWavHints() {
  // The chunk walk has already refused a data chunk that is cut short; SDL is told to
  // drop only a last partial frame, and to look for chunks whatever the RIFF size says.
  SetHint(SDL_HINT_WAVE_TRUNCATION, "dropframe");
  SetHint(SDL_HINT_WAVE_RIFF_CHUNK_SIZE, "ignore");
}

DecodedWav DecodeWav(std::span<const uint8_t> file, const SoundFormat& format) {
  DecodedWav result;
  const unsigned char* bytes = file.data();
  size_t length = file.size();
  WaveData wave;
  result.outcome = FindWaveData(bytes, length, wave);
  if (result.outcome != WavOutcome::kDecoded) return result;
  if (length > size_t(INT32_MAX)) {  // SDL reads from memory through int sizes
    result.outcome = WavOutcome::kTooLarge;
    return result;
  }
  // A size marked unknown, a missing pad byte or samples SDL cannot read: SDL is given a
  // plain copy.
  std::vector<unsigned char> rewritten;
  if (wave.unknownLength || wave.unpadded || IsDoubleFloat(bytes, wave)) {
    rewritten = Rewrite(bytes, wave);
    bytes = rewritten.data();
    length = rewritten.size();
  }
  SdlSound sound;
  if (!LoadWithSdl(bytes, length, sound)) {
    result.outcome = WavOutcome::kUnreadable;
    return result;
  }
  std::vector<unsigned char>().swap(rewritten);
  result.outcome = Convert(sound, format, result.sound);
  if (result.outcome != WavOutcome::kDecoded) std::vector<uint8_t>().swap(result.sound);
  return result;
}
