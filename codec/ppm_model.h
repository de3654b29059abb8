// The PPM model of method 6: the published PPMd algorithm, variant I, revision 1 (order-N contexts with
// information inheritance, secondary escape estimation, binary contexts), with its unit sub-allocator
// inside one memory block. Restoration on exhausted memory is always a restart. The decoder and the
// packer drive the same model: the decoding step below, the encoding step in packer/ppm_symbol_encoder.h,
// each a template over its range coder, so that a coder with another bottom (the one published with the
// algorithm) runs the same model code.
//
// All references inside the block are 32-bit offsets from its start (0 is none), so the model behaves the
// same in 32- and 64-bit builds. The block is laid out as published: the text area from offset 0, the unit
// area (units of 12 bytes) in its last (size / 96) * 84 bytes.
//
// Dependencies: platform/memory (the block).
// Interface: Reserve the block, Start (or StartSoft), then one DecodeSymbol per byte.
#ifndef TKA_CODEC_PPM_MODEL_H
#define TKA_CODEC_PPM_MODEL_H

#include <stdint.h>

#include "codec/range_decoder.h"  // TKA_HOT_INLINE

#if defined(__GNUC__)
#define TKA_PPM_ALIAS __attribute__((may_alias))
#else
#define TKA_PPM_ALIAS
#endif

namespace tka {

const uint32_t kPpmMaxOrder = 255;
const uint32_t kPpmUnitSize = 12;
const uint32_t kPpmSizeClasses = 38;
const uint32_t kPpmMaxFreq = 124;
const uint32_t kPpmBinTotalBits = 14;  // binary contexts code against a total of 2^14
const uint32_t kPpmBinTotal = 1u << kPpmBinTotalBits;
const uint32_t kPpmPeriodBits = 7;
const uint32_t kPpmInterval = 1u << 7;

// A symbol with its frequency and successor (a context, or a position in the text area).
struct TKA_PPM_ALIAS PpmState {
  uint8_t symbol;
  uint8_t freq;
  uint16_t successorLow;
  uint16_t successorHigh;

  uint32_t Successor() const { return successorLow | (static_cast<uint32_t>(successorHigh) << 16); }
  void SetSuccessor(uint32_t v) {
    successorLow = static_cast<uint16_t>(v);
    successorHigh = static_cast<uint16_t>(v >> 16);
  }
};

// One unit. numStats is the symbol count minus 1; a context of one symbol (binary) keeps its state in
// place of summFreq and stats.
struct TKA_PPM_ALIAS PpmContext {
  uint8_t numStats;
  uint8_t flags;  // 0x04 rescaled, 0x08 a symbol >= 0x40, 0x10 made after a symbol >= 0x40
  uint16_t summFreq;
  uint32_t stats;
  uint32_t suffix;

  PpmState* OneState() { return reinterpret_cast<PpmState*>(&summFreq); }
};

// A secondary escape estimate.
struct PpmSee {
  uint16_t summ;
  uint8_t shift;
  uint8_t count;

  uint32_t Mean() {
    const uint32_t r = summ >> shift;
    summ = static_cast<uint16_t>(summ - r);
    return r + (r == 0);
  }
  void Update() {
    if (shift < kPpmPeriodBits && --count == 0) {
      summ = static_cast<uint16_t>(summ * 2);
      count = static_cast<uint8_t>(3 << shift++);
    }
  }
};

static_assert(sizeof(PpmState) == 6, "a state is 6 bytes");
static_assert(sizeof(PpmContext) == kPpmUnitSize, "a context is one unit");

class PpmModel {
 public:
  // The value DecodeSymbol gives for data no encoder wrote.
  static const int kDamaged = -2;

  PpmModel();
  ~PpmModel();

  // The memory block of `bytes`: kept when it has that size already, else replaced. False when the
  // machine cannot give it (the model then has no block).
  bool Reserve(uint32_t bytes);
  void Release();
  uint32_t BlockSize() const { return size_; }

