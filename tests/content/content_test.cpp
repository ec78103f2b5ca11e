// The generated demo content as the program meets it: every file it loads, fetched with
// FileLoad from data.tvx (or from the staging folder while the archiver is not built),
// decodes and has the size its place on the screen needs.
#include <gtest/gtest.h>

#include <libopenmpt/libopenmpt.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "common/content_facts.h"
#include "imaging/imaging.h"
#include "common/picture_list.h"
#include "sections/picture_table.h"
#include "tools/content/gallery.h"

namespace fs = std::filesystem;

namespace {

struct Rect {
  int x, y, w, h;
};

// The screen places of the fixed artwork: where the program draws each image.
struct Placed {
  const char* name;
  int x, y;            // top-left corner on the surface it is drawn on
  int areaW, areaH;    // that surface (top band, content band, whole screen)
  int exactW, exactH;  // 0 when the size is free within the area
};
const Placed Artwork[] = {
    {"logoandbg.tga", 0, 0, 800, 600, 800, 600},      {"loading2.tga", 352, 280, 800, 600, 0, 0},
    {"pictures-normal.tga", 659, 5, 800, 150, 0, 0},  {"pictures-hilite.tga", 659, 5, 800, 150, 0, 0},
    {"results-normal.tga", 679, 35, 800, 150, 0, 0},  {"results-hilite.tga", 679, 35, 800, 150, 0, 0},
    {"report-normal.tga", 690, 63, 800, 150, 0, 0},   {"report-hilite.tga", 690, 63, 800, 150, 0, 0},
    {"export-normal.tga", 687, 97, 800, 150, 0, 0},   {"export-hilite.tga", 687, 97, 800, 150, 0, 0},
    {"credits-normal.tga", 677, 125, 800, 150, 0, 0}, {"credits-hilite.tga", 677, 125, 800, 150, 0, 0},
    {"instructions2.tga", 227, 141, 800, 450, 0, 0},  {"export2.tga", 241, 188, 800, 450, 0, 0},
    {"credits2.tga", 226, 6, 800, 450, 0, 0},         {"page01.tga", 0, 0, 800, 450, 800, 450},
    {"page02.tga", 0, 0, 800, 450, 800, 450},         {"page03.tga", 0, 0, 800, 450, 800, 450},
    {"page04.tga", 0, 0, 800, 450, 800, 450},         {"page05.tga", 0, 0, 800, 450, 800, 450},
    {"page06.tga", 0, 0, 800, 450, 800, 450},         {"compo01.tga", 0, 0, 800, 450, 800, 450},
    {"compo02.tga", 0, 0, 800, 450, 800, 450},        {"compo03.tga", 0, 0, 800, 450, 800, 450},
};
const char* const Samples[] = {"s01.dat", "s02.dat", "s03.dat", "s04.dat"};

std::vector<uint8_t> Load(const std::string& name) {
  int32_t size = 0;
  FileBuffer data(FileLoad(name.c_str(), &size));
  if (!data) return {};
  return std::vector<uint8_t>(data.get(), data.get() + size);
}

bool ArchiveBuilt() { return fs::exists(QV_CONTENT_ARCHIVE); }

// Mounts the content the way the program does. With the archive, the fallback folder is
// one that does not exist, so every file really comes out of data.tvx.
class Content : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    FileSystemShutdown();
    if (ArchiveBuilt()) {
      ASSERT_TRUE(FileSystemInit(QV_CONTENT_ARCHIVE, "/nonexistent-content-folder/"));
    } else {
      scratch_ = fs::temp_directory_path() / ("qv-content-mount-" + std::to_string(::getpid()));
      fs::create_directories(scratch_);
      ASSERT_TRUE(FileSystemInit((scratch_ / "empty.tvx").c_str(), QV_CONTENT_STAGING "/"));
    }
  }
  static void TearDownTestSuite() {
    FileSystemShutdown();
    if (!scratch_.empty()) fs::remove_all(scratch_);
  }
  static inline fs::path scratch_;
};

// Reads the frame header of a JPEG: components and whether it is progressive.
struct JpegFrame {
  int components = 0;
  bool progressive = false;
};
JpegFrame ReadFrame(const std::vector<uint8_t>& f) {
  for (size_t i = 2; i + 9 < f.size();) {
    if (f[i] != 0xFF) return {};
    uint8_t marker = f[i + 1];
    size_t len = static_cast<size_t>(f[i + 2] << 8 | f[i + 3]);
    if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2) return {f[i + 9], marker == 0xC2};
    i += 2 + len;
  }
  return {};
}

