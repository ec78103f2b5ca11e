// What a photo's metadata says of where it was taken and with which camera: the EXIF GPS
// IFD, the serial numbers outside the maker note (BodySerialNumber, LensSerialNumber, the
// DNG CameraSerialNumber) and XMP packets that hold either. A copy without them has each
// such entry taken out of its IFD and its bytes blanked, every other offset unchanged, and
// such an XMP packet left out; nothing else of the file changes.
#include <algorithm>
#include <cstring>
#include <string_view>

#include "tools/report/report.h"

namespace {

constexpr uint16_t GpsIfdTag = 0x8825, ExifIfdTag = 0x8769;
constexpr uint16_t SerialTags[] = {0xA431, 0xA435, 0xC62F};

// A TIFF block to read and, when editing, change in place.
class Tiff {
 public:
  explicit Tiff(std::span<uint8_t> t) : t_(t) {}
  bool Header(uint32_t& firstIfd) {
    if (t_.size() < 8 || !((t_[0] == 'I' && t_[1] == 'I') || (t_[0] == 'M' && t_[1] == 'M'))) return false;
    little_ = t_[0] == 'I';
    if (U16(2) != 42) return false;
    firstIfd = U32(4);
    return true;
  }
  bool Has(uint64_t at, uint64_t n) const { return at <= t_.size() && n <= t_.size() - at; }
  uint32_t U16(size_t at) const {
    return little_ ? uint32_t(t_[at]) | uint32_t(t_[at + 1]) << 8 : uint32_t(t_[at]) << 8 | t_[at + 1];
  }
  uint32_t U32(size_t at) const { return little_ ? U16(at) | U16(at + 2) << 16 : U16(at) << 16 | U16(at + 2); }
  void Put16(size_t at, uint32_t v) {
    t_[at + (little_ ? 0 : 1)] = static_cast<uint8_t>(v);
    t_[at + (little_ ? 1 : 0)] = static_cast<uint8_t>(v >> 8);
  }
  void Blank(uint64_t at, uint64_t n) {
    if (Has(at, n)) std::fill_n(t_.begin() + static_cast<long>(at), n, uint8_t{0});
  }
  // The entry count of the IFD at `at`, or -1 when its entries are not all there.
  int Count(uint32_t at) const {
    if (at == 0 || !Has(at, 2)) return -1;
    const uint32_t n = U16(at);
    return Has(at + 2, uint64_t{n} * 12 + 4) ? static_cast<int>(n) : -1;
  }
  // Where an entry's value lies outside the entry, when it does: {offset, bytes}.
  std::pair<uint64_t, uint64_t> OutsideValue(size_t entry) const {
    static const uint8_t Sizes[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};
    const uint32_t type = U16(entry + 2), count = U32(entry + 4);
    const uint64_t bytes = type < std::size(Sizes) ? uint64_t{Sizes[type]} * count : 0;
    return bytes > 4 ? std::pair<uint64_t, uint64_t>{U32(entry + 8), bytes} : std::pair<uint64_t, uint64_t>{0, 0};
  }
  void BlankValue(size_t entry) {
    const auto [at, bytes] = OutsideValue(entry);
    Blank(entry + 8, 4);
    if (bytes > 0) Blank(at, bytes);
  }
  // Takes entry k out of the IFD at `at`: the later entries and the next-IFD offset move up.
  void Remove(uint32_t at, int k) {
    const int n = Count(at);
    if (k < 0 || k >= n) return;
    const size_t entry = at + 2 + size_t(k) * 12, end = at + 2 + size_t(n) * 12 + 4;
    std::memmove(t_.data() + entry, t_.data() + entry + 12, end - entry - 12);
    Blank(end - 12, 12);
    Put16(at, static_cast<uint32_t>(n - 1));
  }
  // Every entry with one of the tags, found; with edit, blanked and taken out. The offset
  // of the IFD a pointer tag names is given in *pointer.
  bool Take(uint32_t at, std::span<const uint16_t> tags, bool edit, uint16_t pointerTag, uint32_t* pointer) {
    const int n = Count(at);
    bool found = false;
    for (int k = n - 1; k >= 0; --k) {
      const size_t entry = at + 2 + size_t(k) * 12;
      const uint32_t tag = U16(entry);
      if (pointer && tag == pointerTag) *pointer = U32(entry + 8);
      if (std::find(tags.begin(), tags.end(), tag) == tags.end()) continue;
      found = true;
      if (!edit) continue;
      // Taken out first, its value blanked after: a value a damaged file places over the
      // IFD itself then changes no entry still to be read.
      const auto [value, bytes] = OutsideValue(entry);
      Remove(at, k);
      Blank(value, bytes);
      if (Count(at) < 0) break;
    }
    return found;
  }
  // The GPS IFD's entries and their values, and the IFD itself, blanked.
  void BlankIfd(uint32_t at) {
    const int n = Count(at);
    if (n < 0) return;
    for (int k = 0; k < n; ++k) BlankValue(at + 2 + size_t(k) * 12);
    Blank(at, 2 + size_t(n) * 12 + 4);
  }

