#include "packer/prefix_code_builder.h"

#include <string.h>

#include <algorithm>

namespace tka {

// Package-merge: the deepest list holds the used symbols by weight; every list above holds the symbols
// again merged with the pairs (packages) of the list below. Taking the 2n - 2 cheapest items of the top
// list and, recursively, the items each selected package stands for, a symbol's code length is the
// number of lists in which it was taken. Within a list the symbols taken are always the lightest ones,
// so a list needs only its order of symbols and packages and the count taken.
uint64_t PrefixCodeBuilder::OptimalLengths(const uint32_t* frequencies, size_t count, uint32_t maxLength,
                                           uint32_t* lengths) {
  memset(lengths, 0, count * sizeof(uint32_t));
  // Used symbols by weight, ties by symbol: weight in the high bits, symbol in the low 32.
  std::vector<uint64_t> order;
  order.reserve(count);
  for (size_t s = 0; s < count; ++s) {
    if (frequencies[s] != 0) order.push_back((static_cast<uint64_t>(frequencies[s]) << 32) | s);
  }
  if (order.size() < 2) {
    for (uint32_t filler = 0; order.size() < 2 && filler < count; ++filler) {
      if (frequencies[filler] == 0) order.push_back(filler);
    }
    uint64_t total = 0;
    for (uint64_t key : order) {
      lengths[static_cast<uint32_t>(key)] = 1;
      total += key >> 32;
    }
    return total;
  }
  std::sort(order.begin(), order.end());
  const size_t n = order.size();
  const size_t take = 2 * n - 2;
  // An unlimited optimal code is at most n - 1 deep: more lists than that change nothing.
  const uint32_t levels = static_cast<uint32_t>(std::min<size_t>(maxLength, n - 1));

  std::vector<uint64_t> below(n), merged;
  for (size_t i = 0; i < n; ++i) below[i] = order[i] >> 32;
  // isSymbol[level * take + j]: item j of that level's list is a symbol (else a package); listSize[level].
  std::vector<uint8_t> isSymbol(static_cast<size_t>(levels) * take);
  std::vector<size_t> listSize(levels);
  for (size_t j = 0; j < n; ++j) isSymbol[j] = 1;
  listSize[0] = n;
  merged.resize(take);
  for (uint32_t level = 1; level < levels; ++level) {
    uint8_t* flags = &isSymbol[static_cast<size_t>(level) * take];
    const size_t packages = below.size() / 2;
    size_t i = 0, p = 0, m = 0;
    while (m < take && (i < n || p < packages)) {
      const uint64_t package = p < packages ? below[2 * p] + below[2 * p + 1] : UINT64_MAX;
      const uint64_t symbol = i < n ? order[i] >> 32 : UINT64_MAX;
      if (symbol <= package) {
        merged[m] = symbol;
        flags[m++] = 1;
        ++i;
      } else {
        merged[m] = package;
        flags[m++] = 0;
        ++p;
      }
    }
    listSize[level] = m;
    below.assign(merged.begin(), merged.begin() + m);
  }

  size_t wanted = take;
  for (uint32_t level = levels; level-- > 0;) {
    const uint8_t* flags = &isSymbol[static_cast<size_t>(level) * take];
    const size_t k = std::min(wanted, listSize[level]);
    size_t symbols = 0;
    for (size_t j = 0; j < k; ++j) symbols += flags[j];
    for (size_t j = 0; j < symbols; ++j) ++lengths[static_cast<uint32_t>(order[j])];
    wanted = 2 * (k - symbols);
  }
  uint64_t total = 0;
  for (size_t s = 0; s < count; ++s) total += static_cast<uint64_t>(frequencies[s]) * lengths[s];
  return total;
}

void PrefixCodeBuilder::Build(const uint32_t* frequencies, size_t count, uint32_t maxLength) {
  lengths.assign(count, 0);
  if (count != 0) OptimalLengths(frequencies, count, maxLength, lengths.data());
  AssignCodes();
}

void PrefixCodeBuilder::Build(const std::vector<uint32_t>& frequencies, uint32_t maxLength) {
  Build(frequencies.data(), frequencies.size(), maxLength);
}

void PrefixCodeBuilder::SetLengths(const std::vector<uint32_t>& given) {
  lengths = given;
  AssignCodes();
}

void PrefixCodeBuilder::AssignCodes() {
  codes.assign(lengths.size(), 0);
  uint32_t counts[17] = {0};
  for (uint32_t l : lengths) {
    if (l <= 16) ++counts[l];
  }
  uint32_t next[17] = {0};
  uint32_t code = 0;
  for (uint32_t length = 1; length <= 16; ++length) {
    next[length] = code;
    code = (code + counts[length]) << 1;
  }
  for (size_t s = 0; s < lengths.size(); ++s) {
    const uint32_t l = lengths[s];
    if (l != 0 && l <= 16) codes[s] = next[l]++;
  }
}

}  // namespace tka
