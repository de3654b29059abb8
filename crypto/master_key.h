// The master key that certifies signers of archives, and reading a key record from a file.
//
// The built-in value is a constant of the build: CMake turns the 258-byte key record named by the option
// TKA_MASTER_KEY into a generated source. A reader may be told to use another key (TkaArchive::SetMasterKey).
#ifndef TKA_CRYPTO_MASTER_KEY_H
#define TKA_CRYPTO_MASTER_KEY_H

#include "crypto/big_number.h"

namespace tka {

const RsaPublicKey& BuiltInMasterKey();

// Reads a 258-byte key record. False when the file cannot be read, is not exactly 258 bytes long, or its
// modulus length is 0 or above 1024 bits.
bool ReadRsaPublicKeyFile(const char* path, RsaPublicKey* key);

}  // namespace tka

#endif
