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
  virtual ~ByteSource() {}

  // A new entry whose first part holds packedSize bytes (the method dispatch calls it per entry).
  virtual void StartEntry(uint64_t packedSize) = 0;
  // Up to n bytes of the entry's packed data. The count delivered (0 at the end of the entry's data), or
  // -1 when the data could not be had (the source has then set the host's result).
  virtual int32_t Read(void* destination, uint32_t n) = 0;
  // Whether the part being read still holds bytes. A split entry's part that has ended moves on to the
  // next volume only inside Read.
  virtual bool PartLeft() const = 0;
};

// Packed data held in memory, one part. An entry may claim more bytes than there are: Read then ends
// early, as it does at the end of a cut archive file.
class MemorySource : public ByteSource {
 public:
  MemorySource(const void* bytes, uint64_t size)
      : data_(static_cast<const uint8_t*>(bytes)), size_(size), next_(0), left_(0) {}

  void StartEntry(uint64_t packedSize) override { left_ = packedSize; }
  int32_t Read(void* destination, uint32_t n) override {
    uint64_t k = left_ < n ? left_ : n;
    if (k > size_ - next_) k = size_ - next_;
    if (k > 0) memcpy(destination, data_ + next_, static_cast<size_t>(k));
    next_ += k;
    left_ -= k;
    return static_cast<int32_t>(k);
  }
  bool PartLeft() const override { return left_ > 0; }

  uint64_t Offset() const { return next_; }  // bytes read so far
  void Rewind() { next_ = 0; }                // reads from the first byte again

 private:
  const uint8_t* data_;
  uint64_t size_;
  uint64_t next_;
  uint64_t left_;  // of the current entry
};

}  // namespace tka

#endif
