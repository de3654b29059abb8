#include "packer/lz_stream.h"

#include <math.h>
#include <string.h>

#include <algorithm>

#include "codec/block_filter.h"
#include "codec/output_stage.h"
#include "codec/ppm_decoder.h"
#include "codec/range_lz_format.h"
#include "packer/bit_writer.h"
#include "packer/content_kind.h"
#include "packer/filter_detect.h"
#include "packer/filter_forward.h"
#include "packer/lz_encoder.h"
#include "packer/multimedia_encoder.h"
#include "packer/ppm_encoder.h"
#include "packer/range_encoder.h"
#include "packer/range_lz_encoder.h"
#include "platform/crc32.h"
#include "platform/file.h"

namespace tka {

namespace {

// Method 6's choices when the command line leaves them open. Prose gains from long contexts up to order
// 24 and more, program files hardly past 8; the memory grows with the order.
const uint32_t kTextOrder = 20;
const uint32_t kOtherOrder = 8;
const uint32_t kLargestChosenMiB = 256;
// Method 5 leaves files that hold no samples it reads to this LZ level.
const uint32_t kDefaultLevel = 3;
// The automatic choice: a file this small gets the fastest level (or is stored when that does not pay).
const size_t kTinyFile = 128;

}  // namespace

LzSolidRun::LzSolidRun() {}
LzSolidRun::~LzSolidRun() {}

PpmParams ChooseTextModel(const PpmParams& given, uint64_t bytes, bool text) {
  PpmParams chosen = given;
  if (chosen.maxOrder == 0) chosen.maxOrder = text ? kTextOrder : kOtherOrder;
  if (chosen.memoryMiB == 0) {
    // The model takes about `order` bytes for each byte of text it sees (a little less at low orders),
    // some more for other data. More memory than that would lie unused, and the self-extractor must
    // obtain all of it.
    const uint64_t perByte4 = chosen.maxOrder * (text ? 5 : 6);  // four times the bytes per byte
    const uint64_t mib = (bytes / 4 * perByte4 + (1u << 20) - 1) >> 20;
    chosen.memoryMiB = mib < 1 ? 1 : mib > kLargestChosenMiB ? kLargestChosenMiB : static_cast<uint32_t>(mib);
  }
  return chosen;
}

LzStream::LzStream(const std::string& path, uint32_t method, uint32_t windowExponent, FilterChoice filter,
                   LzSolidRun* solid)
    : path_(path),
      method_(method >= 5 && method <= kAutoMethod ? method : method < 1 ? 1 : method > 4 ? 4 : method),
      windowExponent_(windowExponent),
      filter_(filter),
      solid_(solid) {
  memset(&filters_, 0, sizeof(filters_));
}

// The filter header for the data: detected, forced or none. False when a forced filter cannot apply.
bool LzStream::ChooseFilters(const std::vector<uint8_t>& data) {
  memset(&filters_, 0, sizeof(filters_));
  if (filter_ == FilterChoice::kNone) return true;
  // A forced delta filter, and methods 6 and 7 (which have no multimedia blocks), take the sample layout
  // that detection sees when no multimedia blocks compete.
  const FilterHeader detected =
      DetectFilters(data.data(), data.size(), filter_ != FilterChoice::kDelta && method_ <= 4);
  switch (filter_) {
    case FilterChoice::kAuto:
      filters_ = detected;
      return true;
    case FilterChoice::kX86:
      filters_.flags = kFilterCallTransform;
      return true;
    case FilterChoice::kDelta:
      if (detected.flags & kFilterBlock) {
        filters_ = detected;
        filters_.flags &= ~static_cast<uint32_t>(kFilterPixel);
      } else {
        // No sample layout recognised: the kind that finds its own distance.
        filters_.flags = kFilterBlock;
        filters_.blockKind = BlockFilter::kWideBytes;
        filters_.blockChannels = 1;
      }
      return true;
    case FilterChoice::kPixel:
      if (!(detected.flags & kFilterPixel)) {
        error_ = "the pixel filter needs an uncompressed 24-bit BMP image";
        filterRefused_ = true;
        return false;
      }
      filters_ = detected;
      return true;
    case FilterChoice::kNone:
      break;
  }
  return true;
}

bool LzStream::Open() {
  FileHandle file = FileOpen(path_.c_str(), "r");
  if (file == InvalidFile()) {
    error_ = "cannot open the file";
    return false;
  }
  const int64_t size = FileSize(file);
  if (size < 0 || static_cast<uint64_t>(size) >= 0xFFFFFFFFu) {
    FileClose(file);
    error_ = size < 0 ? "cannot read the file's size" : "the file is too large for this method";
    return false;
  }
  std::vector<uint8_t> data(static_cast<size_t>(size));
  size_t got = 0;
  while (got < data.size()) {
    const size_t left = data.size() - got;
    const uint32_t ask = left > 0x40000000u ? 0x40000000u : static_cast<uint32_t>(left);
    const uint32_t n = FileRead(file, data.data() + got, ask);
    if (n == kReadFailed || n == 0) {
      FileClose(file);
      error_ = n == 0 ? "the file became shorter while it was read" : "cannot read the file";
      return false;
    }
    got += n;
  }
  FileClose(file);
  unpackedSize_ = data.size();
  if (method_ == kAutoMethod && !ChooseMethod(data)) {
    crc_ = crc32Update(crc_, data.data(), data.size());
    coding_ = EntryCoding();
    packed_.swap(data);
    return true;
  }

  // Samples: method 5 when it is asked for, or (the automatic choice) the smaller of it and the
  // range-coded LZ.
  MediaPacked media;
  media.crc = 0;
  if (method_ == 5 || weighSamples_) {
    const bool forced = method_ == 5;
    MediaLayout layout;
    if (!FindMediaLayout(data.data(), data.size(), &layout) ||
        !EncodeMultimedia(data.data(), data.size(), layout, &media, progress_)) {
      media.bytes.clear();
    }
    if (forced) method_ = kDefaultLevel;
    if (!media.bytes.empty() && solid_ != nullptr && !forced) {
      // The run's encoder cannot take an entry back: the rival is a range-coded LZ encoder of its own.
      // Should the rival win, the run packs the file with its own encoder.
      std::vector<uint8_t> rival;
      RangeLzEncoder encoder(windowExponent_);
      if (encoder.Encode(data.data(), data.size(), &rival) && rival.size() < media.bytes.size()) {
        media.bytes.clear();
      }
    }
    if (!media.bytes.empty() && (forced || solid_ != nullptr)) {
      // Stored when method 5 does not pay, and then under the file's own CRC.
      if (media.bytes.size() >= data.size()) crc_ = crc32Update(crc_, data.data(), data.size());
      return TakeSamples(media, data);
    }
  }
  // The file's own CRC, which method 5's replaces when it is taken (its stream has the file in it).
  crc_ = crc32Update(crc_, data.data(), data.size());
  if (!ChooseFilters(data)) return false;

  // The chunks the decoder's output stage filters: the window's flushes, or method 6's blocks, which
  // start afresh with each entry.
  const uint32_t window = method_ == 6 ? kPpmBlockSize : LzWindowSize(windowExponent_);
  const bool solid = solid_ != nullptr && solid_->started;
  const uint32_t windowPosition =
      solid && method_ != 6 ? static_cast<uint32_t>(solid_->produced & (window - 1)) : 0;

  // The encoder's input: the filtered bytes, or the file's own when no filter applies.
  std::vector<uint8_t> filtered;
  if (filters_.flags != 0) {
    filtered.resize(data.size());
    if (!EncodeFilters(filters_, data.data(), data.size(), window - windowPosition, window,
                       filtered.data())) {
      // A call operand without a stored form: the entry goes without the call transform.
      filters_.flags &= ~static_cast<uint32_t>(kFilterCallTransform);
      if (filters_.flags != 0 &&
          !EncodeFilters(filters_, data.data(), data.size(), window - windowPosition, window,
                         filtered.data())) {
        filters_.flags = 0;
      }
    }
  }
  const std::vector<uint8_t>& input = filters_.flags != 0 ? filtered : data;

  coding_ = EntryCoding();
  std::vector<uint8_t> lz;
  if (method_ == 6) {
    ppm_ = solid ? solid_->ppm
                 : ChooseTextModel(ppmGiven_, modelBytes_ != 0 ? modelBytes_ : data.size(),
                                   LooksLikeText(input.data(), input.size()));
  }
  // How far back a match may reach: the window, and for method 7 at most its farthest distance. The
  // text model remembers contexts rather than bytes; its memory bounds what it can hold.
  const uint64_t reach = method_ == 6   ? static_cast<uint64_t>(ppm_.memoryMiB) << 20
                         : method_ == 7 ? std::min<uint64_t>(window, kRlzLargestRawDistance + 1)
                                        : window;
  if (solid_ != nullptr &&
      (data.empty() || !(repeatedLater_ || RepeatsTheRun(input.data(), input.size(), reach) ||
                         WorthPacking(input.data(), input.size())))) {
    // Stored: the decoder's window and the run's encoder do not see it.
    packed_.swap(data);
    return true;
  }
  if (method_ == 6) {
    std::vector<uint8_t> stream;
    std::unique_ptr<PpmEncoder> own;
    PpmEncoder* encoder;
    if (solid_ == nullptr) {
      own.reset(new PpmEncoder);
      encoder = own.get();
    } else {
      if (!solid_->ppmEncoder) solid_->ppmEncoder.reset(new PpmEncoder);
      encoder = solid_->ppmEncoder.get();
    }
    encoder->SetProgress(progress_);
    // A solid entry continues the model the run's last packed entry left.
    const bool encoded = encoder->Encode(input.data(), input.size(), solid, ppm_, &stream);
    encoder->SetProgress(nullptr);
    if (!encoded) {
      error_ = "cannot get " + std::to_string(ppm_.memoryMiB) + " MiB for the text model";
      memoryRefused_ = true;
      return false;
    }
    lz = RangeEncoder::WordOrder(stream);
  } else if (method_ == 7) {
    std::vector<uint8_t> stream;
    bool encoded;
    if (solid_ == nullptr) {
      RangeLzEncoder encoder(windowExponent_);
      encoder.SetProgress(progress_);
      encoded = encoder.Encode(input.data(), input.size(), &stream);
    } else {
      if (!solid_->rangeEncoder) solid_->rangeEncoder.reset(new RangeLzEncoder(windowExponent_));
      solid_->rangeEncoder->SetProgress(progress_);
      encoded = solid_->rangeEncoder->EncodeNext(input.data(), input.size(), &stream);
      solid_->rangeEncoder->SetProgress(nullptr);
    }
    if (!encoded) {
      error_ = "the file is too large for this method";
      return false;
    }
    // The decoder takes the range coder's bytes through its bit reader, as 32-bit words.
    lz = RangeEncoder::WordOrder(stream);
  } else if (solid_ == nullptr) {
    LzEncoder encoder(method_, windowExponent_);
    encoder.AllowMultimedia(!(filters_.flags & kFilterBlock));
    if (!encoder.Encode(input.data(), 0, input.size(), 0, &lz)) {
      error_ = "the file is too large for this method";
      return false;
    }
  } else {
    if (!solid_->encoder) solid_->encoder.reset(new LzEncoder(method_, windowExponent_));
    solid_->encoder->AllowMultimedia(!(filters_.flags & kFilterBlock));
    if (!solid_->encoder->EncodeNext(input.data(), input.size(), windowPosition, &lz)) {
      error_ = "the file is too large for this method";
      return false;
    }
  }
  // The filter header is read byte by byte through the bit reader, and the blocks follow it bit for bit.
  if (filters_.flags != 0) {
    BitWriter writer;
    for (uint8_t b : WriteFilterHeader(filters_)) writer.Put(b, 8);
    for (size_t i = 0; i + 4 <= lz.size(); i += 4) {
      writer.Put(static_cast<uint32_t>(lz[i]) | (static_cast<uint32_t>(lz[i + 1]) << 8) |
                     (static_cast<uint32_t>(lz[i + 2]) << 16) | (static_cast<uint32_t>(lz[i + 3]) << 24),
                 32);
    }
    writer.AppendTo(&packed_);
  } else {
    packed_.swap(lz);
  }

  if (!media.bytes.empty() && media.bytes.size() < packed_.size()) return TakeSamples(media, data);
  if (solid_ == nullptr && packed_.size() >= data.size()) {
    // Packing did not pay: the bytes as they are.
    packed_.swap(data);
    return true;
  }
  coding_.method = static_cast<uint8_t>(method_);
  coding_.windowExponent = static_cast<uint8_t>(method_ == 6 ? 0 : windowExponent_);  // no window in method 6
  coding_.filterHeader = filters_.flags != 0 ? 1 : 0;
  coding_.solid = solid;
  if (solid_ != nullptr) {
    // The decoder's window now ends with this entry's (filtered) bytes, and so does the run's encoder's.
    solid_->produced += data.size();
    solid_->index.Add(input.data(), input.size(), reach);
    solid_->started = true;
    solid_->ppm = ppm_;
  }
  return true;
}

// Compressed files are stored (in a solid run only when the run holds nothing they repeat: otherwise
// they go through the run's encoder, so that later copies of them cost next to nothing). In a run every
// other file takes the range-coded LZ, whose window and models carry from file to file. On its own, a
// file of text takes the text model, a tiny one the fastest level, and any other the range-coded LZ with
// the filters its contents call for; sample data is packed both with the multimedia method and with
// that, and the smaller wins.
bool LzStream::ChooseMethod(const std::vector<uint8_t>& data) {
  weighSamples_ = true;
  method_ = 7;
  if (LooksCompressed(data.data(), data.size())) {
    if (solid_ == nullptr || data.empty()) return false;
    const uint64_t reach =
        std::min<uint64_t>(LzWindowSize(windowExponent_), kRlzLargestRawDistance + 1);
    return repeatedLater_ || RepeatsTheRun(data.data(), data.size(), reach);
  }
  if (solid_ != nullptr) return true;
  if (data.size() < kTinyFile) {
    method_ = 1;
    windowExponent_ = 0;
  } else if (LooksLikeText(data.data(), data.size())) {
    method_ = 6;
  }
  return true;
}

// The entry as method 5 wrote it, or stored when that did not pay. Either way it leaves a solid run's
// window and encoder as they were: the multimedia decoder carries nothing from entry to entry.
bool LzStream::TakeSamples(MediaPacked& media, std::vector<uint8_t>& data) {
  coding_ = EntryCoding();
  if (media.bytes.size() >= data.size()) {
    packed_.swap(data);
    return true;
  }
  packed_.swap(media.bytes);
  crc_ = media.crc;  // it covers the stream's header too
  coding_.method = 5;
  return true;
}

// An entry whose bytes are a tenth or more repeats of what the run's window holds (a file seen before)
// packs to far less than its size whatever its own bytes look like.
bool LzStream::RepeatsTheRun(const uint8_t* bytes, size_t size, uint64_t reach) const {
  return solid_->index.Repeated(bytes, size, reach) * 10 >= size && size >= LzRunIndex::kBlock;
}

// Estimated from the bytes' order-0 entropy, with what the tables would cost; bytes that look no
// better than that are tried on their own with the fastest level (repeats within them still count).
bool LzStream::WorthPacking(const uint8_t* bytes, size_t size) const {
  uint32_t counts[256] = {0};
  for (size_t i = 0; i < size; ++i) ++counts[bytes[i]];
  double bits = 128;
  const double total = static_cast<double>(size);
  for (uint32_t c : counts) {
    if (c != 0) bits += c * log2(total / c) + 5;
  }
  if (bits < total * 8 * 31 / 32) return true;
  uint32_t exponent = 0;
  while (exponent < windowExponent_ && LzWindowSize(exponent) < size) ++exponent;
  std::vector<uint8_t> probe;
  LzEncoder encoder(1, exponent);
  if (!encoder.Encode(bytes, 0, size, 0, &probe)) return false;
  return probe.size() + 4 < size;
}

size_t LzStream::Read(uint8_t* out, size_t capacity) {
  if (Failed()) return 0;
  size_t n = packed_.size() - done_;
  if (n > capacity) n = capacity;
  if (n > 0) memcpy(out, packed_.data() + done_, n);
  done_ += n;
  return n;
}

}  // namespace tka
