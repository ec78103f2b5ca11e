// What a photo's headers say: JPEG markers up to the first scan, PNG chunks up to the
// first image data, and the EXIF block inside either. Every offset read from the file is
// checked against the bytes there before it is followed.
#include <cstring>

#include "tools/report/report.h"

namespace {

uint32_t Be16(const uint8_t* p) { return uint32_t(p[0]) << 8 | p[1]; }
uint32_t Be32(const uint8_t* p) { return Be16(p) << 16 | Be16(p + 2); }

class TiffReader {
 public:
  explicit TiffReader(std::span<const uint8_t> t) : t_(t) {}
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

 private:
  std::span<const uint8_t> t_;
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

}  // namespace

void ReadExif(std::span<const uint8_t> tiff, PhotoFacts& facts) {
  TiffReader r(tiff);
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
