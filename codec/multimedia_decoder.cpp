#include "codec/multimedia_decoder.h"

#include <new>

#include "platform/crc32.h"
#include "platform/memory.h"

namespace tka {

namespace {

inline uint32_t CountLeadingZeros(uint32_t word) { return static_cast<uint32_t>(__builtin_clz(word)); }

// s[i] = r[i] + ((c1 * s[i-1] + ... + c_order * s[i-order]) >> shift) for from <= i < n, 32-bit wrapping
// arithmetic, with the coefficients turned round (turned[j] = c[order - j]) so that the sum runs forward
// over the samples. The samples before the block read as the zeros in front of s.
template <uint32_t kOrder>
void PredictFrom(const uint32_t* turned, uint32_t order, uint32_t shift, const int32_t* r, int32_t* s,
                 uint32_t from, uint32_t n) {
  const uint32_t taps = kOrder != 0 ? kOrder : order;  // 0: any order
  for (uint32_t i = from; i < n; ++i) {
    uint32_t sum = 0;
    const int32_t* past = s + i - taps;
    for (uint32_t j = 0; j < taps; ++j) sum += turned[j] * static_cast<uint32_t>(past[j]);
    s[i] = static_cast<int32_t>(static_cast<uint32_t>(r[i]) + static_cast<uint32_t>(static_cast<int32_t>(sum) >> shift));
  }
}

typedef void (*PredictLoop)(const uint32_t*, uint32_t, uint32_t, const int32_t*, int32_t*, uint32_t, uint32_t);

// r[i] below start (the linear predictor's first samples), predicted from there on. Outside the stub each
// order has a loop of its own, unrolled by the compiler.
void Predict(const int32_t* c, uint32_t order, uint32_t shift, uint32_t start, const int32_t* r, int32_t* s,
             uint32_t n) {
  uint32_t turned[kMediaMaxOrder];
  for (uint32_t j = 0; j < order; ++j) turned[j] = static_cast<uint32_t>(c[order - 1 - j]);
  uint32_t i = 0;
  for (; i < start && i < n; ++i) s[i] = r[i];
#if defined(__OPTIMIZE_SIZE__)
  PredictFrom<0>(turned, order, shift, r, s, i, n);
#else
  static const PredictLoop kLoops[kMediaMaxOrder + 1] = {PredictFrom<0>, PredictFrom<1>, PredictFrom<2>, PredictFrom<3>, PredictFrom<4>, PredictFrom<5>, PredictFrom<6>, PredictFrom<7>, PredictFrom<8>, PredictFrom<9>, PredictFrom<10>, PredictFrom<11>, PredictFrom<12>, PredictFrom<13>, PredictFrom<14>, PredictFrom<15>, PredictFrom<16>, PredictFrom<17>, PredictFrom<18>, PredictFrom<19>, PredictFrom<20>, PredictFrom<21>, PredictFrom<22>, PredictFrom<23>, PredictFrom<24>, PredictFrom<25>, PredictFrom<26>, PredictFrom<27>, PredictFrom<28>, PredictFrom<29>, PredictFrom<30>, PredictFrom<31>, PredictFrom<32>};
  kLoops[order](turned, order, shift, r, s, i, n);
#endif
}

void RebuildThreeWay(const int32_t* r, int32_t* s, uint32_t n) {
  ThreeWayPredictor predictor;
  predictor.Start();
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t v = predictor.Predict() + static_cast<uint32_t>(r[i]);
    predictor.Update(v);
    s[i] = static_cast<int32_t>(v);
  }
}

// Fixed predictors 0-3: polynomials of order 0-3 over the samples before, without a start-up.
const int32_t kFixedCoefficients[4][3] = {{0, 0, 0}, {1, 0, 0}, {2, -1, 0}, {3, -3, 1}};

void RebuildLinear(ChannelBlock& block, uint32_t n) {
  int32_t* r = block.residuals;
  int32_t* s = block.Samples();
  if (block.preFilter) {
    int32_t before = 0;  // the previous residual as read
    for (uint32_t i = 0; i < n; ++i) {
      const int32_t read = r[i];
      r[i] = static_cast<int32_t>(static_cast<uint32_t>(read) + static_cast<uint32_t>(before >> 1));
      before = read;
    }
  }
  Predict(block.coefficients, block.order, block.shift, block.order, r, s, n);
  // Each sample then takes three quarters of the one before it (as rebuilt above).
  int32_t before = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const int32_t rebuilt = s[i];
    s[i] = static_cast<int32_t>(static_cast<uint32_t>(rebuilt) +
                                static_cast<uint32_t>(static_cast<int32_t>(3 * static_cast<uint32_t>(before)) >> 2));
    before = rebuilt;
  }
}

}  // namespace

