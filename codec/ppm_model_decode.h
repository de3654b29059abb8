// The decoding step of the PPM model (included by codec/ppm_model.h): the published decoder loop over any
// coder with Scale, Remove and Normalize.
#ifndef TKA_CODEC_PPM_MODEL_DECODE_H
#define TKA_CODEC_PPM_MODEL_DECODE_H

namespace tka {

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
