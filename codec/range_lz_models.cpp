/*
 * Sets up and restarts the adaptive models of method 7. Create passes each model its parameters
 * and stops at the first refusal, so after false the later models are not set up. Reset then
 * restarts the same set without handing out storage again.
 */
#include "codec/range_lz_models.h"

namespace tka {

bool RangeLzModels::LengthModels::Create() {
  // Walks through offsetWords across all states without restarting: 508 words per state, 2032 in
  // all, so the Words results for the seven sizes must not add up to more than 508.
  uint32_t* words = offsetWords;
  for (uint32_t s = 0; s < kRlzStates; ++s) {
    if (!slot[s].Create(kRlzLengthSlots, kRlzLengthSlotIncrement, kRlzLengthSlotLimit)) return false;
    for (uint32_t k = 0; k < kRlzOffsetSlots; ++k) {
      // Index k stands for length slot k + 2: k = 6 is slot 8, whose 128 symbols cover 130 to 257,
      // the last being the escape.
      if (!offset[s][k].Create(kRlzOffsetSymbols[k], kRlzOffsetIncrement[k], kRlzOffsetLimit, words)) return false;
      words += FrequencyModel::Words(kRlzOffsetSymbols[k]);
    }
  }
  return true;
}

void RangeLzModels::LengthModels::Reset() {
  for (uint32_t s = 0; s < kRlzStates; ++s) {
    slot[s].Reset();
    for (uint32_t k = 0; k < kRlzOffsetSlots; ++k) offset[s][k].Reset();
  }
}

bool RangeLzModels::Create() {
  for (BitModel& m : isMatch) {
    if (!m.Create(kRlzBitIncrement, kRlzBitLimit)) return false;
  }
  for (BitModel& m : isRep) {
    if (!m.Create(kRlzBitIncrement, kRlzBitLimit)) return false;
  }
  for (uint32_t s = 0; s < kRlzStates; ++s) {
    if (!repKind[s].Create(kRlzRepKinds, kRlzRepKindIncrement, kRlzRepKindLimit)) return false;
  }
  for (uint32_t c = 0; c < kRlzLengthClasses; ++c) {
    if (!distanceSlot[c].Create(kRlzDistanceSlots, kRlzDistanceSlotIncrement, kRlzDistanceSlotLimit)) return false;
  }
  return literalsA.Create(kRlzLiteralAIncrement, kRlzLiteralLimit) &&
         literalsB.Create(kRlzLiteralBIncrement, kRlzLiteralLimit) && matchLength.Create() && repLength.Create() &&
         distanceLowBits.Create(kRlzLowBitsSymbols, kRlzLowBitsIncrement, kRlzLowBitsLimit);
}

// A model added to Create belongs here too, or its statistics would carry over into the next
// non-solid entry.
void RangeLzModels::Reset() {
  for (BitModel& m : isMatch) m.Reset();
  for (BitModel& m : isRep) m.Reset();
  literalsA.Reset();
  literalsB.Reset();
  for (uint32_t s = 0; s < kRlzStates; ++s) repKind[s].Reset();
  matchLength.Reset();
  repLength.Reset();
  for (uint32_t c = 0; c < kRlzLengthClasses; ++c) distanceSlot[c].Reset();
  distanceLowBits.Reset();
}

}  // namespace tka
