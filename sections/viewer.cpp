// The full view and the overview: the gallery's pictures at the screen's own resolution.
// The geometry (fit, zoom around a point, pan within bounds) is plain arithmetic on the
// FullView struct; drawing takes the decoded pictures and a screen surface.
#include <algorithm>
#include <cmath>

#include "sections/sections.h"

namespace {

// What LoadFullPicture gives as the eighths of a large copy standing for its original (the
// copy is no whole number of eighths of it).
constexpr int CopyEighths = 0;

// Screen pixels per picture pixel; MaxScale raises this limit for pictures whose fit is already
// larger.
constexpr double kMaxZoom = 4.0;

// Keeps the centre where the picture covers the screen wherever it is larger than it,
// and centred where it is smaller.
void ClampCentre(FullView& view) {
  const auto clampAxis = [&](double& centre, int picture, int screen) {
    // Half the screen, measured in picture pixels: a 1920 wide screen at scale 2 gives 480, so a
    // 1600 wide picture keeps its centre between 480 and 1120.
    const double half = screen / (2 * view.scale);
    // This branch also keeps the bounds of std::clamp in order: half passes picture - half as soon
    // as the scaled picture is smaller than the screen.
    if (picture * view.scale <= screen)
      centre = picture / 2.0;
    else
      centre = std::clamp(centre, half, picture - half);
  };
  clampAxis(view.centreX, view.pictureWidth, view.screenWidth);
  clampAxis(view.centreY, view.pictureHeight, view.screenHeight);
}

// A large picture stops shrinking at its fit; a small one, whose fit enlarges it, may still go
// down to actual size.
double MinScale(const FullView& view) { return std::min(FitScale(view), 1.0); }

// An area of the stored picture in the pixels of its decoded copy (the same when it was
// decoded at full size).
ptc::Area DecodedArea(const FullPicture& picture, const ptc::Area& stored) {
  const int w = picture.image->width(), h = picture.image->height();
  if (w == picture.storedWidth && h == picture.storedHeight) return stored;
  const double kx = double(w) / picture.storedWidth, ky = double(h) / picture.storedHeight;
  ptc::Area area;
  area.left = std::clamp(static_cast<int>(std::floor(stored.left * kx)), 0, w - 1);
  area.top = std::clamp(static_cast<int>(std::floor(stored.top * ky)), 0, h - 1);
  area.right = std::clamp(static_cast<int>(std::ceil(stored.right * kx - 1e-9)), area.left + 1, w);
  area.bottom = std::clamp(static_cast<int>(std::ceil(stored.bottom * ky - 1e-9)), area.top + 1, h);
  return area;
}

}  // namespace

double FitScale(const FullView& view) {
  // Empty sizes would divide by zero, so they get a neutral scale.
  if (view.pictureWidth <= 0 || view.pictureHeight <= 0 || view.screenWidth <= 0 || view.screenHeight <= 0) return 1;
  // The smaller ratio lets both axes fit: 4000x3000 on 1920x1080 gives 0.48 and 0.36, so 0.36. The
  // result passes 1 for pictures smaller than the screen.
  return std::min(double(view.screenWidth) / view.pictureWidth, double(view.screenHeight) / view.pictureHeight);
}

// A 100x100 picture on 1920x1080 fits at 10.8, above kMaxZoom; without the max, fitting would
// exceed the zoom limit.
double MaxScale(const FullView& view) { return std::max(kMaxZoom, FitScale(view)); }

void ResizeView(FullView& view, int pictureWidth, int pictureHeight, int screenWidth, int screenHeight) {
  // Compared before the fields are overwritten. Another picture of the same size does not count as
  // new, so a zoomed view keeps its place across it.
  const bool newPicture = pictureWidth != view.pictureWidth || pictureHeight != view.pictureHeight;
  view.pictureWidth = pictureWidth;
  view.pictureHeight = pictureHeight;
  view.screenWidth = screenWidth;
  view.screenHeight = screenHeight;
  if (view.fitted) {
    FitView(view);
    return;
  }
  // The old centre is a point in a picture of another size, so it means nothing here.
  if (newPicture) {
    view.centreX = pictureWidth / 2.0;
    view.centreY = pictureHeight / 2.0;
  }
  // The limits depend on the sizes just stored, and ClampCentre divides by the scale, so the scale
  // has to be settled first.
  view.scale = std::clamp(view.scale, MinScale(view), MaxScale(view));
  ClampCentre(view);
}

