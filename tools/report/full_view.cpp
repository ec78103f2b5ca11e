// A photo for a gallery of any size: the gallery picture, whole within the area the
// gallery gives its width, and the large copy for the full view, upright and with its
// capture time. One decode serves both: the large copy when one is made, otherwise the
// JPEG reduced in the DCT to what the gallery picture needs.
#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
#include <jerror.h>
#include <png.h>

#include "tools/report/report.h"

namespace {

// Larger pictures are refused before anything is allocated for them.
constexpr uint64_t MaxPixels = uint64_t{1} << 28;
// The decoded picture stays this much larger than the gallery picture, so the Lanczos
// filter, not the decoder's reduction, sets the sharpness.
constexpr double DecodeMargin = 1.5;
// After a reduction by this factor or more, a light unsharp mask gives back the crispness
// the low-pass filter takes.
constexpr double SharpenFrom = 2.0;
constexpr double SharpenAmount = 0.1;

int Round(double v) { return static_cast<int>(std::lround(v)); }

// ---- JPEG in ------------------------------------------------------------------------------

struct JpegErrors {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  char fatal[JMSG_LENGTH_MAX];
  char firstWarning[JMSG_LENGTH_MAX];
  int warnings;
  bool endedEarly;
};

[[noreturn]] void OnError(j_common_ptr cinfo) {
  auto* e = reinterpret_cast<JpegErrors*>(cinfo->err);
  e->manager.format_message(cinfo, e->fatal);
  std::longjmp(e->jump, 1);
}

void OnMessage(j_common_ptr cinfo, int level) {
  if (level >= 0) return;  // trace messages
  auto* e = reinterpret_cast<JpegErrors*>(cinfo->err);
  if (e->manager.msg_code == JWRN_JPEG_EOF) e->endedEarly = true;
  if (e->warnings++ == 0) e->manager.format_message(cinfo, e->firstWarning);
}

// What the decode needs to know before it starts and says when it is done.
struct JpegDecode {
  bool asIs = false;  // the file itself is the large copy
  int eighths = 8;    // decoded at eighths/8 of the stored size
  int storedWidth = 0, storedHeight = 0;
};

bool Turned(int orientation) { return orientation >= 5 && orientation <= 8; }

// Chooses the smallest DCT reduction whose output, upright, is at least `need`; the
// output size for eighths/8 is libjpeg's own, so the choice matches what is decoded.
int ChooseEighths(jpeg_decompress_struct& cinfo, bool turned, PhotoSize need) {
  for (int n = 1; n < 8; ++n) {
    cinfo.scale_num = static_cast<unsigned>(n);
    cinfo.scale_denom = 8;
    jpeg_calc_output_dimensions(&cinfo);
    const int w = static_cast<int>(turned ? cinfo.output_height : cinfo.output_width);
    const int h = static_cast<int>(turned ? cinfo.output_width : cinfo.output_height);
    if (w >= need.width && h >= need.height) return n;
  }
  return 8;
}

// Decodes the JPEG at the reduction the plan needs: for the large copy when the file
// cannot be it as it is, otherwise for the gallery picture alone. Buffers belong to the
// caller so nothing changed after setjmp is a local of this function.
void DecodeListedJpeg(std::span<const uint8_t> file, ListedPhoto& photo, JpegDecode& how, RgbPicture& picture,
                      std::vector<uint8_t>& row) {
  jpeg_decompress_struct cinfo;
  JpegErrors errors{};
  cinfo.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = OnError;
  errors.manager.emit_message = OnMessage;
  if (setjmp(errors.jump)) {
    jpeg_destroy_decompress(&cinfo);
    photo.error = std::string("damaged JPEG: ") + errors.fatal;
    return;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, file.data(), static_cast<unsigned long>(file.size()));
  jpeg_read_header(&cinfo, TRUE);
  how.storedWidth = static_cast<int>(cinfo.image_width);
  how.storedHeight = static_cast<int>(cinfo.image_height);
  if (uint64_t{cinfo.image_width} * cinfo.image_height > MaxPixels) {
    photo.error = "too large (" + std::to_string(how.storedWidth) + "x" + std::to_string(how.storedHeight) + " pixels)";
    jpeg_destroy_decompress(&cinfo);
    return;
  }
  const bool turned = Turned(photo.facts.orientation);
  const int uprightWidth = turned ? how.storedHeight : how.storedWidth;
  const int uprightHeight = turned ? how.storedWidth : how.storedHeight;
  photo.fullViewSize = FitFullView(uprightWidth, uprightHeight);
  photo.gallerySize = FitGallery(uprightWidth, uprightHeight);
  // The camera's own file, when it is upright and no larger than the full view shows.
  how.asIs = photo.facts.orientation == 1 && photo.fullViewSize.width == uprightWidth &&
             photo.fullViewSize.height == uprightHeight;
  const PhotoSize gallery = photo.gallerySize;
  const PhotoSize need = how.asIs ? PhotoSize{static_cast<int>(std::ceil(gallery.width * DecodeMargin)),
                                              static_cast<int>(std::ceil(gallery.height * DecodeMargin))}
                                  : photo.fullViewSize;
  how.eighths = ChooseEighths(cinfo, turned, need);
  const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
  cinfo.scale_num = static_cast<unsigned>(how.eighths);
  cinfo.scale_denom = 8;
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
      const int k = inverted ? ink[3] : 255 - ink[3];
      for (int c = 0; c < 3; ++c) {
        const int v = inverted ? ink[c] : 255 - ink[c];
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

// ---- PNG in -------------------------------------------------------------------------------

RgbPicture DecodeListedPng(std::span<const uint8_t> file, ListedPhoto& photo) {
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
  png_color black{0, 0, 0};  // behind transparent parts
  if (!png_image_finish_read(&image, &black, picture.rgb.data(), 0, nullptr)) {
    photo.error = std::string("damaged PNG: ") + image.message;
    png_image_free(&image);
    return {};
  }
  return picture;
}

// ---- JPEG out -----------------------------------------------------------------------------

Bytes EncodeRgbJpeg(const RgbPicture& picture, int quality, bool fullChroma, std::span<const uint8_t> app1) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr jerr;
  cinfo.err = jpeg_std_error(&jerr);  // errors here are programming faults: libjpeg exits
  jpeg_create_compress(&cinfo);
  unsigned char* out = nullptr;
  unsigned long outSize = 0;
  jpeg_mem_dest(&cinfo, &out, &outSize);
  cinfo.image_width = static_cast<JDIMENSION>(picture.width);
  cinfo.image_height = static_cast<JDIMENSION>(picture.height);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  if (fullChroma) {
    for (int i = 0; i < cinfo.num_components; ++i)
      cinfo.comp_info[i].h_samp_factor = cinfo.comp_info[i].v_samp_factor = 1;
    cinfo.optimize_coding = TRUE;
  }
  jpeg_start_compress(&cinfo, TRUE);
  if (!app1.empty()) jpeg_write_marker(&cinfo, JPEG_APP0 + 1, app1.data(), static_cast<unsigned>(app1.size()));
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW rows[1] = {
        const_cast<uint8_t*>(&picture.rgb[static_cast<size_t>(cinfo.next_scanline) * picture.width * 3])};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  Bytes bytes(out, out + outSize);
  jpeg_destroy_compress(&cinfo);
  std::free(out);
  return bytes;
}

}  // namespace

PhotoSize FitGallery(int width, int height) {
  width = std::max(width, 1), height = std::max(height, 1);
  // 512 wide, shown one to one in the 512x384 area, when the photo is at least 4:3 wide.
  const int landscapeHeight = std::max(1, Round(double{LandscapeSize.width} * height / width));
  if (landscapeHeight <= LandscapeSize.height) return {LandscapeSize.width, landscapeHeight};
  // Otherwise whole within the 324x450 area.
  if (int64_t{width} * PortraitSize.height >= int64_t{height} * PortraitSize.width)
    return {PortraitSize.width, std::max(1, Round(double{PortraitSize.width} * height / width))};
  return {std::max(1, Round(double{PortraitSize.height} * width / height)), PortraitSize.height};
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
  RgbPicture decoded;
  std::vector<uint8_t> row;
  JpegDecode how;
  switch (photo.facts.format) {
    case PhotoFacts::Jpeg:
      DecodeListedJpeg(file, photo, how, decoded, row);
      break;
    case PhotoFacts::Png:
      decoded = DecodeListedPng(file, photo);
      if (photo.error.empty()) {
        const bool turned = Turned(photo.facts.orientation);
        const int w = turned ? decoded.height : decoded.width, h = turned ? decoded.width : decoded.height;
        photo.fullViewSize = FitFullView(w, h);
        photo.gallerySize = FitGallery(w, h);
      }
      break;
    default:
      photo.error = photo.facts.otherFormat.empty()
                        ? "not a JPEG or PNG picture"
                        : photo.facts.otherFormat + ", not JPEG or PNG: save it as JPEG to use it";
      return photo;
  }
  if (!photo.error.empty()) return photo;
  photo.decodeEighths = how.eighths;
  photo.fullViewIsFile = how.asIs;

  RgbPicture upright = Orient(std::move(decoded), photo.facts.orientation);
  const double uprightLongSide = how.asIs ? std::max(how.storedWidth, how.storedHeight) : 0;
  if (!how.asIs) {
    const PhotoSize full = photo.fullViewSize;
    if (upright.width != full.width || upright.height != full.height)
      upright = Resample(upright, 0, 0, upright.width, upright.height, full.width, full.height);
    photo.fullView = EncodeRgbJpeg(upright, FullViewJpegQuality, false, ExifWithCaptureTime(photo.facts.taken));
  }
  // The gallery picture from what is at hand: the large copy, or the reduced decode.
  const PhotoSize gallery = photo.gallerySize;
  RgbPicture small = Resample(upright, 0, 0, upright.width, upright.height, gallery.width, gallery.height);
  const double reduction =
      std::max(how.asIs ? uprightLongSide : std::max(photo.fullViewSize.width, photo.fullViewSize.height), 1.0) /
      std::max(gallery.width, gallery.height);
  if (reduction >= SharpenFrom) Sharpen(small, SharpenAmount);
  photo.gallery = EncodeRgbJpeg(small, PhotoQuality, true, {});
  return photo;
}
