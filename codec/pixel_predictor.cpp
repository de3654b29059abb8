#include "codec/pixel_predictor.h"

#include <string.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tka {

namespace {

inline uint32_t Magnitude(uint32_t difference) {
  uint32_t b = difference & 255;
  return b < 128 ? b : 256 - b;
}

// Of left a, up b and up-left c, the one nearest to a + b - c (ties to a, then b). The distances are
// |b - c|, |a - c| and |a + b - 2c|; written so the compiler can choose without branches.
inline int Paeth(int a, int b, int c) {
  int pa = b - c;
  int pb = a - c;
  int pc = pa + pb;
  pa = pa < 0 ? -pa : pa;
  pb = pb < 0 ? -pb : pb;
  pc = pc < 0 ? -pc : pc;
  int bc = pb <= pc ? b : c;
  return (pa <= pb && pa <= pc) ? a : bc;
}

// Error sums of the five predictors over plain[begin .. end), where every byte has its left, up and
// up-left neighbours inside the chunk (begin >= stride + 3). Sums wrap like the 32-bit counters they feed.
void AddErrors(const uint8_t* plain, int64_t begin, int64_t end, int64_t stride, uint32_t err[5]) {
  int64_t i = begin;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i one = _mm_set1_epi8(1);
  __m128i sum[5] = {zero, zero, zero, zero, zero};
  for (; i + 16 <= end; i += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(plain + i));
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(plain + i - 3));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(plain + i - stride));
    __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(plain + i - stride - 3));
    // Average rounded down: the rounded-up average less the odd bit.
    __m128i average = _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), one));
    __m128i paeth[2];
    for (int half = 0; half < 2; ++half) {
      __m128i a16 = half ? _mm_unpackhi_epi8(a, zero) : _mm_unpacklo_epi8(a, zero);
      __m128i b16 = half ? _mm_unpackhi_epi8(b, zero) : _mm_unpacklo_epi8(b, zero);
      __m128i c16 = half ? _mm_unpackhi_epi8(c, zero) : _mm_unpacklo_epi8(c, zero);
      __m128i bc = _mm_sub_epi16(b16, c16);
      __m128i ac = _mm_sub_epi16(a16, c16);
      __m128i abc = _mm_add_epi16(bc, ac);
      __m128i pa = _mm_max_epi16(bc, _mm_sub_epi16(zero, bc));
      __m128i pb = _mm_max_epi16(ac, _mm_sub_epi16(zero, ac));
      __m128i pc = _mm_max_epi16(abc, _mm_sub_epi16(zero, abc));
      __m128i notA = _mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc));
      __m128i notB = _mm_cmpgt_epi16(pb, pc);
      __m128i bOrC = _mm_or_si128(_mm_andnot_si128(notB, b16), _mm_and_si128(notB, c16));
      paeth[half] = _mm_or_si128(_mm_andnot_si128(notA, a16), _mm_and_si128(notA, bOrC));
    }
    __m128i p = _mm_packus_epi16(paeth[0], paeth[1]);
    const __m128i predictions[5] = {zero, b, a, average, p};
    for (int k = 0; k < 5; ++k) {
      __m128i d = _mm_sub_epi8(v, predictions[k]);
      __m128i magnitude = _mm_min_epu8(d, _mm_sub_epi8(zero, d));
      sum[k] = _mm_add_epi64(sum[k], _mm_sad_epu8(magnitude, zero));
    }
  }
  for (int k = 0; k < 5; ++k) {
    uint64_t lanes[2];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), sum[k]);
    err[k] += static_cast<uint32_t>(lanes[0] + lanes[1]);
  }
#endif
  for (; i < end; ++i) {
    uint32_t v = plain[i];
    int left = plain[i - 3];
    int up = plain[i - stride];
    int average = (up + left) >> 1;
    int paeth = Paeth(left, up, plain[i - stride - 3]);
    err[0] += Magnitude(v);
    err[1] += Magnitude(v - up);
    err[2] += Magnitude(v - left);
    err[3] += Magnitude(v - average);
    err[4] += Magnitude(v - paeth);
  }
}

