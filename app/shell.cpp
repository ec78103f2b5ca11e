// The run: the full-screen question, the archive mount, the sound library, the display
// with its loading screen, the content, the key-driven main loop and the shutdown.
#include <memory>

#include "app/app.h"
#include "archive/archive.h"
#include "sound/sound.h"

namespace {

constexpr int ScreenWidth = 800;
constexpr int ScreenHeight = 600;
constexpr int BandTop = 150;   // first screen row of the content band
constexpr ptc::Area ContentArea{0, 0, ScreenWidth, ScreenHeight - BandTop};
constexpr ptc::Area BandArea{0, BandTop, ScreenWidth, ScreenHeight};

// The content band starts every drawing with the part of the background that lies
// under it on the screen.
void RefillContent(const ImagePtr& background, ptc::Surface& content) {
  if (background) background->copy(content, BandArea, ContentArea);
}


// The display phase: everything from the console to its release. The console and the
// surfaces are locals, so a DynamicError releases them in reverse order of creation, and
// so closes the display, before the caller reports it.
void RunDisplayPhase(ptc::Platform& platform, ptc::Answer answer, Report& report,
                     FMusicModule*& song, FileBuffer& songData) {
  std::unique_ptr<ptc::Console> console = platform.CreateConsole();
  console->option("DirectX");
  if (answer == ptc::Answer::No) console->option("windowed output");
  console->open("Quorvia 99 Partyreport", ScreenWidth, ScreenHeight, ptc::PixelFormat32, 2);

  ImagePtr background = LoadTarga("logoandbg.tga");
  // Every frame is composed over the background; without it there is nothing to show.
  if (!background) throw ptc::DynamicError("error loading logoandbg.tga");
  ImagePtr loading = LoadTarga("loading2.tga");

  auto screen = std::make_unique<ptc::Surface>(ScreenWidth, ScreenHeight);
  background->copy(*screen);
  DrawImageAt(loading, *screen, 352, 280);
  LoadMenuButtons(report.menu);
  DrawMenuBar(report.menu, *screen, SectionInstructions);
  screen->copy(*console);
  console->update();
  loading.reset();

  auto content = std::make_unique<ptc::Surface>(ContentArea.width(), ContentArea.height());

  int32_t songSize = 0;
  songData.reset(FileLoad("sunrise.xm", &songSize));
  if (!songData) throw ptc::DynamicError("error loading sunrise.xm");
  song = FMUSIC_LoadSongMemory(songData.get(), static_cast<size_t>(songSize));
  if (!song) throw ptc::DynamicError("error loading sunrise.xm");
  FMUSIC_SetMasterVolume(song, 128);

  LoadReportPages(report.pages);
  LoadResultsPages(report.pages);
  InitHiddenWords(report.words);
  LoadOverlayImages(report.menu);

  report.menu.section = SectionInstructions;
  report.menu.savedSection = SectionReport;
  ShowPicture(report.gallery, *content, PictureStay);

  background->copy(*screen);
  bool quit = false;
  FMUSIC_PlaySong(song);
  RefillContent(background, *content);
  DrawSection(report, *content);

  while (!quit) {
    DrawMenuBar(report.menu, *screen, report.menu.section);
    content->copy(*screen, ContentArea, BandArea);
    RefillContent(background, *content);
    screen->copy(*console);
    console->update();
    LoadPendingPictures(report.gallery);

    const int code = console->read().code;
    if (code == ptc::KeyEscape) quit = true;
    HiddenWordKey(report.words, report.gallery, code);
    HandleNavigationKey(report, *content, code);
  }
}

}  // namespace

int RunPartyReport(ptc::Platform& platform) {
  const ptc::Answer answer = platform.Ask("Do you want to run in fullscreen? (800x600)", "A Question");

  if (!FileSystemInit("data.tvx", "data/")) {
    platform.ShowError("Error initializing Trovex file system", "Error");
    return 0;
  }
  if (!FSOUND_Init(44100, 32)) {
    platform.ShowError("Error initializing sound", "Error");
    return 0;
  }
  FSOUND_SetMixAhead(400);

  // Declared before the display phase so that the content outlives the console and the
  // song's bytes outlive the song.
  auto report = std::make_unique<Report>();
  FileBuffer songData;
  FMusicModule* song = nullptr;
  try {
    RunDisplayPhase(platform, answer, *report, song, songData);
    if (song) FMUSIC_FreeSong(song);
  } catch (const ptc::DynamicError& error) {
    if (song) {
      FMUSIC_StopAllSongs();
      FMUSIC_FreeSong(song);
      song = nullptr;
    }
    if (error.message() != "quit") platform.Report(error);
  }
  FSOUND_Close();
  return 0;
}
