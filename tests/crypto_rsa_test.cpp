// The RSA public operation: known values, the block-type-1 unpadding rules, and (where libcrypto is
// present) agreement with an independent implementation on random numbers and generated keys.
#include <gtest/gtest.h>

#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "crypto/big_number.h"

#ifdef TKA_HAVE_OPENSSL
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#endif

namespace tka {
namespace {

// Key records built by MakeKey go into the raw operation, through PublicBlock, or into
// RsaPublicDecrypt, which also strips the padding and reports the payload length. Numbers are
// big-endian byte strings, and results are as long as the key's bits field says. The tests build
// on each other: number conversion, the raw operation on known values and at its limits, then
// unpadding with an exponent of 1 that leaves the block readable. The libcrypto tests at the end
// repeat both operations with random numbers and real signatures.
std::vector<uint8_t> Hex(const char* text) {
  std::vector<uint8_t> out;
  for (size_t i = 0; text[i] != 0 && text[i + 1] != 0; i += 2) {
    out.push_back(static_cast<uint8_t>(std::stoul(std::string(text + i, 2), nullptr, 16)));
  }
  return out;
}

// Both numbers right-aligned in their 128-byte fields.
RsaPublicKey MakeKey(uint32_t bits, const std::vector<uint8_t>& modulus, const std::vector<uint8_t>& exponent) {
  RsaPublicKey key;
  memset(&key, 0, sizeof(key));
  // The bit count is stored little-endian, unlike the two numbers: 1024 is 0x0400 and becomes 00
  // 04. It is not derived from the modulus, so a test can claim a length that does not match it.
  key.bits[0] = static_cast<uint8_t>(bits);
  key.bits[1] = static_cast<uint8_t>(bits >> 8);
  // At most 128 bytes fit; a longer vector would start before the field. An empty one is skipped
  // because its data() may be null, which memcpy does not allow even for size 0, and the number
  // then stays zero.
  if (!modulus.empty()) memcpy(key.modulus + 128 - modulus.size(), modulus.data(), modulus.size());
  if (!exponent.empty()) memcpy(key.exponent + 128 - exponent.size(), exponent.data(), exponent.size());
  return key;
}

// Sizes the output from the key, because RsaPublicBlock is not told how much room it has. The
// returned bytes mean something only when error is 0, so callers check both.
std::vector<uint8_t> PublicBlock(const std::vector<uint8_t>& input, const RsaPublicKey& key, int* error) {
  std::vector<uint8_t> out(RsaModulusLength(key));
  *error = RsaPublicBlock(input.data(), input.size(), key, out.data());
  return out;
}

// Computed once with an independent arbitrary-precision implementation.
// A: 1024-bit modulus, 1024-bit exponent (every 2-bit group of the exponent is used).
const char kModulusA[] =
    "c02528fcce32ab899562dafa875aa8aea7aeed9b1bf4362cc42ccef18d2ee062"
    "b69936f43fa705ed0b96ce7f48472f8689627f6417c9d75042268aa98c841494"
    "10ee75afd7bc09363b1f8bedc1d61ff122415029ec10ab7ca28b2fc28871edcf"
    "545b7677a2d75354864a640683571c83448b88da7c3140561ec9cc4c5b3c4925";
// The first two bytes, fa 0d, already hold the four possible 2-bit groups: 3 3 2 2 0 0 3 1.
const char kExponentA[] =
    "fa0d0bb86bff7099cc66ed8b16d28285e27bb5f35d0fc0ad71b1be0beaaaa366"
    "937970c1250ad971ae4bc83163ddb3aa7635c995b5780129417e6dec311c554b"
    "92efa26af8bc7a40b23124300f4020d586b13776103c7dd04896f6efc197f8b8"
    "543dbc0f72ca0f4a2610879bfeca2d3390f9e3507b453ac1cb45dd606966a7e1";
// Starts with b6 where the modulus starts with c0, so it is below the modulus as the operation
// demands.
const char kInputA[] =
    "b6d51807a30ae8dae8bd02b30a4ade90f8b9a63774a926bbdc0f88079e55c193"
    "17de65294eb25f143488c0b05babaf9948433f7f70b669242c9dce5d472e3363"
    "52c9abf784881356a6e0e98398e1473a686b677ecee698250f2a109fddec2087"
    "21e8acf469684a46c22ac2fb087ac6b37642b019fec18a79f2209aa84c4e3ef8";
const char kOutputA[] =
    "36b191a84ef89a406d3a251d53950468072ec0d47f075793625f1b96bff45206"
    "d5b595f1bacb2ea949f5d7e73c7780f23fe95e048b6cf0526bb1cca688dc00fa"
    "2b48d31063f2df4c6698a805f11b79dc59ee65c629ed1929fc6c8d5f7a4c8a83"
    "d9dbaf97eec47f10d4d85f0595b951cd508a4729d1a96c549a38c14398b40403";
// B: top modulus digit 0xFFFFFFFF (the division's other estimate), e = 65537.
const char kModulusB[] =
    "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff"
    "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff"
    "fff673529a978b43d30d8763042f614ae59b90bf77d7d98240a970a9a3774454"
    "90d995058e3211be7aacf6f826d1171f1e8d1457538b0203dc322e72b6127adb";
const char kInputB[] =
    "266aa696e23e3496627ed7f71565e05ced391a1a195637aae80ca20ab2495570"
    "768dae4dd2e64edabd7ae7d5ce24c14657d8ee05637c797c29f9f03f9225d010"
    "78525dc43f2f7af8dfea9776e20630aca8e5e90ab47bdef4ecf5c5a437618f1e"
    "34edb8feab81694a0c227ff6a69e518c6f66b8acfcc66262fe1f965f019fbbd9";
const char kOutputB[] =
    "4733fe1238086bb677101d094b01a24f9852f45f4af57b3c6a374b7efc12dafd"
    "18ff7fca62b570f24895456e82ea3e0e750576cf0722b23682aa0bfc69ca086c"
    "48bbd14b5677fff96287a85ccc702c965feb3e8e1f0081e5d92637b031e94091"
    "d46404054efa5fcdff2f389f9abc74a941dcacf9e976576d4d49628cf7737dd7";
// C: a 100-bit modulus, e = 3.
const char kModulusC[] = "0858334ea09752dcddda076906";
// The modulus begins with 08, which has 4 significant bits; with the 12 bytes after it that makes
// 100 bits in 13 bytes. The input is just as long but begins with 03, so it is smaller.
const char kInputC[] = "0358a20c828567301a7ae733cd";
const char kOutputC[] = "081c1e646d1cc3c2f56d1e8c8f";

TEST(CryptoBigNumber, BytesAreBigEndianAndBounded) {
  const uint8_t five[] = {0x01, 0x02, 0x03, 0x04, 0x05};
  BigNumber number;
  // Digits are 32 bits wide with the least significant first: the last four bytes make digit[0]
  // and the 01 left in front goes into digit[1]. The remaining digits must be set to zero, because
  // the object was not initialised.
  BigNumberFromBytes(&number, five, sizeof(five));
  EXPECT_EQ(0x02030405u, number.digit[0]);
  EXPECT_EQ(0x01u, number.digit[1]);
  for (int i = 2; i < BigNumber::kDigits; ++i) EXPECT_EQ(0u, number.digit[i]);

  uint8_t wide[8];
  // Five bytes of value in eight bytes of room: the number is right-aligned and the front is
  // filled with zeros.
  BigNumberToBytes(number, wide, sizeof(wide));
  const uint8_t expectWide[] = {0, 0, 0, 1, 2, 3, 4, 5};
  EXPECT_EQ(0, memcmp(expectWide, wide, sizeof(wide)));
  uint8_t narrow[3];  // high bytes that do not fit are dropped
  BigNumberToBytes(number, narrow, sizeof(narrow));
  const uint8_t expectNarrow[] = {3, 4, 5};
  EXPECT_EQ(0, memcmp(expectNarrow, narrow, sizeof(narrow)));

  // Bytes beyond 33 digits (132 bytes) are ignored.
  std::vector<uint8_t> long_(140, 0xAB);
  // A different last byte shows which end is kept. Of the 140 bytes, the first 8 are dropped;
  // bytes 136 to 139 make digit[0], and bytes 8 to 11 make digit[32].
  long_[139] = 0x11;
  BigNumberFromBytes(&number, long_.data(), long_.size());
  EXPECT_EQ(0xABABAB11u, number.digit[0]);
  EXPECT_EQ(0xABABABABu, number.digit[32]);
}

TEST(CryptoRsa, PublicBlockMatchesKnownValues) {
  // Starts at a value that is not success, so the first 0 seen below must come from the call.
  int error = -1;
  RsaPublicKey a = MakeKey(1024, Hex(kModulusA), Hex(kExponentA));
  EXPECT_EQ(Hex(kOutputA), PublicBlock(Hex(kInputA), a, &error));
  EXPECT_EQ(0, error);

  RsaPublicKey b = MakeKey(1024, Hex(kModulusB), Hex("010001"));
  EXPECT_EQ(Hex(kOutputB), PublicBlock(Hex(kInputB), b, &error));
  EXPECT_EQ(0, error);

  // e = 3 stored as 127 zero bytes and 03; the modulus with 115 leading zero bytes.
  RsaPublicKey c = MakeKey(100, Hex(kModulusC), Hex("03"));
  // Rounded up to whole bytes: (100 + 7) / 8 = 13.
  EXPECT_EQ(13u, RsaModulusLength(c));
  EXPECT_EQ(Hex(kOutputC), PublicBlock(Hex(kInputC), c, &error));
  EXPECT_EQ(0, error);
  // Leading zero bytes of the input change nothing; a longer bits field only widens the output.
  std::vector<uint8_t> paddedInput(128 - 13, 0);
  std::vector<uint8_t> inputC = Hex(kInputC);
  paddedInput.insert(paddedInput.end(), inputC.begin(), inputC.end());
  // The same modulus with a claimed length of 1024 bits: the result is the same number, now in 128
  // bytes with 115 zeros in front.
  RsaPublicKey cWide = MakeKey(1024, Hex(kModulusC), Hex("03"));
  std::vector<uint8_t> expectWide(128 - 13, 0);
  std::vector<uint8_t> outputC = Hex(kOutputC);
  expectWide.insert(expectWide.end(), outputC.begin(), outputC.end());
  EXPECT_EQ(expectWide, PublicBlock(paddedInput, cWide, &error));
  EXPECT_EQ(0, error);
}

TEST(CryptoRsa, InputMustBeBelowModulus) {
  int error = 0;
  RsaPublicKey a = MakeKey(1024, Hex(kModulusA), Hex("010001"));
  // The valid range is 0 to n - 1, so the modulus itself is the smallest input that must fail.
  PublicBlock(Hex(kModulusA), a, &error);
  EXPECT_EQ(kRsaBadBlock, error);
  PublicBlock(std::vector<uint8_t>(128, 0xFF), a, &error);
  EXPECT_EQ(kRsaBadBlock, error);
  // The last byte of the modulus is 0x25, so taking one away needs no borrow from the bytes before
  // it.
  std::vector<uint8_t> below = Hex(kModulusA);
  below[127] -= 1;  // n - 1 is (n - 1)^odd = n - 1 mod n
  EXPECT_EQ(below, PublicBlock(below, a, &error));
  EXPECT_EQ(0, error);
  // A zero modulus (an empty key) refuses everything.
  RsaPublicKey empty = MakeKey(0, {}, Hex("03"));
  // An empty input is the number 0, and not even that is below a modulus of 0.
  PublicBlock({}, empty, &error);
  EXPECT_EQ(kRsaBadBlock, error);
}

// A key record that claims more than 1024 bits would make the result overrun its 128-byte room.
TEST(CryptoRsa, KeyAbove1024BitsIsRefused) {
  // 1032 bits means 129 bytes, one more than the field holds. The modulus field is simply full, so
  // it is the claimed length that has to be refused.
  RsaPublicKey key = MakeKey(1032, std::vector<uint8_t>(128, 0xFF), Hex("03"));
  const uint8_t input[1] = {2};
  // 12 bytes larger than the largest valid result, so an overrun would land inside the array,
  // where out[128], the first byte past the limit, shows it.
  uint8_t out[140];
  memset(out, 0x5A, sizeof(out));
  EXPECT_EQ(kRsaBadBlock, RsaPublicBlock(input, sizeof(input), key, out));
  EXPECT_EQ(0x5A, out[128]);
  uint8_t payload[128];
  // A value the call has to replace: on failure the length is set to 0, so a caller that overlooks
  // the error finds no payload.
  size_t length = 99;
  EXPECT_EQ(kRsaBadBlock, RsaPublicDecrypt(input, sizeof(input), key, payload, &length));
  EXPECT_EQ(0u, length);
}

// With e = 1 the public operation is the identity below n, so blocks can be written down directly.
TEST(CryptoRsa, BlockTypeOneUnpadding) {
  // The modulus is 2^1024 - 1, so of the 128-byte inputs just the one of all 0xFF bytes is out of
  // range.
  const RsaPublicKey key = MakeKey(1024, std::vector<uint8_t>(128, 0xFF), Hex("01"));
  // Builds head, padding, optional separator and payload. Payload bytes run from 0x30 to 0x6F, so
  // they can be mistaken neither for 0xFF padding nor for the zero separator. The head is taken by
  // value, so appending to it does not disturb the caller.
  auto block = [](std::vector<uint8_t> head, size_t ffCount, bool separator, size_t payload) {
    for (size_t i = 0; i < ffCount; ++i) head.push_back(0xFF);
    if (separator) head.push_back(0x00);
    for (size_t i = 0; i < payload; ++i) head.push_back(static_cast<uint8_t>(0x30 + i % 64));
    return head;
  };
  // payload is the expected length; it is 0 for failures, but also for the valid block that
  // carries nothing.
  struct Case {
    const char* what;
    std::vector<uint8_t> input;
    int error;
    size_t payload;
  };
  // Most rows add up to 128 bytes, such as 2 + 8 + 1 + 117, so one rule is broken at a time. The
  // row without the leading zero has 127 bytes but is the same number as its full form and passes;
  // the row with an extra zero has 129 and fails by length.
  const Case cases[] = {
      {"8 padding bytes, 117 payload bytes", block({0x00, 0x01}, 8, true, 117), 0, 117},
      {"7 padding bytes", block({0x00, 0x01}, 7, true, 118), kRsaBadBlock, 0},
      {"no padding bytes", block({0x00, 0x01}, 0, true, 125), kRsaBadBlock, 0},
      {"empty payload", block({0x00, 0x01}, 125, true, 0), 0, 0},
      {"no separator", block({0x00, 0x01}, 126, false, 0), kRsaBadBlock, 0},
      {"separator missing before the payload", block({0x00, 0x01}, 100, false, 26), kRsaBadBlock, 0},
      {"block type 2", block({0x00, 0x02}, 100, true, 25), kRsaBadBlock, 0},
      {"first byte not zero", block({0x01, 0x01}, 100, true, 25), kRsaBadBlock, 0},
      {"leading zero byte left out", block({0x01}, 100, true, 25), 0, 25},
      {"input equal to the modulus", std::vector<uint8_t>(128, 0xFF), kRsaBadBlock, 0},
      {"input longer than the modulus", block({0x00, 0x00, 0x01}, 100, true, 25), kRsaInputTooLong, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    uint8_t payload[128];
    // Set to an impossible length, so that a 0 after a failure or an empty payload must have been
    // written by the call.
    size_t length = 999;
    EXPECT_EQ(c.error, RsaPublicDecrypt(c.input.data(), c.input.size(), key, payload, &length));
    EXPECT_EQ(c.payload, length);
    if (c.error == 0 && c.payload != 0) {
      // With e = 1 the decrypted block equals the input, so the payload is simply the input's last
      // bytes.
      EXPECT_EQ(0, memcmp(c.input.data() + c.input.size() - c.payload, payload, c.payload));
    }
  }
}

// A short modulus: the padding rules count in its length, not in 128 bytes.
TEST(CryptoRsa, UnpaddingUnderShortModulus) {
  const RsaPublicKey key = MakeKey(128, std::vector<uint8_t>(16, 0xFF), Hex("01"));
  // 2 + 8 + 1 + 5 = 16: the shortest padding allowed, leaving 5 bytes for the payload under a
  // 16-byte modulus.
  const uint8_t ok[16] = {0, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 'a', 'b', 'c', 'd', 'e'};
  uint8_t payload[128];
  size_t length = 0;
  EXPECT_EQ(0, RsaPublicDecrypt(ok, sizeof(ok), key, payload, &length));
  ASSERT_EQ(5u, length);
  EXPECT_EQ(0, memcmp("abcde", payload, 5));
  // One padding byte is traded for a payload byte. The block is still 16 bytes long, so it is the
  // count of 7 that makes it fail.
  const uint8_t seven[16] = {0, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 'a', 'b', 'c', 'd', 'e', 'f'};
  EXPECT_EQ(kRsaBadBlock, RsaPublicDecrypt(seven, sizeof(seven), key, payload, &length));
  // Seventeen zero bytes are the number 0, which is below the modulus, so this is refused for its
  // length and not for its value.
  uint8_t tooLong[17] = {};
  EXPECT_EQ(kRsaInputTooLong, RsaPublicDecrypt(tooLong, sizeof(tooLong), key, payload, &length));
}

#ifdef TKA_HAVE_OPENSSL

// Lets a unique_ptr free the number, which matters because a failed ASSERT returns from the middle
// of a test.
struct BnDeleter {
  void operator()(BIGNUM* bn) const { BN_free(bn); }
};
typedef std::unique_ptr<BIGNUM, BnDeleter> Bn;

// BN_bn2binpad fills the front with zeros up to the given length and returns that length. It
// returns -1 if the number does not fit, so the check also catches a value wider than its field.
std::vector<uint8_t> BnBytes(const BIGNUM* bn, size_t length) {
  std::vector<uint8_t> out(length);
  EXPECT_EQ(static_cast<int>(length), BN_bn2binpad(bn, out.data(), static_cast<int>(length)));
  return out;
}

// Random moduli of every length up to 1024 bits (not only RSA moduli: the arithmetic must not care),
// random exponents from 1 bit to 1024 bits, random inputs below the modulus.
TEST(CryptoRsaOracle, PublicBlockAgreesWithLibcrypto) {
  std::unique_ptr<BN_CTX, void (*)(BN_CTX*)> ctx(BN_CTX_new(), BN_CTX_free);
  for (int round = 0; round < 300; ++round) {
    // Rounds 1 to 39 take lengths of 2 to 40 bits one by one, covering moduli of one and two
    // digits. Later rounds spread over 1 to 1024; the odd factor keeps their lengths from
    // repeating early.
    int bits = round < 40 ? 1 + round : 1 + (round * 7919) % 1024;
    // Rounds 0, 50, 100 and so on use the full width, which the spread might otherwise miss.
    if (round % 50 == 0) bits = 1024;
    int exponentBits = 1 + (round * 104729) % 1024;
    // A third of the rounds get a short exponent of 1 to 20 bits; the others range up to 1024
    // bits.
    if (round % 3 == 0) exponentBits = 1 + round % 20;
    Bn n(BN_new()), e(BN_new()), m(BN_new()), c(BN_new());
    // TOP_ONE sets the highest bit, so the modulus has exactly the length written into the key.
    // BOTTOM_ANY lets even moduli through, which arithmetic that relies on an odd modulus, such as
    // Montgomery reduction, would get wrong.
    ASSERT_TRUE(BN_rand(n.get(), bits, BN_RAND_TOP_ONE, BN_RAND_BOTTOM_ANY));
    if (BN_is_one(n.get())) continue;  // only 0 is below 1; covered elsewhere
    ASSERT_TRUE(BN_rand(e.get(), exponentBits, BN_RAND_TOP_ONE, BN_RAND_BOTTOM_ANY));
    ASSERT_TRUE(BN_rand_range(m.get(), n.get()));
    ASSERT_TRUE(BN_mod_exp(c.get(), m.get(), e.get(), n.get(), ctx.get()));
    const size_t length = (bits + 7) / 8;
    RsaPublicKey key = MakeKey(bits, BnBytes(n.get(), 128), BnBytes(e.get(), 128));
    int error = -1;
    std::vector<uint8_t> got = PublicBlock(BnBytes(m.get(), length), key, &error);
    // The numbers come from libcrypto's own generator and cannot be replayed from a seed; the
    // round number does give back both bit lengths.
    ASSERT_EQ(0, error) << "round " << round;
    ASSERT_EQ(BnBytes(c.get(), length), got) << "round " << round << ", " << bits << "-bit modulus";
  }
}

// Real keys: a PKCS #1 v1.5 signature over raw data unpads to the data, and the raw public operation
// agrees with libcrypto's.
TEST(CryptoRsaOracle, GeneratedKeysSignAndVerify) {
  for (unsigned bits : {1024u, 768u, 512u}) {
    SCOPED_TRACE(bits);
    // The last argument passes through a variadic call, which does not convert it to the size_t
    // the library reads, so the conversion has to be written out.
    std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)> pkey(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t{bits}),
                                                        EVP_PKEY_free);
    ASSERT_NE(nullptr, pkey.get());
    BIGNUM* rawN = nullptr;
    BIGNUM* rawE = nullptr;
    // A null pointer makes the library allocate the number, and the caller then owns it; the Bn
    // objects below take over both.
    ASSERT_TRUE(EVP_PKEY_get_bn_param(pkey.get(), OSSL_PKEY_PARAM_RSA_N, &rawN));
    ASSERT_TRUE(EVP_PKEY_get_bn_param(pkey.get(), OSSL_PKEY_PARAM_RSA_E, &rawE));
    Bn n(rawN), e(rawE);
    const RsaPublicKey key = MakeKey(bits, BnBytes(n.get(), 128), BnBytes(e.get(), 128));
    const size_t length = bits / 8;

    // Block type 1 costs 11 bytes: 00 01, at least eight FF and the separator. The largest payload
    // is therefore length - 11, or 117 bytes for 1024 bits and 53 for 512.
    for (size_t payloadLength : {size_t{0}, size_t{1}, length / 2, length - 11}) {
      std::vector<uint8_t> data(payloadLength);
      for (size_t i = 0; i < payloadLength; ++i) data[i] = static_cast<uint8_t>(i * 37 + bits);
      std::unique_ptr<EVP_PKEY_CTX, void (*)(EVP_PKEY_CTX*)> sign(EVP_PKEY_CTX_new(pkey.get(), nullptr),
                                                                  EVP_PKEY_CTX_free);
      ASSERT_EQ(1, EVP_PKEY_sign_init(sign.get()));
      // No digest is set on the context, so the data is padded as it is, without a DigestInfo in
      // front, and unpadding gives back exactly the signed bytes.
      ASSERT_EQ(1, EVP_PKEY_CTX_set_rsa_padding(sign.get(), RSA_PKCS1_PADDING));
      std::vector<uint8_t> signature(length);
      // Goes in as the room available and comes back as the length written.
      size_t signatureLength = signature.size();
      ASSERT_EQ(1, EVP_PKEY_sign(sign.get(), signature.data(), &signatureLength, data.data(), data.size()));
      ASSERT_EQ(length, signatureLength);
      uint8_t payload[128];
      size_t got = 999;
      ASSERT_EQ(0, RsaPublicDecrypt(signature.data(), signature.size(), key, payload, &got));
      ASSERT_EQ(payloadLength, got);
      if (got != 0) {
        EXPECT_EQ(0, memcmp(data.data(), payload, got));
      }
    }

    std::vector<uint8_t> message(length, 0x42);
    // The message must be below the modulus. A generated modulus uses its full bit length and
    // starts with 0x80 or more, so a first byte of 0x13 is enough.
    message[0] = 0x13;
    std::unique_ptr<EVP_PKEY_CTX, void (*)(EVP_PKEY_CTX*)> enc(EVP_PKEY_CTX_new(pkey.get(), nullptr),
                                                               EVP_PKEY_CTX_free);
    ASSERT_EQ(1, EVP_PKEY_encrypt_init(enc.get()));
    // Without padding, encryption with the public key is the bare m^e mod n, the same thing
    // PublicBlock computes. In this mode libcrypto wants the input to be as long as the modulus.
    ASSERT_EQ(1, EVP_PKEY_CTX_set_rsa_padding(enc.get(), RSA_NO_PADDING));
    std::vector<uint8_t> expected(length);
    size_t expectedLength = expected.size();
    ASSERT_EQ(1, EVP_PKEY_encrypt(enc.get(), expected.data(), &expectedLength, message.data(), message.size()));
    int error = -1;
    EXPECT_EQ(expected, PublicBlock(message, key, &error));
    EXPECT_EQ(0, error);
  }
}

#endif  // TKA_HAVE_OPENSSL

}  // namespace
}  // namespace tka
