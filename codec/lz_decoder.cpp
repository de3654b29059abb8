#include "codec/lz_decoder.h"

#include <string.h>

#include "codec/filter_header.h"

namespace tka {

namespace {


}  // namespace

LzDecoder::LzDecoder(DecodeHost* owner, PackedInput* packedInput)
    : host(owner),
      input(packedInput),
      window(owner, &filters),
      mediaRange(packedInput, owner),
      lastRepLength(0),
      lastRepDistance(0),
      lastDistance(0),
      blockLeft(0),
      twoTables(false),
      lowBits(false),
      threshold(0),
      previousSymbol(0) {
  memset(rep, 0, sizeof(rep));
}

LzDecoder::~LzDecoder() {}

bool LzDecoder::Create() {
  for (uint32_t j = 0; j < kLzMediaChannels; ++j) {
    if (!mediaModels[j].Create(kLzMediaSymbols, kLzMediaIncrement, kLzMediaLimit)) return false;
  }
  return preCode.Create(kLzPreCodeSymbols, kLzPreCodeWidth) && mainCode1.Create(kLzMainSymbols, kLzCodeWidth) &&
         mainCode2.Create(kLzMainSymbols, kLzCodeWidth) && repLengthCode.Create(kLzRepLengthSymbols, kLzCodeWidth) &&
         distanceCode.Create(kLzDistanceSymbols, kLzCodeWidth) && lowBitsCode.Create(kLzLowBitsSymbols, kLzCodeWidth);
}

DecodeStatus LzDecoder::Decode(const EntryParams& entry) {
  DecodeEntry(entry.filterHeader, entry.solid, entry.windowSize);
  return host->result == Ok ? kDecoded : kStopped;
}

bool LzDecoder::StartEntry(uint32_t filterHeader, bool solid, uint32_t size) {
  input->Start();
  blockLeft = 0;
  if (!window.Prepare(size, solid)) return false;
  slots.Choose(window.size);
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
  for (uint32_t i = 0; i < kLzPreCodeSymbols; ++i) preCode.lengths[i] = input->ReadBits(kLzPreCodeLengthBits);
  return preCode.Build();
}

bool LzDecoder::ReadByPreCode(PrefixCode& code) {
  uint32_t* lengths = code.lengths;
  const uint32_t count = code.count;
  uint32_t i = 0;
  while (i < count) {
    uint32_t c = preCode.Decode(*input);
    if (c < kLzRunPrevious) {
      lengths[i++] = c;
      continue;
    }
    uint32_t value = 0;
    if (c == kLzRunPrevious) {
      if (i == 0) return false;
      value = lengths[i - 1];
    }
    const LzPreCodeRun r = LzRunOf(c);
    uint32_t run = input->ReadBits(r.extraBits) + r.shortest;
    // A run that passes the end of the table is cut there.
    for (; run > 0 && i < count; --run) lengths[i++] = value;
  }
  return code.Build();
}

bool LzDecoder::ReadByDelta(PrefixCode& code) {
  uint32_t* lengths = code.lengths;
  uint32_t length = input->ReadBits(kLzDeltaLengthBits);
  if (length > code.width) return false;
  lengths[0] = length;
  for (uint32_t i = 1; i < code.count; ++i) {
    // A bit at a time until the bits read are one of the codes (they form a complete code).
    uint32_t bits = 0;
    uint32_t value = 0;
    const LzDeltaCode* found = nullptr;
    while (found == nullptr) {
      value = (value << 1) | input->ReadBits(1);
      ++bits;
      for (const LzDeltaCode& c : kLzDeltaCodes) {
        if (c.bits == bits && c.code == value) found = &c;
      }
    }
    if (found->step == kLzDeltaNew) {
      length = input->ReadBits(kLzDeltaLengthBits);
    } else {
      if (found->step < 0 && length == 0) return false;
      length += found->step;
    }
    if (length > code.width) return false;
    lengths[i] = length;
  }
  return code.Build();
}

bool LzDecoder::ReadNormalHeader() {
  blockLeft = input->ReadBits(kLzBlockCountBits);
  lowBits = input->ReadBits(1) != 0;
  if (lowBits) {
    uint32_t bits = input->ReadBits(kLzLowBitsWidthBits);
    for (uint32_t i = 0; i < kLzLowBitsSymbols; ++i) lowBitsCode.lengths[i] = input->ReadBits(bits);
    if (!lowBitsCode.Build()) return false;
  }
  twoTables = input->ReadBits(1) != 0;
  bool ok;
  if (twoTables) {
    threshold = input->ReadBits(kLzThresholdBits);
    ok = ReadPreCode() && ReadByPreCode(mainCode1) && ReadByPreCode(mainCode2) && ReadByDelta(repLengthCode) &&
         ReadByDelta(distanceCode);
  } else if (input->ReadBits(1) == kLzPreCodeScheme) {
    ok = ReadPreCode() && ReadByPreCode(mainCode1) && ReadByPreCode(repLengthCode) && ReadByPreCode(distanceCode);
  } else {
    ok = ReadByDelta(mainCode1) && ReadByDelta(repLengthCode) && ReadByDelta(distanceCode);
  }
  previousSymbol = threshold;
  return ok;
}

bool LzDecoder::ReadMultimediaBlock() {
  uint32_t mode = input->ReadBits(kLzMediaModeBits);
  uint32_t selector = input->ReadBits(kLzMediaSelectorBits);
  uint32_t filterChannels = input->ReadBits(kLzMediaChannelBits) + 1;
  uint32_t modelChannels = input->ReadBits(kLzMediaChannelBits) + 1;
  uint32_t count = input->ReadBits(kLzMediaCountBits);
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

    if (symbol < kLzLiterals) {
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
    if (symbol == kLzLastRepeat) {
      if (lastRepLength == 0) ++window.idleWork;  // nothing to repeat yet: a step that makes no byte
      match(lastRepLength, lastRepDistance);
    } else if (symbol == kLzOneByteCopy) {
      copy(1, lastDist);
    } else if (symbol < kLzShort2) {
      uint32_t k = symbol - kLzRepeat;
      uint32_t distance = k == 0 ? r0 : k == 1 ? r1 : k == 2 ? r2 : r3;
      uint32_t code = decode(repLengthCode);
      uint32_t length;
      if (code == kLzRepLongest) {
        length = read(kLzLongLengthBits) + kLzLongLengthBase;
      } else {
        length = kLzLengthBase[code] + read(kLzLengthExtra[code]) + kLzRepeatOffset;
        if (distance > kLzFarRepeat) length += 1;
      }
      lastRepDistance = distance;
      lastRepLength = length;
      match(length, distance);
    } else if (symbol < kLzShort3) {
      uint32_t k = symbol - kLzShort2;
      match(2, kLzShort2Base[k] + read(kLzShort2Extra[k]) + 1);
    } else if (symbol < kLzLong) {
      uint32_t k = symbol - kLzShort3;
      match(3, LzShort3Base(k) + read(LzShort3Extra(k)) + 1);
    } else {
      uint32_t length;
      if (symbol < kLzLongest) {
        uint32_t k = symbol - kLzLong;
        length = kLzLengthBase[k] + read(kLzLengthExtra[k]) + kLzLongMatchOffset;
      } else {
        length = read(kLzLongLengthBits) + kLzLongLengthBase;
      }
      uint32_t slot = decode(distanceCode);
      if (slot >= slots.count) {
        host->result = BadData;  // packers never write a slot beyond the window's table
        break;
      }
      uint32_t extra = slots.extra[slot];
      uint32_t distance;
      if (!lowBits || extra < kLzLowBits) {
        distance = slots.base[slot] + read(extra) + 1;
      } else {
        uint32_t high = read(extra - kLzLowBits) << kLzLowBits;
        distance = slots.base[slot] + high + decode(lowBitsCode) + 1;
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
      normal = input->ReadBits(1) == kLzNormalBlock;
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
