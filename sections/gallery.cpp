// The picture gallery: 78 pictures in five categories, stepped through with wrap-around
// over the visible rows. Only the current picture and its two visible neighbours stay
// decoded; the neighbours are queued and decoded after the frame has been presented.
#include <string>

#include "common/content_facts.h"
#include "sections/sections.h"

namespace {

// Decodes a row's picture and prepares its copy scaled to the area it will be drawn in.
void DecodePicture(PictureEntry& entry) {
  entry.image = LoadJpeg(std::string(entry.name).c_str());
  entry.scaled.reset();
  if (!entry.image) return;
  const int width = entry.image->width(), height = entry.image->height();
  const ptc::Area area = PictureArea(width);
  if (area.width() == width && area.height() == height) return;
  entry.scaled = std::make_unique<ptc::Image>(area.width(), area.height(), ptc::Image::Unfilled{});
  entry.image->copy(*entry.scaled, {0, 0, width, height}, {0, 0, area.width(), area.height()});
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

Gallery::Gallery() {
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
  const int d = step == PictureNext ? 1 : -1;
  do {
    row += d;
    if (row < 0) row += PictureCount;
    row %= PictureCount;
  } while (!IsPictureVisible(gallery, row));
  return row;
}

ptc::Area PictureArea(int width) {
  const facts::Rect area = facts::PictureAreaFor(width);
  return {area.left, area.top, area.right, area.bottom};
}

void ShowPicture(Gallery& gallery, ptc::Surface& target, PictureDirection direction) {
  if (direction != PictureStay) gallery.currentPicture = StepPicture(gallery, gallery.currentPicture, direction);
  const int current = gallery.currentPicture;
  PictureEntry& entry = gallery.table[current];
  if (!entry.image) DecodePicture(entry);

  const int next = StepPicture(gallery, current, PictureNext);
  const int prev = StepPicture(gallery, current, PicturePrevious);
  QueuePicture(gallery, next);
  QueuePicture(gallery, prev);

  for (int row = 0; row < PictureCount; ++row)
    if (row != current && row != next && row != prev) ReleasePicture(gallery.table[row]);

  if (!entry.image) return;
  const ptc::Area area = PictureArea(entry.image->width());
  if (entry.scaled)
    entry.scaled->copy(target, {0, 0, area.width(), area.height()}, area);
  else
    entry.image->copy(target, {0, 0, entry.image->width(), entry.image->height()}, area);
}

void LoadPendingPictures(Gallery& gallery) {
  for (int i = 0; i < gallery.pendingCount; ++i) {
    PictureEntry& entry = gallery.table[gallery.pendingPictures[i]];
    if (!entry.image) DecodePicture(entry);
  }
  gallery.pendingCount = 0;
}

int HeldPictureCount(const Gallery& gallery) {
  int held = 0;
  for (const PictureEntry& entry : gallery.table) held += entry.image != nullptr;
  return held;
}
