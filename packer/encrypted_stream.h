// Data encryption of one entry: wraps the entry's PackedStream, pads its packed bytes with zeros to whole
// 16-byte blocks and encrypts them with AES in ECB mode under the key made from the file password. The
// reader decrypts them as it reads and stops on the unpacked size, so the filler is never written out.
//
// Dependencies: crypto/password_keys.h, packer/packed_stream.h.
// Interface: EncryptPackedStream, then use the result wherever the inner stream would have gone.
#ifndef TKA_PACKER_ENCRYPTED_STREAM_H
#define TKA_PACKER_ENCRYPTED_STREAM_H

#include <stdint.h>

#include <memory>
#include <string>

#include "packer/packed_stream.h"

namespace tka {

// kind 1: AES-128, kind 2: AES-256. Null for another kind or without an inner stream. The result reports
// the padded length as MaxPackedSize and the kind in Coding().encryption; everything else is the inner
// stream's.
std::unique_ptr<PackedStream> EncryptPackedStream(std::unique_ptr<PackedStream> inner, uint32_t kind,
                                                  const std::string& ansiPassword);

}  // namespace tka

#endif
