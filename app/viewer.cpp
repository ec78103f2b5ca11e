// The viewer modes over the gallery: the full view (Enter, or a tap on the middle third of
// the picture), the overview (Tab) and the slideshow (Space). Each input changes state and
// says what changed; the shell's loop draws the frame or the screen once for the change.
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

// Back to the gallery on the full view's picture, drawn into the content band.
void CloseFullView(Report& report, ptc::Surface& content, Change& change) {
  report.viewer.view.open = false;
  // The large pictures are not kept for the gallery: a full view opens again in one decode.
  report.viewer.pictures = FullPictures{};
  report.gallery.currentPicture = report.viewer.view.row;
  ShowPicture(report.gallery, content, PictureStay);
  change.frame = true;
}

void OpenOverviewFrom(Report& report, int screenWidth, int screenHeight, bool fromFullView) {
  OpenOverview(report.viewer.overview, report.gallery, screenWidth, screenHeight);
  report.viewer.overviewFromFullView = fromFullView;
}

Change HandleOverview(Report& report, ptc::Surface& content, const ptc::Key& key, ViewerClock::time_point now) {
  Viewer& viewer = report.viewer;
  Overview& overview = viewer.overview;
  Change change;
  const auto choose = [&](int index, ViewerClock::time_point) {
    overview.open = false;
    if (index >= 0 && index < static_cast<int>(overview.rows.size()))
      report.gallery.currentPicture = overview.rows[index];
    viewer.view.open = false;
    viewer.pictures = FullPictures{};
    ShowPicture(report.gallery, content, PictureStay);
    change.frame = true;
  };
  switch (key.code) {
    case ptc::KeyLeft:
      change.screen = MoveOverviewMark(overview, -1, 0);
      break;
    case ptc::KeyRight:
      change.screen = MoveOverviewMark(overview, 1, 0);
      break;
    case ptc::KeyUp:
      change.screen = MoveOverviewMark(overview, 0, -1);
      break;
    case ptc::KeyDown:
      if (key.swipe) return HandleOverview(report, content, ptc::Key(ptc::KeyEscape), now);  // a swipe down leaves
      change.screen = MoveOverviewMark(overview, 0, 1);
      break;
    case ptc::KeyEnter:
      choose(overview.mark, {});
      break;
    case ptc::KeyEscape:
    case ptc::KeyTab:
      overview.open = false;
      if (viewer.overviewFromFullView) {
        ShowFoot(viewer, now, change);
        change.screen = true;
      } else {
        ShowPicture(report.gallery, content, PictureStay);
        change.frame = true;
      }
      break;
    case ptc::KeyPointer: {
      const int index = OverviewCellAt(overview, key.sx, key.sy);
      if (index >= 0) choose(index, {});
      break;
    }
    case ptc::KeyHover: {
      // The mark follows the mouse; between the cells and beside the grid it stays.
      const int index = OverviewCellAt(overview, key.sx, key.sy);
      if (index >= 0 && index != overview.mark) {
        overview.mark = index;
        change.screen = true;
      }
      break;
    }
    default:
      break;
  }
  return change;
}

Change HandleFullView(Report& report, ptc::Surface& content, const ptc::Key& key, int screenWidth, int screenHeight,
                      ViewerClock::time_point now) {
  Viewer& viewer = report.viewer;
  FullView& view = viewer.view;
  Change change;
  const bool tapAfterOpening = std::exchange(viewer.openedByTap, false);
  // A mouse resting on the picture moves a little now and then: that is no use of it.
  if (key.code == ptc::KeyHover) return change;
  if (key.code != ptc::KeyDrag && key.code != ptc::KeyResize) ShowFoot(viewer, now, change);
  // The view's sizes for the zoom arithmetic: those of the picture drawn last.
  const double panStep = std::max(screenWidth, screenHeight) / 10.0;
  switch (key.code) {
    case ptc::KeyEscape:
    case ptc::KeyEnter:
      CloseFullView(report, content, change);
      return change;
    case ptc::KeyTab:
      OpenOverviewFrom(report, screenWidth, screenHeight, true);
      change.screen = true;
      return change;
    case ptc::KeyPageUp:
    case ptc::KeyPageDown:
      StepFullView(report, key.code == ptc::KeyPageDown ? PictureNext : PicturePrevious);
      change.screen = true;
      return change;
    case ptc::KeyLeft:
    case ptc::KeyRight:
      if (CanPan(view)) {
        // A swipe over a zoomed picture is the drag that already panned it.
        if (!key.swipe) change.screen |= PanView(view, key.code == ptc::KeyLeft ? panStep : -panStep, 0);
      } else {
        StepFullView(report, key.code == ptc::KeyRight ? PictureNext : PicturePrevious);
        change.screen = true;
      }
      return change;
    case ptc::KeyUp:
    case ptc::KeyDown:
      if (key.swipe) {
        // A swipe down leaves a fitted picture; over a zoomed one it is the drag that panned it.
        if (!CanPan(view)) CloseFullView(report, content, change);
        return change;
      }
      change.screen |= PanView(view, 0, key.code == ptc::KeyUp ? panStep : -panStep);
      return change;
    case ptc::KeyPlus:
    case ptc::KeyMinus:
      change.screen |= ZoomView(view, key.code == ptc::KeyPlus ? kZoomStep : 1 / kZoomStep, view.screenWidth / 2.0,
                                view.screenHeight / 2.0);
      return change;
    case ptc::KeyWheel:
      change.screen |= ZoomView(view, std::pow(kZoomStep, key.dy), key.sx, key.sy);
      return change;
    case ptc::KeyPinch:
      change.screen |= ZoomView(view, key.factor, key.sx, key.sy);
      return change;
    case ptc::KeyDrag:
      if (CanPan(view)) change.screen |= PanView(view, key.dx, key.dy);
      return change;
    case ptc::Key0:
      FitView(view);
      change.screen = true;
      return change;
    case ptc::Key1:
      ActualSizeView(view);
      change.screen = true;
      return change;
    case ptc::KeyPointer:
      if (key.clicks == 2 && !tapAfterOpening) {
        // Fit and 100% in turn, 100% around the tapped point.
        if (view.fitted)
          ZoomView(view, 1 / view.scale, key.sx, key.sy);
        else
          FitView(view);
        change.screen = true;
      }
      return change;
    case ptc::KeyResize:
      change.screen = true;
      return change;
    case ptc::KeyF1:
      // The instructions, from the gallery's place.
      report.viewer.view.open = false;
      report.viewer.pictures = FullPictures{};
      report.gallery.currentPicture = view.row;
      HandleNavigationKey(report, content, ptc::KeyF1);
      change.frame = true;
      return change;
    default:
      return change;
  }
}

}  // namespace

