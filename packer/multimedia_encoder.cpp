#include "packer/multimedia_encoder.h"

#include <math.h>
#include <string.h>

#include <algorithm>
#include <memory>

#include "codec/byte_context_model.h"
#include "codec/multimedia_format.h"
#include "packer/bit_writer.h"
#include "packer/range_encoder.h"
#include "packer/wave_file.h"
#include "platform/crc32.h"

namespace tka {

using namespace media;

namespace {

const uint64_t kNever = ~static_cast<uint64_t>(0);
// Residuals this large are never worth coding, and keeping them out keeps every value the decoder
// rebuilds well inside 32 bits.
const uint32_t kLargestMagnitude = 1u << 24;
// Bits charged per coefficient of the linear predictors on top of their size, so that a long predictor
// must pay for the work it gives the decoder.
const uint64_t kOrderPenaltyBits = 6;
const uint32_t kMinSplitBlock = 1152;  // the shortest block a long one is split into

uint32_t Magnitude(int32_t v) { return v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v); }
int32_t Wrap(uint32_t v) { return static_cast<int32_t>(v); }

// How a channel block's residuals are coded, and its bits with the coding's own header fields.
struct Coding {
  bool adaptive;
  uint32_t k;
  uint64_t bits;
};

uint64_t FixedBits(const int32_t* r, uint32_t n, uint32_t k) {
  uint64_t sum = static_cast<uint64_t>(n) * (2 + k);
  for (uint32_t i = 0; i < n; ++i) sum += Magnitude(r[i]) >> k;
  return sum;
}

uint64_t AdaptiveBits(const int32_t* r, uint32_t n) {
  AdaptiveParameter p;
  p.Start();
  uint64_t bits = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t size = Magnitude(r[i]);
    const uint32_t low = p.LowBits();
    bits += 2 + low + (size >> low);
    if (!p.Update(size)) return kNever;
  }
  return bits;
}

// The cheaper of the fixed parameter near its best and the adaptive coding; kNever for residuals no
// coding should carry.
Coding BestCoding(const int32_t* r, uint32_t n, bool tryAdaptive) {
  Coding best = {false, 0, kNever};
  uint64_t sum = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t size = Magnitude(r[i]);
    if (size >= kLargestMagnitude) return best;
    sum += size;
  }
  // With geometric residuals the best parameter lies near log2 of the mean magnitude.
  uint32_t k0 = 0;
  if (n > 0) {
    const uint64_t mean = sum / n;
    while (k0 < 15 && (static_cast<uint64_t>(2) << k0) <= mean) ++k0;
  }
  const uint32_t from = k0 > 0 ? k0 - 1 : 0;
  const uint32_t to = std::min<uint32_t>(15, k0 + 1);
  for (uint32_t k = from; k <= to; ++k) {
    const uint64_t bits = 1 + kParameterBits + FixedBits(r, n, k);
    if (bits < best.bits) best = {false, k, bits};
  }
  if (tryAdaptive) {
    const uint64_t adaptive = AdaptiveBits(r, n);
    if (adaptive != kNever && 1 + adaptive < best.bits) best = {true, 0, 1 + adaptive};
  }
  return best;
}

struct LinearModel {
  uint32_t order;
  uint32_t width;  // sign and magnitude bits of each coefficient
  uint32_t shift;
  int32_t coef[kMaxOrder];
};

// One channel block as it will be written.
struct ChannelPlan {
  uint64_t bits;  // the whole channel block
  bool linear;
  uint32_t fixedIndex;
  LinearModel model;
  bool preFilter;
  Coding coding;
  int32_t residual[kBlockSamples];
};

// Chooses and writes the 16-bit blocks. Scratch space lives in the object: nothing is allocated per block.
class BlockCoder {
 public:
  explicit BlockCoder(MediaStats* stats) : stats_(stats) {}

  // The cheapest channel block for samples x[0..n).
  void Plan(const int32_t* x, uint32_t n, ChannelPlan* plan);
  void WriteChannel(const ChannelPlan& plan, uint32_t n, BitWriter& writer);

