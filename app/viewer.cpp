// The input: each key is looked up in the key table (app/keys.cpp) for the mode and its
// action run here. The viewer modes over the gallery are the full view (Enter, or a tap on
// the middle third of the picture), the overview (Tab) and the slideshow (Space). Each
// input only changes state and says what changed, with what it asks of the loop (a sound);
// the shell's loop draws the frame or the screen once for the change.
#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "app/app.h"

namespace {

constexpr double kZoomStep = 1.25;

bool InGallery(const Report& report) { return report.menu.section == SectionPictures; }

void ShowFoot(Viewer& viewer, ViewerClock::time_point now, Change& change) {
  if (!viewer.footVisible) change.screen = true;
  viewer.footVisible = true;
  viewer.footHide = now + FootLineTime;
}

void StartSlideshow(Viewer& viewer, ViewerClock::time_point now) {
  viewer.slideshow = true;
  viewer.nextSlide = now + SlideshowInterval;
}

// The full view onto another row: fitted again.
void StepFullView(Report& report, PictureDirection direction) {
  Viewer& viewer = report.viewer;
  const int row = StepPicture(report.gallery, viewer.view.row, direction);
  viewer.view.row = row;
  viewer.view.fitted = true;
  report.gallery.currentPicture = row;
}

void OpenFullView(Report& report, ViewerClock::time_point now) {
  Viewer& viewer = report.viewer;
  if (!IsPictureVisible(report.gallery, report.gallery.currentPicture)) return;
  viewer.view = FullView{};
  viewer.view.open = true;
  viewer.view.row = report.gallery.currentPicture;
  viewer.footVisible = true;
  viewer.footHide = now + FootLineTime;
}

// Back to the gallery on the full view's picture.
void CloseFullView(Report& report, Change& change) {
  report.viewer.view.open = false;
  // The large pictures are not kept for the gallery: a full view opens again in one decode.
  report.viewer.pictures = FullPictures{};
  report.gallery.currentPicture = report.viewer.view.row;
  change.frame = true;
}

void OpenOverviewFrom(Report& report, int screenWidth, int screenHeight, bool fromFullView) {
  OpenOverview(report.viewer.overview, report.gallery, screenWidth, screenHeight);
  report.viewer.overviewFromFullView = fromFullView;
}

// Out of the overview onto a thumbnail's picture (or the mark's, for index -1 or past the
// grid), in the gallery.
void ChooseThumbnail(Report& report, int index, Change& change) {
  Viewer& viewer = report.viewer;
  Overview& overview = viewer.overview;
  overview.open = false;
  if (index >= 0 && index < static_cast<int>(overview.rows.size())) report.gallery.currentPicture = overview.rows[index];
  viewer.view.open = false;
  viewer.pictures = FullPictures{};
  change.frame = true;
}

// The actions of the overview.
void OverviewAction(Report& report, const KeyRow& row, const ptc::Key& key, ViewerClock::time_point now,
                    Change& change) {
  Viewer& viewer = report.viewer;
  Overview& overview = viewer.overview;
  switch (row.action) {
    case Action::MoveMarkUpDown:
      if (key.swipe && row.arg > 0) return OverviewAction(report, FindKey(InputMode::Overview, ptc::KeyEscape), key,
                                                          now, change);  // a swipe down leaves
      change.screen = MoveOverviewMark(overview, 0, row.arg);
      return;
    case Action::MoveMarkAcross:
      change.screen = MoveOverviewMark(overview, row.arg, 0);
      return;
    case Action::ChooseMark:
      ChooseThumbnail(report, overview.mark, change);
      return;
    case Action::CloseOverview:
      overview.open = false;
      if (viewer.overviewFromFullView) {
        ShowFoot(viewer, now, change);
        change.screen = true;
      } else {
        change.frame = true;
      }
      return;
    case Action::ChooseAt:
      if (const int index = OverviewCellAt(overview, key.sx, key.sy); index >= 0) ChooseThumbnail(report, index, change);
      return;
    case Action::MarkAt: {
      // The mark follows the mouse; between the cells and beside the grid it stays.
      const int index = OverviewCellAt(overview, key.sx, key.sy);
      if (index >= 0 && index != overview.mark) {
        overview.mark = index;
        change.screen = true;
      }
      return;
    }
    default:
      return;
  }
}

// The actions of the full view.
void FullViewAction(Report& report, const KeyRow& row, const ptc::Key& key, int screenWidth, int screenHeight,
                    ViewerClock::time_point now, Change& change) {
  Viewer& viewer = report.viewer;
  FullView& view = viewer.view;
  const bool tapAfterOpening = std::exchange(viewer.openedByTap, false);
  // A mouse resting on the picture moves a little now and then: that is no use of it.
  if (key.code == ptc::KeyHover) return;
  if (row.action != Action::Drag && row.action != Action::Resize) ShowFoot(viewer, now, change);
  // The view's sizes for the zoom arithmetic: those of the picture drawn last.
  const double panStep = std::max(screenWidth, screenHeight) / 10.0;
  switch (row.action) {
    case Action::CloseFullView:
      CloseFullView(report, change);
      return;
    case Action::OpenOverview:
      OpenOverviewFrom(report, screenWidth, screenHeight, true);
      change.screen = true;
      return;
    case Action::StepPicture:
      StepFullView(report, row.arg > 0 ? PictureNext : PicturePrevious);
      change.screen = true;
      return;
    case Action::PanAcross:
      if (CanPan(view)) {
        // A swipe over a zoomed picture is the drag that already panned it.
        if (!key.swipe) change.screen |= PanView(view, -row.arg * panStep, 0);
      } else {
        StepFullView(report, row.arg > 0 ? PictureNext : PicturePrevious);
        change.screen = true;
      }
      return;
    case Action::PanUpDown:
      if (key.swipe) {
        // A swipe down leaves a fitted picture; over a zoomed one it is the drag that panned it.
        if (!CanPan(view)) CloseFullView(report, change);
        return;
      }
      change.screen |= PanView(view, 0, -row.arg * panStep);
      return;
    case Action::ZoomStep:
      change.screen |= ZoomView(view, row.arg > 0 ? kZoomStep : 1 / kZoomStep, view.screenWidth / 2.0,
                                view.screenHeight / 2.0);
      return;
    case Action::ZoomWheel:
      change.screen |= ZoomView(view, std::pow(kZoomStep, key.dy), key.sx, key.sy);
      return;
    case Action::ZoomPinch:
      change.screen |= ZoomView(view, key.factor, key.sx, key.sy);
      return;
    case Action::Drag:
      if (CanPan(view)) change.screen |= PanView(view, key.dx, key.dy);
      return;
    case Action::Fit:
      FitView(view);
      change.screen = true;
      return;
    case Action::ActualSize:
      ActualSizeView(view);
      change.screen = true;
      return;
    case Action::DoubleTap:
      if (key.clicks == 2 && !tapAfterOpening) {
        // Fit and 100% in turn, 100% around the tapped point.
        if (view.fitted)
          ZoomView(view, 1 / view.scale, key.sx, key.sy);
        else
          FitView(view);
        change.screen = true;
      }
      return;
    case Action::Resize:
      change.screen = true;
      return;
    case Action::InstructionsFromFull:
      // The instructions, from the gallery's place.
      view.open = false;
      viewer.pictures = FullPictures{};
      report.gallery.currentPicture = view.row;
      OpenInstructions(report);
      change.frame = true;
      return;
    default:
      return;
  }
}

// The actions of the frame: the instructions, the gallery and the pages.
void FrameAction(Report& report, const KeyRow& row, const ptc::Key& key, int screenWidth, int screenHeight,
                 ViewerClock::time_point now, Change& change) {
  Viewer& viewer = report.viewer;
  switch (row.action) {
    case Action::Nothing:
      return;  // the frame has no use for the pointer's moves
    case Action::LeaveInstructions:
      LeaveInstructions(report);
      break;
    case Action::StepSection:
      StepSection(report, row.arg > 0);
      break;
    case Action::MoveSection:
      MoveSection(report, row.arg);
      break;
    case Action::Instructions:
      OpenInstructions(report);
      break;
    case Action::OpenFullView:
      OpenFullView(report, now);
      change.screen = viewer.view.open;
      change.frame = !viewer.view.open;
      return;
    case Action::OpenOverview:
      OpenOverviewFrom(report, screenWidth, screenHeight, false);
      change.screen = true;
      return;
    case Action::SectionPointer: {
      const InputMode mode = ModeOf(report);
      if (mode == InputMode::Gallery && key.y >= BandTop) {
        // The middle third of the picture opens the full view; the outer thirds step.
        const ptc::Area area = ShownPictureArea(report.gallery);
        const int x = key.x, y = key.y - BandTop;
        const int third = area.width() / 3;
        if (area.width() > 0 && x >= area.left + third && x < area.right - third && y >= area.top && y < area.bottom) {
          OpenFullView(report, now);
          viewer.openedByTap = true;
          change.screen = true;
          return;
        }
      }
      // A button goes to its section, from the instructions screen as well; the band's
      // halves are Left and Right; the rest is a key without a binding.
      if (const int button = ButtonAt(report.menu, key.x, key.y); button >= 0) {
        report.menu.section = button;
        break;
      }
      const int code = key.y >= BandTop ? (key.x < ScreenWidth / 2 ? ptc::KeyLeft : ptc::KeyRight) : KeyOther;
      return FrameAction(report, FindKey(mode, code), key, screenWidth, screenHeight, now, change);
    }
    default:  // Redraw
      break;
  }
  change.frame = true;
}

// Space: the slideshow starts or stops in the gallery and the full view (under the
// overview opened from it as well).
void SlideshowAction(Report& report, ViewerClock::time_point now, Change& change) {
  Viewer& viewer = report.viewer;
  if (!viewer.view.open && viewer.overview.open) {
    viewer.slideshow = false;  // the overview over the gallery: a key without a use
    return;
  }
  if (viewer.slideshow)
    viewer.slideshow = false;
  else
    StartSlideshow(viewer, now);
  if (viewer.view.open)
    ShowFoot(viewer, now, change);
  else
    change.frame = true;  // the frame shows again after a key, unchanged
}

}  // namespace