void RebuildChannel(ChannelBlock& block, uint32_t n) {
  if (block.linear) {
    RebuildLinear(block, n);
  } else if (block.fixedIndex == 4) {
    RebuildThreeWay(block.residuals, block.Samples(), n);
  } else {
    Predict(kFixedCoefficients[block.fixedIndex], block.fixedIndex, 0, 0, block.residuals, block.Samples(), n);
  }
}

MultimediaDecoder::MultimediaDecoder(DecodeHost* owner, PackedInput* packedInput)
    : host(owner), input(packedInput), range(packedInput, owner), buffer(nullptr), bufferSize(0), filled(0) {
  for (uint32_t c = 0; c < kMediaMaxChannels; ++c) {
    blocks[c] = nullptr;
    byteChannels[c] = nullptr;
  }
}

MultimediaDecoder::~MultimediaDecoder() {
  for (uint32_t c = 0; c < kMediaMaxChannels; ++c) {
    AlignedFree(blocks[c]);
    delete byteChannels[c];
  }
  AlignedFree(buffer);
}

bool MultimediaDecoder::Create() {
#if TKA_RANGE_RECIPROCALS && !defined(__OPTIMIZE_SIZE__)
  FillReciprocals(reciprocals, kMediaReciprocals);
#endif
  buffer = static_cast<uint8_t*>(AlignedAlloc(kMediaBufferSize));
  bufferSize = kMediaBufferSize;
  return buffer != nullptr;
}

DecodeStatus MultimediaDecoder::Decode(const EntryParams&) {
  input->Start();
  filled = 0;
  uint8_t bytes[kMediaHeaderSize];
  for (uint32_t i = 0; i < kMediaHeaderSize; ++i) bytes[i] = static_cast<uint8_t>(input->ReadByte());
  StreamState& state = host->streamState;
  state.runningCrc = crc32Update(state.runningCrc, bytes, kMediaHeaderSize);
  MediaHeader header;
  header.Parse(bytes);
  if (!CopyRaw(header.prefixLength)) return kStopped;
  if (!SetUp(header)) return kStopped;
  if (header.bitsPerSample == 16) {
    DecodeBlocks(header);
  } else {
    DecodeBytes(header);
  }
  if (host->result != 0) return kStopped;
  if (!CopyRaw(header.suffixLength)) return kStopped;
  return kDecoded;
}

bool MultimediaDecoder::CopyRaw(int32_t length) {
  uint32_t left = length > 0 ? static_cast<uint32_t>(length) : 0;
  while (left > 0 && host->result == 0) {
    const uint32_t n = left < bufferSize ? left : bufferSize;
    for (uint32_t i = 0; i < n; ++i) buffer[i] = static_cast<uint8_t>(input->ReadByte());
    if (host->result != 0) break;  // the data ended long before
    host->Deliver(buffer, n);
    left -= n;
  }
  return host->result == 0;
}

bool MultimediaDecoder::SetUp(const MediaHeader& header) {
  if (header.bitsPerSample != 8 && header.bitsPerSample != 16) {
    host->result = UnsupportedMethod;
    return false;
  }
  if (header.channels > kMediaMaxChannels) {
    host->result = BadData;
    return false;
  }
  // The channel slots this entry lacks, then a buffer for one block of every channel.
  bool made = true;
  for (uint32_t c = 0; c < header.channels && made; ++c) {
    if (header.bitsPerSample == 16 && blocks[c] == nullptr) {
      blocks[c] = static_cast<ChannelBlock*>(AlignedAllocZeroed(sizeof(ChannelBlock)));
      made = blocks[c] != nullptr;
    }
    if (header.bitsPerSample == 8 && byteChannels[c] == nullptr) {
      ByteChannel* channel = new (std::nothrow) ByteChannel;
      if (channel != nullptr && !channel->model.Create(kMediaModelIncrement, kMediaModelLimit)) {
        delete channel;
        channel = nullptr;
      }
      byteChannels[c] = channel;
      made = channel != nullptr;
    }
  }
  const uint32_t needed = header.bitsPerSample / 8 * header.channels * kMediaBlockSamples;
  if (made && needed > bufferSize) {
    uint8_t* larger = static_cast<uint8_t*>(AlignedAlloc(needed));
    made = larger != nullptr;
    if (made) {
      AlignedFree(buffer);
      buffer = larger;
      bufferSize = needed;
    }
  }
  if (!made) host->result = OutOfMemory;
  return made;
}

void MultimediaDecoder::Flush() {
  const uint32_t n = filled;
  filled = 0;
  if (n == 0) return;
  host->Deliver(buffer, n);
  if (host->result != 0) return;
  StreamState& state = host->streamState;
  state.bytesDone += n;
  state.lastChunk = n;
  host->ReportProgress();
}

