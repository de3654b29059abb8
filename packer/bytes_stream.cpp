/*
 * Hands out a string in pieces and runs the CRC over each, so CRC and count are final once all is
 * read.
 */
#include "packer/bytes_stream.h"

#include <string.h>

#include "platform/crc32.h"

namespace tka {

BytesStream::BytesStream(const std::string& bytes) : bytes_(bytes) {}

size_t BytesStream::Read(uint8_t* out, size_t capacity) {
  const size_t n = bytes_.size() - done_ < capacity ? bytes_.size() - done_ : capacity;
  if (n == 0) return 0;
  memcpy(out, bytes_.data() + done_, n);
  crc_ = crc32Update(crc_, out, static_cast<uint32_t>(n));
  done_ += n;
  return n;
}

}  // namespace tka
