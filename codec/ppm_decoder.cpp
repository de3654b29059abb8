#include "codec/ppm_decoder.h"

#include "codec/filter_header.h"
#include "platform/memory.h"

namespace tka {

namespace {

// The range decoder's state in local variables for the symbol loop: the model's stores into its block may
// alias anything, so a coder kept in the decoder object would be read back from memory at every step.
// The arithmetic is RangeDecoder's.
struct HeldCoder {
  uint32_t Low;
  uint32_t Code;
  uint32_t Range;
  PackedInput* input;
  bool failed;

  HeldCoder(const RangeDecoder& range, PackedInput* packedInput)
      : Low(range.Low), Code(range.Code), Range(range.Range), input(packedInput), failed(false) {}
  void Store(RangeDecoder& range) const {
    range.Low = Low;
    range.Code = Code;
    range.Range = Range;
  }
  TKA_HOT_INLINE uint32_t Scale(uint32_t total) {
    Range /= total;
    return Range == 0 ? total : (Code - Low) / Range;
  }
  TKA_HOT_INLINE void Remove(uint32_t low, uint32_t high) {
    Low += low * Range;
    Range = (high - low) * Range;
  }
  TKA_HOT_INLINE void Normalize() {
    if ((Low ^ (Low + Range)) >= RangeDecoder::kTop && Range >= RangeDecoder::kBottom) return;
    if (!RenormalizeRange(Low, Code, Range, [this]() { return input->ReadBits(8); })) failed = true;
  }
};

}  // namespace

PpmStreamParams ReadPpmStreamParams(RangeDecoder& coder) {
  PpmStreamParams p = {coder.DirectBits(1) != 0, 0, 0};
  if (!p.keepModel) {
    p.maxOrder = coder.DirectBits(8);
    p.memoryMiB = coder.DirectBits(10);
  }
  return p;
}

PpmDecoder::PpmDecoder(DecodeHost* owner, PackedInput* packedInput)
    : host(owner),
      input(packedInput),
      stage(owner, &filters),
      range(packedInput, owner),
      block(nullptr),
      modelPresent(false),
      escapedOut(false) {}

PpmDecoder::~PpmDecoder() { AlignedFree(block); }

bool PpmDecoder::Create() {
  block = static_cast<uint8_t*>(AlignedAlloc(kPpmBlockSize));
  return block != nullptr && stage.Create(kPpmBlockSize);
}

DecodeStatus PpmDecoder::Decode(const EntryParams& entry) {
  input->Start();
  stage.ResetEntry();
  if (entry.filterHeader != 0) {
    FilterHeader::Read(*input, stage, filters);
    if (host->result != 0) return kStopped;
  }
  const DecodeStatus started = StartStream();
  if (started != kDecoded) return started;
  return DecodeBlocks();
}

// The stream parameters, and the model they ask for. Starts that continue a model there is not, or that
// leave the model without memory, cannot come from a packer: damaged data, and no model afterwards.
DecodeStatus PpmDecoder::StartStream() {
  range.Start();
  const PpmStreamParams params = ReadPpmStreamParams(range);
  const bool keepModel = params.keepModel;
  const uint32_t maxOrder = params.maxOrder;
  const uint32_t memoryMiB = params.memoryMiB;
  if (host->result != 0) return kStopped;
  if (keepModel) {
    if (modelPresent && !escapedOut) return kDecoded;
    modelPresent = false;
    return kDataDamaged;
  }
  escapedOut = false;
  const uint32_t bytes = memoryMiB << 20;
  if (maxOrder < 2) {
    if (!modelPresent || bytes != model.BlockSize()) {
      modelPresent = false;
      return kDataDamaged;
    }
    model.StartSoft();
    return kDecoded;
  }
  modelPresent = false;
  if (memoryMiB == 0) return kDataDamaged;
  if (!model.Reserve(bytes)) {
    host->result = OutOfMemory;
    return kStopped;
  }
  model.Start(maxOrder);
  modelPresent = true;
  return kDecoded;
}

DecodeStatus PpmDecoder::DecodeBlocks() {
  StreamState& s = host->streamState;
  int64_t remaining = s.unpackedSize;
  while (remaining > 0 && host->result == 0) {
    const uint32_t n = remaining < static_cast<int64_t>(kPpmBlockSize) ? static_cast<uint32_t>(remaining)
                                                                        : kPpmBlockSize;
    uint32_t made = 0;
    HeldCoder coder(range, input);
    uint8_t* const out = block;
    for (; made < n; ++made) {
      const int symbol = model.DecodeSymbol(coder);
      if (symbol < 0) {
        // An escape out of order 0 (-1) stores 0xFF. It leaves the masks and the order fall as no
        // symbol would, and the model's updates rely on them, so it may only end the entry, and only a
        // new start may follow it; in the middle of the data it is damage (kDamaged too).
        if (symbol != -1 || made + 1 != n || remaining != n) break;
        out[made++] = 0xFF;
        escapedOut = true;
        break;
      }
      out[made] = static_cast<uint8_t>(symbol);
    }
    coder.Store(range);
    if (made != n || model.Damaged() || coder.failed) {
      // What was made before the damage still goes out; the model is not continued.
      modelPresent = false;
      stage.WriteChunk(block, made);
      return kDataDamaged;
    }
    stage.WriteChunk(block, n);
    s.bytesDone += n;
    s.lastChunk = n;
    host->ReportProgress();
    remaining -= n;
  }
  return host->result == 0 ? kDecoded : kStopped;
}

}  // namespace tka