 private:
  std::span<uint8_t> t_;
  bool little_ = true;
};

// The TIFF block of an EXIF segment, looked through and, with edit, changed in place.
PrivateTags WalkExif(std::span<uint8_t> tiff, bool edit) {
  PrivateTags found;
  Tiff t(tiff);
  uint32_t ifd0 = 0;
  if (!t.Header(ifd0) || t.Count(ifd0) < 0) return found;
  uint32_t gps = 0, exif = 0;
  // IFD0: the GPS IFD's pointer, the DNG serial and the pointer to the EXIF IFD.
  t.Take(ifd0, {}, false, ExifIfdTag, &exif);
  const uint16_t gpsTag[] = {GpsIfdTag};
  found.serial |= t.Take(ifd0, SerialTags, edit, 0, nullptr);
  if (t.Take(ifd0, gpsTag, false, GpsIfdTag, &gps)) {
    found.location = true;
    if (edit) {
      t.BlankIfd(gps);
      t.Take(ifd0, gpsTag, true, 0, nullptr);
    }
  }
  if (exif != 0 && exif != ifd0 && t.Count(exif) >= 0) found.serial |= t.Take(exif, SerialTags, edit, 0, nullptr);
  return found;
}

// What the block holds is read before anything changes: in a damaged block one entry's
// value may lie over another entry, which blanking it would hide.
PrivateTags TakeFromExif(std::span<uint8_t> tiff, bool edit) {
  const PrivateTags found = WalkExif(tiff, false);
  if (edit && (found.location || found.serial)) WalkExif(tiff, true);
  return found;
}

bool Mentions(std::string_view text, std::initializer_list<std::string_view> words) {
  for (std::string_view w : words)
    if (text.find(w) != std::string_view::npos) return true;
  return false;
}

}  // namespace

PrivateTags FindPrivateTags(std::span<const uint8_t> jpeg, Bytes* without) {
  PrivateTags found;
  if (without) without->clear();
  if (jpeg.size() < 4 || jpeg[0] != 0xFF || jpeg[1] != 0xD8) {
    if (without) without->assign(jpeg.begin(), jpeg.end());
    return found;
  }
  if (without) without->assign(jpeg.begin(), jpeg.begin() + 2);
  size_t pos = 2;
  // The segments before the first scan; from there on the file is copied as it is.
  while (pos + 4 <= jpeg.size() && jpeg[pos] == 0xFF && jpeg[pos + 1] != 0xDA && jpeg[pos + 1] != 0xD9) {
    const uint8_t marker = jpeg[pos + 1];
    if (marker == 0xFF) {  // a fill byte
      if (without) without->push_back(0xFF);
      ++pos;
      continue;
    }
    const size_t length = size_t{jpeg[pos + 2]} << 8 | jpeg[pos + 3];
    if (length < 2 || pos + 2 + length > jpeg.size()) break;
    const std::span<const uint8_t> segment = jpeg.subspan(pos, 2 + length);
    const std::string_view payload(reinterpret_cast<const char*>(segment.data() + 4), length - 2);
    bool keep = true;
    if (marker == 0xE1 && payload.starts_with(std::string_view("Exif\0\0", 6))) {
      Bytes copy(segment.begin(), segment.end());
      const PrivateTags exif = TakeFromExif(std::span(copy).subspan(10), without != nullptr);
      found.location |= exif.location;
      found.serial |= exif.serial;
      if (without) without->insert(without->end(), copy.begin(), copy.end());
      keep = false;
    } else if (marker == 0xE1 && payload.starts_with("http://ns.adobe.com/x")) {
      // An XMP packet (or a part of an extended one) that holds a position or a serial.
      const bool location = Mentions(payload, {"GPSLatitude", "GPSLongitude", "GPSAltitude"});
      const bool serial = Mentions(payload, {"SerialNumber"});
      found.location |= location;
      found.serial |= serial;
      keep = !location && !serial;
    }
    if (keep && without) without->insert(without->end(), segment.begin(), segment.end());
    pos += 2 + length;
  }
  if (without) without->insert(without->end(), jpeg.begin() + static_cast<long>(pos), jpeg.end());
  return found;
}
