#include "platform/crc32.h"

namespace tka {

namespace {

struct CrcTable {
  uint32_t entry[256];
  constexpr CrcTable() : entry() {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t r = i;
      for (int bit = 0; bit < 8; ++bit) r = (r & 1) ? (r >> 1) ^ 0xEDB88320u : r >> 1;
      entry[i] = r;
    }
  }
};

// Built by the compiler, so the table sits in read-only data with no start-up code.
constexpr CrcTable kCrcTable;

}  // namespace

uint32_t crc32Update(uint32_t crc, const void* data, size_t length) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  while (length-- > 0) crc = kCrcTable.entry[(crc ^ *p++) & 0xFF] ^ (crc >> 8);
  return crc;
}

}  // namespace tka
