// Fixed-size unsigned integers for the RSA public operation (moduli up to 1024 bits), and the public
// operation with removal of block-type-1 padding. Everything lives on the stack; no allocation.
#ifndef TKA_CRYPTO_BIG_NUMBER_H
#define TKA_CRYPTO_BIG_NUMBER_H

#include <stddef.h>
#include <stdint.h>

namespace tka {

#pragma pack(push, 1)
// A public key as stored in the program and in the authenticity record.
struct RsaPublicKey {
  uint8_t bits[2];        // modulus length in bits, little-endian, at most 1024
  uint8_t modulus[128];   // big-endian, right-aligned
  uint8_t exponent[128];  // big-endian, right-aligned
};
#pragma pack(pop)
static_assert(sizeof(RsaPublicKey) == 258, "RsaPublicKey layout");

const int kRsaBadBlock = 1025;     // input not below the modulus, or bad padding
const int kRsaInputTooLong = 1030;  // input longer than the modulus

struct BigNumber {
  static const int kDigits = 33;  // 1024 bits and one digit of headroom
  uint32_t digit[kDigits];        // least significant first
};

void BigNumberFromBytes(BigNumber* number, const uint8_t* bytes, size_t length);  // big-endian input
void BigNumberToBytes(const BigNumber& number, uint8_t* bytes, size_t length);    // big-endian, zero padded

uint32_t RsaModulusLength(const RsaPublicKey& key);  // (bits + 7) / 8

// out receives RsaModulusLength(key) bytes. 0, or kRsaBadBlock when the input is not below the modulus.
int RsaPublicBlock(const uint8_t* input, size_t inputLength, const RsaPublicKey& key, uint8_t* out);
// The payload after block-type-1 unpadding goes to payload (room for 128 bytes), its length to
// *payloadLength. 0, kRsaBadBlock or kRsaInputTooLong.
int RsaPublicDecrypt(const uint8_t* input, size_t inputLength, const RsaPublicKey& key, uint8_t* payload,
                     size_t* payloadLength);

}  // namespace tka

#endif