int Differing(const ptc::Image& a, const ptc::Image& b) {
  int n = 0;
  for (int i = 0; i < a.width() * a.height(); ++i) n += a.pixels()[i] != b.pixels()[i];
  return n;
}

}  // namespace

TEST_F(Content, ArtworkDecodesAndFitsWhereItIsDrawn) {
  std::map<std::string, ImagePtr> images;
  for (const Placed& p : Artwork) {
    SCOPED_TRACE(p.name);
    auto bytes = Load(p.name);
    ASSERT_FALSE(bytes.empty());
    ASSERT_GE(bytes.size(), 18u);
    EXPECT_TRUE(bytes[16] == 24 || bytes[16] == 32) << "depth " << int(bytes[16]);
    ImagePtr img = DecodeTarga(bytes);
    ASSERT_TRUE(img);
    if (p.exactW) {
      EXPECT_EQ(img->width(), p.exactW);
      EXPECT_EQ(img->height(), p.exactH);
    }
    EXPECT_GT(img->width(), 0);
    EXPECT_LE(p.x + img->width(), p.areaW);
    EXPECT_LE(p.y + img->height(), p.areaH);
    images[p.name] = std::move(img);
  }
  // The five buttons do not overlap, and each highlighted look is the same size as the
  // normal one and clearly different from it.
  std::vector<Rect> buttons;
  for (const Placed& p : Artwork) {
    std::string n = p.name;
    if (n.find("-normal.tga") == std::string::npos) continue;
    std::string hi = n.substr(0, n.find("-normal")) + "-hilite.tga";
    const ptc::Image& a = *images[n];
    const ptc::Image& b = *images[hi];
    ASSERT_EQ(a.width(), b.width()) << n;
    ASSERT_EQ(a.height(), b.height()) << n;
    EXPECT_GT(Differing(a, b), a.width() * a.height() / 10) << n;
    buttons.push_back({p.x, p.y, a.width(), a.height()});
  }
  ASSERT_EQ(buttons.size(), 5u);
  for (size_t i = 0; i < buttons.size(); ++i)
    for (size_t j = i + 1; j < buttons.size(); ++j) {
      const Rect &a = buttons[i], &b = buttons[j];
      bool apart = a.x + a.w <= b.x || b.x + b.w <= a.x || a.y + a.h <= b.y || b.y + b.h <= a.y;
      EXPECT_TRUE(apart) << "buttons " << i << " and " << j << " overlap";
    }
  // Pages are not blank: each differs from the next.
  for (int i = 1; i < 6; ++i) {
    char a[16], b[16];
    std::snprintf(a, sizeof a, "page%02d.tga", i);
    std::snprintf(b, sizeof b, "page%02d.tga", i + 1);
    EXPECT_GT(Differing(*images[a], *images[b]), 800 * 450 / 50) << a;
  }
}

TEST_F(Content, GalleryPicturesAreJpegAndCoverEveryPlacement) {
  int small = 0, wide = 0, narrow = 0, portrait = 0, progressive = 0, grey = 0;
  std::set<std::vector<uint8_t>> distinct;
  for (const PictureName& p : PictureNames) {
    SCOPED_TRACE(std::string(p.name));
    auto bytes = Load(std::string(p.name));
    ASSERT_FALSE(bytes.empty());
    ImagePtr img = DecodeJpeg(bytes);
    ASSERT_TRUE(img);
    int w = img->width(), h = img->height();
    const facts::Rect area = facts::PictureAreaFor(w);
    (area.left == facts::OneToOneArea.left ? small : area.left == facts::WideArea.left ? wide : narrow)++;
    portrait += h > w;
    JpegFrame frame = ReadFrame(bytes);
    ASSERT_GT(frame.components, 0);
    progressive += frame.progressive;
    grey += frame.components == 1;
    distinct.insert(std::move(bytes));
  }
  EXPECT_GT(small, 0);
  EXPECT_GT(wide, 0);
  EXPECT_GT(narrow, 0);
  EXPECT_GT(portrait, 0);
  EXPECT_GT(progressive, 0);
  EXPECT_GT(grey, 0);
  EXPECT_EQ(distinct.size(), PictureNames.size()) << "two pictures are the same file";
}

