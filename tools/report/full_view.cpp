// A photo for a gallery of any size: the gallery picture, whole within the area the
// gallery gives its width, and the large copy for the full view, upright and with its
// capture time. One decode serves both: at the size the large copy needs when one is made,
// otherwise reduced in the DCT to what the gallery picture needs.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>

#include "imaging/imaging.h"
#include "tools/report/report.h"

namespace {

// The decoded picture stays this much larger than the gallery picture, so the Lanczos
// filter, not the decoder's reduction, sets the sharpness.
constexpr double DecodeMargin = 1.5;
// After a reduction by this factor or more, a light unsharp mask gives back the crispness
// the low-pass filter takes.
constexpr double SharpenFrom = 2.0;
constexpr double SharpenAmount = 0.1;

int Round(double v) { return static_cast<int>(std::lround(v)); }

bool Turned(int orientation) { return orientation >= 5 && orientation <= 8; }

// What a photo of this stored size becomes: its two sizes, and whether the file itself
// can be the large copy (a JPEG already upright and within the full view's size).
struct ListedPlan {
  PhotoSize gallery, fullView;
  bool fileIsFullView;
  PhotoSize need;     // the least the decoded picture must be, upright
  PhotoSize upright;  // the photo's own size, upright
};
ListedPlan PlanListed(int storedWidth, int storedHeight, int orientation, bool jpeg) {
  const bool turned = Turned(orientation);
  const int w = turned ? storedHeight : storedWidth, h = turned ? storedWidth : storedHeight;
  ListedPlan plan{FitGallery(w, h), FitFullView(w, h), false, {0, 0}, {w, h}};
  plan.fileIsFullView = jpeg && orientation == 1 && plan.fullView.width == w && plan.fullView.height == h;
  plan.need = plan.fileIsFullView ? PhotoSize{static_cast<int>(std::ceil(plan.gallery.width * DecodeMargin)),
                                              static_cast<int>(std::ceil(plan.gallery.height * DecodeMargin))}
                                  : plan.fullView;
  return plan;
}

// The stored size decoded at eighths/8, as libjpeg rounds it.
int Scaled(int size, int eighths) { return (size * eighths + 7) / 8; }

// The smallest size in eighths whose picture still covers what the plan needs, so that
// the resampling after it is short; smaller when it would not fit its budget otherwise.
int ChooseListedEighths(int width, int height, const void* context) {
  const int orientation = *static_cast<const int*>(context);
  const ListedPlan plan = PlanListed(width, height, orientation, true);
  const bool turned = Turned(orientation);
  int eighths = 1;
  for (; eighths < 8; ++eighths) {
    const int w = Scaled(width, eighths), h = Scaled(height, eighths);
    if ((turned ? h : w) >= plan.need.width && (turned ? w : h) >= plan.need.height) break;
  }
  while (eighths > 1 && size_t(Scaled(width, eighths)) * size_t(Scaled(height, eighths)) > MaxDecodedPixels) --eighths;
  return eighths;
}

ImagePtr DecodeListedJpeg(std::span<const uint8_t> file, ListedPhoto& photo, ListedPlan& plan) {
  JpegResult decoded =
      DecodeJpegPhoto(file, ChooseListedEighths, photo.facts.orientation, &photo.error, &photo.warnings);
  photo.decodeEighths = decoded.eighths;
  photo.damaged = decoded.image && decoded.warnings > 0;
  if (decoded.image) plan = PlanListed(decoded.storedWidth, decoded.storedHeight, photo.facts.orientation, true);
  return std::move(decoded.image);
}

ImagePtr DecodeListedPng(std::span<const uint8_t> file, ListedPhoto& photo, ListedPlan& plan) {
  ImagePtr picture = DecodePngPhoto(file, &photo.error);
  if (picture) plan = PlanListed(picture->width(), picture->height(), photo.facts.orientation, false);
  return picture;
}

// Halves the picture by 2x2 averages while it stays at least four times the target each
// way, so the Lanczos filter after it still reduces by two or more and sets the sharpness,
// at a quarter of the taps for each halving.
ptc::Image HalveTowards(const ptc::Image& source, PhotoSize target) {
  const ptc::Image* from = &source;
  ptc::Image halved(1, 1, ptc::Image::Unfilled{});
  while (from->width() >= 4 * target.width && from->height() >= 4 * target.height) {
    const int w = from->width() / 2, h = from->height() / 2;
    ptc::Image next(w, h, ptc::Image::Unfilled{});
    for (int y = 0; y < h; ++y) {
      const uint32_t* a = from->pixels() + static_cast<size_t>(2 * y) * from->width();
      const uint32_t* b = a + from->width();
      uint32_t* out = next.pixels() + static_cast<size_t>(y) * w;
      for (int x = 0; x < w; ++x) {
        uint32_t word = 0;
        for (int shift : {16, 8, 0}) {
          const uint32_t sum = (a[2 * x] >> shift & 255u) + (a[2 * x + 1] >> shift & 255u) +
                               (b[2 * x] >> shift & 255u) + (b[2 * x + 1] >> shift & 255u);
          word |= ((sum + 2) / 4) << shift;
        }
        out[x] = word;
      }
    }
    halved = std::move(next);
    from = &halved;
  }
  return from == &source ? ptc::Image(0, 0, ptc::Image::Unfilled{}) : std::move(halved);
}

}  // namespace

