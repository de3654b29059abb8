#include "packer/media_block_planner.h"

#include <math.h>
#include <string.h>

#include <algorithm>
#include <memory>

#include "codec/block_filter.h"
#include "codec/frequency_model.h"
#include "codec/lz_format.h"
#include "packer/range_encoder.h"
#include "packer/wave_file.h"

namespace tka {

namespace {

const uint32_t kFlushBits = 32;  // the range coder's last four bytes

uint32_t Get32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }

// log2 of every value a model's frequency or total can take, in 1/65536 bits.
class Log2Table {
 public:
  Log2Table() {
    for (uint32_t i = 1; i <= kLzMediaLimit + kLzMediaIncrement; ++i) {
      value_[i] = static_cast<uint32_t>(log2(static_cast<double>(i)) * 65536.0 + 0.5);
    }
    value_[0] = 0;
  }
  uint32_t operator[](uint32_t i) const { return value_[i]; }

 private:
  uint32_t value_[kLzMediaLimit + kLzMediaIncrement + 1];
};

const Log2Table& Log2() {
  static const Log2Table table;
  return table;
}

// A multimedia block's model as far as prices need it: the decoder model's frequencies, adapted by its
// rules, without the tree that finds a symbol by its cumulative frequency.
struct PriceModel {
  uint32_t freq[kLzMediaSymbols];
  uint32_t total;

  PriceModel() { FrequencyModel::ResetCounts(freq, kLzMediaSymbols, kLzMediaIncrement, &total); }
  // Cost of the symbol in 1/65536 bits, then adapt.
  uint32_t Take(uint32_t symbol, const Log2Table& lg) {
    const uint32_t cost = lg[total] - lg[freq[symbol]];
    FrequencyModel::AdaptCounts(freq, kLzMediaSymbols, kLzMediaIncrement, kLzMediaLimit, &total, symbol);
    return cost;
  }
};

// Bits of a block whose filtered bytes are `stored`, range coded in whole groups of modelChannels.
uint64_t PriceStored(const uint8_t* stored, uint32_t count, uint32_t modelChannels) {
  const Log2Table& lg = Log2();
  PriceModel models[kLzMediaChannels];  // fresh, as at the start of every block
  const uint32_t coded = count - count % modelChannels;
  uint64_t cost = 0;
  for (uint32_t i = 0; i < coded; i += modelChannels) {
    for (uint32_t j = 0; j < modelChannels; ++j) cost += models[j].Take(stored[i + j], lg);
  }
  return kLzMediaHeaderBits + kFlushBits + (cost >> 16) + 8ull * (count - coded);
}

bool ValidParameters(uint32_t mode, uint32_t selector, uint32_t filterChannels, uint32_t modelChannels) {
  if (modelChannels < 1 || modelChannels > kLzMediaChannels) return false;
  if (filterChannels < 1 || filterChannels > BlockFilter::kChannels) return false;
  return (mode == 0 && selector <= 4) || (mode == 1 && selector <= 2);
}

// ---- Planning ----

struct Candidate {
  uint32_t mode;
  uint32_t selector;
  uint32_t filterChannels;
  uint32_t modelChannels;
};

// The parameter sets worth pricing for samples of this shape; more of them at higher levels. The first
// is the one a cheap pass takes without pricing. From level 3 on every shape is tried: samples of one
// layout often code best in another (stereo whose channels share their models, say).
std::vector<Candidate> CandidatesFor(uint32_t bytesPerSample, uint32_t channels, uint32_t level) {
  std::vector<Candidate> list;
  const uint32_t frame = bytesPerSample * channels;
  if (bytesPerSample == 2) {
    list.push_back({1, channels - 1, 1, frame});  // 16-bit deltas one frame back
  } else {
    list.push_back({0, 1, channels, channels});  // byte deltas per channel
  }
  if (level < 2) return list;
  if (bytesPerSample == 2) {
    for (uint32_t s = 0; s <= 2; ++s) list.push_back({1, s, 1, frame});
  }
  for (uint32_t s = 0; s <= 1; ++s) list.push_back({0, s, std::min(frame, 4u), std::min(frame, 4u)});
  if (level >= 3) {
    for (uint32_t models : {1u, 2u, 4u}) {
      for (uint32_t s = 0; s <= 2; ++s) list.push_back({1, s, 1, models});
    }
    for (uint32_t lanes : {1u, 2u, 4u}) {
      for (uint32_t s = 0; s <= (level >= 4 ? 4u : 2u); ++s) list.push_back({0, s, lanes, lanes});
    }
  }
  std::vector<Candidate> unique;
  for (const Candidate& c : list) {
    bool seen = false;
    for (const Candidate& u : unique) {
      seen = seen || (u.mode == c.mode && u.selector == c.selector && u.filterChannels == c.filterChannels &&
                      u.modelChannels == c.modelChannels);
    }
    if (!seen) unique.push_back(c);
  }
  return unique;
}

// A rough price of coding a stretch with normal blocks: a greedy parse over one hash probe per
// position, literals at their order-0 entropy, matches at a flat price. Positions of earlier stretches
// stay in the table, so repeats of earlier data are found too.
class LzPriceEstimate {
 public:
  LzPriceEstimate() : head_(static_cast<size_t>(1) << kHashBits, 0) {}