// Works from the sizes already in the view, so ResizeView stores them before calling it.
void FitView(FullView& view) {
  view.fitted = true;
  view.scale = FitScale(view);
  view.centreX = view.pictureWidth / 2.0;
  view.centreY = view.pictureHeight / 2.0;
}

void ActualSizeView(FullView& view) {
  // Cleared even where the fit happens to be 1, so a later ResizeView keeps actual size instead of
  // refitting.
  view.fitted = false;
  view.scale = 1;
  ClampCentre(view);
}

// Zooms around the screen point (x, y). Returns false, with the view untouched, when the limits
// leave the scale as it was.
bool ZoomView(FullView& view, double factor, double x, double y) {
  const double scale = std::clamp(view.scale * factor, MinScale(view), MaxScale(view));
  if (scale == view.scale) return false;
  // The picture point under (x, y) stays there.
  const double px = view.centreX + (x - view.screenWidth / 2.0) / view.scale;
  // With the screen 1080 high, centreY 1000 and y 810, going from scale 1 to 2 gives py = 1270 and
  // a new centreY of 1270 - 135 = 1135.
  const double py = view.centreY + (y - view.screenHeight / 2.0) / view.scale;
  view.scale = scale;
  view.centreX = px - (x - view.screenWidth / 2.0) / scale;
  view.centreY = py - (y - view.screenHeight / 2.0) / scale;
  // Zooming back to the fit makes later resizes refit. The tolerance absorbs rounding from
  // repeated multiplication.
  view.fitted = std::abs(scale - FitScale(view)) < 1e-9;
  // Near the picture's edges this takes precedence over holding the point under (x, y).
  ClampCentre(view);
  return true;
}

bool PanView(FullView& view, double dx, double dy) {
  const double x = view.centreX, y = view.centreY;
  // The picture follows the drag, so the centre moves the other way; 30 screen pixels at scale 2
  // are 15 picture pixels.
  view.centreX -= dx / view.scale;
  view.centreY -= dy / view.scale;
  ClampCentre(view);
  // Compared after clamping, so a drag against an edge reports no change and needs no redraw.
  return x != view.centreX || y != view.centreY;
}

bool CanPan(const FullView& view) {
  // The half pixel of slack keeps rounding in a fitted scale from making the picture look larger
  // than the screen.
  return view.pictureWidth * view.scale > view.screenWidth + 0.5 ||
         view.pictureHeight * view.scale > view.screenHeight + 0.5;
}

ViewPlacement PlaceView(const FullView& view) {
  ViewPlacement place;
  if (view.pictureWidth <= 0 || view.pictureHeight <= 0) return place;
  // Each axis is settled alone: a wide picture can be cropped across while it is shown whole from
  // top to bottom.
  const auto axis = [&](double centre, int picture, int screen, int& srcLow, int& srcHigh, int& dstLow, int& dstHigh) {
    // The picture's edges on the screen, and the part of the picture on it.
    const double low = screen / 2.0 - centre * view.scale;
    const double high = low + picture * view.scale;
    if (low >= 0 && high <= screen) {
      srcLow = 0;
      srcHigh = picture;
      dstLow = static_cast<int>(std::lround(low));
      // At least one pixel remains, even for a picture so thin that both edges round to the same
      // place.
      dstHigh = std::max(dstLow + 1, std::min(screen, static_cast<int>(std::lround(high))));
      return;
    }
    // For a 1600 wide picture at scale 2 with centre 600 on a 1920 screen, low is -240, so the
    // visible part runs from 120 to 1080.
    const double first = std::max(0.0, -low / view.scale),
                 last = std::min<double>(picture, (screen - low) / view.scale);
    // Rounded outwards to whole pixels, so those partly on the screen are included; the clamps
    // keep the range inside the picture and never empty.
    srcLow = std::clamp(static_cast<int>(std::floor(first)), 0, picture - 1);
    srcHigh = std::clamp(static_cast<int>(std::ceil(last)), srcLow + 1, picture);
    // Computed from the rounded source edges, which may lie just off the screen, hence the clamp
    // to it.
    dstLow = std::clamp(static_cast<int>(std::lround(low + srcLow * view.scale)), 0, screen);
    dstHigh = std::clamp(static_cast<int>(std::lround(low + srcHigh * view.scale)), dstLow, screen);
  };
  axis(view.centreX, view.pictureWidth, view.screenWidth, place.source.left, place.source.right, place.destination.left,
       place.destination.right);
  axis(view.centreY, view.pictureHeight, view.screenHeight, place.source.top, place.source.bottom,
       place.destination.top, place.destination.bottom);
  return place;
}

