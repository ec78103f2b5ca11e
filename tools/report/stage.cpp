// What the folder gives the archive, written into the staging folder under the archive's
// names: the party, the song and the unlock sounds (the pictures are pictures.cpp's, the
// texts text_files.cpp's). Each step notes what came from the folder and which places the demo
// content fills.
#include "app/layout.h"
#include "sections/file_series.h"
#include "tools/content/generate.h"
#include "tools/report/report.h"

namespace fs = std::filesystem;

namespace {

// Callers count samples from 0 and the file series from 1, so index 0 asks for file number 1.
std::string SampleName(int i) { return SeriesFileName(UnlockSampleFiles, i + 1); }

// A sound file read and checked the way the program loads it; when it cannot be read, the
// reason is the check's.
SoundCheck ReadAndCheck(const fs::path& path, Bytes& bytes, SoundCheck (*check)(std::span<const uint8_t>)) {
  // The bytes go back to the caller together with the verdict, so what is later written to the
  // staging folder is exactly what was checked, without a second read of the file.
  std::string error;
  SoundCheck result;
  if (!ReadBytes(path, bytes, error))
    result.reason = error;
  else
    result = check(bytes);
  return result;
}

}  // namespace

std::string SongCredit(const SoundCheck& song, const std::string& file) {
  if (song.title.empty() && song.artist.empty()) return file;
  if (song.title.empty()) return "a song by " + song.artist;
  return "\"" + song.title + "\"" + (song.artist.empty() ? "" : " by " + song.artist);
}

void StageParty(ReportStaging& run, ReportLog& log) {
  const fs::path path = run.from / PartyFileName;
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(path, ec))) return;
  const std::string shown(PartyFileName);
  std::string text, error;
  if (!ReadTextFile(path, shown, PartyFileMaxBytes, text, error, log)) {
    log.Refuse(shown, error + "; the report keeps the demo's name, dates and place");
    return;
  }
  const PartyFile file = ParseParty(text);
  if (!file.refused.empty()) {
    log.Refuse(shown, file.refused + "; the report keeps the demo's name, dates and place");
    return;
  }
  for (const std::string& note : file.notes) log.Say(shown + ": " + note);
  run.party = file.facts;
  run.partyGiven = true;
  const std::string stored = WriteParty(run.party);
  WriteBytes(run.staging / PartyFileName, {reinterpret_cast<const uint8_t*>(stored.data()), stored.size()});
  run.supplied.insert(std::string(PartyFileName));
  log.Say(shown + ": " + PartyTitle(run.party) + ", " + run.party.dates + ", " + run.party.place);
  run.yours.push_back("the party's name, dates and place");
}

void StageSong(ReportStaging& run, ReportLog& log) {
  // The folder's modules by name: the first that loads is the song, one refused is named
  // and the next one tried.
  const fs::path musicDir = run.from / "music";
  std::vector<std::string> music =
      fs::is_directory(musicDir) ? ListFiles(musicDir, "music/", log) : std::vector<std::string>{};
  for (size_t i = 0; i < music.size(); ++i) {
    Bytes song;
    const SoundCheck check = ReadAndCheck(musicDir / music[i], song, CheckModule);
    if (!check.accepted) {
      log.Refuse("music/" + music[i], check.reason);
      continue;
    }
    WriteBytes(run.staging / SongFile, song);
    run.supplied.insert(SongFile);
    run.song = check;
    run.songFile = "music/" + music[i];
    log.Say("music/" + music[i] + ": the song (" + check.description + ")");
    run.yours.push_back("the song");
    if (i + 1 < music.size())
      log.Say("music/: one song plays; left out: " +
              JoinNames({music.begin() + static_cast<long>(i) + 1, music.end()}));
    break;
  }
  if (!run.supplied.contains(SongFile)) run.fromDemo.push_back("the song");
}

void StageSounds(ReportStaging& run, ReportLog& log) {
  // The first four WAVs by name, in the order of the sample files.
  const fs::path soundDir = run.from / "sounds";
  std::vector<std::string> sounds =
      fs::is_directory(soundDir) ? ListFiles(soundDir, "sounds/", log) : std::vector<std::string>{};
  const auto soundCount = static_cast<size_t>(UnlockSampleFiles.count);
  // The cut comes before the checks, so a refused sound is not replaced by a later file. With six
  // files and a count of 4, files 5 and 6 are left out; if the second is refused, sounds 1, 3 and
  // 4 are the folder's and 2 is the demo's.
  if (sounds.size() > soundCount) {
    log.Say("sounds/: four sounds are used; left out: " + JoinNames({sounds.begin() + soundCount, sounds.end()}));
    sounds.resize(soundCount);
  }
  int soundsUsed = 0;
  for (size_t i = 0; i < sounds.size(); ++i) {
    Bytes wave;
    const SoundCheck check = ReadAndCheck(soundDir / sounds[i], wave, CheckWave);
    if (!check.accepted) {
      log.Refuse("sounds/" + sounds[i], check.reason);
      continue;
    }
    log.Say("sounds/" + sounds[i] + ": sound " + std::to_string(i + 1) + " (" + check.description + ")");
    // The index is the file's place in the list, not the number accepted so far, so a refused file
    // leaves a gap and the sounds after it keep their numbers.
    WriteBytes(run.staging / SampleName(static_cast<int>(i)), wave);
    run.supplied.insert(SampleName(static_cast<int>(i)));
    ++soundsUsed;
  }
  if (soundsUsed > 0) run.yours.push_back(std::to_string(soundsUsed) + (soundsUsed == 1 ? " sound" : " sounds"));
  std::vector<std::string> demoSounds;
  // The gaps are found by asking for each sample name in turn, which covers both refused files and
  // places the folder had no file for.
  for (int i = 0; i < UnlockSampleFiles.count; ++i)
    if (!run.supplied.contains(SampleName(i))) demoSounds.push_back(std::to_string(i + 1));
  if (!demoSounds.empty())
    run.fromDemo.push_back((demoSounds.size() == 1 ? "sound " : "sounds ") + JoinNames(demoSounds));
}