  uint64_t Price(const uint8_t* data, size_t from, size_t to) {
    uint32_t histogram[256] = {0};
    uint64_t matchBits = 0;
    uint32_t literals = 0;
    size_t pos = from;
    while (pos < to) {
      uint32_t length = 0;
      if (pos + kMinMatch <= to) {
        const uint32_t h = Hash(data + pos);
        const size_t candidate = head_[h];
        head_[h] = static_cast<uint32_t>(pos + 1);
        if (candidate != 0 && pos - (candidate - 1) <= kReach) {
          const uint8_t* a = data + candidate - 1;
          const uint8_t* b = data + pos;
          const size_t limit = std::min<size_t>(to - pos, kLzMaxLength);
          while (length < limit && a[length] == b[length]) ++length;
        }
      }
      if (length >= kMinMatch) {
        matchBits += kMatchBits;
        // Index a few positions inside the match so later repeats still find it.
        for (size_t p = pos + 1; p + 4 <= to && p < pos + length; p += 4) {
          head_[Hash(data + p)] = static_cast<uint32_t>(p + 1);
        }
        pos += length;
      } else {
        ++histogram[data[pos]];
        ++literals;
        ++pos;
      }
    }
    double literalBits = 0;
    for (uint32_t n : histogram) {
      if (n != 0) literalBits += n * log2(static_cast<double>(literals) / n);
    }
    return static_cast<uint64_t>(literalBits) + matchBits + kTableBits;
  }

 private:
  static constexpr uint32_t kHashBits = 18;
  static constexpr uint32_t kMinMatch = 6;
  static constexpr uint32_t kMatchBits = 28;
  static constexpr uint32_t kTableBits = 400;  // a normal block's code tables
  static constexpr size_t kReach = 1u << 20;

  static uint32_t Hash(const uint8_t* p) { return (Get32(p) * 2654435761u) >> (32 - kHashBits); }

  std::vector<uint32_t> head_;  // last position + 1 per hash; 0 = none
};

// Stretches that normal blocks code for little: repeats of earlier bytes (silence is a repeat of the
// frame before), also those broken by single changed bytes every so often, as noise on a repeated
// recording leaves them: the encoder codes each break as a literal and goes on with a repeat match.
// One probe per position into a table of the last position of each 8-byte string.
class RepeatFinder {
 public:
  RepeatFinder(const uint8_t* entry, uint32_t reach)
      : entry_(entry), reach_(reach), head_(static_cast<size_t>(1) << kHashBits, 0) {}

