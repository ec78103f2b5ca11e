// One photo from camera file to what it is made into (PhotoUse): read its facts, decode (a
// JPEG scaled in the DCT when the photo is much larger than its pictures), turn upright;
// then for the fixed table's place cut or fit, resample, sharpen a little, caption, encode
// (here), or make the listed gallery's two pictures (full_view.cpp).
#include <cstdio>
#include <cstring>
#include <utility>

#include <png.h>

#include "imaging/imaging.h"
#include "tools/content/gallery.h"
#include "tools/report/report.h"

namespace {

// A photo keeps at least this share of its width (or height) when cut to fill its place;
// anything narrower or taller, a panorama, is shown whole between dark bands.
constexpr double MinShareKept = 0.7;
// The decoded picture stays at least this much larger than its place, so the Lanczos
// filter, not the decoder's reduction, sets the final sharpness.
constexpr double DecodeMargin = 1.5;
// After a reduction by this factor or more, an unsharp mask of this amount gives back the
// crispness that the low-pass filter takes.
constexpr double SharpenFrom = 2.0;
constexpr double SharpenAmount = 0.1;

// Memory for one photo, whatever its header claims: the file (MaxPhotoFileBytes), the
// decoder's buffers with the decoded picture (this), and the picture's upright copy (at
// most MaxDecodedPixels words) stay under 300 MB. A progressive JPEG of about 50
// megapixels (4:2:0) fits; larger ones are refused.
constexpr size_t DecodeMemory = size_t{160} << 20;

// ---- JPEG --------------------------------------------------------------------------------

size_t ReducedPixels(int width, int height, int scale) {
  return static_cast<size_t>((width + scale - 1) / scale) * static_cast<size_t>((height + scale - 1) / scale);
}

// The reduction to decode at (1, 2, 4 or 8): as strong as the place allows with the margin
// kept, and stronger when the picture would not fit its budget otherwise.
int ChooseScale(int width, int height, int orientation) {
  const PhotoPlan plan = PlanPhoto(width, height, orientation);
  int scale = 1;
  for (int d : {8, 4, 2})
    if (plan.cropWidth / d >= DecodeMargin * plan.placeWidth &&
        plan.cropHeight / d >= DecodeMargin * plan.placeHeight) {
      scale = d;
      break;
    }
  while (scale < 8 && ReducedPixels(width, height, scale) > MaxDecodedPixels) scale *= 2;
  return scale;
}

int ChooseEighths(int width, int height, const void* context) {
  return 8 / ChooseScale(width, height, *static_cast<const int*>(context));
}

JpegResult DecodeFixedPlaceJpeg(std::span<const uint8_t> file, PreparedPhoto& photo) {
  JpegResult decoded = DecodeJpegPhoto(file, ChooseEighths, photo.facts.orientation, &photo.error, &photo.warnings);
  photo.decodeEighths = decoded.eighths;
  photo.damaged = decoded.image && decoded.warnings > 0;
  return decoded;
}

// ---- PNG ---------------------------------------------------------------------------------

}  // namespace

namespace {

// Why a decode gave no picture, for a person, or libjpeg's first warning when it gave one
// despite damage: false when the photo is refused.
bool ExplainJpeg(JpegResult& decoded, bool got, std::string* error, std::vector<std::string>* warnings) {
  if (!got) {
    // A picture beyond the budgets is sound, only too large for them: said so, not damaged.
    const bool tooLarge = decoded.error.find("too large") != std::string::npos ||
                          decoded.error.find("of memory to decode") != std::string::npos;
    *error = !tooLarge                                              ? "damaged JPEG: " + decoded.error
             : decoded.error.find("too large") != std::string::npos ? decoded.error
                                                                    : "too large: " + decoded.error;
    return false;
  }
  if (decoded.endedEarly) {
    *error = "damaged JPEG: the file ends before the picture does (cut short while copying?)";
    decoded.image.reset();
    return false;
  }
  if (decoded.warnings > 0) warnings->push_back("libjpeg says \"" + decoded.firstWarning + "\"; the picture is used");
  return true;
}

}  // namespace

JpegResult DecodeJpegPhoto(std::span<const uint8_t> file, int (*chooseEighths)(int, int, const void*),
                           const int& orientation, std::string* error, std::vector<std::string>* warnings) {
  JpegRequest request;
  request.chooseEighths = chooseEighths;
  request.context = &orientation;
  request.maxPixels = MaxDecodedPixels;
  request.memoryBudget = DecodeMemory;
  JpegResult decoded = DecodeJpeg(file, request);
  ExplainJpeg(decoded, decoded.image != nullptr, error, warnings);
  return decoded;
}

