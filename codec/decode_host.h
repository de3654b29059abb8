// The part of the archive object that decoders see: the result code they test before every step, where
// their bytes go, the per-entry stream state, progress, and the volume change in the middle of an entry.
// The archive object derives from it, so decoders reach these fields without knowing the archive classes.
#ifndef TKA_CODEC_DECODE_HOST_H
#define TKA_CODEC_DECODE_HOST_H

#include <stdint.h>

#include "codec/stream_state.h"
#include "platform/file.h"
#include "platform/result_code.h"

namespace tka {

// (Its virtual functions are inline so that code built with RTTI can derive from it although the core is
// built without.)
class DecodeHost {
 public:
  DecodeHost();
  virtual ~DecodeHost() {}

  // Moves to the next volume when the current part's packed data is used up (PackedInput::Read).
  // True when the archive file stands at the next part's packed data, with continuesInNext,
  // streamState.packedLeft and expectedCrc taken from that part.
  virtual bool SwitchVolume() { return false; }
  // Calls the front end's progress callback; 1 (go on) when there is none.
  virtual int CallProgress(uint32_t percent, uint32_t bytes) { return 1; }

  // Percent from bytesDone/unpackedSize, then the callback. False after the user cancelled
  // (result is then Cancelled).
  bool ReportProgress();

  ResultCode result;          // of the running operation; Ok when none
  FileHandle archiveFile;     // open archive or volume
  FileHandle outputFile;      // open output file
  bool noWrite;               // the entry is decoded and checked but nothing is written
  bool continuesInNext;       // the entry being decoded continues in the next volume
  uint32_t entryEncryption;   // 0 none, 1 or 2: kind of the entry being decoded
  uint32_t expectedCrc;       // storedCrc of the entry (of the last part when split)
  StreamState streamState;
};

}  // namespace tka

#endif
