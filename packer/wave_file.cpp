/*
 * Walks the chunks of a RIFF WAVE image in memory, starting after the 12-byte header. The format
 * chunk fills in the description and the first data chunk ends the walk, so the format has to come
 * first. Stated lengths come from the file, so they are checked against size before a body is
 * read.
 */
#include "packer/wave_file.h"

#include <string.h>

#include <algorithm>

namespace tka {

namespace {

uint32_t Get16(const uint8_t* p) { return p[0] | (p[1] << 8); }
// The top byte is widened before the shift; as an int, 0x80 << 24 would not fit.
uint32_t Get32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }

// The GUID of an extensible format after its first two bytes (which hold the subformat's tag).
const uint8_t kSubformatTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                    0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

}  // namespace

bool FindWaveData(const uint8_t* data, size_t size, WaveData* wave) {
  if (size < 12 || memcmp(data, "RIFF", 4) != 0 || memcmp(data + 8, "WAVE", 4) != 0) return false;
  bool haveFormat = false;
  uint64_t pos = 12;
  while (pos + 8 <= size) {
    const uint8_t* chunk = data + pos;
    const uint64_t length = Get32(chunk + 4);
    const uint64_t body = pos + 8;
    if (memcmp(chunk, "fmt ", 4) == 0) {
      if (length < 16 || body + 16 > size) return false;
      wave->formatTag = Get16(data + body);
      wave->standardSubformat = false;
      wave->extensible = wave->formatTag == 0xFFFE;
      if (wave->formatTag == 0xFFFE && length >= 40 && body + 40 <= size) {
        wave->formatTag = Get16(data + body + 24);
        wave->standardSubformat = memcmp(data + body + 26, kSubformatTail, sizeof(kSubformatTail)) == 0;
      } else if (wave->formatTag == 0xFFFE && length >= 40 && body + 26 <= size) {
        wave->formatTag = Get16(data + body + 24);  // the GUID's tail is cut off by the end of the file
      }
      wave->channels = Get16(data + body + 2);
      wave->blockAlign = Get16(data + body + 12);
      wave->bitsPerSample = Get16(data + body + 14);
      haveFormat = true;
    } else if (memcmp(chunk, "data", 4) == 0) {
      if (!haveFormat) return false;
      wave->dataOffset = body;
      // A length past the end is clipped: 5000 stated at body 44 of a 1044-byte file gives 1000.
      wave->dataSize = std::min<uint64_t>(length, size - body);
      return true;
    }
    // An odd body is followed by a pad byte: body 20 with length 17 leads to 38.
    pos = body + length + (length & 1);
  }
  return false;
}

}  // namespace tka
