/*
 * Parses the filter announcement ahead of an entry's data and prepares the output stage for it.
 * Parse only collects fields; Read then stores the flags, sets the stage's start offset and
 * counter and readies the announced filters.
 */
#include "codec/filter_header.h"

namespace tka {

namespace {

// Bytes of the header, each the next eight bits; nothing more is read once the host holds a result.
bool ReadBytes(PackedInput& input, const DecodeHost& host, uint8_t* bytes, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) {
    if (host.result != 0) return false;
    bytes[i] = static_cast<uint8_t>(input.ReadByte());
  }
  // Catches a result set while the last byte was read, which the loop's test comes too early to
  // see.
  return host.result == 0;
}

uint32_t Le32(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace

bool FilterHeader::Parse(PackedInput& input, const DecodeHost& host) {
  flags = blockKind = blockChannels = blockStart = 0;
  pixelStart = width = step = maxInterval = grow = 0;
  // Sized for the longest part and reused for each.
  uint8_t bytes[kPixelBytes];
  if (!ReadBytes(input, host, bytes, 2)) return false;
  flags = bytes[0] | (bytes[1] << 8);
  if (flags & kFilterBlock) {
    if (!ReadBytes(input, host, bytes, kBlockBytes)) return false;
    blockKind = bytes[0];
    blockChannels = bytes[1];
    blockStart = Le32(bytes + 2);
  }
  if (flags & kFilterPixel) {
    if (!ReadBytes(input, host, bytes, kPixelBytes)) return false;
    pixelStart = Le32(bytes);
    width = Le32(bytes + 4);
    step = Le32(bytes + 8);
    maxInterval = Le32(bytes + 12);
    grow = bytes[16];
  }
  return true;
}

void FilterHeader::Read(PackedInput& input, OutputStage& stage, OutputFilterSet& filters) {
  DecodeHost& host = *stage.host;
  FilterHeader header;
  bool complete = header.Parse(input, host);
  // Stored even when parsing failed, so the flags of an earlier entry do not remain; they are 0 if
  // the flags word itself was cut short.
  host.streamState.filterFlags = header.flags;
  if (!complete) return;
  if (header.flags & kFilterBlock) {
    stage.filterStart = static_cast<int32_t>(header.blockStart);
    stage.bytesSeen = 0;
    stage.filterPending = stage.filterActive = true;
    filters.block.kind = header.blockKind;
    filters.block.channels = header.blockChannels;
    filters.block.ResetStream(header.blockKind);
  }
  if (header.flags & kFilterPixel) {
    // With both filters announced the start offset is the predictor's, though only the block filter runs.
    stage.filterStart = static_cast<int32_t>(header.pixelStart);
    stage.bytesSeen = 0;
    stage.filterPending = stage.filterActive = true;
    bool usable = filters.pixel.Init(header.width, header.step, header.maxInterval, header.grow);
    // Unusable predictor settings are an error only when the predictor would run, that is, without
    // a block filter.
    if (!usable && !(header.flags & kFilterBlock)) host.result = BadData;
  }
}

}  // namespace tka