bool ShowsScreen(const Report& report) { return report.viewer.view.open || report.viewer.overview.open; }

Change HandleInput(Report& report, ptc::Surface& content, const ptc::Key& key, int screenWidth, int screenHeight,
                   ViewerClock::time_point now) {
  Viewer& viewer = report.viewer;
  const bool pointerOnly = key.code == ptc::KeyDrag || key.code == ptc::KeyWheel || key.code == ptc::KeyPinch ||
                           key.code == ptc::KeyResize || key.code == ptc::KeyHover;
  // A click's code is no letter and not Backspace: the hidden words ignore it as they do
  // any other such key, and the letters typed so far stay.
  if (!pointerOnly) HiddenWordKey(report.words, report.gallery, key.code);

  // Space starts and stops the slideshow in the gallery and the full view; any other key
  // stops it and then does what it does.
  const bool slideshowPlace = viewer.view.open || (InGallery(report) && !viewer.overview.open);
  if (key.code == ptc::KeySpace && slideshowPlace) {
    if (viewer.slideshow)
      viewer.slideshow = false;
    else
      StartSlideshow(viewer, now);
    Change change;
    if (viewer.view.open) {
      ShowFoot(viewer, now, change);
    } else {
      DrawSection(report, content);  // the frame shows again after a key, unchanged
      change.frame = true;
    }
    return change;
  }
  if (!pointerOnly) viewer.slideshow = false;

  if (viewer.overview.open) return HandleOverview(report, content, key, now);
  if (viewer.view.open) return HandleFullView(report, content, key, screenWidth, screenHeight, now);

  Change change;
  if (pointerOnly) return change;  // the frame has no use for them
  if (InGallery(report)) {
    if (key.code == ptc::KeyEnter) {
      OpenFullView(report, now);
      change.screen = viewer.view.open;
      change.frame = !viewer.view.open;
      if (!viewer.view.open) ShowPicture(report.gallery, content, PictureStay);
      return change;
    }
    if (key.code == ptc::KeyTab) {
      OpenOverviewFrom(report, screenWidth, screenHeight, false);
      change.screen = true;
      return change;
    }
    if (key.code == ptc::KeyPointer && key.y >= BandTop) {
      // The middle third of the picture opens the full view; the outer thirds step.
      const ptc::Area area = ShownPictureArea(report.gallery);
      const int x = key.x, y = key.y - BandTop;
      const int third = area.width() / 3;
      if (area.width() > 0 && x >= area.left + third && x < area.right - third && y >= area.top && y < area.bottom) {
        OpenFullView(report, now);
        viewer.openedByTap = true;
        change.screen = true;
        return change;
      }
    }
  }
  if (key.code == ptc::KeyPointer)
    HandlePointerKey(report, content, key);
  else
    HandleNavigationKey(report, content, key.code);
  change.frame = true;
  return change;
}

Change HandleTimers(Report& report, ptc::Surface& content, ViewerClock::time_point now, bool force) {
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
      ShowPicture(report.gallery, content, PictureNext);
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

void DrawScreen(Report& report, ptc::Surface& screen) {
  Viewer& viewer = report.viewer;
  if (viewer.overview.open) {
    DrawOverview(viewer.overview, screen);
    return;
  }
  FullView& view = viewer.view;
  const int row = view.row;
  const int next = StepPicture(report.gallery, row, PictureNext);
  const int prev = StepPicture(report.gallery, row, PicturePrevious);
  // Decoded at the scale the view shows: the fit, or the zoom (a new row opens fitted).
  FullPicture* picture = TakeFullPicture(viewer.pictures, report.gallery, row, next, prev, view.fitted ? 0 : view.scale,
                                         screen.width(), screen.height());
  if (picture) {
    ResizeView(view, picture->storedWidth, picture->storedHeight, screen.width(), screen.height());
    if (view.fitted) FitFullPicture(*picture, screen.width(), screen.height());
  } else {
    ResizeView(view, 0, 0, screen.width(), screen.height());
  }
  DrawFullView(view, picture, viewer.pictures, report.gallery, screen, viewer.footVisible);
}
