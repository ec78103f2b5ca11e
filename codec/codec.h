// The codec room: the LZW block coder, pure functions over the caller's spans. Nothing here
// allocates behind the caller's back beyond the coder objects' own dictionaries, keeps global
// state or writes text: the caller owns the buffers, the coder objects and any progress
// report. Every function may run on several threads at once, each on its own buffers and
// coder objects.
//
// LZW with 9- to 12-bit codes after a "NEON" + length header (codec/block_format.h has the
// layout).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>

// The longest string a dictionary slot holds.
constexpr uint32_t kBlockStringLimit = 1024;
// The room BlockEncodeWith needs for an input of `length` bytes: the stream's bound plus 8
// bytes the encoder may store past the stream's end.
size_t BlockEncodeBound(uint32_t length);
// The encoder in steps, for input that arrives in pieces: it holds its dictionary and the
// bits of an incomplete last byte between steps, and nothing else (no globals, no output).
// One object per thread at a time; it may be reused for stream after stream.
class BlockEncoder {
 public:
  BlockEncoder();
  ~BlockEncoder();
  BlockEncoder(const BlockEncoder&) = delete;
  BlockEncoder& operator=(const BlockEncoder&) = delete;

  // Starts a stream that will hold `length` bytes: writes its header to out (at least 24
  // bytes) and returns the count of complete bytes written. The empty stream is complete.
  size_t Begin(uint32_t length, std::span<unsigned char> out);
  struct Step {
    size_t consumed = 0;      // input bytes taken: the next step starts at input[consumed]
    size_t written = 0;       // complete stream bytes written at the start of out
    bool longString = false;  // the step ended at a string that reached kBlockStringLimit
    bool finished = false;    // the stream is complete (EndCode and its last byte written)
  };
  // Encodes from input, which starts at the first byte not yet taken, into out, which must
  // hold BlockEncodeStepBound(input.size()) bytes. Without `last`, the strings that could
  // still grow with bytes to come (the last kBlockStringLimit bytes) are left for the next
  // step. With `last`, input ends where the stream's length says and the stream is finished,
  // unless the step stopped early at a long string: call again with the rest.
  Step Update(std::span<const unsigned char> input, bool last, std::span<unsigned char> out);

 private:
  struct State;
  std::unique_ptr<State> state_;
};
// The output room one Update needs for inputSize bytes of input.
size_t BlockEncodeStepBound(size_t inputSize);

// Encodes input (at most UINT32_MAX bytes) into out with the given encoder; returns the
// stream's length, or 0 when out is smaller than BlockEncodeBound(input.size()). Each step's
// result goes to `step` when given (the archive's progress report uses it).
size_t BlockEncodeWith(BlockEncoder& encoder, std::span<const unsigned char> input, std::span<unsigned char> out,
                       const std::function<void(const BlockEncoder::Step&, uint64_t taken)>& step = {});
// The decoded length a stream claims, or nullopt when it is not a block stream (no signature,
// or more than its codes could yield).
std::optional<uint32_t> BlockDecodedLength(std::span<const unsigned char> stream);
// Decodes into out, which must be exactly the claimed length long. False for a stream that is
// not well-formed (signature, codes, length); out's bytes are then unspecified.
bool BlockDecodeInto(std::span<const unsigned char> stream, std::span<unsigned char> out);

// The window the step decoder needs for a stream that claims n bytes: n, or the most that
// one stretch between two dictionary resets can decode to (about 3.75 MiB), whichever is
// less. Ordinary data only ever touches the first few KiB of it.
size_t BlockDecodeWindowSize(uint32_t n);
// The decoder in steps, for input that arrives in pieces and output that leaves in pieces:
// the caller hands it input spans and output spans of any size, even empty ones, and it says
// how far it got. It reads only the input span it is given and writes only the output span
// and the window, whatever the stream holds. Its only memory besides the caller's window is
// its dictionary. One object per thread at a time; it may be reused for stream after stream.
class BlockDecoder {
 public:
  BlockDecoder();
  ~BlockDecoder();
  BlockDecoder(const BlockDecoder&) = delete;
  BlockDecoder& operator=(const BlockDecoder&) = delete;

  enum class Status {
    NeedInput,    // every input byte is taken (some perhaps kept for the next code): more
    NeedRoom,     // out is full and decoded bytes are waiting: call again with more room
    Done,         // the stream is complete and every byte of it is in the outputs
    Damaged,      // not a well-formed block stream; the bytes written so far are its start
    SmallWindow,  // the window is smaller than BlockDecodeWindowSize of the claimed length
  };
  struct Step {
    size_t consumed = 0;  // input bytes taken: the next step starts at input[consumed]
    size_t written = 0;   // decoded bytes written at the start of out
    Status status = Status::NeedInput;
  };
  // Starts a stream (an unfinished one is dropped). The window is the caller's and holds the
  // decoded bytes that later codes may still name, until the stream is done; it must hold at
  // least BlockDecodeWindowSize of the length the stream claims.
  void Begin(std::span<unsigned char> window);
  // Decodes from input, which starts at the first byte not yet taken, into out. Damaged,
  // SmallWindow and Done stay until the next Begin.
  Step Update(std::span<const unsigned char> input, std::span<unsigned char> out);

 private:
  struct State;
  std::unique_ptr<State> state_;
};
