// Key pairs, certificates and the authenticity record, with libcrypto doing the private-key work.
#include "packer/signing.h"

#include <string.h>

#include "archive/file_entry.h"
#include "archive/authenticity_check.h"
#include "crypto/big_number.h"
#include "crypto/master_key.h"
#include "platform/file.h"
#include "platform/memory.h"

#ifdef TKA_HAVE_OPENSSL
#include <dlfcn.h>
#include <sys/stat.h>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#endif

namespace tka {

namespace {

// Returns false so that a failing function can report and leave in one statement. A null error
// pointer means the caller does not want the text.
bool SetError(std::string* error, const std::string& message) {
  if (error != nullptr) *error = message;
  return false;
}

}  // namespace

// Builds the record in a zero-filled buffer of fixed size with its 16-bit fields low byte first.
// It needs no libcrypto and is compiled in both builds.
std::vector<uint8_t> AuthenticityRecordBytes(uint16_t digestSelector, const std::vector<uint8_t>& certificate,
                                             const std::vector<uint8_t>& signature) {
  std::vector<uint8_t> record(kAuthenticityRecordSize, 0);
  record[2] = static_cast<uint8_t>(kAuthenticityRecordType);
  record[kAuthenticityDigestSelectorOffset] = static_cast<uint8_t>(digestSelector);
  record[kAuthenticityDigestSelectorOffset + 1] = static_cast<uint8_t>(digestSelector >> 8);
  record[kAuthenticitySizeOffset] = static_cast<uint8_t>(kAuthenticityRecordSize);
  record[kAuthenticitySizeOffset + 1] = static_cast<uint8_t>(kAuthenticityRecordSize >> 8);
  record[kAuthenticityVersionOffset] = static_cast<uint8_t>(kAuthenticityRecordVersion);
  // A shorter certificate or signature leaves zeros behind it and a longer one is cut, so neither
  // can spill into the next field.
  memcpy(record.data() + kAuthenticityCertificateOffset, certificate.data(),
         certificate.size() < kAuthenticityCertificateSize ? certificate.size() : kAuthenticityCertificateSize);
  memcpy(record.data() + kAuthenticitySignatureOffset, signature.data(),
         signature.size() < kAuthenticitySignatureSize ? signature.size() : kAuthenticitySignatureSize);
  // Computed last, when the other fields are in place and bytes 0 and 1 are still zero; the result
  // then goes into those two bytes. Changing a field after this would make the checksum stale.
  const uint16_t checksum = BlockHeaderCrc(record.data(), kAuthenticityRecordSize);
  record[0] = static_cast<uint8_t>(checksum);
  record[1] = static_cast<uint8_t>(checksum >> 8);
  return record;
}

#ifdef TKA_HAVE_OPENSSL

namespace {

// libcrypto is opened the first time a command needs it. Linked in, it would cost every run of tka several
// milliseconds of start-up (its relocations), and most runs never sign anything.
#define TKA_LIBCRYPTO_FUNCTIONS(X)                                                                        \
  X(BIO_free) X(BIO_ctrl) X(BIO_new) X(BIO_new_mem_buf) X(BIO_s_mem) X(BN_bn2binpad) X(BN_free) X(BN_num_bits) \
  X(EVP_DigestFinal_ex) X(EVP_DigestInit_ex) X(EVP_DigestUpdate) X(EVP_MD_CTX_free) X(EVP_MD_CTX_new)        \
  X(EVP_PKEY_CTX_free) X(EVP_PKEY_CTX_new) X(EVP_PKEY_CTX_set_rsa_padding) X(EVP_PKEY_Q_keygen)             \
  X(EVP_PKEY_free) X(EVP_PKEY_get_base_id) X(EVP_PKEY_get_bits) X(EVP_PKEY_get_bn_param) X(EVP_PKEY_sign)    \
  X(EVP_PKEY_sign_init) X(EVP_md5) X(EVP_sha256) X(EVP_sha512) X(PEM_read_bio_PrivateKey)                   \
  X(PEM_write_bio_PrivateKey)

// One function pointer per name in the list above, typed from the OpenSSL headers. decltype does
// not evaluate its operand, so naming the functions here creates no link-time dependency on the
// library.
struct Libcrypto {
#define TKA_DECLARE_POINTER(name) decltype(&::name) name;
  TKA_LIBCRYPTO_FUNCTIONS(TKA_DECLARE_POINTER)
#undef TKA_DECLARE_POINTER
};

// The table, or null when the library or one of its functions is missing (looked for once).
const Libcrypto* OpenLibcrypto() {
  // Both statics last for the whole process, so callers may keep the returned pointer.
  static Libcrypto table;
  static int state = 0;  // 0 not tried, 1 loaded, 2 missing
  if (state == 0) {
    // Set before the attempt, so a failed load is remembered and later calls return null without
    // trying again.
    state = 2;
    // RTLD_NOW resolves the library's own symbols at load time rather than at a first call, and
    // RTLD_LOCAL keeps its names out of the global scope. The handle stays open because the
    // table's pointers lead into the library.
    void* library = dlopen("libcrypto.so.3", RTLD_NOW | RTLD_LOCAL);
    if (library != nullptr) {
      bool complete = true;
#define TKA_RESOLVE(name)                                                  \
  table.name = reinterpret_cast<decltype(&::name)>(dlsym(library, #name)); \
  complete = complete && table.name != nullptr;
      // One missing function makes the whole table unavailable, so code that gets a table can call
      // any entry without a null check.
      TKA_LIBCRYPTO_FUNCTIONS(TKA_RESOLVE)
#undef TKA_RESOLVE
      state = complete ? 1 : 2;
    }
  }
  return state == 1 ? &table : nullptr;
}

const char kNoLibcrypto[] = "signing needs OpenSSL's libcrypto (libcrypto.so.3), which cannot be loaded";

// From here on the calls below go through the table; every entry point has opened it first.
#define TKA_THROUGH_TABLE(name) OpenLibcrypto()->name
// These macros must come after the table's definition, where the plain names are still needed. A
// macro's own name is not expanded again inside itself, so BIO_free becomes
// OpenLibcrypto()->BIO_free and stops there. A libcrypto function newly used below needs an entry
// both here and in the list.
#define BIO_free TKA_THROUGH_TABLE(BIO_free)
// Not called by name below, but BIO_get_mem_data is a header macro built on it, so that call goes
// through the table too.
#define BIO_ctrl TKA_THROUGH_TABLE(BIO_ctrl)
#define BIO_new TKA_THROUGH_TABLE(BIO_new)
#define BIO_new_mem_buf TKA_THROUGH_TABLE(BIO_new_mem_buf)
#define BIO_s_mem TKA_THROUGH_TABLE(BIO_s_mem)
#define BN_bn2binpad TKA_THROUGH_TABLE(BN_bn2binpad)
#define BN_free TKA_THROUGH_TABLE(BN_free)
// BN_num_bytes is a header macro over this function and is redirected along with it.
#define BN_num_bits TKA_THROUGH_TABLE(BN_num_bits)
#define EVP_DigestFinal_ex TKA_THROUGH_TABLE(EVP_DigestFinal_ex)
#define EVP_DigestInit_ex TKA_THROUGH_TABLE(EVP_DigestInit_ex)
#define EVP_DigestUpdate TKA_THROUGH_TABLE(EVP_DigestUpdate)
#define EVP_MD_CTX_free TKA_THROUGH_TABLE(EVP_MD_CTX_free)
#define EVP_MD_CTX_new TKA_THROUGH_TABLE(EVP_MD_CTX_new)
#define EVP_PKEY_CTX_free TKA_THROUGH_TABLE(EVP_PKEY_CTX_free)
#define EVP_PKEY_CTX_new TKA_THROUGH_TABLE(EVP_PKEY_CTX_new)
#define EVP_PKEY_CTX_set_rsa_padding TKA_THROUGH_TABLE(EVP_PKEY_CTX_set_rsa_padding)
#define EVP_PKEY_Q_keygen TKA_THROUGH_TABLE(EVP_PKEY_Q_keygen)
#define EVP_PKEY_free TKA_THROUGH_TABLE(EVP_PKEY_free)
#define EVP_PKEY_get_base_id TKA_THROUGH_TABLE(EVP_PKEY_get_base_id)
#define EVP_PKEY_get_bits TKA_THROUGH_TABLE(EVP_PKEY_get_bits)
#define EVP_PKEY_get_bn_param TKA_THROUGH_TABLE(EVP_PKEY_get_bn_param)
#define EVP_PKEY_sign TKA_THROUGH_TABLE(EVP_PKEY_sign)
#define EVP_PKEY_sign_init TKA_THROUGH_TABLE(EVP_PKEY_sign_init)
#define EVP_md5 TKA_THROUGH_TABLE(EVP_md5)
#define EVP_sha256 TKA_THROUGH_TABLE(EVP_sha256)
#define EVP_sha512 TKA_THROUGH_TABLE(EVP_sha512)
#define PEM_read_bio_PrivateKey TKA_THROUGH_TABLE(PEM_read_bio_PrivateKey)
#define PEM_write_bio_PrivateKey TKA_THROUGH_TABLE(PEM_write_bio_PrivateKey)

const unsigned kKeyBits = 1024;
// An RSA signature is as long as the modulus: 1024 / 8 = 128 bytes.
const size_t kBlockSize = 128;
// PKCS#1 v1.5 padding takes at least 11 bytes: two leading bytes, eight of filler and a zero
// separator. That leaves 117 bytes of data per block.
const size_t kMaxBlockPayload = kBlockSize - 11;

// A file above the limit is refused before memory is allocated for it, and an empty file succeeds
// with an empty vector. The limit must fit in 32 bits, as the read length is cast to that; the
// callers here pass 65536. After a failed read *out may hold partial data.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* out, size_t limit) {
  FileHandle file = FileOpen(path.c_str(), "rb");
  if (file == InvalidFile()) return false;
  const int64_t size = FileSize(file);
  bool ok = size >= 0 && static_cast<uint64_t>(size) <= limit;
  if (ok) {
    out->resize(static_cast<size_t>(size));
    ok = size == 0 || FileRead(file, out->data(), static_cast<uint32_t>(size)) == static_cast<uint32_t>(size);
  }
  FileClose(file);
  return ok;
}

// Leaves either the complete file or, after a failed write, none: a partial one is deleted.
bool WriteWholeFile(const std::string& path, const uint8_t* data, size_t size) {
  FileHandle file = FileOpen(path.c_str(), "wb");
  if (file == InvalidFile()) return false;
  bool ok = FileWrite(file, data, static_cast<uint32_t>(size)) == size;
  // Closing can report a write error that was held back until then, so its result counts.
  // FileClose stands first in the condition so that the file is closed even after a failed write.
  ok = FileClose(file) && ok;
  if (!ok) FileDelete(path.c_str());
  return ok;
}

// The deleters here also call through the table. The objects they free come from libcrypto, so the
// table is open by the time one of them runs.
struct KeyDeleter {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
typedef std::unique_ptr<EVP_PKEY, KeyDeleter> Key;

struct BioDeleter {
  void operator()(BIO* bio) const { BIO_free(bio); }
};

struct BnDeleter {
  void operator()(BIGNUM* bn) const { BN_free(bn); }
};

struct ContextDeleter {
  void operator()(EVP_PKEY_CTX* context) const { EVP_PKEY_CTX_free(context); }
};

// Accepts RSA keys of exactly 1024 bits, since the block and record sizes in this code are fixed
// to that. Returns null with the error set otherwise.
Key LoadPrivateKey(const std::string& path, std::string* error) {
  std::vector<uint8_t> pem;
  if (!ReadWholeFile(path, &pem, 65536)) {
    SetError(error, "cannot read the private key " + path);
    return nullptr;
  }
  // The BIO reads straight from pem without copying, so pem has to stay unchanged until the key is
  // parsed.
  std::unique_ptr<BIO, BioDeleter> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  // With no callback and no passphrase given, libcrypto's default handler asks for one on the
  // terminal if the PEM is encrypted.
  Key key(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr);
  // The parsed key has its own copy of the numbers, so the text can be wiped now. Doing it before
  // the checks covers the rejected keys as well.
  SecureWipe(pem.data(), pem.size());
  if (!key || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA) {
    SetError(error, path + " holds no RSA private key");
    return nullptr;
  }
  if (EVP_PKEY_get_bits(key.get()) != static_cast<int>(kKeyBits)) {
    SetError(error, path + " is not a 1024-bit key");
    return nullptr;
  }
  return key;
}

// Fills the fixed-size public record from the key's modulus and exponent, and fails if either
// needs more than 128 bytes.
bool PublicRecordOf(EVP_PKEY* key, RsaPublicKey* record) {
  BIGNUM* rawN = nullptr;
  BIGNUM* rawE = nullptr;
  // Given a null pointer, the call allocates a new BIGNUM that the caller owns, hence the smart
  // pointers below. A failed call leaves the pointer null, which the next check catches, so the
  // return values are not looked at.
  EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_N, &rawN);
  EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_E, &rawE);
  std::unique_ptr<BIGNUM, BnDeleter> n(rawN), e(rawE);
  if (!n || !e || BN_num_bytes(n.get()) > 128 || BN_num_bytes(e.get()) > 128) return false;
  const int bits = BN_num_bits(n.get());
  // Low byte first: 1024 is 0x0400 and is stored as 00 04.
  record->bits[0] = static_cast<uint8_t>(bits);
  record->bits[1] = static_cast<uint8_t>(bits >> 8);
  // Both numbers are written big-endian and padded with zeros on the left. An exponent of 65537
  // becomes 125 zero bytes followed by 01 00 01.
  return BN_bn2binpad(n.get(), record->modulus, 128) == 128 && BN_bn2binpad(e.get(), record->exponent, 128) == 128;
}

// Produces one 128-byte block from at most 117 bytes of data. On failure *block may already have
// been overwritten, so callers should use it only after a true result.
bool SignWithKey(EVP_PKEY* key, const uint8_t* data, size_t length, std::vector<uint8_t>* block) {
  if (length > kMaxBlockPayload) return false;
  std::unique_ptr<EVP_PKEY_CTX, ContextDeleter> context(EVP_PKEY_CTX_new(key, nullptr));
  // No digest: the data is padded and signed as it stands.
  if (!context || EVP_PKEY_sign_init(context.get()) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING) != 1) {
    return false;
  }
  // The buffer is sized first because blockLength goes in as the room available and comes back as
  // the length written, which must again be a full block.
  block->assign(kBlockSize, 0);
  size_t blockLength = block->size();
  // EVP_PKEY_sign wants a non-null input even for an empty one.
  static const uint8_t kNothing = 0;
  if (EVP_PKEY_sign(context.get(), block->data(), &blockLength, length != 0 ? data : &kNothing, length) != 1 ||
      blockLength != kBlockSize) {
    return false;
  }
  return true;
}

// Returns null for an unknown selector. MakeCertificateSigner rejects those before it builds a
// signer, so MakeRecord gets a real digest here.
const EVP_MD* DigestOf(uint16_t selector) {
  switch (selector) {
    case kDigestSha512: return EVP_sha512();
    case kDigestSha256: return EVP_sha256();
    case kDigestMd5: return EVP_md5();
    default: return nullptr;
  }
}

// Local time in DOS form, date in the upper 16 bits and time in the lower: date 0x5A21 and time
// 0x6000 give 0x5A216000. If either conversion fails the result is 0, and signing goes on with
// that value.
uint32_t DosTimeNow() {
  FileTime local;
  uint16_t date = 0;
  uint16_t time = 0;
  if (!UtcFileTimeToLocal(CurrentUtcFileTime(), &local) || !FileTimeToDosTime(local, &date, &time)) return 0;
  return (static_cast<uint32_t>(date) << 16) | time;
}

// Keeps the key, certificate and digest selector loaded, so that several volumes can be signed
// without reading the files again. Each MakeRecord call starts its own digest and shares no state
// with the one before.
class CertificateSigner : public RecordSigner {
 public:
  CertificateSigner(Key key, std::vector<uint8_t> certificate, uint16_t selector)
      : key_(std::move(key)), certificate_(std::move(certificate)), selector_(selector) {}