namespace {

// What a full view wants decoded: the shown size of a stored picture at a scale (0: the fit
// to a screen), never more than the stored size.
struct FullWant {
  double scale;
  int screenWidth, screenHeight;
};

ShownSize FullShownSize(int width, int height, const void* context) {
  const FullWant& want = *static_cast<const FullWant*>(context);
  double scale = want.scale;
  if (scale <= 0) {
    FullView fit;
    ResizeView(fit, width, height, want.screenWidth, want.screenHeight);
    scale = fit.scale;
  }
  scale = std::min(scale, 1.0);
  return {static_cast<int>(std::min<double>(width, std::ceil(width * scale - 1e-9))),
          static_cast<int>(std::min<double>(height, std::ceil(height * scale - 1e-9)))};
}

// Whether a held picture serves what is wanted: a zoom, when it shows the zoom with its own
// pixels (or the most the file has); the fit, when it was decoded at the fit's own scale,
// so that a fitted picture looks the same whatever zoom came before and a zoom's large
// decode is not kept for it.
bool DecodedAsWanted(const FullPicture& picture, const FullWant& want, bool zoomsIntoOriginal) {
  const ShownSize size = FullShownSize(picture.storedWidth, picture.storedHeight, &want);
  if (zoomsIntoOriginal) {
    // The fit from the large copy, not from a zoom's decode of the original; a zoom from
    // whichever has its pixels.
    const bool covers = picture.image->width() >= size.width && picture.image->height() >= size.height;
    return want.scale <= 0 ? covers && !picture.fromOriginal : covers || picture.fromOriginal;
  }
  if (want.scale <= 0)
    return picture.eighths == EighthsFor(picture.storedWidth, picture.storedHeight, size.width, size.height);
  if (picture.eighths >= 8) return true;
  return picture.image->width() >= size.width && picture.image->height() >= size.height;
}

bool ZoomsIntoOriginal(const PictureEntry& row) {
  const ListedPicture& entry = row.facts;
  return !entry.original.empty() && entry.originalWidth > 0 && entry.originalHeight > 0;
}

// The large copy's shown size for a want in the original's pixels: the same part of the
// picture, at the copy's own scale.
struct CopyWant {
  FullWant want;
  int originalWidth;
};
ShownSize CopyShownSize(int width, int height, const void* context) {
  const CopyWant& copy = *static_cast<const CopyWant*>(context);
  FullWant want = copy.want;
  if (want.scale > 0) want.scale *= static_cast<double>(copy.originalWidth) / std::max(width, 1);
  return FullShownSize(width, height, &want);
}

void DecodeFullPicture(const ContentSource& source, FullPicture& slot, const PictureEntry& entry,
                       const FullWant& want) {
  ShownJpeg shown = LoadFullPicture(source, entry, want.scale, want.screenWidth, want.screenHeight);
  slot.fromOriginal = ZoomsIntoOriginal(entry) && shown.image && shown.eighths != CopyEighths;
  slot.image = std::move(shown.image);
  slot.storedWidth = shown.storedWidth;
  slot.storedHeight = shown.storedHeight;
  slot.eighths = shown.eighths;
  slot.fitted.reset();
  slot.fittedWidth = slot.fittedHeight = 0;
}

}  // namespace

