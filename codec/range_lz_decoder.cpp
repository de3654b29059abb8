#include "codec/range_lz_decoder.h"

#include <string.h>

#include "codec/filter_header.h"

namespace tka {

static_assert(RlzDistanceBase(kRlzDistanceSlots - 1) + (1u << RlzDistanceExtraBits(kRlzDistanceSlots - 1)) - 1 ==
                  kRlzLargestRawDistance,
              "the last distance slot ends at the largest distance");
static_assert(kRlzLengthBase[kRlzLengthSlots - 1] + kRlzOffsetSymbols[kRlzOffsetSlots - 1] - 1 == kRlzLengthEscape,
              "the escape is the last slot's last offset");

RangeLzDecoder::RangeLzDecoder(DecodeHost* owner, PackedInput* packedInput)
    : host(owner),
      input(packedInput),
      window(owner, &filters),
      range(packedInput, owner),
      started(false),
      held(0),
      state(0),
      prevState(0),
      contextByte(0),
      lastRepLength(0),
      lastRepDistance(0),
      distance(1),
      entryPosition(0) {
  memset(rep, 0, sizeof(rep));
}

RangeLzDecoder::~RangeLzDecoder() {}

bool RangeLzDecoder::Create() {
#if TKA_RANGE_RECIPROCALS
  FillReciprocals(reciprocals, kRlzReciprocals);
#endif
  return models.Create();
}

DecodeStatus RangeLzDecoder::Decode(const EntryParams& entry) {
  DecodeEntry(entry.filterHeader, entry.solid, entry.windowSize);
  return host->result == Ok ? kDecoded : kStopped;
}

bool RangeLzDecoder::StartEntry(uint32_t filterHeader, bool solid, uint32_t size) {
  if (!started) solid = false;
  const uint32_t oldSize = window.size;
  input->Start();
  if (!window.Prepare(size, solid)) return false;
  started = true;
  if (!solid || window.size != oldSize) held = 0;  // a new window holds nothing of this run
  if (!solid) models.Reset();
  memset(rep, 0, sizeof(rep));
  state = prevState = kRlzLiteral;
  contextByte = 0;
  lastRepLength = 0;
  lastRepDistance = 0;
  distance = 1;
  entryPosition = 0;
  window.stage.ResetEntry();
  if (filterHeader != 0) {
    FilterHeader::Read(*input, window.stage, filters);
    if (host->result != 0) return false;
  }
  window.StartProgress();
  range.Start();
  return true;
}

namespace {

template <class Coder>
TKA_HOT_SHARED uint32_t DecodeLength(RangeLzModels::LengthModels& lengths, uint32_t state, Coder& coder) {
  const uint32_t slot = lengths.slot[state].DecodeSymbol(coder);
  uint32_t length = kRlzLengthBase[slot];
  if (slot >= kRlzFirstOffsetSlot) length += lengths.offset[state][slot - kRlzFirstOffsetSlot].DecodeSymbol(coder);
  if (length == kRlzLengthEscape) length += coder.DirectBits(kRlzEscapeBits);
  return length;
}

// A new match's raw distance (distance - 1).
template <class Coder>
TKA_HOT_SHARED uint32_t DecodeDistance(RangeLzModels& models, uint32_t length, Coder& coder) {
  const uint32_t slot = models.distanceSlot[RlzLengthClass(length)].DecodeSymbol(coder);
  const uint32_t extra = RlzDistanceExtraBits(slot);
  uint32_t raw = RlzDistanceBase(slot);
  if (extra < kRlzLowBits) {
    raw += coder.DirectBits(static_cast<int>(extra));
  } else {
    raw += coder.DirectBits(static_cast<int>(extra - kRlzLowBits)) << kRlzLowBits;
    raw += models.distanceLowBits.DecodeSymbol(coder);
  }
  return raw;
}

// Matches that wrap nowhere are copied in the loop, except in the size-optimised stub.
#if defined(__OPTIMIZE_SIZE__)
constexpr bool kInlineCopies = false;
#else
constexpr bool kInlineCopies = true;
#endif

}  // namespace

// The steps with the coder, the window position and counters and the decoder's state in local variables,
// written back before every call that reads them (progress, the wrap, a copy that wraps) and at the end.
void RangeLzDecoder::DecodeSteps() {
#if !defined(__OPTIMIZE_SIZE__)
#if TKA_RANGE_RECIPROCALS
  HeldRange<kRlzReciprocals> coder(range, input, host, reciprocals);
#else
  HeldRange<kRlzReciprocals> coder(range, input, host, nullptr);
#endif
#else
  RangeDecoder& coder = range;  // the size-optimised stub shares the models' code with the other methods
#endif
  uint8_t* const bytes = window.bytes;
  const uint32_t size = window.size;
  const uint32_t mask = size - 1;
  uint32_t pos = window.position;
  int64_t rem = window.remaining;
  int64_t prod = window.produced;
  int64_t reportAt = window.reported + window.progressStep;
  uint32_t st = state;
  uint32_t prev = prevState;
  uint32_t context = contextByte;
  uint32_t dist = distance;
  uint32_t have = held;
  uint32_t r0 = rep[0], r1 = rep[1], r2 = rep[2], r3 = rep[3];
  uint32_t lastLength = lastRepLength;
  uint32_t lastRaw = lastRepDistance;
  uint64_t at = entryPosition;

  auto keep = [&]() {
    window.position = pos;
    window.remaining = rem;
    window.produced = prod;
  };
  auto take = [&]() {
    pos = window.position;
    rem = window.remaining;
    prod = window.produced;
  };

  while (rem > 0 && host->result == 0) {
    // As LzWindow::PaceProgress, with the counters in hand.
    if (prod >= reportAt || window.idleWork >= LzWindow::kIdleWorkLimit) {
      keep();
      window.PaceProgress(false);
      reportAt = window.reported + window.progressStep;
      if (host->result != 0) break;
    }
    uint32_t next;
    uint32_t length;
    if (models.isMatch[RlzIsMatchIndex(prev, st, at)].DecodeBit(coder) == 0) {
      ByteContextModel& literals = st == kRlzLiteral ? models.literalsA : models.literalsB;
      const uint32_t byte = literals.DecodeByte(coder, context);
      bytes[pos] = static_cast<uint8_t>(byte);
      rem -= 1;
      prod += 1;
      if (++pos == size) {
        keep();
        window.Wrap();
        pos = window.position;
      }
      context = byte;
      next = kRlzLiteral;
      length = 1;
    } else {
      uint32_t from;
      if (models.isRep[RlzIsRepIndex(prev, st)].DecodeBit(coder) != 0) {
        const uint32_t kind = models.repKind[st].DecodeSymbol(coder);
        if (kind == kRlzShortRepeatKind) {
          from = dist;
          length = 1;
          next = kRlzShortRepeat;
        } else if (kind == kRlzLastRepeatKind) {
          from = lastRaw + 1;
          length = lastLength;
          next = kRlzRepeat;
        } else {
          length = DecodeLength(models.repLength, st, coder);
          uint32_t raw = r0;
          if (kind != 0) {
            // rep[kind] to the front, the ones before it one place back.
            if (kind == 1) {
              raw = r1;
            } else if (kind == 2) {
              raw = r2;
              r2 = r1;
            } else {
              raw = r3;
              r3 = r2;
              r2 = r1;
            }
            r1 = r0;
            r0 = raw;
          }
          lastLength = length;
          lastRaw = raw;
          from = raw + 1;
          next = kRlzRepeat;
        }
      } else {
        length = DecodeLength(models.matchLength, st, coder);
        const uint32_t raw = DecodeDistance(models, length, coder);
        r3 = r2;
        r2 = r1;
        r1 = r0;
        r0 = raw;
        from = raw + 1;
        next = kRlzMatch;
      }
      // Packers never reach before the bytes the window holds; the wrapped arithmetic would read old or
      // cleared bytes instead.
      if (length != 0 && from > have) {
        host->result = BadData;
        break;
      }
      dist = from;
      if (length == 0) {
        ++window.idleWork;  // nothing to repeat yet: a step that makes no byte
      } else if (kInlineCopies && from <= pos && length < size - pos) {
        // Neither the source nor the destination reaches the window's end: no wrap to test. Nothing is
        // written past the match's end.
        LzCopyForward(bytes + pos, bytes + pos - from, length, from >= 8);
        pos += length;
        rem -= length;
        prod += length;
      } else {
        keep();
        window.Copy(length, from);
        take();
      }
      context = bytes[(pos - from) & mask];
    }
    prev = st;
    st = next;
    at += length;
    have = length >= size - have ? size : have + length;
  }

#if !defined(__OPTIMIZE_SIZE__)
  coder.Store(range);
#endif
  keep();
  state = st;
  prevState = prev;
  contextByte = context;
  distance = dist;
  held = have;
  rep[0] = r0;
  rep[1] = r1;
  rep[2] = r2;
  rep[3] = r3;
  lastRepLength = lastLength;
  lastRepDistance = lastRaw;
  entryPosition = at;
}

void RangeLzDecoder::DecodeEntry(uint32_t filterHeader, bool solid, uint32_t size) {
  if (!StartEntry(filterHeader, solid, size)) return;
  DecodeSteps();
  // Damaged data still delivers what was made before it was found.
  if (host->result == BadData) window.stage.FlushWindow(window.bytes, window.size, window.position, &window.flushMark);
  window.Finish();
}

}  // namespace tka
