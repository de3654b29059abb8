// Prediction for 24-bit pixel rows: each byte is predicted from the byte three before it (left), the byte
// one row up, their average, or the Paeth choice among left, up and up-left, and the predictor in use
// is re-chosen from running error sums at an interval that may grow while the choice holds.
//
// Rows and the three leading raw bytes count from the start of every chunk; the error sums, the choice,
// the interval and the counter carry over. Encode mirrors Apply so the packer adapts as the decoder does.
#ifndef TKA_CODEC_PIXEL_PREDICTOR_H
#define TKA_CODEC_PIXEL_PREDICTOR_H

#include <stdint.h>

namespace tka {

class PixelPredictor {
 public:
  // Widest row whose stride (3 bytes a pixel) still fits a signed 32-bit offset.
  static const uint32_t kMaxWidth = 0x7FFFFFFF / 3;

  PixelPredictor();

  // False for a width of 0 or above kMaxWidth: such a row would make the decoder read bytes it has not
  // written yet. The state is set up either way.
  bool Init(uint32_t width, uint32_t initialStep, uint32_t largestInterval, uint32_t growFlag);
  // Stored bytes from `source` to decoded bytes in `destination` (two different buffers).
  void Apply(const uint8_t* source, uint8_t* destination, uint32_t length);
  // Plain bytes from `source` to stored bytes in `destination` (two different buffers).
  void Encode(const uint8_t* source, uint8_t* destination, uint32_t length);

  uint32_t err[5];
  uint32_t selector;  // 0 raw, 1 up, 2 left, 3 average, 4 Paeth
  int32_t stride;     // bytes per row; 0 when the width was refused
  int32_t step;
  int32_t maxInterval;
  uint32_t grow;
  int32_t interval;
  int32_t counter;

 private:
  template <bool kEncode>
  void Run(const uint8_t* source, uint8_t* destination, uint32_t length);
};

}  // namespace tka

#endif