  // Repeats of at least minLength bytes inside entry[from .. to), in order, as [start, end) pairs.
  // noisy (8-bit samples): also copies in which many samples are off by one, where they would cost
  // less as one-byte copies and literals than as samples.
  std::vector<std::pair<size_t, size_t>> Find(size_t from, size_t to, uint32_t minLength, bool noisy) {
    std::vector<std::pair<size_t, size_t>> found;
    // Positions before the stretch may be the source of a repeat.
    const size_t back = from > reach_ ? from - reach_ : 0;
    for (size_t p = std::max(back, inserted_); p + 8 <= from; ++p) Insert(p);
    size_t pos = from;
    size_t judged = from;  // noisy copies were weighed up to here
    while (pos + 8 <= to) {
      const size_t candidate = head_[Hash(entry_ + pos)];
      Insert(pos);
      size_t end = pos;
      if (candidate != 0 && pos - (candidate - 1) <= reach_) {
        const size_t distance = pos - (candidate - 1);
        end = pos + Same(pos, distance, to);
        // A noisy copy must pay over its first stretch before it is followed further; after a
        // refusal the next few positions are not weighed again.
        bool pays = false;
        size_t near = pos;
        if (noisy && pos >= judged && end - pos >= kNoisySeed) {
          const size_t first = std::min(to, pos + kNoisyTrial);
          pays = NoisyEnd(pos, distance, first) >= first - kNoisyWindow / 2 && NoisyPays(pos, first, distance);
          if (pays) {
            near = NoisyEnd(pos, distance, to);
            pays = near >= pos + minLength && NoisyPays(pos, near, distance);
          }
          if (!pays) judged = pos + kNoisyWindow / 2;
        }
        if (pays) {
          end = near;
        } else if (end - pos >= kSeed) {
          // Step over single changed bytes while the copy goes on behind them.
          uint32_t breaks = 0;
          for (;;) {
            const size_t resume = end + 1;
            if (resume >= to) break;
            const size_t n = Same(resume, distance, to);
            if (n < kResume) break;
            ++breaks;
            end = resume + n;
          }
          if (end - pos < minLength || (end - pos) < kBytesPerBreak * (breaks + 1)) end = pos;
        } else {
          end = pos;
        }
      }
      if (end > pos) {
        found.push_back(std::make_pair(pos, end));
        for (size_t p = pos + 1; p < end && p + 8 <= to; ++p) Insert(p);
        pos = end;
      } else {
        ++pos;
      }
    }
    inserted_ = std::max(inserted_, pos);
    return found;
  }

 private:
  static constexpr uint32_t kHashBits = 20;
  static constexpr uint32_t kSeed = 12;          // an exact run that starts a repeat
  static constexpr uint32_t kResume = 4;         // the run after a changed byte that continues it
  static constexpr uint32_t kBytesPerBreak = 8;  // fewer bytes per break code better as samples
  static constexpr uint32_t kNoisyWindow = 64;   // samples judged together in a noisy copy
  static constexpr uint32_t kNoisySeed = 8;      // the exact run that starts one
  static constexpr uint32_t kNoisyTrial = 256;   // samples a noisy copy must pay over first

  static uint32_t Hash(const uint8_t* p) {
    const uint64_t v = Get32(p) | (static_cast<uint64_t>(Get32(p + 4)) << 32);
    return static_cast<uint32_t>((v * 0x9E3779B97F4A7C15ull) >> (64 - kHashBits));
  }
  void Insert(size_t p) { head_[Hash(entry_ + p)] = static_cast<uint32_t>(p + 1); }
  // Where a copy from `distance` back that starts at pos stops being one within a step of one: the
  // end of the last window of kNoisyWindow samples with enough of them within one and equal.
  size_t NoisyEnd(size_t pos, size_t distance, size_t to) const {
    uint32_t close = 0;
    uint32_t equal = 0;
    size_t i = pos;
    for (; i < to; ++i) {
      const int d = static_cast<int>(entry_[i]) - entry_[i - distance];
      close += (d >= -1 && d <= 1) ? 1 : 0;
      equal += d == 0 ? 1 : 0;
      if (i >= pos + kNoisyWindow) {
        const size_t j = i - kNoisyWindow;
        const int e = static_cast<int>(entry_[j]) - entry_[j - distance];
        close -= (e >= -1 && e <= 1) ? 1 : 0;
        equal -= e == 0 ? 1 : 0;
      }
      const uint32_t seen = static_cast<uint32_t>(std::min<size_t>(i + 1 - pos, kNoisyWindow));
      if (close * 8 < seen * 7 || equal * 4 < seen) break;
    }
    return i > pos + kNoisyWindow / 2 ? i - kNoisyWindow / 2 : pos;
  }