  size_t RecordSize() const override { return kAuthenticityRecordSize; }

  // Hashes the first coveredSize bytes of the volume, signs the digest together with the time, and
  // hands back the finished record. It opens the volume for reading only; *record is set on
  // success and left alone on failure.
  bool MakeRecord(const std::string& volumePath, uint64_t coveredSize, std::vector<uint8_t>* record,
                  std::string* error) override {
    // The digest of the volume from its first byte up to the record's place.
    FileHandle file = FileOpen(volumePath.c_str(), "rb");
    if (file == InvalidFile()) return SetError(error, "cannot read " + volumePath + " to sign it");
    struct MdDeleter {
      void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
    };
    std::unique_ptr<EVP_MD_CTX, MdDeleter> md(EVP_MD_CTX_new());
    // A context that could not be allocated clears ok, which skips the read loop and ends in the
    // common error return below.
    bool ok = md && EVP_DigestInit_ex(md.get(), DigestOf(selector_), nullptr) == 1;
    std::vector<uint8_t> buffer(65536);
    uint64_t remaining = coveredSize;
    while (ok && remaining != 0) {
      // Reads at most 64 KiB at a time: a covered size of 150000 is read as 65536, 65536 and 18928
      // bytes if no read comes up short.
      const uint32_t piece = remaining < buffer.size() ? static_cast<uint32_t>(remaining) : static_cast<uint32_t>(buffer.size());
      const uint32_t got = FileRead(file, buffer.data(), piece);
      // A read of 0 bytes means the file ended before coveredSize, which counts as a failure.
      // Without that test the loop would not end. A short read is fine, as remaining drops by what
      // was really read.
      ok = got != 0 && got != kReadFailed && EVP_DigestUpdate(md.get(), buffer.data(), got) == 1;
      if (ok) remaining -= got;
    }
    // Closed before the result is checked, so the error return below leaves no open handle.
    FileClose(file);
    uint8_t payload[kAuthenticitySignedPayloadSize];
    // Digests differ in length: SHA-512 fills 64 bytes, SHA-256 32 and MD5 16. Zeroing first gives
    // the unused bytes a fixed value, so the time has the same place for each digest.
    memset(payload, 0, sizeof(payload));
    unsigned digestLength = 0;
    ok = ok && EVP_DigestFinal_ex(md.get(), payload, &digestLength) == 1;
    if (!ok) return SetError(error, "cannot read " + volumePath + " to sign it");
    const uint32_t signedAt = DosTimeNow();
    // The time follows the 64 digest bytes, low byte first: 0x5A216000 is stored as 00 60 21 5A.
    // It lies inside the signed payload, so changing it later breaks the signature.
    for (int i = 0; i < 4; ++i) payload[64 + i] = static_cast<uint8_t>(signedAt >> (8 * i));
    std::vector<uint8_t> signature;
    if (!SignWithKey(key_.get(), payload, sizeof(payload), &signature)) {
      return SetError(error, "the signer's key cannot sign the archive");
    }
    *record = AuthenticityRecordBytes(selector_, certificate_, signature);
    return true;
  }

