/*
 * Carries decoded bytes from the window to the host, through the filters when the stream's flags
 * ask for them. FlushWindow cuts the unflushed part of the window into at most two chunks.
 * WriteChunk hands an unfiltered chunk straight on; otherwise it works on a copy in `out`, so the
 * window keeps the plain bytes. Create must succeed first: with outSize 0 every non-empty chunk
 * ends as BadData.
 */
#include "codec/output_stage.h"

#include <string.h>

#include "platform/memory.h"

namespace tka {

OutputStage::OutputStage(DecodeHost* owner, OutputFilters* filterSet)
    : host(owner), out(nullptr), outSize(0), filters(filterSet) {
  ResetEntry();
}

OutputStage::~OutputStage() { AlignedFree(out); }

bool OutputStage::Create(uint32_t bufferSize) {
  AlignedFree(out);
  // Taken like the window: on some platforms large zeroed blocks come as fewer, larger pages.
  out = static_cast<uint8_t*>(AlignedAllocZeroed(bufferSize));
  outSize = out != nullptr ? bufferSize : 0;
  return out != nullptr;
}

void OutputStage::ResetEntry() {
  filterActive = false;
  filterPending = false;
  filterStart = 0;
  bytesSeen = 0;
}

void OutputStage::WriteChunk(const uint8_t* source, uint32_t length) {
  if (length == 0) return;
  if (length > outSize) {  // a decoder never delivers more than its window
    host->result = BadData;
    return;
  }
  StreamState& s = host->streamState;
  uint32_t flags = s.filterFlags;
  if (!filterActive && !(flags & kFilterCallTransform)) {
    // No filter: the chunk goes out as it is, without the copy.
    host->Deliver(source, length);
    return;
  }
  bool needFilter = false;
  uint32_t from = 0;
  bool run = filterActive;
  // With filterStart 1000, bytesSeen 900 and a chunk of 300, seen is 1200, so the first 100 bytes
  // stay plain and filtering begins at offset 100. A chunk ending exactly at the start is still
  // wholly plain. Once filterPending is cleared, later chunks are filtered from their first byte.
  if (filterActive && filterPending) {
    int64_t seen = static_cast<int64_t>(bytesSeen) + length;
    int64_t startAt = filterStart < 0 ? 0 : filterStart;
    if (seen <= startAt) {
      bytesSeen = static_cast<int32_t>(seen);
      run = false;
    } else {
      filterPending = false;
      int64_t before = startAt - bytesSeen;
      from = before < 0 ? 0 : static_cast<uint32_t>(before);
    }
  }
  run = run && (flags & (kFilterBlock | kFilterPixel)) != 0;
  // With both flags set the block filter takes precedence and the pixel predictor is not run.
  if (run && !(flags & kFilterBlock) && filters != nullptr) {
    // The pixel predictor writes the rest of the chunk itself, from the source.
    memcpy(out, source, from);
    filters->ApplyPixelPredictor(source + from, out + from, length - from);
  } else {
    memcpy(out, source, length);
  }
  if (run) {
    needFilter = true;
    if (filters != nullptr && (flags & kFilterBlock)) filters->ApplyBlockFilter(out + from, length - from);
  }
  // Comes after the other filters and covers the whole chunk, including bytes before filterStart.
  if (flags & kFilterCallTransform) {
    needFilter = true;
    if (filters != nullptr) filters->ApplyCallTransform(out, length, &s);
  }
  if (needFilter && filters == nullptr) host->result = NotSupported;
  host->Deliver(out, length);
}

void OutputStage::FlushWindow(const uint8_t* window, uint32_t windowSize, uint32_t position, uint32_t* flushMark) {
  StreamState& s = host->streamState;
  if (s.writeLeft <= 0) return;
  uint32_t mark = *flushMark;
  if (position == windowSize && mark == windowSize) {
    WriteChunk(window, windowSize);
    *flushMark = 0;
    s.writeLeft -= windowSize;
  } else if (position < mark) {
    // The position has wrapped: in a window of 1000 with mark 900 and position 50, chunks of 100
    // and 50 go out, oldest bytes first.
    WriteChunk(window + mark, windowSize - mark);
    s.writeLeft -= windowSize - mark;
    WriteChunk(window, position);
    s.writeLeft -= position;
    *flushMark = position;
  } else {
    WriteChunk(window + mark, position - mark);
    s.writeLeft -= position - mark;
    *flushMark = position;
  }
}

}  // namespace tka
