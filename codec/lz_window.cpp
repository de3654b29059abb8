/*
 * Keeps the LZ decoders' history in a circular buffer and hands it to the output stage before it
 * is overwritten. Prepare comes first, since it allocates the buffer, then StartProgress, which
 * sets the counters that Copy moves. Copy splits a match at the buffer's end and flushes there;
 * Finish flushes the rest.
 */
#include "codec/lz_window.h"

#include <string.h>

#include "platform/memory.h"

namespace tka {

LzWindow::LzWindow(DecodeHost* owner, OutputFilters* filters)
    : stage(owner, filters),
      bytes(nullptr),
      size(0),
      position(0),
      flushMark(0),
      remaining(0),
      produced(0),
      reported(0),
      progressStep(0),
      idleWork(0),
      host(owner),
      started(false) {}

LzWindow::~LzWindow() { AlignedFree(bytes); }

bool LzWindow::Prepare(uint32_t newSize, bool solid) {
  if (!started) solid = false;
  started = true;
  if (newSize != size) {
    if (solid && size != 0) {
      host->result = BadData;
      return false;
    }
    AlignedFree(bytes);
    bytes = static_cast<uint8_t*>(AlignedAllocZeroed(newSize));
    if (bytes == nullptr || !stage.Create(newSize)) {
      AlignedFree(bytes);
      bytes = nullptr;
      // Size 0 marks the window as absent, so the next call allocates again and a solid entry
      // passes the size check above.
      size = 0;
      host->result = OutOfMemory;
      return false;
    }
    size = newSize;
    // A new window holds nothing to continue from, even for a solid entry (one that follows an entry
    // whose window could not be had): the position of an older, larger window would lie past its end.
    solid = false;
  }
  if (!solid) {
    position = 0;
    flushMark = 0;
  }
  return true;
}

void LzWindow::StartProgress() {
  StreamState& s = host->streamState;
  int64_t step = static_cast<uint32_t>(s.unpackedSize / 100);
  // One percent of the entry, but at least 32768: 1,000,000 bytes give 10000, raised to 32768.
  progressStep = step < 32768 ? 32768 : step;
  remaining = s.unpackedSize;
  produced = 0;
  reported = 0;
  idleWork = 0;
}

void LzWindow::ReportProgress() {
  int64_t difference = produced - reported;
  StreamState& s = host->streamState;
  s.bytesDone += static_cast<uint64_t>(difference);
  s.lastChunk = static_cast<uint32_t>(difference);
  host->ReportProgress();
  reported = produced;
  idleWork = 0;
}

void LzWindow::Wrap() {
  stage.FlushWindow(bytes, size, position, &flushMark);
  position = 0;
}

void LzWindow::Finish() {
  if (host->result != BadData) stage.FlushWindow(bytes, size, position, &flushMark);
  PaceProgress(true);
}

void LzWindow::Copy(uint32_t length, uint32_t distance) {
  remaining -= length;
  produced += length;
  const uint32_t mask = size - 1;
  while (length > 0) {
    // The unsigned difference may wrap below zero and the mask folds it back: with size 32768,
    // position 10 and distance 20, from is 32758 and the run is cut to 10.
    uint32_t from = (position - distance) & mask;
    uint32_t run = length;
    if (run > size - position) run = size - position;
    if (run > size - from) run = size - from;
    uint8_t* to = bytes + position;
    const uint8_t* source = bytes + from;
    const bool behind = from < position;
    // An overlapping source behind the destination must repeat its pattern, which memmove would
    // not do.
    if (run >= 64 && !(behind && from + run > position)) {
      memmove(to, source, run);  // a source ahead of the destination reads before it is overwritten
    } else {
      LzCopyForward(to, source, run, !behind || position - from >= 8);
    }
    position += run;
    length -= run;
    // Wrapping at once keeps position below size, so the next run is never empty.
    if (position == size) Wrap();
  }
}

}  // namespace tka
