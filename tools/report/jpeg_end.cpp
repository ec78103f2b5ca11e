// Where a JPEG's image ends: its markers walked from the start, each segment skipped by its
// length and each scan's entropy-coded data searched for the marker after it, to the EOI
// that follows the last scan. A search for FF D9 alone would stop inside an embedded
// thumbnail or at a byte pair in a segment's payload.
#include <cstring>

#include "tools/report/report.h"

JpegEndFinder::State JpegEndFinder::Feed(std::span<const uint8_t> b) {
  if (state_ != More) return state_;
  const size_t n = b.size();
  if (n < 2) return More;
  if (b[0] != 0xFF || b[1] != 0xD8) return state_ = NotJpeg;
  while (true) {
    if (inScan_) {
      // In entropy-coded data a 0xFF is followed by a stuffed 0x00, a restart marker, or the
      // marker that ends the scan.
      while (true) {
        if (pos_ >= n) return More;
        const void* ff = std::memchr(b.data() + pos_, 0xFF, n - pos_);
        if (!ff) {
          pos_ = n;
          return More;
        }
        pos_ = static_cast<size_t>(static_cast<const uint8_t*>(ff) - b.data());
        if (pos_ + 1 >= n) return More;
        const uint8_t next = b[pos_ + 1];
        if (next == 0x00 || (next >= 0xD0 && next <= 0xD7)) {
          pos_ += 2;
        } else if (next == 0xFF) {
          pos_ += 1;  // a fill byte before the marker
        } else {
          inScan_ = false;
          break;
        }
      }
    }
    if (pos_ + 1 >= n) return More;
    if (b[pos_] != 0xFF) return state_ = NotJpeg;  // not a marker where one must be
    const uint8_t marker = b[pos_ + 1];
    if (marker == 0xFF) {  // fill bytes before a marker
      pos_ += 1;
      continue;
    }
    if (marker == 0xD9) {
      end_ = pos_ + 2;
      return state_ = Found;
    }
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {  // markers without a length
      pos_ += 2;
      continue;
    }
    if (marker == 0x00 || marker == 0xD8) return state_ = NotJpeg;
    if (pos_ + 3 >= n) return More;
    const size_t length = size_t{b[pos_ + 2]} << 8 | b[pos_ + 3];
    if (length < 2) return state_ = NotJpeg;
    pos_ += 2 + length;
    inScan_ = marker == 0xDA;  // after the scan's header, its data
  }
}
