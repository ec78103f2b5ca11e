// JPEG decoding from memory: libjpeg reads the loaded file through a source manager of
// our own, and its rows go, a few at a time, into the new image.
//
// libjpeg reports fatal errors by calling error_exit, which must not return. Ours writes
// the message as the standard manager would and longjmps back to RunDecoding, which
// destroys the decompressor and gives no image: one bad picture must not end the
// program. Everything between the setjmp and libjpeg is plain data, so the jump skips
// no destructor.
#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <jpeglib.h>
#include <jerror.h>

#include "archive/archive.h"
#include "imaging/imaging.h"

// ---- memory file and source ----------------------------------------------------------------

size_t MemoryRead(void* destination, size_t n, MemoryFile* file) {
  size_t left = file->size - file->position;
  if (left == 0) return 0;
  size_t k = n < left ? n : left;
  std::memcpy(destination, file->data + file->position, k);
  file->position += static_cast<uint32_t>(k);
  return k;
}

namespace {

struct MemorySource {
  jpeg_source_mgr pub;  // first, so that cinfo->src points at the whole record
  MemoryFile* file;
  JOCTET* buffer;
  boolean startOfFile;
};

MemorySource* SourceOf(j_decompress_ptr cinfo) { return reinterpret_cast<MemorySource*>(cinfo->src); }

void InitSource(j_decompress_ptr cinfo) { SourceOf(cinfo)->startOfFile = TRUE; }

boolean FillInputBuffer(j_decompress_ptr cinfo) {
  MemorySource* src = SourceOf(cinfo);
  size_t n = MemoryRead(src->buffer, kMemorySourceBufferSize, src->file);
  if (n == 0) {
    if (src->startOfFile) ERREXIT(cinfo, JERR_INPUT_EMPTY);
    // A file cut short: say so and end the image, so that what was decoded is kept.
    WARNMS(cinfo, JWRN_JPEG_EOF);
    src->buffer[0] = 0xFF;
    src->buffer[1] = JPEG_EOI;
    n = 2;
  }
  src->pub.next_input_byte = src->buffer;
  src->pub.bytes_in_buffer = n;
  src->startOfFile = FALSE;
  return TRUE;
}

void SkipInputData(j_decompress_ptr cinfo, long count) {
  if (count <= 0) return;
  jpeg_source_mgr* src = cinfo->src;
  size_t left = static_cast<size_t>(count);
  while (left > src->bytes_in_buffer) {
    left -= src->bytes_in_buffer;
    (*src->fill_input_buffer)(cinfo);  // never suspends; supplies at least 2 bytes
  }
  src->next_input_byte += left;
  src->bytes_in_buffer -= left;
}

void TermSource(j_decompress_ptr) {}

}  // namespace

void SetupMemorySource(jpeg_decompress_struct* cinfo, MemoryFile* file) {
  if (cinfo->src == nullptr || cinfo->src->init_source != InitSource) {
    auto common = reinterpret_cast<j_common_ptr>(cinfo);
    auto* src = static_cast<MemorySource*>((*cinfo->mem->alloc_small)(common, JPOOL_PERMANENT, sizeof(MemorySource)));
    src->buffer = static_cast<JOCTET*>((*cinfo->mem->alloc_small)(common, JPOOL_PERMANENT, kMemorySourceBufferSize));
    cinfo->src = &src->pub;
  }
  MemorySource* src = SourceOf(cinfo);
  src->pub.init_source = InitSource;
  src->pub.fill_input_buffer = FillInputBuffer;
  src->pub.skip_input_data = SkipInputData;
  src->pub.resync_to_restart = jpeg_resync_to_restart;
  src->pub.term_source = TermSource;
  src->file = file;
  src->pub.bytes_in_buffer = 0;
  src->pub.next_input_byte = nullptr;
}

// ---- decoding -------------------------------------------------------------------------------

namespace {

// A progressive file may hold any number of scans, each a pass over the whole picture;
// thousands of tiny scans would keep the program busy for minutes on one file.
constexpr int kMaxScans = 1000;
// Rows libjpeg writes per call on the BGRX path: a few, so that they stay in the cache
// until they are copied on.
constexpr int kRowsPerRead = 4;

struct ErrorTrap {
  jpeg_error_mgr pub;  // first: cinfo->err points at the whole record
  std::jmp_buf jump;
};

// What a decoding says: written to standard error as it happens, or, for a request, kept
// for the caller (the first fatal message and the first warning).
struct Messages {
  bool keep;
  char fatal[JMSG_LENGTH_MAX + 64];
  char firstWarning[JMSG_LENGTH_MAX];
  int warnings;
  bool endedEarly;
  size_t memoryBudget;
};

Messages* MessagesOf(j_common_ptr cinfo) { return static_cast<Messages*>(cinfo->client_data); }

// A refusal of our own (not libjpeg's): said, or kept when nothing was kept yet.
void Refuse(Messages& m, const char* format, ...) {
  va_list args;
  va_start(args, format);
  if (m.keep) {
    if (m.fatal[0] == '\0') std::vsnprintf(m.fatal, sizeof m.fatal, format, args);
  } else {
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
  }
  va_end(args);
}

[[noreturn]] void Bail(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<ErrorTrap*>(cinfo->err)->jump, 1); }

