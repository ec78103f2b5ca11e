// codec_tool block|zlib encode|decode IN OUT   one file through one coder, as a whole process
//                                              (the input mapped, the output written whole)
// codec_tool text SIZE OUT                     deterministic text corpus
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "archive/archive.h"

namespace {

// The input file mapped read-only with its pages populated up front: the coder reads the
// page cache directly, with no copy into a fresh (and page-faulted) buffer.
class Input {
 public:
  explicit Input(const char* path) {
    const int fd = open(path, O_RDONLY);
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0) std::exit(1);
    size_ = static_cast<size_t>(st.st_size);
    if (size_ > 0) {
      void* map = mmap(nullptr, size_, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
      if (map == MAP_FAILED) std::exit(1);
      data_ = static_cast<const unsigned char*>(map);
    } else {
      data_ = reinterpret_cast<const unsigned char*>("");
    }
    close(fd);
  }
  ~Input() {
    if (size_ > 0) munmap(const_cast<unsigned char*>(data_), size_);
  }
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;
  const unsigned char* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  const unsigned char* data_ = nullptr;
  size_t size_ = 0;
};

// The output file, written with write() straight from the coder's buffer, piece by piece as
// the coder hands them over or all at once.
class Output {
 public:
  explicit Output(const char* path) : fd_(open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644)) {
    if (fd_ < 0) std::exit(1);
  }
  ~Output() {
    if (close(fd_) != 0) std::exit(1);
  }
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;
  bool Write(const unsigned char* data, size_t size) {
    while (size > 0) {
      const ssize_t done = write(fd_, data, size);
      if (done < 0 && errno == EINTR) continue;
      if (done <= 0) return false;
      data += done;
      size -= static_cast<size_t>(done);
    }
    return true;
  }

 private:
  int fd_;
};

void WriteAll(const char* path, const unsigned char* data, size_t size) {
  if (!Output(path).Write(data, size)) std::exit(1);
}

// Words drawn from a skewed vocabulary, with punctuation and line breaks: compresses about
// like English prose.
void Text(size_t size, const char* out) {
  std::mt19937 rng(1999);
  std::vector<std::string> words;
  for (int i = 0; i < 4000; ++i) {
    std::string w;
    const int length = 2 + static_cast<int>(rng() % 8);
    for (int k = 0; k < length; ++k) w += static_cast<char>('a' + rng() % 26);
    words.push_back(w);
  }
  std::string text;
  while (text.size() < size) {
    const double u = std::generate_canonical<double, 32>(rng);
    text += words[static_cast<size_t>(u * u * u * static_cast<double>(words.size()))];
    const unsigned r = rng() % 20;
    text += r == 0 ? ".\n" : r == 1 ? ", " : " ";
  }
  text.resize(size);
  WriteAll(out, reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "text") == 0) {
    Text(std::strtoul(argv[2], nullptr, 10), argv[3]);
    return 0;
  }
  if (argc != 5) {
    std::fputs("usage: codec_tool block|zlib encode|decode IN OUT | codec_tool text SIZE OUT\n", stderr);
    return 2;
  }
  const std::string coder = argv[1], direction = argv[2];
  const Input in(argv[3]);
  if (coder == "block") {
    // Streamed, as a tool that writes a file would: the coder hands over its output in
    // pieces from a block that stays in the caches.
    Output out(argv[4]);
    const BlockSink sink = [&out](const unsigned char* bytes, size_t size) { return out.Write(bytes, size); };
    if (direction == "encode") {
      if (!BlockEncodeTo(in.data(), static_cast<uint32_t>(in.size()), sink)) return 1;
    } else if (direction == "decode") {
      if (!BlockDecodeTo(in.data(), in.size(), sink)) return 1;
    } else {
      return 2;
    }
  } else if (coder == "zlib" && direction == "encode") {
    uLongf size = compressBound(in.size());
    std::vector<unsigned char> out(size + 4);
    if (compress2(out.data() + 4, &size, in.data(), in.size(), 6) != Z_OK) return 1;
    PutLE32(out.data(), static_cast<uint32_t>(in.size()));  // the length, as a header
    WriteAll(argv[4], out.data(), size + 4);
  } else if (coder == "zlib" && direction == "decode") {
    if (in.size() < 4) return 1;
    uLongf size = GetLE32(in.data());
    std::vector<unsigned char> out(size);
    if (uncompress(out.data(), &size, in.data() + 4, in.size() - 4) != Z_OK) return 1;
    WriteAll(argv[4], out.data(), size);
  } else {
    return 2;
  }
  return 0;
}
