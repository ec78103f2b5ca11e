// What a photo's headers say: JPEG markers up to the first scan, PNG chunks up to the
// first image data, and the EXIF block inside either. Every offset read from the file is
// checked against the bytes there before it is followed.
//
// Also what a photo's metadata says of where it was taken and with which camera: the EXIF
// GPS IFD, the serial numbers outside the maker note (BodySerialNumber, LensSerialNumber,
// the DNG CameraSerialNumber) and XMP packets that hold either. A copy without them has
// each such entry taken out of its IFD and its bytes blanked, every other offset
// unchanged, and such an XMP packet left out; nothing else of the file changes.
#include <algorithm>
#include <cstring>
#include <string_view>

#include "tools/report/report.h"

namespace {

uint32_t Be16(const uint8_t* p) { return uint32_t(p[0]) << 8 | p[1]; }
uint32_t Be32(const uint8_t* p) { return Be16(p) << 16 | Be16(p + 2); }

// A TIFF block: read through Tiff<const uint8_t>, and changed in place through
// Tiff<uint8_t> (the editing members are only made for that one).
template <class Byte>
class Tiff {
 public:
  explicit Tiff(std::span<Byte> t) : t_(t) {}
  bool Header(uint32_t& firstIfd) {
    if (t_.size() < 8) return false;
    if (t_[0] == 'I' && t_[1] == 'I')
      little_ = true;
    else if (t_[0] == 'M' && t_[1] == 'M')
      little_ = false;
    else
      return false;
    if (U16(2) != 42) return false;
    firstIfd = U32(4);
    return true;
  }
  bool Has(uint64_t at, uint64_t n) const { return at <= t_.size() && n <= t_.size() - at; }
  uint32_t U16(size_t at) const {
    return little_ ? uint32_t(t_[at]) | uint32_t(t_[at + 1]) << 8 : uint32_t(t_[at]) << 8 | t_[at + 1];
  }
  uint32_t U32(size_t at) const { return little_ ? U16(at) | U16(at + 2) << 16 : U16(at) << 16 | U16(at + 2); }
  const uint8_t* At(size_t at) const { return t_.data() + at; }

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
  std::span<Byte> t_;
  bool little_ = true;
};

// "YYYY:MM:DD HH:MM:SS" with real digits; cameras without a clock write zeros or spaces.
bool IsCaptureTime(const char* s) {
  static const char Pattern[] = "dddd:dd:dd dd:dd:dd";
  bool nonzero = false;
  for (int i = 0; i < 19; ++i) {
    if (Pattern[i] == 'd') {
      if (s[i] < '0' || s[i] > '9') return false;
      nonzero |= s[i] != '0';
    } else if (s[i] != Pattern[i] && !(i == 10 && s[i] == 'T')) {
      return false;
    }
  }
  return nonzero;
}

// A picture or video format a camera or phone may give instead of JPEG or PNG.
std::string OtherFormat(std::span<const uint8_t> h) {
  // The magic is a string_view, so a signature holding a zero byte ("MM\0*") is compared whole.
  auto starts = [&h](size_t at, std::string_view magic) {
    return h.size() >= at + magic.size() && std::memcmp(h.data() + at, magic.data(), magic.size()) == 0;
  };
  if (starts(4, "ftypheic") || starts(4, "ftypheix") || starts(4, "ftypmif1") || starts(4, "ftyphevc"))
    return "a HEIF/HEIC picture";
  if (starts(4, "ftypavif")) return "an AVIF picture";
  if (starts(4, "ftyp")) return "a video (MP4/MOV)";
  if (starts(0, "RIFF") && starts(8, "WEBP")) return "a WebP picture";
  if (starts(0, "RIFF") && starts(8, "AVI ")) return "an AVI video";
  if (starts(0, "GIF8")) return "a GIF picture";
  if (starts(0, "BM")) return "a BMP picture";
  if (starts(0, "II*") || starts(0, std::string_view("MM\0*", 4))) return "a TIFF or camera raw file";
  return "";
}

void ReadJpegHeaders(std::span<const uint8_t> h, PhotoFacts& facts) {
  size_t i = 2;
  while (i + 4 <= h.size()) {
    if (h[i] != 0xFF) return;  // not a marker where one must be: stop looking
    uint8_t marker = h[i + 1];
    if (marker == 0xFF) {  // fill byte
      ++i;
      continue;
    }
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {  // markers without a length
      i += 2;
      continue;
    }
    if (marker == 0xD9 || marker == 0xDA) return;  // end of image, start of scan
    size_t length = Be16(&h[i + 2]);
    if (length < 2 || length > h.size() - i - 2) return;
    const uint8_t* data = &h[i + 4];
    size_t size = length - 2;
    bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame && size >= 5) {
      facts.height = static_cast<int>(Be16(data + 1));
      facts.width = static_cast<int>(Be16(data + 3));
    } else if (marker == 0xE1 && size >= 6 && std::memcmp(data, "Exif\0\0", 6) == 0) {
      ReadExif({data + 6, size - 6}, facts);
    }
    i += 2 + length;
  }
}

