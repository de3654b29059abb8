/*
 * Turns each entry into range-coded steps by a cheapest-path search over byte positions. Encode
 * and EncodeNext set up models and match finder, EncodeEntry resets the per-entry state, and Parse
 * then works through the data one stretch at a time. Within a stretch Parse only reads the models
 * to price steps, walks back from the last node, and has EncodeStep code the chosen steps, which
 * is when the models adapt. Apply updates the step-to-step state for both the search and the real
 * coding, so the two stay in agreement. The finder must hold the buffer before EncodeEntry runs,
 * and coder_ is valid only during that call.
 */
#include "packer/range_lz_encoder.h"

#include <math.h>
#include <string.h>

#include <algorithm>

namespace tka {

namespace {

// Marks a node that no step has reached yet. Each node offers a literal step to the next one
// before the parse moves on, so the parse stands on priced nodes and no price is added to this
// value.
const uint32_t kInfinite = 0x7FFFFFFFu;
const uint32_t kStretch = 4096;     // positions one optimal-parse stretch may cover
const uint32_t kLongStepEnds = 32;  // positions of a long step's ends the binary trees take in
const uint32_t kHashBits = 24;
const uint32_t kPriceRefresh = 64;  // coded steps between refreshes of the price tables
const size_t kProgressStep = 1 << 20;

// Prices in 1/128 bit: a symbol of frequency f out of a total t costs log2(t / f). Every model's total
// stays at or below its limit, far below the table's end.
const uint32_t kBitPrice = 128;
const uint32_t kLogEntries = 4096;

// Holds 128 * log2(n), rounded, so that a price is one subtraction instead of a logarithm. Entry 0
// is set by hand because log2(0) is not finite.
struct LogTable {
  uint32_t value[kLogEntries];
  LogTable() {
    value[0] = 0;
    for (uint32_t n = 1; n < kLogEntries; ++n) value[n] = static_cast<uint32_t>(lround(log2(n) * kBitPrice));
  }
};
const LogTable kLog;

// The frequency must not exceed the total, or the unsigned difference wraps. For frequency 1 of
// total 4 the price is 256 - 0 = 256, two bits; for 3 of 4 it is 256 - 203 = 53, under half a bit.
inline uint32_t Price(uint32_t frequency, uint32_t total) { return kLog.value[total] - kLog.value[frequency]; }
inline uint32_t SymbolPrice(const FrequencyModel& model, uint32_t symbol) {
  return Price(model.freq[symbol], model.total);
}
inline uint32_t BitPrice(const BitModel& model, uint32_t bit) {
  return Price(bit == 0 ? model.f0 : model.f1, model.total);
}

// The decoder's bookkeeping after a step, as it does it.
void Apply(const RangeLzEncoder::Step& step, RangeLzEncoder::CoderState* s) {
  uint32_t next;
  // Raw distances are one less than real ones, so each case that sets s->distance adds 1. A
  // literal and a short repeat leave the distance and the history alone and change the state pair
  // only.
  switch (step.kind) {
    case RangeLzEncoder::kStepLiteral:
      next = kRlzLiteral;
      break;
    case kRlzShortRepeatKind:
      next = kRlzShortRepeat;
      break;
    case kRlzLastRepeatKind:
      // Repeating the last repeat sets the current distance but does not reorder rep[], unlike
      // kinds 0 to 3 below.
      s->distance = s->lastRepDistance + 1;
      next = kRlzRepeat;
      break;
    case RangeLzEncoder::kStepMatch:
      // A new match pushes its raw distance to the front and drops the oldest. The shift runs from
      // the back so that no value is overwritten before it is copied.
      s->rep[3] = s->rep[2];
      s->rep[2] = s->rep[1];
      s->rep[1] = s->rep[0];
      s->rep[0] = step.raw;
      s->distance = step.raw + 1;
      next = kRlzMatch;
      break;
    default: {
      // Kinds 0 to 3 index the history, and the chosen distance moves to the front: with rep = {5,
      // 9, 2, 7}, kind 2 gives {2, 5, 9, 7}. This is also the one case that records the length and
      // distance a last repeat can use later.
      const uint32_t raw = s->rep[step.kind];
      for (uint32_t i = step.kind; i > 0; --i) s->rep[i] = s->rep[i - 1];
      s->rep[0] = raw;
      s->lastRepLength = step.length;
      s->lastRepDistance = raw;
      s->distance = raw + 1;
      next = kRlzRepeat;
      break;
    }
  }
  // The old state has to be saved before it is replaced, since the pair of both selects the
  // isMatch and isRep models of the next step.
  s->prevState = s->state;
  s->state = next;
}

}  // namespace

// The exponent is capped at 15, so larger values also give 32768 << 15 = 1 GiB.
RangeLzEncoder::RangeLzEncoder(uint32_t windowExponent, const Settings& settings)
    : windowSize_(32768u << std::min<uint32_t>(windowExponent, 15)), settings_(settings) {
  reach_ = std::min(windowSize_, kRlzLargestRawDistance);
  // The nice length sizes the price tables and bounds each step the search weighs, so it is
  // brought into range before anything uses it.
  if (settings_.niceLength < 8) settings_.niceLength = 8;
  if (settings_.niceLength > kRlzLongestLength) settings_.niceLength = kRlzLongestLength;
  memset(&state_, 0, sizeof(state_));
}

RangeLzEncoder::~RangeLzEncoder() {}

// The model set is allocated once and reset for each run, while the finder is built anew.
// farReach_ is reset from the finder and so has to come after it.
void RangeLzEncoder::StartRun() {
  if (!models_) {
    models_.reset(new RangeLzModels);
    models_->Create();
  }
  models_->Reset();
  finder_.reset(new LzMatchFinder(LzMatchFinder::kBinaryTree, windowSize_, reach_, settings_.depth,
                                  settings_.niceLength, 2, kHashBits));
  farReach_.Reset(*finder_);
}

bool RangeLzEncoder::Encode(const uint8_t* data, size_t size, std::vector<uint8_t>* out) {
  if (static_cast<uint64_t>(size) >= 0xFFFFFFFFu) return false;
  // Ends a run in progress, so a later EncodeNext starts a new one with fresh models.
  running_ = false;
  // Assigning an empty vector gives the memory back, where clear() would keep the capacity. The
  // finder and the nodes are released the same way once the entry is coded.
  run_ = std::vector<uint8_t>();
  StartRun();
  finder_->Reset(data, size);
  EncodeEntry(data, 0, size, out);
  finder_.reset();
  nodes_ = std::vector<Node>();
  return true;
}

bool RangeLzEncoder::EncodeNext(const uint8_t* entry, size_t size, std::vector<uint8_t>* out) {
  if (static_cast<uint64_t>(size) >= 0xFFFFFFFFu) return false;
  if (!running_) {
    run_.assign(entry, entry + size);
    StartRun();
    // Sized for the whole reach at once: the run's later entries grow the buffer.
    finder_->Reset(run_.data(), run_.size(), true);
    running_ = true;
    EncodeEntry(run_.data(), 0, size, out);
    return true;
  }
  // The returned index is where the new entry begins inside run_. Appending may move the buffer,
  // so run_.data() is read again afterwards.
  const size_t history = finder_->AppendToRun(&run_, windowSize_, entry, size);
  EncodeEntry(run_.data(), history, size, out);
  return true;
}

// Resets what belongs to a single entry and leaves models and finder as they are, which is what
// lets a run's entries build on each other.
void RangeLzEncoder::EncodeEntry(const uint8_t* data, size_t from, size_t size, std::vector<uint8_t>* out) {
  RangeEncoder coder(out);
  coder_ = &coder;
  memset(&state_, 0, sizeof(state_));
  // The zeroed history means raw distance 0, a real distance of 1, and the current distance is set
  // to match.
  state_.distance = 1;
  contextByte_ = 0;
  // Model selection uses positions relative to this start, so an entry's position counts from 0
  // even when history precedes it in the buffer.
  entryStart_ = from;
  coder.Start();
  Parse(data, from, from + size);
  coder.Flush();
  // The coder is a local object, so the pointer must not outlive this call.
  coder_ = nullptr;
  // Every position of the entry is in the finder, ready for the next entry of a run.
  finder_->SkipTo(std::max(finder_->Next(), from + size));
}

// A byte is priced as two nibbles, the low one under a model picked by the high one: 0x4A costs
// symbol 4 in High() plus symbol 10 in Low(4). The state picks the literal set just as EncodeStep
// does.
uint32_t RangeLzEncoder::LiteralPrice(uint32_t state, uint32_t context, uint32_t byte) {
  NibbleByteModel& m = (state == kRlzLiteral ? models_->literalsA : models_->literalsB).Context(context);
  const uint32_t high = byte >> 4;
  return SymbolPrice(m.High(), high) + SymbolPrice(m.Low(high), byte & 15);
}

// Has to follow the same branches as encodeLength in EncodeStep, or the parse would weigh lengths
// by costs the coder does not have. An escaped length pays for the last slot, that slot's last
// offset symbol and a fixed number of direct bits.
uint32_t RangeLzEncoder::LengthPrice(RangeLzModels::LengthModels& lengths, uint32_t state,
                                     uint32_t length) const {
  if (length >= kRlzLengthEscape) {
    return SymbolPrice(lengths.slot[state], kRlzLengthSlots - 1) +
           SymbolPrice(lengths.offset[state][kRlzOffsetSlots - 1], kRlzOffsetSymbols[kRlzOffsetSlots - 1] - 1) +
           kRlzEscapeBits * kBitPrice;
  }
  const uint32_t slot = RlzLengthSlotOf(length);
  uint32_t price = SymbolPrice(lengths.slot[state], slot);
  if (slot >= kRlzFirstOffsetSlot) {
    price += SymbolPrice(lengths.offset[state][slot - kRlzFirstOffsetSlot], length - kRlzLengthBase[slot]);
  }
  return price;
}

// The tables lag behind the models until the next refresh. That affects only which steps look
// cheapest, not whether the output decodes, because EncodeStep codes with the live models.
void RangeLzEncoder::RefreshPrices() {
  prices_.bit = kBitPrice;
  for (uint32_t c = 0; c < kRlzLengthClasses; ++c) {
    for (uint32_t slot = 0; slot < kRlzDistanceSlots; ++slot) {
      prices_.slot[c][slot] = SymbolPrice(models_->distanceSlot[c], slot);
    }
  }
  for (uint32_t low = 0; low < kRlzLowBitsSymbols; ++low) {
    prices_.lowBits[low] = SymbolPrice(models_->distanceLowBits, low);
  }
  for (uint32_t state = 0; state < kRlzStates; ++state) {
    // The tables end just below the nice length, so a length used as an index must be smaller than
    // that. Longer steps are taken without a price.
    prices_.matchLength[state].resize(settings_.niceLength);
    prices_.repLength[state].resize(settings_.niceLength);
    for (uint32_t length = kRlzShortestLength; length < settings_.niceLength; ++length) {
      prices_.matchLength[state][length] = LengthPrice(models_->matchLength, state, length);
      prices_.repLength[state][length] = LengthPrice(models_->repLength, state, length);
    }
  }
  stepsSincePrices_ = 0;
}

// Codes one step in the order the decoder needs its parts: match flag, repeat flag, then length
// and distance or repeat kind and length. Models are picked by the state before the step, so Apply
// comes after the coding.
void RangeLzEncoder::EncodeStep(const uint8_t* data, size_t pos, const Step& step) {
  RangeLzModels& m = *models_;
  RangeEncoder& rc = *coder_;
  CoderState& s = state_;
  BitModel& isMatch = m.isMatch[RlzIsMatchIndex(s.prevState, s.state, pos - entryStart_)];
  if (step.kind == kStepLiteral) {
    rc.EncodeBit(isMatch, 0);
    rc.EncodeByte(s.state == kRlzLiteral ? m.literalsA : m.literalsB, contextByte_, data[pos]);
    contextByte_ = data[pos];
    Apply(step, &s);
    return;
  }
  rc.EncodeBit(isMatch, 1);
  BitModel& isRep = m.isRep[RlzIsRepIndex(s.prevState, s.state)];
  // Escaped lengths send the difference from kRlzLengthEscape as direct bits, so a length equal to
  // it sends 0. Other lengths send a slot and, from kRlzFirstOffsetSlot on, the offset from the
  // slot's base.
  auto encodeLength = [&rc, &s](RangeLzModels::LengthModels& lengths, uint32_t length) {
    if (length >= kRlzLengthEscape) {
      rc.EncodeSymbol(lengths.slot[s.state], kRlzLengthSlots - 1);
      rc.EncodeSymbol(lengths.offset[s.state][kRlzOffsetSlots - 1], kRlzOffsetSymbols[kRlzOffsetSlots - 1] - 1);
      rc.DirectBits(length - kRlzLengthEscape, kRlzEscapeBits);
      return;
    }
    const uint32_t slot = RlzLengthSlotOf(length);
    rc.EncodeSymbol(lengths.slot[s.state], slot);
    if (slot >= kRlzFirstOffsetSlot) {
      rc.EncodeSymbol(lengths.offset[s.state][slot - kRlzFirstOffsetSlot], length - kRlzLengthBase[slot]);
    }
  };
  if (step.kind == kStepMatch) {
    rc.EncodeBit(isRep, 0);
    encodeLength(m.matchLength, step.length);
    const uint32_t slot = RlzDistanceSlotOf(step.raw);
    const uint32_t extra = RlzDistanceExtraBits(slot);
    const uint32_t rest = step.raw - RlzDistanceBase(slot);
    // The slot's model depends on the length class, which is why the length is coded before the
    // distance.
    rc.EncodeSymbol(m.distanceSlot[RlzLengthClass(step.length)], slot);
    // With fewer than kRlzLowBits extra bits all go out directly. Otherwise the upper ones go out
    // directly and the lowest kRlzLowBits through a model that can learn distance alignment.
    if (extra < kRlzLowBits) {
      rc.DirectBits(rest, static_cast<int>(extra));
    } else {
      rc.DirectBits(rest >> kRlzLowBits, static_cast<int>(extra - kRlzLowBits));
      rc.EncodeSymbol(m.distanceLowBits, rest & (kRlzLowBitsSymbols - 1));
    }
  } else {
    rc.EncodeBit(isRep, 1);
    rc.EncodeSymbol(m.repKind[s.state], step.kind);
    // A short repeat is one byte long and a last repeat reuses the remembered length, so neither
    // kind codes a length.
    if (step.kind < kRlzRepHistory) encodeLength(m.repLength, step.length);
  }
  Apply(step, &s);
  // The context after a copy is the byte following its source. At pos 100 with length 5 and
  // distance 10 the copy reads 90 to 94, so the context is data[95]. Apply has already set
  // s.distance to this step's distance.
  contextByte_ = data[pos + step.length - s.distance];
}

// Node i stands for position pos + i. Steps lead forward only, so by the time the loop reaches a
// node its cheapest way is settled.
void RangeLzEncoder::Parse(const uint8_t* data, size_t from, size_t to) {
  const uint32_t nice = settings_.niceLength;
  // A step and a literal and a repeat each shorter than the nice length may end beyond the stretch.
  if (nodes_.size() < kStretch + 2 * nice + 2) nodes_.resize(kStretch + 2 * nice + 2);
  // Taken after the resize, which may move the nodes. With a nice length of 128, the farthest
  // target is 4095 + 127 + 1 + 127 = 4350, inside the 4354 nodes.
  Node* nodes = nodes_.data();
  RangeLzModels& m = *models_;
  LzMatch matches[LzMatchFinder::kMaxMatches];

  size_t pos = from;
  size_t reported = from;
  RefreshPrices();
  while (pos < to) {
    if (stepsSincePrices_ >= kPriceRefresh) RefreshPrices();
    if (progress_ && pos - reported >= kProgressStep) {
      progress_(pos - reported);
      reported = pos;
    }
    nodes[0].price = 0;
    nodes[0].coder = state_;
    // The highest node whose price belongs to this stretch. Nodes beyond it may hold prices from
    // an earlier stretch until relaxSteps marks them unreached.
    uint32_t lenEnd = 1;
    nodes[1].price = kInfinite;
    uint32_t i = 0;
    bool longStep = false;
    Step forced = {kStepLiteral, 1, 0};
    for (;;) {
      const size_t cur = pos + i;
      Node& node = nodes[i];
      uint32_t context;
      if (i == 0) {
        context = contextByte_;
      } else {
        // The state is rebuilt once per node, from a predecessor whose own state is complete
        // because it lies further back. Doing it here avoids copying a state for each way that is
        // later beaten.
        node.coder = nodes[node.from].coder;
        for (uint32_t k = 0; k < node.steps; ++k) Apply(node.step[k], &node.coder);
        context = node.step[node.steps - 1].kind == kStepLiteral ? data[cur - 1] : data[cur - node.coder.distance];
      }
      const CoderState& cs = node.coder;
      const uint32_t avail = static_cast<uint32_t>(std::min<size_t>(to - cur, kRlzLongestLength));
      finder_->SkipTo(cur);
      const size_t found = finder_->Find(cur, matches);
      // The last match found is taken as the longest, so the code relies on the matches coming in
      // order of rising length.
      const uint32_t longest = found != 0 ? matches[found - 1].length : 0;
      const uint8_t* p = data + cur;
      // Distances may reach the bytes of the run the decoder holds: all before cur, at most the window.
      const size_t held = std::min<size_t>(cur, windowSize_);

      uint32_t repLength[kRlzRepHistory] = {0, 0, 0, 0};
      uint32_t bestRep = 0, bestRepIndex = 0;
      const uint32_t repLimit = std::min(avail, nice);
      for (uint32_t j = 0; j < kRlzRepHistory; ++j) {
        const size_t d = static_cast<size_t>(cs.rep[j]) + 1;
        // The check against held comes first, since it keeps the read behind p inside the buffer.
        if (d > held || avail < 2 || p[0] != p[0 - static_cast<ptrdiff_t>(d)]) continue;
        uint32_t n = LzExtendMatch(p - d, p, 0, repLimit);
        if (n < 2) continue;
        // The full length matters only for a repeat that reaches the nice length and may be taken
        // at once, so the comparison goes past repLimit just in that case.
        if (n >= repLimit) n = LzExtendMatch(p - d, p, 0, avail);
        repLength[j] = n;
        // On equal lengths the lower index, the more recent distance, is kept.
        if (n > bestRep) {
          bestRep = n;
          bestRepIndex = j;
        }
      }
      // The last repeat again: its length is not coded, so only the whole of it counts.
      uint32_t lastRep = 0;
      // A remembered length of 0 means the entry has had no ordinary repeat yet.
      if (cs.lastRepLength != 0 && cs.lastRepLength <= avail && cs.lastRepDistance + static_cast<size_t>(1) <= held) {
        const size_t d = static_cast<size_t>(cs.lastRepDistance) + 1;
        if (LzExtendMatch(p - d, p, 0, cs.lastRepLength) == cs.lastRepLength) lastRep = cs.lastRepLength;
      }

      if (longest >= nice || bestRep >= nice || lastRep >= nice) {
        if (i != 0) {
          // End the stretch here; the next one starts with this long step.
          finder_->Hold(cur, matches, found);
          break;
        }
        // On equal lengths a history repeat goes before the last repeat, and both before a new
        // match, which would also have to code its distance.
        if (bestRep >= longest && bestRep >= lastRep) {
          forced = {bestRepIndex, bestRep, 0};
        } else if (lastRep >= longest) {
          forced = {kRlzLastRepeatKind, lastRep, 0};
        } else {
          forced = {kStepMatch, longest, matches[found - 1].distance - 1};
        }
        longStep = true;
        break;
      }

      const uint32_t base = node.price;
      // A way to node i + length: one step, or up to three that cover the length together.
      auto relaxSteps = [&](uint32_t length, uint32_t price, const Step* steps, uint32_t count) {
        const uint32_t target = i + length;
        while (lenEnd < target) nodes[++lenEnd].price = kInfinite;
        // A tie keeps the way found first. All of a way's steps are stored in its target node, so
        // the nodes it passes over are unaffected.
        if (price < nodes[target].price) {
          Node& t = nodes[target];
          t.price = price;
          t.from = i;
          t.steps = count;
          for (uint32_t k = 0; k < count; ++k) t.step[k] = steps[k];
        }
      };
      auto relax = [&](uint32_t length, uint32_t price, const Step& step) { relaxSteps(length, price, &step, 1); };
      const uint64_t entryPosition = cur - entryStart_;
      // A step of `length` bytes that leaves the state pair (before, after) and the distance d, then a
      // literal that breaks the copy, then a repeat of d (kind 0) as long as it goes: prices that literal
      // and repeat, and offers the three steps as one way to the repeat's end.
      auto literalThenRepeat = [&](uint32_t price, const Step& step, uint32_t before, uint32_t after, size_t d) {
        const uint32_t length = step.length;
        const uint8_t* source = p - d;  // what the step copied from, and the repeat would
        // Needs room for the literal and a repeat of at least 2. If the next byte equals the
        // source's, the copy did not end on a mismatch and there is nothing for a literal to
        // break.
        if (length + 3 > avail || p[length] == source[length]) return;
        const uint32_t n =
            LzExtendMatch(source + length + 1, p + length + 1, 0, std::min(avail - length - 1, nice - 1));
        if (n < 2) return;
        // After a literal the context is the byte before; after a copy it is the source byte that
        // would have come next.
        const uint32_t literalContext = after == kRlzLiteral ? p[length - 1] : source[length];
        price += BitPrice(m.isMatch[RlzIsMatchIndex(before, after, entryPosition + length)], 0) +
                 LiteralPrice(after, literalContext, p[length]) +
                 BitPrice(m.isMatch[RlzIsMatchIndex(after, kRlzLiteral, entryPosition + length + 1)], 1) +
                 BitPrice(m.isRep[RlzIsRepIndex(after, kRlzLiteral)], 1) + SymbolPrice(m.repKind[kRlzLiteral], 0) +
                 prices_.repLength[kRlzLiteral][n];
        const Step steps[3] = {step, {kStepLiteral, 1, 0}, {0, n, 0}};
        // A step of 4, the literal and a repeat of 6 reach node i + 11.
        relaxSteps(length + 1 + n, price, steps, 3);
      };
      const BitModel& isMatch = m.isMatch[RlzIsMatchIndex(cs.prevState, cs.state, entryPosition)];
      const uint32_t literalPrice = base + BitPrice(isMatch, 0) + LiteralPrice(cs.state, context, p[0]);
      // This step is what makes the following node reachable from each node the loop handles.
      relax(1, literalPrice, {kStepLiteral, 1, 0});
      // A literal, then a repeat of the last distance from the next byte on.
      if (cs.rep[0] < held && avail >= 3 && p[0] != p[-static_cast<ptrdiff_t>(cs.rep[0]) - 1]) {
        // Starts on a mismatch at p[0]; had that byte matched, the repeat could begin here without
        // the literal.
        const size_t d = static_cast<size_t>(cs.rep[0]) + 1;
        const uint32_t n = LzExtendMatch(p + 1 - d, p + 1, 0, std::min(avail - 1, nice - 1));
        if (n >= 2) {
          const uint32_t price =
              literalPrice + BitPrice(m.isMatch[RlzIsMatchIndex(cs.state, kRlzLiteral, entryPosition + 1)], 1) +
              BitPrice(m.isRep[RlzIsRepIndex(cs.state, kRlzLiteral)], 1) + SymbolPrice(m.repKind[kRlzLiteral], 0) +
              prices_.repLength[kRlzLiteral][n];
          const Step steps[2] = {{kStepLiteral, 1, 0}, {0, n, 0}};
          relaxSteps(1 + n, price, steps, 2);
        }
      }

      const uint32_t matchBase = base + BitPrice(isMatch, 1);
      const BitModel& isRep = m.isRep[RlzIsRepIndex(cs.prevState, cs.state)];
      const uint32_t repBase = matchBase + BitPrice(isRep, 1);
      const FrequencyModel& kinds = m.repKind[cs.state];
      const uint32_t* repLengthPrice = prices_.repLength[cs.state].data();
      const uint32_t* matchLengthPrice = prices_.matchLength[cs.state].data();
      if (cs.distance <= held && p[0] == p[0 - static_cast<ptrdiff_t>(cs.distance)]) {
        relax(1, repBase + SymbolPrice(kinds, kRlzShortRepeatKind), {kRlzShortRepeatKind, 1, 0});
      }
      if (lastRep != 0) {
        relax(lastRep, repBase + SymbolPrice(kinds, kRlzLastRepeatKind), {kRlzLastRepeatKind, lastRep, 0});
      }
      for (uint32_t j = 0; j < kRlzRepHistory; ++j) {
        const uint32_t n = repLength[j];
        if (n == 0) continue;
        const uint32_t head = repBase + SymbolPrice(kinds, j);
        // Shorter lengths are offered too, because ending a copy early can give a cheaper
        // continuation.
        for (uint32_t length = 2; length <= n; ++length) {
          relax(length, head + repLengthPrice[length], {j, length, 0});
        }
        literalThenRepeat(head + repLengthPrice[n], {j, n, 0}, cs.state, kRlzRepeat,
                          static_cast<size_t>(cs.rep[j]) + 1);
      }
      const uint32_t newBase = matchBase + BitPrice(isRep, 0);
      // Runs on across the matches, so each length is offered once, with the first match that
      // covers it. Matches of length 3 and 6 give lengths 2 and 3 to the first and 4 to 6 to the
      // second.
      uint32_t length = 2;
      for (size_t k = 0; k < found; ++k) {
        const uint32_t raw = matches[k].distance - 1;
        const uint32_t top = matches[k].length;
        uint32_t distancePrice[kRlzLengthClasses];
        // The distance price depends on the length only through its class, so it is worked out
        // once per class this match still has to serve.
        for (uint32_t c = RlzLengthClass(length); c < kRlzLengthClasses && c <= RlzLengthClass(top); ++c) {
          distancePrice[c] = DistancePrice(c, raw);
        }
        for (; length <= top; ++length) {
          relax(length, newBase + matchLengthPrice[length] + distancePrice[RlzLengthClass(length)],
                {kStepMatch, length, raw});
        }
        literalThenRepeat(newBase + matchLengthPrice[top] + distancePrice[RlzLengthClass(top)],
                          {kStepMatch, top, raw}, cs.state, kRlzMatch, static_cast<size_t>(raw) + 1);
      }

      ++i;
      // At lenEnd no weighed way leads past this node, so ending here loses nothing. At kStretch
      // the ways to later nodes are dropped and searched again in the next stretch.
      if (i >= lenEnd || i >= kStretch) break;
    }

    // Walk back from node i, then code the steps in order.
    stretch_.clear();
    for (uint32_t k = i; k != 0; k = nodes[k].from) {
      // A node's steps go in last to first because the whole list is read backwards below, which
      // restores stream order.
      for (uint32_t j = nodes[k].steps; j-- > 0;) stretch_.push_back(nodes[k].step[j]);
    }
    for (size_t k = stretch_.size(); k-- > 0;) {
      const Step& step = stretch_[k];
      EncodeStep(data, pos, step);
      farReach_.Note(*finder_, step.kind == kStepMatch && step.raw >= LzFarReach::kNear, pos);
      pos += step.length;
    }
    stepsSincePrices_ += static_cast<uint32_t>(stretch_.size());
    // A long step is set at node 0 only, so stretch_ is empty here and state_ is exactly the state
    // the step was found with.
    if (longStep) {
      EncodeStep(data, pos, forced);
      farReach_.Note(*finder_, forced.kind == kStepMatch && forced.raw >= LzFarReach::kNear, pos);
      // The middle of a long step repeats bytes the finder holds already: only its ends go in.
      if (forced.length > 2 * kLongStepEnds) {
        // For a length of 1000, the first 32 positions go into the trees and the finder passes on
        // to pos + 968. The remaining 32 are taken in by the next SkipTo.
        finder_->SkipTo(pos + kLongStepEnds);
        finder_->PassTo(pos + forced.length - kLongStepEnds);
      }
      pos += forced.length;
    }
  }
  // Reports the rest, so the reported amounts add up to the entry's size.
  if (progress_ && to > reported) progress_(to - reported);
}

}  // namespace tka
