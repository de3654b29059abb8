// SHA-256 (FIPS 180-2): incremental form and a one-shot digest.
#ifndef TKA_CRYPTO_SHA256_H
#define TKA_CRYPTO_SHA256_H

#include <stddef.h>
#include <stdint.h>

namespace tka {

struct Sha256 {
  uint32_t state[8];
  uint64_t length;  // bytes added so far
  uint8_t block[64];
};

void Sha256Start(Sha256* sha);
void Sha256Add(Sha256* sha, const void* bytes, size_t length);
void Sha256Finish(Sha256* sha, uint8_t digest[32]);  // the context is wiped afterwards

// False, with the digest untouched, when the length is 0 or a pointer is missing.
bool Sha256Digest(const void* bytes, size_t length, uint8_t digest[32]);

}  // namespace tka

#endif
