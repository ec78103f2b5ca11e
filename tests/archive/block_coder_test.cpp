// The block coder: the documented streams byte for byte, agreement with the literal
// reference encoder on many inputs, round trips, and malformed streams.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <thread>

#include "archive/archive.h"
#include "tests/archive/test_support.h"

using archive_test::Bytes;

namespace {

// Every way of encoding, the whole stream in one block, into the caller's span (of exactly
// the bound; one byte less is refused) and piece by piece through a sink: they must give the
// same bytes and print the same.
Bytes Encode(const Bytes& input, std::string* printed = nullptr) {
  std::string out;
  uint32_t length = 0;
  FileBuffer stream;
  {
    const archive_test::CapturedOutput captured;
    stream.reset(BlockEncode(input.data(), static_cast<uint32_t>(input.size()), &length));
    out = captured.text();
  }
  if (printed) *printed = out;
  EXPECT_TRUE(stream);
  Bytes whole = stream ? Bytes(stream.get(), stream.get() + length) : Bytes{};

  Bytes span(BlockEncodeBound(static_cast<uint32_t>(input.size())));
  EXPECT_EQ(BlockEncodeInto(input, std::span(span).first(span.size() - 1)), 0u) << "a span below the bound";
  {
    const archive_test::CapturedOutput captured;
    span.resize(BlockEncodeInto(input, span));
    EXPECT_EQ(captured.text(), out) << "the same dots and warnings into a span";
  }
  EXPECT_TRUE(span == whole) << "the encoding into a span differs";

  Bytes pieces;
  const archive_test::CapturedOutput captured;
  EXPECT_TRUE(
      BlockEncodeTo(input.data(), static_cast<uint32_t>(input.size()), [&](const unsigned char* bytes, size_t size) {
        pieces.insert(pieces.end(), bytes, bytes + size);
        return true;
      }));
  EXPECT_EQ(captured.text(), out) << "the same dots and warnings when streamed";
  EXPECT_TRUE(pieces == whole) << "the streamed encoding differs";
  return whole;
}

// Decodes into an exact-size copy so that reads past the stream show up under ASan, both
// into one block and piece by piece through a sink; the two must agree on whether the stream
// is well-formed and on its bytes.
bool Decode(const Bytes& stream, Bytes* out) {
  auto exact = std::make_unique<unsigned char[]>(stream.size());
  if (!stream.empty()) std::memcpy(exact.get(), stream.data(), stream.size());
  Bytes pieces;
  const bool streamed = BlockDecodeTo(exact.get(), stream.size(), [&](const unsigned char* bytes, size_t size) {
    pieces.insert(pieces.end(), bytes, bytes + size);
    return true;
  });
  uint32_t length = 0xDEADBEEF;
  FileBuffer decoded(BlockDecode(exact.get(), stream.size(), &length));
  EXPECT_EQ(streamed, decoded != nullptr) << "streamed and whole decoding disagree";
  // Into the caller's span of exactly the claimed length (ASan sees a write past it).
  const std::optional<uint32_t> claimed = BlockDecodedLength({exact.get(), stream.size()});
  auto span = std::make_unique<unsigned char[]>(std::max<uint32_t>(claimed.value_or(0), 1));
  const bool intoSpan = claimed && BlockDecodeInto({exact.get(), stream.size()}, {span.get(), *claimed});
  EXPECT_EQ(intoSpan, decoded != nullptr) << "decoding into a span and into a block disagree";
  if (!decoded) return false;
  EXPECT_TRUE(intoSpan && std::memcmp(span.get(), decoded.get(), length) == 0) << "the decoding into a span differs";
  out->assign(decoded.get(), decoded.get() + length);
  EXPECT_TRUE(pieces == *out) << "the streamed decoding differs";
  return true;
}

Bytes Hex(std::initializer_list<int> bytes) {
  Bytes out;
  for (int b : bytes) out.push_back(static_cast<unsigned char>(b));
  return out;
}

// Packs (code, width) pairs the way the stream does, after "NEON" and the length n.
Bytes Pack(uint32_t n, std::initializer_list<std::pair<uint32_t, int>> codes) {
  Bytes out = {'N', 'E', 'O', 'N', static_cast<unsigned char>(n), static_cast<unsigned char>(n >> 8), 0, 0};
  size_t bit = 0;
  for (auto [code, width] : codes) {
    for (int b = 0; b < width; ++b, ++bit) {
      if (out.size() <= 8 + bit / 8) out.push_back(0);
      if ((code >> b) & 1) out[8 + bit / 8] |= static_cast<unsigned char>(0x80 >> (bit % 8));
    }
  }
  if (bit % 8 == 0) out.push_back(0);  // a completed last byte is followed by a zero byte
  return out;
}

struct WorkedExample {
  const char* what;
  Bytes input;
  Bytes stream;
};

const WorkedExample kExamples[] = {
    {"single byte A", Hex({0x41}), Hex({0x4E, 0x45, 0x4F, 0x4E, 0x01, 0, 0, 0, 0x00, 0xC1, 0x20, 0x20})},
    {"empty input", Hex({}), Hex({0x4E, 0x45, 0x4F, 0x4E, 0x00, 0, 0, 0, 0x00, 0xFF, 0xE0, 0x20})},
    {"ABABABA", Hex({0x41, 0x42, 0x41, 0x42, 0x41, 0x42, 0x41}),
     Hex({0x4E, 0x45, 0x4F, 0x4E, 0x07, 0, 0, 0, 0x00, 0xC1, 0x10, 0x88, 0x12, 0x0C, 0x04})},
};

TEST(BlockCoder, WorkedExamplesEncodeByteForByte) {
  for (const auto& example : kExamples) {
    SCOPED_TRACE(example.what);
    EXPECT_EQ(Encode(example.input), example.stream);
    EXPECT_EQ(archive_test::ReferenceBlockEncode(example.input), example.stream);
  }
}

TEST(BlockCoder, WorkedExamplesDecode) {
  for (const auto& example : kExamples) {
    SCOPED_TRACE(example.what);
    Bytes out;
    ASSERT_TRUE(Decode(example.stream, &out));
    EXPECT_EQ(out, example.input);
  }
}

TEST(BlockCoder, PackerAgreesWithTheWorkedExamples) {
  EXPECT_EQ(Pack(1, {{256, 9}, {65, 9}, {257, 9}}), kExamples[0].stream);
  EXPECT_EQ(Pack(0, {{256, 9}, {511, 9}, {257, 9}}), kExamples[1].stream);
}

TEST(BlockCoder, RepeatedClearCodesAreHarmless) {
  Bytes out;
  ASSERT_TRUE(Decode(Pack(2, {{256, 9}, {256, 9}, {65, 9}, {256, 9}, {66, 9}, {257, 9}}), &out));
  EXPECT_EQ(out, (Bytes{'A', 'B'}));
}

TEST(BlockCoder, EmptyInputDecodesToNonNullEmptyBuffer) {
  uint32_t length = 99;
  FileBuffer decoded(BlockDecode(kExamples[1].stream.data(), kExamples[1].stream.size(), &length));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(length, 0u);
}

// Inputs chosen to reach every width, the dictionary reset at 4094 and the string limit.
struct Corpus {
  std::string what;
  Bytes input;
};

std::vector<Corpus> Corpora() {
  std::vector<Corpus> corpora;
  for (uint32_t seed = 1; seed <= 12; ++seed) {
    const size_t size = seed * seed * 211 % 30000;
    corpora.push_back({"random seed " + std::to_string(seed), archive_test::RandomBytes(seed, size)});
    corpora.push_back({"text seed " + std::to_string(seed), archive_test::TextBytes(seed, size * 4)});
  }
  for (size_t size : {1u, 2u, 3u, 255u, 256u, 257u, 511u, 512u, 513u, 1023u, 1024u, 4093u, 4094u}) {
    corpora.push_back({"random size " + std::to_string(size), archive_test::RandomBytes(7, size)});
  }
  // Alphabets of two and four letters fill the dictionary with long strings.
  Bytes small = archive_test::RandomBytes(99, 200000);
  for (auto& b : small) b = static_cast<unsigned char>('a' + (b & 3));
  corpora.push_back({"four letters", small});
  Bytes two = archive_test::RandomBytes(98, 60000);
  for (auto& b : two) b = static_cast<unsigned char>('0' + (b & 1));
  corpora.push_back({"two letters", two});
  // Stretches that hardly compress (nearly every code a single byte) beside stretches that
  // do, so that both coders change their way of working several times within one stream.
  Bytes mixed;
  for (uint32_t part = 0; part < 6; ++part) {
    const Bytes piece = part % 2 ? archive_test::TextBytes(part, 9000 + part * 1000)
                                 : archive_test::RandomBytes(part, 7000 + part * 1500);
    mixed.insert(mixed.end(), piece.begin(), piece.end());
  }
  corpora.push_back({"random and text in turn", mixed});
  // A reset every 3836 codes, nearly as many bytes: well over fifteen resets in one stream.
  corpora.push_back({"random, many resets", archive_test::RandomBytes(31, 90000)});
  return corpora;
}

TEST(BlockCoder, MatchesReferenceEncoderAndRoundTrips) {
  for (const auto& corpus : Corpora()) {
    SCOPED_TRACE(corpus.what);
    const Bytes stream = Encode(corpus.input);
    ASSERT_EQ(stream, archive_test::ReferenceBlockEncode(corpus.input));
    EXPECT_EQ(stream[8], 0x00);
    EXPECT_TRUE(stream[9] & 0x80) << "every stream starts with ClearCode";
    Bytes out;
    ASSERT_TRUE(Decode(stream, &out));
    EXPECT_EQ(out, corpus.input);
  }
}

// Random letters from a small alphabet: every pair soon known, then thousands of three- and
// four-byte strings per dictionary.
Bytes Letters(uint32_t seed, size_t size, int letters) {
  Bytes input = archive_test::RandomBytes(seed, size);
  for (auto& b : input) b = static_cast<unsigned char>('A' + b % letters);
  return input;
}

// Most strings two to five bytes long, thousands of three- and four-byte strings per
// dictionary: the encoder's hashed look-ups collide and fill whole buckets, however they
// are keyed, while more than fifteen dictionaries come and go in one stream (every
// generation used, then the tables cleared and reused). The stream must still be the
// reference encoder's, byte for byte.
TEST(BlockCoder, CrowdedShortStringsMatchReferenceEncoder) {
  const struct {
    int letters;
    size_t size;
  } cases[] = {{2, 40000}, {3, 80000}, {6, 150000}, {16, 260000}, {40, 200000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.letters << " letters");
    const Bytes input = Letters(static_cast<uint32_t>(c.letters), c.size, c.letters);
    const Bytes stream = Encode(input);
    ASSERT_EQ(stream, archive_test::ReferenceBlockEncode(input));
    Bytes out;
    ASSERT_TRUE(Decode(stream, &out));
    EXPECT_EQ(out, input);
  }
}

// The last string of the input is written after the last look-up, whatever its length, and
// the strings near the end stop at it. Consecutive sizes end the input (and move the dots and
// the encoder's stops for them) at every place of strings of one to five bytes and more.
TEST(BlockCoder, EveryEndOfShortStringsMatchesReferenceEncoder) {
  const struct {
    const char* what;
    Bytes base;
  } cases[] = {
      {"2 letters", Letters(61, 12100, 2)},
      {"4 letters", Letters(62, 12100, 4)},
      {"16 letters", Letters(63, 12100, 16)},
      {"text", archive_test::TextBytes(64, 12100)},
  };
  for (const auto& c : cases) {
    for (size_t size = 12000; size < 12024; ++size) {
      SCOPED_TRACE(testing::Message() << c.what << ", size " << size);
      const Bytes input(c.base.begin(), c.base.begin() + static_cast<long>(size));
      ASSERT_EQ(Encode(input), archive_test::ReferenceBlockEncode(input));
    }
  }
}

// The encoder's workspace outlives each call, a new dictionary generation per call: strings
// of one input must never be found in the next, whichever generation the earlier inputs
// left it at (including the turn after the last one, when the tables are cleared). Each
// second input is the start of the first, so that a stale entry would be found at once.
TEST(BlockCoder, EncodingsInTurnDoNotSeeEachOther) {
  const Bytes text = archive_test::TextBytes(71, 30000);
  const Bytes letters = Letters(72, 30000, 5);
  for (int turn = 0; turn < 20; ++turn) {
    SCOPED_TRACE(turn);
    const Bytes& first = turn % 2 ? text : letters;
    const size_t firstSize = 5000 + static_cast<size_t>(turn) * 1200;
    Encode(Bytes(first.begin(), first.begin() + static_cast<long>(firstSize)));
    const Bytes second(first.begin(), first.begin() + 4000);
    ASSERT_EQ(Encode(second), archive_test::ReferenceBlockEncode(second));
  }
}

// The encoder's dictionary is one per thread: encodings on several threads at once give the
// very streams each gives alone, and decode back.
TEST(BlockCoder, EncodingsOnSeveralThreadsAtOnceDoNotSeeEachOther) {
  std::vector<Bytes> inputs, alone;
  for (uint32_t k = 0; k < 4; ++k) {
    inputs.push_back(k % 2 ? archive_test::TextBytes(80 + k, 300000)
                           : Letters(80 + k, 300000, 3 + static_cast<int>(k)));
    alone.push_back(Encode(inputs.back()));
  }
  // The dots of all threads at once go nowhere: the test's collector is for one thread.
  const ArchiveOutput previous = SetArchiveOutput([](std::string_view) {});
  std::vector<int> matches(inputs.size(), 0);
  std::vector<std::thread> threads;
  for (size_t k = 0; k < inputs.size(); ++k) {
    threads.emplace_back([&, k] {
      for (int round = 0; round < 3; ++round) {
        uint32_t length = 0;
        FileBuffer stream(BlockEncode(inputs[k].data(), static_cast<uint32_t>(inputs[k].size()), &length));
        uint32_t decodedLength = 0;
        FileBuffer decoded(stream ? BlockDecode(stream.get(), length, &decodedLength) : nullptr);
        matches[k] += stream && Bytes(stream.get(), stream.get() + length) == alone[k] && decoded &&
                      Bytes(decoded.get(), decoded.get() + decodedLength) == inputs[k];
      }
    });
  }
  for (auto& thread : threads) thread.join();
  SetArchiveOutput(previous);
  for (size_t k = 0; k < inputs.size(); ++k) EXPECT_EQ(matches[k], 3) << "input " << k;
}

// One byte repeated: the current string grows by one byte per code and reaches the
// 1024-byte slot limit after about half a megabyte; longer runs cross it several times.
TEST(BlockCoder, LongRunsCrossTheStringLimitAndStillRoundTrip) {
  for (size_t size : {524800u, 524801u, 600000u, 1300000u}) {
    SCOPED_TRACE(size);
    const Bytes input = archive_test::Run('x', size);
    std::string printed;
    const Bytes stream = Encode(input, &printed);
    EXPECT_NE(printed.find("Aiee\n"), std::string::npos);
    EXPECT_EQ(stream, archive_test::ReferenceBlockEncode(input));
    Bytes out;
    ASSERT_TRUE(Decode(stream, &out));
    EXPECT_EQ(out, input);
  }
}

TEST(BlockCoder, ProgressWritesOneDotPerTenthAtMostTen) {
  const struct {
    size_t size;
    size_t dots;
  } cases[] = {{0, 0}, {1, 1}, {3, 3}, {10, 10}, {12345, 10}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    std::string printed;
    Encode(archive_test::TextBytes(5, c.size), &printed);
    EXPECT_EQ(printed, std::string(c.dots, '.'));
  }
}

TEST(BlockCoder, WidthGrowsOneCodeLaterInTheDecoder) {
  // 600 distinct pairs push the encoder past 512 codes; the decoder must switch to 10 bits
  // exactly when the encoder does, including for the end code.
  for (size_t size = 250; size < 300; ++size) {
    Bytes input = archive_test::RandomBytes(static_cast<uint32_t>(size), size);
    Bytes out;
    ASSERT_TRUE(Decode(Encode(input), &out));
    EXPECT_EQ(out, input);
  }
}

// The decoder copies whole 16-byte blocks while it is far from the end of the output and of
// the stream, and goes code by code near either end. Periodic inputs make strings of every
// length up to the period and beyond, codes that name the string being defined (the
// previous string plus its own first byte, short and long), and outputs that end at every
// position around those 16 bytes. The output block is exactly n bytes, so a write past it
// shows up under ASan.
TEST(BlockCoder, EveryStringShapeNearTheEndsRoundTrips) {
  for (size_t period : {1u, 2u, 3u, 7u, 15u, 16u, 17u, 31u, 33u, 100u}) {
    const Bytes pattern = archive_test::RandomBytes(static_cast<uint32_t>(period), period);
    for (size_t size : {1u, 15u, 16u, 17u, 31u, 32u, 33u, 47u, 300u, 2000u, 2017u, 9000u}) {
      SCOPED_TRACE(testing::Message() << "period " << period << ", size " << size);
      Bytes input(size);
      for (size_t i = 0; i < size; ++i) input[i] = pattern[i % period];
      Bytes out;
      ASSERT_TRUE(Decode(Encode(input), &out));
      EXPECT_EQ(out, input);
    }
  }
}

TEST(BlockCoder, MalformedStreamsDecodeToNull) {
  const Bytes valid = Encode(archive_test::TextBytes(3, 5000));
  auto with = [&](auto change) {
    Bytes s = valid;
    change(s);
    return s;
  };
  const struct {
    const char* what;
    Bytes stream;
  } cases[] = {
      {"no signature", with([](Bytes& s) { s[0] = 'X'; })},
      {"header only", Bytes(valid.begin(), valid.begin() + 8)},
      {"shorter than a header", Bytes(valid.begin(), valid.begin() + 5)},
      {"length one more than the data", with([](Bytes& s) { s[4] += 1; })},
      {"length one less than the data", with([](Bytes& s) { s[4] -= 1; })},
      {"length beyond any expansion", with([](Bytes& s) { s[7] = 0xFF; })},
      {"first code is not ClearCode", Pack(1, {{65, 9}, {257, 9}})},
      {"end code before ClearCode", Pack(0, {{257, 9}})},
      {"code above next", Pack(2, {{256, 9}, {65, 9}, {300, 9}, {257, 9}})},
      {"data after an empty code", Pack(1, {{256, 9}, {511, 9}, {65, 9}, {257, 9}})},
      {"no end code", Pack(1, {{256, 9}, {65, 9}})},
      {"output beyond the length", Pack(1, {{256, 9}, {65, 9}, {66, 9}, {257, 9}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes out;
    EXPECT_FALSE(Decode(c.stream, &out));
  }
}

TEST(BlockCoder, EveryTruncationIsRefused) {
  const Bytes valid = Encode(archive_test::RandomBytes(11, 700));
  // The last byte may be a pure zero pad; anything shorter cuts codes off.
  for (size_t size = 0; size + 2 <= valid.size(); ++size) {
    Bytes out;
    EXPECT_FALSE(Decode(Bytes(valid.begin(), valid.begin() + static_cast<long>(size)), &out)) << size;
  }
}

// A run of one byte makes strings of 1, 2, 3, ... bytes; the string that starts at byte
// 523776 (after strings 1 to 1023) reaches 1024 bytes at byte 524799, where "Aiee\n" goes
// out, and is then cut. Dot k is due before byte ceil(k * n / 10) - 1, so the sizes put that
// byte well between dots 8 and 9, just before dot 9 (within the last 1024 bytes before a
// dot) and just after it.
TEST(BlockCoder, StringLimitWarningComesBetweenTheRightDots) {
  const struct {
    size_t size;
    const char* printed;
  } cases[] = {
      {600000, "........Aiee\n.."},
      {583200, "........Aiee\n.."},
      {583100, ".........Aiee\n."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    const Bytes input = archive_test::Run('z', c.size);
    std::string printed;
    const Bytes stream = Encode(input, &printed);
    EXPECT_EQ(printed, c.printed);
    EXPECT_EQ(stream, archive_test::ReferenceBlockEncode(input));
  }
}

// Code streams written by hand: after ClearCode, each data code but the first adds a string,
// and the width the decoder reads with grows when its next reaches 511, 1023 and 2047.
struct CodeStream {
  uint32_t next = 258;
  bool first = true;
  std::vector<std::pair<uint32_t, int>> codes{{256, 9}};
  int Width() const { return 9 + (next >= 511) + (next >= 1023) + (next >= 2047); }
  void Data(uint32_t code) {
    codes.push_back({code, Width()});
    if (!first) ++next;
    first = false;
  }
  void Control(uint32_t code) { codes.push_back({code, Width()}); }
  void Clear() {
    Control(256);
    next = 258;
    first = true;
  }
  Bytes Pack(uint32_t n) const {
    Bytes out = {'N',
                 'E',
                 'O',
                 'N',
                 static_cast<unsigned char>(n),
                 static_cast<unsigned char>(n >> 8),
                 static_cast<unsigned char>(n >> 16),
                 static_cast<unsigned char>(n >> 24)};
    size_t bit = 0;
    for (auto [code, width] : codes) {
      for (int b = 0; b < width; ++b, ++bit) {
        if (out.size() <= 8 + bit / 8) out.push_back(0);
        if ((code >> b) & 1) out[8 + bit / 8] |= static_cast<unsigned char>(0x80 >> (bit % 8));
      }
    }
    if (bit % 8 == 0) out.push_back(0);
    return out;
  }
};

// Long stretches of single-byte codes go four at a time; whatever follows them (an early
// string, a string added a few codes before, the string being defined, a code above next,
// EndCode) may sit at any place of a
// group of four and at any width. Three dictionaries' worth of single bytes come before and
// after, so that the output around it is long enough for the decoder's fast ways. Each
// case is decoded in full and compared with the bytes the codes stand for, or refused.
TEST(BlockCoder, SingleByteStretchesEndAnywhere) {
  enum class Then { String, Recent, Defined, AboveNext, EarlyEnd };
  const Bytes bytes = archive_test::RandomBytes(21, 24000);
  for (Then then : {Then::String, Then::Recent, Then::Defined, Then::AboveNext, Then::EarlyEnd}) {
    for (size_t count : {1200u, 1201u, 1202u, 1203u, 1790u, 1791u, 2045u, 2046u, 2047u, 2048u}) {
      SCOPED_TRACE(testing::Message() << "then " << static_cast<int>(then) << " after " << count);
      CodeStream codes;
      Bytes expected;
      size_t used = 0;
      auto single = [&] {
        codes.Data(bytes[used]);
        expected.push_back(bytes[used++]);
      };
      for (int period = 0; period < 3; ++period) {
        for (int i = 0; i < 3000; ++i) single();
        codes.Clear();
      }
      const size_t start = used;
      for (size_t i = 0; i < count; ++i) single();
      bool valid = true;
      switch (then) {
        case Then::String:  // code 300: the period's bytes 42 and 43 (added with byte 43)
          codes.Data(300);
          expected.insert(expected.end(), {bytes[start + 42], bytes[start + 43]});
          break;
        case Then::Recent:  // next - 3: the period's bytes count - 4 and count - 3
          codes.Data(codes.next - 3);
          expected.insert(expected.end(), {bytes[start + count - 4], bytes[start + count - 3]});
          break;
        case Then::Defined:  // the string being defined: the last byte twice
          codes.Data(codes.next);
          expected.insert(expected.end(), {bytes[used - 1], bytes[used - 1]});
          break;
        case Then::AboveNext:
          codes.Data(codes.next + 1);
          valid = false;
          break;
        case Then::EarlyEnd:
          codes.Control(257);
          valid = false;  // the length still counts the bytes that never came
          break;
      }
      for (int i = 0; i < 1500; ++i) single();
      for (int period = 0; period < 3; ++period) {
        codes.Clear();
        for (int i = 0; i < 3000; ++i) single();
      }
      codes.Control(257);
      Bytes out;
      if (valid) {
        ASSERT_TRUE(Decode(codes.Pack(static_cast<uint32_t>(expected.size())), &out));
        EXPECT_EQ(out, expected);
      } else {
        EXPECT_FALSE(Decode(codes.Pack(static_cast<uint32_t>(expected.size())), &out));
      }
    }
  }
}

// Single bytes alone fill the dictionary to its last slot: a stretch of them reaches the
// end of the 12-bit run, where the slot for the code after a group lies past the last code.
// After the last slot is added only ClearCode or EndCode may come; a data code is refused,
// whether it is a single byte or a string. Single bytes after a ClearCode leave room for the
// decoder's fast ways up to the last slot; how much room there is decides where its runs of
// codes start, and so whether a group of four ends right at the last slot.
TEST(BlockCoder, SingleBytesFillTheDictionaryToTheLastSlot) {
  enum class Then { Clear, Single, String };
  const Bytes bytes = archive_test::RandomBytes(23, 20000);
  const struct {
    size_t count;  // data codes after the first ClearCode: count - 1 slots added
    Then then;
    size_t after;  // single bytes after the ClearCode that follows
    bool valid;
  } cases[] = {
      {3836, Then::Clear, 9000, true},   {3837, Then::Clear, 9000, true},   {3838, Then::Clear, 9000, true},
      {3839, Then::Clear, 9000, true},   {3839, Then::Clear, 10000, true},  {3839, Then::Clear, 11000, true},
      {3839, Then::Clear, 12000, true},  {3839, Then::Clear, 13000, true},  {3839, Then::Clear, 14000, true},
      {3839, Then::Clear, 15000, true},  {3838, Then::Single, 9000, true},  {3838, Then::String, 9000, true},
      {3839, Then::Single, 9000, false}, {3839, Then::String, 9000, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.count << " single bytes, then " << static_cast<int>(c.then) << ", " << c.after
                                    << " after");
    CodeStream codes;
    Bytes expected;
    size_t used = 0;
    auto single = [&] {
      codes.Data(bytes[used]);
      expected.push_back(bytes[used++]);
    };
    for (size_t i = 0; i < c.count; ++i) single();
    switch (c.then) {
      case Then::Clear:
        break;
      case Then::Single:
        single();
        break;
      case Then::String:  // code 300: bytes 42 and 43
        codes.Data(300);
        expected.insert(expected.end(), {bytes[42], bytes[43]});
        break;
    }
    for (size_t i = 0; i < c.after; ++i) {
      if (i % 3000 == 0) codes.Clear();
      single();
    }
    codes.Control(257);
    Bytes out;
    if (c.valid) {
      ASSERT_TRUE(Decode(codes.Pack(static_cast<uint32_t>(expected.size())), &out));
      EXPECT_EQ(out, expected);
    } else {
      EXPECT_FALSE(Decode(codes.Pack(static_cast<uint32_t>(expected.size())), &out));
    }
  }
}

// Outputs of several megabytes come from the large-block allocator (aligned, advised for huge
// pages) in both directions, and the encoder's block is shrunk to the stream at the end.
TEST(BlockCoder, MegabyteInputsRoundTrip) {
  Bytes input = archive_test::TextBytes(8, 3000000);
  const Bytes noise = archive_test::RandomBytes(9, 2500000);
  input.insert(input.end(), noise.begin(), noise.end());
  const Bytes stream = Encode(input);
  Bytes out;
  ASSERT_TRUE(Decode(stream, &out));
  EXPECT_TRUE(out == input);
}

// Streamed output comes in pieces from a small block, not in one; a sink that refuses a
// piece stops the coding there.
TEST(BlockCoder, StreamedCodingHandsOverPiecesAndStopsWhenRefused) {
  Bytes input = archive_test::TextBytes(12, 2000000);
  const Bytes noise = archive_test::RandomBytes(13, 1500000);
  input.insert(input.end(), noise.begin(), noise.end());
  const Bytes stream = Encode(input);
  const struct {
    const char* what;
    std::function<bool(const BlockSink&)> code;
  } directions[] = {
      {"encode",
       [&](const BlockSink& sink) {
         const archive_test::CapturedOutput quiet;
         return BlockEncodeTo(input.data(), static_cast<uint32_t>(input.size()), sink);
       }},
      {"decode", [&](const BlockSink& sink) { return BlockDecodeTo(stream.data(), stream.size(), sink); }},
  };
  for (const auto& direction : directions) {
    SCOPED_TRACE(direction.what);
    size_t pieces = 0, largest = 0;
    ASSERT_TRUE(direction.code([&](const unsigned char*, size_t size) {
      ++pieces;
      largest = std::max(largest, size);
      return true;
    }));
    EXPECT_GT(pieces, 4u);
    EXPECT_LT(largest, size_t{1} << 20);
    size_t calls = 0;
    EXPECT_FALSE(direction.code([&](const unsigned char*, size_t) { return ++calls < 2; }));
    EXPECT_EQ(calls, 2u) << "no piece after the refused one";
  }
}

// Damage anywhere in a long stream that uses every way of decoding: the decoder may refuse
// it or produce other bytes, but never reads or writes out of bounds (ASan checks).
TEST(BlockCoder, DamagedLongStreamsNeverCrash) {
  Bytes input = archive_test::RandomBytes(5, 30000);
  const Bytes text = archive_test::TextBytes(6, 60000);
  input.insert(input.end(), text.begin(), text.end());
  const Bytes valid = Encode(input);
  std::mt19937 rng(77);
  for (int round = 0; round < 150; ++round) {
    Bytes stream = valid;
    for (int flips = 0; flips < 1 + round % 3; ++flips) {
      const size_t bit = size_t{9} * 8 + rng() % ((stream.size() - 9) * 8);
      stream[bit / 8] ^= static_cast<unsigned char>(0x80 >> (bit % 8));
    }
    Bytes out;
    if (Decode(stream, &out)) {
      EXPECT_EQ(out.size(), input.size());
    }
  }
}

TEST(BlockCoder, RandomStreamsNeverCrash) {
  for (uint32_t seed = 0; seed < 300; ++seed) {
    Bytes stream = archive_test::RandomBytes(seed, 10 + seed % 200);
    std::memcpy(stream.data(), "NEON", 4);
    stream[8] = 0x00;
    stream[9] |= 0x80;  // a ClearCode first, so the decoder gets some way in
    Bytes out;
    Decode(stream, &out);
  }
}

}  // namespace
