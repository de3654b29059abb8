#include "packer/multimedia_encoder.h"

#include <math.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <memory>

#include "codec/byte_context_model.h"
#include "codec/held_range.h"
#include "codec/multimedia_decoder.h"
#include "codec/multimedia_format.h"
#include "packer/bit_writer.h"
#include "packer/range_encoder.h"
#include "packer/wave_file.h"
#include "platform/crc32.h"

namespace tka {

namespace {

const uint32_t kStereoModes = 4;

// The hot loops are compiled twice on x86-64 Linux, for AVX2 and for the baseline, and the loader picks
// one. Neither lets the compiler fuse multiplies and adds, so both give the same results to the bit.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && defined(__linux__) && !defined(TKA_NO_VECTOR_CLONES)
#define TKA_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define TKA_VECTOR_CLONES
#endif

const uint64_t kNever = ~static_cast<uint64_t>(0);


// Residuals this large are never worth coding, and keeping them out keeps every value the decoder
// rebuilds well inside 32 bits.
const uint32_t kLargestMagnitude = 1u << 24;
// Bits charged per coefficient of the linear predictors on top of their size, so that a long predictor
// must pay for the work it gives the decoder.
const uint64_t kOrderPenaltyBits = 6;

uint32_t Magnitude(int32_t v) { return v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v); }
int32_t Wrap(uint32_t v) { return static_cast<int32_t>(v); }

// The bits of v (0 for 0), exact below 2^24: the exponent of v as a float, which vectorises where a count
// of leading zeros would not. No code spends fewer than BitLength(v) bits past its sign and stop bits on
// v: the fixed code with parameter k spends k + (v >> k), and that is never below it.
uint32_t BitLength(uint32_t v) {
  const float f = static_cast<float>(static_cast<int32_t>(v));
  uint32_t bits;
  memcpy(&bits, &f, sizeof(bits));
  return static_cast<uint32_t>(std::max(static_cast<int32_t>(bits >> 23) - 126, 0));
}

// How a channel block's residuals are coded, and its bits with the coding's own header fields.
struct Coding {
  bool adaptive;
  uint32_t k;
  uint64_t bits;
  uint64_t floor;  // no code of these residuals takes fewer bits (header fields aside)
};

// AdaptiveParameter::Next for residuals below kLargestMagnitude, whose running average stays below 2^30:
// the parameter falls while the average is below 2^(m + 5) and grows from 2^(m + 6) on, so it takes one
// step toward the average's bit length less 6 (never below -1). That target depends on the average alone,
// off the chain of steps from one parameter to the next.
int32_t AdaptiveTarget(uint32_t average) {
  return std::max(31 - __builtin_clz(average | 1) - 5, -1);
}
int32_t AdaptiveStep(int32_t m, int32_t target) { return std::min(std::max(target, m - 1), m + 1); }

// The adaptive coding's bits for r[0..n) (every magnitude below kLargestMagnitude).
uint64_t AdaptiveBits(const int32_t* r, uint32_t n) {
  int32_t m = kMediaStartParameter, highest = m;
  uint32_t average = static_cast<uint32_t>(kMediaStartAverage);
  uint64_t bits = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t size = Magnitude(r[i]);
    const uint32_t low = m >= 1 ? static_cast<uint32_t>(m) : 0;
    bits += 2 + low + (size >> low);
    average = average + size - (average >> 5);
    m = AdaptiveStep(m, AdaptiveTarget(average));
    highest = std::max(highest, m);
  }
  return highest <= kMediaMaxParameter ? bits : kNever;
}

// AdaptiveBits of two residual blocks at once: two independent chains keep the processor busier than one.
void AdaptiveBitsPair(const int32_t* r, const int32_t* q, uint32_t n, uint64_t* rBits, uint64_t* qBits) {
  int32_t m = kMediaStartParameter, mq = kMediaStartParameter, highest = m, highestQ = m;
  uint32_t average = static_cast<uint32_t>(kMediaStartAverage), averageQ = average;
  uint64_t bits = 0, bitsQ = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t size = Magnitude(r[i]), sizeQ = Magnitude(q[i]);
    const uint32_t low = m >= 1 ? static_cast<uint32_t>(m) : 0;
    const uint32_t lowQ = mq >= 1 ? static_cast<uint32_t>(mq) : 0;
    bits += 2 + low + (size >> low);
    bitsQ += 2 + lowQ + (sizeQ >> lowQ);
    average = average + size - (average >> 5);
    averageQ = averageQ + sizeQ - (averageQ >> 5);
    m = AdaptiveStep(m, AdaptiveTarget(average));
    mq = AdaptiveStep(mq, AdaptiveTarget(averageQ));
    highest = std::max(highest, m);
    highestQ = std::max(highestQ, mq);
  }
  *rBits = highest <= kMediaMaxParameter ? bits : kNever;
  *qBits = highestQ <= kMediaMaxParameter ? bitsQ : kNever;
}

// Which of the polynomial predictors 0..3 leaves the smallest residuals over s0[0..n) (s1..s3: the same
// samples one, two and three back, zeros before the block). The samples have 17 bits at most, so the
// residuals and their sums over a block fit 32 bits.
TKA_VECTOR_CLONES
uint32_t BestPolynomial(const int32_t* s0, const int32_t* s1, const int32_t* s2, const int32_t* s3, uint32_t n,
                        uint32_t* threeWayFloor) {
  uint32_t a0 = 0, a1 = 0, a2 = 0, a3 = 0, floor = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const int32_t d1 = s0[i] - s1[i];
    const int32_t d2 = d1 - (s1[i] - s2[i]);
    const int32_t d3 = d2 - (s1[i] - 2 * s2[i] + s3[i]);
    a0 += Magnitude(s0[i]);
    a1 += Magnitude(d1);
    a2 += Magnitude(d2);
    a3 += Magnitude(d3);
    floor += BitLength(std::min(Magnitude(s0[i]), std::min(Magnitude(d1), Magnitude(d2))));
  }
  *threeWayFloor = floor;
  const uint32_t sums[4] = {a0, a1, a2, a3};
  uint32_t best = 0;
  for (uint32_t j = 1; j < 4; ++j) {
    if (sums[j] < sums[best]) best = j;
  }
  return best;
}

// The parameter of the fixed coding that the mean magnitude points at: with geometric residuals the
// best lies near log2 of the mean.
uint32_t ParameterFor(uint64_t sum, uint32_t n) {
  uint32_t k = 0;
  if (n > 0) {
    const uint64_t mean = sum / n;
    while (k < 15 && (static_cast<uint64_t>(2) << k) <= mean) ++k;
  }
  return k;
}

// The cheapest fixed parameter near the mean's, and (when asked) the adaptive coding; kNever for residuals
// no coding should carry.
TKA_VECTOR_CLONES
Coding BestCoding(const int32_t* r, uint32_t n, bool tryAdaptive) {
  Coding best = {false, 0, kNever, 0};
  uint64_t sum = 0;
  uint32_t largest = 0, lengths = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t size = Magnitude(r[i]);
    largest = std::max(largest, size);
    sum += size;
    lengths += BitLength(size);
  }
  best.floor = 2 * static_cast<uint64_t>(n) + lengths;
  if (largest >= kLargestMagnitude) return best;
  const uint32_t k0 = ParameterFor(sum, n);
  const uint32_t from = k0 > 0 ? k0 - 1 : 0;
  // The unary parts of three neighbouring parameters in one pass; below 2^19 a block's sums fit 32 bits.
  uint64_t unary[3] = {0, 0, 0};
  if (largest < (1u << 19)) {
    uint32_t u0 = 0, u1 = 0, u2 = 0;
    for (uint32_t i = 0; i < n; ++i) {
      const uint32_t size = Magnitude(r[i]);
      u0 += size >> from;
      u1 += size >> (from + 1);
      u2 += size >> (from + 2);
    }
    unary[0] = u0;
    unary[1] = u1;
    unary[2] = u2;
  } else {
    for (uint32_t i = 0; i < n; ++i) {
      const uint32_t size = Magnitude(r[i]);
      unary[0] += size >> from;
      unary[1] += size >> (from + 1);
      unary[2] += size >> (from + 2);
    }
  }
  for (uint32_t j = 0; j < 3 && from + j <= 15; ++j) {
    const uint32_t k = from + j;
    const uint64_t bits = 1 + kMediaParameterBits + static_cast<uint64_t>(n) * (2 + k) + unary[j];
    if (bits < best.bits) best = {false, k, bits, best.floor};
  }
  if (tryAdaptive) {
    const uint64_t adaptive = AdaptiveBits(r, n);
    if (adaptive != kNever && 1 + adaptive < best.bits) best = {true, 0, 1 + adaptive, best.floor};
  }
  return best;
}

