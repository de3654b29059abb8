// The archive authenticity check: proves that an archive file, up to its authenticity record, is the one
// its signer produced, and names the signer and the time of signing.
//
// The record ('A' block, 520 bytes) holds a certificate (three RSA blocks under the master key, carrying
// the signer's public key and name) and a signature (one RSA block under the signer's key, carrying a
// digest of the file up to the record and the DOS local signing time). In an archive with encrypted
// headers it is stored as u16 L and L bytes encrypted with the archive password's header key.
//
// The checker is owned by the archive object (created by Open, released by Close and Reset) and works on
// that object's state: result code, stream-state progress counters, callbacks, archive password and
// authenticity summary.
#ifndef TKA_CRYPTO_AUTHENTICITY_CHECK_H
#define TKA_CRYPTO_AUTHENTICITY_CHECK_H

#include <stdint.h>

#include "crypto/big_number.h"
#include "platform/file.h"
#include "platform/result_code.h"

namespace tka {

class ArchiveHandler;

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

class AuthenticityChecker {
 public:
  // The master key is copied; the archive must outlive the checker.
  AuthenticityChecker(ArchiveHandler* archive, const RsaPublicKey& masterKey);

  // Verifies the archive file at archivePath against the record at recordPosition (where its u16 length
  // begins when headers are encrypted). True on success, with the archive's authenticitySummary filled;
  // false with the archive's result code set.
  bool CheckAuthenticity(const char* archivePath, uint64_t recordPosition);

  // Certificates are checked against this key from now on.
  void SetMasterKey(const RsaPublicKey& key) { masterKey = key; }
  uint32_t SelectedDigest() const { return selectedDigest; }

 private:
  ResultCode Verify(const char* archivePath, uint64_t recordPosition, uint8_t* buffer);
  ResultCode ReadRecord(FileHandle file, uint64_t recordPosition, uint8_t* buffer, uint8_t* record);
  ResultCode HashArchive(FileHandle file, uint64_t recordPosition, uint8_t* buffer, uint8_t* digest);

  ArchiveHandler* archive;
  RsaPublicKey masterKey;
  // A selector above 2 keeps the digest selected before; MD5 for a freshly opened archive.
  uint32_t selectedDigest;
};

}  // namespace tka

#endif
