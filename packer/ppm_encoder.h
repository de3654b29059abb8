// The encoder of method 6: the decoder's PPM model (codec/ppm_model.h) driven by the range encoder, so
// that both directions adapt by one definition of the model.
//
// Dependencies: PpmModel, RangeEncoder.
// Interface: Encode one entry's range-coded stretch at a time; an object keeps its model from one Encode to
// the next, so that an entry may continue the model the previous one left (KeepModel).
#ifndef TKA_PACKER_PPM_ENCODER_H
#define TKA_PACKER_PPM_ENCODER_H

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <memory>
#include <vector>

namespace tka {

class PpmModel;

struct PpmParams {
  uint32_t maxOrder;   // 2..255 (64 is plenty)
  uint32_t memoryMiB;  // 1..1023
};

class PpmEncoder {
 public:
  PpmEncoder();
  ~PpmEncoder();

  // One entry's range-coded stretch in stream order, as RangeEncoder writes it (the caller applies
  // RangeEncoder::WordOrder and the filter header's packing): the KeepModel bit (with MaxOrder and
  // MemoryMiB when it is 0), one symbol per byte, the flush. keepModel continues the model this object's
  // previous Encode left (params are then not written). False when the model memory cannot be had, or
  // when keepModel asks for a model there is not.
  bool Encode(const uint8_t* data, size_t size, bool keepModel, const PpmParams& params,
              std::vector<uint8_t>* stream);
  // Called during Encode with the bytes encoded since the last call.
  void SetProgress(std::function<void(uint64_t)> progress);

 private:
  std::unique_ptr<PpmModel> model_;
  bool started_ = false;
  std::function<void(uint64_t)> progress_;
};

}  // namespace tka

#endif
