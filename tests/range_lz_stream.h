// Method-7 packed data written step by step by a writer that keeps the decoder's state itself: the repeat
// history, the last repeat match, the current distance, the context byte, the state pair and the bytes
// the window holds. Each step is coded with the decoder's own model set through the range encoder, and
// the writer refuses (returns false for) a step the decoder would take as damaged data. Pack() turns
// whole data into steps with a plain greedy search. For the fuzz seeds and for tests whose subject lies
// past the steps themselves (filters, memory, the archive path); the steps' own rules are tested on
// streams written by hand.
//
// Dependencies: codec/range_lz_format.h, codec/range_lz_models.h, packer/range_encoder.h.
#ifndef TKA_TESTS_RANGE_LZ_STREAM_H
#define TKA_TESTS_RANGE_LZ_STREAM_H

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "codec/range_lz_format.h"
#include "codec/range_lz_models.h"
#include "packer/range_encoder.h"

namespace tka_test {

class RangeLzStream {
 public:
  RangeLzStream() : models_(new tka::RangeLzModels), encoder_(&stream_) { created = models_->Create(); }

  bool created;  // the models could be built

  // A new entry in a window of windowSize bytes. A solid entry continues the models and the window's
  // bytes, unless the window changes size: then the window holds nothing yet. `prefix`: bytes that come
  // before the range-coded stretch, such as a filter header.
  void StartEntry(bool solid, uint32_t windowSize, const std::vector<uint8_t>& prefix = {}) {
    if (!solid || !started_) {
      models_->Reset();
      held_ = 0;
    } else if (windowSize != windowSize_) {
      held_ = 0;
    }
    started_ = true;
    windowSize_ = windowSize;
    for (uint32_t& r : rep_) r = 0;
    state_ = prevState_ = tka::kRlzLiteral;
    context_ = 0;
    lastRepLength_ = lastRepDistance_ = 0;
    distance_ = 1;
    entryPosition_ = 0;
    entryStart_ = made_.size();
    stream_ = prefix;
    encoder_.Start();
  }
  // The entry's packed data in file order.
  std::vector<uint8_t> EndEntry() {
    encoder_.Flush();
    return tka::RangeEncoder::WordOrder(stream_);
  }
  // What the current entry made so far, and everything the run made.
  std::string Made() const { return made_.substr(entryStart_); }
  size_t MadeSize() const { return made_.size() - entryStart_; }
  const std::string& RunMade() const { return made_; }

  void Literal(uint8_t byte) {
    IsMatch(0);
    encoder_.EncodeByte(state_ == tka::kRlzLiteral ? models_->literalsA : models_->literalsB, context_, byte);
    made_ += static_cast<char>(byte);
    context_ = byte;
    Step(tka::kRlzLiteral, 1);
  }
  // A new match: distance 1 .. Held(), length 2 .. kRlzLongestLength.
  bool Match(uint32_t length, uint32_t distance) {
    if (length < tka::kRlzShortestLength || length > tka::kRlzLongestLength || distance == 0 ||
        distance > Held() || distance - 1 > tka::kRlzLargestRawDistance) {
      return false;
    }
    IsMatch(1);
    encoder_.EncodeBit(models_->isRep[tka::RlzIsRepIndex(prevState_, state_)], 0);
    Length(models_->matchLength, length);
    Distance(length, distance - 1);
    rep_[3] = rep_[2];
    rep_[2] = rep_[1];
    rep_[1] = rep_[0];
    rep_[0] = distance - 1;
    Copy(length, distance, tka::kRlzMatch);
    return true;
  }
  // A repeat match of kind 0-3: the history's entry `kind`.
  bool Repeat(uint32_t kind, uint32_t length) {
    if (kind >= tka::kRlzRepHistory || length < tka::kRlzShortestLength || length > tka::kRlzLongestLength ||
        rep_[kind] + 1 > Held()) {
      return false;
    }
    RepKind(kind);
    Length(models_->repLength, length);
    const uint32_t raw = rep_[kind];
    for (uint32_t i = kind; i > 0; --i) rep_[i] = rep_[i - 1];
    rep_[0] = raw;
    lastRepLength_ = length;
    lastRepDistance_ = raw;
    Copy(length, raw + 1, tka::kRlzRepeat);
    return true;
  }
  // One byte at the current distance.
  bool ShortRepeat() {
    if (distance_ > Held()) return false;
    RepKind(tka::kRlzShortRepeatKind);
    Copy(1, distance_, tka::kRlzShortRepeat);
    return true;
  }
  // The last repeat match of kinds 0-3 again (nothing before the entry's first one).
  bool LastRepeat() {
    if (lastRepDistance_ + 1 > Held()) return false;
    RepKind(tka::kRlzLastRepeatKind);
    Copy(lastRepLength_, lastRepDistance_ + 1, tka::kRlzRepeat);
    return true;
  }

