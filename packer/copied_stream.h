// An entry of an existing archive written again as it is: its packed bytes replayed from the old archive
// (each part from its own volume, joined), never decoded, with the coding, CRC and unpacked size its header
// states. Encrypted data stays encrypted under the password it was packed with.
//
// Dependencies: platform/file.h, packer/packed_stream.h.
#ifndef TKA_PACKER_COPIED_STREAM_H
#define TKA_PACKER_COPIED_STREAM_H

#include <stdint.h>

#include <string>
#include <vector>

#include "packer/packed_stream.h"
#include "platform/file.h"

namespace tka {

class CopiedStream : public PackedStream {
 public:
  // Where one part of the packed data lies: a file (a platform path) and a range of it.
  struct Part {
    std::string path;
    uint64_t offset;
    uint64_t size;
  };
  // crc: the CRC-32 register as the header stores it.
  CopiedStream(const EntryCoding& coding, std::vector<Part> parts, uint32_t crc, uint64_t unpackedSize);
  ~CopiedStream() override;
  CopiedStream(const CopiedStream&) = delete;
  CopiedStream& operator=(const CopiedStream&) = delete;

  EntryCoding Coding() const override { return coding_; }
  uint64_t ExpectedUnpackedSize() const override { return unpackedSize_; }
  uint64_t MaxPackedSize() const override { return packedSize_; }
  size_t Read(uint8_t* out, size_t capacity) override;
  bool Failed() const override { return !error_.empty(); }
  std::string Error() const override { return error_; }
  uint32_t Crc() const override { return crc_; }
  uint64_t UnpackedSize() const override { return unpackedSize_; }

 private:
  bool OpenPart();

  EntryCoding coding_;
  std::vector<Part> parts_;
  uint32_t crc_;
  uint64_t unpackedSize_;
  uint64_t packedSize_ = 0;
  size_t part_ = 0;       // the part being read
  uint64_t partDone_ = 0; // its bytes read so far
  FileHandle file_ = InvalidFile();
  std::string error_;
};

}  // namespace tka

#endif
