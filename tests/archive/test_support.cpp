/*
 * Makes the inputs archive tests feed to the library and an independent encoder to compare its
 * block stream with. Data and archive images are built in memory as Bytes; a test writes them out
 * with WriteFile, usually under a TempDir, which deletes its folder when it goes.
 * ReferenceBlockEncode and BlockStream give two streams for the same input, one from the encoder
 * written here and one from the library. CapturedOutput swaps the library's output sink for as
 * long as it lives, so captures must end in the reverse order of their start.
 */
#include "tests/archive/test_support.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <random>
#include <stdexcept>

#include <unistd.h>
#include <zlib.h>

namespace archive_test {

Bytes RandomBytes(uint32_t seed, size_t size) {
  std::mt19937 rng(seed);
  Bytes out(size);
  // Takes the low byte of each raw draw: the standard fixes mt19937's sequence, while the results
  // of its distributions may differ between libraries.
  for (auto& b : out) b = static_cast<unsigned char>(rng());
  return out;
}

Bytes TextBytes(uint32_t seed, size_t size) {
  static const char* const kWords[] = {"the",    "party", "demo",  "music", "quorvia", "hall",   "compo",
                                       "winner", "pixel", "night", "sound", "crew",    "scene",  "tracker",
                                       "intro",  "votes", "stage", "beam",  "of",      "and",    "a",
                                       "to",     "in",    "was",   "with",  "after",   "results"};
  std::mt19937 rng(seed);
  Bytes out;
  // The loop overshoots by at most 7 bytes (a 7-letter word and its separator), so this never
  // reallocates; the resize below may cut the last word short.
  out.reserve(size + 16);
  while (out.size() < size) {
    const char* word = kWords[rng() % std::size(kWords)];
    out.insert(out.end(), word, word + std::strlen(word));
    out.push_back(rng() % 11 == 0 ? '\n' : ' ');
  }
  out.resize(size);
  return out;
}

Bytes Run(unsigned char value, size_t size) { return Bytes(size, value); }

Bytes ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::filesystem::path& path, std::span<const unsigned char> bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

void WriteFile(const std::filesystem::path& path, const std::string& text) {
  WriteFile(path, std::span(reinterpret_cast<const unsigned char*>(text.data()), text.size()));
}

TempDir::TempDir() : TempDir(std::filesystem::temp_directory_path()) {}

TempDir::TempDir(const std::filesystem::path& base) {
  // A folder of a fresh name, made by this call: create_directory says false for one there.
  static std::mt19937_64 random{std::random_device{}()};
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::filesystem::path candidate = base / ("qv-archive-" + std::to_string(random()));
    if (std::filesystem::create_directory(candidate)) {
      path_ = candidate.string();
      return;
    }
  }
  throw std::runtime_error("no fresh folder could be made in " + base.string());
}

