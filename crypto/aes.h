// AES (FIPS-197) with 16-, 24- and 32-byte keys. Decryption is the direct inverse cipher: the round keys
// of the standard expansion applied in reverse order. The S-boxes are computed on first use.
#ifndef TKA_CRYPTO_AES_H
#define TKA_CRYPTO_AES_H

#include <stddef.h>
#include <stdint.h>

namespace tka {

struct AesSchedule {
  uint32_t roundKeys[60];  // 4 * (rounds + 1) words
  uint32_t rounds;         // 10, 12 or 14
  uint32_t forDecryption;  // 1 for a decryption schedule, 0 for an encryption one
};

// False for a key length other than 16, 24 or 32.
bool AesDecryptKeySchedule(AesSchedule* schedule, const uint8_t* key, size_t keyLength);
bool AesEncryptKeySchedule(AesSchedule* schedule, const uint8_t* key, size_t keyLength);
// in and out may be the same buffer. False when the schedule is of the wrong direction.
bool AesDecryptBlock(const AesSchedule& schedule, const uint8_t in[16], uint8_t out[16]);
// count blocks in place (ECB): the same as AesDecryptBlock on each, with the per-key work done once.
bool AesDecryptBlocks(const AesSchedule& schedule, uint8_t* blocks, size_t count);
bool AesEncryptBlock(const AesSchedule& schedule, const uint8_t in[16], uint8_t out[16]);

}  // namespace tka

#endif
