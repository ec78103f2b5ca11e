// The sound calls on SDL's disk and dummy audio drivers: no sound card is needed, and the
// disk driver writes what was mixed to a file we can inspect.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "sound/sound.h"

namespace {

void Put16(std::vector<uint8_t>& b, size_t at, int v) {   // big-endian, as in MOD files
  b[at] = uint8_t(v >> 8);
  b[at + 1] = uint8_t(v);
}

// A four-channel module: one looped square-wave sample, one pattern whose first row plays
// it at full volume on channel 1 and whose fourth row breaks to the next (here: no) order,
// so the song lasts four rows, about half a second.
std::vector<uint8_t> MakeMod() {
  const int sampleBytes = 256;
  std::vector<uint8_t> mod(1084 + 1024 + sampleBytes, 0);
  std::memcpy(mod.data(), "square test", 11);
  size_t s = 20;   // sample 1 header
  std::memcpy(&mod[s], "square", 6);
  Put16(mod, s + 22, sampleBytes / 2);   // length in words
  mod[s + 25] = 64;                      // volume
  Put16(mod, s + 26, 0);                 // loop start
  Put16(mod, s + 28, sampleBytes / 2);   // loop length
  mod[950] = 1;                          // song length: one order
  mod[951] = 127;
  mod[952] = 0;                          // order 0 plays pattern 0
  std::memcpy(&mod[1080], "M.K.", 4);
  const int period = 428;
  mod[1084] = uint8_t((1 & 0xf0) | (period >> 8));
  mod[1085] = uint8_t(period & 0xff);
  mod[1086] = uint8_t((1 & 0x0f) << 4);
  mod[1084 + 3 * 16 + 2] = 0x0d;         // row 3: pattern break
  for (int i = 0; i < sampleBytes; ++i) mod[1084 + 1024 + i] = uint8_t((i / 16) % 2 ? 100 : -100);
  return mod;
}

void Put32le(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
void Put16le(std::vector<uint8_t>& b, uint16_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}

// A 16-bit mono PCM WAV of a square wave.
std::vector<uint8_t> MakeWav(int frames) {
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

// WAV files as many writers make them: chunks in any order, sizes patched afterwards.
struct WavChunk {
  std::string tag;
  std::vector<uint8_t> body;
};

std::vector<uint8_t> Riff(const std::vector<WavChunk>& chunks) {
  std::vector<uint8_t> w = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
  for (const WavChunk& c : chunks) {
    w.insert(w.end(), c.tag.begin(), c.tag.end());
    Put32le(w, uint32_t(c.body.size()));
    w.insert(w.end(), c.body.begin(), c.body.end());
    if (c.body.size() % 2) w.push_back(0);   // pad byte
  }
  for (int i = 0; i < 4; ++i) w[4 + i] = uint8_t((w.size() - 8) >> (8 * i));
  return w;
}

// The body of a fmt chunk; extra (with its size word) only when given.
std::vector<uint8_t> Fmt(uint16_t codec, uint16_t channels, uint32_t rate, uint16_t bits, uint16_t blockAlign,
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
std::vector<uint8_t> SquarePcm(int frames, int channels, int bits, bool floating = false) {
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

void SetLe32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}
size_t Find(const std::vector<uint8_t>& b, const char* tag) {
  return size_t(std::search(b.begin(), b.end(), tag, tag + 4) - b.begin());
}

// Blocks of 4-bit ADPCM, mono, 256 bytes each: whole ones, then a last block cut to
// `lastBlock` bytes (the data chunk's size says so; nothing is missing from the file).
// The nibbles alternate runs of steps up and steps down, which decodes to a loud wave.
std::vector<uint8_t> AdpcmWav(bool ima, int blocks, int lastBlock) {
  std::vector<uint8_t> data;
  for (int b = 0; b <= blocks; ++b) {
    std::vector<uint8_t> block;
    if (ima) {
      Put16le(block, 0);
      block.push_back(20);   // step index
      block.push_back(0);
    } else {
      block.push_back(0);    // predictor 0: coefficients 256, 0
      Put16le(block, 64);    // delta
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
std::unique_ptr<uint8_t[]> Exact(const std::vector<uint8_t>& bytes) {
  auto block = std::make_unique<uint8_t[]>(bytes.size());
  std::memcpy(block.get(), bytes.data(), bytes.size());
  return block;
}

class Sound : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = ::testing::TempDir() + "qv_sound_" + std::to_string(getpid()) + ".raw";
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", path_.c_str(), 1);
  }
  void TearDown() override {
    FSOUND_Close();
    std::remove(path_.c_str());
  }
  std::vector<int16_t> Output() const {
    std::ifstream in(path_, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
  }
  static int Peak(const std::vector<int16_t>& s) {
    int peak = 0;
    for (int16_t v : s) peak = std::max(peak, std::abs(int(v)));
    return peak;
  }
  std::string path_;
};

}  // namespace

TEST_F(Sound, InitFailsWithoutADeviceAndEverythingStaysHarmless) {
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  EXPECT_FALSE(FSOUND_Init(44100, 32));
  EXPECT_FALSE(FSOUND_GetStatus().initialised);
  std::vector<uint8_t> wav = MakeWav(100);
  EXPECT_EQ(FSOUND_Sample_LoadWavMemory(wav.data(), wav.size()), nullptr);
  EXPECT_EQ(FSOUND_PlaySound(0, nullptr), -1);
  EXPECT_TRUE(FMUSIC_StopAllSongs());
  FSOUND_Close();
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  EXPECT_TRUE(FSOUND_Init(44100, 32));
  FSOUND_SetMixAhead(400);
  EXPECT_TRUE(FSOUND_GetStatus().initialised);
}

TEST_F(Sound, ModuleLoopsAndIsNotSilenceAtTheVolumeSet) {
  ASSERT_TRUE(FSOUND_Init(44100, 32));
  std::vector<uint8_t> mod = MakeMod();
  FMusicModule* song = FMUSIC_LoadSongMemory(mod.data(), mod.size());
  ASSERT_NE(song, nullptr);
  EXPECT_TRUE(FMUSIC_SetMasterVolume(song, 128));
  EXPECT_TRUE(FMUSIC_PlaySong(song));
  EXPECT_TRUE(FSOUND_GetStatus().songPlaying);
  // The song lasts about 0.5 s; play well past its end to see that it loops rather than
  // falling silent.
  std::this_thread::sleep_for(std::chrono::milliseconds(2600));
  EXPECT_TRUE(FMUSIC_FreeSong(song));
  EXPECT_FALSE(FSOUND_GetStatus().songPlaying);
  FSOUND_Close();
  std::vector<int16_t> out = Output();
  ASSERT_GT(out.size(), 44100u * 2) << "the disk driver wrote too little";
  const size_t half = out.size() / 2;
  std::vector<int16_t> first(out.begin(), out.begin() + half), last(out.end() - 44100 / 2, out.end());
  EXPECT_GT(Peak(first), 1000);
  EXPECT_GT(Peak(last), 1000) << "the song stopped instead of looping";
  EXPECT_LT(Peak(out), 32767) << "volume 128 should leave headroom";
}

TEST_F(Sound, VolumeZeroIsSilentAndStopEndsTheMusic) {
  ASSERT_TRUE(FSOUND_Init(44100, 32));
  std::vector<uint8_t> mod = MakeMod();
  FMusicModule* song = FMUSIC_LoadSongMemory(mod.data(), mod.size());
  ASSERT_NE(song, nullptr);
  FMUSIC_SetMasterVolume(song, 0);
  FMUSIC_PlaySong(song);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(FMUSIC_StopAllSongs());
  EXPECT_FALSE(FSOUND_GetStatus().songPlaying);
  FSOUND_Close();
  EXPECT_TRUE(FMUSIC_FreeSong(song));   // after close, still a valid handle
  EXPECT_EQ(Peak(Output()), 0);
}

TEST_F(Sound, GarbageModuleDataGivesNullAndLogsQuietly) {
  std::vector<uint8_t> junk(3000);
  for (size_t i = 0; i < junk.size(); ++i) junk[i] = uint8_t(i * 37 + 11);
  const struct {
    const void* data;
    size_t length;
  } cases[] = {{junk.data(), junk.size()}, {junk.data(), 1}, {nullptr, 0}};
  const SoundStatus before = FSOUND_GetStatus();
  ::testing::internal::CaptureStderr();
  ::testing::internal::CaptureStdout();
  for (const auto& c : cases) EXPECT_EQ(FMUSIC_LoadSongMemory(c.data, c.length), nullptr) << c.length;
  const std::string printed = ::testing::internal::GetCapturedStdout() + ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(printed, "") << "libopenmpt's log reached the terminal";
  EXPECT_GT(FSOUND_GetStatus().diagnostics, before.diagnostics) << "the rejection was not logged";
  EXPECT_EQ(FSOUND_GetStatus().songsLoaded, before.songsLoaded);
  // A module cut short in its sample data still loads (libopenmpt pads it), from an
  // exact-size block.
  std::vector<uint8_t> mod = MakeMod();
  mod.resize(1084 + 1024 + 10);
  auto block = Exact(mod);
  FMusicModule* song = FMUSIC_LoadSongMemory(block.get(), mod.size());
  if (song) FMUSIC_FreeSong(song);
}

TEST_F(Sound, WavSamplePlaysAndIsHeard) {
  ASSERT_TRUE(FSOUND_Init(44100, 32));
  std::vector<uint8_t> wav = MakeWav(22050 / 2);
  FSoundSample* sample = FSOUND_Sample_LoadWavMemory(wav.data(), wav.size());
  ASSERT_NE(sample, nullptr);
  EXPECT_GE(FSOUND_PlaySound(0, sample), 0);
  EXPECT_EQ(FSOUND_GetStatus().samplesPlayed, 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  FSOUND_Close();
  EXPECT_GT(Peak(Output()), 1000);
  EXPECT_EQ(FSOUND_PlaySound(0, sample), -1) << "a sample freed by close must stay silent";
}

// Output frames whose left channel is loud: the square waves above, played at full volume.
int LoudFrames(const std::vector<int16_t>& stereo) {
  int loud = 0;
  for (size_t i = 0; i < stereo.size(); i += 2) loud += std::abs(int(stereo[i])) > 4000;
  return loud;
}

// Each sample is 0.1 s of sound (4410 frames at the device's rate) and must play whole:
// other formats, rates and channel counts converted to the device's, sizes that writers
// leave unknown or wrong, a missing pad byte, and last blocks or frames cut short inside a
// complete data chunk.
TEST_F(Sound, WavSamplesAsWritersMakeThemPlayWhole) {
  const std::vector<uint8_t> noExtra;
  const std::vector<uint8_t> extensibleFloat = {
      64, 0,                                                                  // valid bits
      4,  0, 0, 0,                                                            // front centre
      3,  0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xaa, 0, 0x38, 0x9b, 0x71};   // float sub-format
  const std::vector<uint8_t> plain = Riff({{"fmt ", Fmt(1, 1, 22050, 16, 2)}, {"data", SquarePcm(2205, 1, 16)}});
  const size_t dataSize = Find(plain, "data") + 4;
  std::vector<uint8_t> piped = plain, recorder = plain, unfinished = plain, riffShort = plain;
  SetLe32(piped, 4, 0xffffffff);            // a writer that cannot seek back
  SetLe32(piped, dataSize, 0xffffffff);
  SetLe32(recorder, dataSize, 0x80000000);  // "as long as the recording runs"
  SetLe32(unfinished, 4, 36);               // the header as written before the sound
  SetLe32(unfinished, dataSize, 0);
  SetLe32(riffShort, 4, 20);                // ends inside the fmt chunk
  const std::vector<uint8_t> info = {'I', 'N', 'F', 'O', 'I', 'N', 'A', 'M', 5, 0, 0, 0, 'h', 'e', 'l', 'l', 'o'};
  std::vector<uint8_t> unpadded =
      Riff({{"fmt ", Fmt(1, 1, 22050, 16, 2)}, {"LIST", info}, {"data", SquarePcm(2205, 1, 16)}});
  unpadded.erase(unpadded.begin() + std::ptrdiff_t(Find(unpadded, "data")) - 1);   // the LIST chunk's pad byte
  std::vector<uint8_t> odd = SquarePcm(2205, 1, 16);
  odd.push_back(0x11);
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
    int loudFrames;   // 0: only required to be heard
  } cases[] = {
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
  setenv("SDL_DISKAUDIODELAY", "5", 1);   // a buffer every 5 ms: about nine times real time
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(FSOUND_Init(44100, 32));
    auto block = Exact(c.bytes);
    FSoundSample* sample = FSOUND_Sample_LoadWavMemory(block.get(), c.bytes.size());
    EXPECT_NE(sample, nullptr);
    EXPECT_GE(FSOUND_PlaySound(0, sample), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));   // nearly 2 s of sound
    FSOUND_Close();
    const std::vector<int16_t> out = Output();
    if (c.loudFrames)
      EXPECT_NEAR(LoudFrames(out), c.loudFrames, c.loudFrames / 50);
    else
      EXPECT_GT(Peak(out), 1000);
  }
  unsetenv("SDL_DISKAUDIODELAY");
}

TEST_F(Sound, DamagedWavGivesNullWithoutReadingPastItsBuffer) {
  ASSERT_TRUE(FSOUND_Init(44100, 32));
  const std::vector<uint8_t> good = MakeWav(1000);
  auto cut = [&](size_t n) { return std::vector<uint8_t>(good.begin(), good.begin() + n); };
  std::vector<uint8_t> longData = good;
  SetLe32(longData, 40, 2000 + 2);                                                      // data size
  std::vector<uint8_t> hugeFmt = good;
  hugeFmt[16] = 0xff, hugeFmt[17] = 0xff, hugeFmt[18] = 0xff;                          // fmt size
  std::vector<uint8_t> badFormat = good;
  badFormat[20] = 0x55;                                                                 // unknown codec
  std::vector<uint8_t> notWave = good;
  std::memcpy(&notWave[8], "AVI ", 4);
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"cut inside the data", cut(good.size() - 501)},
      {"cut inside the header", cut(30)},
      {"only the RIFF tag", cut(4)},
      {"data size beyond the end", longData},
      {"sample rate of 1 Hz", Riff({{"fmt ", Fmt(1, 1, 1, 8, 1)}, {"data", SquarePcm(20000, 1, 8)}})},
      {"fmt size beyond the end", hugeFmt},
      {"unknown codec", badFormat},
      {"RIFF but not WAVE", notWave},
  };
  for (const auto& c : cases) {
    auto block = Exact(c.bytes);
    EXPECT_EQ(FSOUND_Sample_LoadWavMemory(block.get(), c.bytes.size()), nullptr) << c.what;
  }
  auto block = Exact(good);
  EXPECT_NE(FSOUND_Sample_LoadWavMemory(block.get(), good.size()), nullptr);
}
