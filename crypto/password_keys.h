// Keys made from passwords, and their use on block headers (Blowfish, ECB) and entry data (AES, ECB).
// Passwords are ANSI byte strings without terminator. Every copy of a password and every schedule made
// here is wiped once used.
#ifndef TKA_CRYPTO_PASSWORD_KEYS_H
#define TKA_CRYPTO_PASSWORD_KEYS_H

#include <stddef.h>
#include <stdint.h>

#include "crypto/aes.h"
#include "crypto/blowfish.h"

namespace tka {

typedef BlowfishSchedule HeaderKey;
typedef AesSchedule DataKey;

// Blowfish schedule keyed by the MD5 of the first 260 password bytes at most.
void DeriveHeaderKey(HeaderKey* key, const char* password, size_t length);
// ceil(n / 8) blocks from the start of the buffer, in place.
void DecryptHeaderBytes(uint8_t* buffer, size_t n, const HeaderKey& key);
void EncryptHeaderBytes(uint8_t* buffer, size_t n, const HeaderKey& key);  // n a multiple of 8

// Kind 1: AES-128 keyed by the MD5 of the first 276 password bytes at most. Kind 2: AES-256 keyed by the
// SHA-256 of the password (32 zero bytes for an empty one). False for any other kind.
bool DeriveDataKey(DataKey* key, const char* password, size_t length, uint32_t kind);
bool DeriveDataEncryptionKey(DataKey* key, const char* password, size_t length, uint32_t kind);
// ceil(n / 16) blocks from the start of the buffer, in place; the caller's buffer must hold them.
void DecryptData(uint8_t* buffer, size_t n, const DataKey& key);
void EncryptData(uint8_t* buffer, size_t n, const DataKey& key);  // n a multiple of 16

}  // namespace tka

#endif
