// The encoder of method 7: binary-tree match finding over the window and a price-based optimal parse that
// reads its prices from the adaptive models themselves (the decoder's model set, driven through the range
// encoder), so the parse weighs every literal with its context byte, every match, the four repeats, the
// short repeat and the last repeat again by what they cost at that moment.
//
// Dependencies: LzMatchFinder, RangeEncoder, the method's model set and format constants.
// Interface: Encode one entry, or a run of entries (a solid archive) with EncodeNext each. The output is
// the entry's range-coded stretch in stream order (the order the decoder takes the bytes); the caller puts
// the filter header before it and turns the whole into file order.
#ifndef TKA_PACKER_RANGE_LZ_ENCODER_H
#define TKA_PACKER_RANGE_LZ_ENCODER_H

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <memory>
#include <vector>

#include "codec/range_lz_models.h"
#include "packer/lz_match_finder.h"
#include "packer/range_encoder.h"

namespace tka {

class RangeLzEncoder {
 public:
  struct Settings {
    uint32_t niceLength;  // a match at least this long is taken at once
    uint32_t depth;       // candidates the binary trees look at per position
  };
  static Settings Thorough() { return Settings{128, 48}; }

  // Window = 32 KiB << windowExponent (up to 1 GiB); matches reach at most the window and the format's
  // farthest distance.
  explicit RangeLzEncoder(uint32_t windowExponent, const Settings& settings = Thorough());
  ~RangeLzEncoder();

  // One entry with fresh models and window. Appends its range-coded bytes to *out. False for entries of
  // 4 GiB and more (nothing written).
  bool Encode(const uint8_t* data, size_t size, std::vector<uint8_t>* out);
  // The next entry of a run (the first call starts it): models, window and match finder continue from the
  // entry before, as the decoder's do for a solid entry; the repeat history and the state pair start
  // afresh. Memory stays within about twice the window plus the entry. Encode ends the run.
  bool EncodeNext(const uint8_t* entry, size_t size, std::vector<uint8_t>* out);

  // Called with the entry's bytes parsed since the last call, every megabyte or so (packing a large
  // file takes a while).
  void SetProgress(std::function<void(uint64_t)> progress) { progress_ = std::move(progress); }

  // What the decoder tracks from step to step, which the parse follows along each path it weighs.
  struct CoderState {
    uint32_t rep[kRlzRepHistory];  // raw distances, most recent first
    uint32_t distance;             // of the last copy
    uint32_t lastRepLength;
    uint32_t lastRepDistance;  // raw
    uint32_t state;
    uint32_t prevState;
  };
  // One step: kinds 0-5 are the repeat kinds, then a new match and a literal.
  enum StepKind : uint32_t { kStepMatch = kRlzRepKinds, kStepLiteral };
  struct Step {
    uint32_t kind;
    uint32_t length;
    uint32_t raw;  // a new match's raw distance
  };

 private:
  // A position of the optimal parse's stretch: the cheapest way found to reach it (one step, or a step, a
  // literal and a repeat of the step's distance, from node `from`) and, once the parse stands on it, the
  // decoder's bookkeeping that way leaves.
  struct Node {
    uint32_t price;
    uint32_t from;
    uint32_t steps;
    Step step[3];
    CoderState coder;
  };

  void StartRun();  // fresh models and match finder
  // The entry data[from .. from + size) of the run buffer, its models and window already in place.
  void EncodeEntry(const uint8_t* data, size_t from, size_t size, std::vector<uint8_t>* out);
  void Parse(const uint8_t* data, size_t from, size_t to);
  void EncodeStep(const uint8_t* data, size_t pos, const Step& step);

  uint32_t LiteralPrice(uint32_t state, uint32_t context, uint32_t byte);
  uint32_t LengthPrice(RangeLzModels::LengthModels& lengths, uint32_t state, uint32_t length) const;
  uint32_t DistancePrice(uint32_t lengthClass, uint32_t raw) const {
    const uint32_t slot = RlzDistanceSlotOf(raw);
    const uint32_t extra = RlzDistanceExtraBits(slot);
    uint32_t price = prices_.slot[lengthClass][slot] + extra * prices_.bit;
    if (extra >= kRlzLowBits) price += prices_.lowBits[raw & (kRlzLowBitsSymbols - 1)] - kRlzLowBits * prices_.bit;
    return price;
  }
  // The length and distance prices as tables, taken from the models every few coded steps (they change
  // slowly, and the parse asks for them many times per position).
  void RefreshPrices();

  uint32_t windowSize_;
  uint32_t reach_;
  Settings settings_;
  std::unique_ptr<RangeLzModels> models_;
  struct PriceTables {
    uint32_t bit;  // one direct bit
    uint32_t slot[kRlzLengthClasses][kRlzDistanceSlots];
    uint32_t lowBits[kRlzLowBitsSymbols];
    std::vector<uint32_t> matchLength[kRlzStates];  // by length, below the nice length
    std::vector<uint32_t> repLength[kRlzStates];
  } prices_;
  uint32_t stepsSincePrices_ = 0;
  std::unique_ptr<LzMatchFinder> finder_;
  LzFarReach farReach_;
  std::vector<Node> nodes_;
  std::vector<Step> stretch_;
  std::function<void(uint64_t)> progress_;
  RangeEncoder* coder_ = nullptr;  // the entry's, while it is encoded
  CoderState state_;
  uint32_t contextByte_ = 0;
  size_t entryStart_ = 0;
  // A run of EncodeNext calls: the window's last bytes and the entry, as the finder indexes them.
  std::vector<uint8_t> run_;
  bool running_ = false;
};

}  // namespace tka

#endif
