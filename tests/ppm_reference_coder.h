// The carry-less range coder published with the PPM model's variant I (top 2^24, bottom 2^15), both
// directions over byte vectors: the coder of foreign streams that the model must decode, and with which
// our model writes streams for a foreign decoder. Same interface as RangeDecoder / RangeEncoder where
// the model's steps use them.
#ifndef TKA_TESTS_PPM_REFERENCE_CODER_H
#define TKA_TESTS_PPM_REFERENCE_CODER_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

namespace tka_test {

const uint32_t kReferenceTop = 1u << 24;
const uint32_t kReferenceBottom = 1u << 15;

class ReferenceDecoder {
 public:
  ReferenceDecoder(const uint8_t* bytes, size_t size) : in_(bytes), end_(bytes + size) {
    for (int i = 0; i < 4; ++i) Code = (Code << 8) | Next();
  }
  uint32_t Scale(uint32_t total) {
    Range /= total;
    return Range == 0 ? total : (Code - Low) / Range;
  }
  void Remove(uint32_t low, uint32_t high) {
    Low += low * Range;
    Range = (high - low) * Range;
  }
  void Normalize() {
    for (;;) {
      if ((Low ^ (Low + Range)) >= kReferenceTop) {
        if (Range >= kReferenceBottom) return;
        Range = (0u - Low) & (kReferenceBottom - 1);
      }
      Code = (Code << 8) | Next();
      Low <<= 8;
      Range <<= 8;
    }
  }
  size_t Consumed() const { return consumed_; }

  uint32_t Low = 0;
  uint32_t Code = 0;
  uint32_t Range = 0xFFFFFFFFu;

 private:
  uint32_t Next() {
    ++consumed_;
    return in_ < end_ ? *in_++ : 0;
  }
  const uint8_t* in_;
  const uint8_t* end_;
  size_t consumed_ = 0;
};

class ReferenceEncoder {
 public:
  explicit ReferenceEncoder(std::vector<uint8_t>* out) : out_(out) {}
  void Encode(uint32_t start, uint32_t size, uint32_t total) {
    range_ /= total;
    low_ += start * range_;
    range_ *= size;
    for (;;) {
      if ((low_ ^ (low_ + range_)) >= kReferenceTop) {
        if (range_ >= kReferenceBottom) return;
        range_ = (0u - low_) & (kReferenceBottom - 1);
      }
      out_->push_back(static_cast<uint8_t>(low_ >> 24));
      low_ <<= 8;
      range_ <<= 8;
    }
  }
  void Flush() {
    for (int i = 0; i < 4; ++i, low_ <<= 8) out_->push_back(static_cast<uint8_t>(low_ >> 24));
  }

 private:
  std::vector<uint8_t>* out_;
  uint32_t low_ = 0;
  uint32_t range_ = 0xFFFFFFFFu;
};

}  // namespace tka_test

#endif
