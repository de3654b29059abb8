/*
 * Joins a list of file ranges into one continuous stream, with at most one file open at a time.
 * Read closes a finished part and has OpenPart open the next and seek to its start. An error is
 * kept in error_ and makes later reads return 0, so Failed is what tells a failure from the end.
 */
#include "packer/copied_stream.h"

#include <utility>

namespace tka {

CopiedStream::CopiedStream(const EntryCoding& coding, std::vector<Part> parts, uint32_t crc, uint64_t unpackedSize)
    : coding_(coding), parts_(std::move(parts)), crc_(crc), unpackedSize_(unpackedSize) {
  for (const Part& part : parts_) packedSize_ += part.size;
}

CopiedStream::~CopiedStream() {
  if (file_ != InvalidFile()) FileClose(file_);
}

bool CopiedStream::OpenPart() {
  const Part& part = parts_[part_];
  file_ = FileOpen(part.path.c_str(), "r");
  if (file_ == InvalidFile()) {
    error_ = "cannot open " + part.path;
    return false;
  }
  // After a failed seek the file stays open until the destructor closes it.
  if (FileSeek(file_, static_cast<int64_t>(part.offset), SeekBegin) < 0) {
    error_ = "cannot read " + part.path;
    return false;
  }
  return true;
}

size_t CopiedStream::Read(uint8_t* out, size_t capacity) {
  if (Failed() || capacity == 0) return 0;
  // Parts used up (or empty) are passed over; the file of the next one is opened when it is reached.
  while (part_ < parts_.size() && partDone_ == parts_[part_].size) {
    if (file_ != InvalidFile()) FileClose(file_);
    file_ = InvalidFile();
    ++part_;
    partDone_ = 0;
  }
  if (part_ == parts_.size()) return 0;
  if (file_ == InvalidFile() && !OpenPart()) return 0;
  const uint64_t left = parts_[part_].size - partDone_;
  // The request is cut to 1 GiB to fit 32 bits, then to the rest of the part, so bytes beyond the
  // range are not read.
  uint32_t ask = capacity > 0x40000000u ? 0x40000000u : static_cast<uint32_t>(capacity);
  if (ask > left) ask = static_cast<uint32_t>(left);
  const uint32_t got = FileRead(file_, out, ask);
  if (got == kReadFailed) {
    error_ = "cannot read " + parts_[part_].path;
    return 0;
  }
  if (got == 0) {
    error_ = parts_[part_].path + " ends inside an entry's packed data";
    return 0;
  }
  partDone_ += got;
  return got;
}

}  // namespace tka
