/*
 * Builds image, music and sound files byte by byte in memory, writes them to a temporary
 * directory, and compares frame pixels with the colours they were made from. The colour functions
 * depend on their arguments alone, so a test can call the one that painted a file to learn what to
 * expect on screen. ContentDir's constructor feeds the generators' bytes to WriteFile and then
 * changes the working directory, which its destructor puts back. That directory belongs to the
 * whole process, so nested ContentDir objects must end in reverse order of creation.
 */
#include "tests/app/fixture.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include <jpeglib.h>
#include <unistd.h>

#include "archive/archive.h"
#include "sections/picture_table.h"

namespace fixture {

// The callback is a plain function pointer and cannot capture, so what it needs comes through
// `context`, which is used only during this call.
std::vector<uint8_t> Tga24(int width, int height, uint32_t (*colour)(int, int, const void*),
                           const void* context) {
  // Bytes not set below stay zero. One is the descriptor in byte 17, where zero puts the origin at
  // the lower left; the rows are pushed bottom up to match.
  std::vector<uint8_t> out(18);
  out[2] = 2;
  out[12] = static_cast<uint8_t>(width);
  out[13] = static_cast<uint8_t>(width >> 8);
  out[14] = static_cast<uint8_t>(height);
  out[15] = static_cast<uint8_t>(height >> 8);
  out[16] = 24;
  out.reserve(18 + static_cast<size_t>(width) * height * 3);
  for (int y = height - 1; y >= 0; --y)   // bottom row first
    for (int x = 0; x < width; ++x) {
      const uint32_t c = colour(x, y, context);
      // TGA stores blue first: 0xff8000 goes out as 00 80 ff.
      out.push_back(static_cast<uint8_t>(c));
      out.push_back(static_cast<uint8_t>(c >> 8));
      out.push_back(static_cast<uint8_t>(c >> 16));
    }
  return out;
}

std::vector<uint8_t> SolidTga(int width, int height, uint32_t rgb) {
  return Tga24(width, height, [](int, int, const void* c) { return *static_cast<const uint32_t*>(c); },
               &rgb);
}

std::vector<uint8_t> SolidJpeg(int width, int height, uint32_t rgb) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr jerr{};
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // Given a null buffer, libjpeg allocates one with malloc and sets pointer and size by the time
  // compression finishes. Destroying the compressor does not release it, hence the copy and the
  // free at the end.
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  // JPEG is lossy even at 95, so decoded pixels need a tolerance when compared with `rgb`.
  jpeg_set_quality(&cinfo, 95, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<uint8_t> row(static_cast<size_t>(width) * 3);
  for (int x = 0; x < width; ++x) {
    row[3 * x] = static_cast<uint8_t>(rgb >> 16);
    row[3 * x + 1] = static_cast<uint8_t>(rgb >> 8);
    row[3 * x + 2] = static_cast<uint8_t>(rgb);
  }
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::vector<uint8_t> out(buffer, buffer + size);
  std::free(buffer);
  return out;
}

// A four-channel ProTracker module: one instrument (a square wave), one pattern with a
// note on every fourth row, played in a loop.
std::vector<uint8_t> TinyModule() {
  // The header is 20 bytes of title, 31 sample headers of 30, 2 + 128 for the song order and 4 for
  // the tag: 1084. The pattern is 64 rows x 4 channels x 4 bytes: 1024. The sample data is
  // appended last, because growing the vector invalidates pointers into it such as `s`.
  std::vector<uint8_t> mod(1084 + 1024, 0);
  std::memcpy(mod.data(), "fixture", 7);
  const int sampleWords = 32;
  uint8_t* s = &mod[20];   // sample 1 header
  std::memcpy(s, "square", 6);
  s[22] = 0;
  s[23] = sampleWords;     // length in words, big-endian
  s[25] = 64;              // volume
  s[26] = 0;
  s[27] = 0;               // loop start
  s[28] = 0;
  s[29] = sampleWords;     // loop length in words
  mod[950] = 1;            // song length
  mod[951] = 127;
  mod[952] = 0;            // order 0 = pattern 0
  std::memcpy(&mod[1080], "M.K.", 4);
  for (int row = 0; row < 64; row += 4) {
    uint8_t* cell = &mod[1084 + row * 16];
    const int period = 428;   // C-3
    // The sample number is split between the high halves of bytes 0 and 2, around the 12-bit
    // period. Sample 1 at period 428 (0x1ac) gives 01 ac 10.
    cell[0] = static_cast<uint8_t>((1 & 0xf0) | (period >> 8));
    cell[1] = static_cast<uint8_t>(period & 0xff);
    cell[2] = static_cast<uint8_t>((1 & 0x0f) << 4);
  }
  // Samples are signed 8-bit: 32 bytes at +96, then 32 at -96.
  for (int i = 0; i < sampleWords * 2; ++i) mod.push_back(i < sampleWords ? 0x60 : 0xa0);
  return mod;
}

// `frequency` must lie between 1 and 22050, or a division by zero follows. The period is cut to
// whole frames: 440 gives 22050 / 440 = 50, so 25 frames high and 25 low.
std::vector<uint8_t> TinyWav(int frequency) {
  const int rate = 22050, frames = rate / 10;
  std::vector<uint8_t> wav;
  auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) wav.push_back(static_cast<uint8_t>(v >> (8 * i))); };
  auto u16 = [&](uint16_t v) { wav.push_back(static_cast<uint8_t>(v)); wav.push_back(static_cast<uint8_t>(v >> 8)); };
  wav.insert(wav.end(), {'R', 'I', 'F', 'F'});
  // The RIFF size leaves out its own 8-byte header: 4 for WAVE, 24 for the fmt chunk and 8 for the
  // data header make 36.
  u32(36 + frames * 2);
  wav.insert(wav.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  u32(16); u16(1); u16(1); u32(rate); u32(rate * 2); u16(2); u16(16);
  wav.insert(wav.end(), {'d', 'a', 't', 'a'});
  u32(frames * 2);
  const int period = rate / frequency;
  for (int i = 0; i < frames; ++i) u16(static_cast<uint16_t>((i % period) < period / 2 ? 8000 : -8000));
  return wav;
}

void WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // A failed open leaves the stream in a failed state too, so this check also covers a missing
  // directory.
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

uint32_t BackgroundColour(int x, int y) {
  // Blue holds the 256-pixel tile, since red and green repeat: (300, 260) gives red 44, green 4,
  // blue (1 + 4) << 4 = 80.
  return static_cast<uint32_t>((x & 0xff) << 16 | (y & 0xff) << 8 | ((x >> 8) + (y >> 8) * 4) << 4);
}
uint32_t ButtonColour(int index, bool highlight) {
  return (highlight ? 0xe0f000u : 0x203000u) + static_cast<uint32_t>(index) * 0x20;
}
uint32_t PageColour(bool report, int index) {
  return (report ? 0x400000u : 0x004000u) + static_cast<uint32_t>(index) * 0x201020;
}
// Row 19 gives red 10 + 3 * 30 = 100 and green 10 + 2 * 25 = 60. Colours repeat after 80 rows.
uint32_t PictureColour(int row) {
  const uint32_t r = 10 + static_cast<uint32_t>(row % 8) * 30;
  const uint32_t g = 10 + static_cast<uint32_t>((row / 8) % 10) * 25;
  return r << 16 | g << 8 | 128;
}
int PictureWidth(int row) {
  switch (row) {
    case 2: return 512;
    case 3: return 1024;
    case 4: return 1280;
    case 5: return 640;
    default: return 64;
  }
}
int PictureHeight(int row) { return row == 2 ? 384 : 48; }

ContentDir::ContentDir() {
  char pattern[] = "/tmp/qv-content-XXXXXX";
  // mkdtemp replaces the X's in place, so `pattern` must be a writable array.
  if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
  root_ = pattern;
  previous_ = std::filesystem::current_path();
  const auto d = data();
  std::filesystem::create_directory(d);
  WriteFile(d / "logoandbg.tga",
            Tga24(800, 600, [](int x, int y, const void*) { return BackgroundColour(x, y); }, nullptr));
  WriteFile(d / "loading2.tga", SolidTga(96, 40, LoadingColour));
  const char* buttons[] = {"pictures", "results", "report", "export", "credits"};
  for (int i = 0; i < 5; ++i) {
    WriteFile(d / (std::string(buttons[i]) + "-normal.tga"), SolidTga(ButtonWidth, ButtonHeight, ButtonColour(i, false)));
    WriteFile(d / (std::string(buttons[i]) + "-hilite.tga"), SolidTga(ButtonWidth, ButtonHeight, ButtonColour(i, true)));
  }
  WriteFile(d / "instructions2.tga", SolidTga(InstructionsWidth, InstructionsHeight, InstructionsColour));
  WriteFile(d / "export2.tga", SolidTga(ExportWidth, ExportHeight, ExportColour));
  WriteFile(d / "credits2.tga", SolidTga(CreditsWidth, CreditsHeight, CreditsColour));
  for (int i = 0; i < 6; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "page%02d.tga", i + 1);
    WriteFile(d / name, SolidTga(800, 450, PageColour(true, i)));
  }
  for (int i = 0; i < 3; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "compo%02d.tga", i + 1);
    WriteFile(d / name, SolidTga(800, 450, PageColour(false, i)));
  }
  for (int row = 0; row < PictureCount; ++row)
    WriteFile(d / std::string(PictureNames[row].name),
              SolidJpeg(PictureWidth(row), PictureHeight(row), PictureColour(row)));
  WriteFile(d / "sunrise.xm", TinyModule());
  for (int i = 0; i < 4; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "s%02d.dat", i + 1);
    WriteFile(d / name, TinyWav(220 * (i + 1)));
  }
  std::filesystem::current_path(root_);
}

ContentDir::~ContentDir() {
  FileSystemShutdown();
  std::filesystem::current_path(previous_);
  std::error_code ignored;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(root_, ignored);
}

// Removing a name that does not exist is not an error.
void ContentDir::Remove(const std::string& name) const { std::filesystem::remove(data() / name); }
void ContentDir::Replace(const std::string& name, const std::vector<uint8_t>& bytes) const {
  WriteFile(data() / name, bytes);
}

// The mask drops the top byte, so results compare directly with 0xRRGGBB. `x` must stay below
// `width`, or the index lands in a later row.
uint32_t At(const std::vector<uint32_t>& frame, int x, int y, int width) {
  return frame.at(static_cast<size_t>(y) * width + x) & 0xffffff;
}

// The tolerance is inclusive and applies per channel: 0x808080 and 0x828080 are near at 2, not at
// 1.
bool Near(uint32_t a, uint32_t b, int tolerance) {
  for (int shift = 0; shift <= 16; shift += 8) {
    const int d = static_cast<int>((a >> shift) & 0xff) - static_cast<int>((b >> shift) & 0xff);
    if (d > tolerance || d < -tolerance) return false;
  }
  return true;
}

// Right and bottom are exclusive, and an empty area counts as true.
bool AreaIs(const std::vector<uint32_t>& frame, ptc::Area area, uint32_t rgb, int tolerance, int width) {
  for (int y = area.top; y < area.bottom; ++y)
    for (int x = area.left; x < area.right; ++x)
      if (!Near(At(frame, x, y, width), rgb, tolerance)) return false;
  return true;
}

}  // namespace fixture