struct LinearModel {
  uint32_t order;
  uint32_t width;  // sign and magnitude bits of each coefficient
  uint32_t shift;
  int32_t coef[kMediaMaxOrder];
};

// One channel block as it will be written.
struct ChannelPlan {
  uint64_t bits;  // the whole channel block
  bool linear;
  uint32_t fixedIndex;
  LinearModel model;
  bool preFilter;
  Coding coding;
  const int32_t* residual;  // one of the buffers
  int32_t buffers[3][kMediaBlockSamples];  // the planner's scratch; the chosen residuals stay in one
};

// Levinson-Durbin: the predictors of orders 1..the returned count (lpc[p - 1]) and their error energies
// (error[p]; error[0] is autoc[0]). With a patience it stops early where higher orders stop paying.
uint32_t Levinson(const double* autoc, uint32_t maxOrder, double (*lpc)[kMediaMaxOrder], double* error,
                  uint32_t patience = kMediaMaxOrder, uint32_t n = 0) {
  double err = autoc[0];
  error[0] = err;
  if (!(err > 0)) return 0;
  for (uint32_t i = 0; i < maxOrder; ++i) {
    // Order i + 1 from order i (in lpc[i - 1]), written straight into lpc[i].
    const double* previous = i > 0 ? lpc[i - 1] : nullptr;
    double acc = autoc[i + 1];
    for (uint32_t j = 0; j < i; ++j) acc -= previous[j] * autoc[i - j];
    const double reflection = acc / err;
    for (uint32_t j = 0; j < i; ++j) lpc[i][j] = previous[j] - reflection * previous[i - 1 - j];
    lpc[i][i] = reflection;
    err *= 1.0 - reflection * reflection;
    if (!(err > 0) || !(fabs(reflection) < 1)) return i;
    error[i + 1] = err;
    // Orders that have stopped paying over n samples: the last `patience` of them took off less of the
    // error than their coefficients cost (some 30 bits each).
    if (i + 1 >= patience && err > error[i + 1 - patience] * (1.0 - patience * 40.0 / std::max(n, 1u))) return i + 1;
  }
  return maxOrder;
}

// Expected bits per residual of the format's codes for residuals of the given energy over n samples: about
// log2 of their spread plus the sign and stop bits, and never below those two.
double SampleBits(double energy, uint32_t n) {
  if (!(energy > 0) || n == 0) return 2.0;
  const double variance = energy / n;
  return std::max(2.0, std::min(2.0 + 0.8 * sqrt(variance), 0.5 * log2(variance) + 2.4));
}

const uint32_t kEstimatePrecision = 14;
const uint32_t kEstimatePatience = 8;  // orders the estimates try past the last that paid

// The estimated bits of a linear predictor of order p: coefficients, the first p samples as they are (at
// raw bits each, SampleBits of the signal's energy), the rest at the predictor's error.
double LinearEstimate(const double* error, double raw, uint32_t p, uint32_t n) {
  // The error energy is the predictor's own fit; scaled up by (n + p) / (n - p) for what it will miss.
  const double expected = error[p] * (n + p) / std::max(1.0, static_cast<double>(n) - p);
  return 18.0 + p * (kEstimatePrecision + 1.0 + kOrderPenaltyBits) + p * raw + (n - p) * SampleBits(expected, n);
}

// Of orders 1..orders, the one whose LinearEstimate is smallest (the lowest of equals).
uint32_t EstimatedOrder(const double* error, const double* autoc, uint32_t orders, uint32_t n) {
  const double raw = SampleBits(autoc[0], n);
  uint32_t order = 1;
  double orderBits = LinearEstimate(error, raw, 1, n);
  for (uint32_t p = 2; p <= orders; ++p) {
    const double bits = LinearEstimate(error, raw, p, n);
    if (bits < orderBits) {
      order = p;
      orderBits = bits;
    }
  }
  return order;
}

uint32_t MaxOrderFor(uint32_t n) { return std::min<uint32_t>(kMediaMaxOrder, n / 16); }

// What the statistics of a stretch of one signal say a channel block over it costs.
struct Statistics {
  double autoc[kMediaMaxOrder + 1];  // of the signal the linear predictors see, without cross-boundary terms
  double raw[4];                // of the samples themselves, lags 0..3

  void Add(const Statistics& other) {
    for (uint32_t i = 0; i <= kMediaMaxOrder; ++i) autoc[i] += other.autoc[i];
    for (uint32_t i = 0; i < 4; ++i) raw[i] += other.raw[i];
  }
  // Residual energies of the fixed predictors: quadratic forms of the samples' autocorrelation.
  void FixedEnergies(double* energy) const {
    energy[0] = raw[0];
    energy[1] = 2 * raw[0] - 2 * raw[1];
    energy[2] = 6 * raw[0] - 8 * raw[1] + 2 * raw[2];
    energy[3] = 20 * raw[0] - 30 * raw[1] + 12 * raw[2] - 2 * raw[3];
    for (uint32_t j = 0; j < 4; ++j) energy[j] = std::max(0.0, energy[j]);
  }
};

const uint32_t kLags = kMediaMaxOrder + 1;

// Sums of products at lags 0..32 over x[0..n), lags within the stretch only, from reversed: x backwards
// followed by kLags zeros. x[i - lag] is reversed[n - 1 - i + lag], so each sample updates all lags at
// once from consecutive values.
TKA_VECTOR_CLONES
void Autocorrelate(const double* reversed, uint32_t n, double* out) {
  double sums[kLags] = {0};
  for (uint32_t i = 0; i < n; ++i) {
    const double* from = reversed + (n - 1 - i);
    const double v = from[0];
    for (uint32_t lag = 0; lag < kLags; ++lag) sums[lag] += v * from[lag];
  }
  memcpy(out, sums, sizeof(sums));
}

// Sums of products at lags 0..3 (the samples are 17 bits at most, so 64-bit integers hold them exactly).
void Autocorrelate4(const int32_t* x, uint32_t n, double* out) {
  int64_t s0 = 0, s1 = 0, s2 = 0, s3 = 0;
  for (uint32_t i = 0; i < n && i < 3; ++i) {
    s0 += static_cast<int64_t>(x[i]) * x[i];
    if (i >= 1) s1 += static_cast<int64_t>(x[i]) * x[i - 1];
    if (i >= 2) s2 += static_cast<int64_t>(x[i]) * x[i - 2];
  }
  for (uint32_t i = 3; i < n; ++i) {
    const int64_t v = x[i];
    s0 += v * x[i];
    s1 += v * x[i - 1];
    s2 += v * x[i - 2];
    s3 += v * x[i - 3];
  }
  out[0] = s0;
  out[1] = s1;
  out[2] = s2;
  out[3] = s3;
}

