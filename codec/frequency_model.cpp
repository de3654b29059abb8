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

uint32_t FrequencyModel::Cumulative(uint32_t symbol) const {
  if (symbol == 0) return 0;
  uint32_t sum = tree[0];
  for (uint32_t j = symbol - 1; j > 0; j &= j - 1) sum += tree[j];
  return sum;
}

}  // namespace tka
