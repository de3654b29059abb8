#include "packer/filter_detect.h"

#include <string.h>

#include "codec/output_stage.h"
#include "codec/pixel_predictor.h"

namespace tka {

namespace {

const uint16_t kMachineI386 = 0x014C;
const uint16_t kMachineAmd64 = 0x8664;
const uint32_t kSectionCode = 0x00000020;
const uint32_t kSectionExecute = 0x20000000;
const size_t kSectionEntrySize = 40;

// Pixel predictor pacing: re-decide every 2 KiB at first, up to every 64 KiB while the choice holds.
const uint32_t kPixelStep = 2048;
const uint32_t kPixelMaxInterval = 65536;

uint32_t Get16(const uint8_t* p) { return p[0] | (p[1] << 8); }
uint32_t Get32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }

}  // namespace

bool FindPeCode(const uint8_t* data, size_t size, ByteRange* code) {
  if (size < 0x40 || data[0] != 'M' || data[1] != 'Z') return false;
  uint64_t pe = Get32(data + 0x3C);
  if (pe + 24 > size || memcmp(data + pe, "PE\0\0", 4) != 0) return false;
  uint32_t machine = Get16(data + pe + 4);
  if (machine != kMachineI386 && machine != kMachineAmd64) return false;
  uint32_t sections = Get16(data + pe + 6);
  uint64_t table = pe + 24 + Get16(data + pe + 20);
  uint64_t first = UINT64_MAX;
  uint64_t last = 0;
  for (uint32_t i = 0; i < sections; ++i) {
    uint64_t entry = table + static_cast<uint64_t>(i) * kSectionEntrySize;
    if (entry + kSectionEntrySize > size) break;
    const uint8_t* s = data + entry;
    uint32_t rawSize = Get32(s + 16);
    uint64_t rawOffset = Get32(s + 20);
    uint32_t characteristics = Get32(s + 36);
    if (!(characteristics & (kSectionCode | kSectionExecute)) || rawSize == 0 || rawOffset >= size) continue;
    uint64_t end = rawOffset + rawSize;
    if (end > size) end = size;
    if (rawOffset < first) first = rawOffset;
    if (end > last) last = end;
  }
  if (first >= last) return false;
  code->offset = first;
  code->size = last - first;
  return true;
}

bool FindBmpPixels(const uint8_t* data, size_t size, uint32_t* pixelOffset, uint32_t* width) {
  if (size < 54 || data[0] != 'B' || data[1] != 'M') return false;
  uint32_t offset = Get32(data + 10);
  uint32_t infoSize = Get32(data + 14);
  if (infoSize < 40 || offset < 14 + infoSize || offset >= size || offset > 0x7FFFFFFFu) return false;
  int32_t pixels = static_cast<int32_t>(Get32(data + 18));
  uint32_t planes = Get16(data + 26);
  uint32_t bits = Get16(data + 28);
  uint32_t compression = Get32(data + 30);
  if (planes != 1 || bits != 24 || compression != 0 || pixels <= 0) return false;
  uint64_t rowBytes = (static_cast<uint64_t>(pixels) * 3 + 3) & ~static_cast<uint64_t>(3);
  if (rowBytes % 3 != 0 || rowBytes / 3 > PixelPredictor::kMaxWidth) return false;
  *pixelOffset = offset;
  *width = static_cast<uint32_t>(rowBytes / 3);  // padding bytes count as part of a wider row
  return true;
}

FilterHeader DetectFilters(const uint8_t* data, size_t size) {
  FilterHeader header;
  memset(&header, 0, sizeof(header));
  uint32_t offset = 0;
  uint32_t width = 0;
  ByteRange code;
  if (FindBmpPixels(data, size, &offset, &width)) {
    header.flags = kFilterPixel;
    header.pixelStart = offset;
    header.width = width;
    header.step = kPixelStep;
    header.maxInterval = kPixelMaxInterval;
    header.grow = 1;
  } else if (FindPeCode(data, size, &code) && code.size * 8 >= size) {
    header.flags = kFilterCallTransform;
  }
  return header;
}

}  // namespace tka