// x (times the window, when there is one) as doubles backwards, followed by kLags zeros, for Autocorrelate.
TKA_VECTOR_CLONES
void ToDoubles(const int32_t* x, uint32_t n, const double* window, double* backwards) {
  const int32_t* last = x + n - 1;
  if (window != nullptr) {
    for (uint32_t i = 0; i < n; ++i) backwards[i] = last[-static_cast<int32_t>(i)] * window[n - 1 - i];
  } else {
    for (uint32_t i = 0; i < n; ++i) backwards[i] = last[-static_cast<int32_t>(i)];
  }
  for (uint32_t i = 0; i < kLags; ++i) backwards[n + i] = 0;
}

// The signal a linear predictor sees: the decoder adds (3 * s[i-1]) >> 2 to each sample its predictor
// made, so the encoder predicts t[i] = x[i] - ((3 * t[i-1]) >> 2), from t[-1] = 0 at the block start.
void PreStep(const int32_t* x, uint32_t n, int32_t* t) {
  int32_t previous = 0;
  for (uint32_t i = 0; i < n; ++i) {
    t[i] = Wrap(static_cast<uint32_t>(x[i]) - static_cast<uint32_t>(Wrap(3u * static_cast<uint32_t>(previous)) >> 2));
    previous = t[i];
  }
}

// Chooses and writes the channel blocks of 16-bit samples. Scratch space lives in the object: nothing is
// allocated per block.
class BlockCoder {
 public:
  explicit BlockCoder(MediaStats* stats) : stats_(stats) {}

  // The cheapest channel block for samples x[0..n).
  void Plan(const int32_t* x, uint32_t n, ChannelPlan* plan);
  void WriteChannel(const ChannelPlan& plan, uint32_t n, BitWriter& writer);

 private:
  bool Quantize(const double* lpc, uint32_t order, uint32_t precision, LinearModel* model) const;
  void LinearResidual(const int32_t* t, uint32_t n, const LinearModel& model, int32_t* r);
  void ThreeWayResidual(const int32_t* s0, const int32_t* s1, const int32_t* s2, uint32_t n, int32_t* r);
  const double* Window(uint32_t n);
  // The best linear predictor for the block by the fixed coding: its model, coding and residuals (in
  // best; work is scratch). False when none is worth trying.
  bool PlanLinear(const int32_t* x, uint32_t n, int32_t*& work, int32_t*& best, LinearModel* model, Coding* coding);

  MediaStats* stats_;
  int32_t padded_[kMediaBlockSamples + 3];
  int32_t t_[kMediaBlockSamples];
  int32_t changes_[3][kMediaBlockSamples];  // ThreeWayResidual's scratch
  double reversed_[kMediaBlockSamples + kLags];
  static const size_t kKeptWindows = 6;
  std::vector<std::vector<double>> windows_;
};

void BlockCoder::Plan(const int32_t* x, uint32_t n, ChannelPlan* plan) {
  // Candidates are priced by the fixed coding, which is quick to count; the adaptive coding is priced only
  // for the best fixed predictor and the best linear one. Residuals go to a free buffer and a better
  // candidate's buffer is kept by swapping pointers.
  int32_t* work = plan->buffers[0];
  int32_t* fixedBest = plan->buffers[1];
  int32_t* linearBest = plan->buffers[2];
  uint64_t fixedBits = kNever;
  Coding fixedCoding = {false, 0, kNever, 0};
  uint32_t fixedIndex = 0;
  padded_[0] = padded_[1] = padded_[2] = 0;
  memcpy(padded_ + 3, x, n * sizeof(int32_t));
  const int32_t* s0 = padded_ + 3;
  const int32_t* s1 = padded_ + 2;  // s1[i] is the sample before s0[i], and so on; zeros before the block
  const int32_t* s2 = padded_ + 1;
  const int32_t* s3 = padded_;
  // The polynomial predictors 0..3 by the sums of their residuals' magnitudes (one pass for all four);
  // only the best is coded for its price, beside the three-way predictor.
  uint32_t threeWayFloor;
  const uint32_t polynomial = BestPolynomial(s0, s1, s2, s3, n, &threeWayFloor);
  auto tryFixed = [&](uint32_t index) {
    if (index == 0) memcpy(work, x, n * sizeof(int32_t));
    if (index == 1) for (uint32_t i = 0; i < n; ++i) work[i] = s0[i] - s1[i];
    if (index == 2) for (uint32_t i = 0; i < n; ++i) work[i] = s0[i] - 2 * s1[i] + s2[i];
    if (index == 3) for (uint32_t i = 0; i < n; ++i) work[i] = s0[i] - 3 * s1[i] + 3 * s2[i] - s3[i];
    if (index == 4) ThreeWayResidual(s0, s1, s2, n, work);
    const Coding coding = BestCoding(work, n, false);
    if (coding.bits != kNever && 1 + kMediaFixedIndexBits + coding.bits < fixedBits) {
      fixedBits = 1 + kMediaFixedIndexBits + coding.bits;
      fixedCoding = coding;
      fixedIndex = index;
      std::swap(work, fixedBest);
    }
  };
  tryFixed(polynomial);
  uint64_t linearBits = kNever;
  Coding linearCoding = {false, 0, kNever, 0};
  LinearModel model;
  bool preFilter = false;
  if (PlanLinear(x, n, work, linearBest, &model, &linearCoding)) {
    // With and without the pre-filter by the fixed coding, then the better by the adaptive one too.
    int32_t previousRead = 0;
    for (uint32_t i = 0; i < n; ++i) {
      work[i] = Wrap(static_cast<uint32_t>(linearBest[i]) - static_cast<uint32_t>(previousRead >> 1));
      previousRead = work[i];
    }
    const Coding filtered = BestCoding(work, n, false);
    if (filtered.bits < linearCoding.bits) {
      linearCoding = filtered;
      preFilter = true;
      std::swap(work, linearBest);
    }
    linearBits = 1 + kMediaOrderBits + kMediaWidthBits + model.order * model.width + kMediaShiftBits + 1 + linearCoding.bits;
  }
  // The three-way predictor's residual is at each sample one of those of polynomial predictors 0, 1 and
  // 2, so its code is no shorter than the smallest of theirs: where even that cannot beat the fixed
  // predictor in hand, the predictor need not run.
  if (1 + kMediaFixedIndexBits + 1 + kMediaParameterBits + 2 * static_cast<uint64_t>(n) + threeWayFloor < fixedBits) tryFixed(4);
  // The adaptive coding, for the kinds still in the running by the fixed coding (it may save a third or
  // more where the loudness changes within the block).
  const uint64_t leader = std::min(fixedBits, linearBits);
  const uint64_t reach = leader + leader / 2;
  // Neither is priced where its floor shows the adaptive coding cannot be cheaper than the fixed one, or
  // cannot change which kind wins (the other kind's bits by the fixed coding bound its final bits).
  const uint64_t penalty = linearBits != kNever ? model.order * kOrderPenaltyBits : 0;
  const uint64_t fixedFloor = 1 + kMediaFixedIndexBits + 1 + fixedCoding.floor;
  const bool priceFixed = fixedBits <= reach && fixedFloor < fixedBits &&
                          !(linearBits != kNever && fixedFloor > linearBits + penalty);
  bool priceLinear = false;
  if (linearBits <= reach) {
    const uint64_t linearFloor = linearBits - linearCoding.bits + 1 + linearCoding.floor;
    priceLinear = linearFloor < linearBits && linearFloor + penalty < fixedBits;
  }
  uint64_t fixedAdaptive = kNever, linearAdaptive = kNever;
  if (priceFixed && priceLinear) {
    AdaptiveBitsPair(fixedBest, linearBest, n, &fixedAdaptive, &linearAdaptive);
  } else if (priceFixed) {
    fixedAdaptive = AdaptiveBits(fixedBest, n);
  } else if (priceLinear) {
    linearAdaptive = AdaptiveBits(linearBest, n);
  }
  if (fixedAdaptive != kNever && 1 + kMediaFixedIndexBits + 1 + fixedAdaptive < fixedBits) {
    fixedBits = 1 + kMediaFixedIndexBits + 1 + fixedAdaptive;
    fixedCoding = {true, 0, 1 + fixedAdaptive, fixedCoding.floor};
  }
  if (linearAdaptive != kNever && 1 + linearAdaptive < linearCoding.bits) {
    linearBits -= linearCoding.bits - (1 + linearAdaptive);
    linearCoding = {true, 0, 1 + linearAdaptive, linearCoding.floor};
  }
  // A linear predictor must beat the fixed ones by more than its work is worth to the decoder.
  plan->linear = linearBits != kNever && linearBits + model.order * kOrderPenaltyBits < fixedBits;
  if (plan->linear) {
    plan->bits = linearBits;
    plan->coding = linearCoding;
    plan->model = model;
    plan->preFilter = preFilter;
    plan->residual = linearBest;
  } else {
    plan->bits = fixedBits;
    plan->coding = fixedCoding;
    plan->fixedIndex = fixedIndex;
    plan->preFilter = false;
    plan->residual = fixedBest;
  }
}

