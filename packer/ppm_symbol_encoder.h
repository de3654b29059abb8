// The encoding step of the PPM model: the mirror of PpmModel::DecodeSymbol over any coder with
// Encode(start, size, total) (RangeEncoder, or a coder with another bottom), adapting the model by the
// same update functions the decoder calls.
#ifndef TKA_PACKER_PPM_SYMBOL_ENCODER_H
#define TKA_PACKER_PPM_SYMBOL_ENCODER_H

#include <stdint.h>

#include "codec/ppm_model.h"

namespace tka {

// Codes `symbol` (0-255), or with -1 the escape out of the order-0 context. False when the symbol cannot
// be coded (a model whose order-0 context lost it) or the model is damaged.
template <class Coder>
bool EncodePpmSymbol(PpmModel& m, Coder& coder, int symbol) {
  PpmContext* mc = m.Ctx(m.minContext_);
  uint32_t numMasked;
  if (mc->numStats != 0) {
    PpmState* s = m.StatesOf(mc);
    const uint32_t total = mc->summFreq;
    if (s->symbol == symbol) {
      coder.Encode(0, s->freq, total);
      m.foundState_ = s;
      m.Update1First();
      return !m.damaged_;
    }
    m.prevSuccess_ = 0;
    uint32_t low = s->freq;
    for (uint32_t i = mc->numStats; i != 0; --i) {
      ++s;
      if (s->symbol == symbol) {
        coder.Encode(low, s->freq, total);
        m.foundState_ = s;
        m.Update1();
        return !m.damaged_;
      }
      low += s->freq;
    }
    coder.Encode(low, total - low, total);
    m.MaskAll(mc);
    numMasked = mc->numStats;
  } else {
    uint16_t* prob = m.BinProbability(mc);
    const uint32_t p = *prob;
    if (mc->OneState()->symbol == symbol) {
      coder.Encode(0, p, kPpmBinTotal);
      m.BinaryHit(prob, mc);
      return !m.damaged_;
    }
    coder.Encode(p, kPpmBinTotal - p, kPpmBinTotal);
    m.BinaryEscape(prob, mc);
    numMasked = 0;
  }

  for (;;) {
    const uint8_t stamp = m.escCount_;
    do {
      ++m.orderFall_;
      if (mc->suffix == 0) {
        m.minContext_ = m.maxContext_;
        return symbol < 0;
      }
      mc = m.Ctx(mc->suffix);
    } while (mc->numStats == numMasked);
    m.minContext_ = m.Ref(mc);

    uint32_t high = 0;
    uint32_t low = 0;
    PpmState* found = nullptr;
    PpmState* s = m.StatesOf(mc);
    for (uint32_t i = 0; i <= mc->numStats; ++i, ++s) {
      if (m.charMask_[s->symbol] == stamp) continue;
      if (s->symbol == symbol) {
        found = s;
        low = high;
      }
      high += s->freq;
    }
    uint32_t escFreq;
    PpmSee* see = m.EscapeEstimate(numMasked, &escFreq);
    const uint32_t total = escFreq + high;
    if (found != nullptr) {
      coder.Encode(low, found->freq, total);
      see->Update();
      m.foundState_ = found;
      m.Update2();
      return !m.damaged_;
    }
    coder.Encode(high, escFreq, total);
    see->summ = static_cast<uint16_t>(see->summ + total);
    s = m.StatesOf(mc);
    for (uint32_t i = 0; i <= mc->numStats; ++i) m.charMask_[s[i].symbol] = stamp;
    numMasked = mc->numStats;
  }
}

}  // namespace tka

#endif
