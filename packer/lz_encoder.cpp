#include "packer/lz_encoder.h"

#include <string.h>

#include <algorithm>

#include "packer/lz_block_writer.h"
#include "packer/multimedia_encoder.h"

namespace tka {

namespace {

uint32_t Hash(const uint8_t* p, uint32_t bits) {
  uint32_t v = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16);
  return (v * 2654435761u) >> (32 - bits);
}

uint32_t MatchLength(const uint8_t* a, const uint8_t* b, uint32_t limit) {
  uint32_t n = 0;
  while (n < limit && a[n] == b[n]) ++n;
  return n;
}

}  // namespace

LzEncoder::LzEncoder(uint32_t level, uint32_t windowExponent)
    : level_(level < 1 ? 1 : level > 4 ? 4 : level),
      windowSize_(32768u << windowExponent),
      slots_(32768u << windowExponent),
      chainDepth_(0),
      hashBits_(0) {
  // About one bucket per window byte (within 64 Ki to 4 Mi buckets): short chains still reach far back.
  const uint32_t windowBits = 15 + windowExponent;
  hashBits_ = windowBits < 16 ? 16 : windowBits > 22 ? 22 : windowBits;
  static const uint32_t kDepths[5] = {0, 4, 16, 64, 256};
  chainDepth_ = kDepths[level_];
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
  const uint32_t limit = static_cast<uint32_t>(std::min<size_t>(kLzMaxLength, size - pos));
  uint32_t best = 0;
  uint32_t candidate = head_[Hash(data + pos, hashBits_)];
  for (uint32_t depth = 0; candidate != 0 && depth < chainDepth_; ++depth) {
    const size_t from = candidate - 1;
    const size_t d = pos - from;
    if (d > slots_.maxDistance) break;
    if (data[from + best] == data[pos + best]) {
      const uint32_t n = MatchLength(data + from, data + pos, limit);
      // Three-byte matches have short symbols only up to 32 KiB away; a longer one wins only by length.
      if (n > best && (n >= 4 || d <= kLzShortDistance3)) {
        best = n;
        *distance = static_cast<uint32_t>(d);
        if (n == limit) break;
      }
    }
    candidate = prev_[from];
  }
  return best >= 3 ? best : 0;
}

void LzEncoder::Parse(const uint8_t* data, size_t end, size_t from, size_t to, std::vector<LzStep>* steps) {
  uint32_t* rep = rep_;
  size_t& inserted = inserted_;
  size_t pos = from;
  while (pos < to) {
    for (; inserted < pos; ++inserted) Insert(data, end, inserted);
    uint32_t distance = 0;
    uint32_t length = LongestMatch(data, to, pos, &distance);

    // The repeat distances cost no distance bits: take one unless a new match is clearly longer.
    uint32_t repLength = 0;
    int32_t repIndex = -1;
    const uint32_t limit = static_cast<uint32_t>(std::min<size_t>(kLzMaxLength, to - pos));
    for (int32_t i = 0; i < 4; ++i) {
      const uint32_t d = rep[i];
      if (d == 0 || d > pos) continue;
      const uint32_t n = MatchLength(data + pos - d, data + pos, limit);
      if (n >= (d > kLzFarRepeat ? 3u : 2u) && n > repLength) {
        repLength = n;
        repIndex = i;
      }
    }

    if (level_ >= 2 && length > 0 && length < 64 && repLength < length && pos + 1 < to) {
      Insert(data, end, pos);
      inserted = pos + 1;
      uint32_t nextDistance = 0;
      if (LongestMatch(data, to, pos + 1, &nextDistance) > length) length = 0;  // a literal first
    }

    LzStep step;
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

bool LzEncoder::Encode(const uint8_t* data, size_t history, size_t size, uint32_t windowPosition,
                       std::vector<uint8_t>* out) {
  if (static_cast<uint64_t>(size) >= 0xFFFFFFFFu) return false;
  if (history > windowSize_) {
    data += history - windowSize_;
    history = windowSize_;
  }
  const size_t end = history + size;
  head_.assign(static_cast<size_t>(1) << hashBits_, 0);
  prev_.assign(end, 0);
  inserted_ = 0;
  for (uint32_t& d : rep_) d = 0;

  const std::vector<MultimediaRange> multimedia =
      PlanMultimedia(level_, data + history, size, windowPosition, windowSize_);
  BitWriter writer;
  LzBlockWriter blocks(level_, slots_);
  std::vector<LzStep> steps;
  size_t pos = history;
  for (size_t i = 0; i <= multimedia.size(); ++i) {
    const size_t stop = i < multimedia.size() ? history + multimedia[i].offset : end;
    steps.clear();
    Parse(data, end, pos, stop, &steps);
    blocks.Write(steps.data(), steps.size(), writer);
    if (i == multimedia.size()) break;
    WriteMultimediaBlock(data + history, multimedia[i], writer);
    pos = stop + multimedia[i].count;
  }
  head_.clear();
  prev_ = std::vector<uint32_t>();
  writer.AppendTo(out);
  return true;
}

}  // namespace tka