[[noreturn]] void TrapErrorExit(j_common_ptr cinfo) {
  Messages& m = *MessagesOf(cinfo);
  const int code = cinfo->err->msg_code;
  if (m.keep && m.memoryBudget > 0 && (code == JERR_NO_BACKING_STORE || code == JERR_OUT_OF_MEMORY)) {
    Refuse(m, "needs more than %zu MB of memory to decode", m.memoryBudget >> 20);
  } else if (m.keep) {
    (*cinfo->err->format_message)(cinfo, m.fatal);
  } else {
    (*cinfo->err->output_message)(cinfo);
  }
  Bail(cinfo);
}

// Warnings (level -1) are counted and the first kept; trace messages are dropped.
void KeepMessage(j_common_ptr cinfo, int level) {
  if (level >= 0) return;
  Messages& m = *MessagesOf(cinfo);
  if (cinfo->err->msg_code == JWRN_JPEG_EOF) m.endedEarly = true;
  if (m.warnings++ == 0) (*cinfo->err->format_message)(cinfo, m.firstWarning);
}

void LimitScans(j_common_ptr cinfo) {
  auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (d->input_scan_number > kMaxScans) {
    Refuse(*MessagesOf(cinfo), "JPEG file has more than %d scans", kMaxScans);
    Bail(cinfo);
  }
}

// How libjpeg's output becomes 0x00RRGGBB words.
enum class Layout {
  Direct,        // colour: libjpeg writes B, G, R, X bytes, copied on with X cleared
  Grey,          // one sample per pixel
  Cmyk,          // four samples, plain CMYK
  InvertedCmyk,  // four samples as Adobe (Photoshop) writes them: every sample inverted
};

// One decoding's state, all plain data, kept by the caller of RunDecoding.
struct Decoding {
  jpeg_decompress_struct cinfo;
  ErrorTrap trap;
  jpeg_progress_mgr progress;
  MemoryFile file;
  size_t maxPixels;
  int (*chooseEighths)(int width, int height, const void* context);
  const void* context;
  int eighths;
  Messages messages;
  ptc::Image* image;
  void (*rowSink)(int y, const uint32_t* row, int width, void* context);  // instead of image
  void* sinkContext;
  bool delivered;
};

// The X byte of BGRX output is libjpeg's to fill as it likes; the image format wants it 0.
// Four words a step, which compilers turn into one vector operation even at -O2.
void CopyClearingTopBytes(const JSAMPLE* in, uint32_t* out, size_t count) {
  constexpr uint32_t kMask = 0x00ffffffu;
  size_t i = 0;
#if defined(__SSE2__)
  // The image is written once and read much later: streaming stores skip reading every
  // destination line into the cache first.
  for (; i < count && reinterpret_cast<uintptr_t>(out + i) % 16 != 0; ++i) {
    uint32_t w;
    std::memcpy(&w, in + 4 * i, sizeof w);
    out[i] = w & kMask;
  }
  const __m128i mask = _mm_set1_epi32(static_cast<int>(kMask));
  for (; i + 4 <= count; i += 4) {
    const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 4 * i));
    _mm_stream_si128(reinterpret_cast<__m128i*>(out + i), _mm_and_si128(w, mask));
  }
#endif
  for (; i < count; ++i) {
    uint32_t w;
    std::memcpy(&w, in + 4 * i, sizeof w);
    out[i] = w & kMask;
  }
}

uint32_t CmykWord(unsigned c, unsigned m, unsigned y, unsigned k) {
  // Samples here are inverted: 255 means no ink. Red = (1 - C)(1 - K), and so on.
  unsigned r = (c * k + 127) / 255, g = (m * k + 127) / 255, b = (y * k + 127) / 255;
  return (r << 16) | (g << 8) | b;
}