  // Bytes of the window a copy may reach: those made since the window was new, at most its size.
  uint32_t Held() const { return held_; }
  uint32_t Rep(uint32_t kind) const { return rep_[kind]; }
  uint32_t CurrentDistance() const { return distance_; }
  uint32_t LastRepeatLength() const { return lastRepLength_; }
  uint32_t LastRepeatDistance() const { return lastRepDistance_ + 1; }

  // The whole of `data` as steps: the longest of the repeat kinds, the last repeat and a search of the
  // recent positions with the same three bytes; a short repeat where the current distance gives the next
  // byte; literals otherwise.
  void Pack(const std::string& data) {
    const size_t base = made_.size();
    std::string all = made_ + data;
    const size_t kHashSize = size_t(1) << 16;
    std::vector<int64_t> head(kHashSize, -1);
    std::vector<int64_t> previous(all.size(), -1);
    auto hash = [&all](size_t i) {
      return ((static_cast<uint8_t>(all[i]) << 8) ^ (static_cast<uint8_t>(all[i + 1]) << 4) ^
              static_cast<uint8_t>(all[i + 2]) * 2654435761u) & 0xFFFF;
    };
    auto insert = [&](size_t i) {
      if (i + 2 >= all.size()) return;
      const uint32_t h = hash(i);
      previous[i] = head[h];
      head[h] = static_cast<int64_t>(i);
    };
    for (size_t i = base - Held(); i < base; ++i) insert(i);
    auto common = [&all](size_t at, uint32_t distance, size_t most) {
      size_t n = 0;
      while (n < most && all[at + n] == all[at + n - distance]) ++n;
      return static_cast<uint32_t>(n);
    };
    size_t at = base;
    while (at < all.size()) {
      size_t most = all.size() - at;
      if (most > tka::kRlzLongestLength) most = tka::kRlzLongestLength;
      uint32_t bestRep = 0, bestRepKind = 0;
      for (uint32_t k = 0; k < tka::kRlzRepHistory; ++k) {
        if (rep_[k] + 1 > Held()) continue;
        const uint32_t n = common(at, rep_[k] + 1, most);
        if (n > bestRep) {
          bestRep = n;
          bestRepKind = k;
        }
      }
      uint32_t bestMatch = 0, bestDistance = 0;
      if (at + 2 < all.size()) {
        int chain = 32;
        for (int64_t c = head[hash(at)]; c >= 0 && chain-- > 0; c = previous[c]) {
          const uint64_t distance = at - static_cast<size_t>(c);
          if (distance > Held() || distance - 1 > tka::kRlzLargestRawDistance) break;
          const uint32_t n = common(at, static_cast<uint32_t>(distance), most);
          if (n > bestMatch) {
            bestMatch = n;
            bestDistance = static_cast<uint32_t>(distance);
          }
        }
      }
      uint32_t made = 1;
      if (lastRepLength_ >= 2 && lastRepLength_ <= most && lastRepDistance_ + 1 <= Held() &&
          common(at, lastRepDistance_ + 1, lastRepLength_) == lastRepLength_ && lastRepLength_ + 1 >= bestRep &&
          lastRepLength_ + 2 >= bestMatch) {
        LastRepeat();
        made = lastRepLength_;
      } else if (bestRep >= 2 && bestRep + 1 >= bestMatch) {
        Repeat(bestRepKind, bestRep);
        made = bestRep;
      } else if (bestMatch >= 3) {
        Match(bestMatch, bestDistance);
        made = bestMatch;
      } else if (distance_ <= Held() && all[at] == all[at - distance_]) {
        ShortRepeat();
      } else {
        Literal(static_cast<uint8_t>(all[at]));
      }
      for (uint32_t i = 0; i < made; ++i) insert(at + i);
      at += made;
    }
  }

