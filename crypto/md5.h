// MD5 (RFC 1321): incremental form and the one-shot digest used for password keys.
#ifndef TKA_CRYPTO_MD5_H
#define TKA_CRYPTO_MD5_H

#include <stddef.h>
#include <stdint.h>

namespace tka {

struct Md5 {
  uint32_t state[4];
  uint64_t length;  // bytes added so far
  uint8_t block[64];
};

void Md5Start(Md5* md5);
void Md5Add(Md5* md5, const void* bytes, size_t length);
void Md5Finish(Md5* md5, uint8_t digest[16]);  // the context is wiped afterwards

// MD5 of the first min(length, 276) bytes: password keys never look further.
void Md5Digest(const void* bytes, size_t length, uint8_t digest[16]);

}  // namespace tka

#endif
