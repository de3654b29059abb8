// An adaptive frequency model over `count` symbols, cumulative frequencies kept in a Fenwick tree:
// tree[0] holds freq[0] alone, tree[i] (i >= 1) the sum of freq[i - lowbit(i) + 1 .. i]. Each coded symbol
// adds `increment` to its frequency; once the total passes `limit` every frequency is halved, rounding up.
//
// The model allocates nothing: its two arrays live in storage its owner hands to Create (Words(count)
// words, so that a decoder can keep all its models' arrays in one block), or inside the model itself with
// InlineFrequencyModel, sized by the format's alphabet.
//
// Dependencies: RangeDecoder (decoding only).
// Interface: Create once, Reset where the method says, then DecodeSymbol. The encoder drives the same
// state through Cumulative, freq and Update, so both sides adapt by one definition.
#ifndef TKA_CODEC_FREQUENCY_MODEL_H
#define TKA_CODEC_FREQUENCY_MODEL_H

#include <stddef.h>
#include <stdint.h>

#include "codec/range_decoder.h"

namespace tka {

class FrequencyModel {
 public:
  // The words of storage a model of `symbolCount` symbols takes.
  static constexpr size_t Words(uint32_t symbolCount) { return 2 * static_cast<size_t>(symbolCount); }

  FrequencyModel() : total(0), count(0), increment(0), limit(0), top(0), freq(nullptr), tree(nullptr) {}
  FrequencyModel(const FrequencyModel&) = delete;
  FrequencyModel& operator=(const FrequencyModel&) = delete;

  // Takes its arrays from storage (Words(symbolCount) words that outlive the model) and resets; false
  // without storage or for a count or increment of 0.
  bool Create(uint32_t symbolCount, uint32_t symbolIncrement, uint32_t totalLimit, uint32_t* storage);
  void Reset();
  // The symbol whose cumulative range holds value (< total), and its cumulative frequency.
  TKA_HOT_SHARED uint32_t Find(uint32_t value, uint32_t* cumulative) const;
  uint32_t Cumulative(uint32_t symbol) const;  // sum of the frequencies below symbol
  TKA_HOT_SHARED void Update(uint32_t symbol);  // adapt to a coded symbol, rescaling past the limit

  // The frequencies alone, by the rules Reset and Update follow: every frequency `increment`; and the
  // coded symbol's frequency and the total grown by `increment`, every frequency halved (rounding up)
  // once the total passes `limit` (true then). Update keeps its tree in step with them; an encoder that
  // only prices symbols applies them to a plain array.
  static void ResetCounts(uint32_t* counts, uint32_t symbolCount, uint32_t symbolIncrement, uint32_t* sum) {
    for (uint32_t i = 0; i < symbolCount; ++i) counts[i] = symbolIncrement;
    *sum = symbolCount * symbolIncrement;
  }
  static bool AdaptCounts(uint32_t* counts, uint32_t symbolCount, uint32_t symbolIncrement, uint32_t totalLimit,
                          uint32_t* sum, uint32_t symbol) {
    counts[symbol] += symbolIncrement;
    *sum += symbolIncrement;
    if (*sum <= totalLimit) return false;
    uint32_t halved = 0;
    for (uint32_t i = 0; i < symbolCount; ++i) {
      counts[i] -= counts[i] >> 1;
      halved += counts[i];
    }
    *sum = halved;
    return true;
  }
  // The next symbol; BadData and symbol 0 when the value lies beyond the total. Any coder with Scale,
  // Decode and Fail serves (RangeDecoder, or a copy a hot loop holds in registers).
  template <class Coder>
  TKA_HOT_INLINE uint32_t DecodeSymbol(Coder& decoder) {
    uint32_t value = decoder.Scale(total);
    if (value >= total) {
      decoder.Fail();
      return 0;
    }
    uint32_t cumulative;
    uint32_t symbol = Find(value, &cumulative);
    decoder.Decode(cumulative, freq[symbol]);
    Update(symbol);
    return symbol;
  }

  uint32_t total;
  uint32_t count;
  uint32_t increment;
  uint32_t limit;
  uint32_t top;  // half the smallest power of two >= count: the first step of the tree search
  uint32_t* freq;
  uint32_t* tree;

 private:
  void BuildTree();
};

// Inline: every decoded symbol runs through both.
uint32_t FrequencyModel::Find(uint32_t value, uint32_t* cumulative) const {
  if (value < tree[0]) {
    *cumulative = 0;
    return 0;
  }
  uint32_t rest = value - tree[0] + 1;
  uint32_t pos = 0;
  if (2 * top == count) {
    // Every step stays inside the tree; taken or not by masks, since the choice is unpredictable.
    for (uint32_t step = top; step > 0; step >>= 1) {
      uint32_t t = tree[pos + step];
      uint32_t take = 0u - static_cast<uint32_t>(t < rest);
      rest -= t & take;
      pos += step & take;
    }
    *cumulative = value - (rest - 1);
    return pos + 1;
  }
  for (uint32_t step = top; step > 0; step >>= 1) {
    uint32_t i = pos + step;
    // top may reach past the last symbol.
    if (i < count && tree[i] < rest) {
      rest -= tree[i];
      pos = i;
    }
  }
  *cumulative = value - (rest - 1);
  return pos + 1;
}

void FrequencyModel::Update(uint32_t symbol) {
  if (AdaptCounts(freq, count, increment, limit, &total, symbol)) {
    BuildTree();
  } else if (symbol == 0) {
    tree[0] += increment;
  } else {
    for (uint32_t i = symbol; i < count; i += i & (0u - i)) tree[i] += increment;
  }
}

// A FrequencyModel carrying the arrays for up to kMaxCount symbols inside itself.
template <uint32_t kMaxCount>
class InlineFrequencyModel : public FrequencyModel {
 public:
  // False for more than kMaxCount symbols, else as FrequencyModel::Create.
  bool Create(uint32_t symbolCount, uint32_t symbolIncrement, uint32_t totalLimit) {
    return symbolCount <= kMaxCount && FrequencyModel::Create(symbolCount, symbolIncrement, totalLimit, words_);
  }

 private:
  uint32_t words_[Words(kMaxCount)];
};

}  // namespace tka

#endif
