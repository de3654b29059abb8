#include "packer/bit_writer.h"

namespace tka {

void BitWriter::Put(uint32_t value, uint32_t n) {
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

void BitWriter::AppendTo(std::vector<uint8_t>* out) const {
  out->reserve(out->size() + words_.size() * 4 + 4);
  for (uint32_t w : words_) {
    for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(w >> (8 * i)));
  }
  if (used_ == 0) return;
  const uint32_t last = static_cast<uint32_t>(pending_ << (32 - used_));
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(last >> (8 * i)));
}

std::vector<uint8_t> BitWriter::Bytes() const {
  std::vector<uint8_t> out;
  AppendTo(&out);
  return out;
}

}  // namespace tka
