// The picture gallery: the fixed table's 78 pictures in five categories, or the rows of
// the archive's picture list, stepped through with wrap-around over the visible rows. Only
// the current picture and its two visible neighbours stay decoded; the neighbours are
// queued and decoded after the frame has been presented.
#include <algorithm>
#include <cstdio>
#include <string>

#include "common/content_facts.h"
#include "sections/sections.h"

namespace {

// Where a decoded picture is drawn on the content surface. A fixed-table picture fills the
// area for its width; a listed one keeps its aspect, centred in its area, at its own size
// when it fits.
ptc::Area PicturePlace(bool listed, int width, int height) {
  const ptc::Area area = PictureArea(width);
  if (!listed) return area;
  int w = width, h = height;
  if (w > area.width() || h > area.height()) {
    if (int64_t(w) * area.height() > int64_t(h) * area.width()) {
      h = std::max(1, static_cast<int>(int64_t(h) * area.width() / w));
      w = area.width();
    } else {
      w = std::max(1, static_cast<int>(int64_t(w) * area.height() / h));
      h = area.height();
    }
  }
  const int left = area.left + (area.width() - w) / 2, top = area.top + (area.height() - h) / 2;
  return {left, top, left + w, top + h};
}

// Decodes a row's picture and prepares its copy scaled to the place it will be drawn in.
void DecodePicture(PictureEntry& entry, bool listed) {
  entry.image = LoadJpeg(entry.name.c_str());
  entry.scaled.reset();
  if (!entry.image) return;
  const int width = entry.image->width(), height = entry.image->height();
  const ptc::Area place = PicturePlace(listed, width, height);
  if (place.width() == width && place.height() == height) return;
  entry.scaled = std::make_unique<ptc::Image>(place.width(), place.height(), ptc::Image::Unfilled{});
  entry.image->copy(*entry.scaled, {0, 0, width, height}, {0, 0, place.width(), place.height()});
}

void ReleasePicture(PictureEntry& entry) {
  entry.image.reset();
  entry.scaled.reset();
}

void QueuePicture(Gallery& gallery, int row) {
  if (gallery.table[row].image) return;
  // A show queues at most two rows and the shell empties the queue between shows, so the
  // queue never fills; the test only keeps a misuse from writing past it.
  if (gallery.pendingCount < static_cast<int>(gallery.pendingPictures.size()))
    gallery.pendingPictures[gallery.pendingCount++] = row;
}

}  // namespace

Gallery::Gallery() : table(PictureCount) {
  for (int row = 0; row < PictureCount; ++row) {
    table[row].name = PictureNames[row].name;
    table[row].category = PictureNames[row].category;
  }
}

bool IsPictureVisible(const Gallery& gallery, int row) {
  const int category = gallery.table[row].category;
  if (category < 2 || category > 5) return true;
  return gallery.categoryUnlocked[category - 2];
}

int StepPicture(const Gallery& gallery, int row, PictureDirection step) {
  const int count = static_cast<int>(gallery.table.size());
  const int d = step == PictureNext ? 1 : -1;
  // A list may hold only hidden rows: then there is nowhere to go.
  for (int tried = 0; tried < count; ++tried) {
    row += d;
    if (row < 0) row += count;
    row %= count;
    if (IsPictureVisible(gallery, row)) return row;
  }
  return row;
}

ptc::Area PictureArea(int width) {
  const facts::Rect area = facts::PictureAreaFor(width);
  return {area.left, area.top, area.right, area.bottom};
}

void ShowPicture(Gallery& gallery, ptc::Surface& target, PictureDirection direction) {
  if (direction != PictureStay) gallery.currentPicture = StepPicture(gallery, gallery.currentPicture, direction);
  const int current = gallery.currentPicture;
  if (current < 0 || current >= static_cast<int>(gallery.table.size())) return;
  PictureEntry& entry = gallery.table[current];
  if (!IsPictureVisible(gallery, current)) return;
  if (!entry.image) DecodePicture(entry, gallery.listed);

  const int next = StepPicture(gallery, current, PictureNext);
  const int prev = StepPicture(gallery, current, PicturePrevious);
  QueuePicture(gallery, next);
  QueuePicture(gallery, prev);

  for (int row = 0; row < static_cast<int>(gallery.table.size()); ++row)
    if (row != current && row != next && row != prev) ReleasePicture(gallery.table[row]);

  if (entry.image) {
    const ptc::Area area = PicturePlace(gallery.listed, entry.image->width(), entry.image->height());
    if (entry.scaled)
      entry.scaled->copy(target, {0, 0, area.width(), area.height()}, area);
    else
      entry.image->copy(target, {0, 0, entry.image->width(), entry.image->height()}, area);
  }
}

