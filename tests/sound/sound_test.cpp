// The sound calls on SDL's disk and dummy audio drivers: no sound card is needed, and the
// disk driver writes what was mixed to a file we can inspect.
#include <gtest/gtest.h>

#include <unistd.h>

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

TEST_F(Sound, DamagedWavGivesNullWithoutReadingPastItsBuffer) {
  ASSERT_TRUE(FSOUND_Init(44100, 32));
  const std::vector<uint8_t> good = MakeWav(1000);
  auto cut = [&](size_t n) { return std::vector<uint8_t>(good.begin(), good.begin() + n); };
  std::vector<uint8_t> hugeData = good;
  hugeData[40] = 0xff, hugeData[41] = 0xff, hugeData[42] = 0xff, hugeData[43] = 0x7f;   // data size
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
      {"data size beyond the end", hugeData},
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