TempDir::~TempDir() {
  // The overload with an error code keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

namespace {
void Put32(Bytes& out, uint32_t v) {
  // Lowest byte first: 0x07CF is stored as CF 07 00 00.
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}
}  // namespace

Bytes ArchiveHeader(int32_t count) {
  Bytes out = {'[', 'T', 'R', 'O', 'V', 'E', 'X', ']'};
  Put32(out, 0x10000);
  Put32(out, 0x07CF | 0x0B << 16 | 0x18 << 24);  // 24 December 1999
  Put32(out, 0x07CF | 0x0B << 16 | 0x18 << 24);
  Put32(out, static_cast<uint32_t>(count));
  // The fields above fill 24 bytes, with the count at offset 20; the rest of the 64 is zero.
  out.resize(64, 0);
  return out;
}

Bytes BuildArchive(const std::vector<RawEntry>& entries, std::optional<int32_t> count) {
  Bytes out = ArchiveHeader(count.value_or(static_cast<int32_t>(entries.size())));
  for (const RawEntry& e : entries) {
    // Name "a", no annotation and one data byte give 64 + 1 + 1 + 0 + 1 + 1 = 68. A size of zero
    // or more in the entry replaces only the stored field, never the bytes that follow, which is
    // how a test builds an archive that contradicts itself.
    const int64_t honest = 64 + static_cast<int64_t>(e.name.size() + 1 + e.annotation.size() + 1 + e.data.size());
    Put32(out, static_cast<uint32_t>(e.entrysize < 0 ? honest : e.entrysize));
    Put32(out, static_cast<uint32_t>(e.realsize < 0 ? static_cast<int64_t>(e.data.size()) : e.realsize));
    Put32(out, static_cast<uint32_t>(e.packedsize < 0 ? static_cast<int64_t>(e.data.size()) : e.packedsize));
    Put32(out, e.method);
    out.resize(out.size() + 48, 0);
    out.insert(out.end(), e.name.begin(), e.name.end());
    out.push_back(0);
    out.insert(out.end(), e.annotation.begin(), e.annotation.end());
    out.push_back(0);
    out.insert(out.end(), e.data.begin(), e.data.end());
  }
  return out;
}

Bytes ZlibCompress(std::span<const unsigned char> data) {
  uLongf size = compressBound(data.size());
  Bytes out(size);
  // size goes in as the room available and comes back as the length used.
  if (compress(out.data(), &size, data.data(), data.size()) != Z_OK) throw std::runtime_error("zlib");
  out.resize(size);
  return out;
}

namespace {

class ReferenceEncoder {
 public:
  // The buffer must start zeroed, as Put only sets bits. An object encodes once: Reset renews the
  // table but does not rewind the output.
  explicit ReferenceEncoder(size_t inputSize) : out_(8 + 4 * inputSize + 64, 0) {}

  Bytes Encode(std::span<const unsigned char> d) {
    std::memcpy(out_.data(), "NEON", 4);
    for (int i = 0; i < 4; ++i) out_[4 + i] = static_cast<unsigned char>(d.size() >> (8 * i));
    Reset();
    Put(256, width_);
    std::string w, wc;
    // w is the longest match so far and is always in the table; wc is w plus the next byte. "aaa"
    // gives 256, 97 (adding "aa" as 258), 258, 257.
    for (unsigned char c : d) {
      wc.push_back(static_cast<char>(c));
      if (Lookup(wc) >= 0) {
        w.push_back(static_cast<char>(c));
        continue;
      }
      Put(static_cast<uint32_t>(Lookup(w)), width_);
      if (w.size() >= 1024) {
        // The slot limit: the decoder is one string ahead, so clear at its width.
        const uint32_t n = next_ + 1;
        // With next_ at 511, n is 512 and the clear takes 10 bits although width_ is still 9.
        Put(256, n >= 2048 ? 12 : n >= 1024 ? 11 : n >= 512 ? 10 : 9);
        Reset();
      } else {
        Add(wc);
      }
      w.assign(1, static_cast<char>(c));
      wc = w;
    }
    const int code = Lookup(w);
    // Lookup fails here only for empty input, where w is empty; the code is then 511, nine one
    // bits.
    Put(code < 0 ? (1u << width_) - 1 : static_cast<uint32_t>(code), width_);
    Put(257, width_);
    // Keeps the byte being filled, so a stream ending exactly on a byte boundary has one more zero
    // byte.
    out_.resize(position_ + 1);
    return out_;
  }

 private:
  // Common length byte by byte as unsigned values (memcmp), then the shorter first.
  static int Compare(const std::string& a, const std::string& b) {
    const int c = a.compare(b);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
  }

  void Reset() {
    for (int i = 0; i < 4096; ++i) slot_[i] = i < 256 ? std::string(1, static_cast<char>(i)) : std::string();
    next_ = 258;
    width_ = 9;
    index_.clear();
    // Positions 0 and 1 hold the two control codes, which have no string; searches start at 2.
    // index_ has next_ elements, sorted by string from position 2 on.
    index_.push_back(256);
    index_.push_back(257);
    for (int i = 0; i < 256; ++i) index_.push_back(i);
  }

  int Lookup(const std::string& s) const {
    int lo = 2, hi = static_cast<int>(next_) - 1;
    while (hi - lo > 2) {
      const int mid = (lo + hi) / 2;
      const int c = Compare(s, slot_[index_[mid]]);
      if (c == 0) return index_[mid];
      if (c < 0)
        hi = mid;
      else
        lo = mid;
    }
    // Both bounds are still candidates when the bisection stops, so up to three positions are
    // compared.
    for (int p = lo; p <= hi; ++p) {
      if (Compare(s, slot_[index_[p]]) == 0) return index_[p];
    }
    return -1;
  }

  void Add(const std::string& s) {
    int lo = 2, hi = static_cast<int>(next_) - 1;
    while (hi - lo > 8) {
      const int mid = (lo + hi) / 2;
      if (Compare(s, slot_[index_[mid]]) < 0)
        hi = mid;
      else
        lo = mid;
    }
    int p = lo;
    while (p <= hi && Compare(slot_[index_[p]], s) < 0) ++p;
    // p is one past the end when s sorts after every string, and the insert then appends.
    index_.insert(index_.begin() + p, static_cast<int>(next_));
    slot_[next_] = s;
    ++next_;
    if (next_ == 512 || next_ == 1024 || next_ == 2048) ++width_;
    // The table is cleared before slot 4094 is used, so codes never need more than 12 bits.
    if (next_ == 4094) {
      Put(256, width_);
      Reset();
    }
  }

  void Put(uint32_t code, int width) {
    for (int b = 0; b < width; ++b) {
      // The code's lowest bit goes first, into the highest free bit of the byte: 256 in 9 bits is
      // a 0x00 byte, then the top bit of the next.
      if ((code >> b) & 1) out_[position_] |= mask_;
      mask_ >>= 1;
      if (mask_ == 0) {
        ++position_;
        mask_ = 0x80;
      }
    }
  }

  Bytes out_;
  size_t position_ = 8;
  unsigned mask_ = 0x80;
  std::vector<std::string> slot_ = std::vector<std::string>(4096);
  std::vector<int> index_;
  uint32_t next_ = 258;
  int width_ = 9;
};

}  // namespace

// The sink holds this, so the object must stay where it is, hence no copying. text_ is declared
// before previous_ and so exists before the sink is set.
CapturedOutput::CapturedOutput() : previous_(SetArchiveOutput([this](std::string_view text) { text_.append(text); })) {}

CapturedOutput::~CapturedOutput() { SetArchiveOutput(std::move(previous_)); }

Bytes ReferenceBlockEncode(std::span<const unsigned char> input) {
  return ReferenceEncoder(input.size()).Encode(input);
}

Bytes BlockStream(const Bytes& data) {
  // Must be in place before BlockEncode runs, since it takes the progress text.
  const CapturedOutput quiet;
  uint32_t length = 0;
  FileBuffer stream(BlockEncode(data.data(), static_cast<uint32_t>(data.size()), &length));
  return Bytes(stream.get(), stream.get() + length);
}

}  // namespace archive_test
