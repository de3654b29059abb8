#include "platform/crc32.h"

namespace tka {

namespace {

// table[0][i] is the register after byte i; table[k][i] the register after byte i and k zero bytes, for
// eight bytes per step. Filled on first use: 8 KiB of zeroed data instead of 8 KiB in the program file.
uint32_t g_table[8][256];
bool g_tableReady = false;

void FillTables() {
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t r = i;
    for (int bit = 0; bit < 8; ++bit) r = (r & 1) ? (r >> 1) ^ 0xEDB88320u : r >> 1;
    g_table[0][i] = r;
  }
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t r = g_table[0][i];
    for (int k = 1; k < 8; ++k) {
      r = (r >> 8) ^ g_table[0][r & 0xFF];
      g_table[k][i] = r;
    }
  }
  g_tableReady = true;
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
  if (!g_tableReady) FillTables();
  for (; length >= 8; length -= 8, p += 8) {
    const uint32_t lo = crc ^ Load32(p);
    const uint32_t hi = Load32(p + 4);
    crc = g_table[7][lo & 0xFF] ^ g_table[6][(lo >> 8) & 0xFF] ^ g_table[5][(lo >> 16) & 0xFF] ^
          g_table[4][lo >> 24] ^ g_table[3][hi & 0xFF] ^ g_table[2][(hi >> 8) & 0xFF] ^
          g_table[1][(hi >> 16) & 0xFF] ^ g_table[0][hi >> 24];
  }
  while (length-- > 0) crc = g_table[0][(crc ^ *p++) & 0xFF] ^ (crc >> 8);
  return crc;
}

}  // namespace tka
