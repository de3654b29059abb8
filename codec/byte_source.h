// Where an entry's packed bytes come from. The archive supplies the source: it reads the archive file,
// moves to the next volume in the middle of a split entry and decrypts; the decoders only see bytes in
// order. Tests and fuzzers read from memory (MemorySource).
#ifndef TKA_CODEC_BYTE_SOURCE_H
#define TKA_CODEC_BYTE_SOURCE_H

#include <stdint.h>
#include <string.h>

namespace tka {

class ByteSource {
 public:
  // A new entry whose first part holds packedSize bytes (the method dispatch calls it per entry).
  void StartEntry(uint64_t packedSize) { partLeft = static_cast<int64_t>(packedSize); }
  // Up to n bytes of the entry's packed data, never more than the part has left. The count delivered
  // (0 at the end of the entry's data), or -1 when the data could not be had (the source has then set
  // the host's result).
  virtual int32_t Read(void* destination, uint32_t n) = 0;
  // Whether the part being read still holds bytes. A split entry's part that has ended moves on to the
  // next volume only inside Read.
  bool PartLeft() const { return partLeft > 0; }

 protected:
  ByteSource() : partLeft(0) {}
  ~ByteSource() {}  // not deleted through this class

  int64_t partLeft;  // bytes of the current part not yet read; Read counts them down
};

// Packed data held in memory, one part. An entry may claim more bytes than there are: Read then ends
// early, as it does at the end of a cut archive file.
class MemorySource final : public ByteSource {
 public:
  MemorySource(const void* bytes, uint64_t size) : data_(static_cast<const uint8_t*>(bytes)), size_(size), next_(0) {}

  int32_t Read(void* destination, uint32_t n) override {
    uint64_t k = partLeft <= 0 ? 0 : static_cast<uint64_t>(partLeft) < n ? static_cast<uint64_t>(partLeft) : n;
    if (k > size_ - next_) k = size_ - next_;
    if (k > 0) memcpy(destination, data_ + next_, static_cast<size_t>(k));
    next_ += k;
    partLeft -= static_cast<int64_t>(k);
    return static_cast<int32_t>(k);
  }

  uint64_t Offset() const { return next_; }  // bytes read so far
  void Rewind() { next_ = 0; }                // reads from the first byte again

 private:
  const uint8_t* data_;
  uint64_t size_;
  uint64_t next_;
};

}  // namespace tka

#endif