 private:
  void IsMatch(uint32_t bit) {
    encoder_.EncodeBit(models_->isMatch[tka::RlzIsMatchIndex(prevState_, state_, entryPosition_)], bit);
  }
  void RepKind(uint32_t kind) {
    IsMatch(1);
    encoder_.EncodeBit(models_->isRep[tka::RlzIsRepIndex(prevState_, state_)], 1);
    encoder_.EncodeSymbol(models_->repKind[state_], kind);
  }
  void Length(tka::RangeLzModels::LengthModels& m, uint32_t length) {
    if (length >= tka::kRlzLengthEscape) {
      const uint32_t last = tka::kRlzLengthSlots - 1;
      encoder_.EncodeSymbol(m.slot[state_], last);
      encoder_.EncodeSymbol(m.offset[state_][last - tka::kRlzFirstOffsetSlot],
                            tka::kRlzLengthEscape - tka::kRlzLengthBase[last]);
      encoder_.DirectBits(length - tka::kRlzLengthEscape, tka::kRlzEscapeBits);
      return;
    }
    uint32_t slot = tka::kRlzLengthSlots - 1;
    while (tka::kRlzLengthBase[slot] > length) --slot;
    encoder_.EncodeSymbol(m.slot[state_], slot);
    if (slot >= tka::kRlzFirstOffsetSlot) {
      encoder_.EncodeSymbol(m.offset[state_][slot - tka::kRlzFirstOffsetSlot], length - tka::kRlzLengthBase[slot]);
    }
  }
  void Distance(uint32_t length, uint32_t raw) {
    uint32_t slot = tka::kRlzDistanceSlots - 1;
    while (tka::RlzDistanceBase(slot) > raw) --slot;
    encoder_.EncodeSymbol(models_->distanceSlot[tka::RlzLengthClass(length)], slot);
    const uint32_t n = tka::RlzDistanceExtraBits(slot);
    const uint32_t extra = raw - tka::RlzDistanceBase(slot);
    if (n < tka::kRlzLowBits) {
      encoder_.DirectBits(extra, static_cast<int>(n));
    } else {
      encoder_.DirectBits(extra >> tka::kRlzLowBits, static_cast<int>(n - tka::kRlzLowBits));
      encoder_.EncodeSymbol(models_->distanceLowBits, extra & (tka::kRlzLowBitsSymbols - 1));
    }
  }
  // The copy, the context byte it leaves (the byte past the copied run at the source) and the step.
  void Copy(uint32_t length, uint32_t distance, uint32_t next) {
    for (uint32_t i = 0; i < length; ++i) made_ += made_[made_.size() - distance];
    distance_ = distance;
    context_ = static_cast<uint8_t>(made_[made_.size() - distance]);
    Step(next, length);
  }
  void Step(uint32_t next, uint32_t length) {
    prevState_ = state_;
    state_ = next;
    entryPosition_ += length;
    held_ = length >= windowSize_ - held_ ? windowSize_ : held_ + length;
  }

  std::unique_ptr<tka::RangeLzModels> models_;
  std::vector<uint8_t> stream_;
  tka::RangeEncoder encoder_;
  std::string made_;
  bool started_ = false;
  uint32_t windowSize_ = 0;
  uint32_t held_ = 0;
  uint32_t rep_[tka::kRlzRepHistory] = {0, 0, 0, 0};
  uint32_t state_ = 0;
  uint32_t prevState_ = 0;
  uint32_t context_ = 0;
  uint32_t lastRepLength_ = 0;
  uint32_t lastRepDistance_ = 0;
  uint32_t distance_ = 1;
  uint64_t entryPosition_ = 0;
  size_t entryStart_ = 0;
};

}  // namespace tka_test

#endif
