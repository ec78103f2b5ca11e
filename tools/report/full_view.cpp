// The Listed use of a photo (PreparePhoto, photo.cpp): the gallery picture, whole within the
// area the gallery gives its width, and the large copy for the full view, upright and with
// its capture time. One decode serves both: at the size the large copy needs when one is
// made, otherwise reduced in the DCT to what the gallery picture needs.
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

// A JPEG that gets a large copy of its own, decoded straight into that copy's size (in the
// orientation it is stored in): the rows go from the decoder through the resampling, so
// the decoded picture, several times the copy's size, is never held. Null when the file's
// header said another size than its scan gives, or when it cannot be decoded (*refused).
struct StreamSink {
  StreamResampler* resampler;
  int width, height;
  bool mismatch;
};

ImagePtr DecodeListedJpegStreamed(std::span<const uint8_t> file, PreparedPhoto& photo, bool* refused) {
  const int orientation = photo.facts.orientation;
  const int eighths = ChooseListedEighths(photo.facts.width, photo.facts.height, &orientation);
  const int w = Scaled(photo.facts.width, eighths), h = Scaled(photo.facts.height, eighths);
  const ListedPlan expected = PlanListed(photo.facts.width, photo.facts.height, orientation, true);
  const bool turned = Turned(orientation);
  const int targetWidth = turned ? expected.fullView.height : expected.fullView.width;
  const int targetHeight = turned ? expected.fullView.width : expected.fullView.height;
  StreamResampler resampler(w, h, targetWidth, targetHeight);
  StreamSink sink{&resampler, w, h, false};
  const auto push = [](int y, const uint32_t* row, int width, void* context) {
    auto& s = *static_cast<StreamSink*>(context);
    if (width != s.width || y >= s.height) s.mismatch = true;
    if (!s.mismatch) s.resampler->Push(y, row);
  };
  std::string error;
  std::vector<std::string> warnings;
  JpegResult decoded = DecodeJpegPhotoRows(file, eighths, push, &sink, &error, &warnings);
  // The header read before said another size than the decoder found: decoded the usual way.
  if (sink.mismatch || decoded.storedWidth != photo.facts.width || decoded.storedHeight != photo.facts.height ||
      (decoded.rowsDelivered && !resampler.Done()))
    return nullptr;
  photo.warnings.insert(photo.warnings.end(), warnings.begin(), warnings.end());
  if (!decoded.rowsDelivered) {
    photo.error = error;
    *refused = true;
    return nullptr;
  }
  photo.decodeEighths = eighths;
  photo.damaged = decoded.warnings > 0;
  return std::make_unique<ptc::Image>(resampler.Take());  // turned upright by the caller
}

// 2x2 averages of rows pushed in order (as HalveTowards makes them), each halved row pushed
// on to the next stage: the first `times` stages halve, the last resamples.
class RowHalver {
 public:
  RowHalver(int width, int times, StreamResampler& last) : width_(width), times_(times), last_(last) {
    for (int t = 0, w = width; t < times; ++t, w /= 2) {
      held_.emplace_back(static_cast<size_t>(w));
      out_.emplace_back(static_cast<size_t>(w / 2));
    }
  }
  void Push(int y, const uint32_t* row) { Stage(0, width_, y, row); }

 private:
  void Stage(int t, int w, int y, const uint32_t* row) {
    if (t == times_) return last_.Push(y, row);
    std::vector<uint32_t>& held = held_[static_cast<size_t>(t)];
    if (y % 2 == 0) {
      std::copy(row, row + w, held.begin());
      return;
    }
    std::vector<uint32_t>& out = out_[static_cast<size_t>(t)];
    for (int x = 0; x < w / 2; ++x) {
      uint32_t word = 0;
      for (int shift : {16, 8, 0}) {
        const uint32_t sum = (held[2 * x] >> shift & 255u) + (held[2 * x + 1] >> shift & 255u) +
                             (row[2 * x] >> shift & 255u) + (row[2 * x + 1] >> shift & 255u);
        word |= ((sum + 2) / 4) << shift;
      }
      out[static_cast<size_t>(x)] = word;
    }
    Stage(t + 1, w / 2, y / 2, out.data());
  }

