// The encoder of methods 1-4: a hash-chain match finder over the window and a greedy parse (lazy from
// level 2); LzBlockWriter turns the steps into blocks, and runs the multimedia planner picks go out as
// multimedia blocks between them.
//
// Dependencies: lz_symbols, LzBlockWriter.
// Interface: Encode one entry's bytes in one call; the result is the packed data without filter header.
#ifndef TKA_PACKER_LZ_ENCODER_H
#define TKA_PACKER_LZ_ENCODER_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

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

 private:
  // Steps for data[from .. to); data[0 .. from) is history the matches may reach into. The match finder
  // and the repeat distances carry over from one call to the next within an entry.
  void Parse(const uint8_t* data, size_t end, size_t from, size_t to, std::vector<LzStep>* steps);
  uint32_t LongestMatch(const uint8_t* data, size_t size, size_t pos, uint32_t* distance) const;
  void Insert(const uint8_t* data, size_t size, size_t pos);

  uint32_t level_;
  uint32_t windowSize_;
  LzDistanceSlots slots_;
  uint32_t chainDepth_;
  uint32_t hashBits_;
  // Chains of earlier positions with the same three-byte hash, as position + 1 (0 ends a chain).
  std::vector<uint32_t> head_;
  std::vector<uint32_t> prev_;
  size_t inserted_ = 0;  // positions below this are in the chains
  uint32_t rep_[4];      // the decoder's repeat distances, most recent first
};

}  // namespace tka

#endif