 private:
  Key key_;
  std::vector<uint8_t> certificate_;
  uint16_t selector_;
};

}  // namespace

// The first call loads the library, so it may take noticeably longer than later ones.
bool SigningAvailable() { return OpenLibcrypto() != nullptr; }

// Writes the private key as PEM and the public key as the raw RsaPublicKey record that
// CertifySigner reads back. Both files exist after success; if the public one cannot be written,
// the private one is removed again.
bool GenerateKeyPair(const std::string& privatePath, const std::string& publicPath, std::string* error) {
  if (OpenLibcrypto() == nullptr) return SetError(error, kNoLibcrypto);
  // 65537 is the public exponent libcrypto chooses.
  Key key(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(kKeyBits)));
  RsaPublicKey record;
  if (!key || !PublicRecordOf(key.get(), &record)) return SetError(error, "cannot generate an RSA key");
  std::unique_ptr<BIO, BioDeleter> bio(BIO_new(BIO_s_mem()));
  // No cipher and no passphrase are passed, so the PEM is written unencrypted and file permissions
  // are what guards it.
  if (!bio || PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1) {
    return SetError(error, "cannot encode the private key");
  }
  char* pem = nullptr;
  // Sets pem to memory inside the BIO instead of a copy, so bio has to live until the file is
  // written.
  const long pemLength = BIO_get_mem_data(bio.get(), &pem);
  // The private key is readable by its owner only: created afresh under a umask that keeps everyone else out.
  FileDelete(privatePath.c_str());
  // The mask applies only when a file is created, which is why an existing file is deleted first.
  // With 077 a requested mode of 0666 becomes 0600.
  const mode_t oldMask = umask(077);
  const bool written = pemLength > 0 && WriteWholeFile(privatePath, reinterpret_cast<const uint8_t*>(pem),
                                                       static_cast<size_t>(pemLength));
  // The mask belongs to the whole process, so it is restored before any return and before the
  // public key file is created.
  umask(oldMask);
  if (!written) return SetError(error, "cannot write " + privatePath);
  if (!WriteWholeFile(publicPath, reinterpret_cast<const uint8_t*>(&record), sizeof(record))) {
    FileDelete(privatePath.c_str());
    return SetError(error, "cannot write " + publicPath);
  }
  return true;
}

