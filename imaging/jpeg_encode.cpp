// The one JPEG encoder: a picture or plain samples through libjpeg into bytes in memory.
//
// libjpeg reports a fatal error by calling error_exit, which must not return: ours keeps
// the message and longjmps back to RunEncoding, which destroys the compressor and gives no
// bytes. Everything between the setjmp and libjpeg is plain data, so the jump skips no
// destructor; the output grows in a malloc'd block that is freed on every path.
#include <bit>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>
#include <jerror.h>

#include "imaging/imaging.h"

namespace {

struct EncodeTrap {
  jpeg_error_mgr pub;  // first: cinfo->err points at the whole record
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void KeepErrorAndLeave(j_common_ptr cinfo) {
  auto* trap = reinterpret_cast<EncodeTrap*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, trap->message);
  std::longjmp(trap->jump, 1);
}

// The destination: a malloc'd block that doubles when full.
struct GrowingDestination {
  jpeg_destination_mgr pub;  // first: cinfo->dest points at the whole record
  JOCTET* data;
  size_t capacity;
  size_t size;  // bytes finished, set when the compressor ends
};

GrowingDestination* DestinationOf(j_compress_ptr cinfo) { return reinterpret_cast<GrowingDestination*>(cinfo->dest); }

void InitDestination(j_compress_ptr cinfo) {
  GrowingDestination* d = DestinationOf(cinfo);
  d->pub.next_output_byte = d->data;
  d->pub.free_in_buffer = d->capacity;
}

boolean EmptyOutputBuffer(j_compress_ptr cinfo) {
  GrowingDestination* d = DestinationOf(cinfo);
  // libjpeg calls this only with the buffer wholly full.
  auto* grown = static_cast<JOCTET*>(std::realloc(d->data, d->capacity * 2));
  if (grown == nullptr) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 10);
  d->data = grown;
  d->pub.next_output_byte = grown + d->capacity;
  d->pub.free_in_buffer = d->capacity;
  d->capacity *= 2;
  return TRUE;
}

void TermDestination(j_compress_ptr cinfo) {
  GrowingDestination* d = DestinationOf(cinfo);
  d->size = d->capacity - d->pub.free_in_buffer;
}

// One encoding's state, all plain data, kept by the caller of RunEncoding.
struct Encoding {
  jpeg_compress_struct cinfo;
  EncodeTrap trap;
  GrowingDestination destination;
  const uint8_t* samples;
  size_t rowBytes;
  int width, height, components;
  J_COLOR_SPACE inputSpace;
  const JpegEncoding* options;
};

// Everything up to the first row: the settings, the start and the EXIF segment.
void StartSteps(Encoding& e) {
  jpeg_compress_struct& cinfo = e.cinfo;
  const JpegEncoding& o = *e.options;
  jpeg_create_compress(&cinfo);
  cinfo.dest = &e.destination.pub;
  cinfo.image_width = static_cast<JDIMENSION>(e.width);
  cinfo.image_height = static_cast<JDIMENSION>(e.height);
  cinfo.input_components = e.components;
  cinfo.in_color_space = e.inputSpace;
  jpeg_set_defaults(&cinfo);
  if (o.storedSpace >= 0) jpeg_set_colorspace(&cinfo, static_cast<J_COLOR_SPACE>(o.storedSpace));
  if (e.inputSpace == JCS_CMYK) cinfo.write_Adobe_marker = o.adobeMarker ? TRUE : FALSE;
  cinfo.dct_method = JDCT_ISLOW;  // the integer DCT: the same bytes on every machine
  jpeg_set_quality(&cinfo, o.quality, TRUE);
  if (e.components == 3 || e.inputSpace == JCS_EXT_BGRX || e.inputSpace == JCS_EXT_XRGB) {
    cinfo.comp_info[0].h_samp_factor = o.hSample;
    cinfo.comp_info[0].v_samp_factor = o.vSample;
  }
  if (o.optimizeCoding) cinfo.optimize_coding = TRUE;
  cinfo.restart_in_rows = o.restartRows;
  cinfo.arith_code = o.arithmetic ? TRUE : FALSE;
  if (o.progressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  if (!o.exif.empty()) jpeg_write_marker(&cinfo, JPEG_APP0 + 1, o.exif.data(), static_cast<unsigned>(o.exif.size()));
}

void EncodeSteps(Encoding& e) {
  jpeg_compress_struct& cinfo = e.cinfo;
  StartSteps(e);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPLE*>(e.samples + cinfo.next_scanline * e.rowBytes);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
}

// The setjmp frame: holds nothing but a reference to the caller's plain data.
bool RunEncoding(Encoding& e) {
  if (setjmp(e.trap.jump) != 0) {
    jpeg_destroy_compress(&e.cinfo);
    return false;
  }
  EncodeSteps(e);
  jpeg_destroy_compress(&e.cinfo);
  return true;
}

// Why a picture of this size and options cannot be encoded, or null.
const char* RefuseEncoding(int width, int height, const JpegEncoding& options) {
  // libjpeg's own limit is 65500 each way; zero is no picture.
  if (width <= 0 || height <= 0 || width > JPEG_MAX_DIMENSION || height > JPEG_MAX_DIMENSION)
    return "a JPEG picture is 1 to 65500 pixels each way";
  if (options.exif.size() > 65533) return "the EXIF block is larger than a JPEG segment holds";
  return nullptr;
}

// The trap and the growing destination of an encoding; false when no memory is left.
bool PrepareEncoding(Encoding& e) {
  std::memset(&e, 0, sizeof e);
  e.cinfo.err = jpeg_std_error(&e.trap.pub);
  e.trap.pub.error_exit = KeepErrorAndLeave;
  e.trap.pub.emit_message = [](j_common_ptr, int) {};  // the encoder's warnings concern nothing we pass
  e.destination.capacity = size_t{64} << 10;
  e.destination.data = static_cast<JOCTET*>(std::malloc(e.destination.capacity));
  e.destination.pub.init_destination = InitDestination;
  e.destination.pub.empty_output_buffer = EmptyOutputBuffer;
  e.destination.pub.term_destination = TermDestination;
  return e.destination.data != nullptr;
}

constexpr J_COLOR_SPACE WordSpace = std::endian::native == std::endian::little ? JCS_EXT_BGRX : JCS_EXT_XRGB;

std::vector<uint8_t> Encode(const uint8_t* samples, size_t rowBytes, int width, int height, int components,
                            J_COLOR_SPACE inputSpace, const JpegEncoding& options, std::string* error) {
  auto fail = [error](const char* why) {
    if (error) *error = why;
    return std::vector<uint8_t>{};
  };
  if (const char* why = RefuseEncoding(width, height, options)) return fail(why);
  Encoding e;
  if (!PrepareEncoding(e)) return fail("no memory for the JPEG file");
  e.samples = samples;
  e.rowBytes = rowBytes;
  e.width = width, e.height = height, e.components = components;
  e.inputSpace = inputSpace;
  e.options = &options;
  std::vector<uint8_t> bytes;
  if (RunEncoding(e)) {
    bytes.assign(e.destination.data, e.destination.data + e.destination.size);
  } else if (error) {
    *error = e.trap.message;
  }
  std::free(e.destination.data);
  return bytes;
}

}  // namespace