JpegResult DecodeJpegPhotoRows(std::span<const uint8_t> file, const int& eighths,
                               void (*rowSink)(int, const uint32_t*, int, void*), void* context, std::string* error,
                               std::vector<std::string>* warnings) {
  JpegRequest request;
  request.chooseEighths = [](int, int, const void* given) { return *static_cast<const int*>(given); };
  request.context = &eighths;
  request.maxPixels = MaxDecodedPixels;
  request.memoryBudget = DecodeMemory;
  request.rowSink = rowSink;
  request.sinkContext = context;
  JpegResult decoded = DecodeJpeg(file, request);
  decoded.rowsDelivered = ExplainJpeg(decoded, decoded.rowsDelivered, error, warnings);
  return decoded;
}

ImagePtr DecodePngPhoto(std::span<const uint8_t> file, std::string* error) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) {
    *error = std::string("damaged PNG: ") + image.message;
    return nullptr;
  }
  // PNG has no reduction while decoding: the whole picture is decoded, so its size is the budget.
  if (uint64_t{image.width} * image.height > MaxDecodedPixels) {
    *error = "a PNG of " + std::to_string(image.width) + "x" + std::to_string(image.height) +
             " pixels, more than the " + std::to_string(MaxDecodedPixels >> 20) +
             " megapixels a PNG photo may have: save it smaller, or as JPEG";
    png_image_free(&image);
    return nullptr;
  }
  image.format = PNG_FORMAT_RGB;  // grey, palettes and 16 bits come out as 8-bit RGB
  auto picture = std::make_unique<ptc::Image>(static_cast<int>(image.width), static_cast<int>(image.height),
                                              ptc::Image::Unfilled{});
  // The RGB rows are read into the front of the picture's own memory and spread into
  // 0x00RRGGBB words from the back, so no second buffer is needed.
  auto* bytes = reinterpret_cast<uint8_t*>(picture->pixels());
  png_color black{0, 0, 0};  // behind transparent parts, as the bands of a panorama
  if (!png_image_finish_read(&image, &black, bytes, 0, nullptr)) {
    *error = std::string("damaged PNG: ") + image.message;
    png_image_free(&image);
    return nullptr;
  }
  uint32_t* words = picture->pixels();
  for (size_t i = static_cast<size_t>(picture->width()) * picture->height(); i-- > 0;) {
    const uint8_t* p = bytes + i * 3;
    words[i] = uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
  }
  return picture;
}

namespace {

// "64x36 is smaller than ..." when the photo has to be enlarged to fill its place.
void WarnWhenEnlarged(PreparedPhoto& photo) {
  const PhotoPlan& p = photo.plan;
  const double enlarged = std::max(p.placeWidth / p.cropWidth, p.placeHeight / p.cropHeight);
  if (enlarged <= 1.0) return;
  char text[200];
  std::snprintf(text, sizeof text, "%.0fx%.0f is smaller than the %dx%d it fills: enlarged %.1f times, it looks soft",
                p.fullWidth, p.fullHeight, p.placeWidth, p.placeHeight, enlarged);
  photo.warnings.push_back(text);
}

}  // namespace

PhotoPlan PlanPhoto(int storedWidth, int storedHeight, int orientation) {
  const bool turned = orientation >= 5 && orientation <= 8;
  const double W = std::max(1, turned ? storedHeight : storedWidth);
  const double H = std::max(1, turned ? storedWidth : storedHeight);
  const double aspect = W / H;
  PhotoPlan p{};
  p.fullWidth = W, p.fullHeight = H;
  p.target = aspect >= 1.0 ? LandscapeSize : PortraitSize;
  const double targetAspect = static_cast<double>(p.target.width) / p.target.height;
  const double kept = aspect > targetAspect ? targetAspect / aspect : aspect / targetAspect;
  p.fitted = kept < MinShareKept;
  if (!p.fitted) {
    p.cropWidth = aspect > targetAspect ? H * targetAspect : W;
    p.cropHeight = aspect > targetAspect ? H : W / targetAspect;
    p.cropX = (W - p.cropWidth) / 2;
    p.cropY = (H - p.cropHeight) / 2;
    p.placeWidth = p.target.width, p.placeHeight = p.target.height;
    return p;
  }
  p.cropWidth = W, p.cropHeight = H;
  if (aspect > targetAspect) {
    p.placeWidth = p.target.width;
    p.placeHeight = std::max(1, static_cast<int>(p.target.width / aspect + 0.5));
  } else {
    p.placeHeight = p.target.height;
    p.placeWidth = std::max(1, static_cast<int>(p.target.height * aspect + 0.5));
  }
  p.placeX = (p.target.width - p.placeWidth) / 2;
  p.placeY = (p.target.height - p.placeHeight) / 2;
  return p;
}