void ConvertRow(Layout layout, const JSAMPLE* in, uint32_t* out, JDIMENSION width) {
  switch (layout) {
    case Layout::Grey:
      for (JDIMENSION x = 0; x < width; ++x) out[x] = in[x] * 0x010101u;
      break;
    case Layout::InvertedCmyk:
      for (JDIMENSION x = 0; x < width; ++x, in += 4) out[x] = CmykWord(in[0], in[1], in[2], in[3]);
      break;
    case Layout::Cmyk:
      for (JDIMENSION x = 0; x < width; ++x, in += 4)
        out[x] = CmykWord(255u - in[0], 255u - in[1], 255u - in[2], 255u - in[3]);
      break;
    case Layout::Direct:
      break;
  }
}

// The layout for the file's colour space, and the samples per pixel libjpeg then writes;
// false (said) for a colour space the image format cannot hold.
bool ChooseLayout(jpeg_decompress_struct& cinfo, Layout* layout, int* components) {
  switch (cinfo.out_color_space) {
    case JCS_RGB:
      // The same colour conversion as RGB output, laid out as little-endian 0xXXRRGGBB
      // words: no per-pixel packing.
      cinfo.out_color_space = JCS_EXT_BGRX;
      *layout = Layout::Direct;
      *components = 4;
      return true;
    case JCS_GRAYSCALE:
      *layout = Layout::Grey;
      *components = 1;
      return true;
    case JCS_CMYK:  // also what libjpeg makes of YCCK files
      *layout = cinfo.saw_Adobe_marker ? Layout::InvertedCmyk : Layout::Cmyk;
      *components = 4;
      return true;
    default:
      Refuse(*MessagesOf(reinterpret_cast<j_common_ptr>(&cinfo)),
             "JPEG file with %d colour components is not supported", cinfo.num_components);
      return false;
  }
}

// The image of libjpeg's output size, in d.image.
bool NewImage(Decoding& d) {
  jpeg_decompress_struct& cinfo = d.cinfo;
  // A damaged header can claim far more pixels than the file holds: when the machine cannot
  // give that much memory, the picture is refused like any other it cannot show.
  try {
    d.image = new ptc::Image(static_cast<int>(cinfo.output_width), static_cast<int>(cinfo.output_height),
                             ptc::Image::Unfilled{});
  } catch (const std::bad_alloc&) {
    Refuse(d.messages, "JPEG image of %ux%u pixels does not fit in memory", cinfo.output_width, cinfo.output_height);
    return false;
  } catch (...) {
    jpeg_destroy_decompress(&cinfo);
    throw;
  }
  return true;
}

// Every row from libjpeg to the row sink, converted to words in one reused row (written
// plainly, so that it stays in the cache for the sink that reads it at once).
bool SinkRows(Decoding& d, Layout layout, int components) {
  jpeg_decompress_struct& cinfo = d.cinfo;
  const JDIMENSION width = cinfo.output_width;
  auto common = reinterpret_cast<j_common_ptr>(&cinfo);
  JSAMPARRAY rowBuffer = (*cinfo.mem->alloc_sarray)(
      common, JPOOL_IMAGE, width * static_cast<JDIMENSION>(layout == Layout::Direct ? 4 : components), 1);
  auto* words = static_cast<uint32_t*>((*cinfo.mem->alloc_large)(common, JPOOL_IMAGE, static_cast<size_t>(width) * 4));
  while (cinfo.output_scanline < cinfo.output_height) {
    const int y = static_cast<int>(cinfo.output_scanline);
    if (jpeg_read_scanlines(&cinfo, rowBuffer, 1) != 1) {
      Refuse(d.messages, "JPEG decoder gave no rows");
      return false;
    }
    if (layout == Layout::Direct) {
      for (JDIMENSION x = 0; x < width; ++x) {
        uint32_t w;
        std::memcpy(&w, rowBuffer[0] + 4 * x, sizeof w);
        words[x] = w & 0x00ffffffu;
      }
    } else {
      ConvertRow(layout, rowBuffer[0], words, width);
    }
    d.rowSink(y, words, static_cast<int>(width), d.sinkContext);
  }
  return true;
}

