#include "codec/lz_decoder.h"

#include <string.h>

#include "codec/filter_header.h"

namespace tka {

namespace {

// Symbols 262-269: matches of length 2 at distances 1-256.
const uint8_t kShortBase2[8] = {0, 4, 8, 16, 32, 64, 128, 192};
const uint8_t kShortExtra2[8] = {2, 2, 3, 4, 5, 6, 6, 6};

// Lengths of new long matches (symbols 286-309, + 4) and of repeat matches (+ 2).
const uint8_t kLengthBase[24] = {0,  1,  2,  3,  4,  5,   6,   7,   8,   10,  12,  16,
                                 20, 24, 32, 40, 48, 64, 80, 96, 128, 160, 192, 224};
const uint8_t kLengthExtra[24] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 5, 5, 5};

const uint32_t kLongLengthBits = 14;  // symbol 310 and repeat-length symbol 24: bits(14) + 257
const uint32_t kLongLengthBase = 257;
const uint32_t kFarRepeat = 32767;    // repeats beyond this distance are one byte longer

}  // namespace

LzDecoder::LzDecoder(DecodeHost* owner, PackedInput* packedInput)
    : host(owner),
      input(packedInput),
      window(owner, &filters),
      mediaRange(packedInput, owner),
      slotCount(0),
      lastRepLength(0),
      lastRepDistance(0),
      lastDistance(0),
      blockLeft(0),
      twoTables(false),
      lowBits(false),
      threshold(0),
      previousSymbol(0) {
  memset(rep, 0, sizeof(rep));
  memset(distBase, 0, sizeof(distBase));
  memset(distExtra, 0, sizeof(distExtra));
}

LzDecoder::~LzDecoder() {}

bool LzDecoder::Create() {
  return preCode.Create(kPreCodeSymbols, 7) && mainCode1.Create(kMainSymbols, 15) &&
         mainCode2.Create(kMainSymbols, 15) && repLengthCode.Create(kRepLengthSymbols, 15) &&
         distanceCode.Create(kDistanceSymbols, 15) && lowBitsCode.Create(kLowBitsSymbols, 15) &&
         mediaModels[0].Create(256, 8, 4096) && mediaModels[1].Create(256, 8, 4096) &&
         mediaModels[2].Create(256, 8, 4096) && mediaModels[3].Create(256, 8, 4096);
}

DecodeStatus LzDecoder::Decode(const EntryParams& entry) {
  DecodeEntry(entry.filterHeader, entry.solid, entry.windowSize);
  return host->result == 0 ? kDecoded : kStopped;
}

// The slot tables reach 2, 4 or 8 MiB for those windows; every other window (16 MiB and more included)
// uses the 48-slot table of 1 MiB.
void LzDecoder::ChooseDistanceSlots() {
  const uint32_t windowSize = window.size;
  uint32_t cap = windowSize == (2u << 20) ? 17 : windowSize == (4u << 20) ? 18 : windowSize == (8u << 20) ? 19 : 16;
  slotCount = 2 * cap + 16;
  for (uint32_t d = 0; d < kDistanceSymbols; ++d) {
    if (d < 4) {
      distBase[d] = d;
      distExtra[d] = 0;
      continue;
    }
    uint32_t extra = (d - 2) >> 1;
    distExtra[d] = extra < cap ? extra : cap;
    distBase[d] = distBase[d - 1] + (1u << distExtra[d - 1]);
  }
}

bool LzDecoder::StartEntry(uint32_t filterHeader, bool solid, uint32_t size) {
  input->Start();
  blockLeft = 0;
  if (!window.Prepare(size, solid)) return false;
  ChooseDistanceSlots();
  memset(rep, 0, sizeof(rep));
  lastRepLength = 0;
  lastRepDistance = 0;
  lastDistance = 0;
  window.stage.ResetEntry();
  if (filterHeader != 0) {
    FilterHeader::Read(*input, window.stage, filters);
    if (host->result != 0) return false;
  }
  window.StartProgress();
  return true;
}

