// The multimedia method (5): its constants and the pieces of arithmetic that the decoder and the encoder
// must share to the bit: the 8-bit sample selector, the adaptive residual parameter and the 16-bit
// rebuilding rules.
//
// An entry's packed data: an 18-byte header, the raw prefix bytes, the coded samples, the raw suffix
// bytes, all through the bit reader. 8-bit samples are range-coded residuals of a per-channel choice among
// six byte predictors; 16-bit samples come in blocks of at most 4608 per channel, each channel with a
// fixed or a transmitted linear predictor and sign / unary / low-bit residuals.
#ifndef TKA_CODEC_MULTIMEDIA_FORMAT_H
#define TKA_CODEC_MULTIMEDIA_FORMAT_H

#include <stdint.h>
#include <string.h>

namespace tka {

const uint32_t kMediaHeaderSize = 18;
const uint32_t kMediaMaxChannels = 32;
const uint32_t kMediaBlockSamples = 4608;   // per channel; also the length of a block without its own
const uint32_t kMediaLengthBits = 13;       // an explicit block length
const uint32_t kMediaSelectorPeriod = 576;  // 8-bit samples between two choices of a predictor
const uint32_t kMediaModelIncrement = 4;    // the 8-bit residual models
const uint32_t kMediaModelLimit = 2048;
const uint32_t kMediaBufferSize = 36864;    // output bytes gathered before a write, at least
const uint32_t kMediaMaxOrder = 32;
const uint32_t kMediaFixedPredictors = 5;   // indices 0..4; 5..7 are damaged data
const int32_t kMediaMaxParameter = 25;      // the adaptive parameter may not pass it
const int32_t kMediaStartParameter = 9;
const int32_t kMediaStartAverage = 16384;
const uint32_t kMediaNoStereo = 1;          // header flag: channels 0 and 1 are coded as they are

// Field widths of a 16-bit block: its header, then per channel the predictor and the residual coding.
const uint32_t kMediaStereoModeBits = 2;
const uint32_t kMediaFixedIndexBits = 3;
const uint32_t kMediaOrderBits = 5;       // order - 1
const uint32_t kMediaWidthBits = 6;       // a coefficient's sign and magnitude bits, 2..33
const uint32_t kMediaMinWidth = 2;
const uint32_t kMediaMaxWidth = 33;
const uint32_t kMediaShiftBits = 4;
const uint32_t kMediaParameterBits = 4;   // the fixed residual parameter k, 0..15

// The 18 header bytes, little-endian fields in this order.
struct MediaHeader {
  int32_t prefixLength;  // raw bytes before the samples; 0 or less: none
  int32_t suffixLength;  // raw bytes after them
  uint32_t sampleBytes;
  uint32_t channels;
  uint32_t bitsPerSample;  // 8 or 16
  uint32_t flags;

  void Parse(const uint8_t* b) {
    prefixLength = static_cast<int32_t>(Word(b));
    suffixLength = static_cast<int32_t>(Word(b + 4));
    sampleBytes = Word(b + 8);
    channels = b[12];
    bitsPerSample = b[13];
    flags = b[14];
  }
  void Store(uint8_t* b) const {
    memset(b, 0, kMediaHeaderSize);
    PutWord(b, static_cast<uint32_t>(prefixLength));
    PutWord(b + 4, static_cast<uint32_t>(suffixLength));
    PutWord(b + 8, sampleBytes);
    b[12] = static_cast<uint8_t>(channels);
    b[13] = static_cast<uint8_t>(bitsPerSample);
    b[14] = static_cast<uint8_t>(flags);
  }
  static uint32_t Word(const uint8_t* b) {
    return b[0] | (static_cast<uint32_t>(b[1]) << 8) | (static_cast<uint32_t>(b[2]) << 16) |
           (static_cast<uint32_t>(b[3]) << 24);
  }
  static void PutWord(uint8_t* b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
  }
};

// One 8-bit channel's choice among six byte predictors: the residual of each predictor is counted in a
// histogram, and every kMediaSelectorPeriod samples the predictor whose residuals took the fewest distinct
// values becomes the next one (the lowest index on a tie).
struct SampleSelector {
  static const uint32_t kPredictors = 6;

  uint8_t s1, s2, s3, s4;  // the last four bytes, s1 the latest
  uint32_t k;              // the predictor in use
  uint32_t counter;        // samples since the last choice
  uint32_t distinct[kPredictors];  // non-zero entries of each histogram
  uint16_t histogram[kPredictors][256];

  void Reset() { memset(this, 0, sizeof(*this)); }

