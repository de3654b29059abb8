// The multimedia method's stream: its header, its constants and the adaptive pieces that the decoder and
// the packer must step identically (the 8-bit sample selector, the residual parameter of the 16-bit
// blocks, the adaptive three-way predictor and the stereo outputs). Everything here is plain inline code
// with no state beyond its own record, so both directions run one definition.
//
// Dependencies: none.
// Interface: constants; MediaHeader Read/Write over its 18 bytes; SampleSelector (Reset, Predict, Update);
// AdaptiveParameter (Start, Update); ThreeWayPredictor (Predict, Update); StereoLeft/StereoRight.
#ifndef TKA_CODEC_MULTIMEDIA_FORMAT_H
#define TKA_CODEC_MULTIMEDIA_FORMAT_H

#include <stdint.h>
#include <string.h>

namespace tka {
namespace media {

const uint32_t kHeaderSize = 18;
const uint32_t kMaxChannels = 32;
const uint32_t kBlockSamples = 4608;     // per channel; a block without an explicit length has this many
const uint32_t kBlockLengthBits = 13;    // an explicit block length
const uint32_t kSelectorInterval = 576;  // 8-bit samples between two choices of a channel's predictor
const uint32_t kSelectorPredictors = 6;
const uint32_t kModelIncrement = 4;      // the 8-bit ByteContextModels
const uint32_t kModelLimit = 2048;
const uint32_t kFlagNoStereo = 1;        // mediaFlags bit 0: two channels coded independently

// Channel block fields.
const uint32_t kFixedIndexBits = 3;
const uint32_t kFixedPredictors = 5;  // 0..4; 5..7 are damaged data
const uint32_t kOrderBits = 5;
const uint32_t kMaxOrder = 32;
const uint32_t kWidthBits = 6;
const uint32_t kMinWidth = 2;
const uint32_t kMaxWidth = 33;
const uint32_t kShiftBits = 4;
const uint32_t kParameterBits = 4;  // the fixed residual parameter k, 0..15
const uint32_t kStereoModeBits = 2;
const uint32_t kStereoModes = 4;

// The adaptive residual parameter: where each channel block starts, and the largest a valid stream reaches.
const int32_t kAdaptiveStartParameter = 9;
const int32_t kAdaptiveStartAverage = 16384;
const int32_t kMaxAdaptiveParameter = 25;

struct MediaHeader {
  int32_t prefixLength;  // 0 or less: no prefix
  int32_t suffixLength;
  uint32_t sampleBytes;
  uint8_t channels;
  uint8_t bitsPerSample;
  uint8_t flags;

  void Read(const uint8_t* bytes) {
    prefixLength = static_cast<int32_t>(Get32(bytes));
    suffixLength = static_cast<int32_t>(Get32(bytes + 4));
    sampleBytes = Get32(bytes + 8);
    channels = bytes[12];
    bitsPerSample = bytes[13];
    flags = bytes[14];
  }
  void Write(uint8_t* bytes) const {
    memset(bytes, 0, kHeaderSize);
    Put32(bytes, static_cast<uint32_t>(prefixLength));
    Put32(bytes + 4, static_cast<uint32_t>(suffixLength));
    Put32(bytes + 8, sampleBytes);
    bytes[12] = channels;
    bytes[13] = bitsPerSample;
    bytes[14] = flags;
  }

 private:
  static uint32_t Get32(const uint8_t* p) {
    return p[0] | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
  }
  static void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
  }
};

// One 8-bit channel's choice among six byte predictors, made again every kSelectorInterval samples from
// how many different residuals each predictor produced meanwhile (fewest wins, lowest index on ties).
struct SampleSelector {
  uint8_t s1, s2, s3, s4;  // last outputs, s1 the most recent
  uint32_t k;              // the predictor in use
  uint32_t count;          // samples since the last choice
  uint16_t histogram[kSelectorPredictors][256];

  void Reset() {
    s1 = s2 = s3 = s4 = 0;
    k = 0;
    count = 0;
    memset(histogram, 0, sizeof(histogram));
  }

  // Predictor j's guess for the next sample, modulo 256.
  uint32_t Prediction(uint32_t j) const {
    const int32_t a = s1, b = s2, c = s3, d = s4;
    switch (j) {
      case 0: return 0;
      case 1: return static_cast<uint32_t>(a) & 0xFF;
      case 2: return static_cast<uint32_t>(2 * a + b) & 0xFF;
      case 3: return static_cast<uint32_t>(3 * (a + b) - c) & 0xFF;
      case 4: return static_cast<uint32_t>((4 * a - 3 * b + c) >> 1) & 0xFF;
      default: return static_cast<uint32_t>(4 * a + 6 * b - 4 * c + d) & 0xFF;
    }
  }
  uint32_t Predict() const { return Prediction(k); }

