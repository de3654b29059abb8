// MD5, SHA-256 and SHA-512: the published test suites, incremental hashing against one-shot, the
// password-digest cut of Md5Digest, the refusals of Sha256Digest, and (where libcrypto is present)
// agreement with an independent implementation on every length around the padding boundaries.
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <random>
#include <string>
#include <vector>

#include "crypto/md5.h"
#include "crypto/sha256.h"
#include "crypto/sha512.h"

#ifdef TKA_HAVE_OPENSSL
#include <openssl/evp.h>
#endif

namespace tka {
namespace {

// Messages go through the start, add and finish calls of the three hashes by way of HashPieces,
// which returns lowercase hex that compares as text with literals and with libcrypto. The one-shot
// digests are measured against HashPieces or the vector table, so the vector test is the ground
// the others stand on. Start must come before the first add, and finish comes last, once per
// message. Random pieces come from generators with fixed seeds, so a failing split can be
// repeated.
std::string ToHex(const uint8_t* bytes, size_t length) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < length; ++i) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 15];
  }
  return out;
}

// Feeds the message in pieces of random sizes (including empty ones) and returns the hex digest.
enum class Hash { kMd5, kSha256, kSha512 };

// Without a generator, the message goes in with a single add. With one, maxPiece must be at least
// 1, because pieces of size 0 alone would never end the loop. Three states are declared, but just
// the one chosen by hash is started and used.
std::string HashPieces(Hash hash, const std::vector<uint8_t>& message, std::mt19937* random, size_t maxPiece) {
  Md5 md5;
  Sha256 sha256;
  Sha512 sha512;
  uint8_t digest[64];
  size_t digestLength = hash == Hash::kMd5 ? 16 : hash == Hash::kSha256 ? 32 : 64;
  if (hash == Hash::kMd5) Md5Start(&md5);
  if (hash == Hash::kSha256) Sha256Start(&sha256);
  if (hash == Hash::kSha512) Sha512Start(&sha512);
  size_t done = 0;
  // An empty message skips the loop, so finish follows start without an add in between.
  while (done < message.size()) {
    // Sizes run from 0 to maxPiece. A piece of 0 is an add of nothing in mid-message, which must
    // leave the state as it was.
    size_t piece = random == nullptr ? message.size() : (*random)() % (maxPiece + 1);
    if (piece > message.size() - done) piece = message.size() - done;
    if (hash == Hash::kMd5) Md5Add(&md5, message.data() + done, piece);
    if (hash == Hash::kSha256) Sha256Add(&sha256, message.data() + done, piece);
    if (hash == Hash::kSha512) Sha512Add(&sha512, message.data() + done, piece);
    done += piece;
  }
  if (hash == Hash::kMd5) Md5Finish(&md5, digest);
  if (hash == Hash::kSha256) Sha256Finish(&sha256, digest);
  if (hash == Hash::kSha512) Sha512Finish(&sha512, digest);
  return ToHex(digest, digestLength);
}

// The length comes from strlen, so a text cannot contain a zero byte, and "" gives an empty
// message whatever the count.
std::vector<uint8_t> Repeat(const char* text, size_t times) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < times; ++i) out.insert(out.end(), text, text + strlen(text));
  return out;
}

// The message is text repeated times over. The digest must be in lowercase, as ToHex writes it,
// because the two are compared as strings.
struct Vector {
  Hash hash;
  const char* text;
  size_t times;
  const char* digest;
};