bool BlockCoder::PlanLinear(const int32_t* x, uint32_t n, int32_t*& work, int32_t*& best, LinearModel* model,
                            Coding* coding) {
  // Linear predictors from the windowed autocorrelation; the order the error energies favour is coded.
  const uint32_t maxOrder = MaxOrderFor(n);
  if (maxOrder == 0) return false;
  PreStep(x, n, t_);
  ToDoubles(t_, n, Window(n), reversed_);
  double autoc[kLags];
  Autocorrelate(reversed_, n, autoc);
  autoc[0] *= 1.0 + 1e-9;  // keeps the recursion stable on pure tones
  double lpc[kMediaMaxOrder][kMediaMaxOrder];
  double error[kMediaMaxOrder + 1];
  const uint32_t orders = Levinson(autoc, maxOrder, lpc, error);
  if (orders == 0) return false;
  const uint32_t order = EstimatedOrder(error, autoc, orders, n);
  uint64_t bestBits = kNever;
  auto tryModel = [&](uint32_t order, uint32_t precision) {
    LinearModel candidate;
    if (order == 0 || !Quantize(lpc[order - 1], order, precision, &candidate)) return;
    LinearResidual(t_, n, candidate, work);
    const Coding c = BestCoding(work, n, false);
    if (c.bits == kNever) return;
    const uint64_t bits = candidate.order * (candidate.width + kOrderPenaltyBits) + c.bits;
    if (bits < bestBits) {
      bestBits = bits;
      *model = candidate;
      *coding = c;
      std::swap(work, best);
    }
  };
  // The order the estimates favour, at two precisions.
  tryModel(order, kEstimatePrecision);
  tryModel(order, 12);
  if (bestBits == kNever) return false;
  return true;
}

const double* BlockCoder::Window(uint32_t n) {
  // Blocks come in a few lengths: their windows are kept.
  for (const std::vector<double>& w : windows_) {
    if (w.size() == n) return w.data();
  }
  if (windows_.size() == kKeptWindows) windows_.erase(windows_.begin());
  // A Tukey window with half its length tapered.
  std::vector<double> window(n, 1.0);
  const uint32_t taper = n / 4;
  for (uint32_t i = 0; i < taper; ++i) {
    const double w = 0.5 - 0.5 * cos(3.14159265358979323846 * (i + 0.5) / taper);
    window[i] = w;
    window[n - 1 - i] = w;
  }
  windows_.push_back(std::move(window));
  return windows_.back().data();
}

bool BlockCoder::Quantize(const double* lpc, uint32_t order, uint32_t precision, LinearModel* model) const {
  double largest = 0;
  for (uint32_t j = 0; j < order; ++j) largest = std::max(largest, fabs(lpc[j]));
  if (!(largest > 0) || !(largest < 65536)) return false;
  int exponent;
  frexp(largest, &exponent);  // largest < 2^exponent
  int shift = static_cast<int>(precision) - exponent;
  shift = std::max(0, std::min(15, shift));
  const double scale = ldexp(1.0, shift);
  const int64_t limit = (static_cast<int64_t>(1) << precision) - 1;
  double carried = 0;
  uint32_t widest = 0;
  for (uint32_t j = 0; j < order; ++j) {
    const double want = lpc[j] * scale + carried;
    int64_t q = llround(want);
    q = std::max(-limit, std::min(limit, q));
    carried = want - static_cast<double>(q);
    model->coef[j] = static_cast<int32_t>(q);
    widest = std::max<uint32_t>(widest, static_cast<uint32_t>(q < 0 ? -q : q));
  }
  uint32_t width = 1;
  while (widest >> (width - 1)) ++width;
  model->order = order;
  model->width = std::max(kMediaMinWidth, width);
  model->shift = static_cast<uint32_t>(shift);
  return true;
}

// The residuals of fixed predictor 4 as the decoder runs it: per sample the best of "nothing", "the last
// sample" and "the last sample plus the last step", judged by error sums over the last 16 samples (each
// kept as a running sum beside a ring of halved magnitudes; ties go to the later). Its residual is that
// of polynomial predictor 0, 1 or 2 (s0, s0 - s1 or s0 - 2 s1 + s2, from the padded samples), and its error
// sums follow the samples alone. So what each sample changes the sums by is worked out first, sixteen ring
// slots side by side, and the pass that must go in order only adds and compares.
TKA_VECTOR_CLONES
void BlockCoder::ThreeWayResidual(const int32_t* s0, const int32_t* s1, const int32_t* s2, uint32_t n,
                                  int32_t* r) {
  int32_t rings[3][16];
  memset(rings, 0, sizeof(rings));
  const uint32_t whole = n - n % 16;
  for (uint32_t i = 0; i < n; i += 16) {
    const uint32_t lanes = i < whole ? 16 : n - i;
    for (uint32_t j = 0; j < lanes; ++j) {
      const int32_t d1 = s0[i + j] - s1[i + j];
      const int32_t sizes[3] = {static_cast<int32_t>(Magnitude(s0[i + j])), static_cast<int32_t>(Magnitude(d1)),
                                static_cast<int32_t>(Magnitude(d1 - (s1[i + j] - s2[i + j])))};
      for (uint32_t k = 0; k < 3; ++k) {
        const int32_t ring = rings[k][j];
        changes_[k][i + j] = sizes[k] - ring;
        rings[k][j] = (ring + sizes[k]) >> 1;
      }
    }
  }
  int32_t e0 = 0, e1 = 0, e2 = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const int32_t d1 = s0[i] - s1[i];
    const int32_t d2 = d1 - (s1[i] - s2[i]);
    r[i] = e0 < e1 && e0 < e2 ? s0[i] : e1 < e2 ? d1 : d2;
    e0 += changes_[0][i];
    e1 += changes_[1][i];
    e2 += changes_[2][i];
  }
}