// The certificate is the signer's public record, the name and a closing zero, cut into pieces that
// the master key signs one by one. The inputs are checked before the master key is loaded.
bool CertifySigner(const std::string& masterPrivatePath, const std::string& signerPublicPath,
                   const std::string& signerName, const std::string& certificatePath, std::string* error) {
  if (OpenLibcrypto() == nullptr) return SetError(error, kNoLibcrypto);
  // The name is stored with a zero at its end, so a zero inside it would make a reader stop early.
  if (signerName.empty() || signerName.size() > kMaxSignerNameLength || signerName.find('\0') != std::string::npos) {
    return SetError(error, "a signer name has 1 to " + std::to_string(kMaxSignerNameLength) +
                               " characters");
  }
  RsaPublicKey signer;
  if (!ReadRsaPublicKeyFile(signerPublicPath.c_str(), &signer)) {
    return SetError(error, signerPublicPath + " is not a public key record");
  }
  // The signature block is 128 bytes; the reader refuses a block longer than the signer's modulus.
  if (RsaModulusLength(signer) != kBlockSize) return SetError(error, signerPublicPath + " is not a 1024-bit key");
  Key master = LoadPrivateKey(masterPrivatePath, error);
  if (!master) return false;

  std::vector<uint8_t> payload(reinterpret_cast<const uint8_t*>(&signer),
                               reinterpret_cast<const uint8_t*>(&signer) + sizeof(signer));
  payload.insert(payload.end(), signerName.begin(), signerName.end());
  payload.push_back(0);
  std::vector<uint8_t> certificate;
  // Each piece holds up to 117 bytes and becomes a full 128-byte block. A payload of 300 bytes
  // splits into 117, 117 and 66, which gives 3 * 128 = 384 bytes of certificate.
  for (size_t at = 0; at < payload.size(); at += kMaxBlockPayload) {
    const size_t length = payload.size() - at < kMaxBlockPayload ? payload.size() - at : kMaxBlockPayload;
    std::vector<uint8_t> block;
    if (!SignWithKey(master.get(), payload.data() + at, length, &block)) {
      return SetError(error, "the master key cannot sign the certificate");
    }
    certificate.insert(certificate.end(), block.begin(), block.end());
  }
  // The name limit keeps the payload within three blocks; it always needs all three.
  if (certificate.size() != kAuthenticityCertificateSize) return SetError(error, "the certificate does not fit");
  if (!WriteWholeFile(certificatePath, certificate.data(), certificate.size())) {
    return SetError(error, "cannot write " + certificatePath);
  }
  return true;
}