ptc::FrameText PictureCaption(const Gallery& gallery) {
  ptc::FrameText line;
  // A fixed-table picture carries its caption strip in its own pixels.
  if (!gallery.listed) return line;
  line.text = FootLine(gallery, gallery.currentPicture);
  line.size = 15;
  line.centreX = ContentWidth / 2;
  line.top = ContentHeight - ptc::TextHeight(line.size) - 6;
  return line;
}

void LoadPendingPictures(Gallery& gallery) {
  for (int i = 0; i < gallery.pendingCount; ++i) {
    PictureEntry& entry = gallery.table[gallery.pendingPictures[i]];
    if (!entry.image) DecodePicture(entry, gallery.listed);
  }
  gallery.pendingCount = 0;
}

int HeldPictureCount(const Gallery& gallery) {
  int held = 0;
  for (const PictureEntry& entry : gallery.table) held += entry.image != nullptr;
  return held;
}

ptc::Area ShownPictureArea(const Gallery& gallery) {
  const int row = gallery.currentPicture;
  if (row < 0 || row >= static_cast<int>(gallery.table.size()) || !gallery.table[row].image) return {};
  const ptc::Image& image = *gallery.table[row].image;
  return PicturePlace(gallery.listed, image.width(), image.height());
}

void UsePictureList(Gallery& gallery, const std::vector<ListedPicture>& pictures) {
  if (pictures.empty()) return;
  gallery.table.clear();
  for (const ListedPicture& picture : pictures) {
    PictureEntry entry;
    entry.name = picture.picture;
    entry.category = picture.category;
    entry.fullView = picture.fullView;
    entry.date = picture.date;
    entry.caption = picture.caption;
    gallery.table.push_back(std::move(entry));
  }
  gallery.listed = true;
  gallery.pendingCount = 0;
  const std::vector<int> visible = VisibleRows(gallery);
  gallery.currentPicture = visible.empty() ? 0 : visible.front();
}

bool LoadPictureList(Gallery& gallery) {
  const LoadedFile file = FileLoad(std::string(PictureListName).c_str());
  if (!file) return false;
  std::string why;
  const std::optional<std::vector<ListedPicture>> pictures =
      ParsePictureList({reinterpret_cast<const char*>(file.data.get()), file.size}, &why);
  if (!pictures) {
    std::fprintf(stderr, "%s is damaged (%s): the gallery shows the fixed table\n", PictureListName.data(),
                 why.c_str());
    return false;
  }
  UsePictureList(gallery, *pictures);
  return gallery.listed;
}

std::vector<int> VisibleRows(const Gallery& gallery) {
  std::vector<int> rows;
  for (int row = 0; row < static_cast<int>(gallery.table.size()); ++row)
    if (IsPictureVisible(gallery, row)) rows.push_back(row);
  return rows;
}

std::string PictureCounter(const Gallery& gallery, int row) {
  if (row < 0 || row >= static_cast<int>(gallery.table.size()) || !IsPictureVisible(gallery, row)) return {};
  int index = 0, count = 0;
  for (int r = 0; r < static_cast<int>(gallery.table.size()); ++r) {
    if (!IsPictureVisible(gallery, r)) continue;
    ++count;
    if (r <= row) ++index;
  }
  return std::to_string(index) + "/" + std::to_string(count);
}

std::string FootLine(const Gallery& gallery, int row) {
  std::string line = PictureCounter(gallery, row);
  if (line.empty()) return line;
  const PictureEntry& entry = gallery.table[row];
  for (const std::string* part : {&entry.caption, &entry.date}) {
    if (part->empty()) continue;
    line += "    ";
    line += *part;
  }
  return line;
}
