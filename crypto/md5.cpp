/*
 * Computes MD5 over input that may arrive in pieces of any size. Md5Start sets the state, Md5Add
 * compresses every full 64-byte block and keeps the remainder in the context, and Md5Finish pads,
 * writes the digest and wipes the context. The byte count doubles as the fill level of the buffer,
 * so the calls must come in that order. Md5Digest runs all three over one buffer, cut at its
 * limit.
 */
#include "crypto/md5.h"

#include <string.h>

#include "platform/memory.h"

namespace tka {

namespace {

// floor(|sin(i + 1)| * 2^32), as published.
const uint32_t kSine[64] = {
  0xd76aa478u, 0xe8c7b756u, 0x242070dbu, 0xc1bdceeeu, 0xf57c0fafu, 0x4787c62au, 0xa8304613u, 0xfd469501u,
  0x698098d8u, 0x8b44f7afu, 0xffff5bb1u, 0x895cd7beu, 0x6b901122u, 0xfd987193u, 0xa679438eu, 0x49b40821u,
  0xf61e2562u, 0xc040b340u, 0x265e5a51u, 0xe9b6c7aau, 0xd62f105du, 0x02441453u, 0xd8a1e681u, 0xe7d3fbc8u,
  0x21e1cde6u, 0xc33707d6u, 0xf4d50d87u, 0x455a14edu, 0xa9e3e905u, 0xfcefa3f8u, 0x676f02d9u, 0x8d2a4c8au,
  0xfffa3942u, 0x8771f681u, 0x6d9d6122u, 0xfde5380cu, 0xa4beea44u, 0x4bdecfa9u, 0xf6bb4b60u, 0xbebfbc70u,
  0x289b7ec6u, 0xeaa127fau, 0xd4ef3085u, 0x04881d05u, 0xd9d4d039u, 0xe6db99e5u, 0x1fa27cf8u, 0xc4ac5665u,
  0xf4292244u, 0x432aff97u, 0xab9423a7u, 0xfc93a039u, 0x655b59c3u, 0x8f0ccc92u, 0xffeff47du, 0x85845dd1u,
  0x6fa87e4fu, 0xfe2ce6e0u, 0xa3014314u, 0x4e0811a1u, 0xf7537e82u, 0xbd3af235u, 0x2ad7d2bbu, 0xeb86d391u,
};

// Rotation amounts, four per round.
const uint8_t kShift[16] = {7, 12, 17, 22, 5, 9, 14, 20, 4, 11, 16, 23, 6, 10, 15, 21};

// Only the passwords' first 276 bytes ever count towards a key.
const size_t kDigestLimit = 276;

inline uint32_t Rotl(uint32_t x, unsigned n) { return (x << n) | (x >> (32 - n)); }

// One loop over the 64 steps rather than unrolled rounds: the self-extractor's size matters more than
// the speed of a digest over a password.
void Md5Compress(uint32_t state[4], const uint8_t block[64]) {
  uint32_t x[16];
  for (int i = 0; i < 16; ++i) {
    x[i] = uint32_t(block[4 * i]) | uint32_t(block[4 * i + 1]) << 8 | uint32_t(block[4 * i + 2]) << 16 |
           uint32_t(block[4 * i + 3]) << 24;
  }
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  for (unsigned i = 0; i < 64; ++i) {
    uint32_t f;
    unsigned g;
    // Each group of 16 steps has its own mixing function and its own order of reading the words; g
    // is reduced modulo 16 where it is used. Step 17 gives 5 * 17 + 1 = 86, so word 6, rotated by
    // kShift[5] = 9.
    switch (i >> 4) {
      case 0: f = (b & c) | (~b & d); g = i; break;
      case 1: f = (d & b) | (~d & c); g = 5 * i + 1; break;
      case 2: f = b ^ c ^ d; g = 3 * i + 5; break;
      default: f = c ^ (b | ~d); g = 7 * i; break;
    }
    uint32_t next = b + Rotl(a + f + kSine[i] + x[g & 15], kShift[(i >> 4) * 4 + (i & 3)]);
    a = d;
    d = c;
    c = b;
    b = next;
  }
  // Adding to the old state instead of replacing it chains this block to those before it.
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  SecureWipe(x, sizeof(x));
}

}  // namespace

void Md5Start(Md5* md5) {
  md5->state[0] = 0x67452301u;
  md5->state[1] = 0xefcdab89u;
  md5->state[2] = 0x98badcfeu;
  md5->state[3] = 0x10325476u;
  md5->length = 0;
}

void Md5Add(Md5* md5, const void* bytes, size_t length) {
  if (length == 0) return;
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  // The fill level has to be taken before the length grows. With 60 bytes held and 10 added, 4
  // complete the block and 6 start the next one.
  size_t used = size_t(md5->length & 63);
  md5->length += length;
  if (used != 0) {
    size_t take = 64 - used;
    if (take > length) take = length;
    memcpy(md5->block + used, p, take);
    p += take;
    length -= take;
    if (used + take < 64) return;
    Md5Compress(md5->state, md5->block);
  }
  for (; length >= 64; p += 64, length -= 64) Md5Compress(md5->state, p);
  if (length != 0) memcpy(md5->block, p, length);
}

void Md5Finish(Md5* md5, uint8_t digest[16]) {
  uint64_t bits = md5->length << 3;
  size_t used = size_t(md5->length & 63);
  md5->block[used++] = 0x80;
  // The bit count needs the last 8 bytes of a block. After 55 bytes of input the mark brings used
  // to 56 and everything fits; after 56 it is 57, so this block is filled with zeros and the count
  // goes into another.
  if (used > 56) {
    memset(md5->block + used, 0, 64 - used);
    Md5Compress(md5->state, md5->block);
    used = 0;
  }
  memset(md5->block + used, 0, 56 - used);
  for (int i = 0; i < 8; ++i) md5->block[56 + i] = uint8_t(bits >> (8 * i));
  Md5Compress(md5->state, md5->block);
  // State words go out low byte first, as the block words were read.
  for (int i = 0; i < 16; ++i) digest[i] = uint8_t(md5->state[i >> 2] >> (8 * (i & 3)));
  SecureWipe(md5, sizeof(*md5));
}

void Md5Digest(const void* bytes, size_t length, uint8_t digest[16]) {
  Md5 md5;
  Md5Start(&md5);
  Md5Add(&md5, bytes, length < kDigestLimit ? length : kDigestLimit);
  Md5Finish(&md5, digest);
}

}  // namespace tka
