// Hidden words: four words of four letters, typed anywhere and confirmed with Backspace,
// each unlock one hidden gallery category and ask for its sample to be played (the loop
// plays it: nothing here makes a sound).
#include <algorithm>
#include <cstring>
#include <utility>

#include "common/content_facts.h"
#include "sections/sections.h"
#include "sound/sound.h"

namespace {

// Every character is stored one code higher than the letter to type, so the words do not
// show up as plain text in the program file. Categories 2, 3, 4 and 5 in this order.
constexpr std::array<std::array<char, 5>, 4> StoredWords{{
    {'E', 'F', 'N', 'P', '\0'},
    {'C', 'Z', 'U', 'F', '\0'},
    {'D', 'P', 'Q', 'Z', '\0'},
    {'U', 'Z', 'Q', 'F', '\0'},
}};

constexpr char AcceptedLetters[] = "ABCDEMOPSTY";
constexpr std::array<char, 5> Filler{'A', 'A', 'A', 'A', '\0'};

// The order in which the words are compared, with the sample each one plays.
struct WordTest {
  int category;
  int sample;  // index into unlockSamples: the series' first file is 0
};
constexpr std::array<WordTest, 4> TestOrder{{{3, 0}, {2, 1}, {4, 2}, {5, 3}}};
static_assert(TestOrder.size() == UnlockSampleFiles.count, "one sample for each word");

}  // namespace

HiddenWords::HiddenWords() : words(StoredWords), typedLetters(Filler) {}

void InitHiddenWords(HiddenWords& state) {
  if (!state.restored) {
    for (auto& word : state.words)
      for (int i = 0; i < 4; ++i) --word[i];
    state.restored = true;
  }
}

bool LoadUnlockSampleAhead(HiddenWords& state, const FileReady& ready) {
  if (state.samplesLoaded == UnlockSampleFiles.count) return false;
  const std::string name = SeriesFileName(UnlockSampleFiles, state.samplesLoaded + 1);
  if (ready && !ready(name)) return false;
  const int i = state.samplesLoaded++;
  LoadedFile sample = state.source->Load(name, UnlockSampleMaxBytes).file;
  // A missing (or too large) sample still lets its word unlock; it just plays nothing.
  state.unlockSamples[i] = sample ? FSOUND_Sample_LoadWavMemory(sample.data.get(), sample.size) : nullptr;
  state.sampleData[i] = std::move(sample.data);
  return true;
}

std::vector<std::string> UnlockSamplesAhead(const HiddenWords& state) {
  std::vector<std::string> names;
  for (int i = state.samplesLoaded; i < UnlockSampleFiles.count; ++i)
    names.push_back(SeriesFileName(UnlockSampleFiles, i + 1));
  return names;
}

int HiddenWordKey(HiddenWords& state, Gallery& gallery, int code) {
  for (const char* letter = AcceptedLetters; *letter; ++letter) {
    if (*letter != code) continue;
    std::rotate(state.typedLetters.begin(), state.typedLetters.begin() + 1, state.typedLetters.begin() + 4);
    state.typedLetters[3] = *letter;
    break;
  }
  if (code != ptc::KeyBackspace) return NoUnlockSample;

  for (const WordTest& test : TestOrder) {
    const auto& word = state.words[static_cast<size_t>(facts::HiddenIndex(test.category))];
    if (std::memcmp(state.typedLetters.data(), word.data(), 4) != 0) continue;
    state.typedLetters = Filler;
    UnlockCategory(gallery, test.category);
    // A word typed before the idle time had loaded every sample loads the rest now.
    while (LoadUnlockSampleAhead(state)) continue;
    return state.unlockSamples[test.sample] ? test.sample : NoUnlockSample;
  }
  return NoUnlockSample;
}

void UnlockCategory(Gallery& gallery, int category) {
  if (const int hidden = facts::HiddenIndex(category); hidden >= 0)
    gallery.categoryUnlocked[static_cast<size_t>(hidden)] = true;
}