namespace {

// The fixed table's picture for one place from the upright photo stored at that size.
void MakeFixedPlace(ptc::Image upright, int storedWidth, int storedHeight, const PhotoRequest& request,
                    Typesetter* type, PreparedPhoto& photo) {
  photo.plan = PlanPhoto(storedWidth, storedHeight, photo.facts.orientation);
  WarnWhenEnlarged(photo);
  const PhotoPlan& plan = photo.plan;
  // The plan is in full-size pixels; the decoder may have reduced them.
  const double fx = upright.width() / plan.fullWidth, fy = upright.height() / plan.fullHeight;
  ptc::Image placed = Resample(upright, plan.cropX * fx, plan.cropY * fy, plan.cropWidth * fx, plan.cropHeight * fy,
                               plan.placeWidth, plan.placeHeight);
  if (plan.cropWidth / plan.placeWidth >= SharpenFrom) Sharpen(placed, SharpenAmount);

  Canvas canvas(plan.target.width, plan.target.height, {0, 0, 0});
  placed.copy(canvas.image(), {0, 0, placed.width(), placed.height()},
              {plan.placeX, plan.placeY, plan.placeX + placed.width(), plan.placeY + placed.height()});
  if (!request.caption.empty() && type) DrawCaptionStrip(canvas, *type, request.caption, request.note);
  photo.gallery = EncodeJpeg(canvas, {request.quality, false, false, true});
}

// The fixed place's memory: the file, the decoded picture and its upright copy, the decoder's
// rows; the place itself is small.
size_t FixedPlaceMemory(const PhotoFacts& facts, uint64_t fileBytes) {
  const size_t file = static_cast<size_t>(std::min<uint64_t>(fileBytes, MaxPhotoFileBytes));
  const size_t rows = size_t{2} << 20;
  if (facts.width <= 0 || facts.height <= 0) return file + rows + (size_t{2} << 20);
  size_t decoded = size_t(facts.width) * size_t(facts.height) * 4;
  if (facts.format == PhotoFacts::Jpeg) {
    const int scale = ChooseScale(facts.width, facts.height, facts.orientation);
    decoded = ReducedPixels(facts.width, facts.height, scale) * 4;
  } else {
    decoded += decoded;  // a PNG's rows as libpng gives them, then as words
  }
  decoded = std::min(decoded, MaxDecodedPixels * 4 * 2);
  return file + rows + decoded * (facts.orientation == 1 ? 1 : 2) +
         size_t{LandscapeSize.width} * LandscapeSize.height * 4 * 3;
}

}  // namespace

PreparedPhoto PreparePhoto(std::span<const uint8_t> file, const PhotoRequest& request, Typesetter* type) {
  PreparedPhoto photo;
  if (file.empty()) {
    photo.error = "the file is empty";
    return photo;
  }
  photo.facts = ReadPhotoFacts(file);
  const bool listed = request.use == PhotoUse::Listed;
  if (listed && MakeListedStreamed(file, photo)) return photo;
  JpegResult decoded;
  switch (photo.facts.format) {
    case PhotoFacts::Jpeg:
      decoded = listed ? DecodeListedJpeg(file, photo) : DecodeFixedPlaceJpeg(file, photo);
      break;
    case PhotoFacts::Png:
      decoded.image = DecodePngPhoto(file, &photo.error);
      if (decoded.image) decoded.storedWidth = decoded.image->width(), decoded.storedHeight = decoded.image->height();
      break;
    default:
      photo.error = NotJpegOrPng(photo.facts);
      return photo;
  }
  if (!decoded.image) return photo;
  ptc::Image upright = Orient(std::move(*decoded.image), photo.facts.orientation);
  decoded.image.reset();
  if (listed)
    MakeListedPictures(std::move(upright), decoded.storedWidth, decoded.storedHeight, photo);
  else
    MakeFixedPlace(std::move(upright), decoded.storedWidth, decoded.storedHeight, request, type, photo);
  return photo;
}

size_t PhotoMemory(PhotoUse use, const PhotoFacts& facts, uint64_t fileBytes) {
  return use == PhotoUse::Listed ? ListedPhotoMemory(facts, fileBytes) : FixedPlaceMemory(facts, fileBytes);
}
