// What the decoders need to know of an entry, taken from its header by the archive: the method and
// version, the sizes and stored CRC, and the settings a decoder starts the entry with.
#ifndef TKA_CODEC_ENTRY_PARAMS_H
#define TKA_CODEC_ENTRY_PARAMS_H

#include <stdint.h>

namespace tka {

const uint32_t kDecoderVersion = 20;  // the only version the decoders accept

struct EntryParams {
  uint32_t versionNeeded;
  uint32_t method;         // 0 stored, 1-4 LZ, 5 multimedia, 6 PPM, 7 range-coded LZ
  uint64_t packedSize;     // of the entry's first part
  uint64_t unpackedSize;
  uint32_t storedCrc;      // of the first part (the whole entry's unless it is split)
  uint32_t filterHeader;   // non-zero: the packed data starts with a FilterHeader
  bool solid;              // continues the window and state of the entry before it
  uint32_t windowSize;     // bytes, 32 KiB << n
  bool encrypted;          // a failed CRC then means a wrong password
};

}  // namespace tka

#endif
