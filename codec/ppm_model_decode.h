// The decoding step of the PPM model (included by codec/ppm_model.h): the published decoder loop over any
// coder with Scale, Remove and Normalize, and the updates every symbol takes, inline.
#ifndef TKA_CODEC_PPM_MODEL_DECODE_H
#define TKA_CODEC_PPM_MODEL_DECODE_H

namespace tka {

// The steps every symbol takes, inline; the rarer updates are in ppm_model.cpp.
TKA_HOT_INLINE void PpmModel::Update1First() {
  PpmContext* mc = Ctx(minContext_);
  prevSuccess_ = 2u * foundState_->freq >= mc->summFreq;
  runLength_ += static_cast<int32_t>(prevSuccess_);
  mc->summFreq = static_cast<uint16_t>(mc->summFreq + 4);
  foundState_->freq = static_cast<uint8_t>(foundState_->freq + 4);
  if (foundState_->freq > kPpmMaxFreq) Rescale();
  NextContext();
}

TKA_HOT_INLINE void PpmModel::Update1() {
  PpmContext* mc = Ctx(minContext_);
  PpmState* s = foundState_;
  s->freq = static_cast<uint8_t>(s->freq + 4);
  mc->summFreq = static_cast<uint16_t>(mc->summFreq + 4);
  if (s[0].freq > s[-1].freq) {
    const PpmState t = s[0];
    s[0] = s[-1];
    s[-1] = t;
    foundState_ = --s;
    if (s->freq > kPpmMaxFreq) Rescale();
  }
  NextContext();
}

TKA_HOT_INLINE void PpmModel::UpdateBin() {
  foundState_->freq = static_cast<uint8_t>(foundState_->freq + (foundState_->freq < 196));
  prevSuccess_ = 1;
  ++runLength_;
  NextContext();
}

TKA_HOT_INLINE uint16_t* PpmModel::BinProbability(PpmContext* c) {
  const PpmState* s = c->OneState();
  uint32_t column = ns2BinIndex_[Ctx(c->suffix)->numStats] + prevSuccess_ + c->flags +
                    ((static_cast<uint32_t>(runLength_) >> 26) & 0x20);
  if (column >= 64) {  // flags no context of a packer's model carries
    damaged_ = true;
    column &= 63;
  }
  return &binSumm_[ns2Index_[s->freq - 1]][column];
}

TKA_HOT_INLINE void PpmModel::BinaryHit(uint16_t* prob, PpmContext* c) {
  const uint32_t p = *prob;
  *prob = static_cast<uint16_t>(p + kPpmInterval - ((p + (1u << (kPpmPeriodBits - 2))) >> kPpmPeriodBits));
  foundState_ = c->OneState();
  UpdateBin();
}

template <class Coder>
TKA_HOT_INLINE int PpmModel::DecodeSymbol(Coder& coder) {
  PpmContext* mc = Ctx(minContext_);
  uint32_t numMasked;
  if (mc->numStats != 0) {
    PpmState* s = StatesOf(mc);
    const uint32_t total = mc->summFreq;
    const uint32_t count = coder.Scale(total);
    uint32_t high = s->freq;
    if (count < high) {
      coder.Remove(0, high);
      foundState_ = s;
      const int symbol = s->symbol;
      Update1First();
      coder.Normalize();
      return symbol;
    }
    prevSuccess_ = 0;
    for (uint32_t i = mc->numStats; i != 0; --i) {
      ++s;
      high += s->freq;
      if (high > count) {
        coder.Remove(high - s->freq, high);
        foundState_ = s;
        const int symbol = s->symbol;
        Update1();
        coder.Normalize();
        return symbol;
      }
    }
    // An escape; as published, so is a value at or past the total.
    coder.Remove(high, total);
    MaskAll(mc);
    numMasked = mc->numStats;
  } else {
    uint16_t* prob = BinProbability(mc);
    const uint32_t p = *prob;
    if (coder.Scale(kPpmBinTotal) < p) {
      coder.Remove(0, p);
      const int symbol = mc->OneState()->symbol;
      BinaryHit(prob, mc);
      coder.Normalize();
      return symbol;
    }
    coder.Remove(p, kPpmBinTotal);
    BinaryEscape(prob, mc);
    numMasked = 0;
  }

  // Down the suffixes to a context with a symbol not yet masked, coded there with an escape estimate.
  for (;;) {
    coder.Normalize();
    const uint8_t stamp = escCount_;
    do {
      ++orderFall_;
      const uint32_t suffix = mc->suffix;
      if (suffix == 0) {
        // Nothing is left to code: the caller's next symbol starts at the longest context again.
        minContext_ = maxContext_;
        return -1;
      }
      if (!InUnits(suffix)) {
        damaged_ = true;
        return kDamaged;
      }
      mc = Ctx(suffix);
    } while (mc->numStats == numMasked);
    minContext_ = Ref(mc);

    PpmState* candidates[256];
    uint32_t n = 0;
    uint32_t high = 0;
    const uint32_t wanted = mc->numStats - numMasked;
    PpmState* s = StatesOf(mc);
    for (PpmState* const last = s + mc->numStats; n != wanted; ++s) {
      if (s > last) {
        // Fewer symbols left than the counts say: masks kept from an escape out of order 0 in the middle
        // of the data, which no encoder follows with a symbol that needs them.
        damaged_ = true;
        return kDamaged;
      }
      if (charMask_[s->symbol] != stamp) {
        high += s->freq;
        candidates[n++] = s;
      }
    }
    uint32_t escFreq;
    PpmSee* see = EscapeEstimate(numMasked, &escFreq);
    const uint32_t total = escFreq + high;
    const uint32_t count = coder.Scale(total);
    if (count < high) {
      uint32_t k = 0;
      uint32_t low = 0;
      while (low + candidates[k]->freq <= count) low += candidates[k++]->freq;
      s = candidates[k];
      coder.Remove(low, low + s->freq);
      see->Update();
      foundState_ = s;
      const int symbol = s->symbol;
      Update2();
      coder.Normalize();
      return symbol;
    }
    if (count >= total) {
      damaged_ = true;
      return kDamaged;
    }
    coder.Remove(high, total);
    see->summ = static_cast<uint16_t>(see->summ + total);
    for (uint32_t k = 0; k < n; ++k) charMask_[candidates[k]->symbol] = stamp;
    numMasked = mc->numStats;
  }
}

}  // namespace tka

#endif