PhotoSize FitGallery(int width, int height) {
  width = std::max(width, 1), height = std::max(height, 1);
  const PhotoSize box = ListedGalleryBox;
  if (int64_t{width} * box.height >= int64_t{height} * box.width)
    return {box.width, std::clamp(Round(static_cast<double>(box.width) * height / width), 1, box.height)};
  return {std::clamp(Round(static_cast<double>(box.height) * width / height), 1, box.width), box.height};
}

PhotoSize FitFullView(int width, int height) {
  width = std::max(width, 1), height = std::max(height, 1);
  const int longSide = std::max(width, height);
  if (longSide <= FullViewMaxSide) return {width, height};
  if (width >= height) return {FullViewMaxSide, std::max(1, Round(double{FullViewMaxSide} * height / width))};
  return {std::max(1, Round(double{FullViewMaxSide} * width / height)), FullViewMaxSide};
}

Bytes ExifWithCaptureTime(const std::string& taken) {
  if (taken.size() != 19) return {};
  // "Exif\0\0", then a little-endian TIFF block: IFD0 with one entry, the pointer to the
  // EXIF IFD, which holds DateTimeOriginal (ASCII, 20 bytes with its terminating zero).
  Bytes b = {'E', 'x', 'i', 'f', 0, 0};
  auto u16 = [&b](unsigned v) { b.insert(b.end(), {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}); };
  auto u32 = [&](unsigned v) { u16(v & 0xFFFF), u16(v >> 16); };
  b.insert(b.end(), {'I', 'I'});
  u16(42), u32(8);
  u16(1), u16(0x8769), u16(4), u32(1), u32(26), u32(0);   // IFD0 at 8; the EXIF IFD at 26
  u16(1), u16(0x9003), u16(2), u32(20), u32(44), u32(0);  // the EXIF IFD; the text at 44
  b.insert(b.end(), taken.begin(), taken.end());
  b.push_back(0);
  return b;
}

ListedPhoto PrepareListedPhoto(std::span<const uint8_t> file) {
  ListedPhoto photo;
  if (file.empty()) {
    photo.error = "the file is empty";
    return photo;
  }
  photo.facts = ReadPhotoFacts(file);
  ImagePtr decoded;
  ListedPlan plan{};
  switch (photo.facts.format) {
    case PhotoFacts::Jpeg:
      decoded = DecodeListedJpeg(file, photo, plan);
      break;
    case PhotoFacts::Png:
      decoded = DecodeListedPng(file, photo, plan);
      break;
    default:
      photo.error = NotJpegOrPng(photo.facts);
      return photo;
  }
  if (!decoded) return photo;
  photo.gallerySize = plan.gallery;
  photo.fullViewSize = plan.fullView;
  photo.fullViewIsFile = plan.fileIsFullView;

  ptc::Image upright = Orient(std::move(*decoded), photo.facts.orientation);
  decoded.reset();
  const int galleryLong = std::max(plan.gallery.width, plan.gallery.height);
  const int width = plan.upright.width, height = plan.upright.height;
  const double enlarged = static_cast<double>(galleryLong) / std::max(width, height);
  if (enlarged > 1.0) {
    char text[200];
    std::snprintf(text, sizeof text, "%dx%d is smaller than the %dx%d it fills: enlarged %.1f times, it looks soft",
                  width, height, plan.gallery.width, plan.gallery.height, enlarged);
    photo.warnings.push_back(text);
  }
  if (!plan.fileIsFullView) {
    if (upright.width() != plan.fullView.width || upright.height() != plan.fullView.height)
      upright = Resample(upright, 0, 0, upright.width(), upright.height(), plan.fullView.width, plan.fullView.height);
    const Bytes exif = ExifWithCaptureTime(photo.facts.taken);
    JpegEncoding encoding;
    encoding.quality = FullViewJpegQuality;
    encoding.exif = exif;
    photo.fullView = EncodeJpeg(upright, encoding);
  }
  // The gallery picture from what is at hand: the large copy, or the reduced decode.
  const ptc::Image halved = HalveTowards(upright, plan.gallery);
  const ptc::Image& base = halved.width() > 0 ? halved : upright;
  ptc::Image small = Resample(base, 0, 0, base.width(), base.height(), plan.gallery.width, plan.gallery.height);
  if (static_cast<double>(std::max(upright.width(), upright.height())) / galleryLong >= SharpenFrom)
    Sharpen(small, SharpenAmount);
  JpegEncoding encoding;
  encoding.quality = PhotoQuality;
  encoding.hSample = encoding.vSample = 1;  // full-resolution chroma, as the caption strip wants
  encoding.optimizeCoding = true;
  photo.gallery = EncodeJpeg(small, encoding);
  return photo;
}
