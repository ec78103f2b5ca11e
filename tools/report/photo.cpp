// One photo from camera file to gallery picture: decode (JPEG scaled in the DCT when the
// photo is much larger than its place), turn upright, cut or fit, resample, sharpen a
// little, caption, encode.
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <utility>

#include <jpeglib.h>
#include <jerror.h>
#include <png.h>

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
// Larger pictures are refused before anything is allocated for them.
constexpr uint64_t MaxPixels = uint64_t{1} << 28;

// ---- JPEG --------------------------------------------------------------------------------

struct JpegErrors {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  char fatal[JMSG_LENGTH_MAX];
  char firstWarning[JMSG_LENGTH_MAX];
  int warnings;
  bool endedEarly;
};

[[noreturn]] void OnJpegError(j_common_ptr cinfo) {
  auto* e = reinterpret_cast<JpegErrors*>(cinfo->err);
  e->manager.format_message(cinfo, e->fatal);
  std::longjmp(e->jump, 1);
}

void OnJpegMessage(j_common_ptr cinfo, int level) {
  if (level >= 0) return;  // trace messages
  auto* e = reinterpret_cast<JpegErrors*>(cinfo->err);
  if (e->manager.msg_code == JWRN_JPEG_EOF) e->endedEarly = true;
  if (e->warnings++ == 0) e->manager.format_message(cinfo, e->firstWarning);
}

int ChooseScale(const PhotoPlan& plan) {
  for (int d : {8, 4, 2})
    if (plan.cropWidth / d >= DecodeMargin * plan.placeWidth && plan.cropHeight / d >= DecodeMargin * plan.placeHeight)
      return d;
  return 1;
}

// Decodes at the scale chosen from the plan, which needs the size from the header first.
// The buffers belong to the caller, so nothing this function changes after setjmp is one
// of its own locals. Fills photo.error on failure.
void DecodeJpeg(std::span<const uint8_t> file, PreparedPhoto& photo, RgbPicture& picture, std::vector<uint8_t>& row) {
  jpeg_decompress_struct cinfo;
  JpegErrors errors{};
  cinfo.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = OnJpegError;
  errors.manager.emit_message = OnJpegMessage;
  if (setjmp(errors.jump)) {
    jpeg_destroy_decompress(&cinfo);
    photo.error = std::string("damaged JPEG: ") + errors.fatal;
    return;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, file.data(), static_cast<unsigned long>(file.size()));
  jpeg_read_header(&cinfo, TRUE);
  if (uint64_t{cinfo.image_width} * cinfo.image_height > MaxPixels) {
    photo.error =
        "too large (" + std::to_string(cinfo.image_width) + "x" + std::to_string(cinfo.image_height) + " pixels)";
    jpeg_destroy_decompress(&cinfo);
    return;
  }
  photo.plan =
      PlanPhoto(static_cast<int>(cinfo.image_width), static_cast<int>(cinfo.image_height), photo.facts.orientation);
  photo.decodeScale = ChooseScale(photo.plan);
  const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
  cinfo.scale_num = 1;
  cinfo.scale_denom = static_cast<unsigned>(photo.decodeScale);
  jpeg_start_decompress(&cinfo);
  picture.width = static_cast<int>(cinfo.output_width);
  picture.height = static_cast<int>(cinfo.output_height);
  picture.rgb.resize(static_cast<size_t>(picture.width) * picture.height * 3);
  row.resize(static_cast<size_t>(picture.width) * static_cast<size_t>(cinfo.output_components));
  // Adobe's CMYK files store the inks inverted (255 = no ink).
  const bool inverted = cinfo.saw_Adobe_marker;
  while (cinfo.output_scanline < cinfo.output_height) {
    uint8_t* out = &picture.rgb[static_cast<size_t>(cinfo.output_scanline) * picture.width * 3];
    JSAMPROW rows[1] = {cmyk ? row.data() : out};
    jpeg_read_scanlines(&cinfo, rows, 1);
    if (!cmyk) continue;
    for (int x = 0; x < picture.width; ++x) {
      const uint8_t* ink = &row[static_cast<size_t>(x) * 4];
      int k = inverted ? ink[3] : 255 - ink[3];
      for (int c = 0; c < 3; ++c) {
        int v = inverted ? ink[c] : 255 - ink[c];
        out[x * 3 + c] = static_cast<uint8_t>((v * k + 127) / 255);
      }
    }
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  if (errors.endedEarly) {
    photo.error = "damaged JPEG: the file ends before the picture does (cut short while copying?)";
    return;
  }
  if (errors.warnings > 0)
    photo.warnings.push_back(std::string("libjpeg says \"") + errors.firstWarning + "\"; the picture is used");
}

// ---- PNG ---------------------------------------------------------------------------------

RgbPicture DecodePng(std::span<const uint8_t> file, PreparedPhoto& photo) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) {
    photo.error = std::string("damaged PNG: ") + image.message;
    return {};
  }
  if (uint64_t{image.width} * image.height > MaxPixels) {
    photo.error = "too large (" + std::to_string(image.width) + "x" + std::to_string(image.height) + " pixels)";
    png_image_free(&image);
    return {};
  }
  image.format = PNG_FORMAT_RGB;  // grey, palettes and 16 bits come out as 8-bit RGB
  RgbPicture picture;
  picture.width = static_cast<int>(image.width);
  picture.height = static_cast<int>(image.height);
  picture.rgb.resize(PNG_IMAGE_SIZE(image));
  png_color black{0, 0, 0};  // behind transparent parts, as the bands of a panorama
  if (!png_image_finish_read(&image, &black, picture.rgb.data(), 0, nullptr)) {
    photo.error = std::string("damaged PNG: ") + image.message;
    png_image_free(&image);
    return {};
  }
  photo.plan = PlanPhoto(picture.width, picture.height, photo.facts.orientation);
  return picture;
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