// Every row from libjpeg into the image, converted to its words on the way.
bool ReadRows(Decoding& d, Layout layout, int components) {
  jpeg_decompress_struct& cinfo = d.cinfo;
  const JDIMENSION width = cinfo.output_width;
  if (d.rowSink) return SinkRows(d, layout, components);
  uint32_t* pixels = d.image->lock();

  // The row buffer. On the BGRX path it holds a few rows that start 4 bytes past a
  // 16-byte boundary: libjpeg-turbo writes aligned rows with non-temporal stores, which
  // bypass the cache, and clearing the X bytes in place would then fetch every row back
  // from memory. Misaligned rows stay in the cache for the copy into the image.
  JSAMPARRAY rowBuffer = nullptr;
  JSAMPROW staging[kRowsPerRead];
  auto common = reinterpret_cast<j_common_ptr>(&cinfo);
  if (layout == Layout::Direct) {
    size_t stride = (static_cast<size_t>(width) * 4 + 15) & ~size_t{15};
    auto* block = static_cast<JSAMPLE*>((*cinfo.mem->alloc_large)(common, JPOOL_IMAGE, stride * kRowsPerRead + 32));
    JSAMPLE* first = block + ((16 - reinterpret_cast<uintptr_t>(block) % 16) % 16) + 4;
    for (int i = 0; i < kRowsPerRead; ++i) staging[i] = first + i * stride;
  } else {
    rowBuffer = (*cinfo.mem->alloc_sarray)(common, JPOOL_IMAGE, width * static_cast<JDIMENSION>(components), 1);
  }
  while (cinfo.output_scanline < cinfo.output_height) {
    uint32_t* row = pixels + static_cast<size_t>(cinfo.output_scanline) * width;
    JDIMENSION got;
    if (layout == Layout::Direct) {
      JDIMENSION wanted = cinfo.output_height - cinfo.output_scanline;
      if (wanted > kRowsPerRead) wanted = kRowsPerRead;
      got = jpeg_read_scanlines(&cinfo, staging, wanted);
      for (JDIMENSION i = 0; i < got; ++i) CopyClearingTopBytes(staging[i], row + size_t{i} * width, width);
    } else {
      got = jpeg_read_scanlines(&cinfo, rowBuffer, 1);
      if (got == 1) ConvertRow(layout, rowBuffer[0], row, width);
    }
    if (got == 0) {  // cannot happen with a source that never suspends
      Refuse(d.messages, "JPEG decoder gave no rows");
      return false;
    }
  }
#if defined(__SSE2__)
  _mm_sfence();  // the streamed rows are visible before the image is handed out
#endif
  d.image->unlock();
  return true;
}

// The libjpeg calls, from header to finish. Returns false when the file is refused
// without a libjpeg error; fatal libjpeg errors jump back to RunDecoding instead.
bool DecodeSteps(Decoding& d) {
  jpeg_decompress_struct& cinfo = d.cinfo;
  jpeg_create_decompress(&cinfo);  // keeps err and client_data
  d.progress.progress_monitor = LimitScans;
  cinfo.progress = &d.progress;
  SetupMemorySource(&cinfo, &d.file);
  jpeg_read_header(&cinfo, TRUE);

  Layout layout;
  int components;
  if (!ChooseLayout(cinfo, &layout, &components)) return false;
  if (d.chooseEighths) {
    const int eighths =
        d.chooseEighths(static_cast<int>(cinfo.image_width), static_cast<int>(cinfo.image_height), d.context);
    d.eighths = eighths >= 1 && eighths <= 8 ? eighths : 8;
  }
  cinfo.scale_num = static_cast<unsigned>(d.eighths);
  cinfo.scale_denom = 8;
  jpeg_calc_output_dimensions(&cinfo);
  if (static_cast<size_t>(cinfo.output_width) * cinfo.output_height > d.maxPixels) {
    if (d.eighths < 8)
      Refuse(d.messages, "JPEG image of %ux%u pixels is too large, even decoded at %d/8", cinfo.image_width,
             cinfo.image_height, d.eighths);
    else
      Refuse(d.messages, "JPEG image of %ux%u pixels is too large", cinfo.image_width, cinfo.image_height);
    return false;
  }
  // What is left of the budget once the picture has its memory is libjpeg's, from here on
  // (its buffers for the whole picture are made when decompression starts).
  const size_t budget = d.messages.memoryBudget;
  if (budget > 0) {
    const size_t picture = d.rowSink ? 0 : size_t{cinfo.output_width} * cinfo.output_height * sizeof(uint32_t);
    if (picture >= budget) {
      Refuse(d.messages, "needs more than %zu MB of memory to decode", budget >> 20);
      return false;
    }
    cinfo.mem->max_memory_to_use = static_cast<long>(budget - picture);
  }
  jpeg_start_decompress(&cinfo);
  if (cinfo.output_components != components) {
    Refuse(d.messages, "JPEG output of %d components is not supported", cinfo.output_components);
    return false;
  }
  if ((!d.rowSink && !NewImage(d)) || !ReadRows(d, layout, components)) return false;
  jpeg_finish_decompress(&cinfo);
  d.delivered = d.rowSink != nullptr;
  return true;
}

// Ends a decoding that gave no image.
ptc::Image* Abandon(Decoding& d) {
  jpeg_destroy_decompress(&d.cinfo);
  delete d.image;
  return nullptr;
}

