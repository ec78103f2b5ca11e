// The name forms of the loaders: bytes come through FileLoad, from the archive (each
// storage method) or from the fallback directory.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "imaging/imaging.h"
#include "tests/imaging/pictures.h"

namespace {

// Copies the pixels into a vector so that gtest can compare and print whole pictures; rows are
// taken as contiguous, width words each.
std::vector<uint32_t> Words(const ptc::Image& image) {
  const uint32_t* p = image.pixels();
  return {p, p + static_cast<size_t>(image.width()) * image.height()};
}

class LoadByName : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string pattern = testing::TempDir() + "qv-imaging-load-XXXXXX";
    // mkdtemp replaces the X's in place, so the pattern has to be a writable string.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern + "/";
    jpeg_ = pictures::EncodeJpeg(pictures::MakePhoto(48, 32, 21));
    // A 2x2, 24-bit picture with samples 1 to 12, so that a swapped row or channel shows up in the
    // decoded words.
    tga_ = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 0, 24, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    ASSERT_TRUE(pictures::WriteFile(dir_ + "pic.tga", tga_));
    ASSERT_TRUE(pictures::WriteFile(dir_ + "pic.jpg", jpeg_));
    ASSERT_TRUE(pictures::WriteFile(dir_ + "picture.dat", jpeg_));
    ASSERT_TRUE(pictures::WriteFile(dir_ + "not-a-jpeg.jpg", tga_));
    ASSERT_TRUE(pictures::WriteFile(dir_ + "empty.jpg", {}));
    // Copies under other names go into an archive, one per storage method.
    std::string staging = dir_ + "staging/";
    // The staged names exist only in this subdirectory, not directly under dir_, so a load of
    // "stored.tga" cannot be met by a plain file in the fallback directory.
    ASSERT_EQ(mkdir(staging.c_str(), 0700), 0);
    struct Entry {
      const char* name;
      const std::vector<uint8_t>& bytes;
      int32_t method;
    } entries[] = {
        {"stored.tga", tga_, MethodStored},  {"zlib.tga", tga_, MethodZlib},  {"block.tga", tga_, MethodBlock},
        {"stored.jpg", jpeg_, MethodStored}, {"zlib.jpg", jpeg_, MethodZlib}, {"block.jpg", jpeg_, MethodBlock},
    };
    {
      // Closed, with the result checked, before FileSystemInit gets the same path, so the loaders
      // meet a finished archive.
      TrovexArchive archive;
      ASSERT_TRUE(archive.Open((dir_ + "data.tvx").c_str()));
      for (const auto& e : entries) {
        ASSERT_TRUE(pictures::WriteFile(staging + e.name, e.bytes));
        archive.SetMethod(e.method);
        ASSERT_TRUE(archive.AddFile((staging + e.name).c_str(), "", false)) << e.name << ": " << archive.LastError();
      }
      ASSERT_TRUE(archive.Close());
    }
    ASSERT_TRUE(FileSystemInit((dir_ + "data.tvx").c_str(), dir_.c_str()));
  }
  static void TearDownTestSuite() { std::system(("rm -rf '" + dir_ + "'").c_str()); }

  static std::string dir_;
  static std::vector<uint8_t> jpeg_, tga_;
};

std::string LoadByName::dir_;
std::vector<uint8_t> LoadByName::jpeg_, LoadByName::tga_;

TEST_F(LoadByName, TargaFromArchiveAndDirectory) {
  for (const char* name : {"pic.tga", "stored.tga", "zlib.tga", "block.tga"}) {
    SCOPED_TRACE(name);
    ImagePtr image = LoadTarga(name);
    ASSERT_TRUE(image);
    // File rows run bottom first and pixels blue first: bytes 7, 8, 9 begin the second stored row
    // and so become the first word, 0x090807.
    EXPECT_EQ(Words(*image), (std::vector<uint32_t>{0x090807, 0x0c0b0a, 0x030201, 0x060504}));
  }
  EXPECT_FALSE(LoadTarga("missing.tga"));
  EXPECT_FALSE(LoadTarga("pic.jpg")) << "a JPEG is no TGA";
}

TEST_F(LoadByName, JpegWhateverTheNameEndsIn) {
  // JPEG is lossy, so the expected pixels come from decoding the same bytes in memory rather than
  // from the source picture.
  ImagePtr reference = DecodeJpeg(jpeg_);
  ASSERT_TRUE(reference);
  for (const char* name : {"pic.jpg", "picture.dat", "stored.jpg", "zlib.jpg", "block.jpg"}) {
    SCOPED_TRACE(name);
    ImagePtr image = LoadJpeg(name);
    ASSERT_TRUE(image);
    EXPECT_EQ(Words(*image), Words(*reference));
  }
}

TEST_F(LoadByName, MissingAndBadJpegFilesGiveNoImage) {
  struct Case {
    const char* name;
    const char* message;  // on standard error; empty: nothing written
  } cases[] = {
      {"missing.jpg", ""},
      {"not-a-jpeg.jpg", "Not a JPEG file: starts with 0x00 0x00"},
      {"empty.jpg", "Empty input file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::internal::CaptureStderr();
    ImagePtr image = LoadJpeg(c.name);
    // Ends the capture before any check, since gtest allows one stderr capture at a time and the
    // next pass starts another.
    std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(image);
    // An empty message demands complete silence; otherwise finding the text somewhere in the
    // output is enough.
    if (*c.message)
      EXPECT_NE(errors.find(c.message), std::string::npos) << errors;
    else
      EXPECT_EQ(errors, "");
  }
}

}  // namespace