  // Whether a noisy copy costs less as one-byte copies and literals than as deltas of samples:
  // an equal sample ~1.5 bits, another a literal among the values the stretch uses; a sample its delta's
  // order-0 entropy.
  bool NoisyPays(size_t from, size_t to, size_t distance) const {
    uint32_t values[256] = {0};
    uint32_t deltas[256] = {0};
    uint32_t equal = 0;
    for (size_t i = from; i < to; ++i) {
      equal += entry_[i] == entry_[i - distance] ? 1 : 0;
      values[entry_[i]] = 1;
      ++deltas[static_cast<uint8_t>(entry_[i] - entry_[i - 1])];
    }
    uint32_t distinct = 0;
    for (uint32_t v : values) distinct += v;
    const double n = static_cast<double>(to - from);
    double sampleBits = 0;
    for (uint32_t c : deltas) {
      if (c != 0) sampleBits += c * log2(n / c);
    }
    const double copyBits = equal * 1.5 + (n - equal) * (log2(static_cast<double>(distinct)) + 2);
    return copyBits < sampleBits;
  }

  // How many bytes from pos equal those `distance` back, up to `to`.
  size_t Same(size_t pos, size_t distance, size_t to) const {
    const uint8_t* a = entry_ + pos - distance;
    const uint8_t* b = entry_ + pos;
    const size_t limit = to - pos;
    size_t n = 0;
    while (n < limit && a[n] == b[n]) ++n;
    return n;
  }

  const uint8_t* entry_;
  size_t reach_;
  std::vector<uint32_t> head_;  // last position + 1 per hash; 0 = none
  size_t inserted_ = 0;
};

// Runs of at least minLength bytes in entry[from .. to) whose values all lie within `band` of each other,
// in order. A run ends at the first byte that would widen it beyond the band; the next one starts there.
std::vector<std::pair<size_t, size_t>> QuietRuns(const uint8_t* entry, size_t from, size_t to, uint32_t band,
                                                 size_t minLength) {
  std::vector<std::pair<size_t, size_t>> runs;
  size_t start = from;
  while (start < to) {
    uint32_t low = entry[start];
    uint32_t high = low;
    size_t end = start + 1;
    while (end < to) {
      const uint32_t v = entry[end];
      const uint32_t newLow = std::min(low, v);
      const uint32_t newHigh = std::max(high, v);
      if (newHigh - newLow > band) break;
      low = newLow;
      high = newHigh;
      ++end;
    }
    if (end - start >= minLength) runs.push_back(std::make_pair(start, end));
    start = end;
  }
  return runs;
}

class Planner {
 public:
  Planner(uint32_t level, const uint8_t* entry, uint32_t windowPosition, uint32_t windowSize)
      : level_(level), entry_(entry), windowPosition_(windowPosition), windowSize_(windowSize),
        filter_(new BlockFilter), repeats_(entry, LzDistanceSlots(windowSize).maxDistance) {}

