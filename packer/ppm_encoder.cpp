/*
 * Writes a few direct bits of header and then one symbol per byte, all through one range coder.
 * The model outlives the call, so a later stretch can go on from it. started_ tells whether it
 * holds a state fit for that.
 */
#include "packer/ppm_encoder.h"

#include <new>

#include "codec/ppm_model.h"
#include "packer/ppm_symbol_encoder.h"
#include "packer/range_encoder.h"

namespace tka {

namespace {
const size_t kProgressStep = 1u << 20;
}

PpmEncoder::PpmEncoder() {}
PpmEncoder::~PpmEncoder() {}

void PpmEncoder::SetProgress(std::function<void(uint64_t)> progress) { progress_ = std::move(progress); }

bool PpmEncoder::Encode(const uint8_t* data, size_t size, bool keepModel, const PpmParams& params,
                        std::vector<uint8_t>* stream) {
  if (!model_) model_.reset(new PpmModel());
  RangeEncoder coder(stream);
  coder.Start();
  if (keepModel) {
    if (!started_) return false;
    coder.DirectBits(1, 1);
  } else {
    // The header gives memoryMiB 10 bits, hence the limit of 1023, which shifted left by 20 still
    // fits 32 bits.
    if (params.maxOrder > kPpmMaxOrder || params.memoryMiB > 1023) return false;
    const uint32_t bytes = params.memoryMiB << 20;
    if (params.maxOrder < 2) {
      // Goes on with the model as it is: only the masks and counters start again.
      if (!started_ || bytes != model_->BlockSize()) return false;
      model_->StartSoft();
    } else {
      // Cleared first, so that a failed Reserve leaves no model for a later keepModel call to
      // continue.
      started_ = false;
      if (params.memoryMiB == 0 || !model_->Reserve(bytes)) return false;
      model_->Start(params.maxOrder);
    }
    started_ = true;
    coder.DirectBits(0, 1);
    coder.DirectBits(params.maxOrder, 8);
    coder.DirectBits(params.memoryMiB, 10);
  }
  size_t reported = 0;
  for (size_t i = 0; i < size; ++i) {
    if (!EncodePpmSymbol(*model_, coder, data[i])) {
      // The model has already adapted to part of the data, so keepModel is refused until a full
      // start.
      started_ = false;
      return false;
    }
    if (progress_ && i + 1 - reported >= kProgressStep) {
      progress_(i + 1 - reported);
      reported = i + 1;
    }
  }
  if (progress_ && size > reported) progress_(size - reported);
  coder.Flush();
  return true;
}

}  // namespace tka