bool ShowsScreen(const Report& report) { return report.viewer.view.open || report.viewer.overview.open; }

Change HandleInput(Report& report, const ptc::Key& key, int screenWidth, int screenHeight,
                   ViewerClock::time_point now) {
  Viewer& viewer = report.viewer;
  const InputMode mode = ModeOf(report);
  const KeyRow& row = FindKey(mode, key.code);
  Change change;
  // Leaving and the address's moves are no key for the hidden words or the slideshow.
  if (row.action == Action::Quit) {
    change.quit = true;
    return change;
  }
  if (row.action == Action::FollowAddress) {
    change.followAddress = true;
    return change;
  }
  const bool pointerOnly = IsPointerOnly(key.code);
  // A click's code is no letter and not Backspace: the hidden words ignore it as they do
  // any other such key, and the letters typed so far stay.
  if (!pointerOnly) {
    if (const int sample = HiddenWordKey(report.words, report.gallery, key.code); sample != NoUnlockSample)
      change.requests.push_back({Request::PlaySample, sample});
  }
  // Any input that draws the frame shows the section again, unless it blanks it anew.
  if (!pointerOnly) report.menu.bandBlank = false;

  if (row.action == Action::Slideshow) {
    SlideshowAction(report, now, change);
    return change;
  }
  // Any other key stops the slideshow and then does what it does.
  if (!pointerOnly) viewer.slideshow = false;

  switch (mode) {
    case InputMode::Overview:
      OverviewAction(report, row, key, now, change);
      break;
    case InputMode::FullView:
      FullViewAction(report, row, key, screenWidth, screenHeight, now, change);
      break;
    default:
      FrameAction(report, row, key, screenWidth, screenHeight, now, change);
      break;
  }
  return change;
}