 private:
  void Consider(const int32_t* r, uint32_t n, uint64_t headerBits, bool tryAdaptive, ChannelPlan* plan,
                bool* taken);
  void PlanLinear(const int32_t* x, uint32_t n, ChannelPlan* plan);
  bool Quantize(const double* lpc, uint32_t order, uint32_t precision, LinearModel* model) const;
  void LinearResidual(const int32_t* t, uint32_t n, const LinearModel& model, int32_t* r);
  const double* Window(uint32_t n);

  MediaStats* stats_;
  int32_t scratch_[kBlockSamples];
  int32_t pre_[kBlockSamples];
  int32_t t_[kBlockSamples];
  uint32_t acc_[kBlockSamples];
  double windowed_[kBlockSamples];
  std::vector<double> window_;
  uint32_t windowLength_ = 0;
};

void BlockCoder::Consider(const int32_t* r, uint32_t n, uint64_t headerBits, bool tryAdaptive, ChannelPlan* plan,
                          bool* taken) {
  *taken = false;
  const Coding coding = BestCoding(r, n, tryAdaptive);
  if (coding.bits == kNever || headerBits + coding.bits >= plan->bits) return;
  plan->bits = headerBits + coding.bits;
  plan->coding = coding;
  memcpy(plan->residual, r, n * sizeof(int32_t));
  *taken = true;
}

void BlockCoder::Plan(const int32_t* x, uint32_t n, ChannelPlan* plan) {
  plan->bits = kNever;
  plan->linear = false;
  plan->preFilter = false;
  bool taken;
  // Fixed polynomial predictors: the block starts from zeros.
  for (uint32_t index = 0; index < 4; ++index) {
    for (uint32_t i = 0; i < n; ++i) {
      const int32_t s1 = i >= 1 ? x[i - 1] : 0, s2 = i >= 2 ? x[i - 2] : 0, s3 = i >= 3 ? x[i - 3] : 0;
      int32_t p = 0;
      if (index == 1) p = s1;
      if (index == 2) p = 2 * s1 - s2;
      if (index == 3) p = 3 * s1 - 3 * s2 + s3;
      scratch_[i] = x[i] - p;
    }
    Consider(scratch_, n, 1 + kFixedIndexBits, true, plan, &taken);
    if (taken) plan->fixedIndex = index;
  }
  ThreeWayPredictor three;
  three.Start();
  for (uint32_t i = 0; i < n; ++i) {
    scratch_[i] = Wrap(static_cast<uint32_t>(x[i]) - static_cast<uint32_t>(three.Predict()));
    three.Update(x[i]);
  }
  Consider(scratch_, n, 1 + kFixedIndexBits, true, plan, &taken);
  if (taken) plan->fixedIndex = 4;
  PlanLinear(x, n, plan);
}

const double* BlockCoder::Window(uint32_t n) {
  if (windowLength_ != n) {
    // A Tukey window with half its length tapered.
    window_.assign(n, 1.0);
    const uint32_t taper = n / 4;
    for (uint32_t i = 0; i < taper; ++i) {
      const double w = 0.5 - 0.5 * cos(M_PI * (i + 0.5) / taper);
      window_[i] = w;
      window_[n - 1 - i] = w;
    }
    windowLength_ = n;
  }
  return window_.data();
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
  model->width = std::max(kMinWidth, width);
  model->shift = static_cast<uint32_t>(shift);
  return true;
}

void BlockCoder::LinearResidual(const int32_t* t, uint32_t n, const LinearModel& model, int32_t* r) {
  const uint32_t order = model.order;
  // The decoder's sum, in the same wrapping 32-bit arithmetic, one coefficient at a time over the block.
  std::fill(acc_, acc_ + n, 0u);
  for (uint32_t j = 0; j < order; ++j) {
    const uint32_t c = static_cast<uint32_t>(model.coef[j]);
    const int32_t* from = t + order - 1 - j;
    for (uint32_t i = order; i < n; ++i) acc_[i] += c * static_cast<uint32_t>(from[i - order]);
  }
  for (uint32_t i = 0; i < order && i < n; ++i) r[i] = t[i];
  for (uint32_t i = order; i < n; ++i) {
    r[i] = Wrap(static_cast<uint32_t>(t[i]) - static_cast<uint32_t>(Wrap(acc_[i]) >> model.shift));
  }
}

