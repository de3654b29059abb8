#include "packer/filter_detect.h"

#include <string.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "codec/block_filter.h"
#include "codec/output_stage.h"
#include "codec/pixel_predictor.h"
#include "packer/filter_forward.h"
#include "packer/media_block_planner.h"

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

// Block filter probes: this many stretches of this size, spread over the data.
const uint32_t kProbes = 8;
const size_t kProbeBytes = 32768;

// The chunk length assumed when the planner looks at filtered data: windows of the usual sizes.
const uint32_t kAssumedWindow = 4u << 20;

uint32_t Get16(const uint8_t* p) { return p[0] | (p[1] << 8); }

struct Probe {
  size_t from, to;
};

std::vector<Probe> ProbesOver(size_t start, size_t size) {
  std::vector<Probe> probes;
  if (size <= start) return probes;
  const size_t length = size - start;
  if (length <= kProbes * kProbeBytes) {
    for (size_t p = start; p < size; p += kProbeBytes) probes.push_back({p, std::min(size, p + kProbeBytes)});
    return probes;
  }
  for (uint32_t k = 0; k < kProbes; ++k) {
    const size_t from = start + (length - kProbeBytes) / (kProbes - 1) * k;
    probes.push_back({from, from + kProbeBytes});
  }
  return probes;
}

// Normal-block estimates of the probes as they are and through the block filter of this kind; the
// filter starts afresh on each probe, as it nearly does on each of the decoder's chunks.
void PriceProbes(const uint8_t* data, const std::vector<Probe>& probes, uint32_t kind, uint32_t channels,
                 uint64_t* plain, uint64_t* filtered) {
  std::unique_ptr<BlockFilter> filter(new BlockFilter);
  std::vector<uint8_t> bytes;
  *plain = *filtered = 0;
  for (const Probe& p : probes) {
    *plain += EstimateNormalBlockBits(data, p.from, p.to);
    bytes.assign(data + p.from, data + p.to);
    filter->kind = kind;
    filter->channels = channels;
    filter->ResetStream(kind);
    filter->EncodeStream(bytes.data(), static_cast<uint32_t>(bytes.size()));
    *filtered += EstimateNormalBlockBits(bytes.data(), 0, bytes.size());
  }
}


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

bool FindSampleFilter(const uint8_t* data, size_t size, FilterHeader* header, bool anyWin) {
  struct Choice {
    uint32_t kind, channels;
  };
  static const Choice kAny[] = {{BlockFilter::kBytes, 1}, {BlockFilter::kBytes, 2}, {BlockFilter::kBytes, 4},
                                {BlockFilter::kWords, 1}, {BlockFilter::kWideBytes, 1}};
  const Choice* choices = kAny;
  size_t choiceCount = sizeof(kAny) / sizeof(kAny[0]);
  Choice fitting = {0, 0};
  size_t start = 0;
  SampleLayout layout;
  const bool wave = FindWaveSamples(data, size, &layout);
  if (wave) {
    start = static_cast<size_t>(layout.offset);
    if (layout.bytesPerSample == 2) {
      fitting = {BlockFilter::kWords, 1};  // the predictor finds the frame distance itself
    } else {
      // Grouping restarts at every chunk, whose length is a power of two: three channels cannot keep
      // their places, but one channel with four distances still reaches the sample before.
      fitting = {BlockFilter::kBytes, layout.channels == 3 ? 1 : layout.channels};
    }
    choices = &fitting;
    choiceCount = 1;
  }
  const std::vector<Probe> probes = ProbesOver(start, size);
  if (probes.empty()) return false;
  uint64_t plain = 0;
  uint64_t best = UINT64_MAX;
  const Choice* chosen = nullptr;
  for (size_t i = 0; i < choiceCount; ++i) {
    const Choice& c = choices[i];
    uint64_t filtered = 0;
    PriceProbes(data, probes, c.kind, c.channels, &plain, &filtered);
    if (filtered < best) {
      best = filtered;
      chosen = &c;
    }
  }
  // The estimate is rough: only a clear win counts, unless the samples have nothing else.
  if (chosen == nullptr || best >= plain - (wave && anyWin ? 0 : plain / 8)) return false;
  header->flags = kFilterBlock;
  header->blockKind = chosen->kind;
  header->blockChannels = chosen->channels;
  header->blockStart = static_cast<uint32_t>(std::min<size_t>(start, 0x7FFFFFFF));
  return true;
}

FilterHeader DetectFilters(const uint8_t* data, size_t size, bool multimediaBlocks) {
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
  } else if (FindPeCode(data, size, &code) && code.size * 16 >= size) {
    header.flags = kFilterCallTransform;
  } else if (FindSampleFilter(data, size, &header, !multimediaBlocks) && multimediaBlocks) {
    // The planner owns the sample data it weighs; the filter may not hand it deltas to weigh either.
    bool keep = !HasSampleData(data, size);
    if (keep) {
      std::vector<uint8_t> filtered(size);
      keep = EncodeFilters(header, data, size, kAssumedWindow, kAssumedWindow, filtered.data()) &&
             !HasSampleData(filtered.data(), size);
    }
    if (!keep) memset(&header, 0, sizeof(header));
  }
  return header;
}

bool LooksLikeText(const uint8_t* data, size_t size) {
  // Sixteen stretches spread over the file tell a text from a file that only begins with one (an
  // installer's script before its payload).
  const size_t kStretch = 4096;
  const size_t stretches = size / kStretch < 16 ? size / kStretch + 1 : 16;
  uint64_t seen = 0, control = 0;
  for (size_t i = 0; i < stretches; ++i) {
    const size_t start = stretches == 1 ? 0 : (size - kStretch) / (stretches - 1) * i;
    const size_t end = start + kStretch < size ? start + kStretch : size;
    for (size_t j = start; j < end; ++j) {
      const uint8_t b = data[j];
      if ((b < 0x20 && b != '\t' && b != '\n' && b != '\r' && b != '\f') || b == 0x7F) ++control;
    }
    seen += end - start;
  }
  // At most one control byte in 256.
  return seen > 0 && control * 256 <= seen;
}

}  // namespace tka