Change HandleTimers(Report& report, ViewerClock::time_point now, bool force) {
  Viewer& viewer = report.viewer;
  Change change;
  // With force (a wait that ran out where no clock passes), the earliest timer fires.
  bool slide = viewer.slideshow && now >= viewer.nextSlide;
  // The foot line's time runs only while the full view shows (not under the overview).
  const bool footRuns = viewer.view.open && !viewer.overview.open && viewer.footVisible;
  bool foot = footRuns && now >= viewer.footHide;
  if (force && !slide && !foot) {
    if (viewer.slideshow && (!footRuns || viewer.nextSlide <= viewer.footHide))
      slide = true;
    else if (footRuns)
      foot = true;
  }
  if (slide) {
    viewer.nextSlide = std::max(now, viewer.nextSlide) + SlideshowInterval;
    if (viewer.view.open) {
      StepFullView(report, PictureNext);
      change.screen = true;
    } else if (InGallery(report) && !viewer.overview.open) {
      StepGallery(report.gallery, PictureNext);
      change.frame = true;
    }
  }
  if (foot) {
    viewer.footVisible = false;
    change.screen = true;
  }
  return change;
}

int MillisecondsToNextTimer(const Report& report, ViewerClock::time_point now) {
  const Viewer& viewer = report.viewer;
  std::optional<ViewerClock::time_point> next;
  if (viewer.slideshow) next = viewer.nextSlide;
  if (viewer.view.open && !viewer.overview.open && viewer.footVisible && (!next || viewer.footHide < *next))
    next = viewer.footHide;
  if (!next) return -1;
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(*next - now).count();
  return static_cast<int>(std::clamp<long long>(ms, 0, 60'000));
}

bool DoIdleWork(Report& report, int screenWidth, int screenHeight, bool& screenChanged, const FileReady& ready) {
  Viewer& viewer = report.viewer;
  screenChanged = false;
  // The unlock sounds first: a word may be typed anywhere.
  if (LoadUnlockSampleAhead(report.words, ready)) return true;
  if (viewer.overview.open) {
    if (!MakeNextThumbnail(viewer.overview, report.gallery)) return false;
    screenChanged = true;
    return true;
  }
  // The sections' pages that may be shown next, loaded ahead.
  if (!viewer.view.open) return LoadPageAhead(report.pages, ready);
  // The neighbours of the full view's picture, decoded and fitted ahead.
  const int row = viewer.view.row;
  const int next = StepPicture(report.gallery, row, PictureNext);
  const int prev = StepPicture(report.gallery, row, PicturePrevious);
  for (int wanted : {next, prev}) {
    bool held = false;
    for (const FullPicture& slot : viewer.pictures.slots) held |= slot.row == wanted;
    if (held) continue;
    if (FullPicture* picture = TakeFullPicture(viewer.pictures, report.gallery, wanted, row,
                                               wanted == next ? prev : next, 0, screenWidth, screenHeight))
      FitFullPicture(*picture, screenWidth, screenHeight);
    return true;
  }
  return false;
}

void PrepareScreen(Report& report, int screenWidth, int screenHeight) {
  Viewer& viewer = report.viewer;
  if (viewer.overview.open) return;
  FullView& view = viewer.view;
  const int row = view.row;
  const int next = StepPicture(report.gallery, row, PictureNext);
  const int prev = StepPicture(report.gallery, row, PicturePrevious);
  // Decoded at the scale the view shows: the fit, or the zoom (a new row opens fitted).
  FullPicture* picture = TakeFullPicture(viewer.pictures, report.gallery, row, next, prev, view.fitted ? 0 : view.scale,
                                         screenWidth, screenHeight);
  if (picture) {
    ResizeView(view, picture->storedWidth, picture->storedHeight, screenWidth, screenHeight);
    if (view.fitted) FitFullPicture(*picture, screenWidth, screenHeight);
  } else {
    ResizeView(view, 0, 0, screenWidth, screenHeight);
  }
}

void DrawScreen(Report& report, ptc::Surface& screen) {
  Viewer& viewer = report.viewer;
  if (viewer.overview.open) {
    DrawOverview(viewer.overview, screen);
    return;
  }
  const FullPicture* picture = nullptr;
  for (const FullPicture& slot : viewer.pictures.slots)
    if (slot.row == viewer.view.row && slot.image) picture = &slot;
  DrawFullView(viewer.view, picture, viewer.pictures, report.gallery, screen, viewer.footVisible);
}