void BlockCoder::PlanLinear(const int32_t* x, uint32_t n, ChannelPlan* plan) {
  if (n < 16) return;
  // The decoder adds (3 * s[i-1]) >> 2 to every sample its predictor made: predict the signal before that step.
  int32_t previous = 0;
  for (uint32_t i = 0; i < n; ++i) {
    t_[i] = Wrap(static_cast<uint32_t>(x[i]) - static_cast<uint32_t>(Wrap(3u * static_cast<uint32_t>(previous)) >> 2));
    previous = t_[i];
  }
  const uint32_t maxOrder = std::min<uint32_t>(kMaxOrder, n / 8);
  const double* window = Window(n);
  for (uint32_t i = 0; i < n; ++i) windowed_[i] = t_[i] * window[i];
  double autoc[kMaxOrder + 1];
  for (uint32_t lag = 0; lag <= maxOrder; ++lag) {
    double sum = 0;
    for (uint32_t i = lag; i < n; ++i) sum += windowed_[i] * windowed_[i - lag];
    autoc[lag] = sum;
  }
  if (!(autoc[0] > 0)) return;
  autoc[0] *= 1.0 + 1e-9;  // keeps the recursion stable on pure tones
  // Levinson-Durbin: the predictors of every order and their error energies.
  double lpc[kMaxOrder][kMaxOrder];
  double error[kMaxOrder + 1];
  double current[kMaxOrder] = {0};
  double err = autoc[0];
  error[0] = err;
  uint32_t orders = 0;
  for (uint32_t i = 0; i < maxOrder; ++i) {
    double acc = autoc[i + 1];
    for (uint32_t j = 0; j < i; ++j) acc -= current[j] * autoc[i - j];
    const double reflection = acc / err;
    double next[kMaxOrder];
    for (uint32_t j = 0; j < i; ++j) next[j] = current[j] - reflection * current[i - 1 - j];
    next[i] = reflection;
    memcpy(current, next, sizeof(double) * (i + 1));
    err *= 1.0 - reflection * reflection;
    if (!(err > 0)) break;
    memcpy(lpc[i], current, sizeof(double) * (i + 1));
    error[i + 1] = err;
    orders = i + 1;
  }
  if (orders == 0) return;
  // Estimated bits per order: the residual's entropy from its error energy, the first samples sent as
  // they are, the coefficients. The few best estimates are then coded for real.
  const double rawBits = 0.5 * log2(std::max(1.0, autoc[0] / n)) + 3;
  const uint32_t kPrecision = 14;
  double estimate[kMaxOrder + 1];
  for (uint32_t p = 1; p <= orders; ++p) {
    const double perSample = 0.5 * log2(std::max(1e-3, error[p] / n)) + 2;
    estimate[p] = std::max(1.0, perSample) * (n - p) + p * (rawBits + kPrecision + 2 + kOrderPenaltyBits);
  }
  uint32_t candidates[3] = {0, 0, 0};
  for (uint32_t p = 1; p <= orders; ++p) {
    for (uint32_t c = 0; c < 3; ++c) {
      if (candidates[c] == 0 || estimate[p] < estimate[candidates[c]]) {
        for (uint32_t d = 2; d > c; --d) candidates[d] = candidates[d - 1];
        candidates[c] = p;
        break;
      }
    }
  }
  LinearModel best;
  uint64_t bestBits = kNever;
  auto tryModel = [&](const LinearModel& model) {
    LinearResidual(t_, n, model, scratch_);
    const uint64_t header = 1 + kOrderBits + kWidthBits + model.order * (model.width + kOrderPenaltyBits) +
                            kShiftBits + 1;
    const Coding coding = BestCoding(scratch_, n, false);
    if (coding.bits != kNever && header + coding.bits < bestBits) {
      bestBits = header + coding.bits;
      best = model;
    }
  };
  for (uint32_t c = 0; c < 3 && candidates[c] != 0; ++c) {
    LinearModel model;
    if (Quantize(lpc[candidates[c] - 1], candidates[c], kPrecision, &model)) tryModel(model);
  }
  if (bestBits == kNever) return;
  const uint32_t order = best.order;
  for (uint32_t precision : {10u, 12u, 15u}) {
    LinearModel model;
    if (Quantize(lpc[order - 1], order, precision, &model)) tryModel(model);
  }
  // The chosen predictor, with and without the pre-filter, by its exact price.
  LinearResidual(t_, n, best, scratch_);
  const uint64_t header = 1 + kOrderBits + kWidthBits + best.order * best.width + kShiftBits + 1;
  const uint64_t penalty = best.order * kOrderPenaltyBits;
  bool taken;
  uint64_t before = plan->bits;
  plan->bits = before == kNever ? kNever : before + penalty;  // compare with the penalty, keep exact bits
  Consider(scratch_, n, header, true, plan, &taken);
  bool linear = taken;
  bool preFilter = false;
  int32_t previousRead = 0;
  for (uint32_t i = 0; i < n; ++i) {
    pre_[i] = Wrap(static_cast<uint32_t>(scratch_[i]) - static_cast<uint32_t>(previousRead >> 1));
    previousRead = pre_[i];
  }
  Consider(pre_, n, header, true, plan, &taken);
  if (taken) {
    linear = true;
    preFilter = true;
  }
  if (linear) {
    plan->linear = true;
    plan->model = best;
    plan->preFilter = preFilter;
  } else {
    plan->bits = before;
  }
}

