// The picture gallery: the rows of the archive's picture list, or the built-in list's 78
// pictures in five categories, stepped through with wrap-around over the visible rows. Only
// the current picture and its two visible neighbours stay decoded; the neighbours are
// queued and decoded after the frame has been presented.
#include <algorithm>
#include <cstdio>
#include <string>

#include "common/content_facts.h"
#include "sections/sections.h"

namespace {

// Where a decoded picture is drawn on the content surface. One placed by its width fills
// the area for its width; one placed in the band keeps its aspect, centred in the band
// above its caption lines, at its own size when it fits and as large as the band allows
// when it does not.
ptc::Area PicturePlace(const ListedPicture& facts, int width, int height, int captionLines) {
  if (facts.placement == PicturePlacement::AreaForWidth) return PictureArea(width);
  const ptc::Area area = ListedPictureArea(captionLines);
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

// Decodes a row's picture at the size it is drawn at (or the least DCT scale above it) and
// prepares its copy scaled to the place it will be drawn in.
void DecodePicture(const ContentSource& source, PictureEntry& entry, int captionLines) {
  entry.scaled.reset();
  struct Where {
    const ListedPicture* facts;
    int captionLines;
  } const where{&entry.facts, captionLines};
  ShownJpeg shown = LoadJpegForShowing(
      source, entry.facts.picture.c_str(),
      [](int width, int height, const void* context) {
        const Where& w = *static_cast<const Where*>(context);
        const ptc::Area place = PicturePlace(*w.facts, width, height, w.captionLines);
        return ShownSize{place.width(), place.height()};
      },
      &where);
  entry.image = std::move(shown.image);
  if (!entry.image) return;
  entry.width = shown.storedWidth;
  entry.height = shown.storedHeight;
  const int width = entry.image->width(), height = entry.image->height();
  const ptc::Area place = PicturePlace(entry.facts, entry.width, entry.height, captionLines);
  if (place.width() == width && place.height() == height) return;
  entry.scaled = std::make_unique<ptc::Image>(place.width(), place.height(), ptc::Image::Unfilled{});
  entry.image->copy(*entry.scaled, {0, 0, width, height}, {0, 0, place.width(), place.height()});
}

bool IsHeld(const PictureEntry& entry) { return entry.image || entry.scaled; }

bool InTable(const Gallery& gallery, int row) { return row >= 0 && row < static_cast<int>(gallery.table.size()); }

}  // namespace

Gallery::Gallery() {
  for (ListedPicture& picture : BuiltInPictureList()) table.emplace_back().facts = std::move(picture);
}

bool IsPictureVisible(const Gallery& gallery, int row) {
  const int hidden = facts::HiddenIndex(gallery.table[row].facts.category);
  return hidden < 0 || gallery.categoryUnlocked[static_cast<size_t>(hidden)];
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

int CaptionTop(int lines) { return ContentHeight - std::max(lines, 1) * ptc::TextHeight(CaptionSize) - 6; }

ptc::Area ListedPictureArea(int captionLines) {
  return {0, 0, facts::ListedBandWidth, std::min(facts::ListedBandHeight, CaptionTop(captionLines) - 4)};
}

int CaptionLineCount(const Gallery& gallery, int row) {
  if (gallery.table[row].facts.captionInPixels) return 1;
  return std::max<int>(
      1, static_cast<int>(WrappedFootLines(gallery, row, CaptionSize, CaptionWidth, CaptionMaxLines).size()));
}

ptc::Area PictureArea(int width) {
  const facts::Rect area = facts::PictureAreaFor(width);
  return {area.left, area.top, area.right, area.bottom};
}

namespace {

void DrawListProblem(const Gallery& gallery, ptc::Surface& target) {
  if (gallery.listProblem.empty()) return;
  const int margin = 8;
  ptc::DrawShadowedText(target, margin, ListProblemTop,
                        FitText(gallery.listProblem, ListProblemSize, target.width() - 2 * margin), ListProblemSize,
                        0xffd040);
}

}  // namespace

PictureChange ChangePicture(Gallery& gallery, PictureDirection direction) {
  PictureChange change;
  const int before = gallery.currentPicture;
  if (direction != PictureStay) gallery.currentPicture = StepPicture(gallery, gallery.currentPicture, direction);
  change.moved = gallery.currentPicture != before;
  const int current = gallery.currentPicture;
  if (!InTable(gallery, current) || !IsPictureVisible(gallery, current)) return change;
  change.current = current;
  change.decodeCurrent = !gallery.table[current].image;
  const int next = StepPicture(gallery, current, PictureNext);
  const int prev = StepPicture(gallery, current, PicturePrevious);
  for (const int row : {next, prev}) {
    if (row == current || gallery.table[row].image) continue;
    if (change.aheadCount == 1 && change.ahead[0] == row) continue;
    change.ahead[change.aheadCount++] = row;
  }
  for (int row = 0; row < static_cast<int>(gallery.table.size()); ++row)
    if (row != current && row != next && row != prev && IsHeld(gallery.table[row])) change.release.push_back(row);
  return change;
}

void DecodePictureRow(Gallery& gallery, int row) {
  if (!InTable(gallery, row) || gallery.table[row].image) return;
  DecodePicture(*gallery.source, gallery.table[row], CaptionLineCount(gallery, row));
}

void ReleasePictureRows(Gallery& gallery, std::span<const int> rows) {
  for (const int row : rows) {
    if (!InTable(gallery, row)) continue;
    gallery.table[row].image.reset();
    gallery.table[row].scaled.reset();
  }
}

void QueuePicturesAhead(Gallery& gallery, const PictureChange& change) {
  for (int i = 0; i < change.aheadCount; ++i) {
    // A change asks for at most two rows and the shell empties the queue between shows, so
    // the queue never fills; the test only keeps a misuse from writing past it.
    if (gallery.pendingCount < static_cast<int>(gallery.pendingPictures.size()))
      gallery.pendingPictures[gallery.pendingCount++] = change.ahead[i];
  }
}

void DrawPicture(const Gallery& gallery, ptc::Surface& target) {
  const int current = gallery.currentPicture;
  if (InTable(gallery, current) && IsPictureVisible(gallery, current)) {
    const PictureEntry& entry = gallery.table[current];
    if (entry.image) {
      const ptc::Area area = PicturePlace(entry.facts, entry.width, entry.height, CaptionLineCount(gallery, current));
      if (entry.scaled && entry.scaled->width() == area.width() && entry.scaled->height() == area.height())
        entry.scaled->copy(target, {0, 0, area.width(), area.height()}, area);
      else
        entry.image->copy(target, {0, 0, entry.image->width(), entry.image->height()}, area);
    }
  }
  DrawListProblem(gallery, target);
}

void ShowPicture(Gallery& gallery, ptc::Surface& target, PictureDirection direction) {
  const PictureChange change = ChangePicture(gallery, direction);
  ReleasePictureRows(gallery, change.release);
  if (change.decodeCurrent) DecodePictureRow(gallery, change.current);
  QueuePicturesAhead(gallery, change);
  DrawPicture(gallery, target);
}

std::vector<ptc::FrameText> PictureCaption(const Gallery& gallery) {
  std::vector<ptc::FrameText> lines;
  // A picture of the built-in rows carries its caption strip in its own pixels.
  const int row = gallery.currentPicture;
  if (InTable(gallery, row) && gallery.table[row].facts.captionInPixels) return lines;
  const std::vector<std::string> texts =
      WrappedFootLines(gallery, gallery.currentPicture, CaptionSize, CaptionWidth, CaptionMaxLines);
  int top = CaptionTop(static_cast<int>(texts.size()));
  for (const std::string& text : texts) {
    ptc::FrameText line;
    line.size = CaptionSize;
    line.text = text;
    line.centreX = ContentWidth / 2;
    line.top = top;
    top += ptc::TextHeight(CaptionSize);
    lines.push_back(std::move(line));
  }
  return lines;
}

void LoadPendingPictures(Gallery& gallery) {
  for (int i = 0; i < gallery.pendingCount; ++i) {
    DecodePictureRow(gallery, gallery.pendingPictures[i]);
  }
  gallery.pendingCount = 0;
}

std::string FullViewName(const PictureEntry& entry) {
  return entry.facts.fullView.empty() ? FixedTableFullViewName(entry.facts.picture) : entry.facts.fullView;
}

std::vector<std::string> PicturesAhead(const Gallery& gallery, int row, bool fullView) {
  std::vector<std::string> names;
  const int count = static_cast<int>(gallery.table.size());
  if (row < 0 || row >= count || !IsPictureVisible(gallery, row)) return names;
  const int next = StepPicture(gallery, row, PictureNext);
  const int prev = StepPicture(gallery, row, PicturePrevious);
  std::vector<int> rows{next, prev};
  if (!fullView) rows.push_back(StepPicture(gallery, next, PictureNext));
  for (const int ahead : rows) {
    if (ahead == row) continue;
    std::string name = fullView ? FullViewName(gallery.table[ahead]) : gallery.table[ahead].facts.picture;
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
  }
  return names;
}

int HeldPictureCount(const Gallery& gallery) {
  int held = 0;
  for (const PictureEntry& entry : gallery.table) held += entry.image != nullptr;
  return held;
}

ptc::Area ShownPictureArea(const Gallery& gallery) {
  const int row = gallery.currentPicture;
  if (row < 0 || row >= static_cast<int>(gallery.table.size()) || !gallery.table[row].image) return {};
  const PictureEntry& entry = gallery.table[row];
  return PicturePlace(entry.facts, entry.width, entry.height, CaptionLineCount(gallery, row));
}

void UsePictureList(Gallery& gallery, const std::vector<ListedPicture>& pictures) {
  if (pictures.empty()) return;
  gallery.table.clear();
  gallery.table.reserve(pictures.size());
  for (const ListedPicture& picture : pictures) gallery.table.emplace_back().facts = picture;
  gallery.pendingCount = 0;
  const std::vector<int> visible = VisibleRows(gallery);
  gallery.currentPicture = visible.empty() ? 0 : visible.front();
}

bool LoadPictureList(Gallery& gallery) {
  gallery.listProblem.clear();
  const LoadResult loaded = gallery.source->Load(PictureListName, PictureListMaxBytes);
  const LoadedFile& file = loaded.file;
  const LoadFailure failure = loaded.failure;
  std::string problem;
  if (!file) {
    if (failure == LoadFailure::Missing) return false;
    problem = failure == LoadFailure::TooLarge ? std::string(PictureListName) + " is too large: more than " +
                                                     std::to_string(PictureListMaxBytes >> 20) + " MiB"
              : failure == LoadFailure::Damaged ? std::string(PictureListName) + " is damaged: its data cannot be read"
                                                : std::string(PictureListName) + " cannot be read: " + loaded.reason;
  } else {
    std::string why;
    const std::optional<std::vector<ListedPicture>> pictures =
        ParsePictureList({reinterpret_cast<const char*>(file.data.get()), file.size}, &why);
    if (pictures) {
      UsePictureList(gallery, *pictures);
      return !pictures->empty();
    }
    problem = std::string(PictureListName) + " is damaged: " + why;
  }
  std::fprintf(stderr, "%s; the gallery shows the fixed table\n", problem.c_str());
  gallery.listProblem = std::move(problem);
  return false;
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
  const ListedPicture& entry = gallery.table[row].facts;
  const std::string facts = ShownFacts(entry);
  for (const std::string* part : {&entry.caption, &facts}) {
    if (part->empty()) continue;
    line += "    ";
    line += *part;
  }
  return line;
}

std::string FitText(std::string_view text, int size, int width) {
  if (width <= 0) return {};
  const std::string_view mark = CaptionCutMark;
  // Where the text may be cut, found only as far as the search goes: code point boundaries
  // with the compiled glyphs; with shaped text its cluster boundaries (a joined word, a
  // syllable or an emoji sequence is never cut inside), from a start twice as long each
  // time more are needed, the last two of a start left out as the rest may join them.
  // ends[n] is where the first n pieces end.
  const bool shaped = ptc::TextFacesInUse();
  std::vector<size_t> ends{0};
  size_t examined = 0;
  const auto end = [&](size_t points) {
    while (ends.size() <= points && ends.back() < text.size()) {
      if (!shaped) {
        ends.push_back(picture_list_detail::NextCodePoint(text, ends.back()));
        continue;
      }
      examined = std::min(text.size(), std::max<size_t>(256, examined * 2));
      ends = ptc::TextCuts(text.substr(0, examined), size);
      if (examined < text.size()) ends.resize(std::max<size_t>(1, ends.size() - 2));
    }
    return ends[std::min(points, ends.size() - 1)];
  };
  const auto cutFits = [&](size_t points) {
    std::string cut(text.substr(0, end(points)));
    cut += mark;
    return ptc::TextWidth(cut, size) <= width;
  };
  // Doubling finds a count that fits cut and one that does not (or the whole text), then
  // halving finds the largest that fits; every measure is of a prefix no longer than twice
  // the part kept.
  size_t fits = 0, tooMany = 0;
  for (size_t points = 16;; points *= 2) {
    if (end(points) == text.size()) {
      if (ptc::TextWidth(text, size) <= width) return std::string(text);
      tooMany = ends.size() - 1;
      break;
    }
    if (!cutFits(points)) {
      tooMany = points;
      break;
    }
    fits = points;
  }
  while (tooMany - fits > 1) {
    const size_t middle = fits + (tooMany - fits) / 2;
    (cutFits(middle) ? fits : tooMany) = middle;
  }
  if (fits == 0 && !cutFits(0)) return {};
  std::string kept(text.substr(0, end(fits)));
  kept += mark;
  return kept;
}

std::vector<std::string> WrappedFootLines(const Gallery& gallery, int row, int size, int width, int maxLines) {
  std::vector<std::string> lines;
  const std::string counter = PictureCounter(gallery, row);
  if (counter.empty() || maxLines < 1 || width <= 0) return lines;
  const ListedPicture& entry = gallery.table[row].facts;
  if (entry.caption.empty() || maxLines == 1) {
    lines.push_back(FittedFootLine(gallery, row, size, width));
    return lines;
  }
  const std::string gap = "    ";
  const std::string facts = ShownFacts(entry);
  const std::string tail = facts.empty() ? std::string() : gap + facts;
  const int tailWidth = ptc::TextWidth(tail, size);
  const std::string_view mark = CaptionCutMark;
  std::string_view rest = entry.caption;
  for (int n = 1; n <= maxLines; ++n) {
    const std::string lead = n == 1 ? counter + gap : std::string();
    const int leadWidth = ptc::TextWidth(lead, size);
    // The rest and the date on this line, when they fit; on the last line, the rest cut.
    const std::string withTail = FitText(rest, size, width - leadWidth - tailWidth);
    if (withTail == rest || n == maxLines) {
      std::string line = lead + withTail + (lead.empty() && withTail.empty() ? facts : tail);
      lines.push_back(FitText(line, size, width));
      return lines;
    }
    // Otherwise as many whole words as the line holds; a word longer than the line is
    // broken where the line ends.
    std::string kept = FitText(rest, size, width - leadWidth);
    if (kept.ends_with(mark)) kept.resize(kept.size() - mark.size());
    if (kept.size() < rest.size()) {
      const size_t space = kept.rfind(' ');
      if (space != std::string::npos && space > 0) kept.resize(space);
    } else if (const size_t space = kept.rfind(' '); space != std::string::npos && space > 0) {
      kept.resize(space);  // the whole rest fits but not with the date: its last word goes on
    }
    if (kept.empty()) {
      // Not even a piece of a word fits beside the counter: the one line as it is cut.
      lines.assign(1, FittedFootLine(gallery, row, size, width));
      return lines;
    }
    rest.remove_prefix(kept.size());
    while (!kept.empty() && kept.back() == ' ') kept.pop_back();
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    lines.push_back(lead + kept);
  }
  return lines;
}

std::string FittedFootLine(const Gallery& gallery, int row, int size, int width) {
  const std::string counter = PictureCounter(gallery, row);
  if (counter.empty()) return {};
  const ListedPicture& entry = gallery.table[row].facts;
  const std::string gap = "    ";
  const std::string facts = ShownFacts(entry);
  const std::string tail = facts.empty() ? std::string() : gap + facts;
  std::string line = counter;
  if (!entry.caption.empty()) {
    const int room = width - ptc::TextWidth(counter + gap, size) - ptc::TextWidth(tail, size);
    const std::string caption = FitText(entry.caption, size, room);
    if (!caption.empty()) line += gap + caption;
  }
  line += tail;
  return FitText(line, size, width);
}
