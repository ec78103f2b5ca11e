// Runs the report in the current directory on the headless console and writes every
// presented frame as a PPM file, so that frames of the real window can be compared
// with them. Usage: headless_run OUT_DIR [yes|no] [KEY...]; a key is a decimal code, or
// X,Y for a click at that point of the frame, or "t" for a wait that runs out. Screens of
// the full view and the overview are written as screenNN.ppm, at QV_SCREEN (WxH, default
// 1920x1080). A frame with lines drawn over it is written as the console shows it, at
// QV_OUTPUT (WxH, default the frame's size); QV_NO_FRAME_TEXT leaves the lines out. The run
// opens at the address QV_ADDRESS ("gallery/3/full"), as the web page at its fragment; the
// addresses of the places it said are written to places.txt, a line each.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/app.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s OUT_DIR [yes|no] [KEY|X,Y...]\n", argv[0]);
    return 2;
  }
  const std::string out = argv[1];
  const ptc::Answer answer = argc > 2 && std::string(argv[2]) == "yes" ? ptc::Answer::Yes : ptc::Answer::No;
  std::vector<ptc::Key> keys;
  for (int i = 3; i < argc; ++i) {
    int x = 0, y = 0;
    if (std::string(argv[i]) == "t")
      keys.emplace_back(ptc::KeyTimeout);
    else if (std::sscanf(argv[i], "%d,%d", &x, &y) == 2)
      keys.push_back(ptc::Key::Pointer(x, y));
    else
      keys.emplace_back(std::atoi(argv[i]));
  }

  ptc::HeadlessPlatform platform(answer, keys);
  if (const char* size = std::getenv("QV_SCREEN"))
    std::sscanf(size, "%dx%d", &platform.record().screenWidth, &platform.record().screenHeight);
  if (const char* address = std::getenv("QV_ADDRESS")) platform.record().address = address;
  RunPartyReport(platform);
  const ptc::HeadlessRecord& record = platform.record();
  const auto write = [&](const char* kind, size_t i, const std::vector<uint32_t>& pixels, int width, int height) {
    char name[64];
    std::snprintf(name, sizeof name, "/%s%02zu.ppm", kind, i);
    FILE* f = std::fopen((out + name).c_str(), "wb");
    if (!f) return false;
    std::fprintf(f, "P6\n%d %d\n255\n", width, height);
    for (uint32_t p : pixels) {
      const unsigned char rgb[3] = {static_cast<unsigned char>(p >> 16), static_cast<unsigned char>(p >> 8),
                                    static_cast<unsigned char>(p)};
      std::fwrite(rgb, 1, 3, f);
    }
    std::fclose(f);
    return true;
  };
  int outputWidth = record.width, outputHeight = record.height;
  if (const char* size = std::getenv("QV_OUTPUT")) std::sscanf(size, "%dx%d", &outputWidth, &outputHeight);
  for (size_t i = 0; i < record.frames.size(); ++i) {
    const std::vector<ptc::FrameText> lines =
        std::getenv("QV_NO_FRAME_TEXT") ? std::vector<ptc::FrameText>{} : record.frameTexts[i];
    if (lines.empty() && outputWidth == record.width && outputHeight == record.height) {
      if (!write("frame", i, record.frames[i], record.width, record.height)) return 1;
      continue;
    }
    ptc::Surface frame(record.width, record.height), output(outputWidth, outputHeight);
    std::copy(record.frames[i].begin(), record.frames[i].end(), frame.pixels());
    ptc::ComposeFrame(frame, lines, output);
    const std::vector<uint32_t> pixels(output.pixels(), output.pixels() + size_t(outputWidth) * outputHeight);
    if (!write("frame", i, pixels, outputWidth, outputHeight)) return 1;
  }
  for (size_t i = 0; i < record.screens.size(); ++i)
    if (!write("screen", i, record.screens[i], record.screenWidth, record.screenHeight)) return 1;
  if (FILE* f = std::fopen((out + "/places.txt").c_str(), "w")) {
    for (const ptc::HeadlessRecord::PlaceShown& place : record.places) std::fprintf(f, "%s\n", place.address.c_str());
    std::fclose(f);
  } else {
    return 1;
  }
  for (const std::string& report : record.reports) std::fprintf(stderr, "reported: %s\n", report.c_str());
  std::printf("%zu frames\n", record.frames.size());
  return 0;
}
