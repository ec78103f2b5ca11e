// The sound calls on SDL's disk and dummy audio drivers: no sound card is needed, and the
// disk driver writes what was mixed to a file we can inspect. It runs faster than real
// time here; the tests wait for an amount of sound mixed, not for a time. How WAV files
// decode is tested from buffers in wav_test.cpp; here samples go through the mixer.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/content_facts.h"
#include "sound/sound.h"
#include "tests/sound/wav_files.h"

using namespace wavfiles;

namespace {

void Put16(std::vector<uint8_t>& b, size_t at, int v) {  // big-endian, as in MOD files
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
  size_t s = 20;  // sample 1 header
  std::memcpy(&mod[s], "square", 6);
  Put16(mod, s + 22, sampleBytes / 2);  // length in words
  mod[s + 25] = 64;                     // volume
  Put16(mod, s + 26, 0);                // loop start
  Put16(mod, s + 28, sampleBytes / 2);  // loop length
  mod[950] = 1;                         // song length: one order
  mod[951] = 127;
  mod[952] = 0;  // order 0 plays pattern 0
  std::memcpy(&mod[1080], "M.K.", 4);
  const int period = 428;
  mod[1084] = uint8_t((1 & 0xf0) | (period >> 8));
  mod[1085] = uint8_t(period & 0xff);
  mod[1086] = uint8_t((1 & 0x0f) << 4);
  mod[1084 + 3 * 16 + 2] = 0x0d;  // row 3: pattern break
  for (int i = 0; i < sampleBytes; ++i) mod[1084 + 1024 + i] = uint8_t((i / 16) % 2 ? 100 : -100);
  return mod;
}

class Sound : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = ::testing::TempDir() + "qv_sound_" + std::to_string(getpid()) + ".raw";
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", path_.c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", "5", 1);  // a 2048-frame buffer every 5 ms: about nine times real time
  }
  void TearDown() override {
    FSOUND_Close();
    std::remove(path_.c_str());
    unsetenv("SDL_DISKAUDIODELAY");
  }
  // Bytes the disk driver has written so far (16-bit stereo at 44.1 kHz).
  size_t Written() const {
    std::error_code error;
    const auto size = std::filesystem::file_size(path_, error);
    return error ? 0 : size_t(size);
  }
  // Waits until the device has mixed `bytes` more than `from`; a busy machine only makes
  // this take longer. Gives up after 20 s (the test's checks then fail on their own).
  void MixUntil(size_t from, size_t bytes) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (Written() < from + bytes && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  void MixSeconds(double seconds) const { MixUntil(Written(), size_t(seconds * 44100) * 4); }
  std::vector<int16_t> Output() const {
    std::ifstream in(path_, std::ios::binary);
    return Samples16({std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()});
  }
  std::string path_;
};

}  // namespace

TEST_F(Sound, InitFailsWithoutADeviceAndEverythingStaysHarmless) {
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  EXPECT_FALSE(FSOUND_Init(facts::MixRate, 32));
  EXPECT_FALSE(FSOUND_GetStatus().initialised);
  std::vector<uint8_t> wav = MakeWav(100);
  EXPECT_EQ(FSOUND_Sample_LoadWavMemory(wav.data(), wav.size()), nullptr);
  EXPECT_EQ(FSOUND_PlaySound(0, nullptr), -1);
  EXPECT_TRUE(FMUSIC_StopAllSongs());
  FSOUND_Close();
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  EXPECT_TRUE(FSOUND_Init(facts::MixRate, 32));
  FSOUND_SetMixAhead(400);
  EXPECT_TRUE(FSOUND_GetStatus().initialised);
}