// Checks library, digest, certificate and key in that order and returns null with the error set at
// the first failure. A signer that is returned has all it needs for MakeRecord.
std::unique_ptr<RecordSigner> MakeCertificateSigner(const std::string& signerPrivatePath,
                                                    const std::string& certificatePath, uint16_t digestSelector,
                                                    std::string* error) {
  if (OpenLibcrypto() == nullptr) {
    SetError(error, kNoLibcrypto);
    return nullptr;
  }
  if (DigestOf(digestSelector) == nullptr) {
    SetError(error, "the digest is 0 (SHA-512), 1 (SHA-256) or 2 (MD5)");
    return nullptr;
  }
  std::vector<uint8_t> certificate;
  // 65536 merely bounds the read; the size comparison after it is what demands exactly
  // kAuthenticityCertificateSize bytes.
  if (!ReadWholeFile(certificatePath, &certificate, 65536) || certificate.size() != kAuthenticityCertificateSize) {
    SetError(error, certificatePath + " is not a certificate (384 bytes)");
    return nullptr;
  }
  Key key = LoadPrivateKey(signerPrivatePath, error);
  if (!key) return nullptr;
  // Key and certificate are moved into the signer, which then owns them and frees the key when it
  // is destroyed.
  return std::unique_ptr<RecordSigner>(new CertificateSigner(std::move(key), std::move(certificate), digestSelector));
}

