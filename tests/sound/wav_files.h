// WAV files for the sound tests, as many writers make them, and what the layer must make of
// them: the writers' table (each decodes whole) and the damaged table (each is refused).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "sound/sound.h"

namespace wavfiles {

inline void Put32le(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
inline void Put16le(std::vector<uint8_t>& b, uint16_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
inline void SetLe32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.at(at + size_t(i)) = uint8_t(v >> (8 * i));
}
inline size_t Find(const std::vector<uint8_t>& b, const char* tag) {
  return size_t(std::search(b.begin(), b.end(), tag, tag + 4) - b.begin());
}

// A 16-bit mono PCM WAV of a square wave at 22050 Hz.
inline std::vector<uint8_t> MakeWav(int frames) {
  std::vector<uint8_t> w;
  auto tag = [&](const char* t) {
    for (int i = 0; i < 4; ++i) w.push_back(uint8_t(t[i]));
  };
  tag("RIFF");
  Put32le(w, uint32_t(36 + frames * 2));
  tag("WAVE");
  tag("fmt ");
  Put32le(w, 16);
  Put16le(w, 1);
  Put16le(w, 1);
  Put32le(w, 22050);
  Put32le(w, 44100);
  Put16le(w, 2);
  Put16le(w, 16);
  tag("data");
  Put32le(w, uint32_t(frames * 2));
  for (int i = 0; i < frames; ++i) Put16le(w, uint16_t((i / 25) % 2 ? 12000 : -12000));
  return w;
}

// Chunks in any order, sizes patched afterwards.
struct WavChunk {
  std::string tag;
  std::vector<uint8_t> body;
};

inline std::vector<uint8_t> Riff(const std::vector<WavChunk>& chunks) {
  std::vector<uint8_t> w = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
  for (const WavChunk& c : chunks) {
    w.insert(w.end(), c.tag.begin(), c.tag.end());
    Put32le(w, uint32_t(c.body.size()));
    w.insert(w.end(), c.body.begin(), c.body.end());
    if (c.body.size() % 2) w.push_back(0);  // pad byte
  }
  for (int i = 0; i < 4; ++i) w[4 + i] = uint8_t((w.size() - 8) >> (8 * i));
  return w;
}

// The body of a fmt chunk; extra (with its size word) only when given.
inline std::vector<uint8_t> Fmt(uint16_t codec, uint16_t channels, uint32_t rate, uint16_t bits, uint16_t blockAlign,
                                const std::vector<uint8_t>* extra = nullptr) {
  std::vector<uint8_t> f;
  Put16le(f, codec);
  Put16le(f, channels);
  Put32le(f, rate);
  Put32le(f, rate * blockAlign);
  Put16le(f, blockAlign);
  Put16le(f, bits);
  if (extra) {
    Put16le(f, uint16_t(extra->size()));
    f.insert(f.end(), extra->begin(), extra->end());
  }
  return f;
}

// PCM frames of a square wave that changes sign every 200 frames, every channel alike,
// in the given container: 8-bit unsigned, 16/24-bit signed or 32/64-bit float.
inline std::vector<uint8_t> SquarePcm(int frames, int channels, int bits, bool floating = false) {
  std::vector<uint8_t> d;
  for (int i = 0; i < frames; ++i) {
    const bool high = (i / 200) % 2 == 0;
    for (int c = 0; c < channels; ++c) {
      if (floating && bits == 64) {
        const double v = high ? 0.4 : -0.4;
        uint64_t u;
        std::memcpy(&u, &v, 8);
        Put32le(d, uint32_t(u));
        Put32le(d, uint32_t(u >> 32));
      } else if (floating) {
        const float v = high ? 0.4f : -0.4f;
        uint32_t u;
        std::memcpy(&u, &v, 4);
        Put32le(d, u);
      } else if (bits == 8) {
        d.push_back(high ? 128 + 50 : 128 - 50);
      } else {
        const int32_t v = (high ? 12000 : -12000) * (1 << (bits - 16));
        for (int k = 0; k < bits / 8; ++k) d.push_back(uint8_t(uint32_t(v) >> (8 * k)));
      }
    }
  }
  return d;
}

// Blocks of 4-bit ADPCM, mono, 256 bytes each: whole ones, then a last block cut to
// `lastBlock` bytes (the data chunk's size says so; nothing is missing from the file).
// The nibbles alternate runs of steps up and steps down, which decodes to a loud wave.
inline std::vector<uint8_t> AdpcmWav(bool ima, int blocks, int lastBlock) {
  std::vector<uint8_t> data;
  for (int b = 0; b <= blocks; ++b) {
    std::vector<uint8_t> block;
    if (ima) {
      Put16le(block, 0);
      block.push_back(20);  // step index
      block.push_back(0);
    } else {
      block.push_back(0);  // predictor 0: coefficients 256, 0
      Put16le(block, 64);  // delta
      Put16le(block, 0);
      Put16le(block, 0);
    }
    while (block.size() < 256) block.push_back((block.size() / 12) % 2 ? 0x77 : (ima ? 0xff : 0x99));
    if (b == blocks) block.resize(size_t(lastBlock));
    data.insert(data.end(), block.begin(), block.end());
  }
  std::vector<uint8_t> extra;
  uint16_t perBlock;
  if (ima) {
    perBlock = (256 - 4) * 2 + 1;
    Put16le(extra, perBlock);
  } else {
    perBlock = (256 - 7) * 2 + 2;
    Put16le(extra, perBlock);
    Put16le(extra, 7);
    const int16_t coefficients[7][2] = {{256, 0}, {512, -256}, {0, 0}, {192, 64}, {240, 0}, {460, -208}, {392, -232}};
    for (const auto& c : coefficients) Put16le(extra, uint16_t(c[0])), Put16le(extra, uint16_t(c[1]));
  }
  std::vector<uint8_t> fact;
  Put32le(fact, uint32_t(blocks * perBlock));
  return Riff({{"fmt ", Fmt(ima ? 0x11 : 0x02, 1, 22050, 4, 256, &extra)}, {"fact", fact}, {"data", data}});
}

// Bytes in a heap block of exactly their size, so a read past the end trips ASan.
inline std::unique_ptr<uint8_t[]> Exact(const std::vector<uint8_t>& bytes) {
  auto block = std::make_unique<uint8_t[]>(bytes.size());
  if (!bytes.empty()) std::memcpy(block.get(), bytes.data(), bytes.size());
  return block;
}

// 16-bit samples from bytes in native order.
inline std::vector<int16_t> Samples16(const std::vector<uint8_t>& bytes) {
  std::vector<int16_t> samples(bytes.size() / 2);
  if (!samples.empty()) std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

inline int Peak(const std::vector<int16_t>& s) {
  int peak = 0;
  for (int16_t v : s) peak = std::max(peak, std::abs(int(v)));
  return peak;
}

// Stereo frames whose left channel is loud: the square waves above, at full volume.
inline int LoudFrames(const std::vector<int16_t>& stereo) {
  int loud = 0;
  for (size_t i = 0; i < stereo.size(); i += 2) loud += std::abs(int(stereo[i])) > 4000;
  return loud;
}

// The format the report's device runs at.
inline const SoundFormat kDevice{44100, 2, SampleEncoding::kS16};

// Each sample is 0.1 s of sound (4410 frames at the device's rate) and must decode whole:
// other formats, rates and channel counts converted to the device's, sizes that writers
// leave unknown or wrong, a missing pad byte, and last blocks or frames cut short inside a
// complete data chunk.
struct WriterWav {
  const char* what;
  std::vector<uint8_t> bytes;
  int loudFrames;  // 0: only required to be heard
};

inline std::vector<WriterWav> WriterWavs() {
  const std::vector<uint8_t> noExtra;
  const std::vector<uint8_t> extensibleFloat = {64,   0,        // valid bits
                                                4,    0, 0, 0,  // front centre
                                                3,    0, 0, 0,    0, 0,    0x10, 0,
                                                0x80, 0, 0, 0xaa, 0, 0x38, 0x9b, 0x71};  // float sub-format
  const std::vector<uint8_t> plain = Riff({{"fmt ", Fmt(1, 1, 22050, 16, 2)}, {"data", SquarePcm(2205, 1, 16)}});
  const size_t dataSize = Find(plain, "data") + 4;
  std::vector<uint8_t> piped = plain, recorder = plain, unfinished = plain, riffShort = plain;
  SetLe32(piped, 4, 0xffffffff);  // a writer that cannot seek back
  SetLe32(piped, dataSize, 0xffffffff);
  SetLe32(recorder, dataSize, 0x80000000);  // "as long as the recording runs"
  SetLe32(unfinished, 4, 36);               // the header as written before the sound
  SetLe32(unfinished, dataSize, 0);
  SetLe32(riffShort, 4, 20);  // ends inside the fmt chunk
  const std::vector<uint8_t> info = {'I', 'N', 'F', 'O', 'I', 'N', 'A', 'M', 5, 0, 0, 0, 'h', 'e', 'l', 'l', 'o'};
  std::vector<uint8_t> unpadded =
      Riff({{"fmt ", Fmt(1, 1, 22050, 16, 2)}, {"LIST", info}, {"data", SquarePcm(2205, 1, 16)}});
  unpadded.erase(unpadded.begin() + std::ptrdiff_t(Find(unpadded, "data")) - 1);  // the LIST chunk's pad byte
  std::vector<uint8_t> odd = SquarePcm(2205, 1, 16);
  odd.push_back(0x11);
  return {
      {"8-bit unsigned mono at 8000 Hz", Riff({{"fmt ", Fmt(1, 1, 8000, 8, 1)}, {"data", SquarePcm(800, 1, 8)}}), 4410},
      {"24-bit stereo at 48000 Hz", Riff({{"fmt ", Fmt(1, 2, 48000, 24, 6)}, {"data", SquarePcm(4800, 2, 24)}}), 4410},
      {"32-bit float, four channels",
       Riff({{"fmt ", Fmt(3, 4, 44100, 32, 16, &noExtra)}, {"data", SquarePcm(4410, 4, 32, true)}}), 4410},
      {"64-bit float stereo",
       Riff({{"fmt ", Fmt(3, 2, 44100, 64, 16, &noExtra)}, {"data", SquarePcm(4410, 2, 64, true)}}), 4410},
      {"64-bit float, extensible fmt",
       Riff({{"fmt ", Fmt(0xFFFE, 1, 22050, 64, 8, &extensibleFloat)}, {"data", SquarePcm(2205, 1, 64, true)}}), 4410},
      {"RIFF and data sizes 0xFFFFFFFF", piped, 4410},
      {"data size 0x80000000", recorder, 4410},
      {"RIFF size 36 and data size 0", unfinished, 4410},
      {"RIFF size short of the data chunk", riffShort, 4410},
      {"odd-sized LIST chunk without its pad byte", unpadded, 4410},
      {"16-bit data of an odd byte count", Riff({{"fmt ", Fmt(1, 1, 22050, 16, 2)}, {"data", odd}}), 4410},
      {"IMA ADPCM with a short last block", AdpcmWav(true, 3, 100), 0},
      {"MS ADPCM with a short last block", AdpcmWav(false, 3, 100), 0},
  };
}

// Damaged files and files that are not WAVs, each with the reason it is refused for.
struct DamagedWav {
  const char* what;
  std::vector<uint8_t> bytes;
  WavOutcome outcome;
};

inline std::vector<DamagedWav> DamagedWavs() {
  const std::vector<uint8_t> good = MakeWav(1000);
  auto cut = [&](size_t n) { return std::vector<uint8_t>(good.begin(), good.begin() + std::ptrdiff_t(n)); };
  std::vector<uint8_t> longData = good;
  SetLe32(longData, 40, 2000 + 2);  // data size
  std::vector<uint8_t> hugeFmt = good;
  hugeFmt[16] = 0xff, hugeFmt[17] = 0xff, hugeFmt[18] = 0xff;  // fmt size
  std::vector<uint8_t> badFormat = good;
  badFormat[20] = 0x55;  // unknown codec
  std::vector<uint8_t> notWave = good;
  std::memcpy(&notWave[8], "AVI ", 4);
  return {
      {"cut inside the data", cut(good.size() - 501), WavOutcome::kDamaged},
      {"cut inside the header", cut(30), WavOutcome::kDamaged},
      {"only the RIFF tag", cut(4), WavOutcome::kNotWav},
      {"data size beyond the end", longData, WavOutcome::kDamaged},
      {"sample rate of 1 Hz", Riff({{"fmt ", Fmt(1, 1, 1, 8, 1)}, {"data", SquarePcm(20000, 1, 8)}}),
       WavOutcome::kTooLarge},
      {"sample rate of 7 MHz, past SDL's resampler",
       Riff({{"fmt ", Fmt(1, 1, 7085888, 8, 1)}, {"data", SquarePcm(60, 1, 8)}}), WavOutcome::kUnreadable},
      {"fmt size beyond the end", hugeFmt, WavOutcome::kDamaged},
      {"unknown codec", badFormat, WavOutcome::kUnreadable},
      {"RIFF but not WAVE", notWave, WavOutcome::kNotWav},
  };
}

}  // namespace wavfiles