TKA_VECTOR_CLONES
void BlockCoder::LinearResidual(const int32_t* __restrict t, uint32_t n, const LinearModel& model,
                                 int32_t* __restrict r) {
  const uint32_t order = model.order;
  const uint32_t shift = model.shift;
  const uint32_t* coef = reinterpret_cast<const uint32_t*>(model.coef);
  for (uint32_t i = 0; i < order && i < n; ++i) r[i] = t[i];
  // The decoder's sum, in the same wrapping 32-bit arithmetic, for 16 samples at a time: their sums stay
  // in four vectors of four (a width every x86-64 has) while the coefficients go by.
  typedef uint32_t Lanes __attribute__((vector_size(16)));
  typedef int32_t SignedLanes __attribute__((vector_size(16)));
  const uint32_t kVectors = 4, kWidth = 4, kLanes = kVectors * kWidth;
  uint32_t i = order;
  for (; i + kLanes <= n; i += kLanes) {
    Lanes acc[kVectors];
    for (uint32_t v = 0; v < kVectors; ++v) acc[v] = Lanes{0, 0, 0, 0};
    for (uint32_t j = 0; j < order; ++j) {
      const uint32_t c = coef[j];
      for (uint32_t v = 0; v < kVectors; ++v) {
        Lanes a;
        memcpy(&a, t + i - 1 - j + v * kWidth, sizeof(a));
        acc[v] += c * a;
      }
    }
    for (uint32_t v = 0; v < kVectors; ++v) {
      Lanes a;
      memcpy(&a, t + i + v * kWidth, sizeof(a));
      a -= reinterpret_cast<Lanes>(reinterpret_cast<SignedLanes>(acc[v]) >> static_cast<int32_t>(shift));
      memcpy(r + i + v * kWidth, &a, sizeof(a));
    }
  }
  for (; i < n; ++i) {
    uint32_t acc = 0;
    for (uint32_t j = 0; j < order; ++j) acc += coef[j] * static_cast<uint32_t>(t[i - 1 - j]);
    r[i] = Wrap(static_cast<uint32_t>(t[i]) - static_cast<uint32_t>(Wrap(acc) >> shift));
  }
}

// Residual codes gathered into 32-bit pieces before they go to the writer.
class ResidualWriter {
 public:
  explicit ResidualWriter(BitWriter& writer) : writer_(writer) {}
  ~ResidualWriter() {
    if (count_ > 0) writer_.Put(static_cast<uint32_t>(bits_), count_);
  }
  // Sign, unary count, stop bit and low bits of one value.
  void Put(int32_t value, uint32_t low) {
    const uint32_t size = Magnitude(value);
    const uint32_t sign = value < 0 ? 1 : 0;
    const uint32_t q = size >> low;
    const uint32_t total = 2 + q + low;
    if (total <= 32) {
      const uint32_t lowBits = size & ~(~0u << low);  // low < 32
      Add((static_cast<uint64_t>(sign) << (total - 1)) | (static_cast<uint64_t>(1) << low) | lowBits, total);
      return;
    }
    Add(sign, 1);
    for (uint32_t left = q; left > 0;) {
      const uint32_t step = std::min<uint32_t>(left, 32);
      Add(0, step);
      left -= step;
    }
    Add(1, 1);
    if (low > 0) Add(size & ((1u << low) - 1), low);
  }

 private:
  void Add(uint64_t value, uint32_t n) {  // n <= 32
    bits_ = (bits_ << n) | value;
    count_ += n;
    if (count_ >= 32) {
      count_ -= 32;
      writer_.Put(static_cast<uint32_t>(bits_ >> count_), 32);
    }
  }

  BitWriter& writer_;
  uint64_t bits_ = 0;  // the newest count_ bits, not yet written, in its low end (written bits above them
                       // go out of the top as more come in)
  uint32_t count_ = 0;
};

void BlockCoder::WriteChannel(const ChannelPlan& plan, uint32_t n, BitWriter& writer) {
  writer.Put(plan.linear ? 1 : 0, 1);
  if (!plan.linear) {
    writer.Put(plan.fixedIndex, kMediaFixedIndexBits);
    if (stats_ != nullptr) ++stats_->fixedPredictor[plan.fixedIndex];
  } else {
    const LinearModel& m = plan.model;
    writer.Put(m.order - 1, kMediaOrderBits);
    writer.Put(m.width, kMediaWidthBits);
    for (uint32_t j = 0; j < m.order; ++j) {
      writer.Put(m.coef[j] < 0 ? 1 : 0, 1);
      writer.Put(Magnitude(m.coef[j]), m.width - 1);
    }
    writer.Put(m.shift, kMediaShiftBits);
    writer.Put(plan.preFilter ? 1 : 0, 1);
    if (stats_ != nullptr) {
      ++stats_->linearPredictor;
      stats_->preFilter += plan.preFilter ? 1 : 0;
      stats_->largestOrder = std::max(stats_->largestOrder, m.order);
    }
  }
  writer.Put(plan.coding.adaptive ? 1 : 0, 1);
  if (stats_ != nullptr) ++(plan.coding.adaptive ? stats_->adaptiveCoding : stats_->fixedCoding);
  if (!plan.coding.adaptive) writer.Put(plan.coding.k, kMediaParameterBits);
  ResidualWriter residuals(writer);
  if (plan.coding.adaptive) {
    // AdaptiveParameter::Next, as AdaptiveBits steps it (the plan's residuals are below kLargestMagnitude).
    int32_t m = kMediaStartParameter;
    uint32_t average = static_cast<uint32_t>(kMediaStartAverage);
    for (uint32_t i = 0; i < n; ++i) {
      residuals.Put(plan.residual[i], m >= 1 ? static_cast<uint32_t>(m) : 0);
      average = average + Magnitude(plan.residual[i]) - (average >> 5);
      m = AdaptiveStep(m, AdaptiveTarget(average));
    }
  } else {
    for (uint32_t i = 0; i < n; ++i) residuals.Put(plan.residual[i], plan.coding.k);
  }
}

// The 16-bit samples, in spans of the longest block. A span is first split as far as the shortest block
// allows and each piece described by its statistics; pieces are joined back wherever the estimates say
// one block costs less than two. The blocks so chosen are planned exactly and written; where the estimates
// barely told a block from its halves, both are planned and the exact bits decide.
class Encoder16 {
 public:
  Encoder16(const uint8_t* samples, uint32_t channels, uint64_t frames, const MediaOptions& options,
            MediaStats* stats)
      : samples_(samples), channels_(channels), frames_(frames), stats_(stats), coder_(stats) {
    stereo_ = channels == 2 && options.stereo;
    signals_ = stereo_ ? 4 : channels;
    signal_.assign(static_cast<size_t>(signals_) * kMediaBlockSamples, 0);
    levels_ = options.variableBlocks ? kLevels : 1;
    refine_ = options.exactSplits;
    nodes_.resize(static_cast<size_t>((1u << levels_) - 1) * signals_);
  }

