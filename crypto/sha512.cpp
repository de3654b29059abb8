/*
 * Computes SHA-512 over data added in pieces of any size. Sha512Start sets the state, Sha512Add
 * feeds complete 128-byte blocks to Sha512Compress and buffers what is left over, and Sha512Finish
 * adds the padding, writes 64 digest bytes and wipes the context. How the input is split between
 * calls does not change the digest. The low half of the byte count also locates the end of the
 * buffered bytes, so count and buffer must change together.
 */
#include "crypto/sha512.h"

#include <string.h>

#include "platform/memory.h"

namespace tka {

namespace {

// The first 64 bits of the fractional parts of the cube roots of the first 80 primes.
const uint64_t kRound[80] = {
  0x428a2f98d728ae22ull, 0x7137449123ef65cdull, 0xb5c0fbcfec4d3b2full, 0xe9b5dba58189dbbcull,
  0x3956c25bf348b538ull, 0x59f111f1b605d019ull, 0x923f82a4af194f9bull, 0xab1c5ed5da6d8118ull,
  0xd807aa98a3030242ull, 0x12835b0145706fbeull, 0x243185be4ee4b28cull, 0x550c7dc3d5ffb4e2ull,
  0x72be5d74f27b896full, 0x80deb1fe3b1696b1ull, 0x9bdc06a725c71235ull, 0xc19bf174cf692694ull,
  0xe49b69c19ef14ad2ull, 0xefbe4786384f25e3ull, 0x0fc19dc68b8cd5b5ull, 0x240ca1cc77ac9c65ull,
  0x2de92c6f592b0275ull, 0x4a7484aa6ea6e483ull, 0x5cb0a9dcbd41fbd4ull, 0x76f988da831153b5ull,
  0x983e5152ee66dfabull, 0xa831c66d2db43210ull, 0xb00327c898fb213full, 0xbf597fc7beef0ee4ull,
  0xc6e00bf33da88fc2ull, 0xd5a79147930aa725ull, 0x06ca6351e003826full, 0x142929670a0e6e70ull,
  0x27b70a8546d22ffcull, 0x2e1b21385c26c926ull, 0x4d2c6dfc5ac42aedull, 0x53380d139d95b3dfull,
  0x650a73548baf63deull, 0x766a0abb3c77b2a8ull, 0x81c2c92e47edaee6ull, 0x92722c851482353bull,
  0xa2bfe8a14cf10364ull, 0xa81a664bbc423001ull, 0xc24b8b70d0f89791ull, 0xc76c51a30654be30ull,
  0xd192e819d6ef5218ull, 0xd69906245565a910ull, 0xf40e35855771202aull, 0x106aa07032bbd1b8ull,
  0x19a4c116b8d2d0c8ull, 0x1e376c085141ab53ull, 0x2748774cdf8eeb99ull, 0x34b0bcb5e19b48a8ull,
  0x391c0cb3c5c95a63ull, 0x4ed8aa4ae3418acbull, 0x5b9cca4f7763e373ull, 0x682e6ff3d6b2b8a3ull,
  0x748f82ee5defb2fcull, 0x78a5636f43172f60ull, 0x84c87814a1f0ab72ull, 0x8cc702081a6439ecull,
  0x90befffa23631e28ull, 0xa4506cebde82bde9ull, 0xbef9a3f7b2c67915ull, 0xc67178f2e372532bull,
  0xca273eceea26619cull, 0xd186b8c721c0c207ull, 0xeada7dd6cde0eb1eull, 0xf57d4f7fee6ed178ull,
  0x06f067aa72176fbaull, 0x0a637dc5a2c898a6ull, 0x113f9804bef90daeull, 0x1b710b35131c471bull,
  0x28db77f523047d84ull, 0x32caab7b40c72493ull, 0x3c9ebe0a15c9bebcull, 0x431d67c49c100d4cull,
  0x4cc5d4becb3e42b6ull, 0x597f299cfc657e2aull, 0x5fcb6fab3ad6faecull, 0x6c44198c4a475817ull,
};

inline uint64_t Rotr(uint64_t x, unsigned n) { return (x >> n) | (x << (64 - n)); }

// SHA-512 digests whole archives for the authenticity check, so this loop is the one kept fast:
// named working variables the compiler holds in registers, and a 16-word rolling schedule.
void Sha512Compress(uint64_t state[8], const uint8_t block[128]) {
  uint64_t w[16];
  for (int i = 0; i < 16; ++i) {
    uint64_t word = 0;
    // Shifting the bytes in one by one reads each word big-endian whatever the byte order of the
    // machine.
    for (int j = 0; j < 8; ++j) word = word << 8 | block[8 * i + j];
    w[i] = word;
  }
  uint64_t a = state[0], b = state[1], c = state[2], d = state[3];
  uint64_t e = state[4], f = state[5], g = state[6], h = state[7];
  for (int i = 0; i < 80; ++i) {
    uint64_t wi;
    if (i < 16) {
      wi = w[i];
    } else {
      // The window keeps just the last 16 words, so word n lives in slot n & 15. i is at least 16
      // here, which keeps the differences positive.
      uint64_t w15 = w[(i - 15) & 15], w2 = w[(i - 2) & 15];
      uint64_t s0 = Rotr(w15, 1) ^ Rotr(w15, 8) ^ (w15 >> 7);
      uint64_t s1 = Rotr(w2, 19) ^ Rotr(w2, 61) ^ (w2 >> 6);
      // Before the addition, slot i & 15 still holds the word from 16 steps back, which is the
      // remaining term of the sum. Step 16 adds to slot 0 from slots 1, 9 and 14, and the new word
      // replaces the one no longer needed.
      wi = w[i & 15] += s0 + w[(i - 7) & 15] + s1;
    }
    uint64_t t1 = h + (Rotr(e, 14) ^ Rotr(e, 18) ^ Rotr(e, 41)) + ((e & f) ^ (~e & g)) + kRound[i] + wi;
    uint64_t t2 = (Rotr(a, 28) ^ Rotr(a, 34) ^ Rotr(a, 39)) + ((a & b) ^ (a & c) ^ (b & c));
    // These moves run from h down to a, so each variable is read before it is overwritten; e needs
    // the old d, and t1 and t2 must be complete first.
    h = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  // The working variables are added to the state the block started from, which links each block to
  // the digest of the preceding ones.
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
  state[5] += f;
  state[6] += g;
  state[7] += h;
}

}  // namespace

void Sha512Start(Sha512* sha) {
  // The first 64 bits of the fractional parts of the square roots of the first 8 primes.
  static const uint64_t kInitial[8] = {
    0x6a09e667f3bcc908ull, 0xbb67ae8584caa73bull, 0x3c6ef372fe94f82bull, 0xa54ff53a5f1d36f1ull,
    0x510e527fade682d1ull, 0x9b05688c2b3e6c1full, 0x1f83d9abfb41bd6bull, 0x5be0cd19137e2179ull,
  };
  for (int i = 0; i < 8; ++i) sha->state[i] = kInitial[i];
  sha->lengthLow = 0;
  sha->lengthHigh = 0;
}

void Sha512Add(Sha512* sha, const void* bytes, size_t length) {
  // Returning early means that a null pointer with length 0 never reaches memcpy.
  if (length == 0) return;
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  // The low half alone gives the fill level, since 128 divides 2^64 and the high half adds only
  // whole blocks.
  size_t used = size_t(sha->lengthLow & 127);
  uint64_t low = sha->lengthLow + length;
  // An unsigned sum that wrapped is smaller than either operand, so this test is the carry into
  // the high half.
  if (low < sha->lengthLow) ++sha->lengthHigh;
  sha->lengthLow = low;
  if (used != 0) {
    // Completes a pending block first. With 100 bytes held and 300 added, 28 fill the block, two
    // blocks are then compressed directly from the input, and 16 bytes stay buffered.
    size_t take = 128 - used;
    if (take > length) take = length;
    memcpy(sha->block + used, p, take);
    p += take;
    length -= take;
    if (used + take < 128) return;
    Sha512Compress(sha->state, sha->block);
  }
  for (; length >= 128; p += 128, length -= 128) Sha512Compress(sha->state, p);
  if (length != 0) memcpy(sha->block, p, length);
}

void Sha512Finish(Sha512* sha, uint8_t digest[64]) {
  // The standard counts bits in 128 bits: the byte count shifted left by three.
  uint64_t bitsHigh = sha->lengthHigh << 3 | sha->lengthLow >> 61;
  // The three bits shifted out here are the ones bitsHigh takes from the top of lengthLow.
  uint64_t bitsLow = sha->lengthLow << 3;
  size_t used = size_t(sha->lengthLow & 127);
  // At most 127 bytes are ever pending, so the mark always has room.
  sha->block[used++] = 0x80;
  // The count takes the last 16 bytes. With 111 bytes pending, the mark brings used to 112 and one
  // block is enough; with 112 it is 113, and the count moves to a block of its own.
  if (used > 112) {
    memset(sha->block + used, 0, 128 - used);
    Sha512Compress(sha->state, sha->block);
    used = 0;
  }
  memset(sha->block + used, 0, 112 - used);
  for (int i = 0; i < 8; ++i) {
    sha->block[112 + i] = uint8_t(bitsHigh >> (56 - 8 * i));
    sha->block[120 + i] = uint8_t(bitsLow >> (56 - 8 * i));
  }
  Sha512Compress(sha->state, sha->block);
  // i >> 3 picks the state word and i & 7 the byte in it, high byte first: byte 9 is bits 48 to 55
  // of state[1].
  for (int i = 0; i < 64; ++i) digest[i] = uint8_t(sha->state[i >> 3] >> (56 - 8 * (i & 7)));
  SecureWipe(sha, sizeof(*sha));
}

}  // namespace tka