// The setjmp frame: holds nothing but a reference to the caller's plain data. setjmp
// stands alone in its comparison, one of the few places where C defines its result.
ptc::Image* RunDecoding(Decoding& d) {
  if (setjmp(d.trap.jump) != 0) return Abandon(d);
  if (!DecodeSteps(d)) return Abandon(d);
  jpeg_destroy_decompress(&d.cinfo);
  return d.image;
}

// Sets up d for file; false (said) when the file is too large for the memory source.
bool Prepare(Decoding& d, std::span<const uint8_t> file, bool keepMessages) {
  std::memset(&d, 0, sizeof d);
  d.messages.keep = keepMessages;
  d.eighths = 8;
  if (file.size() > UINT32_MAX) {
    Refuse(d.messages, "JPEG file of %zu bytes is too large", file.size());
    return false;
  }
  d.cinfo.err = jpeg_std_error(&d.trap.pub);
  d.cinfo.client_data = &d.messages;
  d.trap.pub.error_exit = TrapErrorExit;
  if (keepMessages) d.trap.pub.emit_message = KeepMessage;
  d.file = {file.data(), static_cast<uint32_t>(file.size()), 0};
  return true;
}

}  // namespace

ImagePtr DecodeJpeg(std::span<const uint8_t> file, size_t maxPixels) {
  Decoding d;
  if (!Prepare(d, file, false)) return nullptr;
  d.maxPixels = maxPixels;
  return ImagePtr(RunDecoding(d));
}

JpegResult DecodeJpeg(std::span<const uint8_t> file, const JpegRequest& request) {
  JpegResult result;
  Decoding d;
  if (Prepare(d, file, true)) {
    d.maxPixels = request.maxPixels;
    d.chooseEighths = request.chooseEighths;
    d.context = request.context;
    d.messages.memoryBudget = request.memoryBudget;
    d.rowSink = request.rowSink;
    d.sinkContext = request.sinkContext;
    result.image.reset(RunDecoding(d));
    result.rowsDelivered = d.delivered;
    result.storedWidth = static_cast<int>(d.cinfo.image_width);
    result.storedHeight = static_cast<int>(d.cinfo.image_height);
    result.eighths = d.eighths;
  }
  result.error = d.messages.fatal;
  result.firstWarning = d.messages.firstWarning;
  result.warnings = d.messages.warnings;
  result.endedEarly = d.messages.endedEarly;
  return result;
}

ImagePtr DecodeJpeg(std::span<const uint8_t> file) { return DecodeJpeg(file, kJpegMaxPixels); }

ImagePtr LoadJpeg(const ContentSource& source, const char* name) {
  const LoadResult file = source.Load(name, kPictureFileMaxBytes);
  if (!file) return nullptr;
  return DecodeJpeg(file.file.bytes());
}

ImagePtr LoadJpeg(const char* name) { return LoadJpeg(DefaultContentSource(), name); }

int EighthsFor(int storedWidth, int storedHeight, int wantWidth, int wantHeight) {
  for (int n = 1; n < 8; ++n) {
    const int64_t w = (int64_t{storedWidth} * n + 7) / 8, h = (int64_t{storedHeight} * n + 7) / 8;
    if (w >= wantWidth && h >= wantHeight) return n;
  }
  return 8;
}

ShownJpeg LoadJpegForShowing(const char* name, ShownSizeFor wanted, const void* context) {
  return LoadJpegForShowing(DefaultContentSource(), name, wanted, context);
}

ShownJpeg LoadJpegForShowing(const ContentSource& source, const char* name, ShownSizeFor wanted, const void* context) {
  ShownJpeg shown;
  const LoadResult loaded = source.Load(name, kPictureFileMaxBytes);
  if (!loaded) return shown;
  const LoadedFile& file = loaded.file;
  struct Want {
    ShownSizeFor wanted;
    const void* context;
  } want{wanted, context};
  JpegRequest request;
  request.context = &want;
  request.chooseEighths = [](int width, int height, const void* given) {
    const Want& asked = *static_cast<const Want*>(given);
    const ShownSize size = asked.wanted(width, height, asked.context);
    return EighthsFor(width, height, size.width, size.height);
  };
  JpegResult result = DecodeJpeg(file.bytes(), request);
  if (!result.image) {
    std::fprintf(stderr, "%s: %s\n", name, result.error.empty() ? "not a JPEG picture" : result.error.c_str());
    return shown;
  }
  shown.image = std::move(result.image);
  shown.storedWidth = result.storedWidth;
  shown.storedHeight = result.storedHeight;
  shown.eighths = result.eighths;
  return shown;
}
