#include "packer/lz_encoder.h"

#include <string.h>

#include <algorithm>

#include "packer/prefix_code_builder.h"

namespace tka {

namespace {

const uint32_t kMainSymbols = 311;
const uint32_t kRepLengthSymbols = 25;
const uint32_t kDistanceSymbols = 54;
const uint32_t kPreCodeSymbols = 19;
const uint32_t kBlockSymbols = 32767;  // the header's 15-bit count
const uint32_t kMaxLength = 16640;     // bits(14) + 257
const uint32_t kLongLengthBase = 257;
const uint32_t kFarRepeat = 32767;     // repeats beyond this distance are one byte longer
const uint32_t kShortDistance3 = 32768;

const uint8_t kLengthBase[24] = {0,  1,  2,  3,  4,  5,   6,   7,   8,   10,  12,  16,
                                 20, 24, 32, 40, 48, 64, 80, 96, 128, 160, 192, 224};
const uint8_t kLengthExtra[24] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 5, 5, 5};

// The length slot of v = 0..255 (length minus the symbol's offset).
uint32_t LengthSlot(uint32_t v) {
  uint32_t k = 23;
  while (kLengthBase[k] > v) --k;
  return k;
}

uint32_t Hash(const uint8_t* p, uint32_t bits) {
  uint32_t v = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16);
  return (v * 2654435761u) >> (32 - bits);
}

uint32_t MatchLength(const uint8_t* a, const uint8_t* b, uint32_t limit) {
  uint32_t n = 0;
  while (n < limit && a[n] == b[n]) ++n;
  return n;
}

// A table's lengths as pre-code symbols with their extra bits: zero runs (17, 18) and repeats (16).
struct PreSymbol {
  uint32_t symbol, extra, bits;
};

void RunLengths(const std::vector<uint32_t>& lengths, std::vector<PreSymbol>* out) {
  size_t i = 0;
  while (i < lengths.size()) {
    size_t run = 1;
    while (i + run < lengths.size() && lengths[i + run] == lengths[i]) ++run;
    if (lengths[i] == 0 && run >= 11) {
      run = std::min<size_t>(run, 138);
      out->push_back({18, static_cast<uint32_t>(run - 11), 7});
    } else if (lengths[i] == 0 && run >= 3) {
      run = std::min<size_t>(run, 10);
      out->push_back({17, static_cast<uint32_t>(run - 3), 3});
    } else if (i > 0 && lengths[i - 1] == lengths[i] && run >= 3) {
      run = std::min<size_t>(run, 6);
      out->push_back({16, static_cast<uint32_t>(run - 3), 2});
    } else {
      run = 1;
      out->push_back({lengths[i], 0, 0});
    }
    i += run;
  }
}

}  // namespace

LzEncoder::LzEncoder(uint32_t level, uint32_t windowExponent)
    : level_(level < 1 ? 1 : level > 4 ? 4 : level),
      windowSize_(32768u << windowExponent),
      maxDistance_(0),
      chainDepth_(0),
      hashBits_(0),
      slotCount_(0) {
  // About one bucket per window byte (within 64 Ki to 4 Mi buckets): short chains still reach far back.
  const uint32_t windowBits = 15 + windowExponent;
  hashBits_ = windowBits < 16 ? 16 : windowBits > 22 ? 22 : windowBits;
  static const uint32_t kDepths[5] = {0, 4, 16, 64, 256};
  chainDepth_ = kDepths[level_];
  ChooseDistanceSlots();
}

// The same slot tables the decoder picks for the window: 2, 4 and 8 MiB windows reach that far, every
// other window uses the 1 MiB table.
void LzEncoder::ChooseDistanceSlots() {
  const uint32_t w = windowSize_;
  const uint32_t cap = w == (2u << 20) ? 17 : w == (4u << 20) ? 18 : w == (8u << 20) ? 19 : 16;
  slotCount_ = 2 * cap + 16;
  for (uint32_t d = 0; d < kDistanceSymbols; ++d) {
    if (d < 4) {
      distBase_[d] = d;
      distExtra_[d] = 0;
      continue;
    }
    const uint32_t extra = (d - 2) >> 1;
    distExtra_[d] = extra < cap ? extra : cap;
    distBase_[d] = distBase_[d - 1] + (1u << distExtra_[d - 1]);
  }
  const uint32_t reach = distBase_[slotCount_ - 1] + (1u << distExtra_[slotCount_ - 1]);
  maxDistance_ = std::min(windowSize_, reach);
}

