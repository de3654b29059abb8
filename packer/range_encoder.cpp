/*
 * Opens, extends and closes a range-coded stretch, appending bytes to the caller's vector, and
 * reorders a finished stretch by words.
 */
#include "packer/range_encoder.h"

namespace tka {

RangeEncoder::RangeEncoder(std::vector<uint8_t>* output) : low(0), range(0xFFFFFFFFu), out(output) {}

void RangeEncoder::Start() {
  low = 0;
  range = 0xFFFFFFFFu;
}

// Each bit halves the range, a 1 taking the upper half; normalizing every time keeps range from
// shrinking away.
void RangeEncoder::DirectBits(uint32_t value, int n) {
  for (int i = n - 1; i >= 0; --i) {
    range >>= 1;
    low += ((value >> i) & 1) * range;
    Normalize();
  }
}

void RangeEncoder::Flush() {
  for (int i = 0; i < 4; ++i) {
    out->push_back(static_cast<uint8_t>(low >> 24));
    low <<= 8;
  }
}

std::vector<uint8_t> RangeEncoder::WordOrder(const std::vector<uint8_t>& stream) {
  std::vector<uint8_t> file((stream.size() + 3) & ~static_cast<size_t>(3), 0);
  // Stream byte 0 goes to index 3, byte 4 to 7.
  for (size_t k = 0; k < stream.size(); ++k) file[(k & ~static_cast<size_t>(3)) + 3 - (k & 3)] = stream[k];
  return file;
}

}  // namespace tka
