#include "codec/pixel_predictor.h"

namespace tka {

namespace {

inline uint32_t Magnitude(uint32_t difference) {
  uint32_t b = difference & 255;
  return b < 128 ? b : 256 - b;
}

inline int Distance(int x, int y) { return x > y ? x - y : y - x; }

}  // namespace

PixelPredictor::PixelPredictor() { Init(1, 1, 1, 0); }

bool PixelPredictor::Init(uint32_t width, uint32_t initialStep, uint32_t largestInterval, uint32_t growFlag) {
  bool valid = width != 0 && width <= kMaxWidth;
  stride = valid ? static_cast<int32_t>(3 * width) : 0;
  step = static_cast<int32_t>(initialStep);
  maxInterval = static_cast<int32_t>(largestInterval);
  grow = growFlag;
  interval = step;
  counter = 0;
  selector = 0;
  for (uint32_t k = 0; k < 5; ++k) err[k] = 0;
  return valid;
}

template <bool kEncode>
void PixelPredictor::Run(const uint8_t* source, uint8_t* destination, uint32_t length) {
  // The predictions always look at decoded bytes: the decoder's output, the encoder's input.
  const uint8_t* plain = kEncode ? source : destination;
  uint32_t head = length < 3 ? length : 3;
  for (uint32_t i = 0; i < head; ++i) destination[i] = source[i];
  // A refused width never reaches here through the filter header; without a row, "up" is "left".
  int64_t rowBytes = stride > 0 ? stride : static_cast<int64_t>(length) + 3;
  for (uint32_t i = 3; i < length; ++i) {
    int left = plain[i - 3];
    int64_t j = static_cast<int64_t>(i) - rowBytes;
    int up = j >= 0 ? plain[j] : left;
    int average = left;
    int paeth = left;
    if (j >= 3) {
      average = (up + left) >> 1;
      int a = left;
      int b = up;
      int c = plain[j - 3];
      int p = a + b - c;
      int pa = Distance(p, a);
      int pb = Distance(p, b);
      int pc = Distance(p, c);
      paeth = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
    }
    int prediction = 0;
    switch (selector) {
      case 1: prediction = up; break;
      case 2: prediction = left; break;
      case 3: prediction = average; break;
      case 4: prediction = paeth; break;
      default: break;
    }
    uint32_t v;
    if (kEncode) {
      v = source[i];
      destination[i] = static_cast<uint8_t>(v - prediction);
    } else {
      v = static_cast<uint8_t>(source[i] + prediction);
      destination[i] = static_cast<uint8_t>(v);
    }
    err[0] += Magnitude(v);
    err[1] += Magnitude(v - up);
    err[2] += Magnitude(v - left);
    err[3] += Magnitude(v - average);
    err[4] += Magnitude(v - paeth);
    if (counter >= interval) {
      uint32_t best = 0;
      for (uint32_t k = 1; k < 5; ++k) {
        if (err[k] < err[best]) best = k;
      }
      if (best == selector && grow == 1) {
        int32_t longer = static_cast<int32_t>(static_cast<uint32_t>(interval) + static_cast<uint32_t>(step));
        interval = longer < maxInterval ? longer : maxInterval;
      } else {
        interval = step;
      }
      selector = best;
      for (uint32_t k = 0; k < 5; ++k) err[k] = 0;
      counter = 0;
    }
    counter += 1;
  }
}

void PixelPredictor::Apply(const uint8_t* source, uint8_t* destination, uint32_t length) {
  Run<false>(source, destination, length);
}

void PixelPredictor::Encode(const uint8_t* source, uint8_t* destination, uint32_t length) {
  Run<true>(source, destination, length);
}

}  // namespace tka