  // Multimedia blocks over the samples in entry[from .. to), all frames starting at `from`. Long repeats
  // are left to normal blocks, which code them as matches (noisy 8-bit copies from level 2 on).
  void AddRun(size_t from, size_t to, uint32_t bytesPerSample, uint32_t channels) {
    const uint32_t frame = bytesPerSample * channels;
    const std::vector<Candidate> candidates = CandidatesFor(bytesPerSample, channels, level_);
    std::vector<std::pair<size_t, size_t>> skip;
    for (const auto& r : repeats_.Find(from, to, kMinRepeat, bytesPerSample == 1 && level_ >= 2)) {
      // Whole frames only, so that the blocks around keep the samples' alignment.
      const size_t start = from + (r.first - from + frame - 1) / frame * frame;
      const size_t end = from + (r.second - from) / frame * frame;
      if (end < start + kMinRepeat) continue;
      // Short stretches between repeats are not worth a block of their own.
      if (!skip.empty() && start - skip.back().second < kMinStretch) {
        skip.back().second = end;
      } else {
        skip.push_back(std::make_pair(start, end));
      }
    }
    skip.push_back(std::make_pair(to, to));
    size_t pos = from;
    for (const auto& s : skip) {
      // A short stretch between repeats goes with them; a short run on its own is still priced.
      if (s.first > pos && (s.first - pos >= kMinStretch || skip.size() == 1)) {
        AddSpan(pos, s.first, frame, bytesPerSample, candidates);
      }
      pos = s.second;
    }
  }

  std::vector<MultimediaRange> Take() { return std::move(ranges_); }

 private:
  static constexpr uint32_t kMinRepeat = 128;   // bytes; shorter repeats stay inside the blocks
  static constexpr uint32_t kMinQuiet = 2048;    // bytes; shorter pauses stay inside the blocks
  static constexpr uint32_t kQuietBand = 2;      // the most a pause's bytes spread (dither of one step)
  static constexpr uint32_t kMinStretch = 1024;  // bytes; a block pays for its models' learning
  static constexpr uint32_t kProbe = 8192;       // bytes priced to rank many shapes
  static constexpr size_t kFullyPriced = 6;      // shapes priced over the whole block

  // 8-bit samples: pauses (long runs that stay within a dither step of one level) go in blocks of their
  // own, so that neither the pause nor the sound after it is coded with the models and the predictor
  // choice the other has taught (the block filter may take thousands of samples to change its mind). A
  // short sound between two pauses, or between a pause and the end of the span, goes with the pause.
  void AddSpan(size_t from, size_t to, uint32_t frame, uint32_t bytesPerSample,
               const std::vector<Candidate>& candidates) {
    std::vector<std::pair<size_t, size_t>> quiet;
    if (bytesPerSample == 1) {
      for (const auto& q : QuietRuns(entry_, from, to, kQuietBand, kMinQuiet)) {
        const size_t start = from + (q.first - from + frame - 1) / frame * frame;
        const size_t end = from + (q.second - from) / frame * frame;
        if (end < start + kMinQuiet) continue;
        if (!quiet.empty() && start - quiet.back().second < kMinStretch) {
          quiet.back().second = end;
        } else {
          quiet.push_back(std::make_pair(start, end));
        }
      }
    }
    if (!quiet.empty()) {
      if (quiet.front().first - from < kMinStretch) quiet.front().first = from;
      if (to - quiet.back().second < kMinStretch) quiet.back().second = to;
    }
    size_t pos = from;
    for (const auto& q : quiet) {
      if (q.first > pos) AddStretch(pos, q.first, frame, bytesPerSample, candidates);
      AddStretch(q.first, q.second, frame, bytesPerSample, candidates);
      pos = q.second;
    }
    if (pos < to) AddStretch(pos, to, frame, bytesPerSample, candidates);
  }

