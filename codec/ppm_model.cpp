/*
 * Keeps an adaptive context model in one memory block and updates it after each coded symbol. Text
 * grows up from offset 0, and fixed-size units above unitsStart_ hold contexts and their state
 * arrays, so comparing a state's successor with unitsStart_ tells a text position from a context.
 * A hit goes through Update1First, Update1 or UpdateBin to NextContext, which either steps
 * straight to a ready context or calls UpdateModel; a symbol found after escapes goes through
 * Update2. References are offsets from base_, with 0 meaning none. When memory runs out, Restart
 * rebuilds the whole model, so pointers held across an update may be stale.
 */
#include "codec/ppm_model.h"

#include <string.h>

#include "platform/memory.h"

namespace tka {

namespace {

// A free block of the sub-allocator: the stamp lies where a context keeps numStats and flags, which
// never read as all ones, so merging can tell free units from used ones.
struct TKA_PPM_ALIAS FreeNode {
  // The node is written over the start of the free block itself. next is an offset from base_, 0
  // at the end of a list; units drops to 0 while GlueFreeBlocks runs, to mark a block swallowed by
  // its neighbour.
  uint32_t stamp;
  uint32_t next;
  uint32_t units;
};
const uint32_t kFreeStamp = 0xFFFFFFFFu;

const uint16_t kInitBinEscape[8] = {0x3CDD, 0x1F3F, 0x59BF, 0x48F3, 0x64A1, 0x5ABC, 0x6632, 0x6051};

// Contexts of at most this frequency hand their suffix a share of the update.
const uint32_t kSuffixUpdateLimit = kPpmMaxFreq / 4;

void SwapStates(PpmState* a, PpmState* b) {
  const PpmState t = *a;
  *a = *b;
  *b = t;
}

}  // namespace

PpmModel::PpmModel()
    : base_(nullptr),
      size_(0),
      damaged_(false),
      text_(0),
      unitsStart_(0),
      loUnit_(0),
      hiUnit_(0),
      glueCount_(0),
      minContext_(0),
      maxContext_(0),
      foundState_(nullptr),
      maxOrder_(0),
      orderFall_(0),
      runLength_(0),
      initRunLength_(0),
      prevSuccess_(0),
      initEsc_(0),
      escCount_(1) {
  memset(freeList_, 0, sizeof(freeList_));
  memset(charMask_, 0, sizeof(charMask_));
  memset(binSumm_, 0, sizeof(binSumm_));
  memset(see_, 0, sizeof(see_));
  // Size classes: 1, 2, 3, 4, then steps of 2, 3 and 4 units, four classes each, up to 128 units.
  uint32_t units = 0;
  // Entry n - 1 of unitsIndex_ is the smallest class that holds n units. A need of 5 units reads
  // entry 4, which gives class 4, and indexUnits_[4] is 6, so one unit of that block is spare.
  for (uint32_t i = 0; i < kPpmSizeClasses; ++i) {
    uint32_t step = i >= 12 ? 4 : (i >> 2) + 1;
    do {
      unitsIndex_[units++] = static_cast<uint8_t>(i);
    } while (--step != 0);
    indexUnits_[i] = static_cast<uint8_t>(units);
  }
  // The suffix's symbol count in four classes, for the binary contexts.
  ns2BinIndex_[0] = 0;
  // The index is numStats, which is the symbol count less one. Values go up in twos so that
  // BinProbability can add prevSuccess_ in the lowest bit.
  ns2BinIndex_[1] = 2;
  memset(ns2BinIndex_ + 2, 4, 9);
  memset(ns2BinIndex_ + 11, 6, 256 - 11);
  // Frequencies and counts quantised: 0-4 as they are, then runs of growing length.
  uint32_t i = 0;
  for (; i < 5; ++i) ns2Index_[i] = static_cast<uint8_t>(i);
  // Entry 5 gets 5, entries 6 and 7 get 6, entries 8 to 10 get 7, entries 11 to 14 get 8: each new
  // value lasts one entry longer than the last.
  for (uint32_t m = i, run = 1; i < sizeof(ns2Index_); ++i) {
    ns2Index_[i] = static_cast<uint8_t>(m);
    if (--run == 0) run = ++m - 4;
  }
  // EscapeEstimate hands this one out for a context that holds all 256 symbols, in place of an
  // entry of see_.
  dummySee_.summ = 0;
  dummySee_.shift = kPpmPeriodBits;
  dummySee_.count = 64;
}

PpmModel::~PpmModel() { Release(); }

// A block of the same size is kept with its old contents, so Start must follow before the model is
// used. On failure the old block is already gone and size_ is 0.
bool PpmModel::Reserve(uint32_t bytes) {
  if (base_ != nullptr && size_ == bytes) return true;
  Release();
  // Taken zeroed for the same reason as the LZ window: on some platforms such blocks come as fewer,
  // larger pages, which the model's scattered references need.
  base_ = static_cast<uint8_t*>(AlignedAllocZeroed(bytes));
  if (base_ == nullptr) return false;
  size_ = bytes;
  return true;
}

void PpmModel::Release() {
  AlignedFree(base_);
  base_ = nullptr;
  size_ = 0;
}

// --- The sub-allocator ------------------------------------------------------------------------------------

void PpmModel::InsertNode(uint32_t at, uint32_t index) {
  // These writes destroy the first bytes of the block, so whatever it held must be copied out
  // before it is freed.
  FreeNode* node = reinterpret_cast<FreeNode*>(base_ + at);
  node->stamp = kFreeStamp;
  node->next = freeList_[index];
  node->units = UnitsOf(index);
  freeList_[index] = at;
}

// The list must not be empty: callers test freeList_[index] first, since offset 0 would be read as
// a node.
uint32_t PpmModel::RemoveNode(uint32_t index) {
  const uint32_t at = freeList_[index];
  freeList_[index] = reinterpret_cast<FreeNode*>(base_ + at)->next;
  return at;
}

// The tail of a block of class oldIndex beyond the first UnitsOf(newIndex) units goes to the free lists.
void PpmModel::SplitBlock(uint32_t at, uint32_t oldIndex, uint32_t newIndex) {
  const uint32_t rest = UnitsOf(oldIndex) - UnitsOf(newIndex);
  at += UnitsOf(newIndex) * kPpmUnitSize;
  uint32_t i = IndexOf(rest);
  // When no class matches the rest exactly, it is cut into the next smaller class and a remainder
  // of 1 to 3 units, whose class is its size less one. Cutting 28 units to 15 leaves 13: a block
  // of 12 (class 7) and one of 1 (class 0).
  if (UnitsOf(i) != rest) {
    const uint32_t k = UnitsOf(--i);
    InsertNode(at + k * kPpmUnitSize, rest - k - 1);
  }
  InsertNode(at, i);
}

// Merges free blocks that lie next to each other and sorts the results into the free lists again.
void PpmModel::GlueFreeBlocks() {
  // AllocUnitsRare counts this down each time it turns to the text area, so the costly merge runs
  // again only after 8192 such turns.
  glueCount_ = 1u << 13;
  // The order-0 context sits in the top unit and ends every run of free units; the gap between the two
  // unit ends needs a mark of its own.
  if (loUnit_ != hiUnit_) reinterpret_cast<FreeNode*>(base_ + loUnit_)->stamp = 0;

  uint32_t head = 0;
  // The first pass threads the free blocks of every class into one chain through their own next
  // fields, growing each over the free blocks that directly follow it.
  uint32_t* link = &head;
  for (uint32_t i = 0; i < kPpmSizeClasses; ++i) {
    uint32_t next = freeList_[i];
    freeList_[i] = 0;
    while (next != 0) {
      FreeNode* node = reinterpret_cast<FreeNode*>(base_ + next);
      if (node->units != 0) {
        *link = next;
        link = &node->next;
        for (;;) {
          FreeNode* after = reinterpret_cast<FreeNode*>(base_ + next + node->units * kPpmUnitSize);
          if (after->stamp != kFreeStamp) break;
          node->units += after->units;
          after->units = 0;
        }
      }
      // Still the old class link: this node's next is rewritten only once a later live block is
      // found, or when the chain is closed.
      next = node->next;
    }
  }
  *link = 0;

  while (head != 0) {
    uint32_t at = head;
    FreeNode* node = reinterpret_cast<FreeNode*>(base_ + at);
    // Read before InsertNode reuses the same bytes for the class lists.
    head = node->next;
    uint32_t units = node->units;
    // A block can be chained first and swallowed later by one that lies below it, so the second
    // pass has to skip it here.
    if (units == 0) continue;
    // A merged run may exceed the largest class. 270 units become two blocks of 128 and a rest of
    // 14, which is then cut into 12 and 2.
    for (; units > 128; units -= 128, at += 128 * kPpmUnitSize) InsertNode(at, kPpmSizeClasses - 1);
    uint32_t i = IndexOf(units);
    if (UnitsOf(i) != units) {
      const uint32_t k = UnitsOf(--i);
      InsertNode(at + k * kPpmUnitSize, units - k - 1);
    }
    InsertNode(at, i);
  }
}

// The last resorts, in order: merge if the countdown is at 0 (as it is after Restart), split a
// larger free block, then lower unitsStart_ into the text area. A result of 0 means exhausted, and
// it is unambiguous because offset 0 belongs to the text.
uint32_t PpmModel::AllocUnitsRare(uint32_t index) {
  if (glueCount_ == 0) {
    GlueFreeBlocks();
    if (freeList_[index] != 0) return RemoveNode(index);
  }
  uint32_t i = index;
  do {
    if (++i == kPpmSizeClasses) {
      // No larger free block: take the units from the top of the text area.
      const uint32_t bytes = UnitsOf(index) * kPpmUnitSize;
      --glueCount_;
      // The strict comparison keeps unitsStart_ above text_, so text positions and units stay
      // distinguishable.
      if (unitsStart_ - text_ > bytes) {
        unitsStart_ -= bytes;
        return unitsStart_;
      }
      return 0;
    }
  } while (freeList_[i] == 0);
  const uint32_t at = RemoveNode(i);
  SplitBlock(at, i, index);
  return at;
}

uint32_t PpmModel::AllocUnits(uint32_t index) {
  if (freeList_[index] != 0) return RemoveNode(index);
  const uint32_t bytes = UnitsOf(index) * kPpmUnitSize;
  if (bytes <= hiUnit_ - loUnit_) {
    const uint32_t at = loUnit_;
    loUnit_ += bytes;
    return at;
  }
  return AllocUnitsRare(index);
}

uint32_t PpmModel::AllocContext() {
  // Contexts come down from the top of the gap while AllocUnits takes state arrays from its
  // bottom. Both move by whole units, so unequal ends mean at least one unit is left.
  if (hiUnit_ != loUnit_) return hiUnit_ -= kPpmUnitSize;
  if (freeList_[0] != 0) return RemoveNode(0);
  return AllocUnitsRare(0);
}

// The result may be a different offset: the caller must store it and fetch its state pointers
// again. Moving into a free block of the right class is preferred because it leaves the old block
// whole instead of splitting it.
uint32_t PpmModel::ShrinkUnits(uint32_t at, uint32_t oldUnits, uint32_t newUnits) {
  const uint32_t i0 = IndexOf(oldUnits);
  const uint32_t i1 = IndexOf(newUnits);
  if (i0 == i1) return at;
  if (freeList_[i1] != 0) {
    const uint32_t to = RemoveNode(i1);
    memcpy(base_ + to, base_ + at, newUnits * kPpmUnitSize);
    InsertNode(at, i0);
    return to;
  }
  SplitBlock(at, i0, i1);
  return at;
}

// --- Starting -------------------------------------------------------------------------------------------

void PpmModel::ClearMasks() { memset(charMask_, 0, sizeof(charMask_)); }

// Needs a block from Reserve. Restart leaves damaged_ alone, so damage noticed during an update
// survives the restart that follows it; it is cleared here.
void PpmModel::Start(uint32_t maxOrder) {
  maxOrder_ = maxOrder;
  escCount_ = 1;
  damaged_ = false;
  Restart();
}

// Continues with the contexts as they are. orderFall_ becomes maxOrder_ less the number of suffix
// links below maxContext_: with maxOrder_ 6 and 4 links it is 2.
void PpmModel::StartSoft() {
  ClearMasks();
  escCount_ = 1;
  orderFall_ = static_cast<int32_t>(maxOrder_);
  PpmContext* c = Ctx(maxContext_);
  while (c->suffix != 0) {
    --orderFall_;
    c = Ctx(c->suffix);
  }
  foundState_ = StatesOf(c);
  minContext_ = maxContext_;
}

// The whole block afresh: the order-0 context with every symbol once, and the estimates as published.
void PpmModel::Restart() {
  ClearMasks();
  memset(freeList_, 0, sizeof(freeList_));
  text_ = 0;
  hiUnit_ = size_;
  // About an eighth of the block is left for text. Dividing before multiplying by 7 makes the unit
  // area a whole number of units, which the allocator's arithmetic relies on.
  loUnit_ = unitsStart_ = hiUnit_ - size_ / 8 / kPpmUnitSize * 7 * kPpmUnitSize;
  glueCount_ = 0;

  orderFall_ = static_cast<int32_t>(maxOrder_);
  // Starts below zero, deeper for higher orders but limited: maxOrder_ 6 gives -7, and 12 or more
  // gives -13. BinProbability looks only at the sign.
  runLength_ = initRunLength_ = -static_cast<int32_t>(maxOrder_ < 12 ? maxOrder_ : 12) - 1;
  prevSuccess_ = 0;

  hiUnit_ -= kPpmUnitSize;
  minContext_ = maxContext_ = hiUnit_;
  PpmContext* root = Ctx(hiUnit_);
  root->suffix = 0;
  // numStats is the symbol count less one, so 256 symbols fit in a byte. The total of 257 leaves 1
  // for the escape.
  root->numStats = 255;
  root->flags = 0;
  root->summFreq = 256 + 1;
  root->stats = loUnit_;
  PpmState* s = StatesOf(root);
  loUnit_ += 128 * kPpmUnitSize;
  for (uint32_t i = 0; i < 256; ++i) {
    s[i].symbol = static_cast<uint8_t>(i);
    s[i].freq = 1;
    s[i].SetSuccessor(0);
  }
  foundState_ = s;

  // i stops one past the last index quantised to m, so row 0 divides by 2 and row 5 by 7: the more
  // often a lone symbol was seen, the smaller the initial escape share.
  for (uint32_t i = 0, m = 0; m < 25; ++m) {
    while (ns2Index_[i] == m) ++i;
    for (uint32_t k = 0; k < 8; ++k) {
      const uint16_t value = static_cast<uint16_t>(kPpmBinTotal - kInitBinEscape[k] / (i + 1));
      for (uint32_t r = 0; r < 64; r += 8) binSumm_[m][k + r] = value;
    }
  }
  // Row m serves the quantised value m + 3, the lowest EscapeEstimate can look up. Rows 0 to 3
  // start from 7, 9, 11 and 15, scaled by the shift.
  for (uint32_t i = 0, m = 0; m < 24; ++m) {
    while (ns2Index_[i + 3] == m + 3) ++i;
    for (uint32_t k = 0; k < 32; ++k) {
      PpmSee& see = see_[m][k];
      see.shift = kPpmPeriodBits - 4;
      see.summ = static_cast<uint16_t>((2 * i + 5) << see.shift);
      see.count = 7;
    }
  }
}

// --- Adaptation -----------------------------------------------------------------------------------------

void PpmModel::Rescale() {
  // Halves the frequencies of minContext_. The found state goes to the front first, the others are
  // sorted in behind it, and states that fall to 0 are dropped.
  PpmContext* mc = Ctx(minContext_);
  PpmState* stats = StatesOf(mc);
  PpmState* s = foundState_;
  {
    const PpmState found = *s;
    for (; s != stats; --s) s[0] = s[-1];
    *s = found;
  }
  // The total less every old frequency leaves the escape's share; the loop below takes off the
  // rest one by one.
  uint32_t escFreq = mc->summFreq - s->freq;
  s->freq = static_cast<uint8_t>(s->freq + 4);
  // Rounds up unless orderFall_ is 0. A frequency of 1 therefore stays 1 in the first case and
  // becomes 0, to be dropped, in the second.
  const uint32_t adder = orderFall_ != 0;
  s->freq = static_cast<uint8_t>((s->freq + adder) >> 1);
  uint32_t sumFreq = s->freq;

  uint32_t i = mc->numStats;
  do {
    escFreq -= (++s)->freq;
    s->freq = static_cast<uint8_t>((s->freq + adder) >> 1);
    sumFreq += s->freq;
    if (s[0].freq > s[-1].freq) {
      // Keep the states sorted by frequency.
      PpmState* to = s;
      const PpmState moved = *to;
      do {
        to[0] = to[-1];
      } while (--to != stats && moved.freq > to[-1].freq);
      *to = moved;
    }
  } while (--i != 0);

  // The states are sorted, so zeros gather at the end and testing the last one is enough. i is 0
  // here and counts them, and each dropped symbol adds 1 to the escape's share.
  if (s->freq == 0) {
    const uint32_t numStats = mc->numStats;
    do {
      ++i;
    } while ((--s)->freq == 0);
    escFreq += i;
    mc->numStats = static_cast<uint8_t>(mc->numStats - i);
    if (mc->numStats == 0) {
      // One survivor moves into the context itself. It is copied first because InsertNode
      // overwrites the start of the array it lies in.
      PpmState only = *stats;
      only.freq = static_cast<uint8_t>((2 * only.freq + escFreq - 1) / escFreq);
      if (only.freq > kPpmMaxFreq / 3) only.freq = kPpmMaxFreq / 3;
      InsertNode(mc->stats, IndexOf((numStats + 2) >> 1));
      mc->flags = static_cast<uint8_t>((mc->flags & 0x10) + 0x08 * (only.symbol >= 0x40));
      foundState_ = mc->OneState();
      *foundState_ = only;
      return;
    }
    // Two states fill a unit: numStats 4 means 5 states, and (4 + 2) >> 1 gives 3 units.
    const uint32_t n0 = (numStats + 2) >> 1;
    const uint32_t n1 = (mc->numStats + 2u) >> 1;
    if (n0 != n1) mc->stats = ShrinkUnits(mc->stats, n0, n1);
    // The symbols that stayed decide the flag again.
    uint32_t flags = mc->flags & ~0x08u;
    PpmState* t = StatesOf(mc);
    for (uint32_t k = 0; k <= mc->numStats; ++k) flags |= 0x08 * (t[k].symbol >= 0x40);
    mc->flags = static_cast<uint8_t>(flags);
  }
  mc->summFreq = static_cast<uint16_t>(sumFreq + escFreq - (escFreq >> 1));
  mc->flags |= 0x04;
  // ShrinkUnits may have moved the array, so the old pointer cannot be kept; the found state is at
  // its front.
  foundState_ = StatesOf(mc);
}

// Builds the contexts the found symbol leads to, from c (or from the state s1 of its suffix) up to the
// longest one: 0 when the memory is exhausted.
uint32_t PpmModel::CreateSuccessors(bool skip, PpmState* s1, PpmContext* c) {
  // A text position here. States down the suffixes that share it are collected until one leads
  // elsewhere, to a real context, or the suffixes end; each collected state then gets a one-symbol
  // context predicting the text byte at that position. With skip the caller sets the found state's
  // successor itself.
  const uint32_t upBranch = foundState_->Successor();
  PpmState* pending[kPpmMaxOrder + 1];
  uint32_t count = 0;
  if (!skip) pending[count++] = foundState_;

  const uint8_t symbol = foundState_->symbol;
  while (c->suffix != 0) {
    c = Ctx(c->suffix);
    PpmState* s;
    // UpdateModel has already located and raised this state in the first suffix, so it is neither
    // searched for nor raised again.
    if (s1 != nullptr) {
      s = s1;
      s1 = nullptr;
    } else if (c->numStats != 0) {
      for (s = StatesOf(c); s->symbol != symbol; ++s) {
      }
      if (s->freq < kPpmMaxFreq - 9) {
        ++s->freq;
        ++c->summFreq;
      }
    } else {
      s = c->OneState();
      s->freq = static_cast<uint8_t>(s->freq + ((Ctx(c->suffix)->numStats == 0) & (s->freq < 24)));
    }
    const uint32_t successor = s->Successor();
    if (successor != upBranch) {
      c = Ctx(successor);
      if (count == 0) return successor;
      break;
    }
    if (count > kPpmMaxOrder) {  // deeper than any order: not a model an encoder made
      damaged_ = true;
      return 0;
    }
    pending[count++] = s;
  }
  if (count == 0) return Ref(c);

  PpmState up;
  up.symbol = base_[upBranch];
  up.SetSuccessor(upBranch + 1);
  const uint8_t flags = static_cast<uint8_t>(0x10 * (symbol >= 0x40) + 0x08 * (up.symbol >= 0x40));
  if (c->numStats == 0) {
    up.freq = c->OneState()->freq;
  } else {
    PpmState* s = StatesOf(c);
    while (s->symbol != up.symbol) ++s;
    const uint32_t cf = s->freq - 1u;
    uint32_t s0 = c->summFreq - c->numStats - cf;
    if (s0 == 0) s0 = 1;  // (a total always holds more than its symbols)
    // Derives the new frequency from the symbol's weight in c. Frequency 5, total 20 and numStats
    // 3 give cf 4 and s0 13, so the result is 2; frequency 11 gives cf 10 and s0 7, so it is 1 +
    // 21 / 7 = 4.
    up.freq = static_cast<uint8_t>(1 + (2 * cf <= s0 ? (5 * cf > s0) : (cf + 2 * s0 - 3) / s0));
  }

  // Built from the shortest context to the longest, since each needs the one before as its suffix.
  // A failure midway leaves a partial chain, which the callers discard through Restart.
  do {
    const uint32_t at = AllocContext();
    if (at == 0) return 0;
    PpmContext* child = Ctx(at);
    child->numStats = 0;
    child->flags = flags;
    *child->OneState() = up;
    child->suffix = Ref(c);
    pending[--count]->SetSuccessor(at);
    c = child;
  } while (count != 0);
  return Ref(c);
}

// The found symbol had no successor: point the states down the suffixes at the text until one has a
// context, and make that the next context. 0 when the memory is exhausted.
uint32_t PpmModel::ReduceOrder(PpmState* s1, PpmContext* c) {
  PpmContext* const start = c;
  // UpdateModel has just stored the symbol, so this is the position of the byte that will follow
  // it.
  const uint32_t upBranch = text_;
  const uint8_t symbol = foundState_->symbol;
  foundState_->SetSuccessor(upBranch);
  ++orderFall_;

  PpmState* s;
  for (;;) {
    if (s1 != nullptr) {
      c = Ctx(c->suffix);
      s = s1;
      s1 = nullptr;
    } else {
      if (c->suffix == 0) return Ref(c);
      c = Ctx(c->suffix);
      if (c->numStats != 0) {
        s = StatesOf(c);
        while (s->symbol != symbol) ++s;
        if (s->freq < kPpmMaxFreq - 9) {
          s->freq = static_cast<uint8_t>(s->freq + 2);
          c->summFreq = static_cast<uint16_t>(c->summFreq + 2);
        }
      } else {
        s = c->OneState();
        s->freq = static_cast<uint8_t>(s->freq + (s->freq < 32));
      }
    }
    if (s->Successor() != 0) break;
    s->SetSuccessor(upBranch);
    ++orderFall_;
  }

  // Still a text position, so its context has to be built now. CreateSuccessors works from
  // foundState_, which is why it is swapped for the call and put back.
  if (s->Successor() <= upBranch) {
    PpmState* const found = foundState_;
    foundState_ = s;
    s->SetSuccessor(CreateSuccessors(false, nullptr, c));
    foundState_ = found;
  }
  // orderFall_ will reach 0 in UpdateModel, so the found state can take the context directly. The
  // stored byte is then not needed and is taken back here, because UpdateModel takes it back only
  // when the two contexts differ.
  if (orderFall_ == 1 && Ref(start) == maxContext_) {
    foundState_->SetSuccessor(s->Successor());
    --text_;
  }
  return s->Successor();
}

// Teaches the model the found symbol: raises it in the suffix, settles the next context, then adds
// the symbol to the contexts from maxContext_ down to minContext_, which escaped because they
// lacked it. Paths that call Restart return at once, as every local pointer is then void.
void PpmModel::UpdateModel() {
  PpmState* const found = foundState_;
  const uint8_t fSymbol = found->symbol;
  const uint32_t fFreq = found->freq;
  uint32_t fSuccessor = found->Successor();
  PpmContext* const mc = Ctx(minContext_);
  PpmState* s = nullptr;

  // The suffix learns the symbol too, a little.
  if (fFreq < kSuffixUpdateLimit && mc->suffix != 0) {
    PpmContext* c = Ctx(mc->suffix);
    if (c->numStats == 0) {
      s = c->OneState();
      if (s->freq < 32) ++s->freq;
    } else {
      s = StatesOf(c);
      if (s->symbol != fSymbol) {
        do {
          ++s;
        } while (s->symbol != fSymbol);
        // One swap with the neighbour keeps the array roughly in order; s follows its state
        // because it is passed on as s1.
        if (s[0].freq >= s[-1].freq) {
          SwapStates(&s[0], &s[-1]);
          --s;
        }
      }
      if (s->freq < kPpmMaxFreq - 9) {
        s->freq = static_cast<uint8_t>(s->freq + 2);
        c->summFreq = static_cast<uint16_t>(c->summFreq + 2);
      }
    }
  }

  PpmContext* c = Ctx(maxContext_);
  // No order was lost, so there are no contexts to add to and no text to store: only the successor
  // has to be turned from text into a context.
  if (orderFall_ == 0 && fSuccessor != 0) {
    const uint32_t made = CreateSuccessors(true, s, mc);
    if (made == 0) {
      found->SetSuccessor(0);
      Restart();
    } else {
      found->SetSuccessor(made);
      maxContext_ = made;
    }
    return;
  }

  base_[text_++] = fSymbol;
  uint32_t successor = text_;
  if (text_ >= unitsStart_) {
    Restart();
    return;
  }

  if (fSuccessor == 0) {
    const uint32_t made = ReduceOrder(s, mc);
    if (made == 0) {
      Restart();
      return;
    }
    fSuccessor = made;
  } else if (fSuccessor < unitsStart_) {
    const uint32_t made = CreateSuccessors(false, s, mc);
    if (made == 0) {
      Restart();
      return;
    }
    fSuccessor = made;
  }
  if (damaged_) return;

  // Back at full order: the added states can point at the real context instead of the text, and
  // the byte stored above is given up if there are contexts to extend.
  if (--orderFall_ == 0) {
    successor = fSuccessor;
    text_ -= (maxContext_ != minContext_);
  }

  const uint32_t ns = mc->numStats;
  const uint32_t s0 = mc->summFreq - ns - fFreq;
  const uint8_t flag = static_cast<uint8_t>(0x08 * (fSymbol >= 0x40));
  for (; c != mc; c = Ctx(c->suffix)) {
    const uint32_t ns1 = c->numStats;
    if (ns1 != 0) {
      // An odd numStats means an even number of states and no free half unit.
      if ((ns1 & 1) != 0) {
        // The states fill their block: one unit more.
        const uint32_t oldUnits = (ns1 + 1) >> 1;
        const uint32_t i = IndexOf(oldUnits);
        // Spare room in the class avoids a move. 10 states fill 5 units, but 5 and 6 units share a
        // class, so they stay; 4 states fill 2 units and must move to a block of 3.
        if (i != IndexOf(oldUnits + 1)) {
          const uint32_t to = AllocUnits(i + 1);
          if (to == 0) {
            Restart();
            return;
          }
          memcpy(base_ + to, base_ + c->stats, oldUnits * kPpmUnitSize);
          InsertNode(c->stats, i);
          c->stats = to;
        }
      }
      c->summFreq = static_cast<uint16_t>(c->summFreq + (3 * ns1 + 1 < ns));
    } else {
      // A context with one state keeps it inside itself; a second needs an array, and one unit
      // holds both.
      const uint32_t to = AllocUnits(0);
      if (to == 0) {
        Restart();
        return;
      }
      PpmState* first = reinterpret_cast<PpmState*>(base_ + to);
      *first = *c->OneState();
      c->stats = to;
      if (first->freq < kPpmMaxFreq / 4 - 1) {
        first->freq = static_cast<uint8_t>(first->freq * 2);
      } else {
        first->freq = kPpmMaxFreq - 4;
      }
      // initEsc_ was set by the latest BinaryEscape, so the new total starts with an escape share
      // that fits how surprising the escape was.
      c->summFreq = static_cast<uint16_t>(first->freq + initEsc_ + (ns > 2));
    }
    // Scales the symbol's weight in minContext_ to this context. With s0 14 and summFreq 10, sf is
    // 24: fFreq 2 gives cf 64, below 144, so frequency 2 and a total raised by 4; fFreq 5 gives
    // 160, so 4 for both.
    uint32_t cf = 2 * fFreq * (c->summFreq + 6u);
    const uint32_t sf = s0 + c->summFreq;
    if (cf < 6 * sf) {
      cf = 1 + (cf > sf) + (cf >= 4 * sf);
      c->summFreq = static_cast<uint16_t>(c->summFreq + 4);
    } else {
      cf = 4 + (cf > 9 * sf) + (cf > 12 * sf) + (cf > 15 * sf);
      c->summFreq = static_cast<uint16_t>(c->summFreq + cf);
    }
    PpmState* added = StatesOf(c) + ns1 + 1;
    added->SetSuccessor(successor);
    added->symbol = fSymbol;
    added->freq = static_cast<uint8_t>(cf);
    c->flags |= flag;
    // Cannot wrap: a context without the symbol has at most 255 states, so numStats is at most 254
    // before this.
    c->numStats = static_cast<uint8_t>(ns1 + 1);
  }
  maxContext_ = minContext_ = fSuccessor;
}

// Raising escCount_ makes the marks in charMask_ stale at once, without clearing the table for
// each symbol.
void PpmModel::Update2() {
  PpmContext* mc = Ctx(minContext_);
  mc->summFreq = static_cast<uint16_t>(mc->summFreq + 4);
  foundState_->freq = static_cast<uint8_t>(foundState_->freq + 4);
  if (foundState_->freq > kPpmMaxFreq) Rescale();
  runLength_ = initRunLength_;
  ++escCount_;
  UpdateModel();
  minContext_ = maxContext_;
  NextEscapeStamp();
}

void PpmModel::NextEscapeStamp() {
  // The counter has wrapped, and old marks could match again as it climbs, so this is the one time
  // the table is cleared. 0 is reserved for unmarked.
  if (escCount_ == 0) {
    ClearMasks();
    escCount_ = 1;
  }
}

void PpmModel::BinaryEscape(uint16_t* prob, PpmContext* c) {
  static const uint8_t kExpEscape[16] = {25, 14, 9, 7, 5, 5, 4, 4, 4, 3, 3, 3, 2, 2, 2, 2};
  const uint32_t p = *prob;
  *prob = static_cast<uint16_t>(p - ((p + (1u << (kPpmPeriodBits - 2))) >> kPpmPeriodBits));
  // Uses the probability just lowered: the smaller it is, the larger the escape count, from 2 up
  // to 25.
  initEsc_ = kExpEscape[*prob >> 10];
  charMask_[c->OneState()->symbol] = escCount_;
  prevSuccess_ = 0;
}

void PpmModel::MaskAll(PpmContext* c) {
  const PpmState* s = StatesOf(c);
  for (uint32_t i = 0; i <= c->numStats; ++i) charMask_[s[i].symbol] = escCount_;
}

void PpmModel::NextContext() {
  const uint32_t successor = foundState_->Successor();
  // The quick path: at full order with a context ready, nothing needs to be added or built.
  if (orderFall_ == 0 && successor >= unitsStart_) {
    // A context needs a whole unit before the end of the block. The flag stops the move, and
    // PpmDecoder checks it after each block of output.
    if (successor > size_ - kPpmUnitSize) {
      damaged_ = true;
      return;
    }
    minContext_ = maxContext_ = successor;
  } else {
    UpdateModel();
    minContext_ = maxContext_;
  }
}

void PpmModel::Update1First() {
  PpmContext* mc = Ctx(minContext_);
  // Judged on the counts before they are raised: frequency 10 in a total of 20 is just enough for
  // 1.
  prevSuccess_ = 2u * foundState_->freq >= mc->summFreq;
  runLength_ += static_cast<int32_t>(prevSuccess_);
  mc->summFreq = static_cast<uint16_t>(mc->summFreq + 4);
  foundState_->freq = static_cast<uint8_t>(foundState_->freq + 4);
  if (foundState_->freq > kPpmMaxFreq) Rescale();
  NextContext();
}

// For a found state other than the first, as it looks at the one before. The limit is tested only
// after a swap, because a state that has not passed its neighbour is no larger than it.
void PpmModel::Update1() {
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

void PpmModel::UpdateBin() {
  foundState_->freq = static_cast<uint8_t>(foundState_->freq + (foundState_->freq < 196));
  prevSuccess_ = 1;
  ++runLength_;
  NextContext();
}

uint16_t* PpmModel::BinProbability(PpmContext* c) {
  const PpmState* s = c->OneState();
  // Separate bits are added into one column. Suffix numStats 3 gives 4, a previous success 1,
  // flags 0x08 give 8, and a negative runLength_ brings its sign bit down to 32: column 45.
  uint32_t column = ns2BinIndex_[Ctx(c->suffix)->numStats] + prevSuccess_ + c->flags +
                    ((static_cast<uint32_t>(runLength_) >> 26) & 0x20);
  if (column >= 64) {  // flags no context of a packer's model carries
    damaged_ = true;
    column &= 63;
  }
  return &binSumm_[ns2Index_[s->freq - 1]][column];
}

void PpmModel::BinaryHit(uint16_t* prob, PpmContext* c) {
  const uint32_t p = *prob;
  *prob = static_cast<uint16_t>(p + kPpmInterval - ((p + (1u << (kPpmPeriodBits - 2))) >> kPpmPeriodBits));
  foundState_ = c->OneState();
  UpdateBin();
}

// For contexts with at least two symbols, as numStats 0 would give a row below 0. With numStats 3,
// summFreq 50, flags 0x04, a suffix numStats of 9 and 2 masked, 50 > 44 adds 1 and 6 < 11 adds 2:
// column 7, in row 2.
PpmSee* PpmModel::EscapeEstimate(uint32_t numMasked, uint32_t* escFreq) {
  const PpmContext* mc = Ctx(minContext_);
  const uint32_t numStats = mc->numStats;
  if (numStats == 0xFF) {
    *escFreq = 1;
    return &dummySee_;
  }
  uint32_t column = (mc->summFreq > 11 * (numStats + 1)) +
                    2 * (2 * numStats < Ctx(mc->suffix)->numStats + numMasked) + mc->flags;
  if (column >= 32) {
    // The column is folded back into the table so that the access stays in bounds while the damage
    // is reported later.
    damaged_ = true;
    column &= 31;
  }
  PpmSee* see = &see_[ns2Index_[numStats + 2] - 3][column];
  *escFreq = see->Mean();
  return see;
}

}  // namespace tka
