// The imaging room: TGA and JPEG files into 32-bit images (ptc::Image, 0x00RRGGBB words,
// top row first), the one picture type of the program and its tools. Each loader has a
// name form, which fetches the bytes from a content source (archive/archive.h; the form
// without one uses the default source), and a memory form, which decodes a byte span and is
// what the tests, the fuzzers and the tools call.
// Loaders return a new image owned by the caller, or null; they never read outside
// the bytes they were given. The room also holds the one JPEG encoder, for the tools.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "canvas/canvas.h"

using ImagePtr = std::unique_ptr<ptc::Image>;
class ContentSource;

// ---- TGA --------------------------------------------------------------------------------
// True-colour TGA of 24 or 32 bits, uncompressed (type 2) or run-length encoded (type 10);
// the image ID field (and a colour map, unused) is skipped and the origin bits (top or
// bottom first, left or right first) are honoured. Anything else, and any file shorter
// than its header promises, gives null. The name forms read the file only up to
// kPictureFileMaxBytes; with why, a null result says there why (the load's reason, or that
// the bytes are no TGA picture it reads).
ImagePtr LoadTarga(const ContentSource& source, const char* name, std::string* why = nullptr);
ImagePtr LoadTarga(const char* name);
ImagePtr DecodeTarga(std::span<const uint8_t> file);

// ---- JPEG -------------------------------------------------------------------------------
// Any JPEG libjpeg decodes (baseline, progressive, grey, CMYK/YCCK with Adobe's inverted
// samples). A fatal libjpeg error writes libjpeg's message to standard error and gives
// null; warnings are written and decoding goes on. Files of no colour meaning (2 or more
// than 4 components), progressive files of more than 1000 scans and pictures the machine
// has no memory for give null with a line on standard error.
// The name forms read the file only up to kPictureFileMaxBytes (see below).
ImagePtr LoadJpeg(const ContentSource& source, const char* name);
ImagePtr LoadJpeg(const char* name);
ImagePtr DecodeJpeg(std::span<const uint8_t> file);

// The same with a ceiling on width x height: a larger picture is refused (a message on
// standard error, null) before libjpeg allocates anything for it. The plain form uses
// kJpegMaxPixels, which keeps every image's byte size within 32-bit arithmetic.
inline constexpr size_t kJpegMaxPixels = size_t{1} << 28;
ImagePtr DecodeJpeg(std::span<const uint8_t> file, size_t maxPixels);

// The same decoder for tools that prepare pictures: the picture reduced in the DCT while
// it is decoded, within memory budgets whatever the header claims, and libjpeg's messages
// handed back instead of written.
struct JpegRequest {
  // Given the stored size, the size to decode at in eighths: N decodes at N/8 of the
  // stored width and height (rounded up), 1 to 8; other values are taken as 8. The DCT
  // does the reduction, so 7/8 costs less than full size and 1/8 least. Null: full size.
  int (*chooseEighths)(int width, int height, const void* context) = nullptr;
  const void* context = nullptr;
  // The decoded (reduced) picture's width x height at most; larger is refused before
  // anything is allocated for it.
  size_t maxPixels = kJpegMaxPixels;
  // libjpeg's own buffers and the decoded picture together at most, in bytes (0: no
  // ceiling). A progressive file keeps every coefficient of the full-size picture until
  // its last scan, whatever the reduction: one too large for the budget is refused.
  size_t memoryBudget = 0;
  // When set, each row is handed to rowSink (y from the top, width words) as it is decoded,
  // and no picture is made: the result's image stays null and rowsDelivered says the rows
  // all came. The row is valid during the call only.
  void (*rowSink)(int y, const uint32_t* row, int width, void* context) = nullptr;
  void* sinkContext = nullptr;
};
struct JpegResult {
  ImagePtr image;                         // null when refused; error says why
  int storedWidth = 0, storedHeight = 0;  // from the header, once it was read
  int eighths = 8;                        // decoded at eighths/8 of the stored size
  std::string error;
  std::string firstWarning;  // libjpeg's first warning, when there were any
  int warnings = 0;
  bool endedEarly = false;  // the data ended before the picture did (the rest is grey)
  bool rowsDelivered = false;  // with rowSink: every row was handed over
};
JpegResult DecodeJpeg(std::span<const uint8_t> file, const JpegRequest& request);

// ---- pictures for showing ------------------------------------------------------------------
// The program decodes its pictures at the size they are shown, not at the size they are
// stored: the DCT reduces a picture to the smallest scale (N/8, N from 1 to 8) whose result
// is still at least the shown size, and the usual scaling makes the rest. The memory of a
// shown picture then follows the screen, not the file.

