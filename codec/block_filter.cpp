/*
 * Codes bytes or 16-bit values in place as differences from earlier plain values, and undoes the
 * same. Both directions share the step templates, which adapt on the plain value alone, so packer
 * and decoder reach the same state after each value. The stream calls take kind and channels from
 * the object and carry the channel state from chunk to chunk, until ResetStream starts a new
 * stream. The block calls check their parameters, then reset the channels themselves; they use the
 * same channel array, so a block coded in mid-stream overwrites the stream's state.
 */
#include "codec/block_filter.h"

#include <string.h>

namespace tka {

namespace {

// A decision falls where the low bits of count are all ones, so this mask puts the first one on
// the 256th value after a reset.
const uint32_t kInitialMask = 255;

// The cost measure of a predictor: only how many different residues occurred matters, not how
// often. Residues 0, 0, 0, 5 cost 2.
uint32_t DistinctValues(const uint32_t* histogram) {
  uint32_t n = 0;
  for (uint32_t i = 0; i < 256; ++i) n += histogram[i] != 0 ? 1 : 0;
  return n;
}

// One byte through a byte-mode channel with `distances` predictors (4 or 8). The decoder turns a stored
// byte into the output byte, the encoder the other way; both then adapt on the output byte.
template <bool kEncode>
inline uint8_t ByteStep(DeltaChannel& c, uint32_t distances, uint8_t in) {
  uint32_t s = c.selector;
  uint8_t v;
  uint8_t result;
  if (kEncode) {
    v = in;
    // The residue is the earlier byte minus the current one, modulo 256, so the same subtraction
    // also undoes it: 12 after 10 is stored as 254, and 10 - 254 gives 12 again.
    result = s == 0 ? v : static_cast<uint8_t>(c.history[s - 1] - v);
  } else {
    v = s == 0 ? in : static_cast<uint8_t>(c.history[s - 1] - in);
    result = v;
  }
  c.histograms[0][v] += 1;
  // Every distance is scored, not just the chosen one, and before the history shifts, while
  // history[k - 1] is still the byte k places back.
  for (uint32_t k = 1; k <= distances; ++k) c.histograms[k][static_cast<uint8_t>(c.history[k - 1] - v)] += 1;
  for (uint32_t k = distances - 1; k > 0; --k) c.history[k] = c.history[k - 1];
  c.history[0] = v;
  // The mask must stay a power of two minus 1. It doubles from 255 through 511 up to 4095, where
  // the & 0xFFF holds it.
  if ((c.count & c.mask) == c.mask) {
    uint32_t best = 0;
    uint32_t bestCount = DistinctValues(c.histograms[0]);
    for (uint32_t k = 1; k <= distances; ++k) {
      uint32_t n = DistinctValues(c.histograms[k]);
      // Strictly fewer, so a tie goes to raw storage or the shorter distance; the packer has to
      // break ties the same way.
      if (n < bestCount) {
        bestCount = n;
        best = k;
      }
    }
    // A choice that holds is checked less and less often; a change brings the checks closer again.
    c.mask = best == c.selector ? ((2 * c.mask + 1) & 0xFFF) : 511;
    // Set only after the mask, which depends on comparing the old choice with the new one.
    c.selector = best;
    memset(c.histograms, 0, sizeof(c.histograms[0]) * (distances + 1));
  }
  c.count += 1;
  return result;
}

// Unlike the byte mode there is no raw choice: selector 0 already means the previous value. The
// mask is never changed here, so decisions come at a fixed period.
template <bool kEncode>
inline uint16_t WordStep(DeltaChannel& c, uint16_t in) {
  uint32_t s = c.selector;
  uint16_t v = kEncode ? in : static_cast<uint16_t>(c.wide[s] - in);
  uint16_t result = kEncode ? static_cast<uint16_t>(c.wide[s] - v) : v;
  for (uint32_t k = 0; k < 3; ++k) {
    uint16_t r = static_cast<uint16_t>(c.wide[k] - v);
    c.histograms[k][r >> 8] += 1;
    c.histograms[3 + k][r & 255] += 1;
  }
  c.wide[2] = c.wide[1];
  c.wide[1] = c.wide[0];
  c.wide[0] = v;
  if ((c.count & c.mask) == c.mask) {
    uint32_t best = 0;
    uint32_t bestCount = 0;
    for (uint32_t k = 0; k < 3; ++k) {
      uint32_t n = DistinctValues(c.histograms[k]) + DistinctValues(c.histograms[3 + k]);
      // The first distance always sets bestCount, as no count could fall below its starting 0.
      if (k == 0 || n < bestCount) {
        bestCount = n;
        best = k;
      }
    }
    c.selector = best;
    memset(c.histograms, 0, sizeof(c.histograms[0]) * 6);
  }
  c.count += 1;
  return result;
}

}  // namespace

// The zeroed history serves as the predecessors of the first values: with selector 1, a first byte
// of 5 is stored as 251.
void DeltaChannel::Reset(uint32_t initialSelector, uint32_t initialMask) {
  memset(histograms, 0, sizeof(histograms));
  memset(history, 0, sizeof(history));
  memset(wide, 0, sizeof(wide));
  count = 0;
  selector = initialSelector;
  mask = initialMask;
}

BlockFilter::BlockFilter() : kind(0), channels(0) {
  for (uint32_t i = 0; i < kChannels; ++i) channel[i].Reset(0, kInitialMask);
}

void BlockFilter::ResetStream(uint32_t streamKind) {
  if (streamKind == kBytes || streamKind == kWideBytes) {
    for (uint32_t i = 0; i < kChannels; ++i) channel[i].Reset(0, kInitialMask);
  } else if (streamKind == kWords) {
    channel[0].Reset(0, kInitialMask);
  }
}

// An unknown kind, or a channel count outside 1 to kChannels for byte deltas, leaves the bytes as
// they are.
template <bool kEncode>
void BlockFilter::Run(uint32_t runKind, uint32_t runChannels, uint8_t* bytes, uint32_t length) {
  if (runKind == kBytes) {
    if (runChannels == 1) {
      for (uint32_t i = 0; i < length; ++i) bytes[i] = ByteStep<kEncode>(channel[0], 4, bytes[i]);
    } else if (runChannels >= 2 && runChannels <= kChannels) {
      // Groups restart at every chunk; a partial group at its end passes unchanged.
      uint32_t whole = length - length % runChannels;
      for (uint32_t i = 0; i < whole; i += runChannels) {
        for (uint32_t j = 0; j < runChannels; ++j) bytes[i + j] = ByteStep<kEncode>(channel[j], 4, bytes[i + j]);
      }
    }
  } else if (runKind == kWords) {
    // An odd last byte passes unchanged and is not joined with the next chunk's first byte.
    for (uint32_t i = 0; i + 1 < length; i += 2) {
      uint16_t x = static_cast<uint16_t>(bytes[i] | (bytes[i + 1] << 8));
      uint16_t v = WordStep<kEncode>(channel[0], x);
      bytes[i] = static_cast<uint8_t>(v);
      bytes[i + 1] = static_cast<uint8_t>(v >> 8);
    }
  } else if (runKind == kWideBytes) {
    for (uint32_t i = 0; i < length; ++i) bytes[i] = ByteStep<kEncode>(channel[0], 8, bytes[i]);
  }
}

template <bool kEncode>
bool BlockFilter::Block(uint32_t mode, uint32_t initialSelector, uint32_t blockChannels, uint8_t* bytes,
                        uint32_t length) {
  if (mode == 0) {
    // Checked before any reset, so a refusal leaves data and state alone. Selector 4 is the
    // longest distance scored with four predictors.
    if (initialSelector > 4 || blockChannels < 1 || blockChannels > kChannels) return false;
    for (uint32_t i = 0; i < kChannels; ++i) channel[i].Reset(initialSelector, kInitialMask);
    Run<kEncode>(kBytes, blockChannels, bytes, length);
    return true;
  }
  if (mode == 1) {
    // The selector indexes wide, which has three entries.
    if (initialSelector > 2) return false;
    channel[0].Reset(initialSelector, kInitialMask);
    Run<kEncode>(kWords, 1, bytes, length);
    return true;
  }
  return false;
}

void BlockFilter::ApplyStream(uint8_t* bytes, uint32_t length) { Run<false>(kind, channels, bytes, length); }

void BlockFilter::EncodeStream(uint8_t* bytes, uint32_t length) { Run<true>(kind, channels, bytes, length); }

bool BlockFilter::DecodeBlock(uint32_t mode, uint32_t initialSelector, uint32_t blockChannels, uint8_t* bytes,
                              uint32_t length) {
  return Block<false>(mode, initialSelector, blockChannels, bytes, length);
}

bool BlockFilter::EncodeBlock(uint32_t mode, uint32_t initialSelector, uint32_t blockChannels, uint8_t* bytes,
                              uint32_t length) {
  return Block<true>(mode, initialSelector, blockChannels, bytes, length);
}

}  // namespace tka