  // Cuts entry[from .. to) into blocks of whole frames that stop at the window end, and keeps those
  // that beat normal blocks. (A frame cut by the window end leaves the blocks after it starting on
  // another channel, which does no harm.) For 16-bit samples a block may also start one byte later
  // than the last one ended (that byte joins the block before, or the normal blocks): values made of
  // one sample's high byte and the next one's low byte code better where the low bytes are noisy,
  // since the delta of the high bytes then comes without the borrow of the low ones.
  void AddStretch(size_t from, size_t to, uint32_t frame, uint32_t bytesPerSample,
                  const std::vector<Candidate>& candidates) {
    const uint32_t longest = kLzMediaMaxCount / frame * frame;
    const bool shifts = bytesPerSample == 2 && level_ >= 3;
    size_t pos = from;
    while (pos < to) {
      uint32_t count = BlockLength(pos, to, longest);
      const uint32_t cut = static_cast<uint32_t>((pos - from) % bytesPerSample);
      if (cut != 0 && !shifts) {
        // The window end split a sample: its other byte goes on its own, so the samples after it are
        // whole again.
        ranges_.push_back({pos, 1, 0, 0, 1, 1});
        pos += 1;
        continue;
      }
      Candidate best;
      uint64_t bits = Choose(pos, count, candidates, &best);
      if (shifts && count > frame && pos + 1 < to && Room(pos) > 1) {
        const uint32_t later = BlockLength(pos + 1, to, longest);
        Candidate shifted;
        const uint64_t shiftedBits = Choose(pos + 1, later, candidates, &shifted);
        const bool joins = Extendable(pos);
        const uint64_t byteBits = joins ? 8 : kLzMediaHeaderBits + kFlushBits + 8;
        if (shiftedBits + byteBits < bits) {
          if (joins) {
            ranges_.back().count += 1;
          } else {
            ranges_.push_back({pos, 1, 0, 0, 1, 1});
          }
          pos += 1;
          count = later;
          bits = shiftedBits;
          best = shifted;
        }
      }
      // Normal blocks keep what they code as cheaply.
      if (level_ < 2 || bits < lz_.Price(entry_, pos, pos + count)) {
        ranges_.push_back({pos, count, best.mode, best.selector, best.filterChannels, best.modelChannels});
      }
      pos += count;
    }
  }

  uint32_t Room(size_t pos) const {
    return windowSize_ - static_cast<uint32_t>((static_cast<uint64_t>(windowPosition_) + pos) % windowSize_);
  }
  uint32_t BlockLength(size_t pos, size_t to, uint32_t longest) const {
    return static_cast<uint32_t>(std::min<size_t>(std::min<size_t>(to - pos, longest), Room(pos)));
  }
  // Whether the last block ends at pos and may take one more byte.
  bool Extendable(size_t pos) const {
    if (ranges_.empty()) return false;
    const MultimediaRange& last = ranges_.back();
    return last.offset + last.count == pos && last.count < kLzMediaMaxCount && Room(last.offset) > last.count;
  }

  // The best shape for a block and its price (0 when there is only one shape: nothing to compare).
  uint64_t Choose(size_t pos, uint32_t count, const std::vector<Candidate>& candidates, Candidate* best) {
    const uint8_t* bytes = entry_ + pos;
    *best = candidates[0];
    if (candidates.size() == 1) return 0;
    uint64_t bestBits = UINT64_MAX;
    // Many shapes: a probe over the block's start picks the few worth pricing in full.
    std::vector<std::pair<uint64_t, size_t>> order;
    const uint32_t probe = std::min(count, kProbe);
    for (size_t i = 0; i < candidates.size(); ++i) {
      order.push_back(std::make_pair(candidates.size() > kFullyPriced ? Price(bytes, probe, candidates[i]) : 0, i));
    }
    std::stable_sort(order.begin(), order.end());
    if (order.size() > kFullyPriced) order.resize(kFullyPriced);
    for (const auto& o : order) {
      const uint64_t bits = Price(bytes, count, candidates[o.second]);
      if (bits < bestBits) {
        bestBits = bits;
        *best = candidates[o.second];
      }
    }
    return bestBits;
  }

  uint64_t Price(const uint8_t* bytes, uint32_t count, const Candidate& c) {
    scratch_.assign(bytes, bytes + count);
    filter_->EncodeBlock(c.mode, c.selector, c.filterChannels, scratch_.data(), count);
    return PriceStored(scratch_.data(), count, c.modelChannels);
  }

