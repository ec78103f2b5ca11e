// Hidden words: the letter filter, the rolling buffer, the test order and the unlocks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/archive.h"
#include "sections/sections.h"
#include "common/content_facts.h"
#include "sound/sound.h"
#include "tests/fixture/fixture.h"

namespace {

// Every test gets its own fixture object, so typed letters, loaded samples and unlocks don't carry
// over. The words and the gallery both point into content, which is declared first and therefore
// destroyed last.
class HiddenWordsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    words.source = &content.source();
    gallery.source = &content.source();
    ASSERT_TRUE(FSOUND_Init(facts::MixRate, 32));
  }
  void TearDown() override { FSOUND_Close(); }

  // '<' stands for Backspace. The result of HiddenWordKey is dropped here, so a test that checks
  // the returned sample number sends Backspace itself.
  void Type(const std::string& keys) {
    for (char c : keys) HiddenWordKey(words, gallery, c == '<' ? int{ptc::KeyBackspace} : int{c});
  }
  void LoadAllSamples() {
    while (LoadUnlockSampleAhead(words)) continue;
  }
  std::string Typed() const { return std::string(words.typedLetters.data(), 4); }
  std::array<bool, 4> Unlocked() const { return gallery.categoryUnlocked; }

  fixture::MemoryContent content;
  HiddenWords words;
  Gallery gallery;
};

TEST(HiddenWordsStore, WordsAreDisguisedUntilRestored) {
  HiddenWords words;
  // 'B' to '[' is 'A' to 'Z' moved up by one code, '[' being the code after 'Z'. InitHiddenWords
  // is not called first, so this sees the words as stored.
  for (const auto& word : words.words) {
    EXPECT_EQ(word[4], '\0');
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(word[i] >= 'B' && word[i] <= '[') << word.data();
  }
  EXPECT_EQ(std::string(words.typedLetters.data()), "AAAA");
}

TEST_F(HiddenWordsTest, ASamplePastItsSizeLimitIsNotReadAndItsWordStillUnlocks) {
  // A sample that loads, followed by zeros up to one byte past the limit.
  std::vector<uint8_t> large = fixture::TinyWav(440);
  // resize keeps the valid WAV at the front, so it is the length that gets the entry refused, not
  // a bad header.
  large.resize(UnlockSampleMaxBytes + 1);
  content.Replace("s02.dat", large);
  InitHiddenWords(words);
  LoadAllSamples();
  EXPECT_NE(words.unlockSamples[0], nullptr);
  EXPECT_EQ(words.unlockSamples[1], nullptr);
  EXPECT_EQ(words.sampleData[1], nullptr);
  EXPECT_NE(words.unlockSamples[2], nullptr);
  Type("DEMO");
  HiddenWordKey(words, gallery, ptc::KeyBackspace);
  EXPECT_TRUE(Unlocked()[0]);
}

TEST_F(HiddenWordsTest, EachWordUnlocksItsCategoryAndAsksForItsSample) {
  InitHiddenWords(words);
  const struct {
    const char* word;
    int category;
    int sample;
  } cases[] = {{"BYTE", 3, 0}, {"DEMO", 2, 1}, {"COPY", 4, 2}, {"TYPE", 5, 3}};
  const int played = FSOUND_GetStatus().samplesPlayed;
  for (const auto& c : cases) {
    // The gallery is new for each word, so exactly one flag can be set, while the letter buffer is
    // shared and has to be back at AAAA after each match.
    Gallery fresh;
    Type(c.word);
    EXPECT_EQ(HiddenWordKey(words, fresh, ptc::KeyBackspace), c.sample) << c.word;
    std::array<bool, 4> expected{};
    // Categories 2 to 5 use flags 0 to 3: BYTE opens category 3, which is flag 1. Sample numbers
    // follow another order, as BYTE has sample 0.
    expected[c.category - 2] = true;
    EXPECT_EQ(fresh.categoryUnlocked, expected) << c.word;
    EXPECT_EQ(Typed(), "AAAA");
  }
  EXPECT_EQ(FSOUND_GetStatus().samplesPlayed, played) << "the caller plays the sample, not the key";
}

