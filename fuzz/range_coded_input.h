// The input form of the range-coded methods' targets (fuzz_range_lz for method 7, fuzz_ppm for method 6)
// and its decoding, shared by the targets and their seed makers: settings, then the packed data of one or
// two entries, decoded in one run through the method dispatch (output stage and CRC verdict included),
// the second continuing the first's window and models unless it is marked new (method 6: its stream says
// itself whether it continues the model). Nothing is written.
//
// Input (10 bytes of settings, then the packed data):
//   byte 0   bits 0-2: window exponent, modulo 6 (32 KiB to 1 MiB; method 6 has no window); bit 3: the
//            first entry begins with a filter header; bit 4: a second entry; bit 5: it begins with a
//            filter header; bit 6: it is not solid
//   1-3      unpacked size of the first entry - 1 (little-endian, 18 bits: at most 256 KiB)
//   4-6      the same for the second entry
//   7-9      packed size of the first entry (24 bits; at most what there is); the second has the rest
#ifndef TKA_FUZZ_RANGE_CODED_INPUT_H
#define TKA_FUZZ_RANGE_CODED_INPUT_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "codec/byte_source.h"
#include "codec/decode_host.h"
#include "codec/entry_params.h"
#include "codec/method_dispatch.h"
#include "codec/packed_input.h"
#include "platform/crc32.h"

namespace fuzz {

const size_t kRangeCodedSettings = 10;
const uint32_t kRangeCodedLargestEntry = 1u << 18;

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

inline uint32_t RangeCodedSize18(const uint8_t* p) { return (p[0] | (p[1] << 8) | ((p[2] & 0x03) << 16)) + 1; }

// Decodes an input as entries of `method` (6 or 7); each entry is checked against storedCrcs[i] (0 when
// null). The result codes of the entries go to results (when not null; 0 for an entry not decoded). Inputs
// shorter than the settings decode nothing.
inline void DecodeRangeCodedInput(uint32_t method, const uint8_t* data, size_t size, const uint32_t* storedCrcs,
                                  uint32_t* results) {
  if (results != nullptr) results[0] = results[1] = 0;
  if (size < kRangeCodedSettings) return;
  const uint8_t flags = data[0];
  const uint8_t* packed = data + kRangeCodedSettings;
  const size_t packedSize = size - kRangeCodedSettings;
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
    entry.method = method;
    entry.windowSize = 32768u << ((flags & 7) % 6);
    entry.packedSize = firstSize;
    entry.filterHeader = (flags >> 3) & 1;
    entry.unpackedSize = RangeCodedSize18(data + 1);
    entry.storedCrc = storedCrcs != nullptr ? storedCrcs[0] : 0;
    source.Set(packed, firstSize);
    tka::DecodeEntry(dispatch, host, input, entry);
    if (results != nullptr) results[0] = host.result;
    if (two) {
      host.result = tka::Ok;
      entry.packedSize = packedSize - firstSize;
      entry.filterHeader = (flags >> 5) & 1;
      entry.solid = (flags & 0x40) == 0;
      entry.unpackedSize = RangeCodedSize18(data + 4);
      entry.storedCrc = storedCrcs != nullptr ? storedCrcs[1] : 0;
      source.Set(packed + firstSize, packedSize - firstSize);
      tka::DecodeEntry(dispatch, host, input, entry);
      if (results != nullptr) results[1] = host.result;
    }
  }
  dispatch.ReleaseDecoders();
  dispatch.ReleaseStoredBuffer();
}

inline void PutRangeCoded24(std::vector<uint8_t>& out, size_t offset, uint32_t value) {
  for (int i = 0; i < 3; ++i) out[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

// Writes seed n of a seed maker (`maker` names it in messages) in the input form after checking that it
// decodes as `method`: entries without a filter header to their bytes; filtered ones (whose delivered
// bytes the filters change) at least without a fault.
inline bool WriteRangeCodedSeed(const char* maker, uint32_t method, const char* folder, uint32_t n, uint32_t exponent,
                                bool two, bool secondNew, const bool filtered[2], const uint32_t made[2],
                                const std::string madeBytes[2], const std::vector<uint8_t> packed[2]) {
  std::vector<uint8_t> input(kRangeCodedSettings, 0);
  input[0] = static_cast<uint8_t>(exponent | (filtered[0] ? 0x08 : 0) | (two ? 0x10 : 0) |
                                  (filtered[1] ? 0x20 : 0) | (secondNew ? 0x40 : 0));
  PutRangeCoded24(input, 1, made[0] - 1);
  if (two) PutRangeCoded24(input, 4, made[1] - 1);
  PutRangeCoded24(input, 7, static_cast<uint32_t>(packed[0].size()));
  input.insert(input.end(), packed[0].begin(), packed[0].end());
  input.insert(input.end(), packed[1].begin(), packed[1].end());
  uint32_t crcs[2];
  for (int e = 0; e < 2; ++e) crcs[e] = tka::crc32Update(0xFFFFFFFFu, madeBytes[e].data(), madeBytes[e].size());
  uint32_t results[2];
  DecodeRangeCodedInput(method, input.data(), input.size(), crcs, results);
  for (int e = 0; e < (two ? 2 : 1); ++e) {
    if (results[e] != 0 && !(filtered[e] && results[e] == tka::CrcError)) {
      fprintf(stderr, "%s: entry %d of seed %u: result %u\n", maker, e, n, results[e]);
      return false;
    }
  }
  char path[4096];
  snprintf(path, sizeof(path), "%s/seed%03u", folder, n);
  FILE* f = fopen(path, "wb");
  if (f == nullptr || fwrite(input.data(), 1, input.size(), f) != input.size() || fclose(f) != 0) {
    fprintf(stderr, "%s: cannot write %s\n", maker, path);
    return false;
  }
  return true;
}

}  // namespace fuzz

#endif
