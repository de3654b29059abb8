// Signing archives: signer key pairs, certificates made with a master key, and the RecordSigner that
// appends the authenticity record to a finished archive.
//
// A signer's key pair is NAME.key (PEM private key, 1024-bit RSA, e = 65537) and NAME.pub (the 258-byte
// public key record the reader uses). A certificate (384 bytes) is three RSA blocks made with the master's
// private key; their payloads, joined, are the signer's key record, the signer's name and a zero byte.
// The private-key operations are PKCS #1 v1.5 block type 1 over raw data.
//
// Dependencies: libcrypto where TKA_HAVE_OPENSSL is defined (the Linux build). Elsewhere every function
// fails with the message "signing needs a tka built with libcrypto". platform/file.h for every file.
// Interface: functions that return false (or null) with a message in *error.
#ifndef TKA_PACKER_SIGNING_H
#define TKA_PACKER_SIGNING_H

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "packer/archive_writer.h"

namespace tka {

// The longest signer name a certificate holds: three payloads of 117 bytes less the key record and the
// terminating zero.
const size_t kMaxSignerNameLength = 3 * 117 - 258 - 1;

bool SigningAvailable();

bool GenerateKeyPair(const std::string& privatePath, const std::string& publicPath, std::string* error);

// signerName is ANSI, 1 to kMaxSignerNameLength bytes without a zero byte.
bool CertifySigner(const std::string& masterPrivatePath, const std::string& signerPublicPath,
                   const std::string& signerName, const std::string& certificatePath, std::string* error);

// digestSelector: 0 SHA-512, 1 SHA-256, 2 MD5.
std::unique_ptr<RecordSigner> MakeCertificateSigner(const std::string& signerPrivatePath,
                                                    const std::string& certificatePath, uint16_t digestSelector,
                                                    std::string* error);

// The building blocks, for tools and tests that make records of their own.

// One 128-byte block: the private-key operation of a 1024-bit key on `length` bytes (at most 117) padded
// with block type 1.
bool SignRawData(const std::string& privatePath, const uint8_t* data, size_t length, std::vector<uint8_t>* block,
                 std::string* error);
// The 520-byte record around a 384-byte certificate and a 128-byte signature block, checksum included.
std::vector<uint8_t> AuthenticityRecordBytes(uint16_t digestSelector, const std::vector<uint8_t>& certificate,
                                             const std::vector<uint8_t>& signature);

}  // namespace tka

#endif