bool LzDecoder::ReadPreCode() {
  for (uint32_t i = 0; i < kPreCodeSymbols; ++i) preCode.lengths[i] = input->ReadBits(4);
  return preCode.Build();
}

bool LzDecoder::ReadByPreCode(PrefixCode& code) {
  uint32_t* lengths = code.lengths;
  const uint32_t count = code.count;
  uint32_t i = 0;
  while (i < count) {
    uint32_t c = preCode.Decode(*input);
    if (c < 16) {
      lengths[i++] = c;
      continue;
    }
    uint32_t run;
    uint32_t value = 0;
    if (c == 16) {
      if (i == 0) return false;
      value = lengths[i - 1];
      run = input->ReadBits(2) + 3;
    } else if (c == 17) {
      run = input->ReadBits(3) + 3;
    } else {
      run = input->ReadBits(7) + 11;
    }
    // A run that passes the end of the table is cut there.
    for (; run > 0 && i < count; --run) lengths[i++] = value;
  }
  return code.Build();
}

bool LzDecoder::ReadByDelta(PrefixCode& code) {
  uint32_t* lengths = code.lengths;
  uint32_t length = input->ReadBits(4);
  if (length > code.width) return false;
  lengths[0] = length;
  for (uint32_t i = 1; i < code.count; ++i) {
    if (input->ReadBits(1) != 0) {
      if (input->ReadBits(1) == 0) {
        length += 1;  // 10
      } else if (input->ReadBits(1) != 0) {
        length = input->ReadBits(4);  // 111
      } else if (input->ReadBits(1) == 0) {
        if (length == 0) return false;  // 1100
        length -= 1;
      } else {
        length += 2;  // 1101
      }
      if (length > code.width) return false;
    }
    lengths[i] = length;
  }
  return code.Build();
}

bool LzDecoder::ReadNormalHeader() {
  blockLeft = input->ReadBits(15);
  lowBits = input->ReadBits(1) != 0;
  if (lowBits) {
    uint32_t bits = input->ReadBits(4);
    for (uint32_t i = 0; i < kLowBitsSymbols; ++i) lowBitsCode.lengths[i] = input->ReadBits(bits);
    if (!lowBitsCode.Build()) return false;
  }
  twoTables = input->ReadBits(1) != 0;
  bool ok;
  if (twoTables) {
    threshold = input->ReadBits(9);
    ok = ReadPreCode() && ReadByPreCode(mainCode1) && ReadByPreCode(mainCode2) && ReadByDelta(repLengthCode) &&
         ReadByDelta(distanceCode);
  } else if (input->ReadBits(1) == 0) {
    ok = ReadPreCode() && ReadByPreCode(mainCode1) && ReadByPreCode(repLengthCode) && ReadByPreCode(distanceCode);
  } else {
    ok = ReadByDelta(mainCode1) && ReadByDelta(repLengthCode) && ReadByDelta(distanceCode);
  }
  previousSymbol = threshold;
  return ok;
}

bool LzDecoder::ReadMultimediaBlock() {
  uint32_t mode = input->ReadBits(1);
  uint32_t selector = input->ReadBits(3);
  uint32_t filterChannels = input->ReadBits(2) + 1;
  uint32_t modelChannels = input->ReadBits(2) + 1;
  uint32_t count = input->ReadBits(15);
  blockLeft = 0;
  if (count > window.size - window.position) return false;  // would cross the window end
  for (uint32_t j = 0; j < modelChannels; ++j) mediaModels[j].Reset();
  mediaRange.Start();
  uint8_t* bytes = window.bytes + window.position;
  // Whole groups are range coded, byte j of a group by model j; the rest follow as plain bytes.
  const uint32_t coded = count - count % modelChannels;
  for (uint32_t i = 0; i < coded; i += modelChannels) {
    for (uint32_t j = 0; j < modelChannels; ++j) {
      bytes[i + j] = static_cast<uint8_t>(mediaModels[j].DecodeSymbol(mediaRange));
    }
    if (host->result != 0) return false;
  }
  for (uint32_t i = coded; i < count; ++i) bytes[i] = static_cast<uint8_t>(input->ReadBits(8));
  if (!mediaFilter.DecodeBlock(mode, selector, filterChannels, bytes, count)) return false;
  window.position += count;
  window.remaining -= count;
  window.produced += count;
  if (window.position >= window.size) window.Wrap();
  return true;
}