void PutResidual(BitWriter& writer, int32_t value, uint32_t low) {
  const uint32_t size = Magnitude(value);
  const uint32_t sign = value < 0 ? 1 : 0;
  const uint32_t q = size >> low;
  const uint32_t total = 2 + q + low;
  if (total <= 32) {
    const uint32_t lowBits = low == 0 ? 0 : size & ((1u << low) - 1);
    writer.Put((sign << (total - 1)) | (1u << low) | lowBits, total);
    return;
  }
  writer.Put(sign, 1);
  for (uint32_t left = q; left > 0;) {
    const uint32_t step = std::min<uint32_t>(left, 32);
    writer.Put(0, step);
    left -= step;
  }
  writer.Put(1, 1);
  if (low > 0) writer.Put(size & ((1u << low) - 1), low);
}

void BlockCoder::WriteChannel(const ChannelPlan& plan, uint32_t n, BitWriter& writer) {
  writer.Put(plan.linear ? 1 : 0, 1);
  if (!plan.linear) {
    writer.Put(plan.fixedIndex, kFixedIndexBits);
    if (stats_ != nullptr) ++stats_->fixedPredictor[plan.fixedIndex];
  } else {
    const LinearModel& m = plan.model;
    writer.Put(m.order - 1, kOrderBits);
    writer.Put(m.width, kWidthBits);
    for (uint32_t j = 0; j < m.order; ++j) {
      writer.Put(m.coef[j] < 0 ? 1 : 0, 1);
      writer.Put(Magnitude(m.coef[j]), m.width - 1);
    }
    writer.Put(m.shift, kShiftBits);
    writer.Put(plan.preFilter ? 1 : 0, 1);
    if (stats_ != nullptr) {
      ++stats_->linearPredictor;
      stats_->preFilter += plan.preFilter ? 1 : 0;
      stats_->largestOrder = std::max(stats_->largestOrder, m.order);
    }
  }
  writer.Put(plan.coding.adaptive ? 1 : 0, 1);
  if (stats_ != nullptr) ++(plan.coding.adaptive ? stats_->adaptiveCoding : stats_->fixedCoding);
  if (plan.coding.adaptive) {
    AdaptiveParameter p;
    p.Start();
    for (uint32_t i = 0; i < n; ++i) {
      PutResidual(writer, plan.residual[i], p.LowBits());
      p.Update(Magnitude(plan.residual[i]));
    }
  } else {
    writer.Put(plan.coding.k, kParameterBits);
    for (uint32_t i = 0; i < n; ++i) PutResidual(writer, plan.residual[i], plan.coding.k);
  }
}