  // The six predictions from the last four bytes (a the latest), modulo 256 in their low byte.
  static void Predict(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t* p) {
    p[0] = 0;
    p[1] = a;
    p[2] = 2 * a + b;
    p[3] = 3 * (a + b) - c;
    // Signed from the byte values, shifted arithmetically.
    p[4] = static_cast<uint32_t>((4 * static_cast<int32_t>(a) - 3 * static_cast<int32_t>(b) +
                                  static_cast<int32_t>(c)) >> 1);
    p[5] = 4 * a + 6 * b - 4 * c + d;
  }
  void Predictions(uint32_t* p) const { Predict(s1, s2, s3, s4, p); }
  uint32_t Prediction() const {
    uint32_t p[kPredictors];
    Predictions(p);
    return p[k] & 0xFF;
  }
  // Takes the sample v: history, histograms and, at the end of a period, the next choice. p: the
  // predictions made before v (Predictions).
  void Update(const uint32_t* p, uint32_t v) {
    s4 = s3;
    s3 = s2;
    s2 = s1;
    s1 = static_cast<uint8_t>(v);
    if (counter == kMediaSelectorPeriod) {
      uint32_t best = 0;
      for (uint32_t j = 1; j < kPredictors; ++j) {
        if (distinct[j] < distinct[best]) best = j;
      }
      k = best;
      memset(histogram, 0, sizeof(histogram));
      memset(distinct, 0, sizeof(distinct));
      counter = 0;
    }
    for (uint32_t j = 0; j < kPredictors; ++j) {
      uint16_t& h = histogram[j][(v - p[j]) & 0xFF];
      distinct[j] += h == 0 ? 1 : 0;
      ++h;
    }
    ++counter;
  }
  // Decoding: the sample for residual r.
  uint32_t Step(uint32_t r) {
    uint32_t p[kPredictors];
    Predictions(p);
    const uint32_t v = (p[k] + r) & 0xFF;
    Update(p, v);
    return v;
  }
  // Encoding: the residual that makes v.
  uint32_t Residual(uint32_t v) {
    uint32_t p[kPredictors];
    Predictions(p);
    const uint32_t r = (v - p[k]) & 0xFF;
    Update(p, v);
    return r;
  }
};

// The adaptive residual parameter: m low bits per residual (none when m <= 0), following a running
// average of the magnitudes. Signed 32-bit comparisons, wrapping sums; Next is false once m passes 25.
struct AdaptiveParameter {
  int32_t m;
  int32_t avg;

  void Start() {
    m = kMediaStartParameter;
    avg = kMediaStartAverage;
  }
  bool Next(int32_t value) {
    const uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    avg = static_cast<int32_t>(static_cast<uint32_t>(avg) + magnitude - static_cast<uint32_t>(avg >> 5));
    if (m >= 0 && avg < static_cast<int32_t>(1u << (m + 5))) {
      --m;
    } else if (avg >= static_cast<int32_t>(1u << (m + 6))) {
      // At m = 25 the bound is 2^31, read as a negative number: m always grows past 25 there.
      ++m;
    }
    return m <= kMediaMaxParameter;
  }
};

// Fixed predictor 4: per sample the best of nothing, the last sample and the last sample plus the last
// step, by which had the smallest error sums over the last 16 samples (ties go to the later choice). 32-bit
// wrapping arithmetic; Predict gives what the residual is added to.
struct ThreeWayPredictor {
  uint32_t previous, step;  // P and D
  int32_t e0, e1, e2;
  int32_t a[16], b[16], c[16];
  uint32_t i;

  void Start() { memset(this, 0, sizeof(*this)); }
  uint32_t Predict() const {
    if (e0 < e1 && e0 < e2) return 0;
    if (e1 < e2) return previous;
    return previous + step;
  }
  void Update(uint32_t s) {
    const uint32_t d1 = s - previous, d2 = d1 - step;
    const uint32_t j = i & 15;
    Track(e0, a[j], s);
    Track(e1, b[j], d1);
    Track(e2, c[j], d2);
    step = d1;
    previous = s;
    ++i;
  }

 private:
  static void Track(int32_t& sum, int32_t& ring, uint32_t v) {
    const uint32_t size = static_cast<int32_t>(v) < 0 ? 0u - v : v;
    sum = static_cast<int32_t>(static_cast<uint32_t>(sum) + size - static_cast<uint32_t>(ring));
    ring = static_cast<int32_t>(static_cast<uint32_t>(ring) + size) >> 1;
  }
};

// The 16-bit stereo modes: the left and right samples of a pair (a, b) of channels 0 and 1. 32-bit
// wrapping arithmetic; shifts are arithmetic.
inline void StereoPair(uint32_t mode, int32_t a, int32_t b, int32_t* left, int32_t* right) {
  const uint32_t ua = static_cast<uint32_t>(a), ub = static_cast<uint32_t>(b);
  switch (mode) {
    case 1:
      *left = a;
      *right = static_cast<int32_t>(ua - ub);
      break;
    case 2:
      *left = static_cast<int32_t>(ua + ub);
      *right = a;
      break;
    case 3: {
      const uint32_t m = 2 * ua + (ub & 1);
      *left = static_cast<int32_t>(m + ub) >> 1;
      *right = static_cast<int32_t>(m - ub) >> 1;
      break;
    }
    default:
      *left = a;
      *right = b;
      break;
  }
}

}  // namespace tka

#endif
