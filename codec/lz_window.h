// The sliding window of the LZ decoders: the bytes made so far, where the next one goes (position), how
// far they have been handed to the output stage (flush mark), the copy of a match, the wrap at the
// window's end, the pacing of progress reports and the end of an entry. An entry has no end symbol: it
// ends once its unpacked size is made (a last match may run past it; the flushes deliver no more than
// the size, counted per flush).
//
// The window lives for a whole run, so that a solid entry continues the bytes and position of the entry
// before it. Windows are 32 KiB to 1 GiB, a power of two; a new size takes a new window, cleared, so
// damaged data that copies from before its first byte sees zeros, never old heap contents.
#ifndef TKA_CODEC_LZ_WINDOW_H
#define TKA_CODEC_LZ_WINDOW_H

#include <stdint.h>
#include <string.h>

#include "codec/decode_host.h"
#include "codec/output_stage.h"

namespace tka {

// Copies n bytes forward, source[i] to to[i] in order. Eight bytes at a time when `wide` (each load then
// holds only bytes written before it, or none this copy writes), then byte by byte, so that a source just
// behind the destination repeats its pattern as a byte-by-byte copy would.
inline void LzCopyForward(uint8_t* to, const uint8_t* source, uint32_t n, bool wide) {
  uint32_t i = 0;
  if (wide) {
    for (; i + 8 <= n; i += 8) {
      uint64_t v;
      memcpy(&v, source + i, 8);
      memcpy(to + i, &v, 8);
    }
  }
  for (; i < n; ++i) to[i] = source[i];
}

class LzWindow {
 public:
  // filters: the decoder's filter set for the output stage, or null.
  LzWindow(DecodeHost* host, OutputFilters* filters);
  ~LzWindow();

  // At the start of every entry: a window of `size` bytes. The first entry of a run is never solid; a
  // solid entry must keep the window's size (BadData otherwise); a window (with the stage's buffer of
  // the same size) the machine cannot give is OutOfMemory. A non-solid entry, and any entry that gets a
  // new window, starts at position 0.
  bool Prepare(uint32_t size, bool solid);
  // Once the entry's header is read: the progress counters, from the host's unpacked size.
  void StartProgress();

  // A match: `length` bytes from `distance` back, byte by byte in effect (an overlapping source repeats
  // its pattern), wrapping at the window's end.
  void Copy(uint32_t length, uint32_t distance);
  // At the window's end: hands the bytes since the flush mark on and goes on at position 0.
  void Wrap();
  // Reports progress once enough bytes were made since the last report, or enough work made none
  // (always: in any case). The test is inline: decoders call it once per step.
  void PaceProgress(bool always) {
    if (always || produced - reported >= progressStep || idleWork >= kIdleWorkLimit) ReportProgress();
  }
  // The end of the entry: its last bytes go out unless the data was found damaged, and the rest of the
  // progress is reported.
  void Finish();

  bool EntryDone() const { return remaining <= 0; }

  OutputStage stage;
  uint8_t* bytes;
  uint32_t size;       // W; 0 until the first allocation
  uint32_t position;   // P
  uint32_t flushMark;  // F

  // Bytes of the entry still to make, made, and made when progress was last reported.
  int64_t remaining;
  int64_t produced;
  int64_t reported;
  int64_t progressStep;
  // Work that made no bytes since the last progress report: block headers, and matches of length 0.
  // Damaged data can consist of nothing else, and progress paced by the bytes made alone would then
  // never reach the front end's Cancel. In units of a step that makes nothing: a block header weighs
  // kHeaderWork of them, and a block that makes at least as many bytes pays for its header. Progress is
  // reported once the unpaid work reaches kIdleWorkLimit (a few milliseconds' worth), which data from a
  // packer never does.
  uint32_t idleWork;
  static const uint32_t kHeaderWork = 1024;
  static const uint32_t kIdleWorkLimit = 1u << 20;

 private:
  void ReportProgress();  // the steps since the last report to the host's progress

  DecodeHost* host;
  bool started;
};

}  // namespace tka

#endif