TEST_F(Sound, ModuleLoopsAndIsNotSilenceAtTheVolumeSet) {
  ASSERT_TRUE(FSOUND_Init(facts::MixRate, 32));
  std::vector<uint8_t> mod = MakeMod();
  FMusicModule* song = FMUSIC_LoadSongMemory(mod.data(), mod.size());
  ASSERT_NE(song, nullptr);
  EXPECT_TRUE(FMUSIC_SetMasterVolume(song, 128));
  EXPECT_TRUE(FMUSIC_PlaySong(song));
  // The device mixes silence from FSOUND_Init on, and on a busy machine the song's load can
  // take long enough for seconds of it to pile up: the song's sound starts here.
  const size_t started = Written() / sizeof(int16_t);
  EXPECT_TRUE(FSOUND_GetStatus().songPlaying);
  // The song lasts about 0.5 s; play well past its end to see that it loops rather than
  // falling silent.
  MixSeconds(2.6);
  EXPECT_TRUE(FMUSIC_FreeSong(song));
  EXPECT_FALSE(FSOUND_GetStatus().songPlaying);
  FSOUND_Close();
  std::vector<int16_t> out = Output();
  ASSERT_GT(out.size(), started + 44100u * 2) << "the disk driver wrote too little";
  const size_t half = (out.size() - started) / 2;
  std::vector<int16_t> first(out.begin() + long(started), out.begin() + long(started + half)),
      last(out.end() - 44100 / 2, out.end());
  EXPECT_GT(Peak(first), 1000);
  EXPECT_GT(Peak(last), 1000) << "the song stopped instead of looping";
  EXPECT_LT(Peak(out), 32767) << "volume 128 should leave headroom";
}

TEST_F(Sound, VolumeZeroIsSilentAndStopEndsTheMusic) {
  ASSERT_TRUE(FSOUND_Init(facts::MixRate, 32));
  std::vector<uint8_t> mod = MakeMod();
  FMusicModule* song = FMUSIC_LoadSongMemory(mod.data(), mod.size());
  ASSERT_NE(song, nullptr);
  FMUSIC_SetMasterVolume(song, 0);
  FMUSIC_PlaySong(song);
  MixSeconds(0.3);
  EXPECT_TRUE(FMUSIC_StopAllSongs());
  EXPECT_FALSE(FSOUND_GetStatus().songPlaying);
  FSOUND_Close();
  EXPECT_TRUE(FMUSIC_FreeSong(song));  // after close, still a valid handle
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
  ASSERT_TRUE(FSOUND_Init(facts::MixRate, 32));
  std::vector<uint8_t> wav = MakeWav(22050 / 2);
  FSoundSample* sample = FSOUND_Sample_LoadWavMemory(wav.data(), wav.size());
  ASSERT_NE(sample, nullptr);
  const int played = FSOUND_GetStatus().samplesPlayed;
  EXPECT_GE(FSOUND_PlaySound(0, sample), 0);
  EXPECT_EQ(FSOUND_GetStatus().samplesPlayed, played + 1);
  MixSeconds(0.4);
  FSOUND_Close();
  EXPECT_GT(Peak(Output()), 1000);
  EXPECT_EQ(FSOUND_PlaySound(0, sample), -1) << "a sample freed by close must stay silent";
}