  // The published start: a new model of maxOrder (2..255) in the whole block, all 256 symbols at order 0.
  void Start(uint32_t maxOrder);
  // The published start with an order below 2: the model goes on as it is, with the masks cleared, the
  // escape counter reset and the order fall taken again from the depth of the longest context.
  void StartSoft();

  // One symbol: 0-255, -1 for an escape out of the order-0 context, kDamaged for a value the model's
  // total does not hold. Coder: Scale(total) (Range /= total, the value in those units), Remove(low, high)
  // and Normalize(), as RangeDecoder.
  template <class Coder>
  int DecodeSymbol(Coder& coder);

  // True once a reference left the block (a model no encoder made); the decoder then ends the entry.
  bool Damaged() const { return damaged_; }

 private:
  template <class Coder>
  friend bool EncodePpmSymbol(PpmModel& model, Coder& coder, int symbol);

  PpmContext* Ctx(uint32_t ref) const { return reinterpret_cast<PpmContext*>(base_ + ref); }
  PpmState* StatesOf(const PpmContext* c) const { return reinterpret_cast<PpmState*>(base_ + c->stats); }
  uint32_t Ref(const void* p) const { return static_cast<uint32_t>(static_cast<const uint8_t*>(p) - base_); }
  uint32_t UnitsOf(uint32_t index) const { return indexUnits_[index]; }
  uint32_t IndexOf(uint32_t units) const { return unitsIndex_[units - 1]; }

  // The sub-allocator.
  void InsertNode(uint32_t at, uint32_t index);
  uint32_t RemoveNode(uint32_t index);
  void SplitBlock(uint32_t at, uint32_t oldIndex, uint32_t newIndex);
  void GlueFreeBlocks();
  uint32_t AllocUnitsRare(uint32_t index);
  uint32_t AllocUnits(uint32_t index);
  uint32_t AllocContext();
  uint32_t ShrinkUnits(uint32_t at, uint32_t oldUnits, uint32_t newUnits);

  // The model.
  void Restart();
  void Rescale();
  void UpdateModel();
  uint32_t CreateSuccessors(bool skip, PpmState* s1, PpmContext* c);
  uint32_t ReduceOrder(PpmState* s1, PpmContext* c);
  void NextContext();
  void Update1();
  void Update1First();
  void UpdateBin();
  void Update2();
  uint16_t* BinProbability(PpmContext* c);
  // The outcomes of a binary context, after the coder took them.
  void BinaryHit(uint16_t* prob, PpmContext* c);
  void BinaryEscape(uint16_t* prob, PpmContext* c);
  // Every symbol of a context escaped from is masked for the suffixes.
  void MaskAll(PpmContext* c);
  PpmSee* EscapeEstimate(uint32_t numMasked, uint32_t* escFreq);
  bool InUnits(uint32_t ref) const { return ref >= unitsStart_ && ref <= size_ - kPpmUnitSize; }
  // The escape counter stamps masked symbols; when it wraps the stamps are cleared.
  void NextEscapeStamp();
  void ClearMasks();

  uint8_t* base_;
  uint32_t size_;
  bool damaged_;

  // Sub-allocator state (offsets).
  uint32_t text_;
  uint32_t unitsStart_;
  uint32_t loUnit_;
  uint32_t hiUnit_;
  uint32_t glueCount_;
  uint32_t freeList_[kPpmSizeClasses];

  // Model state.
  uint32_t minContext_;
  uint32_t maxContext_;
  PpmState* foundState_;
  uint32_t maxOrder_;
  int32_t orderFall_;
  int32_t runLength_;
  int32_t initRunLength_;
  uint32_t prevSuccess_;
  uint32_t initEsc_;
  uint8_t escCount_;
  uint8_t charMask_[256];
  uint16_t binSumm_[25][64];
  PpmSee see_[24][32];
  PpmSee dummySee_;

  // Fixed tables.
  uint8_t indexUnits_[kPpmSizeClasses];
  uint8_t unitsIndex_[128];
  uint8_t ns2BinIndex_[256];
  uint8_t ns2Index_[260];
};

}  // namespace tka

#include "codec/ppm_model_decode.h"

#endif
