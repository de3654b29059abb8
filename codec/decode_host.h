// The part of the archive object that decoders see: the result code they test before every step, where
// their bytes go, the per-entry stream state and progress. The archive object derives from it, so
// decoders reach these fields without knowing the archive classes; where the packed bytes come from is
// the entry's ByteSource.
#ifndef TKA_CODEC_DECODE_HOST_H
#define TKA_CODEC_DECODE_HOST_H

#include <stdint.h>

#include "codec/stream_state.h"
#include "platform/file.h"
#include "platform/result_code.h"

namespace tka {

// (Its virtual functions are inline so that code built with RTTI can derive from it although the core is
// built without. Hosts are never deleted through this class: its destructor is not virtual, which keeps
// the stub's vtables short.)
class DecodeHost {
 public:
  DecodeHost();
  ~DecodeHost() {}

  // Calls the front end's progress callback; 1 (go on) when there is none.
  virtual int CallProgress(uint32_t percent, uint32_t bytes) { return 1; }
  // Puts decoded bytes where they go: the output file unless a host keeps them elsewhere. False when
  // they could not be written.
  virtual bool WriteOutput(const uint8_t* bytes, uint32_t n) { return FileWrite(outputFile, bytes, n) == n; }

  // Percent from bytesDone/unpackedSize, then the callback. False after the user cancelled
  // (result is then Cancelled).
  bool ReportProgress();
  // The one way decoded bytes leave a decoder: written unless noWrite (WriteError when that fails), then
  // counted into the CRC register.
  void Deliver(const uint8_t* bytes, uint32_t n);

  ResultCode result;          // of the running operation; Ok when none
  FileHandle outputFile;      // open output file
  bool noWrite;               // the entry is decoded and checked but nothing is written
  // The part of the entry decoded last, for the CRC verdict: whether the entry goes on in the next
  // volume (no verdict yet) and the CRC stored with the part (of the whole entry on its last part). The
  // archive's source moves both on at a volume change.
  bool continuesInNext;
  uint32_t expectedCrc;
  StreamState streamState;
};

}  // namespace tka

#endif
