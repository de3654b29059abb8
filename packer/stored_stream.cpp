#include "packer/stored_stream.h"

#include "platform/crc32.h"

namespace tka {

StoredStream::StoredStream(const std::string& path) : path_(path) {}

StoredStream::~StoredStream() {
  if (file_ != InvalidFile()) FileClose(file_);
}

bool StoredStream::Open() {
  file_ = FileOpen(path_.c_str(), "r");
  if (file_ == InvalidFile()) {
    error_ = "cannot open the file";
    return false;
  }
  const int64_t size = FileSize(file_);
  if (size < 0) {
    error_ = "cannot read the file's size";
    return false;
  }
  expectedSize_ = static_cast<uint64_t>(size);
  return true;
}

size_t StoredStream::Read(uint8_t* out, size_t capacity) {
  if (file_ == InvalidFile() || Failed() || capacity == 0) return 0;
  // A file that grows while it is read keeps the size it had when it was opened: the header form
  // was chosen for that size.
  const uint64_t left = expectedSize_ - done_;
  if (left == 0) return 0;
  uint32_t ask = capacity > 0x40000000u ? 0x40000000u : static_cast<uint32_t>(capacity);
  if (ask > left) ask = static_cast<uint32_t>(left);
  const uint32_t got = FileRead(file_, out, ask);
  if (got == kReadFailed) {
    error_ = "cannot read the file";
    return 0;
  }
  if (got == 0) {
    error_ = "the file became shorter while it was read";
    return 0;
  }
  crc_ = crc32Update(crc_, out, got);
  done_ += got;
  return got;
}

}  // namespace tka
