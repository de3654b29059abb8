// Bits written most significant first into 32-bit words, each stored little-endian: the order in which
// the decoders' bit reader consumes them. The last word is padded with zero bits.
//
// Dependencies: none.
// Interface: Put bits, then Bytes (or AppendTo) once the stream is complete.
#ifndef TKA_PACKER_BIT_WRITER_H
#define TKA_PACKER_BIT_WRITER_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

namespace tka {

class BitWriter {
 public:
  // The low n bits of value, n at most 32. Inline: coders call it for every symbol.
  void Put(uint32_t value, uint32_t n) {
    if (n == 0) return;
    const uint64_t mask = (static_cast<uint64_t>(1) << n) - 1;
    pending_ = (pending_ << n) | (value & mask);
    used_ += n;
    if (used_ >= 32) {
      used_ -= 32;
      words_.push_back(static_cast<uint32_t>(pending_ >> used_));
      pending_ &= (static_cast<uint64_t>(1) << used_) - 1;
    }
  }
  void Reserve(uint64_t bits) { words_.reserve(static_cast<size_t>(bits / 32 + 1)); }
  uint64_t BitCount() const { return static_cast<uint64_t>(words_.size()) * 32 + used_; }
  // Whole words in file order, the unfinished one included.
  void AppendTo(std::vector<uint8_t>* out) const;
  std::vector<uint8_t> Bytes() const;

 private:
  std::vector<uint32_t> words_;  // finished words
  uint64_t pending_ = 0;         // bits not yet in a finished word, most significant at bit used_ - 1
  uint32_t used_ = 0;            // 0..31
};

}  // namespace tka

#endif
