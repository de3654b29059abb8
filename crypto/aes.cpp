#include "crypto/aes.h"

#include "platform/memory.h"

namespace tka {

namespace {

// Tables computed on first use instead of stored: the self-extractor stays small. A plain flag
// guards them (the stub is built without thread-safe statics and has one thread).
struct AesTables {
  uint8_t sbox[256];
  uint8_t inverseSbox[256];
  // SubBytes and MixColumns of one byte in row 0, as a little-endian column; rows 1-3 rotate it.
  uint32_t forward[256];
  // InvSubBytes and InvMixColumns of one byte in row 0, likewise.
  uint32_t inverse[256];
};

AesTables g_tables;
bool g_tablesReady = false;

inline uint8_t Times2(uint8_t x) { return uint8_t((x << 1) ^ ((x & 0x80) ? 0x1B : 0)); }

uint8_t Multiply(uint8_t a, uint8_t b) {
  uint8_t product = 0;
  for (; b != 0; b >>= 1, a = Times2(a)) {
    if (b & 1) product ^= a;
  }
  return product;
}

inline uint32_t Rotl(uint32_t x, unsigned n) { return (x << n) | (x >> (32 - n)); }

void BuildTables() {
  // Powers of the generator 3 give each non-zero element's inverse: 3^k * 3^(255-k) = 1.
  uint8_t power[255];
  uint8_t logarithm[256] = {0};
  uint8_t x = 1;
  for (int k = 0; k < 255; ++k) {
    power[k] = x;
    logarithm[x] = uint8_t(k);
    x = uint8_t(x ^ Times2(x));
  }
  for (int i = 0; i < 256; ++i) {
    uint8_t inverse = i == 0 ? 0 : power[(255 - logarithm[i]) % 255];
    uint8_t s = inverse;
    for (int shift = 1; shift < 5; ++shift) s ^= uint8_t((inverse << shift) | (inverse >> (8 - shift)));
    s ^= 0x63;
    g_tables.sbox[i] = s;
    g_tables.inverseSbox[s] = uint8_t(i);
  }
  for (int i = 0; i < 256; ++i) {
    uint8_t s = g_tables.sbox[i];
    uint8_t s2 = Times2(s);
    g_tables.forward[i] = uint32_t(s2) | uint32_t(s) << 8 | uint32_t(s) << 16 | uint32_t(s2 ^ s) << 24;
    uint8_t v = g_tables.inverseSbox[i];
    g_tables.inverse[i] = uint32_t(Multiply(v, 14)) | uint32_t(Multiply(v, 9)) << 8 |
                          uint32_t(Multiply(v, 13)) << 16 | uint32_t(Multiply(v, 11)) << 24;
  }
  g_tablesReady = true;
}

inline void EnsureTables() {
  if (!g_tablesReady) BuildTables();
}

inline uint32_t Load(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline void Store(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

inline uint32_t SubWord(uint32_t w) {
  const uint8_t* s = g_tables.sbox;
  return uint32_t(s[w & 0xFF]) | uint32_t(s[(w >> 8) & 0xFF]) << 8 | uint32_t(s[(w >> 16) & 0xFF]) << 16 |
         uint32_t(s[w >> 24]) << 24;
}

// The standard key expansion; words hold their four bytes little-endian (byte 0 = row 0).
bool ExpandKey(AesSchedule* schedule, const uint8_t* key, size_t keyLength, uint32_t forDecryption) {
  if (keyLength != 16 && keyLength != 24 && keyLength != 32) return false;
  EnsureTables();
  const unsigned keyWords = unsigned(keyLength / 4);
  schedule->rounds = keyWords + 6;
  schedule->forDecryption = forDecryption;
  const unsigned total = 4 * (schedule->rounds + 1);
  uint32_t* w = schedule->roundKeys;
  for (unsigned i = 0; i < keyWords; ++i) w[i] = Load(key + 4 * i);
  uint8_t roundConstant = 1;
  for (unsigned i = keyWords; i < total; ++i) {
    uint32_t temp = w[i - 1];
    if (i % keyWords == 0) {
      temp = SubWord(Rotl(temp, 24)) ^ roundConstant;
      roundConstant = Times2(roundConstant);
    } else if (keyWords > 6 && i % keyWords == 4) {
      temp = SubWord(temp);
    }
    w[i] = w[i - keyWords] ^ temp;
  }
  for (unsigned i = total; i < 60; ++i) w[i] = 0;
  return true;
}

// Bytes 0-3 of a column taken from the columns a, b, c, d (the row shifts pick them).
inline uint32_t SubstituteColumn(const uint8_t* box, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  return uint32_t(box[a & 0xFF]) | uint32_t(box[(b >> 8) & 0xFF]) << 8 | uint32_t(box[(c >> 16) & 0xFF]) << 16 |
         uint32_t(box[d >> 24]) << 24;
}

// InvSubBytes and InvMixColumns of one column whose rows come from the columns a, b, c, d.
inline uint32_t InverseColumn(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  const uint32_t* td = g_tables.inverse;
  return td[a & 0xFF] ^ Rotl(td[(b >> 8) & 0xFF], 8) ^ Rotl(td[(c >> 16) & 0xFF], 16) ^ Rotl(td[d >> 24], 24);
}

// InvMixColumns alone: the inverse table after the S-box, which cancels its InvSubBytes.
inline uint32_t InverseMixColumn(uint32_t w) {
  const uint8_t* s = g_tables.sbox;
  return InverseColumn(s[w & 0xFF], uint32_t(s[(w >> 8) & 0xFF]) << 8, uint32_t(s[(w >> 16) & 0xFF]) << 16,
                       uint32_t(s[w >> 24]) << 24);
}

// SubBytes and MixColumns of one column whose rows come from the columns a, b, c, d.
inline uint32_t ForwardColumn(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  const uint32_t* te = g_tables.forward;
  return te[a & 0xFF] ^ Rotl(te[(b >> 8) & 0xFF], 8) ^ Rotl(te[(c >> 16) & 0xFF], 16) ^ Rotl(te[d >> 24], 24);
}

}  // namespace

bool AesDecryptKeySchedule(AesSchedule* schedule, const uint8_t* key, size_t keyLength) {
  return ExpandKey(schedule, key, keyLength, 1);
}

bool AesEncryptKeySchedule(AesSchedule* schedule, const uint8_t* key, size_t keyLength) {
  return ExpandKey(schedule, key, keyLength, 0);
}

// The inverse cipher of FIPS-197 over the standard round keys taken from the last to the first. Per round
// it is InvShiftRows, InvSubBytes, AddRoundKey, InvMixColumns; as InvMixColumns is linear, the round key
// can go after it, mixed: InvMix(x ^ k) = InvMix(x) ^ InvMix(k). The mixed keys are made here for one
// call, so the schedule stays the plain expansion while the rounds use one combined table.
namespace {

struct MixedKeys {
  uint32_t words[60];  // in the order used: last round key, mixed middle ones, first round key
};

void MixKeys(const AesSchedule& schedule, MixedKeys* mixed) {
  const uint32_t rounds = schedule.rounds;
  for (int c = 0; c < 4; ++c) {
    mixed->words[c] = schedule.roundKeys[4 * rounds + c];
    mixed->words[4 * rounds + c] = schedule.roundKeys[c];
  }
  for (uint32_t j = 1; j < rounds; ++j) {
    for (int c = 0; c < 4; ++c) mixed->words[4 * j + c] = InverseMixColumn(schedule.roundKeys[4 * (rounds - j) + c]);
  }
}

void DecryptWithMixedKeys(const MixedKeys& mixed, uint32_t rounds, const uint8_t in[16], uint8_t out[16]) {
  const uint32_t* k = mixed.words;
  uint32_t s0 = Load(in) ^ k[0], s1 = Load(in + 4) ^ k[1], s2 = Load(in + 8) ^ k[2], s3 = Load(in + 12) ^ k[3];
  for (uint32_t j = 1; j < rounds; ++j) {
    k += 4;
    // Row r of column c comes from column c - r.
    uint32_t t0 = InverseColumn(s0, s3, s2, s1) ^ k[0];
    uint32_t t1 = InverseColumn(s1, s0, s3, s2) ^ k[1];
    uint32_t t2 = InverseColumn(s2, s1, s0, s3) ^ k[2];
    uint32_t t3 = InverseColumn(s3, s2, s1, s0) ^ k[3];
    s0 = t0, s1 = t1, s2 = t2, s3 = t3;
  }
  k += 4;
  const uint8_t* inv = g_tables.inverseSbox;
  Store(out, SubstituteColumn(inv, s0, s3, s2, s1) ^ k[0]);
  Store(out + 4, SubstituteColumn(inv, s1, s0, s3, s2) ^ k[1]);
  Store(out + 8, SubstituteColumn(inv, s2, s1, s0, s3) ^ k[2]);
  Store(out + 12, SubstituteColumn(inv, s3, s2, s1, s0) ^ k[3]);
}

inline bool IsDecryptionSchedule(const AesSchedule& schedule) {
  return schedule.forDecryption == 1 && schedule.rounds >= 10 && schedule.rounds <= 14;
}

}  // namespace

bool AesDecryptBlock(const AesSchedule& schedule, const uint8_t in[16], uint8_t out[16]) {
  if (!IsDecryptionSchedule(schedule)) return false;
  EnsureTables();
  MixedKeys mixed;
  MixKeys(schedule, &mixed);
  DecryptWithMixedKeys(mixed, schedule.rounds, in, out);
  SecureWipe(&mixed, sizeof(mixed));
  return true;
}

bool AesDecryptBlocks(const AesSchedule& schedule, uint8_t* blocks, size_t count) {
  if (!IsDecryptionSchedule(schedule)) return false;
  EnsureTables();
  MixedKeys mixed;
  MixKeys(schedule, &mixed);
  for (size_t i = 0; i < count; ++i) DecryptWithMixedKeys(mixed, schedule.rounds, blocks + 16 * i, blocks + 16 * i);
  SecureWipe(&mixed, sizeof(mixed));
  return true;
}

bool AesEncryptBlock(const AesSchedule& schedule, const uint8_t in[16], uint8_t out[16]) {
  if (schedule.forDecryption != 0 || schedule.rounds < 10 || schedule.rounds > 14) return false;
  EnsureTables();
  const uint32_t* rk = schedule.roundKeys;
  uint32_t s0 = Load(in) ^ rk[0], s1 = Load(in + 4) ^ rk[1], s2 = Load(in + 8) ^ rk[2], s3 = Load(in + 12) ^ rk[3];
  for (uint32_t round = 1; round < schedule.rounds; ++round) {
    rk += 4;
    // Row r of column c comes from column c + r.
    uint32_t t0 = ForwardColumn(s0, s1, s2, s3) ^ rk[0];
    uint32_t t1 = ForwardColumn(s1, s2, s3, s0) ^ rk[1];
    uint32_t t2 = ForwardColumn(s2, s3, s0, s1) ^ rk[2];
    uint32_t t3 = ForwardColumn(s3, s0, s1, s2) ^ rk[3];
    s0 = t0, s1 = t1, s2 = t2, s3 = t3;
  }
  rk += 4;
  const uint8_t* sbox = g_tables.sbox;
  Store(out, SubstituteColumn(sbox, s0, s1, s2, s3) ^ rk[0]);
  Store(out + 4, SubstituteColumn(sbox, s1, s2, s3, s0) ^ rk[1]);
  Store(out + 8, SubstituteColumn(sbox, s2, s3, s0, s1) ^ rk[2]);
  Store(out + 12, SubstituteColumn(sbox, s3, s0, s1, s2) ^ rk[3]);
  return true;
}

}  // namespace tka
