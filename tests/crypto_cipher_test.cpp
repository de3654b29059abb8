// Blowfish and AES against the published vectors (Blowfish with each 32-bit half byte-swapped, since the
// archive format loads halves little-endian), the refusals of the AES schedules, the keys made from
// passwords, the ECB helpers, and (where libcrypto is present) agreement with an independent
// implementation on random keys and blocks.
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <random>
#include <string>
#include <vector>

#include "crypto/aes.h"
#include "crypto/blowfish.h"
#include "crypto/md5.h"
#include "crypto/password_keys.h"
#include "crypto/sha256.h"

#ifdef TKA_HAVE_OPENSSL
#include <openssl/evp.h>
// The low-level Blowfish calls are the simplest oracle; OpenSSL 3 marks them deprecated.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <openssl/blowfish.h>
#pragma GCC diagnostic pop
#endif

namespace tka {
namespace {

// Hex literals, or random bytes from generators with fixed seeds, become byte vectors that run
// through a key schedule and then through block or buffer calls. Results are compared with
// literals, with schedules built by hand from digests, or with libcrypto. A schedule must be
// filled before a block call takes it, and an AES schedule also carries a direction mark that must
// fit the call. The password tests compare whole schedules instead of cipher text, so a wrong
// derivation shows there, while a wrong cipher shows in the vector tests. The tests share constant
// tables but no changing state, so their order does not matter.
std::vector<uint8_t> Hex(const char* text) {
  std::vector<uint8_t> out;
  // The first test ends the loop at the terminator before text[i + 1] is read, so nothing beyond
  // it is touched. A lone last digit is dropped: "abc" gives the single byte 0xab, and "" gives an
  // empty vector.
  for (size_t i = 0; text[i] != 0 && text[i + 1] != 0; i += 2) {
    // stoul throws if a pair does not start with a number, so a badly mistyped literal ends the
    // test instead of giving a wrong byte.
    out.push_back(static_cast<uint8_t>(std::stoul(std::string(text + i, 2), nullptr, 16)));
  }
  return out;
}

// Published Blowfish vectors take the halves big-endian; ours are little-endian.
std::vector<uint8_t> SwapHalves(std::vector<uint8_t> block) {
  // Reversing the bytes within a half is its own inverse, so the same function converts in both
  // directions: 01234567 89abcdef becomes 67452301 efcdab89 and back. A tail shorter than 4 bytes
  // stays as it is.
  for (size_t at = 0; at + 4 <= block.size(); at += 4) {
    std::swap(block[at], block[at + 3]);
    std::swap(block[at + 1], block[at + 2]);
  }
  return block;
}

// Takes one generator step per byte and keeps the low 8 bits. The output sequence of mt19937 is
// fixed by the standard and no distribution is used, so a seed gives the same bytes on every
// platform.
std::vector<uint8_t> RandomBytes(std::mt19937* random, size_t n) {
  std::vector<uint8_t> out(n);
  for (uint8_t& byte : out) byte = uint8_t((*random)());
  return out;
}

// Hex strings in the published order. The test swaps the halves of plain and cipher but not the
// key, which is a plain byte string to the schedule.
struct BlowfishVector {
  const char* key;
  const char* plain;
  const char* cipher;
};

// From the published set of Blowfish vectors (halves big-endian there).
const BlowfishVector kBlowfishVectors[] = {
  {"0000000000000000", "0000000000000000", "4ef997456198dd78"},
  {"ffffffffffffffff", "ffffffffffffffff", "51866fd5b85ecb8a"},
  {"3000000000000000", "1000000000000001", "7d856f9a613063f2"},
  {"1111111111111111", "1111111111111111", "2466dd878b963c9d"},
  {"0123456789abcdef", "1111111111111111", "61f9c3802281b096"},
  {"fedcba9876543210", "0123456789abcdef", "0aceab0fc6a0a28d"},
  {"7ca110454a1a6e57", "01a1d6d039776742", "59c68245eb05282b"},
  // A 16-byte key, the length the archive format uses.
  {"f0e1d2c3b4a5968778695a4b3c2d1e0f", "fedcba9876543210", "93142887ee3be15c"},
};

TEST(CryptoBlowfish, PublishedVectorsWithEachHalfByteSwapped) {
  for (const BlowfishVector& v : kBlowfishVectors) {
    SCOPED_TRACE(v.key);
    std::vector<uint8_t> key = Hex(v.key);
    BlowfishSchedule schedule;
    BlowfishKeySchedule(&schedule, key.data(), key.size());
    std::vector<uint8_t> block = SwapHalves(Hex(v.plain));
    BlowfishEncryptBlock(schedule, block.data());
    // For the first vector, 4ef99745 6198dd78 is expected here as 4597f94e 78dd9861.
    EXPECT_EQ(SwapHalves(Hex(v.cipher)), block);
    // Decrypts what was just encrypted, in the same buffer and with the same schedule. Blowfish
    // needs no separate schedule for the way back, unlike the AES calls below.
    BlowfishDecryptBlock(schedule, block.data());
    EXPECT_EQ(SwapHalves(Hex(v.plain)), block);
  }
}

// Hex strings in plain byte order, with no swapping. The key's length chooses the variant: 32, 48
// or 64 digits for 128, 192 or 256 bits.
struct AesVector {
  const char* key;
  const char* plain;
  const char* cipher;
};

const AesVector kAesVectors[] = {
  // FIPS-197 appendix B, then appendix C.1-C.3.
  {"2b7e151628aed2a6abf7158809cf4f3c", "3243f6a8885a308d313198a2e0370734", "3925841d02dc09fbdc118597196a0b32"},
  {"000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff", "69c4e0d86a7b0430d8cdb78070b4c55a"},
  {"000102030405060708090a0b0c0d0e0f1011121314151617", "00112233445566778899aabbccddeeff",
   "dda97ca4864cdfe06eaf70a0ec0d7191"},
  {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", "00112233445566778899aabbccddeeff",
   "8ea2b7ca516745bfeafc49904b496089"},
};

TEST(CryptoAes, Fips197VectorsBothDirectionsInPlaceAndApart) {
  for (const AesVector& v : kAesVectors) {
    SCOPED_TRACE(v.key);
    std::vector<uint8_t> key = Hex(v.key), plain = Hex(v.plain), cipher = Hex(v.cipher);
    AesSchedule encryption, decryption;
    ASSERT_TRUE(AesEncryptKeySchedule(&encryption, key.data(), key.size()));
    ASSERT_TRUE(AesDecryptKeySchedule(&decryption, key.data(), key.size()));
    // AES runs Nk + 6 rounds, where Nk is the key length in 32-bit words: 16 bytes give 10 rounds,
    // 24 give 12 and 32 give 14.
    EXPECT_EQ(key.size() / 4 + 6, decryption.rounds);
    std::vector<uint8_t> out(16);
    ASSERT_TRUE(AesEncryptBlock(encryption, plain.data(), out.data()));
    EXPECT_EQ(cipher, out);
    ASSERT_TRUE(AesDecryptBlock(decryption, cipher.data(), out.data()));
    EXPECT_EQ(plain, out);
    // Source and destination are now the same buffer, as in the libcrypto test below. The block
    // function must therefore not read an input byte after it has stored output over it.
    std::vector<uint8_t> block = cipher;
    ASSERT_TRUE(AesDecryptBlock(decryption, block.data(), block.data()));
    EXPECT_EQ(plain, block);
    // The same cipher block twice must give the same plain text twice, which would fail if the
    // bulk call chained its blocks. Its last argument counts blocks, not bytes: 2 stands for 32
    // bytes.
    std::vector<uint8_t> blocks = cipher;
    blocks.insert(blocks.end(), cipher.begin(), cipher.end());
    ASSERT_TRUE(AesDecryptBlocks(decryption, blocks.data(), 2));
    EXPECT_EQ(plain, std::vector<uint8_t>(blocks.begin(), blocks.begin() + 16));
    EXPECT_EQ(plain, std::vector<uint8_t>(blocks.begin() + 16, blocks.end()));
  }
}

// Pins the form of the round keys, not just the result. The equivalent inverse cipher, which runs
// InvMixColumns over the middle round keys, would still decrypt correctly but fail the comparison
// here.
TEST(CryptoAes, DecryptionUsesTheStandardExpansionInReverse) {
  // Both schedules hold the same standard round keys; only the mark differs.
  std::vector<uint8_t> key = Hex(kAesVectors[0].key);
  AesSchedule encryption, decryption;
  ASSERT_TRUE(AesEncryptKeySchedule(&encryption, key.data(), key.size()));
  ASSERT_TRUE(AesDecryptKeySchedule(&decryption, key.data(), key.size()));
  // Compares the full array, which has room for the 60 words of a 256-bit key although this key
  // needs 44. The words behind those must therefore agree as well, which ExpectSameSchedule does
  // not ask for.
  EXPECT_EQ(0, memcmp(encryption.roundKeys, decryption.roundKeys, sizeof(decryption.roundKeys)));
  EXPECT_EQ(1u, decryption.forDecryption);
  EXPECT_EQ(0u, encryption.forDecryption);
  // FIPS-197 A.1: the last round key is d014f9a8 c9ee2589 e13f0cc8 b6630ca6 (bytes in order).
  EXPECT_EQ(0xa8f914d0u, decryption.roundKeys[40]);
  // Ten rounds use eleven keys of four words, so the last key is words 40 to 43. A word holds its
  // bytes little-endian: b6 63 0c a6 reads as 0xa60c63b6.
  EXPECT_EQ(0xa60c63b6u, decryption.roundKeys[43]);
}

TEST(CryptoAes, RefusesOtherKeyLengthsAndTheWrongDirection) {
  // As long as the largest length tried below, so even a schedule that read the key before
  // refusing it would stay inside the array.
  uint8_t key[40] = {0};
  AesSchedule schedule;
  // Neighbours of 16 and 32, the empty key, and multiples of 4 or 8 that are still no AES key
  // length. 24 is missing because it is accepted.
  const size_t badLengths[] = {0, 8, 15, 17, 20, 31, 33, 40};
  for (size_t length : badLengths) {
    EXPECT_FALSE(AesDecryptKeySchedule(&schedule, key, length)) << length;
    EXPECT_FALSE(AesEncryptKeySchedule(&schedule, key, length)) << length;
  }
  uint8_t block[16] = {1, 2, 3};
  uint8_t out[16];
  // The fill pattern shows whether a refused call wrote something. The check at the end covers all
  // three refusals, including the bulk call, which gets this buffer as its data.
  memset(out, 0x5A, sizeof(out));
  ASSERT_TRUE(AesEncryptKeySchedule(&schedule, key, 16));
  EXPECT_FALSE(AesDecryptBlock(schedule, block, out));
  EXPECT_FALSE(AesDecryptBlocks(schedule, out, 1));
  // Scheduling again into the same object replaces both the key and the direction mark, so now
  // encryption is the refused direction.
  ASSERT_TRUE(AesDecryptKeySchedule(&schedule, key, 32));
  EXPECT_FALSE(AesEncryptBlock(schedule, block, out));
  for (uint8_t byte : out) EXPECT_EQ(0x5A, byte);
}

// What a key made from a password must equal, built from the primitives by hand.
AesSchedule ExpectedDataKey(const uint8_t* aesKey, size_t length) {
  AesSchedule schedule;
  // EXPECT rather than ASSERT, because gtest's fatal macros return without a value and so do not
  // compile in a function that returns one.
  EXPECT_TRUE(AesDecryptKeySchedule(&schedule, aesKey, length));
  return schedule;
}

// Compares just the round keys in use, 16 bytes for each of rounds + 1 keys: 176 bytes for 10
// rounds and 240 for 14. What lies behind them in the array has no influence on the cipher and
// does not count.
void ExpectSameSchedule(const AesSchedule& expected, const AesSchedule& actual) {
  EXPECT_EQ(expected.rounds, actual.rounds);
  EXPECT_EQ(expected.forDecryption, actual.forDecryption);
  EXPECT_EQ(0, memcmp(expected.roundKeys, actual.roundKeys, 4 * 4 * (expected.rounds + 1)));
}

TEST(CryptoPasswordKeys, EmptyPassword) {
  DataKey key;
  // Kind 1: the MD5 of nothing.
  ASSERT_TRUE(DeriveDataKey(&key, "", 0, 1));
  std::vector<uint8_t> emptyMd5 = Hex("d41d8cd98f00b204e9800998ecf8427e");
  ExpectSameSchedule(ExpectedDataKey(emptyMd5.data(), 16), key);
  // Kind 2: no digest, 32 zero bytes.
  ASSERT_TRUE(DeriveDataKey(&key, nullptr, 0, 2));
  const uint8_t zeros[32] = {0};
  ExpectSameSchedule(ExpectedDataKey(zeros, 32), key);
  // The header key of an empty password is keyed by the MD5 of nothing as well.
  HeaderKey headerKey, expected;
  DeriveHeaderKey(&headerKey, "", 0);
  BlowfishKeySchedule(&expected, emptyMd5.data(), 16);
  // The whole object can be compared here, since Blowfish fills its entire P-array and S-boxes
  // whatever the length of the key.
  EXPECT_EQ(0, memcmp(&expected, &headerKey, sizeof(expected)));
}

TEST(CryptoPasswordKeys, LongestPasswordHeaderKeyStopsAt260DataKeysUseAll) {
  std::string password;
  // Printable characters from '!' to 'z', repeating after 90. The length 271 lies between the two
  // cuts, 260 for headers and 276 for kind 1, so the first shows and the second does not yet.
  for (int i = 0; i < 271; ++i) password += char('!' + i % 90);
  uint8_t digest[32];

  HeaderKey headerKey, expected;
  DeriveHeaderKey(&headerKey, password.data(), password.size());
  // Md5Digest by itself cuts only at 276 bytes, so the limit of 260 has to come from
  // DeriveHeaderKey.
  Md5Digest(password.data(), 260, digest);
  BlowfishKeySchedule(&expected, digest, 16);
  EXPECT_EQ(0, memcmp(&expected, &headerKey, sizeof(expected)));
  // Bytes beyond 260 do not count for headers.
  std::string changedTail = password;
  // Index 265 is inside the password but past the first 260 bytes, so the header key must stay the
  // same.
  changedTail[265] ^= 1;
  DeriveHeaderKey(&expected, changedTail.data(), changedTail.size());
  EXPECT_EQ(0, memcmp(&expected, &headerKey, sizeof(expected)));

  DataKey key;
  ASSERT_TRUE(DeriveDataKey(&key, password.data(), password.size(), 1));
  Md5Digest(password.data(), 271, digest);
  ExpectSameSchedule(ExpectedDataKey(digest, 16), key);
  ASSERT_TRUE(DeriveDataKey(&key, password.data(), password.size(), 2));
  ASSERT_TRUE(Sha256Digest(password.data(), 271, digest));
  ExpectSameSchedule(ExpectedDataKey(digest, 32), key);

  // Kind 1 stops at 276 bytes, kind 2 does not.
  std::string longer = password + std::string(30, 'x');
  DataKey a, b;
  // The longer password has 301 bytes, and index 290 is past the cut at 276. The change must go
  // unnoticed by kind 1 and change the key of kind 2.
  std::string longerChanged = longer;
  longerChanged[290] ^= 1;
  ASSERT_TRUE(DeriveDataKey(&a, longer.data(), longer.size(), 1));
  ASSERT_TRUE(DeriveDataKey(&b, longerChanged.data(), longerChanged.size(), 1));
  ExpectSameSchedule(a, b);
  ASSERT_TRUE(DeriveDataKey(&a, longer.data(), longer.size(), 2));
  ASSERT_TRUE(DeriveDataKey(&b, longerChanged.data(), longerChanged.size(), 2));
  EXPECT_NE(0, memcmp(a.roundKeys, b.roundKeys, sizeof(a.roundKeys)));
}

TEST(CryptoPasswordKeys, UnknownKindsFail) {
  // The values next to the valid kinds 1 and 2, and two large ones. The last is -1 when taken as
  // signed, so a signed test against an upper bound alone would let it through.
  const uint32_t kinds[] = {0, 3, 255, 0xFFFFFFFFu};
  for (uint32_t kind : kinds) {
    DataKey key;
    EXPECT_FALSE(DeriveDataKey(&key, "secret", 6, kind)) << kind;
    EXPECT_FALSE(DeriveDataEncryptionKey(&key, "secret", 6, kind)) << kind;
  }
}

TEST(CryptoPasswordKeys, EncryptionKeysMatchDecryptionKeys) {
  for (uint32_t kind = 1; kind <= 2; ++kind) {
    DataKey decryption, encryption;
    ASSERT_TRUE(DeriveDataKey(&decryption, "pass word", 9, kind));
    ASSERT_TRUE(DeriveDataEncryptionKey(&encryption, "pass word", 9, kind));
    EXPECT_EQ(0u, encryption.forDecryption);
    std::mt19937 random(kind);
    // 592 bytes, a whole number of blocks; lengths that end inside a block are left to the next
    // test.
    std::vector<uint8_t> plain = RandomBytes(&random, 16 * 37);
    std::vector<uint8_t> data = plain;
    EncryptData(data.data(), data.size(), encryption);
    // Without this check, an encrypt and decrypt pair that both did nothing would pass the round
    // trip.
    EXPECT_NE(plain, data);
    DecryptData(data.data(), data.size(), decryption);
    EXPECT_EQ(plain, data);
  }
}

TEST(CryptoPasswordKeys, PartialBlocksAreDecryptedWhole) {
  std::mt19937 random(7);
  // Data: the last block reaches past n into the caller's buffer.
  DataKey encryption, decryption;
  ASSERT_TRUE(DeriveDataEncryptionKey(&encryption, "k", 1, 2));
  ASSERT_TRUE(DeriveDataKey(&decryption, "k", 1, 2));
  std::vector<uint8_t> plain = RandomBytes(&random, 48);
  std::vector<uint8_t> data = plain;
  EncryptData(data.data(), 48, encryption);
  // 33 bytes round up to 3 blocks, so all 48 come back as plain text. A caller must own the buffer
  // up to the next multiple of 16, not just up to n.
  DecryptData(data.data(), 33, decryption);
  EXPECT_EQ(plain, data);

  // Headers: ceil(n / 8) blocks, and nothing after them is touched.
  HeaderKey headerKey;
  DeriveHeaderKey(&headerKey, "archive", 7);
  std::vector<uint8_t> header = RandomBytes(&random, 24);
  std::vector<uint8_t> buffer = header;
  // Only the first two of the three blocks are encrypted; the last 8 bytes stay plain and serve as
  // a guard.
  EncryptHeaderBytes(buffer.data(), 16, headerKey);
  std::vector<uint8_t> encrypted = buffer;
  // ceil(13 / 8) is 2 blocks, or 16 bytes. If the call went one block further, it would scramble
  // the plain guard bytes and the comparison would fail.
  DecryptHeaderBytes(buffer.data(), 13, headerKey);
  EXPECT_EQ(header, buffer);
  // Each block is independent (ECB): decrypting the second block alone gives its plain text.
  DecryptHeaderBytes(encrypted.data() + 8, 8, headerKey);
  EXPECT_TRUE(std::equal(header.begin() + 8, header.begin() + 16, encrypted.begin() + 8));
}

#ifdef TKA_HAVE_OPENSSL
// Runs whole blocks through libcrypto's ECB mode in either direction. A key that is not 16 or 24
// bytes long is taken as 256 bits, so callers must pass one of the three AES lengths.
std::vector<uint8_t> OracleAes(const std::vector<uint8_t>& key, const std::vector<uint8_t>& in, bool encrypt) {
  const EVP_CIPHER* cipher = key.size() == 16 ? EVP_aes_128_ecb() : key.size() == 24 ? EVP_aes_192_ecb()
                                                                                     : EVP_aes_256_ecb();
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  std::vector<uint8_t> out(in.size() + 16);
  int length = 0;
  EXPECT_EQ(1, EVP_CipherInit_ex(ctx, cipher, nullptr, key.data(), nullptr, encrypt ? 1 : 0));
  // With padding on, decryption holds the last block back until a final call, and there is none
  // here. The setting must follow the init call, which sets up the context.
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  EXPECT_EQ(1, EVP_CipherUpdate(ctx, out.data(), &length, in.data(), int(in.size())));
  EVP_CIPHER_CTX_free(ctx);
  out.resize(size_t(length));
  return out;
}

TEST(CryptoCipherOracle, AesEcbAgreesWithLibcrypto) {
  std::mt19937 random(197);
  const size_t keyLengths[] = {16, 24, 32};
  for (int trial = 0; trial < 50; ++trial) {
    for (size_t keyLength : keyLengths) {
      std::vector<uint8_t> key = RandomBytes(&random, keyLength);
      // Between 1 and 64 blocks, 16 to 1024 bytes, so the bulk call meets many different block
      // counts.
      std::vector<uint8_t> data = RandomBytes(&random, 16 * (1 + random() % 64));
      AesSchedule encryption, decryption;
      ASSERT_TRUE(AesEncryptKeySchedule(&encryption, key.data(), key.size()));
      ASSERT_TRUE(AesDecryptKeySchedule(&decryption, key.data(), key.size()));
      std::vector<uint8_t> ours = data;
      // The random data serves as cipher text first, which is valid because AES maps every 16-byte
      // block to some plain block. The bulk call, the single-block call and encryption then each
      // start from a fresh copy.
      ASSERT_TRUE(AesDecryptBlocks(decryption, ours.data(), ours.size() / 16));
      ASSERT_EQ(OracleAes(key, data, false), ours);
      ours = data;
      // The returned bool is not looked at. A refused call leaves its output alone, so the data
      // would stay unchanged and fail the comparison with libcrypto.
      for (size_t at = 0; at < ours.size(); at += 16) AesDecryptBlock(decryption, &ours[at], &ours[at]);
      ASSERT_EQ(OracleAes(key, data, false), ours);
      ours = data;
      for (size_t at = 0; at < ours.size(); at += 16) AesEncryptBlock(encryption, &ours[at], &ours[at]);
      ASSERT_EQ(OracleAes(key, data, true), ours);
    }
  }
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
TEST(CryptoCipherOracle, BlowfishEcbAgreesWithLibcryptoOnceHalvesAreSwapped) {
  std::mt19937 random(1993);
  for (int trial = 0; trial < 200; ++trial) {
    // 1 to 56 bytes; 56 bytes, or 448 bits, is the longest key Blowfish is defined for.
    std::vector<uint8_t> key = RandomBytes(&random, 1 + random() % 56);
    std::vector<uint8_t> block = RandomBytes(&random, 8);
    BF_KEY oracleKey;
    BF_set_key(&oracleKey, int(key.size()), key.data());
    BlowfishSchedule schedule;
    BlowfishKeySchedule(&schedule, key.data(), key.size());
    for (int encrypt = 0; encrypt <= 1; ++encrypt) {
      uint8_t expected[8];
      BF_ecb_encrypt(block.data(), expected, &oracleKey, encrypt ? BF_ENCRYPT : BF_DECRYPT);
      // libcrypto gets the block as it is and ours gets it with swapped halves; swapping our
      // result back makes the two comparable. Both directions start from the same random block and
      // do not depend on each other.
      std::vector<uint8_t> ours = SwapHalves(block);
      if (encrypt) BlowfishEncryptBlock(schedule, ours.data());
      else BlowfishDecryptBlock(schedule, ours.data());
      ASSERT_EQ(std::vector<uint8_t>(expected, expected + 8), SwapHalves(ours)) << trial;
    }
  }
}
#pragma GCC diagnostic pop
#endif

}  // namespace
}  // namespace tka