// The symbols of a normal block with the bit position, the window position, the counters and the repeat
// history in local variables (byte stores into the window would otherwise force every field of this
// object and of the input back to memory). Returns to DecodeEntry, which tests the result, reports
// progress and reads headers, when the block or the entry ends, progress is due, the buffer was refilled
// (a refill past the end of the data may have set BadData) or something failed. Every symbol takes at
// least one bit, so a refill comes at least every 130816 symbols. The first symbol is decoded in any
// case: a block whose count is 0 wraps and runs on.
void LzDecoder::DecodeSymbols() {
  BitCursor bits;
  bits.Load(*input);
  bool refilled = false;
  uint8_t* const win = window.bytes;
  const uint32_t size = window.size;
  uint32_t pos = window.position;
  int64_t rem = window.remaining;
  int64_t prod = window.produced;
  const int64_t prodLimit = window.reported + window.progressStep;
  uint32_t left = blockLeft;
  uint32_t prev = previousSymbol;
  uint32_t r0 = rep[0], r1 = rep[1], r2 = rep[2], r3 = rep[3];
  uint32_t lastDist = lastDistance;

  auto skip = [&](uint32_t n) {
    if (!bits.Skip(n)) {
      bits.Store(*input);
      input->SkipBits(0);
      bits.Load(*input);
      refilled = true;
    }
  };
  auto read = [&](uint32_t n) {
    uint32_t v = bits.Peek(n);
    skip(n);
    return v;
  };
  auto decode = [&](const PrefixCode& code) {
    uint32_t entry = code.Entry(bits.window);
    skip(entry & 15);
    return entry >> 4;
  };
  auto store = [&]() {
    bits.Store(*input);
    window.position = pos;
    window.remaining = rem;
    window.produced = prod;
    blockLeft = left;
    previousSymbol = prev;
    rep[0] = r0;
    rep[1] = r1;
    rep[2] = r2;
    rep[3] = r3;
    lastDistance = lastDist;
  };
  // The copy of a match; overlapping sources repeat their pattern as a byte-by-byte copy would. Copies
  // that wrap around the window or reach its end go through Copy.
  auto copy = [&](uint32_t length, uint32_t distance) {
    if (distance <= pos && length < size - pos) {
      uint8_t* to = win + pos;
      const uint8_t* from = to - distance;
      if (distance >= 8) {
        if (length <= 8) {
          if (length >= 4) {
            uint32_t a, b;
            memcpy(&a, from, 4);
            memcpy(&b, from + length - 4, 4);
            memcpy(to, &a, 4);
            memcpy(to + length - 4, &b, 4);
          } else {
            for (uint32_t i = 0; i < length; ++i) to[i] = from[i];
          }
        } else {
          // Each load holds bytes written before it; the last one may overlap the one before.
          uint32_t i = 0;
          for (; i + 8 <= length; i += 8) {
            uint64_t v;
            memcpy(&v, from + i, 8);
            memcpy(to + i, &v, 8);
          }
          if (i < length) {
            uint64_t v;
            memcpy(&v, from + length - 8, 8);
            memcpy(to + length - 8, &v, 8);
          }
        }
      } else if (distance == 1) {
        memset(to, from[0], length);
      } else {
        for (uint32_t i = 0; i < length; ++i) to[i] = from[i];
      }
      pos += length;
      rem -= length;
      prod += length;
      return;
    }
    store();
    window.Copy(length, distance);
    pos = window.position;
    rem = window.remaining;
    prod = window.produced;
  };
  auto match = [&](uint32_t length, uint32_t distance) {
    r3 = r2;
    r2 = r1;
    r1 = r0;
    r0 = distance;
    lastDist = distance;
    copy(length, distance);
  };

  do {
    uint32_t symbol;
    if (!twoTables) {
      symbol = decode(mainCode1);
    } else {
      symbol = decode(prev <= threshold ? mainCode1 : mainCode2);
      prev = symbol;
    }
    --left;

    if (symbol < 256) {
      win[pos] = static_cast<uint8_t>(symbol);
      rem -= 1;
      prod += 1;
      if (++pos == size) {
        store();
        window.Wrap();
        pos = 0;
        if (host->result != 0) break;
      }
      continue;
    }
    if (symbol == 256) {
      if (lastRepLength == 0) ++window.idleWork;  // nothing to repeat yet: a step that makes no byte
      match(lastRepLength, lastRepDistance);
    } else if (symbol == 257) {
      copy(1, lastDist);
    } else if (symbol < 262) {
      uint32_t k = symbol - 258;
      uint32_t distance = k == 0 ? r0 : k == 1 ? r1 : k == 2 ? r2 : r3;
      uint32_t code = decode(repLengthCode);
      uint32_t length;
      if (code == 24) {
        length = read(kLongLengthBits) + kLongLengthBase;
      } else {
        length = kLengthBase[code] + read(kLengthExtra[code]) + 2;
        if (distance > kFarRepeat) length += 1;
      }
      lastRepDistance = distance;
      lastRepLength = length;
      match(length, distance);
    } else if (symbol < 270) {
      uint32_t k = symbol - 262;
      match(2, kShortBase2[k] + read(kShortExtra2[k]) + 1);
    } else if (symbol < 286) {
      uint32_t k = symbol - 270;
      uint32_t base = k == 0 ? 0 : 1u << (k - 1);
      uint32_t extra = k == 0 ? 0 : k - 1;
      match(3, base + read(extra) + 1);
    } else {
      uint32_t length;
      if (symbol < 310) {
        uint32_t k = symbol - 286;
        length = kLengthBase[k] + read(kLengthExtra[k]) + 4;
      } else {
        length = read(kLongLengthBits) + kLongLengthBase;
      }
      uint32_t slot = decode(distanceCode);
      if (slot >= slotCount) {
        host->result = BadData;  // packers never write a slot beyond the window's table
        break;
      }
      uint32_t extra = distExtra[slot];
      uint32_t distance;
      if (!lowBits || extra < 4) {
        distance = distBase[slot] + read(extra) + 1;
      } else {
        uint32_t high = read(extra - 4) << 4;
        distance = distBase[slot] + high + decode(lowBitsCode) + 1;
      }
      match(length, distance);
    }
    if (host->result != 0) break;
  } while (left != 0 && rem > 0 && prod < prodLimit && !refilled);
  store();
}

void LzDecoder::DecodeEntry(uint32_t filterHeader, bool solid, uint32_t size) {
  if (!StartEntry(filterHeader, solid, size)) return;
  while (!window.EntryDone() && host->result == 0) {
    window.PaceProgress(false);
    if (host->result != 0) break;
    const int64_t before = window.produced;
    bool normal = true;
    if (blockLeft == 0) {
      window.idleWork += LzWindow::kHeaderWork;
      normal = input->ReadBits(1) == 0;
      bool ok = normal ? ReadNormalHeader() : ReadMultimediaBlock();
      if (!ok) {
        // Failures of the input or the front end keep their own code.
        if (host->result == 0 || host->result == BadData) host->result = BadData;
        break;
      }
      if (host->result != 0) break;  // the header was read past the end of the data
    }
    if (normal) DecodeSymbols();
    const int64_t made = window.produced - before;
    uint32_t& idle = window.idleWork;
    idle = made >= idle ? 0 : idle - static_cast<uint32_t>(made);
  }
  window.Finish();
}

}  // namespace tka
