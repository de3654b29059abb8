// The archive authenticity check: proves that an archive file, up to its authenticity record, is the one
// its signer produced, and names the signer and the time of signing.
//
// The record ('A' block, 520 bytes) holds a certificate (three RSA blocks under the master key, carrying
// the signer's public key and name) and a signature (one RSA block under the signer's key, carrying a
// digest of the file up to the record and the DOS local signing time). In an archive with encrypted
// headers it is stored as u16 L and L bytes encrypted with the archive password's header key.
//
// The checker knows nothing of the archive object that owns it (created by Open, released by Close and
// Reset): it is told where the record lies and how to open it (AuthenticityTarget), reports the hashing
// through AuthenticityProgress, and gives its verdict as a ResultCode and an AuthenticitySummary.
#ifndef TKA_ARCHIVE_AUTHENTICITY_CHECK_H
#define TKA_ARCHIVE_AUTHENTICITY_CHECK_H

#include <stdint.h>

#include "crypto/big_number.h"
#include "platform/file.h"
#include "platform/result_code.h"

namespace tka {

struct AuthenticitySummary;

// Layout of the record.
const uint32_t kAuthenticityDigestSelectorOffset = 3;  // in the place of the common header's flags
const uint32_t kAuthenticitySizeOffset = 5;
const uint32_t kAuthenticityVersionOffset = 7;
const uint32_t kAuthenticityCertificateOffset = 8;
const uint32_t kAuthenticitySignatureOffset = 392;
const uint32_t kAuthenticityRecordVersion = 11;
const uint32_t kAuthenticityCertificateSize = 384;  // three blocks of 128 bytes
const uint32_t kAuthenticitySignatureSize = 128;
const uint32_t kAuthenticitySignedPayloadSize = 68;  // 64-byte digest area + DOS signing time
const uint32_t kAuthenticitySignerNameOffset = 258;  // in the certificate payload, after the signer's key
// An encrypted record longer than this is refused as malformed.
const uint32_t kAuthenticityMaxEncryptedLength = 4096;

enum DigestSelector : uint32_t {
  kDigestSha512 = 0,
  kDigestSha256 = 1,
  kDigestMd5 = 2,
};

// Digest length of a selector (64, 32, 16); 0 for an unknown selector.
uint32_t DigestLength(uint32_t selector);

// Where the record lies and how to open it.
struct AuthenticityTarget {
  const char* archivePath;     // the volume that holds the record
  uint64_t recordPosition;     // the record's start (its u16 length when headers are encrypted)
  bool headersEncrypted;
  const char* headerPassword;  // the password that opened the headers; opens an encrypted record
};

// Where the hashing reports. (Inline, as code built with RTTI may derive from it.)
class AuthenticityProgress {
 public:
  // The number of bytes to be hashed, once the record has been read.
  virtual void HashTotal(uint64_t bytes) {}
  // `bytes` more were hashed. Any answer but Ok stops the check with that code.
  virtual ResultCode Hashed(uint32_t bytes) { return Ok; }

 protected:
  ~AuthenticityProgress() {}
};

class AuthenticityChecker {
 public:
  // The master key is copied.
  explicit AuthenticityChecker(const RsaPublicKey& masterKey);

  // Verifies the file up to the record against the record. Ok with *summary filled, or the failure's
  // ResultCode with *summary cleared. progress may be null.
  ResultCode Check(const AuthenticityTarget& target, AuthenticityProgress* progress, AuthenticitySummary* summary);

  // Certificates are checked against this key from now on.
  void SetMasterKey(const RsaPublicKey& key) { masterKey = key; }
  uint32_t SelectedDigest() const { return selectedDigest; }

 private:
  ResultCode Verify(const AuthenticityTarget& target, AuthenticityProgress* progress, uint8_t* buffer,
                  AuthenticitySummary* summary);
  ResultCode ReadRecord(FileHandle file, const AuthenticityTarget& target, uint8_t* buffer, uint8_t* record);
  ResultCode HashArchive(FileHandle file, uint64_t recordPosition, AuthenticityProgress* progress, uint8_t* buffer,
                       uint8_t* digest);

  RsaPublicKey masterKey;
  // A selector above 2 keeps the digest selected before; MD5 for a freshly opened archive.
  uint32_t selectedDigest;
};

}  // namespace tka

#endif
