// The block decoder in steps: input and output in pieces of any size give the bytes the
// whole-output decode gives, every step stays inside the spans it was handed (each input
// piece in a block of its own size, canaries after each output piece), and the statuses
// say what the caller must do next.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "archive/archive.h"
#include "codec/codec.h"
#include "tests/archive/test_support.h"

using archive_test::Bytes;

namespace {

// How the input and the room are cut: fixed sizes, or random sizes up to a bound.
struct Cuts {
  const char* what;
  size_t inputMax;
  size_t roomMax;
  bool random;
};

const Cuts kCuts[] = {
    {"one byte in, one byte out", 1, 1, false},      {"whole input, small room", SIZE_MAX, 7, false},
    {"small input, whole room", 3, SIZE_MAX, false}, {"random pieces both ways", 40, 300, true},
    {"random large pieces", 70000, 200000, true},
};

constexpr unsigned char kCanary = 0xA5;
constexpr size_t kCanaryBytes = 32;

struct Outcome {
  BlockDecoder::Status status = BlockDecoder::Status::NeedInput;
  Bytes out;
  size_t consumed = 0;
  bool canariesIntact = true;
};

// Feeds the stream through one decoder cut as told, until it is done or can go no further
// (input used up, or damage), with a window of exactly BlockDecodeWindowSize bytes.
Outcome StepDecode(BlockDecoder& decoder, const Bytes& stream, const Cuts& cuts, uint32_t seed) {
  std::mt19937 rng(seed);
  auto size = [&](size_t most) { return cuts.random ? 1 + rng() % most : most; };
  const uint32_t claimed = stream.size() >= 8 ? GetLE32(stream.data() + 4) : 0;
  std::vector<unsigned char> window(BlockDecodeWindowSize(claimed));
  decoder.Begin(window);
  Outcome outcome;
  size_t at = 0;
  for (int guard = 0; guard < 50000000; ++guard) {
    const size_t pieceSize = std::min(size(cuts.inputMax), stream.size() - at);
    // The piece alone in a block of its own: a read past it is a read past the block.
    const auto piece = std::make_unique<unsigned char[]>(std::max<size_t>(pieceSize, 1));
    if (pieceSize > 0) std::memcpy(piece.get(), stream.data() + at, pieceSize);
    size_t inPiece = 0;
    for (;;) {
      // A room of "the whole output" is what is left of the claimed length.
      const size_t left = claimed > outcome.out.size() ? claimed - outcome.out.size() : 0;
      const size_t room = std::min({size(cuts.roomMax), left + 16, size_t{1} << 22});
      Bytes out(room + kCanaryBytes, kCanary);
      const BlockDecoder::Step step =
          decoder.Update({piece.get() + inPiece, pieceSize - inPiece}, std::span(out).first(room));
      EXPECT_LE(step.consumed, pieceSize - inPiece);
      EXPECT_LE(step.written, room);
      outcome.canariesIntact &=
          std::all_of(out.begin() + static_cast<long>(room), out.end(), [](unsigned char b) { return b == kCanary; });
      outcome.out.insert(outcome.out.end(), out.begin(), out.begin() + static_cast<long>(step.written));
      inPiece += step.consumed;
      outcome.status = step.status;
      if (step.status != BlockDecoder::Status::NeedRoom) break;
    }
    at += inPiece;
    outcome.consumed = at;
    if (outcome.status != BlockDecoder::Status::NeedInput || at == stream.size()) return outcome;
  }
  ADD_FAILURE() << "the decoder made no progress";
  return outcome;
}

// Inputs that reach every width, dictionary resets, the string limit and, beside the small
// ones, outputs several times the window so that it starts over many times.
std::vector<std::pair<std::string, Bytes>> Inputs() {
  Bytes mixed = archive_test::TextBytes(1, 3000000);
  const Bytes noise = archive_test::RandomBytes(2, 2500000);
  mixed.insert(mixed.end(), noise.begin(), noise.end());
  return {
      {"empty", {}},
      {"one byte", {'A'}},
      {"text", archive_test::TextBytes(3, 40000)},
      {"random", archive_test::RandomBytes(4, 30000)},
      {"one byte repeated past the string limit", archive_test::Run('x', 1300000)},
      {"text and noise, larger than the window", mixed},
  };
}

TEST(BlockDecoderSteps, AnyCutsGiveTheWholeDecodesBytes) {
  BlockDecoder decoder;  // one decoder for every stream, as a reader of many entries keeps it
  for (const auto& [what, input] : Inputs()) {
    const Bytes stream = archive_test::BlockStream(input);
    for (const Cuts& cuts : kCuts) {
      // One-byte steps through megabytes take long and add nothing the small inputs miss.
      if (input.size() > 100000 && std::min(cuts.inputMax, cuts.roomMax) < 16) continue;
      SCOPED_TRACE(testing::Message() << what << ", " << cuts.what);
      const Outcome outcome = StepDecode(decoder, stream, cuts, 7);
      EXPECT_EQ(outcome.status, BlockDecoder::Status::Done);
      EXPECT_TRUE(outcome.out == input);
      EXPECT_TRUE(outcome.canariesIntact);
      // The stream's last byte may be the zero byte after a completed one, which no code needs.
      EXPECT_GE(outcome.consumed + 1, stream.size());
    }
  }
}

// The statuses one at a time: the header in pieces, a full room, the end, and after the end.
TEST(BlockDecoderSteps, StatusesSayWhatComesNext) {
  using Status = BlockDecoder::Status;
  const Bytes input = archive_test::TextBytes(9, 5000);
  const Bytes stream = archive_test::BlockStream(input);
  Bytes window(BlockDecodeWindowSize(static_cast<uint32_t>(input.size())));
  BlockDecoder decoder;
  decoder.Begin(window);
  Bytes out(input.size());
  BlockDecoder::Step step = decoder.Update(std::span(stream).first(5), out);
  EXPECT_EQ(step.status, Status::NeedInput);
  EXPECT_EQ(step.consumed, 5u);
  EXPECT_EQ(step.written, 0u);
  // No room at all: the first byte is decoded and waits.
  step = decoder.Update(std::span(stream).subspan(5), {});
  EXPECT_EQ(step.status, Status::NeedRoom);
  EXPECT_EQ(step.written, 0u);
  size_t at = 5 + step.consumed;
  step = decoder.Update(std::span(stream).subspan(at), std::span(out).first(100));
  EXPECT_EQ(step.status, Status::NeedRoom);
  EXPECT_EQ(step.written, 100u);
  at += step.consumed;
  step = decoder.Update(std::span(stream).subspan(at), std::span(out).subspan(100));
  EXPECT_EQ(step.status, Status::Done);
  EXPECT_EQ(step.written, input.size() - 100);
  EXPECT_TRUE(out == input);
  step = decoder.Update(std::span(stream).subspan(at + step.consumed), out);
  EXPECT_EQ(step.status, Status::Done) << "done stays done";
  EXPECT_EQ(step.written, 0u);
}

// A cut stream is never done: it asks for more input when its bytes run out. Damage is
// reported and stays; bytes written before it are the stream's true start.
TEST(BlockDecoderSteps, CutAndDamagedStreamsAreNeverDone) {
  using Status = BlockDecoder::Status;
  const Bytes input = archive_test::RandomBytes(11, 700);
  const Bytes valid = archive_test::BlockStream(input);
  BlockDecoder decoder;
  for (size_t size = 0; size + 2 <= valid.size(); ++size) {
    const Outcome outcome =
        StepDecode(decoder, Bytes(valid.begin(), valid.begin() + static_cast<long>(size)), kCuts[3], 1);
    EXPECT_EQ(outcome.status, Status::NeedInput) << size;
    EXPECT_TRUE(std::equal(outcome.out.begin(), outcome.out.end(), input.begin())) << size;
  }
  const struct {
    const char* what;
    Bytes stream;
  } damaged[] = {
      {"no signature", Bytes{'X', 'E', 'O', 'N', 1, 0, 0, 0, 0x00, 0xC1, 0x20, 0x20}},
      {"first code is not ClearCode", Bytes{'N', 'E', 'O', 'N', 1, 0, 0, 0, 0x41, 0x00, 0x00, 0x00}},
      {"length one more than the data",
       [&] {
         Bytes s = valid;
         s[4] += 1;
         return s;
       }()},
      {"length one less than the data",
       [&] {
         Bytes s = valid;
         s[4] -= 1;
         return s;
       }()},
  };
  for (const auto& c : damaged) {
    for (const Cuts& cuts : kCuts) {
      SCOPED_TRACE(testing::Message() << c.what << ", " << cuts.what);
      const Outcome outcome = StepDecode(decoder, c.stream, cuts, 3);
      EXPECT_EQ(outcome.status, Status::Damaged);
      EXPECT_TRUE(outcome.canariesIntact);
    }
  }
  Bytes out(16);
  EXPECT_EQ(decoder.Update(valid, out).status, Status::Damaged) << "damage stays until the next Begin";
}

// Bit flips anywhere in a long stream, decoded with random cuts: refused or other bytes of
// the claimed length, never a step outside its spans (ASan and the canaries), and the same
// verdict as the whole-output decode.
TEST(BlockDecoderSteps, DamagedStreamsStayInsideTheirSpans) {
  Bytes input = archive_test::RandomBytes(5, 30000);
  const Bytes text = archive_test::TextBytes(6, 60000);
  input.insert(input.end(), text.begin(), text.end());
  const Bytes valid = archive_test::BlockStream(input);
  std::mt19937 rng(78);
  BlockDecoder decoder;
  for (int round = 0; round < 80; ++round) {
    Bytes stream = valid;
    for (int flips = 0; flips < 1 + round % 3; ++flips) {
      const size_t bit = size_t{9} * 8 + rng() % ((stream.size() - 9) * 8);
      stream[bit / 8] ^= static_cast<unsigned char>(0x80 >> (bit % 8));
    }
    SCOPED_TRACE(round);
    uint32_t length = 0;
    FileBuffer whole(BlockDecode(stream.data(), stream.size(), &length));
    const Outcome outcome = StepDecode(decoder, stream, kCuts[round % 2 ? 3 : 4], static_cast<uint32_t>(round));
    EXPECT_TRUE(outcome.canariesIntact);
    EXPECT_EQ(outcome.status == BlockDecoder::Status::Done, whole != nullptr);
    if (whole) {
      EXPECT_TRUE(outcome.out == Bytes(whole.get(), whole.get() + length));
    }
  }
}

// The window is the caller's and bounded: a stream of any length needs at most a few MiB,
// and a window smaller than the claimed length asks for is refused before any byte.
TEST(BlockDecoderSteps, WindowIsBoundedAndCheckedUpFront) {
  EXPECT_EQ(BlockDecodeWindowSize(1000), 1000u);
  EXPECT_LE(BlockDecodeWindowSize(UINT32_MAX), size_t{5} << 20);
  EXPECT_EQ(BlockDecodeWindowSize(UINT32_MAX), BlockDecodeWindowSize(100u << 20));
  const Bytes input = archive_test::TextBytes(12, 3000);
  const Bytes stream = archive_test::BlockStream(input);
  Bytes window(input.size() - 1);
  Bytes out(input.size());
  BlockDecoder decoder;
  decoder.Begin(window);
  const BlockDecoder::Step step = decoder.Update(stream, out);
  EXPECT_EQ(step.status, BlockDecoder::Status::SmallWindow);
  EXPECT_EQ(step.written, 0u);
}

// Begin drops an unfinished stream: the next one decodes as if the decoder were new.
TEST(BlockDecoderSteps, BeginDropsAnUnfinishedStream) {
  const Bytes first = archive_test::BlockStream(archive_test::TextBytes(13, 200000));
  const Bytes input = archive_test::TextBytes(14, 200000);
  const Bytes second = archive_test::BlockStream(input);
  BlockDecoder decoder;
  Bytes window(BlockDecodeWindowSize(200000));
  Bytes out(1000);
  decoder.Begin(window);
  ASSERT_EQ(decoder.Update(std::span(first).first(first.size() / 2), out).status, BlockDecoder::Status::NeedRoom);
  const Outcome outcome = StepDecode(decoder, second, kCuts[3], 5);
  EXPECT_EQ(outcome.status, BlockDecoder::Status::Done);
  EXPECT_TRUE(outcome.out == input);
}

}  // namespace
