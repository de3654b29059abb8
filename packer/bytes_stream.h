// Method 0 over bytes held in memory: the data of an entry that is no file's contents, such as a
// symbolic link's target text.
#ifndef TKA_PACKER_BYTES_STREAM_H
#define TKA_PACKER_BYTES_STREAM_H

#include <string>

#include "packer/packed_stream.h"

namespace tka {

class BytesStream : public PackedStream {
 public:
  explicit BytesStream(const std::string& bytes);

  EntryCoding Coding() const override { return EntryCoding(); }
  uint64_t ExpectedUnpackedSize() const override { return bytes_.size(); }
  uint64_t MaxPackedSize() const override { return bytes_.size(); }
  size_t Read(uint8_t* out, size_t capacity) override;
  bool Failed() const override { return false; }
  std::string Error() const override { return std::string(); }
  uint32_t Crc() const override { return crc_; }
  uint64_t UnpackedSize() const override { return done_; }

 private:
  std::string bytes_;
  size_t done_ = 0;
  uint32_t crc_ = 0xFFFFFFFFu;
};

}  // namespace tka

#endif