void ReadPngChunks(std::span<const uint8_t> h, PhotoFacts& facts) {
  size_t i = 8;
  while (i + 8 <= h.size()) {
    uint32_t length = Be32(&h[i]);
    const uint8_t* type = &h[i + 4];
    if (length > h.size() - i - 8) return;
    const uint8_t* data = &h[i + 8];
    if (std::memcmp(type, "IHDR", 4) == 0 && length >= 8) {
      facts.width = static_cast<int>(Be32(data));
      facts.height = static_cast<int>(Be32(data + 4));
    } else if (std::memcmp(type, "eXIf", 4) == 0) {
      ReadExif({data, length}, facts);
    } else if (std::memcmp(type, "IEND", 4) == 0) {
      return;
    }
    if (h.size() - i - 8 - length < 4) return;  // no room for the CRC
    i += 12 + size_t{length};
  }
}

// The TIFF integer types: BYTE, SHORT, LONG, SBYTE, SSHORT, SLONG.
bool IntegerType(uint32_t type) { return type == 1 || type == 3 || type == 4 || type == 6 || type == 8 || type == 9; }

// ---- where a photo was taken, and with which camera -------------------------------------

constexpr uint16_t GpsIfdTag = 0x8825, ExifIfdTag = 0x8769;
constexpr uint16_t SerialTags[] = {0xA431, 0xA435, 0xC62F};

// The TIFF block of an EXIF segment, looked through and, with edit, changed in place.
PrivateTags WalkExif(std::span<uint8_t> tiff, bool edit) {
  PrivateTags found;
  Tiff<uint8_t> t(tiff);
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

// "1999:08:14 23:41:05" -> "1999-08-14 23:41:05"
std::string ListDate(const std::string& taken) {
  if (taken.size() != 19) return "";
  std::string date = taken;
  date[4] = date[7] = '-';
  return picture_list_detail::IsDate(date) ? date : "";
}

}  // namespace

void CarryListedFacts(const PhotoFacts& facts, ListedPicture& row) { row.date = ListDate(facts.taken); }

void ReadExif(std::span<const uint8_t> tiff, PhotoFacts& facts) {
  Tiff<const uint8_t> r(tiff);
  uint32_t ifd0 = 0;
  if (!r.Header(ifd0)) return;
  uint32_t exifIfd = 0;
  // IFD0 holds the orientation and the pointer to the EXIF IFD, which holds the time.
  for (int pass = 0; pass < 2; ++pass) {
    uint32_t ifd = pass == 0 ? ifd0 : exifIfd;
    if (ifd == 0 || !r.Has(ifd, 2)) continue;
    uint32_t count = r.U16(ifd);
    if (!r.Has(ifd + 2, uint64_t{count} * 12)) continue;
    for (uint32_t k = 0; k < count; ++k) {
      size_t e = ifd + 2 + size_t{k} * 12;
      uint32_t tag = r.U16(e), type = r.U16(e + 2), n = r.U32(e + 4);
      if (pass == 0 && tag == 0x0112 && n >= 1 && IntegerType(type)) {
        // Written as a SHORT by the standard, and as any integer type by some writers; the
        // first value sits in the entry itself, as wide as its type.
        const int64_t value = type == 1   ? int64_t{*r.At(e + 8)}
                              : type == 6 ? int64_t{static_cast<int8_t>(*r.At(e + 8))}
                              : type == 3 ? int64_t{r.U16(e + 8)}
                              : type == 8 ? int64_t{static_cast<int16_t>(r.U16(e + 8))}
                              : type == 4 ? int64_t{r.U32(e + 8)}
                                          : int64_t{static_cast<int32_t>(r.U32(e + 8))};
        if (value >= 1 && value <= 8) facts.orientation = static_cast<int>(value);
      } else if (pass == 0 && tag == 0x8769 && (type == 4 || type == 13) && n == 1) {
        exifIfd = r.U32(e + 8);
      } else if (pass == 1 && tag == 0x9003 && type == 2 && n >= 19) {
        uint32_t at = r.U32(e + 8);  // more than four bytes: always stored at an offset
        if (r.Has(at, 19) && IsCaptureTime(reinterpret_cast<const char*>(r.At(at))))
          facts.taken.assign(reinterpret_cast<const char*>(r.At(at)), 19);
      }
    }
  }
  if (facts.taken.size() == 19 && facts.taken[10] == 'T') facts.taken[10] = ' ';
}

PhotoFacts ReadPhotoFacts(std::span<const uint8_t> head) {
  PhotoFacts facts;
  static const uint8_t PngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (head.size() >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF) {
    facts.format = PhotoFacts::Jpeg;
    ReadJpegHeaders(head, facts);
  } else if (head.size() >= 8 && std::memcmp(head.data(), PngSignature, 8) == 0) {
    facts.format = PhotoFacts::Png;
    ReadPngChunks(head, facts);
  } else {
    facts.otherFormat = OtherFormat(head);
  }
  return facts;
}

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
