// The encoder of methods 1-4: a match finder over the window and a parse that gets more thorough with
// the level (1 greedy, 2 lazy, 3 lazier over deeper chains, 4 price-based over binary trees);
// LzBlockWriter turns the steps into blocks, and runs the multimedia planner picks go out as multimedia
// blocks between them.
//
// Dependencies: LzMatchFinder, lz_symbols, LzBlockWriter, the multimedia planner.
// Interface: Encode one entry's bytes in one call, or a run of entries (a solid archive) with EncodeNext
// each; the result is the packed data without filter header.
#ifndef TKA_PACKER_LZ_ENCODER_H
#define TKA_PACKER_LZ_ENCODER_H

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <vector>

#include "packer/bit_writer.h"
#include "packer/lz_block_writer.h"
#include "packer/lz_match_finder.h"
#include "packer/lz_symbols.h"

namespace tka {

class LzEncoder {
 public:
  // level 1..4 (the method number): how hard the match finder searches. Window = 32 KiB << exponent.
  LzEncoder(uint32_t level, uint32_t windowExponent);

  // One entry. data[0 .. history) are the bytes before it that the decoder still holds in its window (a
  // solid entry's predecessors; at most the window size), the entry is data[history .. history + size).
  // windowPosition is the decoder's window position at the entry's start (0 unless solid). Appends the
  // packed data without filter header to *out. Entries of 4 GiB and more: false, nothing written.
  bool Encode(const uint8_t* data, size_t history, size_t size, uint32_t windowPosition,
              std::vector<uint8_t>* out);

  // The next entry of a run: the one after the entry of the previous call (none: the run's first). The
  // encoder keeps its own copy of the window's last bytes, its match finder and (level 4) its price
  // statistics from one entry to the next, as the decoder keeps its window; the repeat distances start
  // afresh with each entry, as the decoder's do. windowPosition is the decoder's window position at the
  // entry's start. Memory stays within about twice the window plus the entry. An entry that is not
  // handed to EncodeNext (stored instead) leaves the run as it was. Encode ends the run.
  bool EncodeNext(const uint8_t* entry, size_t size, uint32_t windowPosition, std::vector<uint8_t>* out);

  // Whether the next entries may use multimedia blocks (default yes). Off for bytes a block filter has
  // already turned into deltas: a second delta pass over them would only cost.
  void AllowMultimedia(bool allow) { multimedia_ = allow; }

 private:
  // Lengths below this are priced from the tables below: those of the new long matches' slots.
  static constexpr uint32_t kPricedLengths = kLzLongMatchOffset + kLzSlotValues;
  // Symbol frequencies of recent steps and the prices (in 1/16 bit) the optimal parse takes from them.
  struct Prices {
    uint32_t mainFreq[kLzMainSymbols];
    uint32_t repFreq[kLzRepLengthSymbols];
    uint32_t slotFreq[kLzDistanceSymbols];
    uint32_t main[kLzMainSymbols];
    uint32_t rep[kLzRepLengthSymbols];
    uint32_t slot[kLzDistanceSymbols];
    uint32_t matchLength[kPricedLengths];   // symbol and extra bits of new-match lengths 4..259
    uint32_t shortMatch2[kLzShortDistance2];  // length-2 matches by distance - 1
    uint32_t repLength[2][kPricedLengths];  // repeat-length symbol and extra bits: [0] near, [1] far
    uint32_t sinceUpdate;
  };
  // A position of the optimal parse's stretch: the cheapest way found to reach it (the step from node
  // `from`) and, once the parse stands on it, the repeat distances that way leaves.
  struct Node {
    uint32_t price;
    uint32_t from;
    LzStep step;
    uint32_t rep[4];
  };

  // Where parsed steps go: collected in `steps`, and handed to the block writer (when there is one)
  // every `handOver` steps and at the end of a run.
  struct Sink {
    std::vector<LzStep> steps;
    LzBlockWriter* blocks;
    BitWriter* writer;
    size_t handOver;
    void Flush();
    void Check() {
      if (blocks != nullptr && steps.size() >= handOver) Flush();
    }
  };
  // The block writer looks for good cuts among eight blocks' steps; the fastest level cuts evenly and
  // hands over two blocks' worth, which keeps the memory it touches small.
  static constexpr size_t kHandOver = 8 * kLzBlockSymbols;
  static constexpr size_t kFastHandOver = 2 * kLzBlockSymbols;

  // Steps for data[from .. to); data[0 .. from) is history the matches may reach into. The match finder
  // and the repeat distances carry over from one call to the next within an entry.
  void Parse(const uint8_t* data, size_t from, size_t to, Sink* sink);
  // Greedy (lookahead 0) or lazy parse: a step is put off while one of the next `lookahead` positions
  // promises more. skipLong: positions inside matches longer than this are left out of the finder.
  void ParseLazy(LzMatchFinder& finder, uint32_t* rep, const uint8_t* data, size_t from, size_t to,
                 uint32_t lookahead, uint32_t skipLong, Sink* sink) const;
  // Price-based parse over stretches of positions.
  void ParseOptimal(const uint8_t* data, size_t from, size_t to, Sink* sink);
  // The matches at pos, cut to the `to` of the current run and to what the symbols can carry.
  size_t MatchesAt(const uint8_t* data, size_t pos, size_t to, LzMatch* out);
  // Starting prices from a quick lazy parse of the entry's first bytes.
  void WarmUp(const uint8_t* data, size_t size);
  // The entry data[history .. history + size) with the finder holding data[0 .. history) already.
  void EncodeRange(const uint8_t* data, size_t history, size_t size, uint32_t windowPosition,
                   std::vector<uint8_t>* out);
  void Count(const LzStep& step);
  void UpdatePrices();

  uint32_t level_;
  bool multimedia_ = true;
  uint32_t windowSize_;
  LzDistanceSlots slots_;
  uint32_t nice_;
  std::unique_ptr<LzMatchFinder> finder_;
  uint32_t rep_[4];  // the decoder's repeat distances, most recent first
  std::unique_ptr<Prices> prices_;
  std::vector<Node> nodes_;
  LzFarReach farReach_;  // level 4
  // A run of EncodeNext calls: the last bytes of the window and the entry, as the finder indexes them.
  std::vector<uint8_t> run_;
  bool running_ = false;
};

}  // namespace tka

#endif
