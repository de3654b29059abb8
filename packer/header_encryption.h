// The header cipher of archives with encrypted headers: every block after the archive header is stored
// as a u16 length L and L bytes of Blowfish-ECB ciphertext under the key made from the archive password.
//
// Dependencies: crypto/password_keys.h, packer/archive_writer.h (HeaderEncryptor).
// Interface: MakeHeaderEncryptor, then hand the object to WriterOptions::headerEncryptor.
#ifndef TKA_PACKER_HEADER_ENCRYPTION_H
#define TKA_PACKER_HEADER_ENCRYPTION_H

#include <memory>
#include <string>

#include "packer/archive_writer.h"

namespace tka {

// L is the plain header's size rounded up to whole 8-byte blocks (zero filler), so a header rewritten
// in place keeps its length on disk. The password is ANSI, as the reader's prompt returns it.
std::unique_ptr<HeaderEncryptor> MakeHeaderEncryptor(const std::string& ansiPassword);

}  // namespace tka

#endif
