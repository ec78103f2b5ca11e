// FileLoad against the plain ways of getting the same bytes, and Open against archive size.
//   FileLoad of a stored entry   vs one fread of the same bytes from the same file
//   FileLoad of a zlib entry     vs zlib's uncompress of the same stream, already in memory
//                                   plus reading it (fread + uncompress)
//   Open with 1,000 and 10,000 entries (the directory walk should grow linearly)
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "archive/archive.h"

namespace {

// Measures reads of one 8 MiB entry by two routes each, through the library and by hand from the
// same archive file, and the opening of larger archives. The first benchmark to run builds the
// fixture on disk, and the others reuse its files and offsets. The by-hand routes seek straight to
// an entry's bytes, so they depend on the order and names with which the fixture adds its files.
constexpr size_t kSize = 8 << 20;
const std::string kDir = "/tmp/qv-archive-bench";

// The fixed seed gives the same bytes on every run, so timings stay comparable. Random bytes
// barely compress; text drawn from 21 characters, the literal without its terminating zero, does.
std::vector<unsigned char> Data(bool text) {
  std::mt19937 rng(7);
  std::vector<unsigned char> data(kSize);
  for (size_t i = 0; i < kSize; ++i) {
    data[i] =
        text ? static_cast<unsigned char>("the party demo music "[rng() % 21]) : static_cast<unsigned char>(rng());
  }
  return data;
}

void WriteFile(const std::string& path, const std::vector<unsigned char>& data) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(data.data(), 1, data.size(), f);
  std::fclose(f);
}

struct Setup {
  Setup() {
    // Entry order counts from an empty directory: stored.bin must come first and text.txt second
    // for Get(1) and the fixed storedOffset to hold.
    std::system(("rm -rf " + kDir + " && mkdir -p " + kDir + "/data").c_str());
    stored = Data(false);
    text = Data(true);
    WriteFile(kDir + "/stored.bin", stored);
    WriteFile(kDir + "/text.txt", text);
    TrovexArchive archive;
    archive.Open((kDir + "/data.tvx").c_str());
    archive.SetMethod(MethodStored);
    archive.AddFile((kDir + "/stored.bin").c_str(), "", false);
    archive.SetMethod(MethodZlib);
    archive.AddFile((kDir + "/text.txt").c_str(), "", false);
    // The 9 here and the 11 below are the lengths of text.txt and stored.bin plus one, so renaming
    // either file means changing its sum. The stored bytes start at 140.
    zlibOffset = archive.GetEntries()->Get(1)->Offset + 64 + 9 + 1;
    zlibPacked = archive.GetEntries()->Get(1)->Packedsize;
    storedOffset = 64 + 64 + 11 + 1;
    archive.Close();
    // The source files lie one level above data/, which stays empty, so there is no loose copy
    // there for FileLoad to pick up.
    FileSystemInit((kDir + "/data.tvx").c_str(), (kDir + "/data/").c_str());
    for (int count : {1000, 10000}) {
      TrovexArchive many;
      const std::string path = kDir + "/many" + std::to_string(count) + ".tvx";
      many.Open(path.c_str());
      many.SetMethod(MethodStored);
      for (int i = 0; i < count; ++i) {
        const std::string name = kDir + "/entry" + std::to_string(i);
        // Sizes cycle from 100 to 299 bytes: entry 250 gets 150.
        WriteFile(name, std::vector<unsigned char>(100 + i % 200, 'x'));
        many.AddFile(name.c_str(), "an annotation", false);
        std::remove(name.c_str());
      }
    }
  }
  std::vector<unsigned char> stored, text;
  long storedOffset = 0, zlibOffset = 0;
  uint32_t zlibPacked = 0;
};

// The static is built once, on the first call. Benchmarks call this before their loop, which keeps
// the setup out of the measured time.
Setup& Fixture() {
  static Setup setup;
  return setup;
}

void BM_FileLoadStored(benchmark::State& state) {
  Fixture();
  for (auto _ : state) {
    int32_t size = 0;
    FileBuffer block(FileLoad("stored.bin", &size));
    benchmark::DoNotOptimize(block.get());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}

void BM_FreadStored(benchmark::State& state) {
  Setup& s = Fixture();
  for (auto _ : state) {
    std::FILE* f = std::fopen((kDir + "/data.tvx").c_str(), "rb");
    std::fseek(f, s.storedOffset, SEEK_SET);
    // Allocated and freed inside the loop, as the block from FileLoad is, so both sides pay for
    // memory.
    FileBuffer block(static_cast<unsigned char*>(std::malloc(kSize)));
    benchmark::DoNotOptimize(std::fread(block.get(), 1, kSize, f));
    std::fclose(f);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}

void BM_FileLoadZlib(benchmark::State& state) {
  Fixture();
  for (auto _ : state) {
    int32_t size = 0;
    FileBuffer block(FileLoad("text.txt", &size));
    benchmark::DoNotOptimize(block.get());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}

void BM_UncompressZlib(benchmark::State& state) {
  Setup& s = Fixture();
  for (auto _ : state) {
    std::FILE* f = std::fopen((kDir + "/data.tvx").c_str(), "rb");
    std::fseek(f, s.zlibOffset, SEEK_SET);
    std::vector<unsigned char> packed(s.zlibPacked);
    benchmark::DoNotOptimize(std::fread(packed.data(), 1, packed.size(), f));
    std::fclose(f);
    FileBuffer block(static_cast<unsigned char*>(std::malloc(kSize)));
    // Holds the capacity going in and the unpacked length coming out, so it is set afresh for each
    // call.
    uLongf size = kSize;
    uncompress(block.get(), &size, packed.data(), packed.size());
    benchmark::DoNotOptimize(block.get());
  }
  // Counts unpacked bytes, not zlibPacked, to give a rate comparable with FileLoad's.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}

void BM_Open(benchmark::State& state) {
  Fixture();
  const std::string path = kDir + "/many" + std::to_string(state.range(0)) + ".tvx";
  for (auto _ : state) {
    TrovexArchive archive;
    benchmark::DoNotOptimize(archive.Open(path.c_str()));
  }
  // Reported as entries per second: a linear walk shows about the same rate for both sizes.
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_FileLoadStored)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FreadStored)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FileLoadZlib)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UncompressZlib)->Unit(benchmark::kMillisecond);
// Each Arg must be a count that Setup builds, since it selects the file: 1000 opens many1000.tvx.
BENCHMARK(BM_Open)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
