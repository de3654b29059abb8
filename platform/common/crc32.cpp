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

// Seven more tables for eight bytes per step: slice[k][i] is the register after byte i and k zero
// bytes. Filled on first use (8 KiB of zeroed data instead of 7 KiB more in the program file).
uint32_t g_slice[7][256];
bool g_sliceReady = false;

void FillSlices() {
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t r = kCrcTable.entry[i];
    for (int k = 0; k < 7; ++k) {
      r = (r >> 8) ^ kCrcTable.entry[r & 0xFF];
      g_slice[k][i] = r;
    }
  }
  g_sliceReady = true;
}

inline uint32_t Load32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace

uint32_t crc32Update(uint32_t crc, const void* data, size_t length) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  if (length == 0) return crc;
  if (p == nullptr) return 0;
  if (length >= 64) {
    if (!g_sliceReady) FillSlices();
    const uint32_t* t0 = kCrcTable.entry;
    for (; length >= 8; length -= 8, p += 8) {
      const uint32_t lo = crc ^ Load32(p);
      const uint32_t hi = Load32(p + 4);
      crc = g_slice[6][lo & 0xFF] ^ g_slice[5][(lo >> 8) & 0xFF] ^ g_slice[4][(lo >> 16) & 0xFF] ^
            g_slice[3][lo >> 24] ^ g_slice[2][hi & 0xFF] ^ g_slice[1][(hi >> 8) & 0xFF] ^
            g_slice[0][(hi >> 16) & 0xFF] ^ t0[hi >> 24];
    }
  }
  while (length-- > 0) crc = kCrcTable.entry[(crc ^ *p++) & 0xFF] ^ (crc >> 8);
  return crc;
}

}  // namespace tka
