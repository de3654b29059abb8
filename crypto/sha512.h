// SHA-512 (FIPS 180-2), incremental form.
#ifndef TKA_CRYPTO_SHA512_H
#define TKA_CRYPTO_SHA512_H

#include <stddef.h>
#include <stdint.h>

namespace tka {

struct Sha512 {
  uint64_t state[8];
  uint64_t lengthLow;   // the 128-bit count of bytes added so far
  uint64_t lengthHigh;
  uint8_t block[128];
};

void Sha512Start(Sha512* sha);
void Sha512Add(Sha512* sha, const void* bytes, size_t length);
void Sha512Finish(Sha512* sha, uint8_t digest[64]);  // the context is wiped afterwards

}  // namespace tka

#endif
