// Fixed-size multi-precision arithmetic for the RSA public operation: schoolbook multiplication,
// normalised long division for the remainder, and left-to-right exponentiation in 2-bit groups.
// Every number lives on the stack; products and dividends use twice the digits of a BigNumber.
#include "crypto/big_number.h"

#include <string.h>

#include "platform/memory.h"

namespace tka {

namespace {

const int kDigits = BigNumber::kDigits;
const int kWideDigits = 2 * BigNumber::kDigits;
const uint32_t kMaxModulusBytes = 128;

int SignificantDigits(const uint32_t* digits, int count) {
  while (count > 0 && digits[count - 1] == 0) --count;
  return count;
}

// a and b both `count` digits long.
int CompareDigits(const uint32_t* a, const uint32_t* b, int count) {
  for (int i = count - 1; i >= 0; --i) {
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  }
  return 0;
}

// a -= b over `count` digits; the caller knows a >= b, or wants the wrap-around.
void SubtractDigits(uint32_t* a, const uint32_t* b, int count) {
  uint64_t borrow = 0;
  for (int i = 0; i < count; ++i) {
    uint64_t difference = static_cast<uint64_t>(a[i]) - b[i] - borrow;
    a[i] = static_cast<uint32_t>(difference);
    borrow = (difference >> 32) & 1;
  }
}

int LeadingZeroBits(uint32_t digit) {
  int count = 0;
  while (count < 32 && (digit & 0x80000000u) == 0) {
    digit <<= 1;
    ++count;
  }
  return count;
}

// product (kWideDigits digits) = a * b.
void Multiply(const BigNumber& a, const BigNumber& b, uint32_t* product) {
  memset(product, 0, kWideDigits * sizeof(uint32_t));
  int aDigits = SignificantDigits(a.digit, kDigits);
  int bDigits = SignificantDigits(b.digit, kDigits);
  for (int i = 0; i < aDigits; ++i) {
    uint64_t carry = 0;
    for (int j = 0; j < bDigits; ++j) {
      // At most (2^32 - 1)^2 + 2 * (2^32 - 1), which still fits into 64 bits.
      uint64_t t = static_cast<uint64_t>(a.digit[i]) * b.digit[j] + product[i + j] + carry;
      product[i + j] = static_cast<uint32_t>(t);
      carry = t >> 32;
    }
    product[i + bDigits] = static_cast<uint32_t>(carry);
  }
}

// remainder = dividend (dividendDigits <= kWideDigits digits) mod divisor. A zero divisor gives 0.
void Remainder(const uint32_t* dividend, int dividendDigits, const BigNumber& divisor, BigNumber* remainder) {
  int t = SignificantDigits(divisor.digit, kDigits);
  memset(remainder->digit, 0, sizeof(remainder->digit));
  if (t == 0) return;

  // Normalise: shift both so that the divisor's top digit has bit 31 set. Then the quotient-digit
  // estimate below is never too large and only a few corrections are needed.
  int shift = LeadingZeroBits(divisor.digit[t - 1]);
  uint32_t d[kDigits + 1];
  for (int i = t - 1; i >= 0; --i) {
    uint32_t low = (shift != 0 && i > 0) ? divisor.digit[i - 1] >> (32 - shift) : 0;
    d[i] = (shift != 0 ? divisor.digit[i] << shift : divisor.digit[i]) | low;
  }
  d[t] = 0;

  uint32_t u[kWideDigits + 1];
  int uDigits = dividendDigits + 1;
  u[dividendDigits] = shift != 0 && dividendDigits > 0 ? dividend[dividendDigits - 1] >> (32 - shift) : 0;
  for (int i = dividendDigits - 1; i >= 0; --i) {
    uint32_t low = (shift != 0 && i > 0) ? dividend[i - 1] >> (32 - shift) : 0;
    u[i] = (shift != 0 ? dividend[i] << shift : dividend[i]) | low;
  }

  // The partial remainder u[j .. j + t] stays below d * 2^32 at every step.
  for (int j = uDigits - 1 - t; j >= 0; --j) {
    uint32_t q;
    if (d[t - 1] == 0xFFFFFFFFu) {
      q = u[j + t];
    } else {
      uint64_t top = (static_cast<uint64_t>(u[j + t]) << 32) | u[j + t - 1];
      q = static_cast<uint32_t>(top / (static_cast<uint64_t>(d[t - 1]) + 1));
    }
    if (q != 0) {
      // u[j .. j + t] -= q * d
      uint64_t carry = 0;
      uint64_t borrow = 0;
      for (int i = 0; i <= t; ++i) {
        uint64_t p = static_cast<uint64_t>(q) * d[i] + carry;
        carry = p >> 32;
        uint64_t difference = static_cast<uint64_t>(u[j + i]) - static_cast<uint32_t>(p) - borrow;
        u[j + i] = static_cast<uint32_t>(difference);
        borrow = (difference >> 32) & 1;
      }
    }
    while (CompareDigits(u + j, d, t + 1) >= 0) SubtractDigits(u + j, d, t + 1);
  }

  int keep = t < uDigits ? t : uDigits;
  for (int i = 0; i < keep; ++i) {
    uint32_t high = (shift != 0 && i + 1 < uDigits) ? u[i + 1] << (32 - shift) : 0;
    remainder->digit[i] = (shift != 0 ? u[i] >> shift : u[i]) | high;
  }
}

void ModMultiply(const BigNumber& a, const BigNumber& b, const BigNumber& n, BigNumber* out) {
  uint32_t product[kWideDigits];
  Multiply(a, b, product);
  Remainder(product, kWideDigits, n, out);
}

// out = m^e mod n, for m below n.
void ModPower(const BigNumber& m, const BigNumber& e, const BigNumber& n, BigNumber* out) {
  BigNumber power[4];
  power[1] = m;
  ModMultiply(m, m, n, &power[2]);
  ModMultiply(power[2], m, n, &power[3]);

  uint32_t one = 1;
  BigNumber accumulator;
  Remainder(&one, 1, n, &accumulator);  // 1 mod n: 0 for n = 1

  int digits = SignificantDigits(e.digit, kDigits);
  for (int i = digits - 1; i >= 0; --i) {
    uint32_t word = e.digit[i];
    int group = 15;
    if (i == digits - 1) {
      while (group > 0 && ((word >> (2 * group)) & 3) == 0) --group;
    }
    for (; group >= 0; --group) {
      ModMultiply(accumulator, accumulator, n, &accumulator);
      ModMultiply(accumulator, accumulator, n, &accumulator);
      uint32_t bits = (word >> (2 * group)) & 3;
      if (bits != 0) ModMultiply(accumulator, power[bits], n, &accumulator);
    }
  }
  *out = accumulator;
}

}  // namespace

void BigNumberFromBytes(BigNumber* number, const uint8_t* bytes, size_t length) {
  memset(number->digit, 0, sizeof(number->digit));
  size_t limit = static_cast<size_t>(kDigits) * 4;
  for (size_t k = 0; k < length && k < limit; ++k) {
    uint32_t byte = bytes[length - 1 - k];
    number->digit[k / 4] |= byte << (8 * (k % 4));
  }
}

void BigNumberToBytes(const BigNumber& number, uint8_t* bytes, size_t length) {
  for (size_t k = 0; k < length; ++k) {
    uint8_t byte = 0;
    if (k / 4 < static_cast<size_t>(kDigits)) byte = static_cast<uint8_t>(number.digit[k / 4] >> (8 * (k % 4)));
    bytes[length - 1 - k] = byte;
  }
}

uint32_t RsaModulusLength(const RsaPublicKey& key) {
  uint32_t bits = static_cast<uint32_t>(key.bits[0]) | (static_cast<uint32_t>(key.bits[1]) << 8);
  return (bits + 7) / 8;
}

int RsaPublicBlock(const uint8_t* input, size_t inputLength, const RsaPublicKey& key, uint8_t* out) {
  uint32_t modulusLength = RsaModulusLength(key);
  // A key record claiming more than 1024 bits would make the result overrun the caller's 128 bytes.
  if (modulusLength > kMaxModulusBytes) return kRsaBadBlock;
  BigNumber m, e, n;
  BigNumberFromBytes(&m, input, inputLength);
  BigNumberFromBytes(&n, key.modulus, sizeof(key.modulus));
  BigNumberFromBytes(&e, key.exponent, sizeof(key.exponent));
  if (CompareDigits(m.digit, n.digit, kDigits) >= 0) return kRsaBadBlock;
  BigNumber c;
  ModPower(m, e, n, &c);
  BigNumberToBytes(c, out, modulusLength);
  SecureWipe(&m, sizeof(m));
  SecureWipe(&c, sizeof(c));
  return 0;
}

int RsaPublicDecrypt(const uint8_t* input, size_t inputLength, const RsaPublicKey& key, uint8_t* payload,
                     size_t* payloadLength) {
  *payloadLength = 0;
  uint32_t modulusLength = RsaModulusLength(key);
  if (inputLength > modulusLength) return kRsaInputTooLong;
  // Zeroed so that a degenerate key shorter than the padding is refused by the checks below.
  uint8_t block[kMaxModulusBytes];
  memset(block, 0, sizeof(block));
  int error = RsaPublicBlock(input, inputLength, key, block);
  if (error == 0) {
    if (block[0] != 0x00 || block[1] != 0x01) {
      error = kRsaBadBlock;
    } else {
      uint32_t i = 2;
      while (i < modulusLength - 1 && block[i] == 0xFF) ++i;
      if (block[i] != 0x00) {
        error = kRsaBadBlock;
      } else {
        size_t length = modulusLength - (i + 1);
        // At least 8 padding bytes: 00 01 FF*8 00 leaves modulusLength - 11 bytes at most.
        if (length + 11 > modulusLength) {
          error = kRsaBadBlock;
        } else {
          memcpy(payload, block + i + 1, length);
          *payloadLength = length;
        }
      }
    }
  }
  SecureWipe(block, sizeof(block));
  return error;
}

}  // namespace tka