// The most bytes of a picture file (JPEG or TGA) the program reads whole; a larger entry
// or file is not read, and shows as a missing picture.
inline constexpr size_t kPictureFileMaxBytes = size_t{256} << 20;

// The smallest N (1 to 8) at which a stored width x height decodes to at least
// wantWidth x wantHeight (libjpeg rounds N/8 of each side up); 8 when even full size is
// smaller.
int EighthsFor(int storedWidth, int storedHeight, int wantWidth, int wantHeight);

// A JPEG from the source decoded for showing: `wanted` gives the
// shown size for the stored size, and the picture is decoded at EighthsFor of it. Null
// image (a line on standard error when the file is there but refused) otherwise; the file
// is read only up to kPictureFileMaxBytes.
struct ShownJpeg {
  ImagePtr image;
  int storedWidth = 0, storedHeight = 0;  // from the header
  int eighths = 8;
};
struct ShownSize {
  int width = 0, height = 0;
};
using ShownSizeFor = ShownSize (*)(int storedWidth, int storedHeight, const void* context);
ShownJpeg LoadJpegForShowing(const ContentSource& source, const char* name, ShownSizeFor wanted,
                             const void* context);
ShownJpeg LoadJpegForShowing(const char* name, ShownSizeFor wanted, const void* context);

// ---- JPEG encoding ------------------------------------------------------------------------
// The one JPEG encoder of the tools, the tests and the benchmarks. The integer DCT, so the
// same picture and options give the same bytes on every machine. Empty bytes when libjpeg
// refuses (a size beyond 65500, no memory), with its reason in *error when given.
struct JpegEncoding {
  int quality = 90;
  bool progressive = false;
  // Luma samples per chroma sample of a colour picture, across and down: 2x2 is 4:2:0
  // (libjpeg's default), 2x1 4:2:2, 1x1 4:4:4.
  int hSample = 2, vSample = 2;
  bool optimizeCoding = false;    // Huffman tables made for the picture, a few percent smaller
  std::span<const uint8_t> exif;  // an APP1 payload ("Exif\0\0" and a TIFF block), or none
  // For plain samples, libjpeg's J_COLOR_SPACE numbers: of the samples given (-1: grey for
  // 1 component, RGB for 3, CMYK for 4) and of the file (-1: libjpeg's choice for them).
  int inputSpace = -1;
  int storedSpace = -1;
  bool adobeMarker = true;  // a CMYK file says it is Adobe's (its samples inverted)
  int restartRows = 0;      // a restart marker every so many rows of blocks
  bool arithmetic = false;  // arithmetic coding instead of Huffman's
};
std::vector<uint8_t> EncodeJpeg(const ptc::Image& picture, const JpegEncoding& options, std::string* error = nullptr);
// The same encoding fed a row of words at a time, from the top, so that the picture is
// never held whole: Finish gives the same bytes EncodeJpeg gives for those rows, or none
// (with *error) when the size or options are refused or fewer rows came.
class JpegRowEncoder {
 public:
  JpegRowEncoder(int width, int height, const JpegEncoding& options);
  ~JpegRowEncoder();
  JpegRowEncoder(const JpegRowEncoder&) = delete;
  JpegRowEncoder& operator=(const JpegRowEncoder&) = delete;
  bool WriteRow(const uint32_t* row);  // width words; false once the encoding failed
  std::vector<uint8_t> Finish(std::string* error = nullptr);

 private:
  struct State;
  std::unique_ptr<State> state_;
};
// Rows of width x components samples, top row first, no gap between rows.
std::vector<uint8_t> EncodeJpeg(std::span<const uint8_t> samples, int width, int height, int components,
                                const JpegEncoding& options, std::string* error = nullptr);

// ---- JPEG memory source ------------------------------------------------------------------
// How the compressed bytes reach libjpeg: a file-like record over the loaded buffer, and
// a libjpeg source manager that refills a 4096-byte buffer from it. Exposed for tests.

struct MemoryFile {
  const uint8_t* data;
  uint32_t size;
  uint32_t position;  // next byte to read; never above size
};

// Copies up to n bytes from the file's position on; returns how many, 0 at the end.
size_t MemoryRead(void* destination, size_t n, MemoryFile* file);

inline constexpr size_t kMemorySourceBufferSize = 4096;

// Installs the memory source on a decompressor (its record and buffer come from the
// decompressor's permanent pool). At the end of the data a refill warns "Premature end
// of JPEG file" and supplies an end-of-image marker; a first refill that finds nothing
// is the fatal "Empty input file".
struct jpeg_decompress_struct;
void SetupMemorySource(jpeg_decompress_struct* cinfo, MemoryFile* file);
