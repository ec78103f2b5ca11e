// The run: the full-screen question, the content source's mount, the sound library, the display
// with its loading screen, the content, the key-driven main loop and the shutdown.
//
// Start-up uses both cores. A second thread loads the song, which needs neither the display
// nor anything else, while this thread opens the display, shows the loading screen and
// loads what the first frame draws. The song is taken over only after the loading screen,
// so a missing song still fails there. The report and results pages are loaded when they
// are wanted (sections/pages.cpp): nothing at start needs every page.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <future>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "app/app.h"
#include "archive/archive.h"
#include "common/content_facts.h"
#include "common/party_facts.h"
#include "sound/sound.h"

namespace {

constexpr ptc::Area ContentArea{0, 0, ScreenWidth, ScreenHeight - BandTop};
constexpr ptc::Area BandArea{0, BandTop, ScreenWidth, ScreenHeight};
static_assert(ScreenWidth == ContentWidth && ScreenHeight - BandTop == ContentHeight);

// The content band starts every drawing with the part of the background that lies
// under it on the screen.
void RefillContent(const ImagePtr& background, ptc::Surface& content) {
  if (background) background->copy(content, BandArea, ContentArea);
}

// The lines drawn over the frame at the output's resolution: a listed picture's caption
// line in the gallery.
std::vector<ptc::FrameText> FrameTextOf(const Report& report) {
  if (report.menu.section != SectionPictures) return {};
  std::vector<ptc::FrameText> caption = PictureCaption(report.gallery);
  for (ptc::FrameText& line : caption) line.top += BandTop;
  std::erase_if(caption, [](const ptc::FrameText& line) { return line.text.empty(); });
  return caption;
}

// The files to fetch ahead for what is shown now: the full view's neighbours' large copies,
// or the gallery's next pictures.
std::vector<std::string> FilesAhead(const Report& report) {
  const Viewer& viewer = report.viewer;
  if (viewer.overview.open) return {};
  if (viewer.view.open) return PicturesAhead(report.gallery, viewer.view.row, true);
  std::vector<std::string> names;
  if (report.menu.section == SectionPictures)
    names = PicturesAhead(report.gallery, report.gallery.currentPicture, false);
  // Then what idle time loads: the unlock sounds and the pages ahead.
  for (std::vector<std::string> more : {UnlockSamplesAhead(report.words), PagesAhead(report.pages)})
    names.insert(names.end(), more.begin(), more.end());
  return names;
}

// A fitted full view onto a row whose large copy the platform would still wait for (the web
// page fetching it): the gallery's own decoded picture is shown enlarged at once, and the
// large copy replaces it when DrawScreen has it. Returns whether it drew.
bool DrawEnlargedUntilArrival(Report& report, ptc::Platform& platform, ptc::Surface& screen) {
  Viewer& viewer = report.viewer;
  const FullView& view = viewer.view;
  if (!view.open || viewer.overview.open || !view.fitted) return false;
  const int row = view.row;
  if (row < 0 || row >= static_cast<int>(report.gallery.table.size())) return false;
  for (const FullPicture& slot : viewer.pictures.slots)
    if (slot.row == row && slot.image) return false;
  PictureEntry& entry = report.gallery.table[row];
  if (!entry.image || !platform.WouldWait(FullViewName(entry))) return false;
  // The gallery's picture stands in for the large copy while it is drawn; the view's
  // geometry is its own size, which the large copy's fit replaces.
  FullPicture stand;
  stand.row = row;
  stand.storedWidth = entry.image->width();
  stand.storedHeight = entry.image->height();
  stand.image = std::move(entry.image);
  FullView enlarged = view;
  ResizeView(enlarged, stand.storedWidth, stand.storedHeight, screen.width(), screen.height());
  FitView(enlarged);
  DrawFullView(enlarged, &stand, viewer.pictures, report.gallery, screen, viewer.footVisible);
  entry.image = std::move(stand.image);
  return true;
}

// The party the archive is of: its party.txt, or the demo's when it has none. A damaged or
// refused entry is said on standard error and the demo's party stays.
PartyFacts LoadParty(const ContentSource& source) {
  const LoadResult loaded = source.Load(PartyFileName, PartyFileMaxBytes);
  const LoadedFile& file = loaded.file;
  if (!file) {
    if (loaded.failure != LoadFailure::Missing)
      std::fprintf(stderr, "%s cannot be read: %s; the report keeps the demo's title\n", PartyFileName.data(),
                   loaded.reason.c_str());
    return {};
  }
  const PartyFile party = ParseParty({reinterpret_cast<const char*>(file.data.get()), file.size});
  if (!party.refused.empty())
    std::fprintf(stderr, "%s is refused: %s; the report keeps the demo's title\n", PartyFileName.data(),
                 party.refused.c_str());
  return party.facts;
}

// The faces the archive carries for its run-time text (font1.ttf, font2.ttf, ...): the lines
// drawn over the frame are then shaped with them; without them (the demo, archives made
// before) the compiled glyphs draw them as always.
void LoadTextFaces(const ContentSource& source) {
  std::vector<std::vector<uint8_t>> faces;
  for (int number = 1; number <= ptc::TextFaceEntryMax; ++number) {
    const LoadedFile file = source.Load(ptc::TextFaceEntryName(number), ptc::TextFaceMaxBytes).file;
    if (!file) break;
    faces.emplace_back(file.data.get(), file.data.get() + file.size);
  }
  ptc::UseTextFaces(faces);
}

// The song from the source, and why there is none when its file is missing or refused.
struct LoadedSong {
  Music music;
  std::string why;
};

LoadedSong LoadSong(const ContentSource& source) {
  LoadedSong loaded;
  LoadResult file = source.Load(SongFile, SongMaxBytes);
  if (!file) {
    loaded.why = std::move(file.reason);
  } else if (!loaded.music.Load(std::move(file.file.data), file.file.size)) {
    loaded.why = "not a playable module";
  }
  return loaded;
}

// The second start-up thread: the song. The display thread makes no sound calls until it
// has taken the song over, so the two never use the sound library at once. Whatever the
// load throws reaches the display thread where it takes the song. A song that was never
// taken (the display failed first) is freed here.
class StartupLoads {
 public:
  explicit StartupLoads(const ContentSource& source) : source_(source) {
    song_ = songPromise_.get_future();
    try {
      worker_ = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
      // No second thread to be had (the web build has one): the song loads when it is
      // taken, so the loading screen comes first.
      songDeferred_ = true;
    }
  }
  StartupLoads(const StartupLoads&) = delete;
  StartupLoads& operator=(const StartupLoads&) = delete;