  int width_, times_;
  StreamResampler& last_;
  std::vector<std::vector<uint32_t>> held_, out_;
};

// An upright JPEG that gets a large copy of its own, made without holding any picture whole:
// its rows go from the decoder through the resampling to the large copy's size, each row of
// that into its JPEG encoder and, halved as HalveTowards halves, into the gallery picture's
// resampling. The same bytes as the whole-picture steps. False when it does not apply or
// the header read before said another size than the decoder found (the caller then makes
// the photo the usual way); true when the photo is made or refused.
struct FullViewStream {
  StreamResampler* toFull;
  JpegRowEncoder* encoder;
  RowHalver* halver;
  int width, height;
  bool mismatch = false, failed = false;
};

bool MakeStreamed(std::span<const uint8_t> file, PreparedPhoto& photo, ptc::Image* gallery, double* reduction) {
  const PhotoFacts& f = photo.facts;
  if (f.format != PhotoFacts::Jpeg || f.width <= 0 || f.height <= 0 || f.orientation != 1) return false;
  const ListedPlan plan = PlanListed(f.width, f.height, 1, true);
  if (plan.fileIsFullView) return false;
  const int orientation = 1;
  const int eighths = ChooseListedEighths(f.width, f.height, &orientation);
  const int w = Scaled(f.width, eighths), h = Scaled(f.height, eighths);
  const PhotoSize full = plan.fullView, small = plan.gallery;
  int halvings = 0, hw = full.width, hh = full.height;
  while (hw >= 4 * small.width && hh >= 4 * small.height) hw /= 2, hh /= 2, ++halvings;
  StreamResampler toGallery(hw, hh, small.width, small.height);
  RowHalver halver(full.width, halvings, toGallery);
  const Bytes exif = ExifWithCaptureTime(f.taken);
  JpegEncoding encoding;
  encoding.quality = FullViewJpegQuality;
  encoding.exif = exif;
  JpegRowEncoder encoder(full.width, full.height, encoding);
  FullViewStream stream{nullptr, &encoder, &halver, w, h};
  const auto onFull = [](int y, const uint32_t* row, void* context) {
    auto& s = *static_cast<FullViewStream*>(context);
    s.failed |= !s.encoder->WriteRow(row);
    s.halver->Push(y, row);
  };
  StreamResampler toFull(w, h, full.width, full.height, onFull, &stream);
  stream.toFull = &toFull;
  const auto onDecoded = [](int y, const uint32_t* row, int width, void* context) {
    auto& s = *static_cast<FullViewStream*>(context);
    if (width != s.width || y >= s.height) s.mismatch = true;
    if (!s.mismatch) s.toFull->Push(y, row);
  };
  std::string error;
  std::vector<std::string> warnings;
  const JpegResult decoded = DecodeJpegPhotoRows(file, eighths, onDecoded, &stream, &error, &warnings);
  if (stream.mismatch || decoded.storedWidth != f.width || decoded.storedHeight != f.height ||
      (decoded.rowsDelivered && !toFull.Done()))
    return false;
  photo.warnings.insert(photo.warnings.end(), warnings.begin(), warnings.end());
  photo.decodeEighths = eighths;
  if (!decoded.rowsDelivered) {
    photo.error = error;
    return true;
  }
  photo.damaged = decoded.warnings > 0;
  std::string why;
  photo.fullView = encoder.Finish(&why);
  if (photo.fullView.empty() || stream.failed) {
    photo.error = "its large copy cannot be made: " + why;
    return true;
  }
  photo.gallerySize = small;
  photo.fullViewSize = full;
  *gallery = toGallery.Take();
  *reduction = static_cast<double>(std::max(full.width, full.height)) / std::max(small.width, small.height);
  return true;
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

// The gallery picture's JPEG, sharpened a little after a strong reduction.
void EncodeGallery(ptc::Image& small, double reduction, PreparedPhoto& photo) {
  if (reduction >= SharpenFrom) Sharpen(small, SharpenAmount);
  JpegEncoding encoding;
  encoding.quality = PhotoQuality;
  encoding.hSample = encoding.vSample = 1;  // full-resolution chroma, as the caption strip wants
  encoding.optimizeCoding = true;
  photo.gallery = EncodeJpeg(small, encoding);
}

}  // namespace

