// Methods 1-7: the file's bytes through the output filters' forward transforms and the encoder: the LZ
// one (range-coded for method 7; both decoders share the window and the output filters) or, for method 6,
// the PPM text model; or WAV samples through the multimedia method (5), which needs neither window nor
// filters. Method 5 packs the sample data it can read and leaves any other file to LZ level 3. The
// automatic choice (kAutoMethod) picks one of them by the file's contents. The whole file is read and
// encoded by Open, so the packed size is known before the archive writer chooses the header form. When
// packing does not make the file smaller it is stored (method 0) instead.
//
// Solid archives share one LzSolidRun between their entries: one encoder for the whole run follows the
// decoder's window (or model) across them, so each entry's matches may reach into the ones before it. An
// entry of the run is stored only when it looks incompressible before it is encoded (a stored entry must
// not enter the window, and the run's encoder cannot take an entry back); one that has been encoded stays
// packed even when it came out a little larger.
#ifndef TKA_PACKER_LZ_STREAM_H
#define TKA_PACKER_LZ_STREAM_H

#include <stdint.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "codec/filter_header.h"
#include "packer/auto_method.h"
#include "packer/lz_run_index.h"
#include "packer/multimedia_encoder.h"
#include "packer/packed_stream.h"
#include "packer/ppm_encoder.h"

namespace tka {

enum class FilterChoice { kAuto, kNone, kX86, kDelta, kPixel };

class LzEncoder;
class RangeLzEncoder;

struct LzSolidRun {
  LzSolidRun();
  ~LzSolidRun();
  std::unique_ptr<LzEncoder> encoder;  // the run's encoder, from its first packed entry on
  std::unique_ptr<RangeLzEncoder> rangeEncoder;  // the same for method 7
  std::unique_ptr<PpmEncoder> ppmEncoder;        // and for method 6: its entries continue one model
  PpmParams ppm = {0, 0};              // method 6: the model's order and memory, from the first entry on
  LzRunIndex index;                    // the packed entries' bytes, to spot entries that repeat them
  uint64_t produced = 0;               // bytes the decoder produced in the run so far
  bool started = false;                // an entry of the run has been packed with the LZ encoder
};

// Method 6's order and memory where `given` leaves them 0: the order by the kind of data (text gains from
// long contexts), the memory by the bytes the model will see (`bytes`: the file, or a solid run's files).
PpmParams ChooseTextModel(const PpmParams& given, uint64_t bytes, bool text);

class LzStream : public PackedStream {
 public:
  // method 1..4 doubles as the search level, 5 is the multimedia method, 6 the PPM text model, 7 the
  // range-coded LZ, kAutoMethod picks one by the contents; window = 32 KiB << windowExponent (methods 1-4
  // and 7). `solid` may be null.
  LzStream(const std::string& path, uint32_t method, uint32_t windowExponent,
           FilterChoice filter = FilterChoice::kAuto, LzSolidRun* solid = nullptr);

  // A solid entry whose bytes the run will see again (FilesWithTwins): it goes into the window even when
  // it would not pack on its own. Before Open.
  void SetRepeatedLater(bool repeated) { repeatedLater_ = repeated; }
  // Called during Open with the bytes of the file encoded since the last call (method 7, whose encoder
  // takes long enough on a large file to show).
  void SetProgress(std::function<void(uint64_t)> progress) { progress_ = std::move(progress); }
  // Method 6: the order and memory asked for (0: chosen by ChooseTextModel) and the bytes the model will
  // see (0: the file's). A solid run keeps what its first packed entry chose. Before Open.
  void SetTextModel(const PpmParams& given, uint64_t modelBytes) {
    ppmGiven_ = given;
    modelBytes_ = modelBytes;
  }
  bool Open();

  EntryCoding Coding() const override { return coding_; }
  uint64_t ExpectedUnpackedSize() const override { return unpackedSize_; }
  uint64_t MaxPackedSize() const override { return packed_.size(); }
  size_t Read(uint8_t* out, size_t capacity) override;
  bool Failed() const override { return !error_.empty(); }
  std::string Error() const override { return error_; }
  uint32_t Crc() const override { return crc_; }
  uint64_t UnpackedSize() const override { return unpackedSize_; }

  // Open failed because the forced filter does not fit the file (not a read failure).
  bool FilterRefused() const { return filterRefused_; }
  // Open failed because the model's memory could not be had.
  bool MemoryRefused() const { return memoryRefused_; }
  // Method 6: the order and memory the entry was packed with; valid after Open.
  const PpmParams& TextModel() const { return ppm_; }
  // The filters the entry was packed with (flags 0 for none); valid after Open.
  const FilterHeader& Filters() const { return filters_; }

 private:
  bool ChooseFilters(const std::vector<uint8_t>& data);
  // Whether a solid entry's (filtered) bytes are worth handing to the run's encoder: they repeat the run,
  // or they pack on their own.
  bool RepeatsTheRun(const uint8_t* bytes, size_t size, uint64_t reach) const;
  bool WorthPacking(const uint8_t* bytes, size_t size) const;
  bool TakeSamples(MediaPacked& media, std::vector<uint8_t>& data);
  // kAutoMethod: the method for these bytes; false when they are to be stored as they are.
  bool ChooseMethod(const std::vector<uint8_t>& data);

  std::string path_;
  uint32_t method_;
  uint32_t windowExponent_;
  FilterChoice filter_;
  LzSolidRun* solid_;
  EntryCoding coding_;
  FilterHeader filters_;
  std::vector<uint8_t> packed_;
  size_t done_ = 0;
  uint64_t unpackedSize_ = 0;
  uint32_t crc_ = 0xFFFFFFFFu;
  std::string error_;
  bool filterRefused_ = false;
  bool memoryRefused_ = false;
  PpmParams ppmGiven_ = {0, 0};
  PpmParams ppm_ = {0, 0};
  uint64_t modelBytes_ = 0;
  bool repeatedLater_ = false;
  bool weighSamples_ = false;  // the automatic choice: method 5 against the range-coded LZ
  std::function<void(uint64_t)> progress_;
};

}  // namespace tka

#endif
