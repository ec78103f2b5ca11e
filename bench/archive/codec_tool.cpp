// codec_tool block|zlib encode|decode IN OUT   one file through one coder, as a whole process
// codec_tool text SIZE OUT                     deterministic text corpus
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "archive/archive.h"

namespace {

struct Input {
  FileBuffer bytes;
  size_t size = 0;
  const unsigned char* data() const { return bytes.get(); }
};

Input ReadAll(const char* path) {
  std::FILE* f = std::fopen(path, "rb");
  if (!f) std::exit(1);
  std::fseek(f, 0, SEEK_END);
  Input in;
  in.size = static_cast<size_t>(std::ftell(f));
  std::fseek(f, 0, SEEK_SET);
  in.bytes.reset(static_cast<unsigned char*>(std::malloc(in.size + 1)));
  if (!in.bytes || std::fread(in.bytes.get(), 1, in.size, f) != in.size) std::exit(1);
  std::fclose(f);
  return in;
}

void WriteAll(const char* path, const unsigned char* data, size_t size) {
  std::FILE* f = std::fopen(path, "wb");
  if (!f || std::fwrite(data, 1, size, f) != size || std::fclose(f) != 0) std::exit(1);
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
  const Input in = ReadAll(argv[3]);
  if (coder == "block" && direction == "encode") {
    uint32_t length = 0;
    FileBuffer out(BlockEncode(in.data(), static_cast<uint32_t>(in.size), &length));
    WriteAll(argv[4], out.get(), length);
  } else if (coder == "block" && direction == "decode") {
    uint32_t length = 0;
    FileBuffer out(BlockDecode(in.data(), in.size, &length));
    if (!out) return 1;
    WriteAll(argv[4], out.get(), length);
  } else if (coder == "zlib" && direction == "encode") {
    uLongf size = compressBound(in.size);
    std::vector<unsigned char> out(size + 4);
    if (compress2(out.data() + 4, &size, in.data(), in.size, 6) != Z_OK) return 1;
    PutLE32(out.data(), static_cast<uint32_t>(in.size));  // the length, as a header
    WriteAll(argv[4], out.data(), size + 4);
  } else if (coder == "zlib" && direction == "decode") {
    if (in.size < 4) return 1;
    uLongf size = GetLE32(in.data());
    std::vector<unsigned char> out(size);
    if (uncompress(out.data(), &size, in.data() + 4, in.size - 4) != Z_OK) return 1;
    WriteAll(argv[4], out.data(), size);
  } else {
    return 2;
  }
  return 0;
}