// Signs the bytes as given, without hashing, so more than 117 of them are refused with an error.
// The key file is loaded anew on each call.
bool SignRawData(const std::string& privatePath, const uint8_t* data, size_t length, std::vector<uint8_t>* block,
                 std::string* error) {
  if (OpenLibcrypto() == nullptr) return SetError(error, kNoLibcrypto);
  Key key = LoadPrivateKey(privatePath, error);
  if (!key) return false;
  if (!SignWithKey(key.get(), data, length, block)) {
    return SetError(error, "cannot sign " + std::to_string(length) + " bytes with " + privatePath);
  }
  return true;
}

#else  // !TKA_HAVE_OPENSSL

namespace {
// In a build without OpenSSL the functions below keep the same signatures and fail with this text,
// so callers compile and link unchanged.
const char kNoLibcrypto[] = "signing needs a tka built with libcrypto";
}  // namespace

// Lets a caller find out beforehand that the signing functions would fail.
bool SigningAvailable() { return false; }

bool GenerateKeyPair(const std::string&, const std::string&, std::string* error) {
  return SetError(error, kNoLibcrypto);
}

bool CertifySigner(const std::string&, const std::string&, const std::string&, const std::string&,
                   std::string* error) {
  return SetError(error, kNoLibcrypto);
}

// Null is the failure result here as in the other build, so one check by the caller covers both.
std::unique_ptr<RecordSigner> MakeCertificateSigner(const std::string&, const std::string&, uint16_t,
                                                    std::string* error) {
  SetError(error, kNoLibcrypto);
  return nullptr;
}

bool SignRawData(const std::string&, const uint8_t*, size_t, std::vector<uint8_t>*, std::string* error) {
  return SetError(error, kNoLibcrypto);
}

#endif  // TKA_HAVE_OPENSSL

}  // namespace tka
