/*
 * Takes an entry from bytes to packed bits: EncodeRange alternates parsed runs with multimedia
 * blocks, and Parse turns each run into steps that a Sink passes to the block writer. Both parses
 * draw on a match finder and follow four repeat distances, which have to stay equal to what the
 * decoder holds after the same steps. Level 4 also needs prices_, so WarmUp has to run before
 * EncodeRange; after that Count feeds the chosen steps back into the frequencies, and the prices
 * follow them. Within an entry the finder is driven forward only, and each parse leaves it at the
 * end of its run.
 */
#include "packer/lz_encoder.h"

#include <math.h>
#include <string.h>

#include <algorithm>

#include "packer/lz_block_writer.h"
#include "packer/media_block_planner.h"

namespace tka {

namespace {

// A symbol of 5 bits with 3 extra bits thus costs (5 + 3) * 16 = 128.
const uint32_t kBit = 16;                // prices are in 1/16 bit
// Far above any real path: 2048 literals at the 18-bit cap come to 2048 * 18 * 16 = 589824, so
// sums of prices stay clear of it and of overflow.
const uint32_t kInfinite = 0x7FFFFFFFu;
const uint32_t kStretch = 2048;          // positions one optimal-parse stretch may cover
const size_t kWarmUpBytes = 1 << 17;     // the quick parse that gives the first prices
const uint32_t kLongStepEnds = 32;       // positions of a long step's ends the binary trees take in
const uint32_t kMissesBeforeSkipping = 64;
const uint32_t kOneByteCopyShare = 128;  // the least share of symbols the one-byte copy is priced at

// depth, nice, shortest and hashBits go to the match finder; nice is also the length from which a
// parse takes a step without weighing it against others. lookahead and skipLong steer ParseLazy
// only, so level 4 does not read them from its row.
struct LevelSetting {
  LzMatchFinder::Kind kind;
  uint32_t depth;
  uint32_t nice;
  uint32_t shortest;
  uint32_t lookahead;
  uint32_t hashBits;
  uint32_t skipLong;
  uint32_t farReach;  // hash chains: beyond this only the newest string of a hash is looked at
};

// Indexed by level. The constructor clamps the level to 1..4, so row 0 only fills the place.
const LevelSetting kLevels[5] = {
    {LzMatchFinder::kHashChain, 0, 0, 4, 0, 0, 0, 0},
    {LzMatchFinder::kHashChain, 4, 24, 4, 0, 17, 16, 1u << 16},
    {LzMatchFinder::kHashChain, 12, 48, 2, 1, 20, kLzMaxLength, 1u << 19},
    {LzMatchFinder::kHashChain, 32, 128, 2, 2, 22, kLzMaxLength, 1u << 20},
    {LzMatchFinder::kBinaryTree, 16, 64, 2, 0, 22, kLzMaxLength, 0},
};

// A new match beyond the binary trees' near reach.
inline bool IsFarMatch(const LzStep& step) {
  // The length test comes first because a literal keeps its byte value in `distance`, and a
  // one-byte copy is no new match.
  return step.length >= 2 && step.repIndex < 0 && step.distance > LzFarReach::kNear;
}

// v must not be 0, for which __builtin_clz is undefined; callers pass distance - 1 only after
// their small distances are dealt with.
inline uint32_t Log2(uint32_t v) { return 31 - static_cast<uint32_t>(__builtin_clz(v)); }

// Extra bits of a length by its value (length minus the symbol's offset).
inline uint32_t LengthExtraBits(uint32_t v) {
  return v < kLzSlotValues ? kLzLengthExtra[LzLengthSlot(v)] : kLzLongLengthBits;
}

// Rough bits a step costs, for the greedy and lazy parses (no statistics at hand).
inline int32_t RoughSavings(uint32_t length, uint32_t distance, bool repeat) {
  int32_t bits;
  if (repeat) {
    // The subtraction is unsigned, so the length must be at least LzShortestRepeat(distance);
    // withRepeats drops shorter ones before it asks.
    bits = 6 + 3 + static_cast<int32_t>(LengthExtraBits(length - LzShortestRepeat(distance)));
  } else if (length == 2) {
    // Distance decides whether two bytes are worth a match: at 256 the cost is 8 + 7 = 15 bits and
    // 1 bit is saved, at 257 it is 16 and nothing is saved, so the literal stays.
    bits = 8 + (distance <= 8 ? 2 : static_cast<int32_t>(Log2(distance - 1)));
  } else if (length == 3) {
    bits = 7 + (distance <= 2 ? 0 : static_cast<int32_t>(Log2(distance - 1)));
  } else {
    // Distances 1..4 need no extra bits; 5 gives Log2(4) - 1 = 1 and 9 gives Log2(8) - 1 = 2.
    const uint32_t extra = distance <= 4 ? 0 : Log2(distance - 1) - 1;
    bits = 8 + static_cast<int32_t>(LengthExtraBits(length - kLzLongMatchOffset)) + 5 + static_cast<int32_t>(extra);
  }
  return 8 * static_cast<int32_t>(length) - bits;
}

// A repeat is pushed like a new distance and its old place is not removed: {10, 20, 30, 40} after
// a repeat of 20 becomes {20, 10, 20, 30}. Both parses rely on this same order.
inline void Push(uint32_t* rep, uint32_t distance) {
  rep[3] = rep[2];
  rep[2] = rep[1];
  rep[1] = rep[0];
  rep[0] = distance;
}

// The repeat distances after a step (length 1 and literals leave them alone).
inline void Apply(const LzStep& step, uint32_t* rep) {
  if (step.length >= 2) Push(rep, step.distance);
}

}  // namespace

LzEncoder::LzEncoder(uint32_t level, uint32_t windowExponent)
    : level_(level < 1 ? 1 : level > 4 ? 4 : level),
      windowSize_(LzWindowSize(windowExponent)),
      slots_(LzWindowSize(windowExponent)) {
  const LevelSetting& s = kLevels[level_];
  nice_ = s.nice;
  finder_.reset(new LzMatchFinder(s.kind, windowSize_, slots_.maxDistance, s.depth, s.nice, s.shortest,
                                  s.hashBits));
  if (s.kind == LzMatchFinder::kHashChain) finder_->SetFarReach(s.farReach);
  for (uint32_t& d : rep_) d = 0;
}

// Cutting to the run's end can make several matches equally long; only the first of them is kept,
// so lengths in `out` rise strictly. With 8 bytes left, lengths 5, 9 and 20 become 5 and 8, the
// latter with the distance of the 9. ParseOptimal needs the rising order, as it takes the last
// entry for the longest.
size_t LzEncoder::MatchesAt(const uint8_t* data, size_t pos, size_t to, LzMatch* out) {
  (void)data;
  LzMatch raw[LzMatchFinder::kMaxMatches];
  finder_->SkipTo(pos);
  const size_t found = finder_->Find(pos, raw);
  const uint32_t avail = static_cast<uint32_t>(std::min<size_t>(to - pos, kLzMaxLength));
  size_t n = 0;
  for (size_t i = 0; i < found; ++i) {
    const uint32_t length = std::min(raw[i].length, avail);
    const uint32_t d = raw[i].distance;
    if (length < 2 || (length == 2 && d > kLzShortDistance2) || (length == 3 && d > kLzShortDistance3)) continue;
    if (n != 0 && length <= out[n - 1].length) continue;
    out[n++] = {length, d};
  }
  return n;
}

void LzEncoder::ParseLazy(LzMatchFinder& finder, uint32_t* rep, const uint8_t* data, size_t from, size_t to,
                          uint32_t lookahead, uint32_t skipLong, Sink* sink) const {
  std::vector<LzStep>* steps = &sink->steps;
  struct Choice {
    LzStep step;
    int32_t savings;
  };
  // The best new match at pos (a literal when none pays); adds pos to the finder.
  auto bestMatch = [&](size_t pos) {
    // A literal saves 0, so a match has to save at least one bit to replace it.
    Choice c = {{0, data[pos], -1}, 0};
    LzMatch matches[LzMatchFinder::kMaxMatches];
    finder.SkipTo(pos);
    const size_t found = finder.Find(pos, matches);
    const uint32_t avail = static_cast<uint32_t>(std::min<size_t>(to - pos, kLzMaxLength));
    // Goes from the longest match down. The longest and the next one are both scored before the
    // walk may stop, and a match cut by the run's end does not stop it, since the nearer one below
    // may then be just as long and cheaper.
    for (size_t i = found; i-- > 0;) {
      const uint32_t length = std::min(matches[i].length, avail);
      const uint32_t d = matches[i].distance;
      if (length < 2 || (length == 2 && d > kLzShortDistance2) || (length == 3 && d > kLzShortDistance3)) {
        continue;
      }
      const int32_t s = RoughSavings(length, d, false);
      if (s > c.savings) c = {{length, d, -1}, s};
      if (length == matches[i].length && i + 1 < found) break;  // nearer, shorter ones rarely pay more
    }
    return c;
  };
  // The better of `c` and the repeats at pos under the current repeat distances.
  auto withRepeats = [&](size_t pos, Choice c) {
    const uint8_t* p = data + pos;
    const uint32_t avail = static_cast<uint32_t>(std::min<size_t>(to - pos, kLzMaxLength));
    for (int32_t i = 0; i < 4; ++i) {
      const uint32_t d = rep[i];
      // d > pos would read before the buffer, and 0 marks a distance not set yet. Comparing two
      // bytes first spares most calls of LzExtendMatch.
      if (d == 0 || d > pos || avail < 2 || p[0] != p[0 - static_cast<ptrdiff_t>(d)] ||
          p[1] != p[1 - static_cast<ptrdiff_t>(d)]) {
        continue;
      }
      const uint32_t n = LzExtendMatch(p - d, p, 0, avail);
      if (n < LzShortestRepeat(d)) continue;
      const int32_t s = RoughSavings(n, d, true);
      if (s > c.savings) c = {{n, d, i}, s};
    }
    return c;
  };

  // New matches do not depend on the repeat distances, so they can be kept while the parse moves
  // on; repeats do, and withRepeats works them out anew each time. Three places suffice for a
  // lookahead of at most 2.
  Choice ahead[3];  // new matches at pos, pos + 1, pos + 2 as far as looked at
  size_t known = 0;
  uint32_t misses = 0;  // positions in a row without a step
  size_t pos = from;
  while (pos < to) {
    if (known == 0) {
      ahead[0] = bestMatch(pos);
      known = 1;
    }
    const Choice c = withRepeats(pos, ahead[0]);
    size_t advance = 1;
    if (c.step.length == 0) {
      steps->push_back(c.step);
      // The fast level searches ever more sparsely through data that keeps finding nothing.
      if (skipLong < kLzMaxLength && ++misses > kMissesBeforeSkipping) {
        // After 80 fruitless searches one extra literal is skipped, after 144 five. The cap leaves
        // pos + advance at `to` at the furthest.
        const size_t skip = std::min<size_t>((misses - kMissesBeforeSkipping) >> 4, to - pos - 1);
        for (size_t k = 1; k <= skip; ++k) steps->push_back({0, data[pos + k], -1});
        advance += skip;
        finder.PassTo(pos + advance);
      }
    } else {
      misses = 0;
      // Put the step off when a position just ahead promises more.
      bool later = false;
      if (c.step.length < nice_) {
        for (uint32_t k = 1; k <= lookahead && pos + k < to; ++k) {
          if (known <= k) ahead[known++] = bestMatch(pos + k);
          // Each further position put off costs another literal, so it must promise more: against
          // savings of 20 now, the next position needs 21 and the one after it 25.
          if (withRepeats(pos + k, ahead[k]).savings > c.savings + static_cast<int32_t>(k - 1) * 4) {
            later = true;
            break;
          }
        }
      }
      if (later) {
        steps->push_back({0, data[pos], -1});
      } else {
        steps->push_back(c.step);
        Push(rep, c.step.distance);
        advance = c.step.length;
        // Shorter steps need nothing here: the next SkipTo takes their positions into the finder.
        if (advance > skipLong) finder.PassTo(pos + advance);
      }
    }
    sink->Check();
    pos += advance;
    // Find has already added the positions looked at ahead, so their results move down instead of
    // being searched again: with three known and an advance of 2, ahead[2] becomes ahead[0]. A
    // step beyond them all empties the list.
    if (advance < known) {
      for (size_t k = advance; k < known; ++k) ahead[k - advance] = ahead[k];
      known -= advance;
    } else {
      known = 0;
    }
  }
  finder.SkipTo(std::max(finder.Next(), to));
}

// Needs prices_ to be set. Every 1024 steps the prices are worked out again; ParseOptimal calls
// this only after a stretch is settled, so prices never change while its paths are being compared.
void LzEncoder::Count(const LzStep& step) {
  Prices& p = *prices_;
  const LzCoded c = CodeStep(step, slots_);
  ++p.mainFreq[c.main];
  if (c.IsRepeat()) ++p.repFreq[c.repLength];
  if (c.IsLong()) ++p.slotFreq[c.slot];
  if (++p.sinceUpdate >= 1024) UpdatePrices();
}

// Turns frequencies into prices of log2(total / frequency) and then fills the tables by length and
// distance, so that ParseOptimal only adds numbers up.
void LzEncoder::UpdatePrices() {
  Prices& p = *prices_;
  p.sinceUpdate = 0;
  auto price = [](const uint32_t* freq, uint32_t* out, uint32_t count) {
    uint64_t total = 0;
    for (uint32_t i = 0; i < count; ++i) total += freq[i];
    const double all = static_cast<double>(total) + 0.5;
    for (uint32_t i = 0; i < count; ++i) {
      // The small addend, 4 / count, keeps an unseen symbol from dividing by zero. A symbol seen
      // 250 times in 1000 comes to about 2 bits, a price of 32; the limits of 1 and 18 bits keep
      // prices within 16..288.
      const double bits = log2(all / (static_cast<double>(freq[i]) + 0.5 / count * 8));
      const double capped = std::min(std::max(bits, 1.0), 18.0);
      out[i] = static_cast<uint32_t>(capped * kBit + 0.5);
    }
  };
  uint32_t mainTotal = 0;
  for (uint32_t f : p.mainFreq) mainTotal += f;
  // Halving lets old steps fade, so the prices follow the data as it changes.
  if (mainTotal > 2 * kLzBlockSymbols) {
    for (uint32_t& f : p.mainFreq) f >>= 1;
    for (uint32_t& f : p.repFreq) f >>= 1;
    for (uint32_t& f : p.slotFreq) f >>= 1;
  }
  // The one-byte copy is only ever used when its price lets the parse try it: it never falls below a
  // small share, or a symbol the quick parse does not know would stay out for good.
  const uint32_t saved = p.mainFreq[kLzOneByteCopy];
  // The floor is put in for the pricing only and taken out again below, so it does not pile up in
  // the counts. A share of 1/128 means a price of about 7 bits at most.
  p.mainFreq[kLzOneByteCopy] = std::max(saved, mainTotal / kOneByteCopyShare + 1);
  price(p.mainFreq, p.main, kLzMainSymbols);
  p.mainFreq[kLzOneByteCopy] = saved;
  price(p.repFreq, p.rep, kLzRepLengthSymbols);
  price(p.slotFreq, p.slot, kLzDistanceSymbols);
  // Distance 1 serves for all distances here: ParseOptimal adds the price of the distance slot and
  // its extra bits itself.
  for (uint32_t length = kLzLongMatchOffset; length < kPricedLengths; ++length) {
    const LzCoded c = CodeStep({length, 1, -1}, slots_);
    p.matchLength[length] = p.main[c.main] + c.mainBits * kBit;
  }
  for (uint32_t d = 1; d <= kLzShortDistance2; ++d) {
    const LzCoded c = CodeStep({2, d, -1}, slots_);
    p.shortMatch2[d - 1] = p.main[c.main] + c.mainBits * kBit;
  }
  for (uint32_t far = 0; far < 2; ++far) {
    // Far repeats start one length later. The entry below stays 0 and must not be read, so
    // ParseOptimal starts its loop at the same length.
    for (uint32_t length = kLzRepeatOffset + far; length < kPricedLengths; ++length) {
      const LzCoded c = CodeStep({length, far ? kLzFarRepeat + 1 : 1, 0}, slots_);
      p.repLength[far][length] = p.rep[c.repLength] + c.repBits * kBit;
    }
  }
}

// Works with a finder and repeat distances of its own, so finder_ and rep_ are untouched. The sink
// has no block writer: the steps only feed Count. For size 0 the prices come from empty counts,
// but prices_ is set all the same.
void LzEncoder::WarmUp(const uint8_t* data, size_t size) {
  prices_.reset(new Prices());
  memset(prices_.get(), 0, sizeof(Prices));
  size = std::min(size, kWarmUpBytes);
  if (size != 0) {
    LzMatchFinder finder(LzMatchFinder::kHashChain, windowSize_, std::min<uint32_t>(slots_.maxDistance, 1u << 16),
                         16, 64, 2);
    finder.Reset(data, size);
    uint32_t rep[4] = {0, 0, 0, 0};
    Sink sink = {std::vector<LzStep>(), nullptr, nullptr, 0};
    ParseLazy(finder, rep, data, 0, size, 1, kLzMaxLength, &sink);
    for (const LzStep& s : sink.steps) Count(s);
  }
  UpdatePrices();
}

// Finds the cheapest path through a stretch, where node i stands for position pos + i. Steps only
// lead forward, so a node's price is final when the loop reaches it, and its repeat distances can
// then be derived from the node it came from.
void LzEncoder::ParseOptimal(const uint8_t* data, size_t from, size_t to, Sink* sink) {
  std::vector<LzStep>* steps = &sink->steps;
  const Prices& pr = *prices_;
  // Steps weighed in a stretch are shorter than nice_, so the furthest target is below kStretch +
  // nice_.
  if (nodes_.size() < kStretch + nice_ + 2) nodes_.resize(kStretch + nice_ + 2);
  Node* nodes = nodes_.data();
  LzMatch matches[LzMatchFinder::kMaxMatches];
  std::vector<LzStep> stretch;

  size_t pos = from;
  while (pos < to) {
    nodes[0].price = 0;
    memcpy(nodes[0].rep, rep_, sizeof(rep_));
    uint32_t lenEnd = 1;
    nodes[1].price = kInfinite;
    uint32_t i = 0;
    bool longStep = false;
    LzStep forced = {0, 0, -1};
    for (;;) {
      const size_t cur = pos + i;
      Node& node = nodes[i];
      if (i != 0) {
        memcpy(node.rep, nodes[node.from].rep, sizeof(node.rep));
        Apply(node.step, node.rep);
      }
      const uint32_t avail = static_cast<uint32_t>(std::min<size_t>(to - cur, kLzMaxLength));
      const size_t found = MatchesAt(data, cur, to, matches);
      const uint32_t longest = found != 0 ? matches[found - 1].length : 0;
      const uint8_t* p = data + cur;

      uint32_t repLength[4] = {0, 0, 0, 0};
      uint32_t bestRep = 0, bestRepIndex = 0;
      const uint32_t repLimit = std::min(avail, nice_);
      for (uint32_t j = 0; j < 4; ++j) {
        const uint32_t d = node.rep[j];
        if (d == 0 || d > cur || p[0] != p[0 - static_cast<ptrdiff_t>(d)]) continue;
        uint32_t n = LzExtendMatch(p - d, p, 0, repLimit);
        if (n < LzShortestRepeat(d)) continue;
        // Compared up to nice_ first; only a repeat that gets there is measured in full, as only a
        // long step uses the rest.
        if (n >= repLimit) n = LzExtendMatch(p - d, p, 0, avail);
        repLength[j] = n;
        if (n > bestRep) {
          bestRep = n;
          bestRepIndex = j;
        }
      }

      if (longest >= nice_ || bestRep >= nice_) {
        if (i != 0) {
          // End the stretch here; the next one starts with this long step.
          // (None at all when the long step is a repeat: the finder holds the position all the same.)
          // MatchesAt cuts nothing further for the same `to`, so the list stands as it is.
          finder_->Hold(cur, matches, found);
          break;
        }
        // At equal length the repeat wins, since it has no distance to send.
        if (bestRep >= longest) {
          forced = {bestRep, node.rep[bestRepIndex], static_cast<int32_t>(bestRepIndex)};
        } else {
          forced = {longest, matches[found - 1].distance, -1};
        }
        longStep = true;
        break;
      }

      const uint32_t base = node.price;
      auto relax = [&](uint32_t length, uint32_t price, const LzStep& step) {
        // lenEnd is the last node with a valid price. Nodes beyond it may hold prices of an
        // earlier stretch, so they are set to kInfinite before the comparison.
        const uint32_t target = i + (length == 0 ? 1 : length);
        while (lenEnd < target) nodes[++lenEnd].price = kInfinite;
        if (price < nodes[target].price) {
          nodes[target].price = price;
          nodes[target].from = i;
          nodes[target].step = step;
        }
      };
      // The literal is always offered, so every node up to lenEnd can be reached and no node is
      // left at kInfinite when the loop stands on it.
      relax(0, base + pr.main[p[0]], {0, p[0], -1});
      if (node.rep[0] != 0 && node.rep[0] <= cur && p[0] == p[0 - static_cast<ptrdiff_t>(node.rep[0])]) {
        relax(1, base + pr.main[kLzOneByteCopy], {1, node.rep[0], 0});
      }
      for (uint32_t j = 0; j < 4; ++j) {
        const uint32_t n = repLength[j];
        if (n == 0) continue;
        const uint32_t d = node.rep[j];
        const uint32_t far = d > kLzFarRepeat ? 1 : 0;
        const uint32_t head = base + pr.main[kLzRepeat + j];
        for (uint32_t length = kLzRepeatOffset + far; length <= n; ++length) {
          relax(length, head + pr.repLength[far][length], {length, d, static_cast<int32_t>(j)});
        }
      }
      // `length` carries on from one match to the next, so each length is priced with the first
      // match that reaches it: for lengths 5 and 9 the first serves 2..5 and the second 6..9.
      uint32_t length = 2;
      for (size_t k = 0; k < found; ++k) {
        const uint32_t d = matches[k].distance;
        const uint32_t top = matches[k].length;
        const uint32_t slot = d > 4 ? slots_.SlotOf(d - 1) : d - 1;
        const uint32_t distancePrice = pr.slot[slot] + slots_.extra[slot] * kBit;
        for (; length <= top; ++length) {
          uint32_t price;
          if (length == 2) {
            if (d > kLzShortDistance2) continue;
            price = pr.shortMatch2[d - 1];
          } else if (length == 3) {
            if (d > kLzShortDistance3) continue;
            const uint32_t k = LzShort3Slot(d - 1);
            price = pr.main[kLzShort3 + k] + LzShort3Extra(k) * kBit;
          } else {
            price = pr.matchLength[length] + distancePrice;
          }
          relax(length, base + price, {length, d, -1});
        }
      }

      ++i;
      // When i meets lenEnd no step reaches past this node, so every path runs through it and the
      // choice up to here is final. At kStretch the path is cut at node i, and steps already tried
      // beyond it are dropped.
      if (i >= lenEnd || i >= kStretch) break;
    }

    // Walk back from node i, then hand the steps out in order.
    stretch.clear();
    for (uint32_t k = i; k != 0; k = nodes[k].from) stretch.push_back(nodes[k].step);
    for (size_t k = stretch.size(); k-- > 0;) {
      steps->push_back(stretch[k]);
      Apply(stretch[k], rep_);
      Count(stretch[k]);
      farReach_.Note(*finder_, IsFarMatch(stretch[k]), pos);
    }
    pos += i;
    if (longStep) {
      steps->push_back(forced);
      Apply(forced, rep_);
      Count(forced);
      farReach_.Note(*finder_, IsFarMatch(forced), pos);
      // The middle of a long match repeats bytes the finder holds already: only its ends go in.
      if (forced.length > 2 * kLongStepEnds) {
        // Of a step of 100 bytes the first 32 positions go in, the middle 36 are passed over, and
        // the last 32 follow with the next SkipTo.
        finder_->SkipTo(pos + kLongStepEnds);
        finder_->PassTo(pos + forced.length - kLongStepEnds);
      }
      pos += forced.length;
    }
    sink->Check();
  }
  finder_->SkipTo(std::max(finder_->Next(), to));
}

// Needs a block writer, which WarmUp's sink lacks; Check tests for it, and Parse gets only sinks
// that have one. clear() keeps the capacity for the next batch.
void LzEncoder::Sink::Flush() {
  blocks->Write(steps.data(), steps.size(), *writer);
  steps.clear();
}

void LzEncoder::Parse(const uint8_t* data, size_t from, size_t to, Sink* sink) {
  // Takes in whatever lies before the run, be it history or the bytes of a multimedia block, so
  // that matches can reach into it.
  finder_->SkipTo(from);
  const LevelSetting& s = kLevels[level_];
  if (level_ == 4) {
    ParseOptimal(data, from, to, sink);
  } else {
    ParseLazy(*finder_, rep_, data, from, to, s.lookahead, s.skipLong, sink);
  }
  // The steps must be written before the caller puts a multimedia block into the same BitWriter,
  // or the blocks would be out of order.
  sink->Flush();
}

bool LzEncoder::Encode(const uint8_t* data, size_t history, size_t size, uint32_t windowPosition,
                       std::vector<uint8_t>* out) {
  if (static_cast<uint64_t>(size) >= 0xFFFFFFFFu) return false;
  if (history > windowSize_) {
    // Drops the oldest history and keeps the bytes nearest the entry, the only ones within the
    // window.
    data += history - windowSize_;
    history = windowSize_;
  }
  running_ = false;
  run_ = std::vector<uint8_t>();
  finder_->Reset(data, history + size);
  farReach_.Reset(*finder_);
  if (level_ == 4) WarmUp(data + history, size);
  EncodeRange(data, history, size, windowPosition, out);
  // The finder was set on the caller's buffer, so it is let go before returning. Assigning an
  // empty vector to nodes_ also gives its memory back, which clear() would not.
  finder_->Reset(nullptr, 0);
  nodes_ = std::vector<Node>();
  prices_.reset();
  return true;
}

bool LzEncoder::EncodeNext(const uint8_t* entry, size_t size, uint32_t windowPosition,
                           std::vector<uint8_t>* out) {
  if (static_cast<uint64_t>(size) >= 0xFFFFFFFFu) return false;
  if (!running_) {
    // The run keeps its own copy because later entries match into these bytes after the call has
    // returned.
    run_.assign(entry, entry + size);
    // Sized for the whole reach at once: the run's later entries grow the buffer.
    finder_->Reset(run_.data(), run_.size(), true);
    farReach_.Reset(*finder_);
    prices_.reset();
    running_ = true;
    if (level_ == 4) WarmUp(run_.data(), size);
    EncodeRange(run_.data(), 0, size, windowPosition, out);
    return true;
  }
  // Appending may move the buffer, so run_.data() is taken again afterwards; `history` is where
  // the new entry starts in it.
  const size_t history = finder_->AppendToRun(&run_, windowSize_, entry, size);
  if (level_ == 4 && !prices_) WarmUp(run_.data() + history, size);
  EncodeRange(run_.data(), history, size, windowPosition, out);
  return true;
}

void LzEncoder::EncodeRange(const uint8_t* data, size_t history, size_t size, uint32_t windowPosition,
                            std::vector<uint8_t>* out) {
  const size_t end = history + size;
  for (uint32_t& d : rep_) d = 0;
  const std::vector<MultimediaRange> multimedia =
      multimedia_ ? PlanMultimedia(level_, data + history, size, windowPosition, windowSize_)
                  : std::vector<MultimediaRange>();
  BitWriter writer;
  LzBlockWriter blocks(level_, slots_);
  const size_t handOver = level_ == 1 ? kFastHandOver : kHandOver;
  Sink sink = {std::vector<LzStep>(), &blocks, &writer, handOver};
  // For level 4 this is enough without growing: Check runs after each stretch, which adds at most
  // kStretch steps and one long step to fewer than handOver.
  sink.steps.reserve(std::min<size_t>(size, handOver + kStretch + 1));
  size_t pos = history;
  // One pass more than there are ranges, for the bytes after the last. An entry of 1000 bytes with
  // a range at offset 300 of 200 bytes is parsed over 0..300, gets its multimedia block, and is
  // parsed again over 500..1000.
  for (size_t i = 0; i <= multimedia.size(); ++i) {
    const size_t stop = i < multimedia.size() ? history + multimedia[i].offset : end;
    Parse(data, pos, stop, &sink);
    if (i == multimedia.size()) break;
    WriteMultimediaBlock(data + history, multimedia[i], writer);
    pos = stop + multimedia[i].count;
  }
  // Every position of the entry is in the finder, ready for the next entry of a run.
  finder_->SkipTo(end);
  writer.AppendTo(out);
}

}  // namespace tka