// The order matters: the Sha256Digest test takes the digest of "abc" from index 7, right after the
// seven MD5 entries. An entry added before it shifts that index.
const Vector kVectors[] = {
  // RFC 1321, appendix A.5.
  {Hash::kMd5, "", 1, "d41d8cd98f00b204e9800998ecf8427e"},
  {Hash::kMd5, "a", 1, "0cc175b9c0f1b6a831c399e269772661"},
  {Hash::kMd5, "abc", 1, "900150983cd24fb0d6963f7d28e17f72"},
  {Hash::kMd5, "message digest", 1, "f96b697d7cb7938d525a2f31aaf161d0"},
  {Hash::kMd5, "abcdefghijklmnopqrstuvwxyz", 1, "c3fcd3d76192e4007dfb496cca67e13b"},
  {Hash::kMd5, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", 1,
   "d174ab98d277d9f5a5611c2c9f419d9f"},
  {Hash::kMd5, "1234567890", 8, "57edf4a22be3c955ac49da2e2107b67a"},
  // FIPS 180-2, appendix B: one block, two blocks, a million 'a'.
  {Hash::kSha256, "abc", 1, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
  {Hash::kSha256, "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", 1,
   "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
  {Hash::kSha256, "a", 1000000, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  // FIPS 180-2, appendix C.
  {Hash::kSha512, "abc", 1,
   "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
   "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f"},
  {Hash::kSha512,
   "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrst"
   "nopqrstu", 1,
   "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018"
   "501d289e4900f7e4331b99dec4b5433ac7d329eeb6dd26545e96e55b874be909"},
  {Hash::kSha512, "a", 1000000,
   "e718483d0ce769644e2e42c7bc15b4638e1f98b13b2044285632a803afa973eb"
   "de0ff244877ea60a4cb0432ce577c31beb009c5c2c49aa2e4eadb217ad8cc09b"},
};

TEST(CryptoHash, PublishedVectorsWholeAndInRandomPieces) {
  std::mt19937 random(1321);
  for (const Vector& v : kVectors) {
    std::vector<uint8_t> message = Repeat(v.text, v.times);
    SCOPED_TRACE(std::string(v.text).substr(0, 20) + " x" + std::to_string(v.times));
    EXPECT_EQ(v.digest, HashPieces(v.hash, message, nullptr, 0));
    // Small pieces cross every offset within a block; large ones take the whole-block path.
    EXPECT_EQ(v.digest, HashPieces(v.hash, message, &random, 7));
    EXPECT_EQ(v.digest, HashPieces(v.hash, message, &random, 300));
    // This size matters for the million-byte messages, which arrive in about 20 pieces; a short
    // message mostly goes in at once.
    EXPECT_EQ(v.digest, HashPieces(v.hash, message, &random, 100000));
  }
}

TEST(CryptoHash, Md5DigestHashesAtMost276Bytes) {
  std::vector<uint8_t> bytes(300);
  // 7 is odd, so the byte values repeat only after 256 positions.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 7 + 1);
  // Lengths on both sides of the cut. 277 and 300 must give the same digest as 276, while 275 must
  // still be hashed in full.
  const size_t lengths[] = {0, 1, 275, 276, 277, 300};
  for (size_t length : lengths) {
    uint8_t digest[16];
    Md5Digest(bytes.data(), length, digest);
    std::vector<uint8_t> counted(bytes.begin(), bytes.begin() + (length < 276 ? length : 276));
    EXPECT_EQ(HashPieces(Hash::kMd5, counted, nullptr, 0), ToHex(digest, 16)) << length;
  }
}

TEST(CryptoHash, Sha256DigestRefusesEmptyInputAndMissingPointers) {
  uint8_t digest[32];
  // A known fill, kept as text, so that the refusals can be shown to leave the digest buffer
  // untouched.
  memset(digest, 0xA5, sizeof(digest));
  const std::string untouched = ToHex(digest, 32);
  // Length 0 is refused even with a valid pointer, unlike in Md5Digest, which the test above calls
  // with length 0.
  EXPECT_FALSE(Sha256Digest("abc", 0, digest));
  EXPECT_FALSE(Sha256Digest(nullptr, 3, digest));
  EXPECT_FALSE(Sha256Digest("abc", 3, nullptr));
  EXPECT_EQ(untouched, ToHex(digest, 32));
  ASSERT_TRUE(Sha256Digest("abc", 3, digest));
  EXPECT_EQ(kVectors[7].digest, ToHex(digest, 32));
}

#ifdef TKA_HAVE_OPENSSL
// Hashes in one call; the library reports the digest length, so the same function serves all three
// algorithms.
std::string OracleHex(const EVP_MD* md, const std::vector<uint8_t>& message) {
  uint8_t digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EXPECT_EQ(1, EVP_Digest(message.data(), message.size(), digest, &length, md, nullptr));
  return ToHex(digest, length);
}

TEST(CryptoHash, AgreesWithLibcryptoOnEveryLengthAcrossThePaddingBoundaries) {
  std::mt19937 random(180);
  std::vector<uint8_t> message(600);
  for (uint8_t& byte : message) byte = uint8_t(random());
  // MD5 and SHA-256 append at least 9 bytes, so the padding spills into another 64-byte block from
  // 56 bytes on, where 55 still fits. SHA-512 appends at least 17, which moves the step to 112 of
  // 128. Lengths 0 to 600 cross these steps several times.
  for (size_t length = 0; length <= message.size(); ++length) {
    std::vector<uint8_t> prefix(message.begin(), message.begin() + length);
    ASSERT_EQ(OracleHex(EVP_md5(), prefix), HashPieces(Hash::kMd5, prefix, &random, 70)) << length;
    ASSERT_EQ(OracleHex(EVP_sha256(), prefix), HashPieces(Hash::kSha256, prefix, &random, 70)) << length;
    // 140 is a little over SHA-512's 128-byte block, as 70 is over the 64 bytes of the other two,
    // so a piece can stay inside a block or cross its end.
    ASSERT_EQ(OracleHex(EVP_sha512(), prefix), HashPieces(Hash::kSha512, prefix, &random, 140)) << length;
  }
}
#endif

}  // namespace
}  // namespace tka