  ~StartupLoads() {
    if (worker_.joinable()) worker_.join();
    if (song_.valid() && !songDeferred_) {
      try {
        LoadedSong unused = song_.get();  // freed here
      } catch (...) {  // the display phase is ending already; a failed song adds nothing
      }
    }
  }

  // Waits for the song.
  LoadedSong TakeSong() {
    if (std::exchange(songDeferred_, false)) LoadSongIntoPromise();
    return song_.get();
  }

 private:
  void Run() { LoadSongIntoPromise(); }

  void LoadSongIntoPromise() {
    try {
      songPromise_.set_value(LoadSong(source_));
    } catch (...) {
      songPromise_.set_exception(std::current_exception());
    }
  }

  const ContentSource& source_;
  std::promise<LoadedSong> songPromise_;
  std::future<LoadedSong> song_;
  bool songDeferred_ = false;  // no second thread: the song is loaded by TakeSong
  std::thread worker_;
};

// What the loop does for the requests of an input: the sounds at once, and the gallery's
// picture prepared (its decode, its neighbours queued).
void DoRequests(Report& report, const Requests& requests) {
  for (const Request& request : requests) {
    switch (request.kind) {
      case Request::PlaySample:
        if (FSoundSample* sample = report.words.unlockSamples[static_cast<size_t>(request.index)])
          FSOUND_PlaySound(0, sample);
        break;
      case Request::PrepareGalleryPicture:
        PrepareGallery(report.gallery);
        break;
    }
  }
}

// The one drawing of the frame: the section's state onto the band (which holds the
// background alone), then the menu bar and the band onto the screen, presented with its
// lines of text. The band is cleared again after it is presented, outside the time from a
// key to its frame.
void ShowFrame(Report& report, const ImagePtr& background, ptc::Surface& content, ptc::Surface& screen,
               ptc::Console& console) {
  PrepareSection(report);
  DrawSection(report, content);
  DrawMenuBar(report.menu, screen, report.menu.section);
  content.copy(screen, ContentArea, BandArea);
  screen.copy(console);
  console.setFrameText(FrameTextOf(report));
  console.update();
  RefillContent(background, content);
}

// How the display phase ended.
enum class Ending { Escape, WindowClosed };

// The display phase: everything from the console's opening to its release. The console
// (made before the question, unshown) is taken over as a local, after the song's thread, as
// are the surfaces, so a DynamicError releases them in reverse order, and so closes the
// display, before the caller reports it.
Ending RunDisplayPhase(ptc::Platform& platform, std::unique_ptr<ptc::Console>&& prepared, ptc::Answer answer,
                       const ContentSource& source, Report& report, Music& music) {
  StartupLoads loads(source);
  std::unique_ptr<ptc::Console> console = std::move(prepared);
  console->option("DirectX");
  if (answer == ptc::Answer::No) console->option("windowed output");
  console->open(PartyTitle(LoadParty(source)), ScreenWidth, ScreenHeight, ptc::PixelFormat32, 2);

  std::string why;
  ImagePtr background = LoadTarga(source, BackgroundFile, &why);
  // Every frame is composed over the background; without it there is nothing to show.
  if (!background) throw ptc::DynamicError(std::string("error loading ") + BackgroundFile + ": " + why);
  ImagePtr loading = LoadTarga(source, LoadingImage.file);

  auto screen = std::make_unique<ptc::Surface>(ScreenWidth, ScreenHeight);
  background->copy(*screen);
  DrawImageAt(loading, *screen, LoadingImage.x, LoadingImage.y);
  LoadMenuButtons(report.menu);
  DrawMenuBar(report.menu, *screen, SectionInstructions);
  screen->copy(*console);
  console->update();
  loading.reset();

  auto content = std::make_unique<ptc::Surface>(ContentArea.width(), ContentArea.height());

  // What the first frame draws, while the second thread is busy with the song.
  LoadOverlayImages(report.menu);
  report.menu.section = SectionInstructions;
  report.menu.savedSection = SectionReport;
  LoadTextFaces(source);
  LoadPictureList(report.gallery);
  LoadPageList(report.pages);
  PrepareGallery(report.gallery);

  LoadedSong loaded = loads.TakeSong();
  music = std::move(loaded.music);
  if (!music.Loaded()) throw ptc::DynamicError(std::string("error loading ") + SongFile + ": " + loaded.why);
  music.SetVolume(128);
  InitHiddenWords(report.words);

  background->copy(*screen);
  music.Play();
  RefillContent(background, *content);
  const bool clockRuns = console->clockRuns();
  const auto now = [clockRuns] { return clockRuns ? ViewerClock::now() : ViewerClock::time_point{}; };
  // The report opens where the output's address says (a link, a reload), else at the start.
  Requests requests;
  Place said = FollowAddress(report, *console, requests, now());
  DoRequests(report, requests);

  // One frame (or screen) is drawn for each change. Between inputs the loop does the
  // background work (neighbours decoded ahead, thumbnails), looking for an input before
  // each piece, and waits for an input or the next timer, whichever comes first.
  // The headless console's waits run out only where its key list says so: its timers
  // follow no clock, so that a run gives the same frames however fast it goes.
  // Closing the window is an event of its own: the run ends as by Escape, with the music
  // stopped at once.
  Change shown;
  shown.frame = shown.screen = true;
  for (;;) {
    SayPlace(report, *console, said);
    if (ShowsScreen(report)) {
      if (shown.screen) {
        ptc::Surface& output = console->screen();
        if (DrawEnlargedUntilArrival(report, platform, output)) console->updateScreen();
        PrepareScreen(report, output.width(), output.height());
        DrawScreen(report, output);
        console->updateScreen();
      }
    } else if (shown.frame || shown.screen) {
      ShowFrame(report, background, *content, *screen, *console);
    }
    shown = {};
    // The fetches run while the pictures the gallery queued are decoded and between keys.
    platform.FetchAhead(FilesAhead(report));
    LoadPendingPictures(report.gallery);

    std::optional<ptc::Key> key;
    bool redrawOnly = false;
    // Idle work never waits for a file the page is still fetching: it takes it once it has come.
    const FileReady ready = [&platform](const std::string& name) { return !platform.WouldWait(name); };
    // Background work shows its results (thumbnails) every so often, not after each piece.
    bool workToShow = false;
    auto shownAt = ViewerClock::now();
    try {
      for (;;) {
        if ((key = console->readFor(0))) break;
        const ptc::Surface& output = console->screen();
        bool screenChanged = false;
        if (!DoIdleWork(report, output.width(), output.height(), screenChanged, ready)) {
          if (workToShow) {
            redrawOnly = true;
            break;
          }
          const int wait = MillisecondsToNextTimer(report, now());
          key = wait < 0 ? std::optional<ptc::Key>(console->read()) : console->readFor(std::max(wait, 1));
          break;
        }
        workToShow |= screenChanged;
        if (workToShow && ViewerClock::now() - shownAt >= std::chrono::milliseconds(60)) {
          redrawOnly = true;
          break;
        }
      }
    } catch (const ptc::WindowClosed&) {
      return Ending::WindowClosed;
    }
    shown.screen |= workToShow && key.has_value();
    if (redrawOnly) {
      shown.screen = true;
      continue;
    }
    const ptc::Surface& output = console->screen();
    if (!key) {
      const Change timed = HandleTimers(report, now(), true);
      shown.frame |= timed.frame;
      shown.screen |= timed.screen;
      continue;
    }
    // Escape ends the run from the sections; in the viewer modes it goes back.
    Change change = HandleInput(report, *key, output.width(), output.height(), now());
    if (change.quit) return Ending::Escape;
    if (change.followAddress) {
      said = FollowAddress(report, *console, change.requests, now());
      DoRequests(report, change.requests);
      shown = {};
      shown.frame = shown.screen = true;
      continue;
    }
    DoRequests(report, change.requests);
    // A stream of pointer moves must not hold a timer back.
    const Change timed = HandleTimers(report, now(), false);
    shown.frame |= change.frame || timed.frame;
    shown.screen |= change.screen || timed.screen;
    // A mode change shows the other surface whole.
    if (ShowsScreen(report) && shown.frame) shown.screen = true;
    if (!ShowsScreen(report) && shown.screen) shown.frame = true;
  }
}

}  // namespace