ShownJpeg LoadFullPicture(const ContentSource& source, const PictureEntry& row, double scale, int screenWidth,
                          int screenHeight) {
  const ListedPicture& entry = row.facts;
  const FullWant want{scale, screenWidth, screenHeight};
  const std::string large = FullViewName(row);
  if (ZoomsIntoOriginal(row)) {
    // The view is in the original's pixels; the large copy serves while it has the pixels the
    // view asks for, the original (within the pictures' memory budget) past them.
    const CopyWant copyWant{want, entry.originalWidth};
    ShownJpeg copy = LoadJpegForShowing(source, large.c_str(), CopyShownSize, &copyWant);
    const ShownSize needed = FullShownSize(entry.originalWidth, entry.originalHeight, &want);
    if (copy.image && (copy.image->width() < needed.width || copy.image->height() < needed.height)) {
      ShownJpeg own = LoadJpegForShowing(source, entry.original.c_str(), FullShownSize, &want);
      if (own.image && own.storedWidth == entry.originalWidth && own.storedHeight == entry.originalHeight) return own;
    }
    if (copy.image) {
      copy.storedWidth = entry.originalWidth;
      copy.storedHeight = entry.originalHeight;
      copy.eighths = CopyEighths;
      return copy;
    }
  }
  // An archive of the built-in rows rarely has the large copy: ask for it only where it is.
  if (ShownJpeg shown = LoadJpegForShowing(source, large.c_str(), FullShownSize, &want); shown.image) return shown;
  return LoadJpegForShowing(source, entry.picture.c_str(), FullShownSize, &want);
}

FullPicture* TakeFullPicture(FullPictures& pictures, const Gallery& gallery, int row, int keepA, int keepB,
                             double scale, int screenWidth, int screenHeight) {
  if (row < 0 || row >= static_cast<int>(gallery.table.size())) return nullptr;
  const FullWant want{scale, screenWidth, screenHeight};
  for (FullPicture& slot : pictures.slots) {
    if (slot.row != row) continue;
    if (!slot.image) return nullptr;
    // A zoom past the held decode, or back to the fit: the same picture again, at the
    // scale it now needs.
    if (!DecodedAsWanted(slot, want, ZoomsIntoOriginal(gallery.table[row])))
      DecodeFullPicture(*gallery.source, slot, gallery.table[row], want);
    return slot.image ? &slot : nullptr;
  }
  // The slot to reuse: one that holds none of the rows still wanted.
  FullPicture* free = nullptr;
  for (FullPicture& slot : pictures.slots)
    if (slot.row != keepA && slot.row != keepB) free = &slot;
  if (!free) free = &pictures.slots.back();
  *free = FullPicture{};
  free->row = row;
  DecodeFullPicture(*gallery.source, *free, gallery.table[row], want);
  return free->image ? free : nullptr;
}

void FitFullPicture(FullPicture& picture, int screenWidth, int screenHeight) {
  if (!picture.image) return;
  FullView fit;
  ResizeView(fit, picture.storedWidth, picture.storedHeight, screenWidth, screenHeight);
  const ViewPlacement place = PlaceView(fit);
  const int w = place.destination.width(), h = place.destination.height();
  if (picture.fitted && picture.fittedWidth == w && picture.fittedHeight == h) return;
  picture.fitted.reset();
  picture.fittedWidth = w;
  picture.fittedHeight = h;
  if (w == picture.image->width() && h == picture.image->height()) return;
  picture.fitted = std::make_unique<ptc::Image>(w, h, ptc::Image::Unfilled{});
  picture.image->copy(*picture.fitted, {0, 0, picture.image->width(), picture.image->height()}, {0, 0, w, h});
}