namespace {

// Mean difference per sample between a picture brought to the size of another by a box
// filter and that other, over the rows from `top` to `bottom` (fractions of the height).
double MeanDifference(const ptc::Image& large, const ptc::Image& small, double top, double bottom) {
  const int w = small.width(), h = small.height();
  const double sx = static_cast<double>(large.width()) / w, sy = static_cast<double>(large.height()) / h;
  double sum = 0;
  long count = 0;
  for (int y = static_cast<int>(top * h); y < static_cast<int>(bottom * h); ++y)
    for (int x = 0; x < w; ++x) {
      double box[3] = {0, 0, 0};
      int n = 0;
      for (int yy = static_cast<int>(y * sy); yy < static_cast<int>((y + 1) * sy); ++yy)
        for (int xx = static_cast<int>(x * sx); xx < static_cast<int>((x + 1) * sx); ++xx, ++n)
          for (int c = 0; c < 3; ++c)
            box[c] += large.pixels()[static_cast<size_t>(yy) * large.width() + xx] >> (8 * c) & 255;
      const uint32_t s = small.pixels()[static_cast<size_t>(y) * w + x];
      for (int c = 0; c < 3; ++c, ++count) sum += std::fabs(box[c] / std::max(n, 1) - (s >> (8 * c) & 255));
    }
  return count ? sum / count : 255;
}

}  // namespace

// Each picture's large copy for the full view: the same scene as the gallery's, drawn at
// FullViewLongSide pixels on its long side, baseline, and without a photograph's caption strip.
TEST_F(Content, EachPictureHasALargeCopyOfTheSameScene) {
  for (const PictureName& p : PictureNames) {
    const std::string name(p.name), full = FixedTableFullViewName(name);
    SCOPED_TRACE(full);
    auto bytes = Load(full);
    ASSERT_FALSE(bytes.empty());
    EXPECT_FALSE(ReadFrame(bytes).progressive);
    ImagePtr large = DecodeJpeg(bytes), small = DecodeJpeg(Load(name));
    ASSERT_TRUE(large && small);
    EXPECT_EQ(std::max(large->width(), large->height()), FullViewLongSide);
    EXPECT_NEAR(static_cast<double>(large->width()) / large->height(),
                static_cast<double>(small->width()) / small->height(), 0.01);
    // The upper part (above a photograph's caption strip) matches the gallery picture.
    EXPECT_LT(MeanDifference(*large, *small, 0.1, 0.75), 20.0);
    if (p.category == 1) {
      // Where the gallery picture has its dark strip, the large copy has the scene.
      EXPECT_GT(MeanDifference(*large, *small, 0.94, 1.0), MeanDifference(*large, *small, 0.1, 0.75));
    }
  }
}

namespace {

void CollectLog(const char* message, void* user) { static_cast<std::vector<std::string>*>(user)->push_back(message); }

}  // namespace

TEST_F(Content, ModuleIsAnXmThatPlaysOverAMinuteWithoutWarnings) {
  auto xm = Load("sunrise.xm");
  ASSERT_GT(xm.size(), 336u);
  EXPECT_EQ(std::memcmp(xm.data(), "Extended Module: ", 17), 0);
  EXPECT_EQ(xm[37], 0x1A);
  EXPECT_EQ(xm[58] | xm[59] << 8, 0x0104);
  EXPECT_EQ(xm[60] | xm[61] << 8, 276);
  EXPECT_EQ(xm[74] & 1, 1) << "linear frequency table";

  std::vector<std::string> log;
  int error = 0;
  const char* errorMessage = nullptr;
  openmpt_module* mod = openmpt_module_create_from_memory2(xm.data(), xm.size(), CollectLog, &log, nullptr, nullptr,
                                                           &error, &errorMessage, nullptr);
  ASSERT_NE(mod, nullptr) << (errorMessage ? errorMessage : "");
  for (const auto& line : log) ADD_FAILURE() << "libopenmpt: " << line;
  const char* type = openmpt_module_get_metadata(mod, "type");
  EXPECT_STREQ(type, "xm");
  openmpt_free_string(type);
  const char* warnings = openmpt_module_get_metadata(mod, "warnings");
  EXPECT_STREQ(warnings, "");
  openmpt_free_string(warnings);
  EXPECT_GE(openmpt_module_get_duration_seconds(mod), 60.0);
  EXPECT_GE(openmpt_module_get_num_instruments(mod), 6);

  // Not silence: a few seconds from the start, the middle and near the end all carry sound.
  for (double at : {0.0, 30.0, 58.0}) {
    openmpt_module_set_position_seconds(mod, at);
    std::vector<int16_t> pcm(44100 * 2);
    size_t frames = openmpt_module_read_interleaved_stereo(mod, 44100, 44100, pcm.data());
    ASSERT_EQ(frames, 44100u);
    double sum = 0;
    for (int16_t s : pcm) sum += static_cast<double>(s) * s;
    double rms = std::sqrt(sum / pcm.size());
    EXPECT_GT(rms, 300.0) << "at " << at << " s";
  }
  openmpt_module_destroy(mod);
}