PreparedPhoto PreparePhoto(std::span<const uint8_t> file, const PhotoRequest& request, Typesetter* type) {
  PreparedPhoto photo;
  if (file.empty()) {
    photo.error = "the file is empty";
    return photo;
  }
  photo.facts = ReadPhotoFacts(file);
  RgbPicture decoded;
  std::vector<uint8_t> row;
  switch (photo.facts.format) {
    case PhotoFacts::Jpeg:
      DecodeJpeg(file, photo, decoded, row);
      break;
    case PhotoFacts::Png:
      decoded = DecodePng(file, photo);
      break;
    default:
      photo.error = photo.facts.otherFormat.empty()
                        ? "not a JPEG or PNG picture"
                        : photo.facts.otherFormat + ", not JPEG or PNG: save it as JPEG to use it";
      return photo;
  }
  if (!photo.error.empty()) return photo;

  const PhotoPlan& plan = photo.plan;
  RgbPicture upright = Orient(std::move(decoded), photo.facts.orientation);
  // The plan is in full-size pixels; the decoder may have reduced them.
  const double fx = upright.width / plan.fullWidth, fy = upright.height / plan.fullHeight;
  RgbPicture placed = Resample(upright, plan.cropX * fx, plan.cropY * fy, plan.cropWidth * fx, plan.cropHeight * fy,
                               plan.placeWidth, plan.placeHeight);
  if (plan.cropWidth / plan.placeWidth >= SharpenFrom) Sharpen(placed, SharpenAmount);

  Canvas canvas(plan.target.width, plan.target.height, {0, 0, 0});
  for (int y = 0; y < placed.height; ++y)
    for (int x = 0; x < placed.width; ++x) {
      const uint8_t* p = &placed.rgb[(static_cast<size_t>(y) * placed.width + x) * 3];
      canvas.at(plan.placeX + x, plan.placeY + y) = {p[0], p[1], p[2]};
    }
  if (!request.caption.empty() && type) DrawCaptionStrip(canvas, *type, request.caption, request.note);
  photo.jpeg = EncodeJpeg(canvas, {request.quality, false, false, true});
  return photo;
}