// The 16-bit samples, block by block. Each span of the longest block length is planned whole and, level by
// level, as halves; the cheaper of a span and its two halves is written.
class Encoder16 {
 public:
  Encoder16(const uint8_t* samples, uint32_t channels, uint64_t frames, const MediaOptions& options,
            MediaStats* stats)
      : samples_(samples), channels_(channels), frames_(frames), options_(options), stats_(stats), coder_(stats) {
    stereo_ = channels == 2 && options.stereo;
    const uint32_t signals = stereo_ ? 4 : channels;
    for (uint32_t c = 0; c < signals; ++c) signal_.emplace_back(kBlockSamples);
    const uint32_t levels = options.variableBlocks ? kLevels : 1;
    nodes_.resize((1u << levels) - 1);
    for (Node& node : nodes_) {
      for (uint32_t c = 0; c < signals; ++c) node.plans.emplace_back(new ChannelPlan);
    }
    levels_ = levels;
  }

  void Write(BitWriter& writer, const std::function<void(uint64_t)>& progress) {
    uint64_t frame = 0;
    while (frame < frames_) {
      const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(kBlockSamples, frames_ - frame));
      PlanSpan(frame, n, n == kBlockSamples, 0, 0);
      WriteSpan(0, 0, writer);
      frame += n;
      if (progress) progress(static_cast<uint64_t>(n) * channels_ * 2);
    }
  }

 private:
  static const uint32_t kLevels = 3;  // 4608, 2304 and 1152 samples

  struct Node {
    std::vector<std::unique_ptr<ChannelPlan>> plans;  // one per coded signal
    uint32_t n;
    bool full;   // no explicit length
    uint32_t mode;
    bool split;  // written as its two halves
  };
  Node& At(uint32_t level, uint32_t index) { return nodes_[(1u << level) - 1 + index]; }

  // The bits of the cheapest way to write frames [frame, frame + n).
  uint64_t PlanSpan(uint64_t frame, uint32_t n, bool full, uint32_t level, uint32_t index) {
    Node& node = At(level, index);
    node.n = n;
    node.full = full;
    node.split = false;
    Load(frame, n);
    const uint64_t whole = PlanBlock(n, node) + (full ? 0 : kBlockLengthBits);
    const uint32_t half = n / 2;
    if (level + 1 >= levels_ || half < kMinSplitBlock || n % 2 != 0) return whole;
    const uint64_t split = PlanSpan(frame, half, false, level + 1, 2 * index) +
                           PlanSpan(frame + half, half, false, level + 1, 2 * index + 1);
    if (split >= whole) return whole;
    node.split = true;
    return split;
  }

  void WriteSpan(uint32_t level, uint32_t index, BitWriter& writer) {
    Node& node = At(level, index);
    if (node.split) {
      WriteSpan(level + 1, 2 * index, writer);
      WriteSpan(level + 1, 2 * index + 1, writer);
      return;
    }
    writer.Put(node.full ? 0 : 1, 1);
    writer.Put(node.mode, kStereoModeBits);
    if (!node.full) writer.Put(node.n, kBlockLengthBits);
    if (stats_ != nullptr) {
      ++stats_->blocks;
      stats_->explicitLengthBlocks += node.full ? 0 : 1;
      if (stereo_) ++stats_->stereoMode[node.mode];
    }
    for (uint32_t c = 0; c < channels_; ++c) {
      coder_.WriteChannel(*node.plans[stereo_ ? kPairs[node.mode][c] : c], node.n, writer);
    }
  }

  void Load(uint64_t frame, uint32_t n) {
    const uint8_t* p = samples_ + frame * channels_ * 2;
    for (uint32_t i = 0; i < n; ++i) {
      for (uint32_t c = 0; c < channels_; ++c, p += 2) {
        signal_[c][i] = static_cast<int16_t>(p[0] | (p[1] << 8));
      }
    }
    if (stereo_) {
      // Side (left - right) and mid ((left + right) >> 1, whose lost bit the side carries).
      for (uint32_t i = 0; i < n; ++i) {
        const int32_t l = signal_[0][i], r = signal_[1][i];
        signal_[2][i] = l - r;
        signal_[3][i] = (l + r) >> 1;
      }
    }
  }

  // Modes as the signals coded for channel a and channel b: 0 left/right, 1 left/side, 2 right/side,
  // 3 mid/side.
  static constexpr uint32_t kPairs[kStereoModes][2] = {{0, 1}, {0, 2}, {1, 2}, {3, 2}};

  // Plans every coded signal of the loaded block; its bits with the block header but no explicit length.
  uint64_t PlanBlock(uint32_t n, Node& node) {
    uint64_t bits = 1 + kStereoModeBits;
    for (size_t c = 0; c < signal_.size(); ++c) coder_.Plan(signal_[c].data(), n, node.plans[c].get());
    node.mode = 0;
    if (!stereo_) {
      for (size_t c = 0; c < signal_.size(); ++c) bits += node.plans[c]->bits;
      return bits;
    }
    uint64_t best = kNever;
    for (uint32_t m = 0; m < kStereoModes; ++m) {
      const uint64_t cost = node.plans[kPairs[m][0]]->bits + node.plans[kPairs[m][1]]->bits;
      if (cost < best) {
        best = cost;
        node.mode = m;
      }
    }
    return bits + best;
  }

  const uint8_t* samples_;
  uint32_t channels_;
  uint64_t frames_;
  MediaOptions options_;
  MediaStats* stats_;
  bool stereo_;
  uint32_t levels_;
  std::vector<std::vector<int32_t>> signal_;
  std::vector<Node> nodes_;
  BlockCoder coder_;
};

