// DecodeWav from byte buffers: no audio device, no waiting.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "sound/sound.h"
#include "tests/sound/wav_files.h"

using namespace wavfiles;

namespace {

DecodedWav Decode(const std::vector<uint8_t>& bytes, const SoundFormat& format = kDevice) {
  auto block = Exact(bytes);
  return DecodeWav({block.get(), bytes.size()}, format);
}

// Sample n of decoded sound, as a value from -1 to 1.
double SampleAt(const std::vector<uint8_t>& sound, SampleEncoding encoding, size_t n) {
  switch (encoding) {
    case SampleEncoding::kU8:
      return (sound[n] - 128) / 128.0;
    case SampleEncoding::kS16: {
      int16_t v;
      std::memcpy(&v, &sound[2 * n], 2);
      return v / 32768.0;
    }
    case SampleEncoding::kS32: {
      int32_t v;
      std::memcpy(&v, &sound[4 * n], 4);
      return v / 2147483648.0;
    }
    case SampleEncoding::kF32: {
      float v;
      std::memcpy(&v, &sound[4 * n], 4);
      return v;
    }
  }
  return 0;
}

}  // namespace

TEST(Wav, SamplesAsWritersMakeThemDecodeWhole) {
  for (const WriterWav& c : WriterWavs()) {
    SCOPED_TRACE(c.what);
    const DecodedWav wav = Decode(c.bytes);
    ASSERT_EQ(wav.outcome, WavOutcome::kDecoded);
    const std::vector<int16_t> stereo = Samples16(wav.sound);
    if (c.loudFrames) {
      EXPECT_EQ(stereo.size(), 2u * c.loudFrames);
      EXPECT_NEAR(LoudFrames(stereo), c.loudFrames, c.loudFrames / 50);
    } else {
      EXPECT_GT(Peak(stereo), 1000);
    }
  }
}

TEST(Wav, DamagedFilesAreRefusedWithoutReadingPastTheirBuffer) {
  for (const DamagedWav& c : DamagedWavs()) {
    const DecodedWav wav = Decode(c.bytes);
    EXPECT_EQ(wav.outcome, c.outcome) << c.what;
    EXPECT_TRUE(wav.sound.empty()) << c.what;
  }
  EXPECT_EQ(DecodeWav({}, kDevice).outcome, WavOutcome::kNotWav);
  EXPECT_EQ(Decode(MakeWav(1000)).outcome, WavOutcome::kDecoded);
}

// 400 frames of 16-bit mono at 22050 Hz, +12000 then -12000 (0.366 of full scale), into
// each encoding, channel count and a rate of half: the size and both halves of the wave.
TEST(Wav, DecodesIntoTheFormatAskedFor) {
  const std::vector<uint8_t> wav = Riff({{"fmt ", Fmt(1, 1, 22050, 16, 2)}, {"data", SquarePcm(400, 1, 16)}});
  const double level = 12000 / 32768.0;
  const struct {
    SoundFormat format;
    size_t bytesPerFrame;
    size_t frames;
  } cases[] = {
      {{22050, 1, SampleEncoding::kS16}, 2, 400}, {{22050, 2, SampleEncoding::kS16}, 4, 400},
      {{22050, 1, SampleEncoding::kU8}, 1, 400},  {{22050, 2, SampleEncoding::kS32}, 8, 400},
      {{22050, 1, SampleEncoding::kF32}, 4, 400}, {{11025, 2, SampleEncoding::kS16}, 4, 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.format.rate << " Hz, " << c.format.channels << " channels, encoding "
                                      << int(c.format.encoding));
    const DecodedWav decoded = Decode(wav, c.format);
    ASSERT_EQ(decoded.outcome, WavOutcome::kDecoded);
    ASSERT_EQ(decoded.sound.size(), c.frames * c.bytesPerFrame);
    const size_t channels = size_t(c.format.channels), quarter = c.frames / 4;
    for (size_t ch = 0; ch < channels; ++ch) {
      EXPECT_NEAR(SampleAt(decoded.sound, c.format.encoding, quarter * channels + ch), level, 0.01);
      EXPECT_NEAR(SampleAt(decoded.sound, c.format.encoding, 3 * quarter * channels + ch), -level, 0.01);
    }
  }
  EXPECT_EQ(Decode(wav, {22050, 1, SampleEncoding::kS16}).sound, SquarePcm(400, 1, 16)) << "same format: same bytes";
}

// When the converter resamples it holds back the input its filter looks ahead into; a
// sound whose length fills the converter's own buffers exactly lost that part once. Each
// length here must come out at its full converted length, loud to near its end.
TEST(Wav, ResampledSoundKeepsItsEnd) {
  for (const uint32_t rate : {8000u, 22050u, 48000u, 96000u}) {
    for (const int frames : {1, 100, 511, 512, 513, 1024, 1500, 2205, 4800, 70000}) {
      SCOPED_TRACE(::testing::Message() << frames << " frames at " << rate << " Hz");
      std::vector<uint8_t> pcm;
      for (int i = 0; i < frames; ++i) Put16le(pcm, 12000);
      const DecodedWav wav = Decode(Riff({{"fmt ", Fmt(1, 1, rate, 16, 2)}, {"data", pcm}}));
      ASSERT_EQ(wav.outcome, WavOutcome::kDecoded);
      const size_t expected = size_t(uint64_t(frames) * 44100 / rate);
      const std::vector<int16_t> stereo = Samples16(wav.sound);
      ASSERT_EQ(stereo.size(), 2 * expected);
      if (frames < 100) continue;
      const size_t edge = size_t(std::ceil(8 * 44100.0 / rate));  // the filter's reach at either end
      EXPECT_GE(LoudFrames(stereo), int(expected - 2 * edge));
      EXPECT_GT(stereo[2 * (expected - edge)], 4000) << "the end of the sound is missing";
    }
  }
}