// The n-channel layout, each channel with its own chain of contexts; and the two-channel one, whose
// contexts run through both channels and which makes whole pairs only.
void MultimediaDecoder::DecodeBytes(const MediaHeader& header) {
  const uint32_t channels = header.channels;
  const bool pairs = channels == 2;
  if (channels == 0 || (!pairs && header.sampleBytes % channels != 0)) {
    host->result = BadData;
    return;
  }
  for (uint32_t c = 0; c < channels; ++c) {
    byteChannels[c]->selector.Reset();
    byteChannels[c]->model.Reset();
  }
  range.Start();
  const uint32_t count = pairs ? header.sampleBytes & ~1u : header.sampleBytes;
#if defined(__OPTIMIZE_SIZE__)
  DecodeByteRun(range, channels, pairs, count);
#else
#if TKA_RANGE_RECIPROCALS
  HeldRange<kMediaReciprocals> coder(range, input, host, reciprocals);
#else
  HeldRange<kMediaReciprocals> coder(range, input, host, nullptr);
#endif
  DecodeByteRun(coder, channels, pairs, count);
  coder.Store(range);
#endif
  Flush();
}

namespace {

// A valid stream's coder stops within its data, which the suffix follows: a coder that has read well past
// the end of the data is decoding damage. Highly probable symbols take a small part of a byte each, so
// without this test the filler past the end could keep a damaged entry decoding up to its declared size.
const uint32_t kPastEndMargin = 8;
const uint32_t kPastEndInterval = 4096;  // bytes decoded between two tests

inline bool CoderPastEnd(const PackedInput& input, const RangeDecoder&) {
  return input.ReadPastEnd(input.wordIndex, input.bitOffset, kPastEndMargin);
}
template <uint32_t kReciprocals>
inline bool CoderPastEnd(const PackedInput& input, const HeldRange<kReciprocals>& coder) {
  return input.ReadPastEnd(coder.bits.wordIndex, coder.bits.bitOffset, kPastEndMargin);
}

}  // namespace

// count bytes, channel by channel: each a residual under the channel's context (two channels share one),
// turned into the sample by the channel's selector.
template <class Coder>
void MultimediaDecoder::DecodeByteRun(Coder& coder, uint32_t channels, bool pairs, uint32_t count) {
  uint32_t contexts[kMediaMaxChannels] = {0};
  uint32_t c = 0;
  for (uint32_t left = count; left > 0 && host->result == 0; --left) {
    ByteChannel& channel = *byteChannels[c];
    uint32_t& context = contexts[pairs ? 0 : c];
    const uint32_t r = channel.model.DecodeByte(coder, context);
    context = r;
    buffer[filled++] = static_cast<uint8_t>(channel.selector.Step(r));
    if (filled == bufferSize) Flush();
    if (++c == channels) c = 0;
    if (left % kPastEndInterval == 0 && CoderPastEnd(*input, coder)) host->result = BadData;
  }
}

void MultimediaDecoder::DecodeBlocks(const MediaHeader& header) {
  const uint32_t channels = header.channels;
  if (channels == 0 || header.sampleBytes % (2 * channels) != 0) {
    host->result = BadData;
    return;
  }
  const bool stereo = channels == 2 && (header.flags & kMediaNoStereo) == 0;
  uint32_t left = header.sampleBytes / (2 * channels);  // samples per channel still to come
  while (left > 0) {
    const uint32_t explicitLength = input->ReadBits(1);
    const uint32_t mode = input->ReadBits(kMediaStereoModeBits);
    const uint32_t n = explicitLength ? input->ReadBits(kMediaLengthBits) : kMediaBlockSamples;
    if (n == 0 || n > kMediaBlockSamples || n > left) {
      host->result = BadData;
      return;
    }
    left -= n;
    for (uint32_t c = 0; c < channels; ++c) {
      if (!ReadChannel(*blocks[c], n)) return;
    }
    for (uint32_t c = 0; c < channels; ++c) RebuildChannel(*blocks[c], n);
    if (filled + 2 * channels * n > bufferSize) Flush();
    uint8_t* out = buffer + filled;
    if (stereo) {
      const int32_t* a = blocks[0]->Samples();
      const int32_t* b = blocks[1]->Samples();
      for (uint32_t i = 0; i < n; ++i) {
        int32_t l, r;
        StereoPair(mode, a[i], b[i], &l, &r);
        out[0] = static_cast<uint8_t>(l);
        out[1] = static_cast<uint8_t>(l >> 8);
        out[2] = static_cast<uint8_t>(r);
        out[3] = static_cast<uint8_t>(r >> 8);
        out += 4;
      }
    } else {
      for (uint32_t c = 0; c < channels; ++c) {
        const int32_t* s = blocks[c]->Samples();
        uint8_t* at = out + 2 * c;
        for (uint32_t i = 0; i < n; ++i, at += 2 * channels) {
          at[0] = static_cast<uint8_t>(s[i]);
          at[1] = static_cast<uint8_t>(s[i] >> 8);
        }
      }
    }
    filled += 2 * channels * n;
    if (host->result != 0) return;
  }
  Flush();
}

