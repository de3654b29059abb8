// Blowfish (16 rounds, 64-bit blocks). A block is handled as two 32-bit halves loaded little-endian:
// the left half from bytes 0-3, the right half from bytes 4-7, stored back the same way.
#ifndef TKA_CRYPTO_BLOWFISH_H
#define TKA_CRYPTO_BLOWFISH_H

#include <stddef.h>
#include <stdint.h>

namespace tka {

struct BlowfishSchedule {
  uint32_t subkeys[18];
  uint32_t tables[4][256];
};
static_assert(sizeof(BlowfishSchedule) == 4168, "Blowfish schedule layout");

// The standard schedule; the key is 1..56 bytes (the archive format always uses 16).
void BlowfishKeySchedule(BlowfishSchedule* schedule, const uint8_t* key, size_t keyLength);
void BlowfishDecryptBlock(const BlowfishSchedule& schedule, uint8_t block[8]);
void BlowfishEncryptBlock(const BlowfishSchedule& schedule, uint8_t block[8]);

}  // namespace tka

#endif
