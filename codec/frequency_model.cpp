#include "codec/frequency_model.h"

namespace tka {

namespace {

inline uint32_t LowBit(uint32_t i) { return i & (0u - i); }

}  // namespace

bool FrequencyModel::Create(uint32_t symbolCount, uint32_t symbolIncrement, uint32_t totalLimit,
                            uint32_t* storage) {
  if (symbolCount == 0 || symbolIncrement == 0 || storage == nullptr) return false;
  count = symbolCount;
  increment = symbolIncrement;
  limit = totalLimit;
  freq = storage;
  tree = storage + count;
  uint32_t power = 1;
  while (power < count) power <<= 1;
  top = power >> 1;
  Reset();
  return true;
}

// The tree over freq in one pass: each node passes its sum on to its parent. Gives the same tree as
// adding the frequencies one by one.
void FrequencyModel::BuildTree() {
  for (uint32_t i = 0; i < count; ++i) tree[i] = freq[i];
  for (uint32_t i = 1; i < count; ++i) {
    uint32_t parent = i + LowBit(i);
    if (parent < count) tree[parent] += tree[i];
  }
}

void FrequencyModel::Reset() {
  ResetCounts(freq, count, increment, &total);
  BuildTree();
}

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

uint32_t FrequencyModel::Cumulative(uint32_t symbol) const {
  if (symbol == 0) return 0;
  uint32_t sum = tree[0];
  for (uint32_t j = symbol - 1; j > 0; j &= j - 1) sum += tree[j];
  return sum;
}

void FrequencyModel::Add(uint32_t symbol, uint32_t delta) {
  if (symbol == 0) {
    tree[0] += delta;
    return;
  }
  for (uint32_t i = symbol; i < count; i += LowBit(i)) tree[i] += delta;
}

void FrequencyModel::Update(uint32_t symbol) {
  if (AdaptCounts(freq, count, increment, limit, &total, symbol)) {
    BuildTree();
  } else {
    Add(symbol, increment);
  }
}

}  // namespace tka