void LzEncoder::Insert(const uint8_t* data, size_t size, size_t pos) {
  if (pos + 3 > size) return;
  const uint32_t h = Hash(data + pos, hashBits_);
  prev_[pos] = head_[h];
  head_[h] = static_cast<uint32_t>(pos + 1);
}

// The longest earlier match of at least three bytes within reach; 0 when there is none.
uint32_t LzEncoder::LongestMatch(const uint8_t* data, size_t size, size_t pos, uint32_t* distance) const {
  if (pos + 3 > size) return 0;
  const uint32_t limit = static_cast<uint32_t>(std::min<size_t>(kMaxLength, size - pos));
  uint32_t best = 0;
  uint32_t candidate = head_[Hash(data + pos, hashBits_)];
  for (uint32_t depth = 0; candidate != 0 && depth < chainDepth_; ++depth) {
    const size_t from = candidate - 1;
    const size_t d = pos - from;
    if (d > maxDistance_) break;
    if (data[from + best] == data[pos + best]) {
      const uint32_t n = MatchLength(data + from, data + pos, limit);
      // Three-byte matches have short symbols only up to 32 KiB away; a longer one wins only by length.
      if (n > best && (n >= 4 || d <= kShortDistance3)) {
        best = n;
        *distance = static_cast<uint32_t>(d);
        if (n == limit) break;
      }
    }
    candidate = prev_[from];
  }
  return best >= 3 ? best : 0;
}

void LzEncoder::Parse(const uint8_t* data, size_t size, std::vector<Step>* steps) {
  head_.assign(static_cast<size_t>(1) << hashBits_, 0);
  prev_.assign(size, 0);
  uint32_t rep[4] = {0, 0, 0, 0};
  size_t inserted = 0;
  size_t pos = 0;
  while (pos < size) {
    for (; inserted < pos; ++inserted) Insert(data, size, inserted);
    uint32_t distance = 0;
    uint32_t length = LongestMatch(data, size, pos, &distance);

    // The repeat distances cost no distance bits: take one unless a new match is clearly longer.
    uint32_t repLength = 0;
    int32_t repIndex = -1;
    const uint32_t limit = static_cast<uint32_t>(std::min<size_t>(kMaxLength, size - pos));
    for (int32_t i = 0; i < 4; ++i) {
      const uint32_t d = rep[i];
      if (d == 0 || d > pos) continue;
      const uint32_t n = MatchLength(data + pos - d, data + pos, limit);
      if (n >= (d > kFarRepeat ? 3u : 2u) && n > repLength) {
        repLength = n;
        repIndex = i;
      }
    }

    if (level_ >= 2 && length > 0 && length < 64 && repLength < length && pos + 1 < size) {
      Insert(data, size, pos);
      inserted = pos + 1;
      uint32_t nextDistance = 0;
      if (LongestMatch(data, size, pos + 1, &nextDistance) > length) length = 0;  // a literal first
    }

    Step step;
    if (repIndex >= 0 && repLength + 1 >= length) {
      step = {repLength, rep[repIndex], repIndex};
    } else if (length > 0) {
      step = {length, distance, -1};
    } else {
      steps->push_back({0, data[pos], -1});
      ++pos;
      continue;
    }
    steps->push_back(step);
    rep[3] = rep[2];
    rep[2] = rep[1];
    rep[1] = rep[0];
    rep[0] = step.distance;
    pos += step.length;
  }
}