constexpr uint32_t Encoder16::kPairs[kStereoModes][2];

// The 8-bit samples: every residual range-coded under its channel's model, in the context of the residual
// before it (the channel's own, or with two channels the one coded last).
void Encode8(const uint8_t* samples, uint64_t count, uint32_t channels, BitWriter& writer,
             const std::function<void(uint64_t)>& progress) {
  std::vector<std::unique_ptr<ByteContextModel>> models;
  std::vector<SampleSelector> selectors(channels);
  std::vector<uint32_t> context(channels, 0);
  for (uint32_t c = 0; c < channels; ++c) {
    models.emplace_back(new ByteContextModel);
    models.back()->Create(kModelIncrement, kModelLimit);
    models.back()->Reset();
    selectors[c].Reset();
  }
  std::vector<uint8_t> stream;
  stream.reserve(count + 16);
  RangeEncoder coder(&stream);
  coder.Start();
  const bool shared = channels == 2;
  uint32_t last = 0;
  const uint64_t kStep = 1 << 16;
  for (uint64_t i = 0; i < count;) {
    const uint64_t begin = i;
    const uint64_t end = std::min(count, i + kStep);
    for (uint32_t c = static_cast<uint32_t>(i % channels); i < end; ++i) {
      SampleSelector& selector = selectors[c];
      const uint32_t v = samples[i];
      const uint32_t r = (v - selector.Predict()) & 0xFF;
      coder.EncodeByte(*models[c], shared ? last : context[c], r);
      context[c] = r;
      last = r;
      selector.Update(v);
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
  if (wave.channels == 0 || wave.channels > kMaxChannels || wave.blockAlign != wave.channels * bits / 8) {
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
  if (channels == 0 || channels > kMaxChannels || (bits != 8 && bits != 16)) return false;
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
  header.channels = static_cast<uint8_t>(channels);
  header.bitsPerSample = static_cast<uint8_t>(bits);
  header.flags = bits == 16 && channels == 2 && !options.stereo ? kFlagNoStereo : 0;
  uint8_t head[kHeaderSize];
  header.Write(head);

  BitWriter writer;
  PutBytes(writer, head, kHeaderSize);
  PutBytes(writer, data, layout.prefixLength);
  if (progress && layout.prefixLength > 0) progress(layout.prefixLength);
  const uint8_t* samples = data + layout.prefixLength;
  if (bits == 16) {
    Encoder16 encoder(samples, channels, layout.sampleBytes / (2 * channels), options, stats);
    encoder.Write(writer, progress);
  } else {
    Encode8(samples, layout.sampleBytes, channels, writer, progress);
  }
  PutBytes(writer, samples + layout.sampleBytes, suffix);
  if (progress && suffix > 0) progress(suffix);

  out->bytes.clear();
  writer.AppendTo(&out->bytes);
  out->crc = crc32Update(crc32Update(0xFFFFFFFFu, head, kHeaderSize), data, size);
  return true;
}

}  // namespace tka
