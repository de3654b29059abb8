// Method 0: the file's bytes as they are, with their CRC-32 register computed on the way.
#ifndef TKA_PACKER_STORED_STREAM_H
#define TKA_PACKER_STORED_STREAM_H

#include <string>

#include "packer/packed_stream.h"
#include "platform/file.h"

namespace tka {

class StoredStream : public PackedStream {
 public:
  // Reads the file at path (a platform path). Open() must succeed before the first Read.
  explicit StoredStream(const std::string& path);
  ~StoredStream() override;
  StoredStream(const StoredStream&) = delete;
  StoredStream& operator=(const StoredStream&) = delete;

  bool Open();

  EntryCoding Coding() const override { return EntryCoding(); }
  uint64_t ExpectedUnpackedSize() const override { return expectedSize_; }
  uint64_t MaxPackedSize() const override { return expectedSize_; }
  size_t Read(uint8_t* out, size_t capacity) override;
  bool Failed() const override { return !error_.empty(); }
  std::string Error() const override { return error_; }
  uint32_t Crc() const override { return crc_; }
  uint64_t UnpackedSize() const override { return done_; }

 private:
  std::string path_;
  FileHandle file_ = InvalidFile();
  uint64_t expectedSize_ = 0;
  uint64_t done_ = 0;
  uint32_t crc_ = 0xFFFFFFFFu;
  std::string error_;
};

}  // namespace tka

#endif
