// A small content set written to a temporary directory for the shell and section tests:
// TGA artwork with one colour per file, JPEG pictures with one colour per row of the
// picture table, a tiny tracker module and four WAV samples. The test process works in
// that directory while the fixture lives; the archive there starts empty, so everything
// comes from the "data/" fallback.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "display/display.h"

namespace fixture {

// ---- file writers ----
std::vector<uint8_t> Tga24(int width, int height, uint32_t (*colour)(int x, int y, const void*),
                           const void* context);
std::vector<uint8_t> SolidTga(int width, int height, uint32_t rgb);
std::vector<uint8_t> SolidJpeg(int width, int height, uint32_t rgb);
std::vector<uint8_t> TinyModule();
std::vector<uint8_t> TinyWav(int frequency);
void WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);

// ---- the colours of the content set ----
uint32_t BackgroundColour(int x, int y);
uint32_t ButtonColour(int index, bool highlight);
uint32_t PageColour(bool report, int index);      // index from 0
uint32_t PictureColour(int row);
inline constexpr uint32_t LoadingColour = 0xff00ff;
inline constexpr uint32_t InstructionsColour = 0x00a0a0;
inline constexpr uint32_t ExportColour = 0x0000c0;
inline constexpr uint32_t CreditsColour = 0xc0c000;
inline constexpr int ButtonWidth = 100, ButtonHeight = 20;
inline constexpr int InstructionsWidth = 300, InstructionsHeight = 200;
inline constexpr int ExportWidth = 200, ExportHeight = 100;
inline constexpr int CreditsWidth = 300, CreditsHeight = 400;
// The size of each row's picture: most are 64 pixels wide, a few take the other areas.
int PictureWidth(int row);
int PictureHeight(int row);

class ContentDir {
 public:
  ContentDir();   // writes the full set and enters the directory
  ~ContentDir();  // leaves it, unmounts the archive and removes it
  ContentDir(const ContentDir&) = delete;
  ContentDir& operator=(const ContentDir&) = delete;

  std::filesystem::path data() const { return root_ / "data"; }
  void Remove(const std::string& name) const;
  void Replace(const std::string& name, const std::vector<uint8_t>& bytes) const;

 private:
  std::filesystem::path root_;
  std::filesystem::path previous_;
};

// ---- reading frames ----
uint32_t At(const std::vector<uint32_t>& frame, int x, int y, int width = 800);
// True when every pixel of the area is within `tolerance` of rgb in each channel.
bool AreaIs(const std::vector<uint32_t>& frame, ptc::Area area, uint32_t rgb, int tolerance = 0,
            int width = 800);
bool Near(uint32_t a, uint32_t b, int tolerance);

}  // namespace fixture
