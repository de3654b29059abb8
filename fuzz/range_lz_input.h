// The input form of fuzz_range_lz and its decoding, shared by the target and its seed maker: settings,
// then the packed data of one or two method-7 entries, decoded in one run through the method dispatch
// (output stage and CRC verdict included), the second continuing the first's window and models unless
// it is marked new. Nothing is written.
//
// Input (10 bytes of settings, then the packed data):
//   byte 0   bits 0-2: window exponent, modulo 6 (32 KiB to 1 MiB); bit 3: the first entry begins with a
//            filter header; bit 4: a second entry; bit 5: it begins with a filter header; bit 6: it is
//            not solid
//   1-3      unpacked size of the first entry - 1 (little-endian, 18 bits: at most 256 KiB)
//   4-6      the same for the second entry
//   7-9      packed size of the first entry (24 bits; at most what there is); the second has the rest
#ifndef TKA_FUZZ_RANGE_LZ_INPUT_H
#define TKA_FUZZ_RANGE_LZ_INPUT_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "codec/byte_source.h"
#include "codec/decode_host.h"
#include "codec/entry_params.h"
#include "codec/method_dispatch.h"
#include "codec/packed_input.h"

namespace fuzz {

const size_t kRangeLzSettings = 10;
const uint32_t kRangeLzLargestEntry = 1u << 18;

// The packed data of each entry from its own stretch of the input, as the archive reader positions the
// file at each entry's data whatever the entry before it read.
class StretchSource final : public tka::ByteSource {
 public:
  void Set(const uint8_t* bytes, size_t size) {
    data_ = bytes;
    size_ = size;
    next_ = 0;
  }
  int32_t Read(void* destination, uint32_t n) override {
    size_t k = partLeft <= 0 ? 0 : static_cast<uint64_t>(partLeft) < n ? static_cast<size_t>(partLeft) : n;
    if (k > size_ - next_) k = size_ - next_;
    if (k > 0) memcpy(destination, data_ + next_, k);
    next_ += k;
    partLeft -= static_cast<int64_t>(k);
    return static_cast<int32_t>(k);
  }

 private:
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t next_ = 0;
};

inline uint32_t RangeLzSize18(const uint8_t* p) { return (p[0] | (p[1] << 8) | ((p[2] & 0x03) << 16)) + 1; }

// Decodes an input; each entry is checked against storedCrcs[i] (0 when null). The result codes of the
// entries go to results (when not null; 0 for an entry not decoded). Inputs shorter than the settings
// decode nothing.
inline void DecodeRangeLzInput(const uint8_t* data, size_t size, const uint32_t* storedCrcs, uint32_t* results) {
  if (results != nullptr) results[0] = results[1] = 0;
  if (size < kRangeLzSettings) return;
  const uint8_t flags = data[0];
  const uint8_t* packed = data + kRangeLzSettings;
  const size_t packedSize = size - kRangeLzSettings;
  size_t firstSize = data[7] | (data[8] << 8) | (static_cast<size_t>(data[9]) << 16);
  const bool two = (flags & 0x10) != 0;
  if (!two || firstSize > packedSize) firstSize = packedSize;

  tka::DecodeHost host;
  host.noWrite = true;
  StretchSource source;
  tka::PackedInput input(&host, &source);
  tka::MethodDispatch dispatch;
  dispatch.Init();
  if (input.Init()) {
    tka::EntryParams entry;
    memset(&entry, 0, sizeof(entry));
    entry.versionNeeded = tka::kDecoderVersion;
    entry.method = 7;
    entry.windowSize = 32768u << ((flags & 7) % 6);
    entry.packedSize = firstSize;
    entry.filterHeader = (flags >> 3) & 1;
    entry.unpackedSize = RangeLzSize18(data + 1);
    entry.storedCrc = storedCrcs != nullptr ? storedCrcs[0] : 0;
    source.Set(packed, firstSize);
    tka::DecodeEntry(dispatch, host, input, entry);
    if (results != nullptr) results[0] = host.result;
    if (two) {
      host.result = tka::Ok;
      entry.packedSize = packedSize - firstSize;
      entry.filterHeader = (flags >> 5) & 1;
      entry.solid = (flags & 0x40) == 0;
      entry.unpackedSize = RangeLzSize18(data + 4);
      entry.storedCrc = storedCrcs != nullptr ? storedCrcs[1] : 0;
      source.Set(packed + firstSize, packedSize - firstSize);
      tka::DecodeEntry(dispatch, host, input, entry);
      if (results != nullptr) results[1] = host.result;
    }
  }
  dispatch.ReleaseDecoders();
  dispatch.ReleaseStoredBuffer();
}

}  // namespace fuzz

#endif
