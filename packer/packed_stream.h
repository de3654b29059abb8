// The producer of one entry's packed bytes. The archive writer pulls packed data from it in chunks and
// splits it across volumes; what the bytes are (stored copy, a compressed method, filtered, encrypted and
// padded to cipher blocks) is the producer's business. Every method plugs in as one PackedStream class.
//
// Dependencies: none.
// Interface: Read until it gives 0; Failed() and Error() tell a failed read from the end of the data.
#ifndef TKA_PACKER_PACKED_STREAM_H
#define TKA_PACKER_PACKED_STREAM_H

#include <stddef.h>
#include <stdint.h>

#include <string>

namespace tka {

// How an entry is coded: the header fields the producer decides.
struct EntryCoding {
  uint8_t method = 0;          // 0 stored, 1..7 compressed
  uint8_t filterHeader = 0;    // non-zero: the packed data starts with a filter header
  uint8_t windowExponent = 0;  // window = 32 KiB << n, methods 1-4 and 7
  uint8_t encryption = 0;      // 0 none, 1 or 2: the encryption kind of the packed data
  bool solid = false;          // continues the previous entry's decoder state
};

class PackedStream {
 public:
  virtual ~PackedStream() {}

  virtual EntryCoding Coding() const = 0;
  // Expected sizes before any read, to choose the header form; the real sizes may be smaller.
  virtual uint64_t ExpectedUnpackedSize() const = 0;
  virtual uint64_t MaxPackedSize() const = 0;

  // Next packed bytes, at most capacity; 0 at the end of the data or after a failure.
  virtual size_t Read(uint8_t* out, size_t capacity) = 0;
  virtual bool Failed() const = 0;
  virtual std::string Error() const = 0;

  // Valid once Read has given 0 without failure.
  virtual uint32_t Crc() const = 0;  // CRC-32 register of the unpacked data, no final inversion
  virtual uint64_t UnpackedSize() const = 0;
};

}  // namespace tka

#endif