  uint32_t level_;
  const uint8_t* entry_;
  uint32_t windowPosition_;
  uint32_t windowSize_;
  std::unique_ptr<BlockFilter> filter_;
  std::vector<uint8_t> scratch_;
  RepeatFinder repeats_;
  LzPriceEstimate lz_;
  std::vector<MultimediaRange> ranges_;
};

struct SampleRun {
  size_t from, to;
  uint32_t bytesPerSample, channels;
};

// Sample-like stretches of data without a header: each segment is probed with the usual sample shapes
// (and both byte phases of 16-bit samples); where the best of them beats the normal-block estimate
// clearly, the segment joins a run of that shape. The planner then prices the run block by block.
std::vector<SampleRun> FindSampleRuns(const uint8_t* data, size_t size) {
  static constexpr size_t kSegment = 32768;
  static constexpr uint32_t kProbe = 8192;
  struct Shape {
    uint32_t bytesPerSample, channels, phase;
    Candidate coding;
  };
  static const Shape kShapes[] = {
      {1, 1, 0, {0, 1, 1, 1}}, {1, 2, 0, {0, 1, 2, 2}}, {1, 4, 0, {0, 1, 4, 4}},
      {2, 1, 0, {1, 0, 1, 2}}, {2, 1, 1, {1, 0, 1, 2}}, {2, 2, 0, {1, 1, 1, 4}}, {2, 2, 1, {1, 1, 1, 4}},
  };
  std::vector<SampleRun> runs;
  std::unique_ptr<BlockFilter> filter(new BlockFilter);
  std::vector<uint8_t> scratch;
  LzPriceEstimate lz;
  for (size_t segment = 0; segment < size; segment += kSegment) {
    const size_t end = std::min(size, segment + kSegment);
    if (end - segment < kProbe + 4) break;
    const size_t probe = segment + (end - segment - kProbe) / 2;
    const uint64_t lzBits = lz.Price(data, probe, probe + kProbe);
    const Shape* best = nullptr;
    uint64_t bestBits = lzBits - lzBits / 5;  // a clear win only: the estimate is rough
    for (const Shape& shape : kShapes) {
      const size_t at = probe + shape.phase;
      scratch.assign(data + at, data + at + kProbe);
      const Candidate& c = shape.coding;
      filter->EncodeBlock(c.mode, c.selector, c.filterChannels, scratch.data(), kProbe);
      const uint64_t bits = PriceStored(scratch.data(), kProbe, c.modelChannels);
      if (bits < bestBits) {
        bestBits = bits;
        best = &shape;
      }
    }
    if (best == nullptr) continue;
    const uint32_t frame = best->bytesPerSample * best->channels;
    const size_t from = segment + best->phase;
    const size_t to = from + (end - from) / frame * frame;
    SampleRun* last = runs.empty() ? nullptr : &runs.back();
    if (last != nullptr && last->bytesPerSample == best->bytesPerSample && last->channels == best->channels &&
        (from - last->from) % frame == 0 && last->to <= from && from < last->to + frame) {
      last->to = to;  // the same samples go on
    } else if (last == nullptr || last->to <= from) {
      runs.push_back({from, to, best->bytesPerSample, best->channels});
    }
  }
  return runs;
}

}  // namespace

bool FindWaveSamples(const uint8_t* data, size_t size, SampleLayout* layout) {
  WaveData wave;
  if (!FindWaveData(data, size, &wave)) return false;
  const uint32_t channels = wave.channels;
  const uint32_t bits = wave.bitsPerSample;
  if (wave.formatTag != 1 || (bits != 8 && bits != 16) || channels == 0) return false;
  if (channels > (bits == 8 ? 4u : 2u) || wave.blockAlign != channels * bits / 8) return false;
  const uint32_t frame = channels * bits / 8;
  const uint64_t bytes = wave.dataSize - wave.dataSize % frame;
  if (bytes == 0) return false;
  layout->offset = wave.dataOffset;
  layout->size = bytes;
  layout->bytesPerSample = bits / 8;
  layout->channels = channels;
  return true;
}

