/*
 * Turns the collected bits into bytes, each 32-bit word with its low byte first, and pads the
 * last, partly filled word with zero bits.
 */
#include "packer/bit_writer.h"

namespace tka {

void BitWriter::AppendTo(std::vector<uint8_t>* out) const {
  const size_t from = out->size();
  out->resize(from + words_.size() * 4);
  uint8_t* to = out->data() + from;
  for (size_t k = 0; k < words_.size(); ++k, to += 4) {
    const uint32_t w = words_[k];
    for (int i = 0; i < 4; ++i) to[i] = static_cast<uint8_t>(w >> (8 * i));
  }
  if (used_ == 0) return;
  // Moves the used bits to the top: three bits 101 become 0xA0000000, stored as 00 00 00 A0.
  const uint32_t last = static_cast<uint32_t>(pending_ << (32 - used_));
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(last >> (8 * i)));
}

std::vector<uint8_t> BitWriter::Bytes() const {
  std::vector<uint8_t> out;
  AppendTo(&out);
  return out;
}

}  // namespace tka