  void Write(BitWriter& writer, const std::function<void(uint64_t)>& progress) {
    uint64_t frame = 0;
    while (frame < frames_) {
      const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(kMediaBlockSamples, frames_ - frame));
      Load(frame, n);
      Measure(0, n, 0, 0);
      Choose(0, n, n == kMediaBlockSamples, 0, 0);
      Refine(0, n, n == kMediaBlockSamples, 0, 0);
      WriteSpan(n, n == kMediaBlockSamples, 0, 0, writer);
      frame += n;
      if (progress) progress(static_cast<uint64_t>(n) * channels_ * 2);
    }
  }

 private:
  static const uint32_t kLevels = 4;  // 4608, 2304, 1152 and 576 samples
  static const uint32_t kMinBlock = 576;
  static constexpr double kSplitMargin = 50;  // bits per signal a split must win by: the estimates favour
                                               // short blocks
  static constexpr double kCloseCall = 0.006;  // estimates closer than this fraction are settled exactly
  static constexpr double kCloseModes = 0.02;  // the second stereo mode is planned when its estimate is this
                                               // close to the best's

  struct Node {
    Statistics stats;
    uint32_t mode;        // the stereo mode the estimates favour
    uint32_t secondMode;  // and the next best
    bool secondClose;     // whose estimate is close enough to the best's to be planned too
    bool split;           // written as its two halves
    bool close;           // the estimates of the block and of its halves are too close to trust
    uint32_t exactMode;   // the stereo mode of the exact plans
    std::vector<std::unique_ptr<ChannelPlan>> plans;  // the exact plans of its own block, one per signal
  };
  Node& At(uint32_t level, uint32_t index, uint32_t signal) {
    return nodes_[(static_cast<size_t>((1u << level) - 1 + index)) * signals_ + signal];
  }
  int32_t* Signal(uint32_t c) { return signal_.data() + static_cast<size_t>(c) * kMediaBlockSamples; }
  bool Splits(uint32_t n, uint32_t level) const { return level + 1 < levels_ && n % 2 == 0 && n / 2 >= kMinBlock; }

  // Statistics of every node below (level, index), which covers [from, from + n) of the span.
  void Measure(uint32_t from, uint32_t n, uint32_t level, uint32_t index) {
    if (level == 0) leafLevel_ = 0;
    if (Splits(n, level)) {
      Measure(from, n / 2, level + 1, 2 * index);
      Measure(from + n / 2, n / 2, level + 1, 2 * index + 1);
      for (uint32_t c = 0; c < signals_; ++c) {
        Statistics& s = At(level, index, c).stats;
        s = At(level + 1, 2 * index, c).stats;
        s.Add(At(level + 1, 2 * index + 1, c).stats);
      }
      return;
    }
    leafLevel_ = level;
    for (uint32_t c = 0; c < signals_; ++c) {
      Statistics& s = At(level, index, c).stats;
      const int32_t* x = Signal(c) + from;
      const int32_t* t = spanT_.data() + static_cast<size_t>(c) * kMediaBlockSamples + from;
      ToDoubles(t, n, nullptr, reversed_);
      Autocorrelate(reversed_, n, s.autoc);
      Autocorrelate4(x, n, s.raw);
    }
  }

  // The estimated bits of one signal's channel block over the node. The residual energy is priced piece by
  // piece over the shortest blocks below the node, as the adaptive coding follows the loudness within a
  // block: a long block loses only what one predictor for all of it costs.
  double Estimate(uint32_t n, uint32_t level, uint32_t index, uint32_t c) {
    const Statistics& stats = At(level, index, c).stats;
    const uint32_t depth = leafLevel_ - level;
    const uint32_t leaves = 1u << depth;
    const uint32_t leafN = n >> depth;
    double fixed[4] = {9, 9, 9, 9};
    for (uint32_t leaf = 0; leaf < leaves; ++leaf) {
      double energy[4];
      At(leafLevel_, (index << depth) + leaf, c).stats.FixedEnergies(energy);
      for (uint32_t j = 0; j < 4; ++j) fixed[j] += leafN * SampleBits(energy[j], leafN);
    }
    double best = std::min(std::min(fixed[0], fixed[1]), std::min(fixed[2], fixed[3]));

    double lpc[kMediaMaxOrder][kMediaMaxOrder];
    double error[kMediaMaxOrder + 1];
    const uint32_t orders = Levinson(stats.autoc, MaxOrderFor(n), lpc, error, kEstimatePatience, n);
    if (orders == 0) return best;
    const uint32_t order = EstimatedOrder(error, stats.autoc, orders, n);
    // The residual's energy over a piece is b' R b for b = (1, -a1, ..., -ap) and the piece's
    // autocorrelation R: sum over lags k of R[k] times the lag-k products of b.
    double b[kMediaMaxOrder + 1];
    b[0] = 1;
    for (uint32_t j = 0; j < order; ++j) b[j + 1] = -lpc[order - 1][j];
    double products[kMediaMaxOrder + 1];
    for (uint32_t k = 0; k <= order; ++k) {
      double sum = 0;
      for (uint32_t i = 0; i + k <= order; ++i) sum += b[i] * b[i + k];
      products[k] = k == 0 ? sum : 2 * sum;
    }
    const double missed = static_cast<double>(n + order) / std::max(1.0, static_cast<double>(n) - order);
    double linear = 18.0 + order * (kEstimatePrecision + 1.0 + kOrderPenaltyBits);
    for (uint32_t leaf = 0; leaf < leaves; ++leaf) {
      const double* r = At(leafLevel_, (index << depth) + leaf, c).stats.autoc;
      double energy = 0;
      for (uint32_t k = 0; k <= order; ++k) energy += products[k] * r[k];
      linear += leafN * SampleBits(std::max(0.0, energy) * missed, leafN);
    }
    linear += order * (SampleBits(stats.autoc[0], n) - SampleBits(error[order], n));
    return std::min(best, linear);
  }

  // The estimated bits of the node's own block (mode chosen for stereo).
  double Own(uint32_t n, bool full, uint32_t level, uint32_t index) {
    double bits = 3 + (full ? 0 : kMediaLengthBits);
    Node& node = At(level, index, 0);
    node.mode = 0;
    if (!stereo_) {
      for (uint32_t c = 0; c < signals_; ++c) bits += Estimate(n, level, index, c);
      return bits;
    }
    double e[4];
    for (uint32_t c = 0; c < 4; ++c) e[c] = Estimate(n, level, index, c);
    double best = 1e300, second = 1e300;
    node.secondMode = 0;
    for (uint32_t m = 0; m < kStereoModes; ++m) {
      const double cost = e[kPairs[m][0]] + e[kPairs[m][1]];
      if (cost < best) {
        second = best;
        node.secondMode = node.mode;
        best = cost;
        node.mode = m;
      } else if (cost < second) {
        second = cost;
        node.secondMode = m;
      }
    }
    node.secondClose = second < best * (1 + kCloseModes);
    return bits + best;
  }

  double Choose(uint32_t from, uint32_t n, bool full, uint32_t level, uint32_t index) {
    const double own = Own(n, full, level, index);
    Node& node = At(level, index, 0);
    node.split = false;
    node.close = false;
    if (!Splits(n, level)) return own;
    const double split = Choose(from, n / 2, false, level + 1, 2 * index) +
                         Choose(from + n / 2, n / 2, false, level + 1, 2 * index + 1) + kSplitMargin * signals_;
    node.close = refine_ && fabs(split - own) < kCloseCall * own;
    if (split >= own) return own;
    node.split = true;
    return split;
  }

  // Plans the blocks the estimates chose exactly; where the estimates made a close call between a block
  // and its halves, both are planned and the exact bits decide. The exact bits of the node's choice.
  uint64_t Refine(uint32_t from, uint32_t n, bool full, uint32_t level, uint32_t index) {
    Node& node = At(level, index, 0);
    const bool split = node.split;
    uint64_t chosen = split ? SplitBits(from, n, level, index) : PlanNode(from, n, full, level, index);
    if (!node.close) return chosen;
    const uint64_t other = split ? PlanNode(from, n, full, level, index) : SplitBits(from, n, level, index);
    if (other < chosen) {
      node.split = !split;
      chosen = other;
    }
    return chosen;
  }
  uint64_t SplitBits(uint32_t from, uint32_t n, uint32_t level, uint32_t index) {
    return Refine(from, n / 2, false, level + 1, 2 * index) + Refine(from + n / 2, n / 2, false, level + 1, 2 * index + 1);
  }

  // The node's own block planned exactly into its plans; its bits.
  uint64_t PlanNode(uint32_t from, uint32_t n, bool full, uint32_t level, uint32_t index) {
    Node& node = At(level, index, 0);
    std::vector<std::unique_ptr<ChannelPlan>>& plans = node.plans;
    while (plans.size() < signals_) plans.emplace_back(new ChannelPlan);
    uint64_t bits = 1 + kMediaStereoModeBits + (full ? 0 : kMediaLengthBits);
    if (!stereo_) {
      for (uint32_t c = 0; c < signals_; ++c) {
        coder_.Plan(Signal(c) + from, n, plans[c].get());
        bits += plans[c]->bits;
      }
      return bits;
    }
    // The mode the estimates favour, and the next when its estimate comes close, planned exactly (two modes
    // share the side signal or a channel).
    bool planned[4] = {false, false, false, false};
    for (uint32_t m : {node.mode, node.secondMode}) {
      if (m != node.mode && !node.secondClose) continue;
      for (uint32_t c : kPairs[m]) {
        if (!planned[c]) coder_.Plan(Signal(c) + from, n, plans[c].get());
        planned[c] = true;
      }
    }
    uint64_t best = kNever;
    for (uint32_t m = 0; m < kStereoModes; ++m) {
      if (!planned[kPairs[m][0]] || !planned[kPairs[m][1]]) continue;
      const uint64_t cost = plans[kPairs[m][0]]->bits + plans[kPairs[m][1]]->bits;
      if (cost < best) {
        best = cost;
        node.exactMode = m;
      }
    }
    return bits + best;
  }

  void WriteSpan(uint32_t n, bool full, uint32_t level, uint32_t index, BitWriter& writer) {
    Node& node = At(level, index, 0);
    if (node.split) {
      WriteSpan(n / 2, false, level + 1, 2 * index, writer);
      WriteSpan(n / 2, false, level + 1, 2 * index + 1, writer);
      return;
    }
    const uint32_t mode = stereo_ ? node.exactMode : 0;
    writer.Put(full ? 0 : 1, 1);
    writer.Put(mode, kMediaStereoModeBits);
    if (!full) writer.Put(n, kMediaLengthBits);
    if (stats_ != nullptr) {
      ++stats_->blocks;
      stats_->explicitLengthBlocks += full ? 0 : 1;
      if (stereo_) ++stats_->stereoMode[mode];
    }
    for (uint32_t c = 0; c < channels_; ++c) coder_.WriteChannel(*node.plans[stereo_ ? kPairs[mode][c] : c], n, writer);
  }

  void Load(uint64_t frame, uint32_t n) {
    const uint8_t* p = samples_ + frame * channels_ * 2;
    if (channels_ == 1) {
      int32_t* x = Signal(0);
      for (uint32_t i = 0; i < n; ++i) x[i] = static_cast<int16_t>(p[2 * i] | (p[2 * i + 1] << 8));
    } else if (channels_ == 2) {
      int32_t* l = Signal(0);
      int32_t* r = Signal(1);
      for (uint32_t i = 0; i < n; ++i) {
        l[i] = static_cast<int16_t>(p[4 * i] | (p[4 * i + 1] << 8));
        r[i] = static_cast<int16_t>(p[4 * i + 2] | (p[4 * i + 3] << 8));
      }
    } else {
      for (uint32_t i = 0; i < n; ++i) {
        for (uint32_t c = 0; c < channels_; ++c, p += 2) Signal(c)[i] = static_cast<int16_t>(p[0] | (p[1] << 8));
      }
    }
    if (stereo_) {
      // Side (left - right) and mid ((left + right) >> 1, whose lost bit the side carries).
      int32_t* l = Signal(0);
      int32_t* r = Signal(1);
      int32_t* side = Signal(2);
      int32_t* mid = Signal(3);
      for (uint32_t i = 0; i < n; ++i) {
        side[i] = l[i] - r[i];
        mid[i] = (l[i] + r[i]) >> 1;
      }
    }
    spanT_.resize(static_cast<size_t>(signals_) * kMediaBlockSamples);
    for (uint32_t c = 0; c < signals_; ++c) PreStep(Signal(c), n, spanT_.data() + static_cast<size_t>(c) * kMediaBlockSamples);
  }

  // Modes as the signals coded for channel a and channel b: 0 left/right, 1 left/side, 2 right/side,
  // 3 mid/side.
  static constexpr uint32_t kPairs[kStereoModes][2] = {{0, 1}, {0, 2}, {1, 2}, {3, 2}};

  const uint8_t* samples_;
  uint32_t channels_;
  uint64_t frames_;
  MediaStats* stats_;
  bool stereo_;
  uint32_t signals_;
  uint32_t levels_;
  bool refine_;
  uint32_t leafLevel_ = 0;  // of the span being written: the level of its shortest pieces
  std::vector<int32_t> signal_;
  std::vector<int32_t> spanT_;
  std::vector<Node> nodes_;
  double reversed_[kMediaBlockSamples + kLags];
  BlockCoder coder_;
};