// One stretch with a fixed predictor, every byte with a full neighbourhood. Decoding reads the
// neighbours from the output it has just written; encoding reads them from its input.
template <bool kEncode>
void PredictStretch(uint32_t selector, const uint8_t* source, uint8_t* destination, int64_t begin, int64_t end,
                    int64_t stride) {
  const uint8_t* plain = kEncode ? source : destination;
  switch (selector) {
    case 1:
      for (int64_t i = begin; i < end; ++i) {
        uint8_t prediction = plain[i - stride];
        destination[i] = static_cast<uint8_t>(kEncode ? source[i] - prediction : source[i] + prediction);
      }
      break;
    case 2:
      for (int64_t i = begin; i < end; ++i) {
        uint8_t prediction = plain[i - 3];
        destination[i] = static_cast<uint8_t>(kEncode ? source[i] - prediction : source[i] + prediction);
      }
      break;
    case 3:
      for (int64_t i = begin; i < end; ++i) {
        int prediction = (plain[i - 3] + plain[i - stride]) >> 1;
        destination[i] = static_cast<uint8_t>(kEncode ? source[i] - prediction : source[i] + prediction);
      }
      break;
    case 4:
      for (int64_t i = begin; i < end; ++i) {
        int prediction = Paeth(plain[i - 3], plain[i - stride], plain[i - stride - 3]);
        destination[i] = static_cast<uint8_t>(kEncode ? source[i] - prediction : source[i] + prediction);
      }
      break;
    default:
      memcpy(destination + begin, source + begin, static_cast<size_t>(end - begin));
      break;
  }
}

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

// Byte by byte the predictor adds every byte's five errors and, once `counter` has reached `interval`,
// re-chooses after that byte. Here the bytes up to the next decision are one stretch: predicted with
// the choice in force, then their errors summed, then the decision.
template <bool kEncode>
void PixelPredictor::Run(const uint8_t* source, uint8_t* destination, uint32_t length) {
  // The predictions always look at decoded bytes: the decoder's output, the encoder's input.
  const uint8_t* plain = kEncode ? source : destination;
  uint32_t head = length < 3 ? length : 3;
  for (uint32_t i = 0; i < head; ++i) destination[i] = source[i];
  // A refused width never reaches here through the filter header; without a row, "up" is "left".
  int64_t rowBytes = stride > 0 ? stride : static_cast<int64_t>(length) + 3;
  // From here on every byte has an up-left neighbour within the chunk.
  int64_t full = rowBytes + 3;
  int64_t i = 3;
  while (i < length) {
    int64_t start = i;
    int64_t untilDecision = static_cast<int64_t>(interval) - counter;
    if (untilDecision < 0) untilDecision = 0;
    int64_t end = i + untilDecision + 1;
    bool decide = end <= length;
    if (!decide) end = length;
    // The first row and a pixel: "up" falls back to "left" before the chunk's start, and average and
    // Paeth are "left" until an up-left byte exists.
    for (int64_t edge = end < full ? end : full; i < edge; ++i) {
      int left = plain[i - 3];
      int64_t j = i - rowBytes;
      int up = j >= 0 ? plain[j] : left;
      int average = left;
      int paeth = left;
      if (j >= 3) {
        average = (up + left) >> 1;
        paeth = Paeth(left, up, plain[j - 3]);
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
    }
    if (i < end) {
      PredictStretch<kEncode>(selector, source, destination, i, end, rowBytes);
      AddErrors(plain, i, end, rowBytes, err);
      i = end;
    }
    if (!decide) {
      counter += static_cast<int32_t>(end - start);
      break;
    }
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
    counter = 1;
  }
}

void PixelPredictor::Apply(const uint8_t* source, uint8_t* destination, uint32_t length) {
  Run<false>(source, destination, length);
}

void PixelPredictor::Encode(const uint8_t* source, uint8_t* destination, uint32_t length) {
  Run<true>(source, destination, length);
}

}  // namespace tka
