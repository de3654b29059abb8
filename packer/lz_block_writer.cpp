#include "packer/lz_block_writer.h"

#include <math.h>
#include <string.h>

#include <algorithm>
#include <queue>
#include <utility>

#include "packer/prefix_code_builder.h"

namespace tka {

namespace {

const uint32_t kUnreachable = 1u << 28;
// Steps coded and cut at a time: bounds the memory of a long run.
const size_t kChunkSteps = 1u << 18;

// ---- Symbol counts and table lengths of a block ----

struct Histogram {
  uint32_t main[kLzMainSymbols];
  uint32_t rep[kLzRepLengthSymbols];
  uint32_t dist[kLzDistanceSymbols];

  void Clear() { memset(this, 0, sizeof(*this)); }
  void Add(const LzCoded& c) {
    ++main[c.main];
    if (c.IsRepeat()) ++rep[c.repLength];
    if (c.IsLong()) ++dist[c.slot];
  }
  void Add(const Histogram& o) {
    for (uint32_t s = 0; s < kLzMainSymbols; ++s) main[s] += o.main[s];
    for (uint32_t s = 0; s < kLzRepLengthSymbols; ++s) rep[s] += o.rep[s];
    for (uint32_t s = 0; s < kLzDistanceSymbols; ++s) dist[s] += o.dist[s];
  }
};

Histogram CountSteps(const LzCoded* coded, size_t count) {
  Histogram h;
  h.Clear();
  for (size_t i = 0; i < count; ++i) h.Add(coded[i]);
  return h;
}

uint64_t OptimalLengths(const uint32_t* frequencies, uint32_t count, uint32_t* lengths) {
  return PrefixCodeBuilder::OptimalLengths(frequencies, count, kLzCodeWidth, lengths);
}

// ---- The delta scheme ----

// The code for lengths[i] after lengths[i - 1], and its bits with the new length that may follow.
const LzDeltaCode& DeltaCode(const uint32_t* lengths, uint32_t i) {
  return LzDeltaCodeFor(static_cast<int32_t>(lengths[i]) - static_cast<int32_t>(lengths[i - 1]));
}

uint32_t DeltaCodeBits(const LzDeltaCode& c) { return c.bits + (c.step == kLzDeltaNew ? kLzDeltaLengthBits : 0); }

uint32_t DeltaBits(const uint32_t* lengths, uint32_t count) {
  uint32_t bits = kLzDeltaLengthBits;
  for (uint32_t i = 1; i < count; ++i) bits += DeltaCodeBits(DeltaCode(lengths, i));
  return bits;
}

void PutDelta(BitWriter& w, const uint32_t* lengths, uint32_t count) {
  w.Put(lengths[0], kLzDeltaLengthBits);
  for (uint32_t i = 1; i < count; ++i) {
    const LzDeltaCode& c = DeltaCode(lengths, i);
    w.Put(c.code, c.bits);
    if (c.step == kLzDeltaNew) w.Put(lengths[i], kLzDeltaLengthBits);
  }
}

// ---- The pre-code scheme ----

// One pre-code symbol with its extra bits: a length, or a run (the previous length repeated, or zeros).
struct PreRun {
  uint8_t symbol;
  uint8_t extra;
};

uint32_t RunExtraBits(uint32_t symbol) { return symbol < kLzRunPrevious ? 0 : LzRunOf(symbol).extraBits; }

// The cheapest pre-code symbols for one table's lengths when symbol c costs cost[c] bits (kUnreachable:
// not available). The decoder cuts a run that passes the end of the table, so a short tail of zeros or
// repeats can still go out as one run. Returns the bits, extra bits included, or kUnreachable.
uint32_t ParseRuns(const uint32_t* lengths, uint32_t count, const uint32_t* cost, std::vector<PreRun>* out) {
  uint32_t best[kLzMainSymbols + 1];
  uint32_t span[kLzMainSymbols];
  PreRun choice[kLzMainSymbols];
  uint32_t same[kLzMainSymbols];  // equal lengths from i on
  for (uint32_t i = count; i-- > 0;) same[i] = i + 1 < count && lengths[i + 1] == lengths[i] ? same[i + 1] + 1 : 1;
  best[count] = 0;
  for (uint32_t i = count; i-- > 0;) {
    uint32_t bestBits = kUnreachable;
    const auto consider = [&](uint32_t bits, uint32_t symbol, uint32_t extra, uint32_t run) {
      if (bits < bestBits) {
        bestBits = bits;
        choice[i] = {static_cast<uint8_t>(symbol), static_cast<uint8_t>(extra)};
        span[i] = run;
      }
    };
    const uint32_t length = lengths[i];
    const uint32_t run = same[i];
    const bool toEnd = i + run == count;
    if (cost[length] < kUnreachable && best[i + 1] < kUnreachable) consider(cost[length] + best[i + 1], length, 0, 1);
    const LzPreCodeRun zeros = LzRunOf(kLzRunZeros);
    if (length == 0 && cost[kLzRunZeros] < kUnreachable) {
      const uint32_t c = cost[kLzRunZeros] + zeros.extraBits;
      for (uint32_t r = zeros.shortest; r <= std::min(zeros.Longest(), run); ++r) {
        if (best[i + r] < kUnreachable) consider(c + best[i + r], kLzRunZeros, r - zeros.shortest, r);
      }
      if (toEnd && run < zeros.shortest) consider(c, kLzRunZeros, 0, run);
    }
    const LzPreCodeRun longZeros = LzRunOf(kLzRunLongZeros);
    if (length == 0 && cost[kLzRunLongZeros] < kUnreachable) {
      // The longest run, or one that leaves a tail of the zeros short enough for the shorter run.
      const uint32_t c = cost[kLzRunLongZeros] + longZeros.extraBits;
      const uint32_t longest = std::min(longZeros.Longest(), run);
      for (uint32_t r = longest; r >= longZeros.shortest && r + zeros.Longest() >= longest; --r) {
        if (best[i + r] < kUnreachable) consider(c + best[i + r], kLzRunLongZeros, r - longZeros.shortest, r);
      }
      if (toEnd && run < longZeros.shortest) consider(c, kLzRunLongZeros, 0, run);
    }
    const LzPreCodeRun previous = LzRunOf(kLzRunPrevious);
    if (i > 0 && lengths[i - 1] == length && cost[kLzRunPrevious] < kUnreachable) {
      const uint32_t c = cost[kLzRunPrevious] + previous.extraBits;
      for (uint32_t r = previous.shortest; r <= std::min(previous.Longest(), run); ++r) {
        if (best[i + r] < kUnreachable) consider(c + best[i + r], kLzRunPrevious, r - previous.shortest, r);
      }
      if (toEnd && run < previous.shortest) consider(c, kLzRunPrevious, 0, run);
    }
    best[i] = bestBits;
  }
  if (best[0] >= kUnreachable) return kUnreachable;
  if (out != nullptr) {
    for (uint32_t i = 0; i < count; i += span[i]) out->push_back(choice[i]);
  }
  return best[0];
}

// The pre-code and the runs of the tables it describes, in table order.
struct PreCodePlan {
  uint32_t bits = kUnreachable;  // pre-code lengths and every run with its extra bits
  uint32_t lengths[kLzPreCodeSymbols];
  std::vector<PreRun> runs;
};

struct TableRef {
  const uint32_t* lengths;
  uint32_t count;
};

// The runs depend on what the pre-code symbols cost and the pre-code on how often the runs use them:
// parse with the costs of the last pre-code, build the pre-code the parse calls for, and keep the
// cheapest pair seen, for a few rounds.
void PlanPreCode(const TableRef* tables, size_t tableCount, uint32_t rounds, PreCodePlan* plan) {
  uint32_t cost[kLzPreCodeSymbols];
  for (uint32_t c = 0; c < kLzPreCodeSymbols; ++c) cost[c] = c < kLzRunPrevious ? 4 : 3;
  std::vector<PreRun> runs;
  plan->bits = kUnreachable;
  for (uint32_t round = 0; round < rounds; ++round) {
    runs.clear();
    for (size_t t = 0; t < tableCount; ++t) ParseRuns(tables[t].lengths, tables[t].count, cost, &runs);
    uint32_t frequencies[kLzPreCodeSymbols] = {0};
    for (const PreRun& r : runs) ++frequencies[r.symbol];
    uint32_t lengths[kLzPreCodeSymbols];
    PrefixCodeBuilder::OptimalLengths(frequencies, kLzPreCodeSymbols, kLzPreCodeWidth, lengths);
    uint32_t bits = kLzPreCodeSymbols * kLzPreCodeLengthBits;
    for (const PreRun& r : runs) bits += lengths[r.symbol] + RunExtraBits(r.symbol);
    if (bits >= plan->bits) break;
    plan->bits = bits;
    memcpy(plan->lengths, lengths, sizeof(lengths));
    plan->runs.swap(runs);
    // Symbols the pre-code left out may still pay in the next parse; price them as a long code.
    for (uint32_t c = 0; c < kLzPreCodeSymbols; ++c) cost[c] = lengths[c] != 0 ? lengths[c] : kLzPreCodeWidth + 1;
  }
}

void PutPreCode(BitWriter& w, const PreCodePlan& plan) {
  PrefixCodeBuilder preCode;
  preCode.SetLengths(std::vector<uint32_t>(plan.lengths, plan.lengths + kLzPreCodeSymbols));
  for (uint32_t l : plan.lengths) w.Put(l, kLzPreCodeLengthBits);
  for (const PreRun& r : plan.runs) {
    preCode.Put(w, r.symbol);
    w.Put(r.extra, RunExtraBits(r.symbol));
  }
}

// ---- Pricing for the block cuts: one main table, either scheme, no low-bits table ----

uint64_t EstimateBits(const Histogram& h, uint32_t preCodeRounds) {
  uint32_t main[kLzMainSymbols], rep[kLzRepLengthSymbols], dist[kLzDistanceSymbols];
  uint64_t bits = kLzNormalHeaderBits + 1;
  bits += OptimalLengths(h.main, kLzMainSymbols, main);
  bits += OptimalLengths(h.rep, kLzRepLengthSymbols, rep);
  bits += OptimalLengths(h.dist, kLzDistanceSymbols, dist);
  const uint32_t delta = DeltaBits(main, kLzMainSymbols) + DeltaBits(rep, kLzRepLengthSymbols) +
                         DeltaBits(dist, kLzDistanceSymbols);
  const TableRef tables[3] = {{main, kLzMainSymbols}, {rep, kLzRepLengthSymbols}, {dist, kLzDistanceSymbols}};
  PreCodePlan plan;
  PlanPreCode(tables, 3, preCodeRounds, &plan);
  return bits + std::min(delta, plan.bits);
}

// ---- A block's full plan ----

struct BlockPlan {
  uint32_t symbols = 0;
  uint32_t main1[kLzMainSymbols];
  uint32_t main2[kLzMainSymbols];
  uint32_t rep[kLzRepLengthSymbols];
  uint32_t dist[kLzDistanceSymbols];
  bool lowBits = false;
  uint32_t lowWidth = 0;
  uint32_t low[kLzLowBitsSymbols];
  bool twoTables = false;
  uint32_t threshold = 0;
  bool delta = false;
  PreCodePlan pre;
  uint64_t bits = 0;
};

// x log2 x for the counts of one block.
double XLogX(uint32_t x) {
  static const std::vector<double> table = [] {
    std::vector<double> t(kLzBlockSymbols + 1, 0.0);
    for (uint32_t i = 1; i <= kLzBlockSymbols; ++i) t[i] = i * log2(static_cast<double>(i));
    return t;
  }();
  return table[x];
}

// Thresholds worth pricing exactly: the few that split the main symbols into the two groups of least
// entropy (table descriptions aside).
std::vector<uint32_t> ThresholdCandidates(const LzCoded* coded, size_t count, size_t wanted) {
  // The symbols that follow each previous symbol, grouped by the previous symbol.
  uint32_t start[kLzMainSymbols + 1] = {0};
  for (size_t j = 1; j < count; ++j) ++start[coded[j - 1].main + 1];
  for (uint32_t s = 0; s < kLzMainSymbols; ++s) start[s + 1] += start[s];
  std::vector<uint16_t> following(count - 1);
  uint32_t fill[kLzMainSymbols];
  memcpy(fill, start, sizeof(fill));
  for (size_t j = 1; j < count; ++j) following[fill[coded[j - 1].main]++] = coded[j].main;

  uint32_t first[kLzMainSymbols] = {0}, second[kLzMainSymbols] = {0};
  ++first[coded[0].main];
  for (size_t j = 1; j < count; ++j) ++second[coded[j].main];
  double sumFirst = XLogX(1), sumSecond = 0;
  for (uint32_t s = 0; s < kLzMainSymbols; ++s) sumSecond += XLogX(second[s]);
  uint32_t inFirst = 1, inSecond = static_cast<uint32_t>(count - 1);
  std::vector<std::pair<double, uint32_t>> scored;
  for (uint32_t t = 0; t < kLzMainSymbols && inSecond != 0; ++t) {
    if (start[t] == start[t + 1]) continue;
    for (uint32_t k = start[t]; k < start[t + 1]; ++k) {
      const uint32_t s = following[k];
      sumFirst += XLogX(first[s] + 1) - XLogX(first[s]);
      sumSecond += XLogX(second[s] - 1) - XLogX(second[s]);
      ++first[s];
      --second[s];
    }
    inFirst += start[t + 1] - start[t];
    inSecond -= start[t + 1] - start[t];
    if (inSecond == 0) continue;
    const double bits = XLogX(inFirst) - sumFirst + XLogX(inSecond) - sumSecond;
    scored.push_back(std::make_pair(bits, t));
  }
  const size_t keep = std::min(wanted, scored.size());
  std::partial_sort(scored.begin(), scored.begin() + keep, scored.end());
  std::vector<uint32_t> out;
  for (size_t i = 0; i < keep; ++i) out.push_back(scored[i].second);
  return out;
}

void PlanBlock(const LzCoded* coded, size_t count, uint32_t level, BlockPlan* plan) {
  plan->symbols = static_cast<uint32_t>(count);
  const Histogram h = CountSteps(coded, count);
  uint64_t extraBits = 0;
  uint32_t lowFrequencies[kLzLowBitsSymbols] = {0};
  uint32_t lowUses = 0;
  for (size_t i = 0; i < count; ++i) {
    const LzCoded& c = coded[i];
    extraBits += c.mainBits;
    if (c.IsRepeat()) extraBits += c.repBits;
    if (c.IsLong()) {
      extraBits += c.slotBits;
      if (c.slotBits >= kLzLowBits) {
        ++lowFrequencies[c.slotExtra & (kLzLowBitsSymbols - 1)];
        ++lowUses;
      }
    }
  }
  const uint32_t rounds = level >= 3 ? 6 : 3;

  // One main table.
  const uint64_t repBits = OptimalLengths(h.rep, kLzRepLengthSymbols, plan->rep);
  const uint64_t distBits = OptimalLengths(h.dist, kLzDistanceSymbols, plan->dist);
  const uint64_t mainBits = OptimalLengths(h.main, kLzMainSymbols, plan->main1);
  const uint32_t repDelta = DeltaBits(plan->rep, kLzRepLengthSymbols);
  const uint32_t distDelta = DeltaBits(plan->dist, kLzDistanceSymbols);
  const uint32_t delta = DeltaBits(plan->main1, kLzMainSymbols) + repDelta + distDelta;
  const TableRef tables[3] = {
      {plan->main1, kLzMainSymbols}, {plan->rep, kLzRepLengthSymbols}, {plan->dist, kLzDistanceSymbols}};
  PlanPreCode(tables, 3, rounds, &plan->pre);
  plan->delta = delta < plan->pre.bits;
  uint64_t best = 1 + std::min(delta, plan->pre.bits) + mainBits;

  // Two main tables, for the most promising thresholds.
  if (count >= 2) {
    uint32_t first[kLzMainSymbols], second[kLzMainSymbols];
    uint32_t lengths1[kLzMainSymbols], lengths2[kLzMainSymbols];
    // The fastest level prices only the most promising threshold (the second one seldom wins).
    const size_t wanted = level == 1 ? 1 : 1 + level;
    for (uint32_t threshold : ThresholdCandidates(coded, count, wanted)) {
      memset(first, 0, sizeof(first));
      memset(second, 0, sizeof(second));
      uint32_t previous = threshold;
      for (size_t i = 0; i < count; ++i) {
        ++(previous <= threshold ? first : second)[coded[i].main];
        previous = coded[i].main;
      }
      uint64_t bits = kLzThresholdBits + repDelta + distDelta;
      bits += OptimalLengths(first, kLzMainSymbols, lengths1);
      bits += OptimalLengths(second, kLzMainSymbols, lengths2);
      if (bits >= best) continue;
      const TableRef mains[2] = {{lengths1, kLzMainSymbols}, {lengths2, kLzMainSymbols}};
      PreCodePlan pre;
      PlanPreCode(mains, 2, rounds, &pre);
      bits += pre.bits;
      if (bits >= best) continue;
      best = bits;
      plan->twoTables = true;
      plan->threshold = threshold;
      memcpy(plan->main1, lengths1, sizeof(lengths1));
      memcpy(plan->main2, lengths2, sizeof(lengths2));
      plan->pre = std::move(pre);
    }
  }

  // The low-bits table: a shorter length limit makes its description narrower.
  uint64_t lowBest = static_cast<uint64_t>(kLzLowBits) * lowUses;
  if (lowUses != 0) {
    uint32_t lengths[kLzLowBitsSymbols];
    for (uint32_t limit = kLzCodeWidth; limit > kLzLowBits; --limit) {
      const uint64_t symbolBits = PrefixCodeBuilder::OptimalLengths(lowFrequencies, kLzLowBitsSymbols, limit, lengths);
      const uint32_t width = *std::max_element(lengths, lengths + kLzLowBitsSymbols);
      const uint64_t bits = kLzLowBitsWidthBits + kLzLowBitsSymbols * width + symbolBits;
      if (bits < lowBest) {
        lowBest = bits;
        plan->lowBits = true;
        plan->lowWidth = width;
        memcpy(plan->low, lengths, sizeof(lengths));
      }
    }
  }
  extraBits = extraBits - static_cast<uint64_t>(kLzLowBits) * lowUses + lowBest;
  plan->bits = kLzNormalHeaderBits + best + repBits + distBits + extraBits;
}

PrefixCodeBuilder CodeOf(const uint32_t* lengths, uint32_t count) {
  PrefixCodeBuilder code;
  code.SetLengths(std::vector<uint32_t>(lengths, lengths + count));
  return code;
}

void WriteBlock(const BlockPlan& plan, const LzCoded* coded, BitWriter& w) {
  w.Put(kLzNormalBlock, 1);
  w.Put(plan.symbols, kLzBlockCountBits);
  w.Put(plan.lowBits ? 1 : 0, 1);
  PrefixCodeBuilder low;
  if (plan.lowBits) {
    w.Put(plan.lowWidth, kLzLowBitsWidthBits);
    for (uint32_t l : plan.low) w.Put(l, plan.lowWidth);
    low = CodeOf(plan.low, kLzLowBitsSymbols);
  }
  w.Put(plan.twoTables ? 1 : 0, 1);
  if (plan.twoTables) {
    w.Put(plan.threshold, kLzThresholdBits);
    PutPreCode(w, plan.pre);
    PutDelta(w, plan.rep, kLzRepLengthSymbols);
    PutDelta(w, plan.dist, kLzDistanceSymbols);
  } else if (plan.delta) {
    w.Put(kLzDeltaScheme, 1);
    PutDelta(w, plan.main1, kLzMainSymbols);
    PutDelta(w, plan.rep, kLzRepLengthSymbols);
    PutDelta(w, plan.dist, kLzDistanceSymbols);
  } else {
    w.Put(kLzPreCodeScheme, 1);
    PutPreCode(w, plan.pre);
  }

  const PrefixCodeBuilder main1 = CodeOf(plan.main1, kLzMainSymbols);
  const PrefixCodeBuilder main2 = plan.twoTables ? CodeOf(plan.main2, kLzMainSymbols) : PrefixCodeBuilder();
  const PrefixCodeBuilder rep = CodeOf(plan.rep, kLzRepLengthSymbols);
  const PrefixCodeBuilder dist = CodeOf(plan.dist, kLzDistanceSymbols);
  uint32_t previous = plan.threshold;
  for (uint32_t i = 0; i < plan.symbols; ++i) {
    const LzCoded& c = coded[i];
    (!plan.twoTables || previous <= plan.threshold ? main1 : main2).Put(w, c.main);
    previous = c.main;
    w.Put(c.mainExtra, c.mainBits);
    if (c.IsRepeat()) {
      rep.Put(w, c.repLength);
      w.Put(c.repExtra, c.repBits);
    } else if (c.IsLong()) {
      dist.Put(w, c.slot);
      if (plan.lowBits && c.slotBits >= kLzLowBits) {
        w.Put(c.slotExtra >> kLzLowBits, c.slotBits - kLzLowBits);
        low.Put(w, c.slotExtra & (kLzLowBitsSymbols - 1));
      } else {
        w.Put(c.slotExtra, c.slotBits);
      }
    }
  }
}

// ---- Block cuts ----

const uint32_t kEstimateRounds = 2;

// Even cuts no longer than a block allows.
std::vector<uint32_t> EvenCuts(size_t count) {
  std::vector<uint32_t> cuts;
  const size_t blocks = (count + kLzBlockSymbols - 1) / kLzBlockSymbols;
  for (size_t b = 0; b < blocks; ++b) {
    cuts.push_back(static_cast<uint32_t>((count * (b + 1)) / blocks - (count * b) / blocks));
  }
  return cuts;
}

struct Segment {
  uint32_t size;
  uint32_t version;
  int32_t previous, next;  // neighbours, -1 at the ends
  bool alive;
  uint64_t bits;
  Histogram histogram;
};

struct Merge {
  int64_t gain;
  int32_t left, right;
  uint32_t leftVersion, rightVersion;
  uint64_t bits;
  bool operator<(const Merge& o) const { return gain != o.gain ? gain < o.gain : left > o.left; }
};

// Segments of a fixed size, merged greedily: always the neighbouring pair whose merge saves the most
// estimated bits, while any merge saves bits.
std::vector<uint32_t> MergeSegments(const LzCoded* coded, size_t count, uint32_t segment) {
  std::vector<Segment> segments;
  for (size_t begin = 0; begin < count; begin += segment) {
    Segment s;
    s.size = static_cast<uint32_t>(std::min<size_t>(segment, count - begin));
    s.version = 0;
    s.previous = static_cast<int32_t>(segments.size()) - 1;
    s.next = static_cast<int32_t>(segments.size()) + 1;
    s.alive = true;
    s.histogram = CountSteps(coded + begin, s.size);
    s.bits = EstimateBits(s.histogram, kEstimateRounds);
    segments.push_back(s);
  }
  segments.back().next = -1;

  std::priority_queue<Merge> queue;
  Histogram joined;
  const auto offer = [&](int32_t left, int32_t right) {
    if (left < 0 || right < 0) return;
    const Segment& a = segments[left];
    const Segment& b = segments[right];
    if (a.size + b.size > kLzBlockSymbols) return;
    joined = a.histogram;
    joined.Add(b.histogram);
    const uint64_t bits = EstimateBits(joined, kEstimateRounds);
    const int64_t gain = static_cast<int64_t>(a.bits + b.bits) - static_cast<int64_t>(bits);
    if (gain > 0) queue.push({gain, left, right, a.version, b.version, bits});
  };
  for (size_t i = 0; i + 1 < segments.size(); ++i) offer(static_cast<int32_t>(i), static_cast<int32_t>(i + 1));
  while (!queue.empty()) {
    const Merge m = queue.top();
    queue.pop();
    Segment& a = segments[m.left];
    Segment& b = segments[m.right];
    if (!a.alive || !b.alive || a.version != m.leftVersion || b.version != m.rightVersion) continue;
    a.histogram.Add(b.histogram);
    a.size += b.size;
    a.bits = m.bits;
    ++a.version;
    b.alive = false;
    a.next = b.next;
    if (b.next >= 0) segments[b.next].previous = m.left;
    offer(a.previous, m.left);
    offer(m.left, a.next);
  }
  std::vector<uint32_t> cuts;
  for (int32_t i = 0; i >= 0; i = segments[i].next) cuts.push_back(segments[i].size);
  return cuts;
}

// Each cut in turn moves to the cheapest of the positions within reach either way (in the given number
// of steps), pricing the two blocks beside it.
void RefineCuts(const LzCoded* coded, uint32_t reach, uint32_t steps, std::vector<uint32_t>* cuts) {
  const int64_t stride = std::max<int64_t>(1, reach / steps);
  size_t begin = 0;
  for (size_t b = 0; b + 1 < cuts->size(); ++b) {
    const size_t cut = begin + (*cuts)[b];
    const size_t end = cut + (*cuts)[b + 1];
    const auto price = [&](size_t at) {
      return EstimateBits(CountSteps(coded + begin, at - begin), kEstimateRounds) +
             EstimateBits(CountSteps(coded + at, end - at), kEstimateRounds);
    };
    uint64_t bestBits = price(cut);
    size_t bestCut = cut;
    for (int64_t d = -static_cast<int64_t>(reach); d <= static_cast<int64_t>(reach); d += stride) {
      const int64_t at = static_cast<int64_t>(cut) + d;
      if (d == 0 || at <= static_cast<int64_t>(begin) || at >= static_cast<int64_t>(end)) continue;
      if (static_cast<size_t>(at) - begin > kLzBlockSymbols || end - static_cast<size_t>(at) > kLzBlockSymbols) {
        continue;
      }
      const uint64_t bits = price(static_cast<size_t>(at));
      if (bits < bestBits) {
        bestBits = bits;
        bestCut = static_cast<size_t>(at);
      }
    }
    (*cuts)[b] = static_cast<uint32_t>(bestCut - begin);
    (*cuts)[b + 1] = static_cast<uint32_t>(end - bestCut);
    begin = bestCut;
  }
}

}  // namespace

LzBlockWriter::LzBlockWriter(uint32_t level, const LzDistanceSlots& slots)
    : level_(level < 1 ? 1 : level > 4 ? 4 : level), slots_(slots) {}

std::vector<uint32_t> LzBlockWriter::ChooseCuts(const LzCoded* coded, size_t count) const {
  // Level 1 cuts evenly; from level 2 segments merge, finer ones at higher levels, and from level 3 the
  // cuts are moved to better places within half a segment.
  static const uint32_t kSegment[5] = {0, 0, 2048, 1024, 512};
  static const uint32_t kRefineSteps[5] = {0, 0, 0, 2, 4};
  const uint32_t segment = kSegment[level_];
  if (segment == 0 || count <= segment) return EvenCuts(count);
  std::vector<uint32_t> cuts = MergeSegments(coded, count, segment);
  if (kRefineSteps[level_] != 0) RefineCuts(coded, segment / 2, kRefineSteps[level_], &cuts);
  return cuts;
}

void LzBlockWriter::Write(const LzStep* steps, size_t count, BitWriter& writer) {
  std::vector<LzCoded> coded;
  std::vector<BlockPlan> plans, even;
  for (size_t start = 0; start < count; start += kChunkSteps) {
    const size_t n = std::min(kChunkSteps, count - start);
    coded.resize(n);
    for (size_t i = 0; i < n; ++i) coded[i] = CodeStep(steps[start + i], slots_);
    const auto planAll = [&](const std::vector<uint32_t>& cuts, std::vector<BlockPlan>* out) {
      out->assign(cuts.size(), BlockPlan());
      uint64_t bits = 0;
      size_t at = 0;
      for (size_t b = 0; b < cuts.size(); ++b) {
        PlanBlock(coded.data() + at, cuts[b], level_, &(*out)[b]);
        bits += (*out)[b].bits;
        at += cuts[b];
      }
      return bits;
    };
    const std::vector<uint32_t> cuts = ChooseCuts(coded.data(), n);
    const uint64_t bits = planAll(cuts, &plans);
    // The cut search prices one-table blocks only; where two tables favour long blocks, even cuts may
    // still come out ahead.
    const std::vector<uint32_t> evenCuts = EvenCuts(n);
    if (cuts != evenCuts && planAll(evenCuts, &even) < bits) plans.swap(even);
    size_t at = 0;
    for (const BlockPlan& plan : plans) {
      WriteBlock(plan, coded.data() + at, writer);
      blocks_.push_back({plan.symbols, plan.lowBits, plan.twoTables, plan.threshold,
                         plan.delta && !plan.twoTables, plan.bits});
      at += plan.symbols;
    }
  }
}

}  // namespace tka
