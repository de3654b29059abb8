// CheckAuthenticity: read the record, hash the file up to it, open the certificate with the master key,
// open the signature with the signer's key from the certificate, compare the digests, fill the summary.
#include "archive/authenticity_check.h"

#include <stdlib.h>
#include <string.h>

#include "archive/file_entry.h"
#include "archive/tka_archive.h"
#include "crypto/md5.h"
#include "crypto/password_keys.h"
#include "crypto/sha256.h"
#include "crypto/sha512.h"
#include "platform/memory.h"
#include "platform/result_code.h"
#include "platform/text.h"

namespace tka {

namespace {

// The same buffer also receives an encrypted record, so this must not drop below
// kAuthenticityMaxEncryptedLength.
const uint32_t kHashPieceSize = 65536;

// One running hash of the chosen kind. The three states share storage, so selector must be set
// before Start and stay unchanged until Finish. A selector that is neither SHA-512 nor SHA-256
// runs as MD5.
struct Digest {
  uint32_t selector;
  union {
    Md5 md5;
    Sha256 sha256;
    Sha512 sha512;
  };

  void Start() {
    if (selector == kDigestSha512) Sha512Start(&sha512);
    else if (selector == kDigestSha256) Sha256Start(&sha256);
    else Md5Start(&md5);
  }
  void Add(const uint8_t* bytes, size_t length) {
    if (selector == kDigestSha512) Sha512Add(&sha512, bytes, length);
    else if (selector == kDigestSha256) Sha256Add(&sha256, bytes, length);
    else Md5Add(&md5, bytes, length);
  }
  // Writes as many bytes as DigestLength gives for the selector, so out needs room for 64 to suit
  // every kind.
  void Finish(uint8_t* out) {
    if (selector == kDigestSha512) Sha512Finish(&sha512, out);
    else if (selector == kDigestSha256) Sha256Finish(&sha256, out);
    else Md5Finish(&md5, out);
  }
};

}  // namespace

uint32_t DigestLength(uint32_t selector) {
  switch (selector) {
    case kDigestSha512: return 64;
    case kDigestSha256: return 32;
    case kDigestMd5: return 16;
    // Zero doubles as the test for an unknown selector in Verify.
    default: return 0;
  }
}

AuthenticityChecker::AuthenticityChecker(const RsaPublicKey& key) : masterKey(key), selectedDigest(kDigestMd5) {}

ResultCode AuthenticityChecker::Check(const AuthenticityTarget& target, AuthenticityProgress* progress,
                                    AuthenticitySummary* summary) {
  // A failed check must not leave the summary of an earlier one standing.
  memset(summary, 0, sizeof(*summary));
  uint8_t* buffer = static_cast<uint8_t*>(malloc(kHashPieceSize));
  // The buffer is owned here, so Verify can return from any point without freeing it.
  ResultCode code = buffer == nullptr ? OutOfMemory : Verify(target, progress, buffer, summary);
  free(buffer);
  return code;
}

// The cheap checks of the record come before the long hashing, and the summary is written after
// the digests agree, so every earlier return leaves it cleared.
ResultCode AuthenticityChecker::Verify(const AuthenticityTarget& target, AuthenticityProgress* progress,
                                     uint8_t* buffer, AuthenticitySummary* summary) {
  FileHandle file = FileOpen(target.archivePath, "rb");
  if (file == InvalidFile()) return FileError;
  uint8_t record[kAuthenticityRecordSize];
  ResultCode code = ReadRecord(file, target, buffer, record);
  if (code != 0) {
    FileClose(file);
    return code;
  }

  if (progress != nullptr) progress->HashTotal(target.recordPosition);
  uint32_t selector = GetLe16(record + kAuthenticityDigestSelectorOffset);
  // A selector such as 7 has length 0 and keeps the previous choice. selectedDigest therefore
  // always names a known digest, and the comparison below covers at least 16 bytes.
  if (DigestLength(selector) != 0) selectedDigest = selector;

  uint8_t digest[64];
  code = HashArchive(file, target.recordPosition, progress, buffer, digest);
  // The remaining steps work on the record in memory, so the file is closed before the returns
  // that follow.
  FileClose(file);
  if (code != 0) return code;

  // The certificate: the signer's key, then the signer's name. Zeroed beyond its payload, so a short
  // payload gives an unusable key and an empty name instead of stale bytes; one spare byte terminates the
  // name whatever the payload holds.
  uint8_t certificate[kAuthenticityCertificateSize + 1];
  memset(certificate, 0, sizeof(certificate));
  size_t certificateLength = 0;
  // Decrypts the blocks at 0, 128 and 256 and joins their payloads without gaps. If the first
  // gives 100 bytes, the second is written from offset 100. The offset of the signer's name counts
  // in this joined payload, not in the record.
  for (uint32_t at = 0; at < kAuthenticityCertificateSize; at += 128) {
    size_t length = 0;
    if (RsaPublicDecrypt(record + kAuthenticityCertificateOffset + at, 128, masterKey,
                         certificate + certificateLength, &length) != 0) {
      return AuthenticityDecodeFailed;
    }
    certificateLength += length;
  }
  RsaPublicKey signerKey;
  // The key is taken byte for byte, so the memory layout of RsaPublicKey is part of the
  // certificate format and must not change.
  memcpy(&signerKey, certificate, sizeof(signerKey));

  uint8_t signed_[128];
  size_t signedLength = 0;
  if (RsaPublicDecrypt(record + kAuthenticitySignatureOffset, kAuthenticitySignatureSize, signerKey, signed_,
                       &signedLength) != 0) {
    return AuthenticityDecodeFailed;
  }
  // Must come before the signing time is read at offset 64, which needs all 68 bytes.
  if (signedLength != kAuthenticitySignedPayloadSize) return AuthenticityMalformed;
  // The digest sits at the start of a 64-byte area, and a shorter one fills part of it: for
  // SHA-256 the first 32 bytes are compared and the rest ignored.
  if (memcmp(digest, signed_, DigestLength(selectedDigest)) != 0) return AuthenticityFailed;

  TextCopy(summary->signerName, reinterpret_cast<const char*>(certificate + kAuthenticitySignerNameOffset),
           sizeof(summary->signerName));
  // The date is in the high half and the time in the low half: 0x58215A00 splits into date 0x5821
  // and time 0x5A00. A value that cannot be converted leaves signedTime zero, and the check still
  // succeeds.
  uint32_t dosTime = GetLe32(signed_ + 64);
  FileTime local;
  FileTime utc;
  if (DosTimeToFileTime(static_cast<uint16_t>(dosTime >> 16), static_cast<uint16_t>(dosTime), &local) &&
      LocalFileTimeToUtc(local, &utc)) {
    summary->signedTime = utc;
  }
  summary->verified = 1;
  return Ok;
}

// Leaves the plain record in `record` whether it was stored encrypted or not, so Verify need not
// know the difference.
ResultCode AuthenticityChecker::ReadRecord(FileHandle file, const AuthenticityTarget& target, uint8_t* buffer,
                                         uint8_t* record) {
  if (FileSeek(file, static_cast<int64_t>(target.recordPosition), SeekBegin) < 0) return AuthenticityFailed;
  if (target.headersEncrypted) {
    uint8_t lengthBytes[2];
    if (FileReadUpTo(file, lengthBytes, 2) != 2) return AuthenticityFailed;
    uint32_t length = GetLe16(lengthBytes);
    // The lower bound makes sure the copy below takes bytes that were really read; the upper bound
    // keeps the read inside the buffer.
    if (length < kAuthenticityRecordSize || length > kAuthenticityMaxEncryptedLength) return AuthenticityMalformed;
    if (FileReadUpTo(file, buffer, length) != length) return AuthenticityFailed;
    // The password that opened the headers serves here too; nobody is asked.
    HeaderKey key;
    DeriveHeaderKey(&key, target.headerPassword, TextLength(target.headerPassword));
    DecryptHeaderBytes(buffer, length, key);
    SecureWipe(&key, sizeof(key));
    memcpy(record, buffer, kAuthenticityRecordSize);
  } else if (FileReadUpTo(file, record, kAuthenticityRecordSize) != kAuthenticityRecordSize) {
    return AuthenticityFailed;
  }
  // The checksum comes first, so damage, or decryption with the wrong password, gives
  // AuthenticityFailed. AuthenticityMalformed is left for a record that is intact but has the
  // wrong type, size or version.
  if (GetLe16(record) != BlockHeaderCrc(record, kAuthenticityRecordSize)) return AuthenticityFailed;
  if (record[2] != kAuthenticityRecordType || GetLe16(record + kAuthenticitySizeOffset) != kAuthenticityRecordSize ||
      record[kAuthenticityVersionOffset] != kAuthenticityRecordVersion) {
    return AuthenticityMalformed;
  }
  return Ok;
}

// Hashes the bytes from the start of the file up to, but not including, the record. The digest is
// meaningful when Ok is returned.
ResultCode AuthenticityChecker::HashArchive(FileHandle file, uint64_t recordPosition, AuthenticityProgress* progress,
                                          uint8_t* buffer, uint8_t* digest) {
  Digest hash;
  hash.selector = selectedDigest;
  hash.Start();
  ResultCode code = Ok;
  uint64_t remaining = recordPosition;
  // A failed seek hashes nothing, and the digest of no bytes is then left to the comparison in
  // Verify.
  if (FileSeek(file, 0, SeekBegin) < 0) remaining = 0;
  while (remaining != 0 && code == Ok) {
    // For a record at 150000 the pieces are 65536, 65536 and 18928 bytes.
    uint32_t piece = remaining < kHashPieceSize ? static_cast<uint32_t>(remaining) : kHashPieceSize;
    uint32_t got = FileReadUpTo(file, buffer, piece);
    if (got == 0) break;
    hash.Add(buffer, got);
    remaining -= got;
    // An answer other than Ok ends the loop and becomes the return value, which is how a front end
    // can stop a long check.
    if (progress != nullptr) code = progress->Hashed(got);
  }
  // A file that ends early leaves a digest of fewer bytes, which the comparison refuses.
  hash.Finish(digest);
  return code;
}

}  // namespace tka
