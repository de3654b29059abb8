/*
 * Computes SHA-256 either piece by piece or in one call. The context carries the chaining state,
 * the total byte count and the bytes of an unfinished 64-byte block; the count modulo 64 says how
 * many of those bytes are valid. Input passes through Sha256Compress one block at a time, straight
 * from the caller's memory when no partial block is pending. Finishing pads, emits the digest and
 * wipes the context, so it needs a new Sha256Start before it is used again.
 */
#include "crypto/sha256.h"

#include <string.h>

#include "platform/memory.h"

namespace tka {

namespace {

// The first 32 bits of the fractional parts of the cube roots of the first 64 primes.
const uint32_t kRound[64] = {
  0x428a2f98u, 0x71374491u, 0xb5c0fbcfu, 0xe9b5dba5u, 0x3956c25bu, 0x59f111f1u, 0x923f82a4u, 0xab1c5ed5u,
  0xd807aa98u, 0x12835b01u, 0x243185beu, 0x550c7dc3u, 0x72be5d74u, 0x80deb1feu, 0x9bdc06a7u, 0xc19bf174u,
  0xe49b69c1u, 0xefbe4786u, 0x0fc19dc6u, 0x240ca1ccu, 0x2de92c6fu, 0x4a7484aau, 0x5cb0a9dcu, 0x76f988dau,
  0x983e5152u, 0xa831c66du, 0xb00327c8u, 0xbf597fc7u, 0xc6e00bf3u, 0xd5a79147u, 0x06ca6351u, 0x14292967u,
  0x27b70a85u, 0x2e1b2138u, 0x4d2c6dfcu, 0x53380d13u, 0x650a7354u, 0x766a0abbu, 0x81c2c92eu, 0x92722c85u,
  0xa2bfe8a1u, 0xa81a664bu, 0xc24b8b70u, 0xc76c51a3u, 0xd192e819u, 0xd6990624u, 0xf40e3585u, 0x106aa070u,
  0x19a4c116u, 0x1e376c08u, 0x2748774cu, 0x34b0bcb5u, 0x391c0cb3u, 0x4ed8aa4au, 0x5b9cca4fu, 0x682e6ff3u,
  0x748f82eeu, 0x78a5636fu, 0x84c87814u, 0x8cc70208u, 0x90befffau, 0xa4506cebu, 0xbef9a3f7u, 0xc67178f2u,
};

inline uint32_t Rotr(uint32_t x, unsigned n) { return (x >> n) | (x << (32 - n)); }

void Sha256Compress(uint32_t state[8], const uint8_t block[64]) {
  uint32_t w[64];
  for (int i = 0; i < 16; ++i) {
    w[i] = uint32_t(block[4 * i]) << 24 | uint32_t(block[4 * i + 1]) << 16 | uint32_t(block[4 * i + 2]) << 8 |
           uint32_t(block[4 * i + 3]);
  }
  // Stretches the 16 message words to 64, each built from words 16, 15, 7 and 2 places back; w[16]
  // comes from w[0], w[1], w[9] and w[14].
  for (int i = 16; i < 64; ++i) {
    uint32_t s0 = Rotr(w[i - 15], 7) ^ Rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
    uint32_t s1 = Rotr(w[i - 2], 17) ^ Rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  uint32_t v[8];
  for (int i = 0; i < 8; ++i) v[i] = state[i];
  for (int i = 0; i < 64; ++i) {
    // Copies of a and e are enough, because v is not shifted until t1 and t2 have been computed.
    uint32_t a = v[0], e = v[4];
    uint32_t choose = (e & v[5]) ^ (~e & v[6]);
    uint32_t t1 = v[7] + (Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25)) + choose + kRound[i] + w[i];
    uint32_t t2 = (Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22)) + ((a & v[1]) ^ (a & v[2]) ^ (v[1] & v[2]));
    // The shift must run from the top down, or a value would be overwritten before it is moved.
    // v[4] takes the old v[3] plus t1, so it is set before v[3] changes.
    v[7] = v[6];
    v[6] = v[5];
    v[5] = v[4];
    v[4] = v[3] + t1;
    v[3] = v[2];
    v[2] = v[1];
    v[1] = v[0];
    v[0] = t1 + t2;
  }
  for (int i = 0; i < 8; ++i) state[i] += v[i];
  SecureWipe(w, sizeof(w));
  SecureWipe(v, sizeof(v));
}

}  // namespace

void Sha256Start(Sha256* sha) {
  // The first 32 bits of the fractional parts of the square roots of the first 8 primes.
  static const uint32_t kInitial[8] = {
    0x6a09e667u, 0xbb67ae85u, 0x3c6ef372u, 0xa54ff53au, 0x510e527fu, 0x9b05688cu, 0x1f83d9abu, 0x5be0cd19u,
  };
  for (int i = 0; i < 8; ++i) sha->state[i] = kInitial[i];
  sha->length = 0;
}

void Sha256Add(Sha256* sha, const void* bytes, size_t length) {
  if (length == 0) return;
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  size_t used = size_t(sha->length & 63);
  sha->length += length;
  if (used != 0) {
    size_t take = 64 - used;
    if (take > length) take = length;
    memcpy(sha->block + used, p, take);
    p += take;
    length -= take;
    // The block is still incomplete and the input is used up; compressing now would digest stale
    // bytes.
    if (used + take < 64) return;
    Sha256Compress(sha->state, sha->block);
  }
  for (; length >= 64; p += 64, length -= 64) Sha256Compress(sha->state, p);
  if (length != 0) memcpy(sha->block, p, length);
}

void Sha256Finish(Sha256* sha, uint8_t digest[32]) {
  uint64_t bits = sha->length << 3;
  size_t used = size_t(sha->length & 63);
  sha->block[used++] = 0x80;
  // used already counts the 0x80 mark. 55 bytes of input give 56 and leave exactly 8 bytes for the
  // count; 56 to 63 bytes need a second block.
  if (used > 56) {
    memset(sha->block + used, 0, 64 - used);
    Sha256Compress(sha->state, sha->block);
    used = 0;
  }
  memset(sha->block + used, 0, 56 - used);
  // The bit count is stored high byte first. For 3 bytes of input it is 24, so the block ends in
  // seven zero bytes and 0x18.
  for (int i = 0; i < 8; ++i) sha->block[56 + i] = uint8_t(bits >> (56 - 8 * i));
  Sha256Compress(sha->state, sha->block);
  for (int i = 0; i < 32; ++i) digest[i] = uint8_t(sha->state[i >> 2] >> (24 - 8 * (i & 3)));
  SecureWipe(sha, sizeof(*sha));
}

// Empty input is refused here, although Start followed by Finish would digest it; a caller must
// choose its own result for that case.
bool Sha256Digest(const void* bytes, size_t length, uint8_t digest[32]) {
  if (bytes == nullptr || digest == nullptr || length == 0) return false;
  Sha256 sha;
  Sha256Start(&sha);
  Sha256Add(&sha, bytes, length);
  Sha256Finish(&sha, digest);
  return true;
}

}  // namespace tka