// The encoding's plain data, and how far it came. Each call into libjpeg sets the trap
// anew in the member function that makes it, so a fatal error jumps back there.
struct JpegRowEncoder::State {
  Encoding e;
  JpegEncoding options;
  bool created = false, failed = false, finished = false;
};

JpegRowEncoder::JpegRowEncoder(int width, int height, const JpegEncoding& options) : state_(new State) {
  State& s = *state_;
  std::memset(&s.e, 0, sizeof s.e);  // plain data, freed by the destructor whatever happens below
  s.options = options;
  const char* why = RefuseEncoding(width, height, options);
  if (why || !PrepareEncoding(s.e)) {
    std::snprintf(s.e.trap.message, sizeof s.e.trap.message, "%s", why ? why : "no memory for the JPEG file");
    s.failed = true;
    return;
  }
  s.e.width = width, s.e.height = height, s.e.components = 4;
  s.e.inputSpace = WordSpace;
  s.e.options = &s.options;
  s.created = true;
  if (setjmp(s.e.trap.jump) != 0) {
    s.failed = true;
    return;
  }
  StartSteps(s.e);
}

JpegRowEncoder::~JpegRowEncoder() {
  if (state_->created && !state_->finished) jpeg_destroy_compress(&state_->e.cinfo);
  std::free(state_->e.destination.data);
}

bool JpegRowEncoder::WriteRow(const uint32_t* row) {
  State& s = *state_;
  if (s.failed || s.e.cinfo.next_scanline >= s.e.cinfo.image_height) return false;
  if (setjmp(s.e.trap.jump) != 0) {
    s.failed = true;
    return false;
  }
  JSAMPROW samples = const_cast<JSAMPLE*>(reinterpret_cast<const JSAMPLE*>(row));
  jpeg_write_scanlines(&s.e.cinfo, &samples, 1);
  return true;
}

std::vector<uint8_t> JpegRowEncoder::Finish(std::string* error) {
  State& s = *state_;
  if (!s.failed && s.e.cinfo.next_scanline < s.e.cinfo.image_height) {
    std::snprintf(s.e.trap.message, sizeof s.e.trap.message, "%s", "fewer rows than the picture has");
    s.failed = true;
  }
  if (!s.failed && setjmp(s.e.trap.jump) == 0) {
    jpeg_finish_compress(&s.e.cinfo);
    jpeg_destroy_compress(&s.e.cinfo);
    s.finished = true;
    return std::vector<uint8_t>(s.e.destination.data, s.e.destination.data + s.e.destination.size);
  }
  s.failed = true;
  if (error) *error = s.e.trap.message;
  return {};
}

std::vector<uint8_t> EncodeJpeg(const ptc::Image& picture, const JpegEncoding& options, std::string* error) {
  // The words are 0x00RRGGBB: in memory B, G, R, X or X, R, G, B, which libjpeg reads as
  // they are, with no repacking.
  return Encode(reinterpret_cast<const uint8_t*>(picture.pixels()), static_cast<size_t>(picture.width()) * 4,
                picture.width(), picture.height(), 4, WordSpace, options, error);
}

std::vector<uint8_t> EncodeJpeg(std::span<const uint8_t> samples, int width, int height, int components,
                                const JpegEncoding& options, std::string* error) {
  J_COLOR_SPACE space = options.inputSpace >= 0 ? static_cast<J_COLOR_SPACE>(options.inputSpace)
                        : components == 1       ? JCS_GRAYSCALE
                        : components == 4       ? JCS_CMYK
                                                : JCS_RGB;
  if (components < 1 || components > 4 || width <= 0 || height <= 0 ||
      samples.size() / static_cast<size_t>(components) / static_cast<size_t>(width) < static_cast<size_t>(height)) {
    if (error) *error = "the samples do not cover the picture";
    return {};
  }
  return Encode(samples.data(), static_cast<size_t>(width) * components, width, height, components, space, options,
                error);
}
