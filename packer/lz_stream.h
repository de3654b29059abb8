// Methods 1-4: the file's bytes through the LZ encoder. The whole file is read and encoded by Open, so
// the packed size is known before the archive writer chooses the header form.
#ifndef TKA_PACKER_LZ_STREAM_H
#define TKA_PACKER_LZ_STREAM_H

#include <stdint.h>

#include <string>
#include <vector>

#include "packer/packed_stream.h"

namespace tka {

class LzStream : public PackedStream {
 public:
  // method 1..4 doubles as the search level; window = 32 KiB << windowExponent.
  LzStream(const std::string& path, uint32_t method, uint32_t windowExponent);

  bool Open();

  EntryCoding Coding() const override;
  uint64_t ExpectedUnpackedSize() const override { return unpackedSize_; }
  uint64_t MaxPackedSize() const override { return packed_.size(); }
  size_t Read(uint8_t* out, size_t capacity) override;
  bool Failed() const override { return !error_.empty(); }
  std::string Error() const override { return error_; }
  uint32_t Crc() const override { return crc_; }
  uint64_t UnpackedSize() const override { return unpackedSize_; }

 private:
  std::string path_;
  uint32_t method_;
  uint32_t windowExponent_;
  std::vector<uint8_t> packed_;
  size_t done_ = 0;
  uint64_t unpackedSize_ = 0;
  uint32_t crc_ = 0xFFFFFFFFu;
  std::string error_;
};

}  // namespace tka

#endif
