// The chunk walk of a RIFF WAVE file: its format chunk and where its data chunk's bytes lie. The callers
// decide which formats they take.
//
// Dependencies: none.
#ifndef TKA_PACKER_WAVE_FILE_H
#define TKA_PACKER_WAVE_FILE_H

#include <stddef.h>
#include <stdint.h>

namespace tka {

struct WaveData {
  uint32_t formatTag;      // the format chunk's tag; for WAVE_FORMAT_EXTENSIBLE the subformat's tag
  bool extensible;         // WAVE_FORMAT_EXTENSIBLE
  bool standardSubformat;  // its subformat GUID has the standard tail after the tag
  uint32_t channels;
  uint32_t blockAlign;
  uint32_t bitsPerSample;
  uint64_t dataOffset;  // the data chunk's first byte
  uint64_t dataSize;    // its length as stated, clipped to the file
};

// False when the file is not RIFF WAVE, has no data chunk, a format chunk shorter than 16 bytes, or a
// data chunk before the format chunk.
bool FindWaveData(const uint8_t* data, size_t size, WaveData* wave);

}  // namespace tka

#endif