constexpr uint32_t Encoder16::kPairs[kStereoModes][2];

// The decoder's 16-symbol frequency model reduced to what encoding needs: the cumulative frequencies
// below each symbol and their total, without the search tree. Reset and Adapt follow FrequencyModel's
// rules step for step (every count stays below 2^16).
// [s]: the increment in every 16-bit lane above s, four lanes to a word.
struct NibbleSteps {
  uint64_t rows[NibbleByteModel::kSymbols][NibbleByteModel::kSymbols / 4];
  NibbleSteps() {
    memset(rows, 0, sizeof(rows));
    for (uint32_t s = 0; s < NibbleByteModel::kSymbols; ++s) {
      for (uint32_t i = s + 1; i < NibbleByteModel::kSymbols; ++i) {
        rows[s][i / 4] |= static_cast<uint64_t>(kMediaModelIncrement) << (16 * (i % 4));
      }
    }
  }
};
const NibbleSteps kSteps;

struct NibbleCounts {
  static const uint32_t kSymbols = NibbleByteModel::kSymbols;
  // The cumulative frequency below each symbol in 16-bit lanes, four to a word: one symbol's increment
  // reaches every symbol above it in four additions. Every count stays below 2^16, so lanes never carry.
  uint64_t below[kSymbols / 4];
  uint32_t total;

  uint32_t Below(uint32_t symbol) const { return static_cast<uint32_t>(below[symbol / 4] >> (16 * (symbol % 4))) & 0xFFFF; }
  uint32_t Frequency(uint32_t symbol) const { return (symbol + 1 < kSymbols ? Below(symbol + 1) : total) - Below(symbol); }
  void Reset() { Set([](uint32_t) { return kMediaModelIncrement; }); }
  void Adapt(uint32_t symbol) {
    for (uint32_t w = 0; w < kSymbols / 4; ++w) below[w] += kSteps.rows[symbol][w];
    total += kMediaModelIncrement;
    if (total <= kMediaModelLimit) return;
    uint32_t f[kSymbols];
    for (uint32_t i = 0; i < kSymbols; ++i) f[i] = Frequency(i);
    Set([&](uint32_t i) { return f[i] - (f[i] >> 1); });
  }

 private:
  // The lanes and the total from the frequencies frequency(i).
  template <class F>
  void Set(F frequency) {
    uint32_t sum = 0;
    for (uint32_t w = 0; w < kSymbols / 4; ++w) below[w] = 0;
    for (uint32_t i = 0; i < kSymbols; ++i) {
      below[i / 4] |= static_cast<uint64_t>(sum) << (16 * (i % 4));
      sum += frequency(i);
    }
    total = sum;
  }
};

// A channel's residual models: by context byte, the high half's counts and the low half's after each high.
struct ResidualCounts {
  NibbleCounts models[ByteContextModel::kContexts][1 + NibbleByteModel::kSymbols];

  void Reset() {
    for (auto& context : models) {
      for (NibbleCounts& m : context) m.Reset();
    }
  }
};

// SampleSelector's residuals for the encoder. Each predictor's residuals of the period are only flagged as
// they come (stores with nothing to wait for) and the flags counted when the period ends, as the choice
// needs only how many distinct values each took. Gives the residuals SampleSelector::Residual gives.
class ResidualSelector {
 public:
  static const uint32_t kPredictors = SampleSelector::kPredictors;

  ResidualSelector() { memset(this, 0, sizeof(*this)); }

  // The residuals of x[0], x[stride], ... (n samples) into r at the same places.
  void Run(const uint8_t* x, uint64_t n, uint32_t stride, uint8_t* r) {
    uint32_t a = s1_, b = s2_, c = s3_, d = s4_;  // the last four samples, a the latest
    uint32_t k = k_, counter = counter_;
    for (uint64_t i = 0; i < n; ++i) {
      const uint32_t v = x[i * stride];
      uint32_t p[kPredictors];
      SampleSelector::Predict(a, b, c, d, p);
      r[i * stride] = static_cast<uint8_t>(v - p[k]);
      d = c;
      c = b;
      b = a;
      a = v;
      if (counter == kMediaSelectorPeriod) {
        k = Choice();
        memset(seen_, 0, sizeof(seen_));
        counter = 0;
      }
      for (uint32_t j = 0; j < kPredictors; ++j) seen_[j][(v - p[j]) & 0xFF] = 1;
      ++counter;
    }
    s1_ = a;
    s2_ = b;
    s3_ = c;
    s4_ = d;
    k_ = k;
    counter_ = counter;
  }

