// Method dispatch: per entry, reset the stream state, run the decoder of the entry's method (created on
// first use and kept for the run so that solid entries continue its state), and judge the CRC.
#ifndef TKA_CODEC_METHOD_DISPATCH_H
#define TKA_CODEC_METHOD_DISPATCH_H

#include <stdint.h>

#include "codec/byte_source.h"
#include "codec/decode_host.h"
#include "codec/entry_params.h"
#include "codec/packed_input.h"

namespace tka {

// How a decoder left its entry; the dispatch turns it into the entry's result before the CRC verdict.
enum DecodeStatus : uint32_t {
  kDecoded = 0,      // its bytes are delivered; the CRC tells whether they are right
  kDataDamaged = 1,  // the data cannot be what a packer wrote: a CRC failure, whatever the register says
  kStopped = 2,      // the host's result says why (damaged data, reading, writing, memory, the user)
};

// A decoder family's object, kept from entry to entry within one run.
class EntryDecoder {
 public:
  virtual ~EntryDecoder() {}
  // Decodes one entry: the filter header, solid and the window size come from `entry`.
  virtual DecodeStatus Decode(const EntryParams& entry) = 0;
};

enum DecoderFamily {
  kLzFamily = 0,          // methods 1-4
  kMultimediaFamily = 1,  // method 5
  kPpmFamily = 2,         // method 6
  kRangeLzFamily = 3,     // method 7
  kDecoderFamilyCount = 4,
};

// Creates a family's decoder bound to the host and the input. Null when the family has no decoder yet
// (result stays 0) or when memory ran out (result is OutOfMemory).
EntryDecoder* CreateDecoder(uint32_t family, DecodeHost* host, PackedInput* input);

struct MethodDispatch {
  static const uint32_t kStoredBufferSize = 65536;

  EntryDecoder* decoders[kDecoderFamilyCount];  // empty at the start of a run
  uint8_t* storedBuffer;                         // kept until the archive is closed

  void Init();
  void ReleaseDecoders();     // end of a run
  void ReleaseStoredBuffer(); // Close / Reset
};

// Decodes one entry from the input's source (host.continuesInNext set for its first part), with the
// CRC verdict once its last part is read.
void DecodeEntry(MethodDispatch& dispatch, DecodeHost& host, PackedInput& input, const EntryParams& entry);
void CopyStored(MethodDispatch& dispatch, DecodeHost& host, ByteSource& source);

}  // namespace tka

#endif