// The close at the program's end stops everything as FSOUND_Close does but leaves the
// device mixing (silence), for the process's end to close; a later FSOUND_Init takes the
// same device up again, and one at another rate opens it anew.
TEST_F(Sound, CloseAtExitSilencesAndLeavesTheDeviceForTheNextInit) {
  ASSERT_TRUE(FSOUND_Init(facts::MixRate, 32));
  std::vector<uint8_t> wav = MakeWav(22050);
  FSoundSample* sample = FSOUND_Sample_LoadWavMemory(wav.data(), wav.size());
  std::vector<uint8_t> mod = MakeMod();
  FMusicModule* song = FMUSIC_LoadSongMemory(mod.data(), mod.size());
  ASSERT_NE(sample, nullptr);
  ASSERT_NE(song, nullptr);
  EXPECT_GE(FSOUND_PlaySound(0, sample), 0);
  EXPECT_TRUE(FMUSIC_PlaySong(song));
  MixSeconds(0.2);
  FSOUND_CloseAtExit();
  EXPECT_FALSE(FSOUND_GetStatus().initialised);
  EXPECT_FALSE(FSOUND_GetStatus().songPlaying);
  EXPECT_EQ(FSOUND_PlaySound(0, sample), -1) << "a sample freed by the close must stay silent";
  EXPECT_FALSE(FMUSIC_PlaySong(song)) << "no song plays after the close";
  // The device goes on mixing, and what it mixes now is silence.
  const size_t closed = Written() / sizeof(int16_t);
  MixSeconds(0.3);
  std::vector<int16_t> out = Output();
  ASSERT_GT(out.size(), closed + 44100u / 2) << "the device stopped mixing";
  // A buffer or two was mixed before the close took effect.
  const size_t settled = closed + 2 * 2048 * 2;
  ASSERT_GT(out.size(), settled);
  EXPECT_EQ(Peak(std::vector<int16_t>(out.begin() + long(settled), out.end())), 0);

  EXPECT_TRUE(FSOUND_Init(facts::MixRate, 32));
  EXPECT_TRUE(FSOUND_GetStatus().initialised);
  EXPECT_TRUE(FMUSIC_PlaySong(song));
  const size_t again = Written() / sizeof(int16_t);
  MixSeconds(0.4);
  out = Output();
  EXPECT_GT(Peak(std::vector<int16_t>(out.begin() + long(again), out.end())), 1000)
      << "the device taken up again is mute";
  FSOUND_CloseAtExit();
  EXPECT_TRUE(FSOUND_Init(22050, 8)) << "another rate opens the device anew";
  EXPECT_TRUE(FSOUND_GetStatus().initialised);
  FSOUND_Close();
  EXPECT_TRUE(FMUSIC_FreeSong(song));
}

// A sample converted from another rate and width plays whole through the mixer: all of its
// 0.1 s reaches the device's output.
TEST_F(Sound, ConvertedWavSamplePlaysWhole) {
  ASSERT_TRUE(FSOUND_Init(facts::MixRate, 32));
  const WriterWav c = WriterWavs().front();
  SCOPED_TRACE(c.what);
  auto block = Exact(c.bytes);
  FSoundSample* sample = FSOUND_Sample_LoadWavMemory(block.get(), c.bytes.size());
  ASSERT_NE(sample, nullptr);
  EXPECT_GE(FSOUND_PlaySound(0, sample), 0);
  MixSeconds(0.5);
  FSOUND_Close();
  EXPECT_NEAR(LoudFrames(Output()), c.loudFrames, c.loudFrames / 50);
}

// Every file of the writers' table loads through the sample call and starts on a channel;
// every damaged one gives null. The dummy driver: nothing to listen to, nothing to wait for.
TEST_F(Sound, WavSamplesLoadAndStartAndDamagedOnesGiveNull) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  ASSERT_TRUE(FSOUND_Init(facts::MixRate, 32));
  for (const WriterWav& c : WriterWavs()) {
    auto block = Exact(c.bytes);
    FSoundSample* sample = FSOUND_Sample_LoadWavMemory(block.get(), c.bytes.size());
    EXPECT_NE(sample, nullptr) << c.what;
    EXPECT_GE(FSOUND_PlaySound(0, sample), 0) << c.what;
  }
  for (const DamagedWav& c : DamagedWavs()) {
    auto block = Exact(c.bytes);
    EXPECT_EQ(FSOUND_Sample_LoadWavMemory(block.get(), c.bytes.size()), nullptr) << c.what;
  }
  const std::vector<uint8_t> good = MakeWav(1000);
  auto block = Exact(good);
  EXPECT_NE(FSOUND_Sample_LoadWavMemory(block.get(), good.size()), nullptr);
  EXPECT_EQ(FSOUND_Sample_LoadWavMemory(nullptr, good.size()), nullptr);
}