void DrawFullView(const FullView& view, const FullPicture* picture, FullPictures& pictures, const Gallery& gallery,
                  ptc::Surface& screen, bool footVisible) {
  const int sw = screen.width(), sh = screen.height();
  uint32_t* pixels = screen.pixels();
  // Black around the picture; the picture's own area is written whole below.
  ptc::Area to{};
  const ViewPlacement place = picture && picture->image ? PlaceView(view) : ViewPlacement{};
  if (place.destination.width() > 0 && place.destination.height() > 0) to = place.destination;
  for (int y = 0; y < sh; ++y) {
    uint32_t* row = pixels + size_t(y) * sw;
    if (y < to.top || y >= to.bottom) {
      std::fill_n(row, sw, 0u);
    } else {
      std::fill(row, row + to.left, 0u);
      std::fill(row + to.right, row + sw, 0u);
    }
  }
  if (picture && picture->image) {
    if (to.width() > 0 && to.height() > 0) {
      if (picture->fitted && view.fitted && picture->fittedWidth == to.width() && picture->fittedHeight == to.height())
        picture->fitted->copy(screen, {0, 0, to.width(), to.height()}, to);
      else
        picture->image->copy(screen, DecodedArea(*picture, place.source), to);
    }
  }
  if (!footVisible) return;
  const int size = std::max(14, sh / 42);
  // The whole caption, wrapped, in at most a third of the screen's height: only the lines
  // shown are measured and drawn, so a long caption costs what it shows.
  const int lineHeight = ptc::TextHeight(size);
  const int most = std::max(1, sh / 3 / std::max(lineHeight, 1));
  const std::vector<std::string> lines = WrappedFootLines(gallery, view.row, size, sw - 2 * size, most);
  if (lines != pictures.footText || size != pictures.footSize) {
    pictures.foot.clear();
    for (const std::string& line : lines) pictures.foot.push_back(ptc::RenderText(line, size));
    pictures.footText = lines;
    pictures.footSize = size;
  }
  const int top = sh - static_cast<int>(lines.size()) * lineHeight - size / 2;
  // A dark band under the lines keeps them readable over any picture.
  for (int y = std::max(0, top - size / 4); y < sh; ++y)
    for (uint32_t *p = pixels + size_t(y) * sw, *end = p + sw; p != end; ++p) *p = (*p >> 2) & 0x3f3f3f;
  for (size_t i = 0; i < pictures.foot.size(); ++i)
    ptc::DrawTextMask(screen, size, top + static_cast<int>(i) * lineHeight, pictures.foot[i], 0xf0f0f0);
}

// ---- overview ----

OverviewGrid OverviewLayout(int count, int screenWidth, int screenHeight) {
  OverviewGrid grid;
  count = std::max(count, 1);
  // The most columns whose square cells let every thumbnail fit, as large as they go.
  // Past the screen's width in columns a cell has no pixel left, so no such count wins.
  int best = 1;
  const int most = std::min(count, std::max(1, screenWidth));
  for (int columns = 1; columns <= most; ++columns) {
    const int rows = (count + columns - 1) / columns;
    const int cell = std::min(screenWidth / columns, screenHeight / rows);
    const int bestRows = (count + best - 1) / best;
    if (cell > std::min(screenWidth / best, screenHeight / bestRows)) best = columns;
  }
  grid.columns = best;
  grid.rows = (count + best - 1) / best;
  grid.cell = std::max(1, std::min(screenWidth / grid.columns, screenHeight / grid.rows));
  grid.left = (screenWidth - grid.cell * grid.columns) / 2;
  grid.top = (screenHeight - grid.cell * grid.rows) / 2;
  return grid;
}

namespace {

const OverviewGrid& GridOf(const Overview& overview) {
  Overview::GridCache& cache = overview.layout;
  const int count = static_cast<int>(overview.rows.size());
  if (cache.count != count || cache.width != overview.screenWidth || cache.height != overview.screenHeight) {
    cache.grid = OverviewLayout(count, overview.screenWidth, overview.screenHeight);
    cache.count = count;
    cache.width = overview.screenWidth;
    cache.height = overview.screenHeight;
  }
  return cache.grid;
}

}  // namespace

void OpenOverview(Overview& overview, const Gallery& gallery, int screenWidth, int screenHeight) {
  const std::vector<int> rows = VisibleRows(gallery);
  // Thumbnails are matched to rows by index and sized for the cell, so a change in either the rows
  // or the screen discards them; otherwise reopening reuses them.
  if (rows != overview.rows || screenWidth != overview.screenWidth || screenHeight != overview.screenHeight) {
    overview.rows = rows;
    overview.thumbs.clear();
    overview.thumbs.resize(rows.size());
    overview.next = 0;
    overview.screenWidth = screenWidth;
    overview.screenHeight = screenHeight;
  }
  overview.open = true;
  const auto it = std::find(rows.begin(), rows.end(), gallery.currentPicture);
  overview.mark = it == rows.end() ? 0 : static_cast<int>(it - rows.begin());
}

bool MoveOverviewMark(Overview& overview, int dx, int dy) {
  const int count = static_cast<int>(overview.rows.size());
  if (count == 0) return false;
  const OverviewGrid& grid = GridOf(overview);
  const int mark = std::clamp(overview.mark + dx + dy * grid.columns, 0, count - 1);
  if (mark == overview.mark) return false;
  overview.mark = mark;
  return true;
}

