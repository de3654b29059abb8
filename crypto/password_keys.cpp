#include "crypto/password_keys.h"

#include <string.h>

#include "crypto/md5.h"
#include "crypto/sha256.h"
#include "platform/memory.h"

namespace tka {

namespace {

// Header keys look at no more than this many password bytes; data keys of kind 1 stop at 276 (in
// Md5Digest), kind 2 hashes the whole password.
const size_t kHeaderPasswordLimit = 260;

bool MakeDataKey(DataKey* key, const char* password, size_t length, uint32_t kind, bool forDecryption) {
  uint8_t aesKey[32];
  size_t aesKeyLength;
  if (kind == 1) {
    Md5Digest(password, length, aesKey);
    aesKeyLength = 16;
  } else if (kind == 2) {
    // An empty password is not hashed: its key is all zeros.
    if (length == 0 || !Sha256Digest(password, length, aesKey)) memset(aesKey, 0, sizeof(aesKey));
    aesKeyLength = 32;
  } else {
    return false;
  }
  bool made = forDecryption ? AesDecryptKeySchedule(key, aesKey, aesKeyLength)
                            : AesEncryptKeySchedule(key, aesKey, aesKeyLength);
  SecureWipe(aesKey, sizeof(aesKey));
  return made;
}

}  // namespace

void DeriveHeaderKey(HeaderKey* key, const char* password, size_t length) {
  uint8_t copy[kHeaderPasswordLimit];
  if (length > kHeaderPasswordLimit) length = kHeaderPasswordLimit;
  if (length != 0) memcpy(copy, password, length);
  uint8_t digest[16];
  Md5Digest(copy, length, digest);
  BlowfishKeySchedule(key, digest, sizeof(digest));
  SecureWipe(copy, sizeof(copy));
  SecureWipe(digest, sizeof(digest));
}

void DecryptHeaderBytes(uint8_t* buffer, size_t n, const HeaderKey& key) {
  for (size_t at = 0; at < n; at += 8) BlowfishDecryptBlock(key, buffer + at);
}

void EncryptHeaderBytes(uint8_t* buffer, size_t n, const HeaderKey& key) {
  // Whole blocks only: the writer pads headers to a multiple of 8, and a tail is never written past.
  for (size_t at = 0; at + 8 <= n; at += 8) BlowfishEncryptBlock(key, buffer + at);
}

bool DeriveDataKey(DataKey* key, const char* password, size_t length, uint32_t kind) {
  return MakeDataKey(key, password, length, kind, true);
}

bool DeriveDataEncryptionKey(DataKey* key, const char* password, size_t length, uint32_t kind) {
  return MakeDataKey(key, password, length, kind, false);
}

void DecryptData(uint8_t* buffer, size_t n, const DataKey& key) {
  AesDecryptBlocks(key, buffer, (n + 15) / 16);
}

void EncryptData(uint8_t* buffer, size_t n, const DataKey& key) {
  for (size_t at = 0; at + 16 <= n; at += 16) AesEncryptBlock(key, buffer + at, buffer + at);
}

}  // namespace tka