// Nothing of the samples is loaded at start, so that nothing of them delays the first frame:
// idle time loads them one a call; a word completed before that still plays its sample.
TEST_F(HiddenWordsTest, TheSamplesWaitForIdleTimeOrTheFirstWord) {
  InitHiddenWords(words);
  for (FSoundSample* sample : words.unlockSamples) EXPECT_EQ(sample, nullptr);
  EXPECT_TRUE(LoadUnlockSampleAhead(words));
  EXPECT_NE(words.unlockSamples[0], nullptr);
  EXPECT_EQ(words.unlockSamples[1], nullptr) << "one sample a call, so a key waits for one at most";
  Type("TYPE");  // the last sample's word
  EXPECT_EQ(HiddenWordKey(words, gallery, ptc::KeyBackspace), 3);
  EXPECT_TRUE(gallery.categoryUnlocked[3]);
  EXPECT_NE(words.unlockSamples[3], nullptr) << "the word's sample was not loaded for it";
  // Only one idle call was made, yet completing the word with the last sample leaves no idle work.
  EXPECT_FALSE(LoadUnlockSampleAhead(words)) << "nothing is left for idle time";
}

TEST_F(HiddenWordsTest, OnlyBackspaceCompares) {
  InitHiddenWords(words);
  Type("DEMO");
  EXPECT_EQ(Typed(), "DEMO");
  EXPECT_EQ(Unlocked(), (std::array<bool, 4>{}));
  Type("<");
  EXPECT_TRUE(gallery.categoryUnlocked[0]);
}

TEST_F(HiddenWordsTest, OnlyTheLastFourAcceptedLettersCount) {
  InitHiddenWords(words);
  // Accepted letters before the word, and keys that are not accepted in the middle of it
  // (arrows, Enter, a letter outside the set, lower-case codes) change nothing.
  Type("BADE");
  HiddenWordKey(words, gallery, ptc::KeyLeft);
  HiddenWordKey(words, gallery, ptc::KeyEnter);
  // BADE becomes ADEM with M, Z is refused, and the final O gives DEMO. Were 'o' accepted too, the
  // buffer would end as EMoO.
  Type("MZ");
  HiddenWordKey(words, gallery, 'o');
  Type("O");
  EXPECT_EQ(Typed(), "DEMO");
  Type("<");
  EXPECT_TRUE(gallery.categoryUnlocked[0]);
}

TEST_F(HiddenWordsTest, ANonWordKeepsItsLettersUntilTheNextLetter) {
  InitHiddenWords(words);
  Type("CODE<");
  EXPECT_EQ(Typed(), "CODE");
  EXPECT_EQ(Unlocked(), (std::array<bool, 4>{}));
  // The kept CODE shifts one letter at a time: ODET, DETY, ETYP. The next E makes TYPE.
  Type("TYP");
  Type("<");
  EXPECT_EQ(Typed(), "ETYP");
  Type("E<");
  EXPECT_TRUE(gallery.categoryUnlocked[3]);
  EXPECT_EQ(Typed(), "AAAA");
}

TEST_F(HiddenWordsTest, AUsedWordPlaysAgainAndChangesNothingElse) {
  InitHiddenWords(words);
  Type("COPY<");
  Type("COPY");
  EXPECT_EQ(HiddenWordKey(words, gallery, ptc::KeyBackspace), 2);
  EXPECT_EQ(Unlocked(), (std::array<bool, 4>{false, false, true, false}));
}

TEST_F(HiddenWordsTest, AMissingSampleStillUnlocks) {
  content.Remove("s02.dat");
  content.Replace("s03.dat", {'R', 'I', 'F', 'F', 1, 2});
  InitHiddenWords(words);
  // This loop ends only if a sample that failed to load counts as tried and is not offered again.
  LoadAllSamples();
  EXPECT_EQ(words.unlockSamples[1], nullptr);
  EXPECT_EQ(words.unlockSamples[2], nullptr);
  Type("DEMO");
  EXPECT_EQ(HiddenWordKey(words, gallery, ptc::KeyBackspace), NoUnlockSample) << "nothing to play";
  Type("COPY<");
  // The two words without a sample set flags 0 and 2, for categories 2 and 4.
  EXPECT_EQ(Unlocked(), (std::array<bool, 4>{true, false, true, false}));
}

TEST_F(HiddenWordsTest, RestoringTwiceKeepsTheWords) {
  // The second call must leave restored words alone. Undoing the disguise twice would change the
  // letters, and TYPE would no longer match.
  InitHiddenWords(words);
  InitHiddenWords(words);
  Type("TYPE<");
  EXPECT_TRUE(gallery.categoryUnlocked[3]);
}

}  // namespace