size_t ListedPhotoMemory(const PhotoFacts& facts, uint64_t fileBytes) {
  const size_t file = static_cast<size_t>(std::min<uint64_t>(fileBytes, MaxPhotoFileBytes));
  if (facts.width <= 0 || facts.height <= 0) return file + (size_t{4} << 20);
  const int orientation = facts.orientation;
  const bool jpeg = facts.format == PhotoFacts::Jpeg;
  const ListedPlan plan = PlanListed(facts.width, facts.height, orientation, jpeg);
  const size_t full = size_t(plan.fullView.width) * size_t(plan.fullView.height) * 4;
  const size_t gallery = size_t(plan.gallery.width) * size_t(plan.gallery.height) * 4;
  // The decoder's and the resamplings' rows, the encoders' buffers.
  const size_t rows = size_t{2} << 20;
  if (jpeg && !plan.fileIsFullView) {
    // Streamed (MakeListedStreamed): the large copy's JPEG, at most about a quarter of its
    // pixels' words; turned, the copy is held (and turned) whole, halved for the gallery.
    if (orientation == 1) return file + rows + full / 4 + 2 * gallery;
    return file + rows + 2 * full + full / 4 + full / 4 + 2 * gallery;
  }
  size_t decoded = size_t(facts.width) * size_t(facts.height) * 4;
  if (jpeg) {
    const int eighths = ChooseListedEighths(facts.width, facts.height, &orientation);
    decoded = size_t(Scaled(facts.width, eighths)) * size_t(Scaled(facts.height, eighths)) * 4;
  } else {
    decoded += decoded;  // a PNG's rows as libpng gives them, then as words
  }
  decoded = std::min(decoded, MaxDecodedPixels * 4 * 2);
  // The file, the decoded picture and its upright copy, the large copy and its JPEG, and
  // the halved picture the gallery's comes from; the resampling holds a few rows only.
  return file + rows + decoded * (orientation == 1 ? 1 : 2) + (plan.fileIsFullView ? 0 : full + full / 4) +
         decoded / 4 + 2 * gallery;
}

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

bool MakeListedStreamed(std::span<const uint8_t> file, PreparedPhoto& photo) {
  ptc::Image small(0, 0, ptc::Image::Unfilled{});
  double reduction = 0;
  if (!MakeStreamed(file, photo, &small, &reduction)) return false;
  if (photo.error.empty()) EncodeGallery(small, reduction, photo);
  return true;
}

JpegResult DecodeListedJpeg(std::span<const uint8_t> file, PreparedPhoto& photo) {
  const PhotoFacts& f = photo.facts;
  if (f.width > 0 && f.height > 0 && !PlanListed(f.width, f.height, f.orientation, true).fileIsFullView) {
    bool refused = false;
    JpegResult streamed;
    streamed.image = DecodeListedJpegStreamed(file, photo, &refused);
    // Decoded at the header's size, checked against the scan's.
    streamed.storedWidth = f.width;
    streamed.storedHeight = f.height;
    streamed.eighths = photo.decodeEighths;
    if (streamed.image || refused) return streamed;
  }
  JpegResult decoded = DecodeJpegPhoto(file, ChooseListedEighths, f.orientation, &photo.error, &photo.warnings);
  photo.decodeEighths = decoded.eighths;
  photo.damaged = decoded.image && decoded.warnings > 0;
  return decoded;
}

void MakeListedPictures(ptc::Image upright, int storedWidth, int storedHeight, PreparedPhoto& photo) {
  const ListedPlan plan =
      PlanListed(storedWidth, storedHeight, photo.facts.orientation, photo.facts.format == PhotoFacts::Jpeg);
  photo.gallerySize = plan.gallery;
  photo.fullViewSize = plan.fullView;
  photo.fullViewIsFile = plan.fileIsFullView;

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
  EncodeGallery(small, static_cast<double>(std::max(upright.width(), upright.height())) / galleryLong, photo);
}