TEST_F(Content, SamplesAreShortDistinctPcmWaves) {
  std::set<std::vector<uint8_t>> distinct;
  for (const char* name : Samples) {
    SCOPED_TRACE(name);
    auto w = Load(name);
    ASSERT_GE(w.size(), 44u);
    auto u32 = [&](size_t at) {
      return uint32_t(w[at]) | uint32_t(w[at + 1]) << 8 | uint32_t(w[at + 2]) << 16 | uint32_t(w[at + 3]) << 24;
    };
    auto u16 = [&](size_t at) { return unsigned(w[at]) | unsigned(w[at + 1]) << 8; };
    ASSERT_EQ(std::memcmp(w.data(), "RIFF", 4), 0);
    EXPECT_EQ(u32(4), w.size() - 8);
    ASSERT_EQ(std::memcmp(w.data() + 8, "WAVE", 4), 0);
    // Walk the chunks: fmt first, then data.
    size_t at = 12;
    unsigned channels = 0, bits = 0, rate = 0, format = 0;
    uint32_t dataBytes = 0;
    while (at + 8 <= w.size()) {
      uint32_t len = u32(at + 4);
      ASSERT_LE(at + 8 + len, w.size());
      if (std::memcmp(w.data() + at, "fmt ", 4) == 0) {
        format = u16(at + 8), channels = u16(at + 10), rate = u32(at + 12), bits = u16(at + 22);
      } else if (std::memcmp(w.data() + at, "data", 4) == 0) {
        dataBytes = len;
      }
      at += 8 + len + (len & 1);
    }
    EXPECT_EQ(format, 1u);
    EXPECT_EQ(bits, 16u);
    ASSERT_GT(channels * rate, 0u);
    double seconds = static_cast<double>(dataBytes) / (channels * rate * 2);
    EXPECT_GE(seconds, 0.3);
    EXPECT_LE(seconds, 1.5);
    distinct.insert(w);
  }
  EXPECT_EQ(distinct.size(), 4u);
}

// Each kind of file is packed with the method that suits it, and the archive holds
// nothing else.
TEST(ContentArchive, EntriesUseTheirMethodsAndNothingElseIsPacked) {
  if (!ArchiveBuilt()) GTEST_SKIP() << "the archiver is not built: content is staged only";
  TrovexArchive archive;
  ASSERT_TRUE(archive.Open(QV_CONTENT_ARCHIVE));
  std::map<std::string, uint32_t> want;
  for (const PictureName& p : PictureNames) {
    want[std::string(p.name)] = MethodStored;
    want[FixedTableFullViewName(p.name)] = MethodStored;
  }
  for (const Placed& p : Artwork) want[p.name] = MethodZlib;
  want["sunrise.xm"] = MethodBlock;
  for (const char* s : Samples) want[s] = MethodZlib;
  const TrovexEntryList* list = archive.GetEntries();
  ASSERT_NE(list, nullptr);
  std::set<std::string> seen;
  for (int32_t i = 0; i < list->Count(); ++i) {
    const TrovexEntry* e = list->Get(i);
    SCOPED_TRACE(e->Name);
    ASSERT_TRUE(want.count(e->Name)) << "unexpected entry";
    if (e->Name.rfind("s0", 0) == 0) {
      // Samples go in as zlib with the retry flag, which may settle on storing them.
      EXPECT_TRUE(e->Method == MethodZlib || e->Method == MethodStored) << e->Method;
    } else {
      EXPECT_EQ(e->Method, want[e->Name]);
    }
    seen.insert(e->Name);
  }
  EXPECT_EQ(seen.size(), want.size());
  // Dated from the party, not from the day of the build: 14 August 1999 (month 7 = August).
  const unsigned char* h = archive.Header();
  EXPECT_EQ(h[12] | h[13] << 8, 1999);
  EXPECT_EQ(h[14], 7);
  EXPECT_EQ(h[15], 14);
  archive.Close();
}
