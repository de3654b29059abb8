/*
 * Expands a key into a Blowfish schedule and uses it to encrypt or decrypt single 8-byte blocks in
 * place. The block functions load two halves, run them through sixteen rounds and store them back.
 * The key schedule runs the same encryption over its own half-replaced contents, so a schedule
 * must be complete before a block call, which only reads it.
 */
#include "crypto/blowfish.h"

namespace tka {

namespace {

#include "crypto/blowfish_pi.inc"

inline uint32_t Round(const BlowfishSchedule& s, uint32_t x) {
  return ((s.tables[0][x >> 24] + s.tables[1][(x >> 16) & 0xFF]) ^ s.tables[2][(x >> 8) & 0xFF]) +
         s.tables[3][x & 0xFF];
}

void EncryptHalves(const BlowfishSchedule& s, uint32_t* left, uint32_t* right) {
  uint32_t l = *left, r = *right;
  // Two rounds per pass with the halves trading roles, so nothing is swapped inside the loop; the
  // crossed assignment below settles the final order.
  for (int i = 0; i < 16; i += 2) {
    l ^= s.subkeys[i];
    r ^= Round(s, l);
    r ^= s.subkeys[i + 1];
    l ^= Round(s, r);
  }
  *left = r ^ s.subkeys[17];
  *right = l ^ s.subkeys[16];
}

void DecryptHalves(const BlowfishSchedule& s, uint32_t* left, uint32_t* right) {
  uint32_t l = *left, r = *right;
  // The same rounds with the subkeys in reverse, 17 down to 2, which leaves 0 and 1 for the last
  // step.
  for (int i = 17; i > 1; i -= 2) {
    l ^= s.subkeys[i];
    r ^= Round(s, l);
    r ^= s.subkeys[i - 1];
    l ^= Round(s, r);
  }
  *left = r ^ s.subkeys[0];
  *right = l ^ s.subkeys[1];
}

// The archive format takes both halves little-endian, unlike the big-endian convention of the
// published vectors.
inline uint32_t Load(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline void Store(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

}  // namespace

void BlowfishKeySchedule(BlowfishSchedule* schedule, const uint8_t* key, size_t keyLength) {
  for (int t = 0; t < 4; ++t) {
    for (int i = 0; i < 256; ++i) schedule->tables[t][i] = kPiTables[t][i];
  }
  size_t at = 0;
  for (int i = 0; i < 18; ++i) {
    uint32_t word = 0;
    for (int j = 0; j < 4; ++j) {
      word = word << 8 | (keyLength != 0 ? key[at] : 0);
      // The key repeats until 72 bytes are drawn: 3 key bytes give 0, 1, 2, 0 and then 1, 2, 0, 1.
      // Bytes past the 72nd have no effect.
      if (++at >= keyLength) at = 0;
    }
    schedule->subkeys[i] = kPiSubkeys[i] ^ word;
  }
  // The halves carry over from one encryption to the next, and each encryption already uses the
  // entries replaced before it, so the order of these loops decides the result.
  uint32_t left = 0, right = 0;
  for (int i = 0; i < 18; i += 2) {
    EncryptHalves(*schedule, &left, &right);
    schedule->subkeys[i] = left;
    schedule->subkeys[i + 1] = right;
  }
  for (int t = 0; t < 4; ++t) {
    for (int i = 0; i < 256; i += 2) {
      EncryptHalves(*schedule, &left, &right);
      schedule->tables[t][i] = left;
      schedule->tables[t][i + 1] = right;
    }
  }
}

void BlowfishDecryptBlock(const BlowfishSchedule& schedule, uint8_t block[8]) {
  uint32_t left = Load(block), right = Load(block + 4);
  DecryptHalves(schedule, &left, &right);
  Store(block, left);
  Store(block + 4, right);
}

void BlowfishEncryptBlock(const BlowfishSchedule& schedule, uint8_t block[8]) {
  uint32_t left = Load(block), right = Load(block + 4);
  EncryptHalves(schedule, &left, &right);
  Store(block, left);
  Store(block + 4, right);
}

}  // namespace tka
