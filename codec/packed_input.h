// The packed-data stream of one extraction or test run, and the bit reader over it.
//
// The bytes come from the entry's ByteSource. The bit reader sees the buffer as 4096 little-endian
// 32-bit words consumed from the most significant bit down; the first read of an entry asks the source
// for 16384 bytes, every refill for 16352 (the last eight words are carried over as look-ahead). These
// sizes are part of the format's behaviour: they fix where a split entry changes volume and how an
// encrypted entry's data is cut into decrypted runs.
//
// Past the end of the entry's data the buffer is filled with zeros. A valid stream looks at most a few
// words into them, so the input counts the filler it hands out and, once that passes kFillerLimit, sets
// BadData on its host: whatever the decoder makes of the zeros, it stops at its next test of the result.
#ifndef TKA_CODEC_PACKED_INPUT_H
#define TKA_CODEC_PACKED_INPUT_H

#include <stddef.h>
#include <stdint.h>

#include "codec/byte_source.h"
#include "codec/decode_host.h"

namespace tka {

// The next 32 stream bits at word `index`, bit `offset` (0..31) of the buffer, next bit in the top
// position: the one word loading of PackedInput and BitCursor.
inline uint32_t LoadBitWindow(const uint8_t* buffer, uint32_t index, uint32_t offset) {
  const uint8_t* p = buffer + 4 * index;
  const uint32_t first = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
  const uint32_t second = static_cast<uint32_t>(p[4]) | (static_cast<uint32_t>(p[5]) << 8) |
                          (static_cast<uint32_t>(p[6]) << 16) | (static_cast<uint32_t>(p[7]) << 24);
  const uint64_t pair = (static_cast<uint64_t>(first) << 32) | second;
  return static_cast<uint32_t>(pair >> (32 - offset));
}

class PackedInput {
 public:
  static const uint32_t kBufferSize = 16384;
  static const uint32_t kRefillSize = 16352;
  static const uint32_t kRefillWord = 4088;
  // Zero bytes past the end after which the stream is damaged. A valid stream's last bits lie at most in
  // the eight words carried over by one refill, so it never sees more than one buffer of filler (the
  // rest of its last buffer and perhaps one whole refill); twice that leaves a margin of a refill.
  static const uint32_t kFillerLimit = 2 * kBufferSize;

  PackedInput(DecodeHost* host, ByteSource* source);
  ~PackedInput();
  bool Init();  // allocates the buffer; false when out of memory

  ByteSource& Source() const { return *source; }

  void Start();  // at the start of every entry: fill the buffer, reset the bit position, clear the counts
  // 0 <= n <= 32. Inline: every decoded symbol passes here; the refill of the buffer is out of line.
  void SkipBits(uint32_t n) {
    if (n > 32) n = 32;
    bitOffset += n;
    wordIndex += bitOffset >> 5;
    bitOffset &= 31;
    if (wordIndex >= kRefillWord) Refill();
    window = LoadBitWindow(buffer, wordIndex, bitOffset);
  }
  uint32_t Peek(uint32_t n) const { return n == 0 ? 0 : window >> (32 - n); }  // 1 <= n <= 32
  uint32_t ReadBits(uint32_t n) {
    uint32_t value = Peek(n);
    SkipBits(n);
    return value;
  }
  uint32_t ReadByte() { return ReadBits(8); }
  // The buffer, for a decoder that keeps the bit position in its own registers for a while (see
  // BitCursor); it stays at one address for the life of the input.
  const uint8_t* Buffer() const { return buffer; }
  // Since the last Start: buffer refills, and zero bytes put in the buffer past the end of the data.
  uint32_t Refills() const { return refills; }
  uint32_t Filler() const { return filler; }
  // Whether the bits read so far (up to word `index`, bit `offset` of the buffer: the input's own position
  // or a cursor's) reach more than `margin` bytes past the end of the entry's data.
  bool ReadPastEnd(uint32_t index, uint32_t offset, uint32_t margin) const {
    return 4 * index + offset / 8 > dataBytes + margin;
  }

  uint32_t window;     // the next 32 stream bits, next bit in the top position
  uint32_t bitOffset;  // 0..31
  uint32_t wordIndex;  // 0..4087

 private:
  void Refill();  // moves the last words to the front and reads the next stretch behind them
  void Fill(uint8_t* at, uint32_t n);  // reads n bytes at `at`, zeros where the data has ended

  DecodeHost* host;
  ByteSource* source;
  uint8_t* buffer;
  uint32_t refills;
  uint32_t filler;
  uint32_t dataBytes;  // bytes of the buffer, from its start, that hold the entry's data
};

// The bit position of a PackedInput held in local variables by a hot decoding loop: the compiler cannot keep
// the input's own fields in registers across the byte stores of a window. Load takes the position, Store
// gives it back before anything else reads from the input; a refill goes through the input itself.
struct BitCursor {
  uint32_t window;
  uint32_t bitOffset;
  uint32_t wordIndex;
  const uint8_t* buffer;

  void Load(const PackedInput& input) {
    window = input.window;
    bitOffset = input.bitOffset;
    wordIndex = input.wordIndex;
    buffer = input.Buffer();
  }
  void Store(PackedInput& input) const {
    input.window = window;
    input.bitOffset = bitOffset;
    input.wordIndex = wordIndex;
  }
  // As PackedInput::SkipBits; false when the buffer needs its refill (the cursor must then be stored, the
  // input's SkipBits(0) called and the cursor loaded again).
  bool Skip(uint32_t n) {
    bitOffset += n;
    wordIndex += bitOffset >> 5;
    bitOffset &= 31;
    if (wordIndex >= PackedInput::kRefillWord) return false;
    window = LoadBitWindow(buffer, wordIndex, bitOffset);
    return true;
  }
  uint32_t Peek(uint32_t n) const { return n == 0 ? 0 : window >> (32 - n); }
};

}  // namespace tka

#endif