  // The sample v was output: tally every predictor's residual, move the history, choose again when due.
  void Update(uint32_t v) {
    uint32_t e[kSelectorPredictors];
    for (uint32_t j = 0; j < kSelectorPredictors; ++j) e[j] = (v - Prediction(j)) & 0xFF;
    s4 = s3;
    s3 = s2;
    s2 = s1;
    s1 = static_cast<uint8_t>(v);
    if (count == kSelectorInterval) {
      uint32_t best = 0, bestUsed = 0xFFFFFFFFu;
      for (uint32_t j = 0; j < kSelectorPredictors; ++j) {
        uint32_t used = 0;
        for (uint32_t x = 0; x < 256; ++x) used += histogram[j][x] != 0;
        if (used < bestUsed) {
          bestUsed = used;
          best = j;
        }
      }
      k = best;
      memset(histogram, 0, sizeof(histogram));
      count = 0;
    }
    for (uint32_t j = 0; j < kSelectorPredictors; ++j) ++histogram[j][e[j]];
    ++count;
  }

  // The decoder's step: the sample that residual r stands for.
  uint32_t Step(uint32_t r) {
    const uint32_t v = (Predict() + r) & 0xFF;
    Update(v);
    return v;
  }
};

// The parameter m of the adaptive residual coding: m low bits follow the unary part when m >= 1. The
// comparisons are signed 32-bit; at m = 25 the upper bound 2^31 wraps negative, so the next value would
// push m to 26, which no valid stream does (Update reports false then).
struct AdaptiveParameter {
  int32_t m;
  int32_t average;

  void Start() {
    m = kAdaptiveStartParameter;
    average = kAdaptiveStartAverage;
  }
  uint32_t LowBits() const { return m >= 1 ? static_cast<uint32_t>(m) : 0; }
  bool Update(uint32_t magnitude) {
    average = static_cast<int32_t>(static_cast<uint32_t>(average) + magnitude -
                                   static_cast<uint32_t>(average >> 5));
    if (m >= 0 && average < Bound(m + 5)) {
      --m;
    } else if (average >= Bound(m + 6)) {
      ++m;
    }
    return m <= kMaxAdaptiveParameter;
  }

 private:
  static int32_t Bound(int32_t exponent) { return static_cast<int32_t>(1u << (exponent & 31)); }
};

// Fixed predictor 4: per sample the best of "0", "previous sample" and "previous plus previous step",
// judged by error sums over the last 16 samples. Predict gives what is added to the residual.
struct ThreeWayPredictor {
  int32_t previous, step;
  int32_t e0, e1, e2;
  int32_t a[16], b[16], c[16];
  uint32_t i;

  void Start() { memset(this, 0, sizeof(*this)); }
  int32_t Predict() const {
    if (e0 < e1 && e0 < e2) return 0;
    if (e1 < e2) return previous;
    return static_cast<int32_t>(static_cast<uint32_t>(previous) + static_cast<uint32_t>(step));
  }
  void Update(int32_t s) {
    const int32_t d1 = static_cast<int32_t>(static_cast<uint32_t>(s) - static_cast<uint32_t>(previous));
    const int32_t d2 = static_cast<int32_t>(static_cast<uint32_t>(d1) - static_cast<uint32_t>(step));
    const uint32_t j = i & 15;
    Track(e0, a[j], s);
    Track(e1, b[j], d1);
    Track(e2, c[j], d2);
    step = d1;
    previous = s;
    ++i;
  }

 private:
  static uint32_t Abs(int32_t v) { return v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v); }
  static void Track(int32_t& sum, int32_t& ring, int32_t v) {
    const uint32_t size = Abs(v);
    sum = static_cast<int32_t>(static_cast<uint32_t>(sum) + size - static_cast<uint32_t>(ring));
    ring = static_cast<int32_t>((static_cast<uint32_t>(ring) + size)) >> 1;
  }
};

// The two output channels of a stereo block from its channel samples a and b (32-bit wrapping).
inline int32_t StereoLeft(uint32_t mode, int32_t a, int32_t b) {
  const uint32_t ua = static_cast<uint32_t>(a), ub = static_cast<uint32_t>(b);
  switch (mode & 3) {
    case 0:
    case 1: return a;
    case 2: return static_cast<int32_t>(ua + ub);
    default: return static_cast<int32_t>(2 * ua + (ub & 1) + ub) >> 1;
  }
}
inline int32_t StereoRight(uint32_t mode, int32_t a, int32_t b) {
  const uint32_t ua = static_cast<uint32_t>(a), ub = static_cast<uint32_t>(b);
  switch (mode & 3) {
    case 0: return b;
    case 1: return static_cast<int32_t>(ua - ub);
    case 2: return a;
    default: return static_cast<int32_t>(2 * ua + (ub & 1) - ub) >> 1;
  }
}

}  // namespace media
}  // namespace tka

#endif