bool HasSampleData(const uint8_t* data, size_t size) {
  SampleLayout layout;
  return FindWaveSamples(data, size, &layout) || !FindSampleRuns(data, size).empty();
}

std::vector<MultimediaRange> PlanMultimedia(uint32_t level, const uint8_t* entry, size_t size,
                                            uint32_t windowPosition, uint32_t windowSize) {
  if (windowSize == 0 || size == 0) return std::vector<MultimediaRange>();
  Planner planner(level, entry, windowPosition, windowSize);
  SampleLayout layout;
  if (FindWaveSamples(entry, size, &layout)) {
    planner.AddRun(static_cast<size_t>(layout.offset), static_cast<size_t>(layout.offset + layout.size),
                   layout.bytesPerSample, layout.channels);
  } else if (level >= 2) {
    for (const SampleRun& run : FindSampleRuns(entry, size)) {
      planner.AddRun(run.from, run.to, run.bytesPerSample, run.channels);
    }
  }
  return planner.Take();
}

uint64_t EstimateNormalBlockBits(const uint8_t* data, size_t from, size_t to) {
  LzPriceEstimate estimate;
  const size_t back = from > 65536 ? from - 65536 : 0;
  if (back < from) estimate.Price(data, back, from);  // the history a match may reach
  return estimate.Price(data, from, to);
}

uint64_t MultimediaBlockBits(const uint8_t* bytes, uint32_t count, uint32_t mode, uint32_t selector,
                             uint32_t filterChannels, uint32_t modelChannels) {
  if (!ValidParameters(mode, selector, filterChannels, modelChannels)) return UINT64_MAX;
  std::vector<uint8_t> stored(bytes, bytes + count);
  std::unique_ptr<BlockFilter> filter(new BlockFilter);
  filter->EncodeBlock(mode, selector, filterChannels, stored.data(), count);
  return PriceStored(stored.data(), count, modelChannels);
}

void WriteMultimediaBlock(const uint8_t* entry, const MultimediaRange& range, BitWriter& writer) {
  writer.Put(kLzMediaBlock, 1);
  writer.Put(range.mode, kLzMediaModeBits);
  writer.Put(range.selector, kLzMediaSelectorBits);
  writer.Put(range.filterChannels - 1, kLzMediaChannelBits);
  writer.Put(range.modelChannels - 1, kLzMediaChannelBits);
  writer.Put(range.count, kLzMediaCountBits);

  // The decoder undoes the filter after the range coder, so the coder sees the filtered bytes.
  std::vector<uint8_t> stored(entry + range.offset, entry + range.offset + range.count);
  std::unique_ptr<BlockFilter> filter(new BlockFilter);
  filter->EncodeBlock(range.mode, range.selector, range.filterChannels, stored.data(), range.count);

  InlineFrequencyModel<kLzMediaSymbols> models[kLzMediaChannels];
  for (uint32_t j = 0; j < range.modelChannels; ++j) models[j].Create(kLzMediaSymbols, kLzMediaIncrement, kLzMediaLimit);
  std::vector<uint8_t> coded;
  coded.reserve(range.count + 16);
  RangeEncoder encoder(&coded);
  encoder.Start();
  const uint32_t whole = range.count - range.count % range.modelChannels;
  for (uint32_t i = 0; i < whole; i += range.modelChannels) {
    for (uint32_t j = 0; j < range.modelChannels; ++j) encoder.EncodeSymbol(models[j], stored[i + j]);
  }
  encoder.Flush();
  // The range decoder takes its bytes through the bit reader, wherever the bit position stands.
  for (uint8_t b : coded) writer.Put(b, 8);
  for (uint32_t i = whole; i < range.count; ++i) writer.Put(stored[i], 8);
}

}  // namespace tka
