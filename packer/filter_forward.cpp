/*
 * Turns plain bytes into the form to be packed and writes the header that tells the decoder which
 * filters to undo. EncodeFilters starts one FilterEncoder and feeds it the data chunk by chunk; a
 * chunk passes through the call transform first and then, from the start offset on, through the
 * block or pixel filter. Chunks must come in order after Start, since call position and filter
 * state carry over.
 */
#include "packer/filter_forward.h"

#include <string.h>

#include "codec/call_transform.h"
#include "codec/output_stage.h"

namespace tka {

namespace {

void Put32(std::vector<uint8_t>& out, uint32_t value) {
  // Low byte first: 0x01020304 goes out as 04 03 02 01.
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

}  // namespace

std::vector<uint8_t> WriteFilterHeader(const FilterHeader& header) {
  std::vector<uint8_t> out;
  out.push_back(static_cast<uint8_t>(header.flags));
  out.push_back(static_cast<uint8_t>(header.flags >> 8));
  if (header.flags & kFilterBlock) {
    out.push_back(static_cast<uint8_t>(header.blockKind));
    out.push_back(static_cast<uint8_t>(header.blockChannels));
    Put32(out, header.blockStart);
  }
  if (header.flags & kFilterPixel) {
    Put32(out, header.pixelStart);
    Put32(out, header.width);
    Put32(out, header.step);
    Put32(out, header.maxInterval);
    out.push_back(static_cast<uint8_t>(header.grow));
  }
  return out;
}

bool CallTransformForward(uint8_t* bytes, uint32_t length, uint32_t* position, uint32_t limit) {
  uint32_t base = *position;
  *position = base + length;
  // The position has already moved on, so a chunk too short to transform still counts towards the
  // addresses in later ones.
  if (length < kCallMinChunk) return true;
  bool exact = true;
  // The subtraction is unsigned and would wrap for a length below 7, so the early return must stay
  // ahead of it.
  for (uint32_t i = 0; i < length - 7; ++i) {
    if (bytes[i] != 0xE8) continue;
    uint8_t* operand = bytes + i + 1;
    uint32_t plain = operand[0] | (operand[1] << 8) | (operand[2] << 16) | (static_cast<uint32_t>(operand[3]) << 24);
    uint32_t cur = base + i;
    // Every operand the decoder maps to `plain` is one of these three; prefer the absolute form.
    const uint32_t candidates[3] = {plain + cur, plain - limit, plain};
    uint32_t stored = plain;
    bool found = false;
    // With cur 0x100 and plain 0x20 the first candidate is 0x120, kept only if it decodes to 0x20
    // again.
    for (uint32_t c = 0; c < 3 && !found; ++c) {
      if (CallOperandDecode(candidates[c], cur, limit) == plain) {
        stored = candidates[c];
        found = true;
      }
    }
    exact = exact && found;
    operand[0] = static_cast<uint8_t>(stored);
    operand[1] = static_cast<uint8_t>(stored >> 8);
    operand[2] = static_cast<uint8_t>(stored >> 16);
    operand[3] = static_cast<uint8_t>(stored >> 24);
    // Together with the loop's increment this skips five bytes, so an 0xE8 inside an operand is
    // not taken for an opcode.
    i += 4;
  }
  return exact;
}

void FilterEncoder::Start(const FilterHeader& header, uint32_t callLimit) {
  header_ = header;
  active_ = pending_ = false;
  start_ = seen_ = 0;
  callPosition_ = 0;
  callLimit_ = callLimit;
  // Mirrors the decoder's reading of the header.
  if (header.flags & kFilterBlock) {
    start_ = static_cast<int32_t>(header.blockStart);
    active_ = pending_ = true;
    block_.kind = header.blockKind;
    block_.channels = header.blockChannels;
    block_.ResetStream(header.blockKind);
  }
  if (header.flags & kFilterPixel) {
    start_ = static_cast<int32_t>(header.pixelStart);
    active_ = pending_ = true;
    pixel_.Init(header.width, header.step, header.maxInterval, header.grow);
  }
}

bool FilterEncoder::EncodeChunk(const uint8_t* plain, uint8_t* stored, uint32_t length) {
  if (length == 0) return true;
  // The decoder undoes the call transform last, so it is applied first here.
  scratch_.assign(plain, plain + length);
  bool exact = true;
  if (header_.flags & kFilterCallTransform) {
    exact = CallTransformForward(scratch_.data(), length, &callPosition_, callLimit_);
  }
  memcpy(stored, scratch_.data(), length);
  if (!active_) return exact;
  uint32_t from = 0;
  if (pending_) {
    int64_t seen = static_cast<int64_t>(seen_) + length;
    int64_t startAt = start_ < 0 ? 0 : start_;
    // With start 100 and chunks of 64, the first chunk ends at 64 and stays unfiltered; the second
    // ends at 128 and is filtered from its byte 36.
    if (seen <= startAt) {
      seen_ = static_cast<int32_t>(seen);
      return exact;
    }
    pending_ = false;
    int64_t before = startAt - seen_;
    from = before < 0 ? 0 : static_cast<uint32_t>(before);
  }
  if (header_.flags & kFilterBlock) {
    block_.EncodeStream(stored + from, length - from);
  } else if (header_.flags & kFilterPixel) {
    pixel_.Encode(scratch_.data() + from, stored + from, length - from);
  }
  return exact;
}

bool EncodeFilters(const FilterHeader& header, const uint8_t* data, size_t size, uint32_t firstChunk,
                   uint32_t windowSize, uint8_t* out) {
  FilterEncoder encoder;
  encoder.Start(header, static_cast<uint32_t>(size));
  bool exact = true;
  size_t done = 0;
  uint32_t chunk = firstChunk != 0 ? firstChunk : windowSize;
  // A zero window would give the loop below empty chunks, and it would never end.
  if (chunk == 0 || windowSize == 0) return false;
  while (done < size) {
    uint32_t n = size - done < chunk ? static_cast<uint32_t>(size - done) : chunk;
    // The call stands left of && so that chunks after an inexact one are still encoded.
    exact = encoder.EncodeChunk(data + done, out + done, n) && exact;
    done += n;
    chunk = windowSize;
  }
  return exact;
}

}  // namespace tka