bool MultimediaDecoder::ReadChannel(ChannelBlock& block, uint32_t n) {
  block.linear = input->ReadBits(1);
  if (block.linear) {
    block.order = input->ReadBits(kMediaOrderBits) + 1;
    const uint32_t width = input->ReadBits(kMediaWidthBits);
    if (width < kMediaMinWidth || width > kMediaMaxWidth) {
      host->result = BadData;
      return false;
    }
    for (uint32_t j = 0; j < block.order; ++j) {
      const uint32_t negative = input->ReadBits(1);
      const uint32_t magnitude = input->ReadBits(width - 1);
      block.coefficients[j] = static_cast<int32_t>(negative ? 0u - magnitude : magnitude);
    }
    block.shift = input->ReadBits(kMediaShiftBits);
    block.preFilter = input->ReadBits(1);
  } else {
    block.fixedIndex = input->ReadBits(kMediaFixedIndexBits);
    if (block.fixedIndex >= kMediaFixedPredictors) {
      host->result = BadData;
      return false;
    }
  }
  const bool adaptive = input->ReadBits(1) != 0;
  const uint32_t k = adaptive ? 0 : input->ReadBits(kMediaParameterBits);
  return ReadResiduals(block.residuals, n, adaptive, k);
}

namespace {

// Sign, unary count, low bits: n residual codes with the parameter k, or adaptively. kKind 0 reads the first
// kind, 1 the second, 2 either as `adaptive` says (the stub's one copy). The bit position lives in a cursor
// for the loop; a zero word in the unary count tests the result, which the input sets once the data has
// ended long ago. False on damaged data (the result is set).
template <int kKind>
bool ReadCodes(PackedInput* input, DecodeHost* host, int32_t* residuals, uint32_t n, bool adaptive, uint32_t k) {
  if (kKind != 2) adaptive = kKind == 1;
  BitCursor cursor;
  cursor.Load(*input);
  auto skip = [&](uint32_t bits) {
    if (!cursor.Skip(bits)) {
      cursor.Store(*input);
      input->SkipBits(0);
      cursor.Load(*input);
    }
  };
  AdaptiveParameter parameter;
  parameter.Start();
  for (uint32_t i = 0; i < n; ++i) {
    const int32_t m = adaptive ? parameter.m : static_cast<int32_t>(k);
    const uint32_t low = m > 0 ? static_cast<uint32_t>(m) : 0;
    const uint32_t negative = cursor.window >> 31;
    uint32_t value;
#if !defined(__OPTIMIZE_SIZE__)
    // Most codes lie whole in the 32 bits at hand: one step over all of them.
    const uint32_t rest = cursor.window << 1;
    const uint32_t used = rest != 0 ? CountLeadingZeros(rest) + 2 : 33;
    if (used + low <= 32) {
      value = ((used - 2) << low) | (low == 0 ? 0 : (cursor.window << used) >> (32 - low));
      skip(used + low);
    } else
#endif
    {
      skip(1);
      uint32_t q = 0;
      while (cursor.window == 0) {
        q += 32;
        skip(32);
        if (host->result != 0) {
          cursor.Store(*input);
          return false;
        }
      }
      const uint32_t zeros = CountLeadingZeros(cursor.window);
      q += zeros;
      skip(zeros + 1);
      value = q;
      if (low >= 1) {
        value = (q << low) | cursor.Peek(low);
        skip(low);
      }
    }
    const int32_t signedValue = static_cast<int32_t>(negative ? 0u - value : value);
    residuals[i] = signedValue;
    if (adaptive && !parameter.Next(signedValue)) {
      cursor.Store(*input);
      host->result = BadData;
      return false;
    }
  }
  cursor.Store(*input);
  return true;
}

}  // namespace

bool MultimediaDecoder::ReadResiduals(int32_t* residuals, uint32_t n, bool adaptive, uint32_t k) {
#if defined(__OPTIMIZE_SIZE__)
  return ReadCodes<2>(input, host, residuals, n, adaptive, k);
#else
  return adaptive ? ReadCodes<1>(input, host, residuals, n, true, 0) : ReadCodes<0>(input, host, residuals, n, false, k);
#endif
}

}  // namespace tka
