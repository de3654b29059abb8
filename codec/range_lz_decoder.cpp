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

bool RangeLzDecoder::Create() { return models.Create(); }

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

uint32_t RangeLzDecoder::DecodeLength(RangeLzModels::LengthModels& lengths, uint32_t s) {
  const uint32_t slot = lengths.slot[s].DecodeSymbol(range);
  uint32_t length = kRlzLengthBase[slot];
  if (slot >= kRlzFirstOffsetSlot) length += lengths.offset[s][slot - kRlzFirstOffsetSlot].DecodeSymbol(range);
  if (length == kRlzLengthEscape) length += range.DirectBits(kRlzEscapeBits);
  return length;
}

uint32_t RangeLzDecoder::DecodeDistance(uint32_t length) {
  const uint32_t slot = models.distanceSlot[RlzLengthClass(length)].DecodeSymbol(range);
  const uint32_t extra = RlzDistanceExtraBits(slot);
  uint32_t raw = RlzDistanceBase(slot);
  if (extra < kRlzLowBits) {
    raw += range.DirectBits(static_cast<int>(extra));
  } else {
    raw += range.DirectBits(static_cast<int>(extra - kRlzLowBits)) << kRlzLowBits;
    raw += models.distanceLowBits.DecodeSymbol(range);
  }
  return raw;
}

void RangeLzDecoder::DecodeSteps() {
  const uint32_t mask = window.size - 1;
  while (!window.EntryDone() && host->result == 0) {
    window.PaceProgress(false);
    if (host->result != 0) break;
    uint32_t next;
    uint32_t length;
    if (models.isMatch[RlzIsMatchIndex(prevState, state, entryPosition)].DecodeBit(range) == 0) {
      ByteContextModel& literals = state == kRlzLiteral ? models.literalsA : models.literalsB;
      const uint32_t byte = literals.DecodeByte(range, contextByte);
      window.bytes[window.position] = static_cast<uint8_t>(byte);
      window.remaining -= 1;
      window.produced += 1;
      if (++window.position == window.size) window.Wrap();
      contextByte = byte;
      next = kRlzLiteral;
      length = 1;
    } else {
      uint32_t from;
      if (models.isRep[RlzIsRepIndex(prevState, state)].DecodeBit(range) != 0) {
        const uint32_t kind = models.repKind[state].DecodeSymbol(range);
        if (kind == kRlzShortRepeatKind) {
          from = distance;
          length = 1;
          next = kRlzShortRepeat;
        } else if (kind == kRlzLastRepeatKind) {
          from = lastRepDistance + 1;
          length = lastRepLength;
          next = kRlzRepeat;
        } else {
          length = DecodeLength(models.repLength, state);
          const uint32_t raw = rep[kind];
          for (uint32_t i = kind; i > 0; --i) rep[i] = rep[i - 1];
          rep[0] = raw;
          lastRepLength = length;
          lastRepDistance = raw;
          from = raw + 1;
          next = kRlzRepeat;
        }
      } else {
        length = DecodeLength(models.matchLength, state);
        const uint32_t raw = DecodeDistance(length);
        rep[3] = rep[2];
        rep[2] = rep[1];
        rep[1] = rep[0];
        rep[0] = raw;
        from = raw + 1;
        next = kRlzMatch;
      }
      // Packers never reach before the bytes the window holds; the wrapped arithmetic would read old or
      // cleared bytes instead.
      if (length != 0 && from > held) {
        host->result = BadData;
        break;
      }
      distance = from;
      if (length == 0) {
        ++window.idleWork;  // nothing to repeat yet: a step that makes no byte
      } else {
        window.Copy(length, from);
      }
      contextByte = window.bytes[(window.position - from) & mask];
    }
    prevState = state;
    state = next;
    entryPosition += length;
    held = length >= window.size - held ? window.size : held + length;
  }
}

void RangeLzDecoder::DecodeEntry(uint32_t filterHeader, bool solid, uint32_t size) {
  if (!StartEntry(filterHeader, solid, size)) return;
  DecodeSteps();
  // Damaged data still delivers what was made before it was found.
  if (host->result == BadData) window.stage.FlushWindow(window.bytes, window.size, window.position, &window.flushMark);
  window.Finish();
}

}  // namespace tka