int OverviewCellAt(const Overview& overview, int x, int y) {
  const int count = static_cast<int>(overview.rows.size());
  const OverviewGrid& grid = GridOf(overview);
  if (x < grid.left || y < grid.top) return -1;
  const int column = (x - grid.left) / grid.cell, row = (y - grid.top) / grid.cell;
  if (column >= grid.columns || row >= grid.rows) return -1;
  const int index = row * grid.columns + column;
  return index < count ? index : -1;
}

bool MakeNextThumbnail(Overview& overview, const Gallery& gallery) {
  const int count = static_cast<int>(overview.rows.size());
  while (overview.next < count && overview.thumbs[overview.next]) ++overview.next;
  if (overview.next >= count) return false;
  const int index = overview.next++;
  const OverviewGrid& grid = GridOf(overview);
  const int room = std::max(1, grid.cell - std::max(4, grid.cell / 16));
  const ListedPicture& entry = gallery.table[overview.rows[index]].facts;
  // The thumbnail's size for a stored size: the whole picture in room x room.
  const auto thumbSize = [](int w, int h, const void* context) {
    const int side = *static_cast<const int*>(context);
    const double scale = std::min(double(side) / w, double(side) / h);
    return ShownSize{std::max(1, static_cast<int>(w * scale)), std::max(1, static_cast<int>(h * scale))};
  };
  ShownJpeg shown = LoadJpegForShowing(*gallery.source, entry.picture.c_str(), thumbSize, &room);
  if (!shown.image) {
    overview.thumbs[index] = std::make_unique<ptc::Image>(1, 1);  // nothing to show: stays dark
    return true;
  }
  const ShownSize size = thumbSize(shown.storedWidth, shown.storedHeight, &room);
  ImagePtr& picture = shown.image;
  if (picture->width() == size.width && picture->height() == size.height) {
    overview.thumbs[index] = std::move(picture);
    return true;
  }
  auto thumb = std::make_unique<ptc::Image>(size.width, size.height, ptc::Image::Unfilled{});
  picture->copy(*thumb, {0, 0, picture->width(), picture->height()}, {0, 0, size.width, size.height});
  overview.thumbs[index] = std::move(thumb);
  return true;
}

void DrawOverview(const Overview& overview, ptc::Surface& screen) {
  std::fill_n(screen.pixels(), size_t(screen.width()) * screen.height(), 0u);
  const int count = static_cast<int>(overview.rows.size());
  // Laid out from the surface, while OverviewCellAt uses the size stored by OpenOverview; the two
  // agree only while those sizes match.
  const OverviewGrid grid = OverviewLayout(count, screen.width(), screen.height());
  uint32_t* pixels = screen.pixels();
  const auto fill = [&](int left, int top, int right, int bottom, uint32_t colour) {
    // Clipped here because the cells can reach past the screen when there are very many.
    left = std::max(left, 0), top = std::max(top, 0);
    right = std::min(right, screen.width()), bottom = std::min(bottom, screen.height());
    for (int y = top; y < bottom; ++y)
      std::fill(pixels + size_t(y) * screen.width() + left, pixels + size_t(y) * screen.width() + right, colour);
  };
  for (int i = 0; i < count; ++i) {
    const int cx = grid.left + (i % grid.columns) * grid.cell, cy = grid.top + (i / grid.columns) * grid.cell;
    // Painted before the thumbnail, which covers the middle and leaves the mark as a frame.
    if (i == overview.mark) fill(cx, cy, cx + grid.cell, cy + grid.cell, 0xe0e0e0);
    const ptc::Image* thumb = i < static_cast<int>(overview.thumbs.size()) ? overview.thumbs[i].get() : nullptr;
    // A grey square stands in until the thumbnail is made, or when it was made for larger cells
    // than these.
    if (!thumb || thumb->width() > grid.cell || thumb->height() > grid.cell) {
      const int inset = std::max(4, grid.cell / 16);
      fill(cx + inset, cy + inset, cx + grid.cell - inset, cy + grid.cell - inset, 0x202020);
      continue;
    }
    const int x = cx + (grid.cell - thumb->width()) / 2, y = cy + (grid.cell - thumb->height()) / 2;
    thumb->copy(screen, {0, 0, thumb->width(), thumb->height()}, {x, y, x + thumb->width(), y + thumb->height()});
  }
}