void UseContentSource(Report& report, const ContentSource& source) {
  report.menu.source = &source;
  report.gallery.source = &source;
  report.pages.source = &source;
  report.words.source = &source;
}

int RunPartyReport(ptc::Platform& platform, const std::function<void(MountedSource&)>& mounted) {
  // The console makes its window while the question waits; the answer gives it its form.
  std::unique_ptr<ptc::Console> console = platform.CreateConsole();
  console->prepare(ScreenWidth, ScreenHeight);
  const ptc::Answer answer = platform.Ask("Do you want to run in fullscreen? (800x600)", "A Question");

  // The run's own content; it outlives everything that loads from it.
  MountedSource source;
  std::string why;
  if (!source.Mount("data.tvx", "data/", &why)) {
    console.reset();
    std::fprintf(stderr, "%s\n", why.c_str());
    platform.ShowError("Error initializing Trovex file system: " + why, "Error");
    return 0;
  }
  if (mounted) mounted(source);
  if (!FSOUND_Init(facts::MixRate, 32)) {
    console.reset();
    platform.ShowError("Error initializing sound", "Error");
    return 0;
  }
  FSOUND_SetMixAhead(400);

  // Declared before the display phase so that the content and the music outlive the
  // console.
  auto report = std::make_unique<Report>();
  UseContentSource(*report, source);
  Music music;
  // Memory that runs out anywhere in the display phase, on either start-up thread, ends the
  // run the way a DynamicError does: the display closed first, then the report.
  std::optional<ptc::DynamicError> failure;
  bool closed = false;  // the user closed the window: the run ends, and that is no failure
  try {
    closed = RunDisplayPhase(platform, std::move(console), answer, source, *report, music) == Ending::WindowClosed;
  } catch (const ptc::WindowClosed&) {
    closed = true;
  } catch (const ptc::DynamicError& error) {
    failure = error;
  } catch (const std::bad_alloc&) {
    failure = ptc::DynamicError("out of memory");
  } catch (const std::length_error&) {
    failure = ptc::DynamicError("out of memory");
  }
  music.Close(failure || closed);
  if (failure) platform.Report(*failure);
  FSOUND_CloseAtExit();
  return 0;
}