LzEncoder::Coded LzEncoder::Code(const Step& step) const {
  Coded c;
  memset(&c, 0, sizeof(c));
  if (step.length == 0) {
    c.main = static_cast<uint16_t>(step.distance);
    return c;
  }
  const uint32_t length = step.length;
  const uint32_t d = step.distance - 1;
  if (step.repIndex >= 0) {
    c.main = static_cast<uint16_t>(258 + step.repIndex);
    const uint32_t v = length - (step.distance > kFarRepeat ? 3 : 2);
    if (v <= 255) {
      const uint32_t k = LengthSlot(v);
      c.repLength = static_cast<uint16_t>(k);
      c.repExtra = v - kLengthBase[k];
      c.repBits = kLengthExtra[k];
    } else {
      c.repLength = 24;
      c.repExtra = length - kLongLengthBase;
      c.repBits = 14;
    }
    return c;
  }
  if (length == 3) {
    // Symbols 270-285: distance - 1 is 0, or lies in [2^(k-1), 2^k).
    uint32_t k = 0;
    while (k < 15 && d >= (1u << k)) ++k;
    c.main = static_cast<uint16_t>(270 + k);
    c.mainExtra = k == 0 ? 0 : d - (1u << (k - 1));
    c.mainBits = static_cast<uint8_t>(k == 0 ? 0 : k - 1);
    return c;
  }
  const uint32_t v = length - 4;
  if (v <= 255) {
    const uint32_t k = LengthSlot(v);
    c.main = static_cast<uint16_t>(286 + k);
    c.mainExtra = v - kLengthBase[k];
    c.mainBits = kLengthExtra[k];
  } else {
    c.main = 310;
    c.mainExtra = length - kLongLengthBase;
    c.mainBits = 14;
  }
  uint32_t slot = slotCount_ - 1;
  while (distBase_[slot] > d) --slot;
  c.slot = static_cast<uint16_t>(slot);
  c.slotExtra = d - distBase_[slot];
  c.slotBits = static_cast<uint8_t>(distExtra_[slot]);
  return c;
}

void LzEncoder::WriteBlock(const std::vector<Coded>& block, BitWriter& w) const {
  std::vector<uint32_t> mainFreq(kMainSymbols, 0), repFreq(kRepLengthSymbols, 0), distFreq(kDistanceSymbols, 0);
  for (const Coded& c : block) {
    ++mainFreq[c.main];
    if (c.main >= 258 && c.main < 262) ++repFreq[c.repLength];
    if (c.main >= 286) ++distFreq[c.slot];
  }
  PrefixCodeBuilder mainCode, repCode, distCode, preCode;
  mainCode.Build(mainFreq, 15);
  repCode.Build(repFreq, 15);
  distCode.Build(distFreq, 15);

  std::vector<PreSymbol> runs;
  RunLengths(mainCode.lengths, &runs);
  RunLengths(repCode.lengths, &runs);
  RunLengths(distCode.lengths, &runs);
  std::vector<uint32_t> preFreq(kPreCodeSymbols, 0);
  for (const PreSymbol& r : runs) ++preFreq[r.symbol];
  preCode.Build(preFreq, 7);

  w.Put(0, 1);  // normal block
  w.Put(static_cast<uint32_t>(block.size()), 15);
  w.Put(0, 1);  // no low-bits table
  w.Put(0, 1);  // one main table
  w.Put(0, 1);  // tables by the pre-code scheme
  for (uint32_t l : preCode.lengths) w.Put(l, 4);
  for (const PreSymbol& r : runs) {
    preCode.Put(w, r.symbol);
    w.Put(r.extra, r.bits);
  }

  for (const Coded& c : block) {
    mainCode.Put(w, c.main);
    w.Put(c.mainExtra, c.mainBits);
    if (c.main >= 258 && c.main < 262) {
      repCode.Put(w, c.repLength);
      w.Put(c.repExtra, c.repBits);
    } else if (c.main >= 286) {
      distCode.Put(w, c.slot);
      w.Put(c.slotExtra, c.slotBits);
    }
  }
}

bool LzEncoder::Encode(const uint8_t* data, size_t size, std::vector<uint8_t>* out) {
  if (static_cast<uint64_t>(size) >= 0xFFFFFFFFu) return false;
  std::vector<Step> steps;
  Parse(data, size, &steps);
  head_.clear();
  prev_ = std::vector<uint32_t>();

  BitWriter writer;
  std::vector<Coded> block;
  block.reserve(kBlockSymbols);
  for (const Step& step : steps) {
    block.push_back(Code(step));
    if (block.size() == kBlockSymbols) {
      WriteBlock(block, writer);
      block.clear();
    }
  }
  if (!block.empty()) WriteBlock(block, writer);
  writer.AppendTo(out);
  return true;
}

}  // namespace tka