 private:
  // The predictor whose residuals took the fewest distinct values (the first of equals).
  uint32_t Choice() const {
    uint32_t best = 0, bestCount = 0;
    for (uint32_t j = 0; j < kPredictors; ++j) {
      uint32_t count = 0;
      for (uint32_t e = 0; e < 256; ++e) count += seen_[j][e];
      if (j == 0 || count < bestCount) {
        best = j;
        bestCount = count;
      }
    }
    return best;
  }

  uint8_t seen_[kPredictors][256];
  uint32_t s1_, s2_, s3_, s4_;
  uint32_t k_;
  uint32_t counter_;
};

// The 8-bit samples: every residual range-coded under its channel's model, in the context of the residual
// before it (the channel's own, or with two channels the one coded last).
void Encode8(const uint8_t* samples, uint64_t count, uint32_t channels, BitWriter& writer,
             const std::function<void(uint64_t)>& progress) {
  // Each channel's predictor choice depends on its own samples alone: a stretch's residuals are found
  // channel by channel, then coded in file order.
  std::vector<ResidualSelector> selectors(channels);
  std::vector<std::unique_ptr<ResidualCounts>> models;
  std::vector<uint32_t> context(channels, 0);
  for (uint32_t c = 0; c < channels; ++c) {
    models.emplace_back(new ResidualCounts);
    models.back()->Reset();
  }
  std::vector<uint8_t> stream;
  stream.reserve(count + 16);
  RangeEncoder coder(&stream);
  coder.Start();
#if TKA_RANGE_RECIPROCALS
  // The models' totals stay within their limit: their divisions become multiplications.
  std::vector<uint64_t> reciprocals(kMediaReciprocals);
  FillReciprocals(reciprocals.data(), kMediaReciprocals);
  auto unit = [&](uint32_t total) {
    return static_cast<uint32_t>((static_cast<unsigned __int128>(reciprocals[total]) * coder.range) >> 64);
  };
#else
  auto unit = [&](uint32_t total) { return coder.range / total; };
#endif
  auto encodeSymbol = [&](NibbleCounts& model, uint32_t symbol) {
    coder.EncodeUnit(model.Below(symbol), model.Frequency(symbol), unit(model.total));
    model.Adapt(symbol);
  };
  const bool shared = channels == 2;
  uint32_t last = 0;
  // Stretches of whole frames, so that each starts on the first channel.
  const uint64_t kStep = static_cast<uint64_t>(channels) << 14;
  std::vector<uint8_t> residuals(std::min(count, kStep));
  for (uint64_t i = 0; i < count;) {
    const uint64_t begin = i;
    const uint64_t end = std::min(count, i + kStep);
    for (uint32_t c = 0; c < channels; ++c) {
      selectors[c].Run(samples + begin + c, (end - begin) / channels, channels, residuals.data() + c);
    }
    for (uint32_t c = 0; i < end; ++i) {
      const uint32_t r = residuals[i - begin];
      NibbleCounts* model = models[c]->models[shared ? last : context[c]];
      encodeSymbol(model[0], r >> 4);
      encodeSymbol(model[1 + (r >> 4)], r & 15);
      context[c] = r;
      last = r;
      if (++c == channels) c = 0;
    }
    if (progress) progress(end - begin);
  }
  coder.Flush();
  for (uint8_t b : stream) writer.Put(b, 8);
}

void PutBytes(BitWriter& writer, const uint8_t* bytes, uint64_t n) {
  for (uint64_t i = 0; i < n; ++i) writer.Put(bytes[i], 8);
}

}  // namespace

bool FindMediaLayout(const uint8_t* data, size_t size, MediaLayout* layout) {
  WaveData wave;
  if (!FindWaveData(data, size, &wave)) return false;
  const bool pcm = wave.formatTag == 1 && (!wave.extensible || wave.standardSubformat);
  const uint32_t bits = wave.bitsPerSample;
  if (!pcm || (bits != 8 && bits != 16)) return false;
  if (wave.channels == 0 || wave.channels > kMediaMaxChannels || wave.blockAlign != wave.channels * bits / 8) {
    return false;
  }
  const uint64_t frame = wave.blockAlign;
  const uint64_t sampleBytes = wave.dataSize - wave.dataSize % frame;
  const uint64_t suffix = size - wave.dataOffset - sampleBytes;
  if (sampleBytes >= (static_cast<uint64_t>(1) << 32) || wave.dataOffset >= (1u << 31) || suffix >= (1u << 31)) {
    return false;
  }
  layout->prefixLength = wave.dataOffset;
  layout->sampleBytes = sampleBytes;
  layout->channels = wave.channels;
  layout->bitsPerSample = bits;
  return true;
}

bool EncodeMultimedia(const uint8_t* data, size_t size, const MediaLayout& layout, MediaPacked* out,
                      const std::function<void(uint64_t)>& progress) {
  return EncodeMultimedia(data, size, layout, MediaOptions(), out, progress, nullptr);
}

bool EncodeMultimedia(const uint8_t* data, size_t size, const MediaLayout& layout, const MediaOptions& options,
                      MediaPacked* out, const std::function<void(uint64_t)>& progress, MediaStats* stats) {
  const uint32_t channels = layout.channels;
  const uint32_t bits = layout.bitsPerSample;
  if (channels == 0 || channels > kMediaMaxChannels || (bits != 8 && bits != 16)) return false;
  if (layout.prefixLength > size || layout.sampleBytes > size - layout.prefixLength) return false;
  const uint64_t suffix = size - layout.prefixLength - layout.sampleBytes;
  if (layout.prefixLength >= (1u << 31) || suffix >= (1u << 31) ||
      layout.sampleBytes >= (static_cast<uint64_t>(1) << 32)) {
    return false;
  }
  if (layout.sampleBytes % (channels * bits / 8) != 0) return false;

  MediaHeader header;
  header.prefixLength = static_cast<int32_t>(layout.prefixLength);
  header.suffixLength = static_cast<int32_t>(suffix);
  header.sampleBytes = static_cast<uint32_t>(layout.sampleBytes);
  header.channels = channels;
  header.bitsPerSample = bits;
  header.flags = bits == 16 && channels == 2 && !options.stereo ? kMediaNoStereo : 0;
  uint8_t head[kMediaHeaderSize];
  header.Store(head);

  BitWriter writer;
  // Room for the stored bytes and the samples at about half their size, which most sound packs below.
  writer.Reserve((kMediaHeaderSize + layout.prefixLength + suffix + layout.sampleBytes / 2) * 8);
  PutBytes(writer, head, kMediaHeaderSize);
  PutBytes(writer, data, layout.prefixLength);
  if (progress && layout.prefixLength > 0) progress(layout.prefixLength);
  const uint8_t* samples = data + layout.prefixLength;
  if (bits == 16) {
    // Some 200 KiB of scratch: on the heap, not on the caller's stack.
    std::unique_ptr<Encoder16> encoder(
        new Encoder16(samples, channels, layout.sampleBytes / (2 * channels), options, stats));
    encoder->Write(writer, progress);
  } else {
    Encode8(samples, layout.sampleBytes, channels, writer, progress);
  }
  PutBytes(writer, samples + layout.sampleBytes, suffix);
  if (progress && suffix > 0) progress(suffix);

  out->bytes.clear();
  writer.AppendTo(&out->bytes);
  out->crc = crc32Update(crc32Update(0xFFFFFFFFu, head, kMediaHeaderSize), data, size);
  return true;
}

}  // namespace tka