// The caller swaps, re-levels, stops and frees songs and starts samples while the audio
// thread mixes; after each change it waits for the mixer to go on, so every change meets
// the callback. The song played last, at full volume, is heard.
TEST_F(Sound, SongsAndSamplesChangeWhileTheDeviceMixes) {
  setenv("SDL_DISKAUDIODELAY", "1", 1);
  ASSERT_TRUE(FSOUND_Init(facts::MixRate, 32));
  const std::vector<uint8_t> mod = MakeMod(), wav = MakeWav(2205);
  const SoundStatus before = FSOUND_GetStatus();
  FMusicModule* a = FMUSIC_LoadSongMemory(mod.data(), mod.size());
  FMusicModule* b = FMUSIC_LoadSongMemory(mod.data(), mod.size());
  FSoundSample* sample = FSOUND_Sample_LoadWavMemory(wav.data(), wav.size());
  ASSERT_TRUE(a && b && sample);
  auto step = [&] { MixUntil(Written(), 1); };
  for (int round = 0; round < 10; ++round) {
    EXPECT_TRUE(FMUSIC_PlaySong(a));
    step();
    EXPECT_TRUE(FMUSIC_SetMasterVolume(a, round * 25));
    EXPECT_GE(FSOUND_PlaySound(0, sample), 0);
    step();
    EXPECT_TRUE(FMUSIC_PlaySong(b));  // in place of a, while it plays
    step();
    EXPECT_TRUE(FMUSIC_FreeSong(b));  // while it plays
    b = FMUSIC_LoadSongMemory(mod.data(), mod.size());
    ASSERT_NE(b, nullptr);
    step();
    EXPECT_TRUE(FMUSIC_PlaySong(a));
    step();
    EXPECT_TRUE(FMUSIC_StopAllSongs());
    step();
  }
  EXPECT_FALSE(FSOUND_GetStatus().songPlaying);
  EXPECT_TRUE(FMUSIC_SetMasterVolume(a, 256));
  EXPECT_TRUE(FMUSIC_PlaySong(a));
  const size_t mark = Written();
  MixSeconds(0.3);
  FSOUND_Close();
  EXPECT_TRUE(FMUSIC_FreeSong(a));
  EXPECT_TRUE(FMUSIC_FreeSong(b));
  const SoundStatus after = FSOUND_GetStatus();
  EXPECT_EQ(after.songsLoaded - before.songsLoaded, after.songsFreed - before.songsFreed);
  EXPECT_EQ(after.samplesPlayed - before.samplesPlayed, 10);
  const std::vector<int16_t> out = Output();
  ASSERT_GT(out.size(), mark / 2);
  EXPECT_GT(Peak({out.begin() + std::ptrdiff_t(mark / 2), out.end()}), 1000);
}

// The music hook's rendering, without a device: the song loops, and the master volume is a
// linear factor on what libopenmpt renders (which dithers: two renderings differ in the
// lowest bit).
TEST(Module, RendersLoopingAtItsMasterVolume) {
  const std::vector<uint8_t> mod = MakeMod();
  FMusicModule* full = FMUSIC_LoadSongMemory(mod.data(), mod.size());
  FMusicModule* half = FMUSIC_LoadSongMemory(mod.data(), mod.size());
  ASSERT_TRUE(full && half);
  FMUSIC_SetMasterVolume(half, 128);
  std::vector<int16_t> loud(2 * 44100 * 26 / 10), quiet(loud.size());  // 2.6 s, about five times the song
  RenderSong(full, 44100, loud);
  RenderSong(half, 44100, quiet);
  EXPECT_GT(Peak({loud.end() - 44100, loud.end()}), 1000) << "the song stopped instead of looping";
  for (size_t i = 0; i < loud.size(); ++i) ASSERT_NEAR(quiet[i], loud[i] / 2, 2) << i;
  FMUSIC_FreeSong(full);
  FMUSIC_FreeSong(half);
}
