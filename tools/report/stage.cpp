// What the folder gives the archive, written into the staging folder under the archive's
// names: the pictures, the song, the unlock sounds and the texts. Each step notes what came
// from the folder and which places the demo content fills.
#include "app/layout.h"
#include "sections/file_series.h"
#include "sections/picture_table.h"
#include "tools/content/generate.h"
#include "tools/report/report.h"

namespace fs = std::filesystem;

namespace {

std::string SampleName(int i) { return SeriesFileName(UnlockSampleFiles, i + 1); }

// A sound file read and checked the way the program loads it; when it cannot be read, the
// reason is the check's.
SoundCheck ReadAndCheck(const fs::path& path, Bytes& bytes, SoundCheck (*check)(std::span<const uint8_t>)) {
  std::string error;
  SoundCheck result;
  if (!ReadBytes(path, bytes, error))
    result.reason = error;
  else
    result = check(bytes);
  return result;
}

// The demo's credits with its music line naming the folder's song in place of the demo's.
Bytes CreditsForSong(ReportStaging& run, const Bytes& demo) {
  const std::string credit = SongCredit(run.song, run.songFile);
  std::string text(demo.begin(), demo.end()), out;
  bool replaced = false;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    end = end == std::string::npos ? text.size() : end + 1;
    std::string_view line(text.data() + start, end - start);
    if (!replaced && line.starts_with("Music |")) {
      out += "Music | " + credit + (line.ends_with("\r\n") ? "\r\n" : line.ends_with('\n') ? "\n" : "");
      replaced = true;
    } else {
      out += line;
    }
    start = end;
  }
  run.credits = replaced ? "the demo's, with the music named from " + run.songFile + ": " + credit
                         : "the demo's (they have no music line to name " + run.songFile + " in)";
  return Bytes(out.begin(), out.end());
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
  Bytes bytes;
  std::string error;
  if (!ReadBytes(path, bytes, error, PartyFileMaxBytes + 1)) {
    log.Refuse(shown, error + "; the report keeps the demo's name, dates and place");
    return;
  }
  const PartyFile file = ParseParty({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
  if (!file.refused.empty()) {
    log.Refuse(shown, file.refused + "; the report keeps the demo's name, dates and place");
    return;
  }
  for (const std::string& note : file.notes) log.Say(shown + ": " + note);
  run.party = file.facts;
  run.partyGiven = true;
  const std::string text = WriteParty(run.party);
  WriteBytes(run.staging / PartyFileName, {reinterpret_cast<const uint8_t*>(text.data()), text.size()});
  run.supplied.insert(std::string(PartyFileName));
  log.Say(shown + ": " + PartyTitle(run.party) + ", " + run.party.dates + ", " + run.party.place);
  run.yours.push_back("the party's name, dates and place");
}

void StagePictures(ReportStaging& run, const ReportOptions& options, ReportLog& log) {
  std::vector<FolderWork> works;
  for (const PictureFolder& folder : PictureFolders()) {
    FolderWork w{folder, run.from / folder.folder, {}, 0, {}};
    if (fs::is_directory(w.dir)) ScanFolder(w, log);
    works.push_back(std::move(w));
  }
  PreparePictures(works, options, log);

  for (FolderWork& w : works) {
    for (int placed : w.placed)
      if (w.candidates[static_cast<size_t>(placed)].result.damaged)
        run.damaged.push_back(w.candidates[static_cast<size_t>(placed)].shown);
    const size_t slots = w.folder.rows.size();
    for (size_t k = 0; k < w.placed.size(); ++k) {
      const std::string name(PictureNames[static_cast<size_t>(w.folder.rows[k])].name);
      WriteBytes(run.staging / name, w.candidates[static_cast<size_t>(w.placed[k])].result.jpeg);
      run.supplied.insert(name);
    }
    std::vector<std::string> leftOut;
    for (size_t i = w.next; i < w.candidates.size(); ++i) leftOut.push_back(w.candidates[i].name);
    const std::string places = std::to_string(slots) + (slots == 1 ? " place" : " places");
    if (!leftOut.empty())
      log.Say(w.folder.folder + "/: more photos than its " + places + "; left out: " + JoinNames(leftOut));
    if (w.placed.empty()) {
      run.fromDemo.push_back(w.folder.folder + "/ (" + std::to_string(slots) +
                             (slots == 1 ? " picture)" : " pictures)"));
    } else if (w.placed.size() < slots) {
      run.yours.push_back(std::to_string(w.placed.size()) + " in " + w.folder.folder + "/");
      run.fromDemo.push_back(w.folder.folder + "/ places " + std::to_string(w.placed.size() + 1) + " to " +
                             std::to_string(slots));
    } else {
      run.yours.push_back(std::to_string(w.placed.size()) + " in " + w.folder.folder + "/");
    }
  }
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
    WriteBytes(run.staging / SampleName(static_cast<int>(i)), wave);
    run.supplied.insert(SampleName(static_cast<int>(i)));
    ++soundsUsed;
  }
  if (soundsUsed > 0) run.yours.push_back(std::to_string(soundsUsed) + (soundsUsed == 1 ? " sound" : " sounds"));
  std::vector<std::string> demoSounds;
  for (int i = 0; i < UnlockSampleFiles.count; ++i)
    if (!run.supplied.contains(SampleName(i))) demoSounds.push_back(std::to_string(i + 1));
  if (!demoSounds.empty())
    run.fromDemo.push_back((demoSounds.size() == 1 ? "sound " : "sounds ") + JoinNames(demoSounds));
}

bool StageTexts(ReportStaging& run, const ReportOptions& options, ReportLog& log) {
  // Each one the folder holds, the demo's for the others.
  const std::vector<std::string> textFiles = ContentTexts();
  std::vector<std::string> ownTexts;
  for (const std::string& text : textFiles) {
    std::error_code ec;
    const bool own = fs::exists(fs::symlink_status(run.from / text, ec));
    Bytes bytes;
    std::string error;
    if (!ReadBytes(own ? run.from / text : fs::path(options.demoContent) / text, bytes, error)) {
      if (own)
        log.Refuse(text, error);
      else
        log.Say("the demo's text " + text + " is not in " + options.demoContent + " (" + error +
                "; --demo-content DIR names the folder of the demo's texts)");
      return false;
    }
    if (text == "credits.txt") {
      if (own)
        run.credits = "your credits.txt";
      else if (run.supplied.contains(SongFile))
        bytes = CreditsForSong(run, bytes);
      else
        run.credits = "the demo's, with the demo's song";
    }
    WriteBytes(run.texts / text, bytes);
    if (own) ownTexts.push_back(text);
  }
  if (!ownTexts.empty())
    run.yours.push_back(std::to_string(ownTexts.size()) + (ownTexts.size() == 1 ? " text" : " texts"));
  if (ownTexts.size() < textFiles.size())
    run.fromDemo.push_back(ownTexts.empty() ? "the texts"
                                            : std::to_string(textFiles.size() - ownTexts.size()) + " texts");
  return true;
}
