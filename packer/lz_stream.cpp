#include "packer/lz_stream.h"

#include <string.h>

#include "packer/lz_encoder.h"
#include "platform/crc32.h"
#include "platform/file.h"

namespace tka {

LzStream::LzStream(const std::string& path, uint32_t method, uint32_t windowExponent)
    : path_(path), method_(method < 1 ? 1 : method > 4 ? 4 : method), windowExponent_(windowExponent) {}

EntryCoding LzStream::Coding() const {
  EntryCoding coding;
  coding.method = static_cast<uint8_t>(method_);
  coding.windowExponent = static_cast<uint8_t>(windowExponent_);
  return coding;
}

bool LzStream::Open() {
  FileHandle file = FileOpen(path_.c_str(), "r");
  if (file == InvalidFile()) {
    error_ = "cannot open the file";
    return false;
  }
  const int64_t size = FileSize(file);
  if (size < 0 || static_cast<uint64_t>(size) >= 0xFFFFFFFFu) {
    FileClose(file);
    error_ = size < 0 ? "cannot read the file's size" : "the file is too large for this method";
    return false;
  }
  std::vector<uint8_t> data(static_cast<size_t>(size));
  size_t got = 0;
  while (got < data.size()) {
    const size_t left = data.size() - got;
    const uint32_t ask = left > 0x40000000u ? 0x40000000u : static_cast<uint32_t>(left);
    const uint32_t n = FileRead(file, data.data() + got, ask);
    if (n == kReadFailed || n == 0) {
      FileClose(file);
      error_ = n == 0 ? "the file became shorter while it was read" : "cannot read the file";
      return false;
    }
    got += n;
  }
  FileClose(file);
  crc_ = crc32Update(crc_, data.data(), data.size());
  unpackedSize_ = data.size();
  LzEncoder encoder(method_, windowExponent_);
  if (!encoder.Encode(data.data(), 0, data.size(), 0, &packed_)) {
    error_ = "the file is too large for this method";
    return false;
  }
  return true;
}

size_t LzStream::Read(uint8_t* out, size_t capacity) {
  if (Failed()) return 0;
  size_t n = packed_.size() - done_;
  if (n > capacity) n = capacity;
  if (n > 0) memcpy(out, packed_.data() + done_, n);
  done_ += n;
  return n;
}

}  // namespace tka
