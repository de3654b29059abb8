// The encoder of methods 1-4: a hash-chain match finder over the window, a greedy parse (lazy from
// level 2), and normal blocks of at most 32767 symbols whose tables go by the pre-code scheme. It writes
// no multimedia blocks, no low-bits table and no second main table; the decoder needs none of them.
//
// Dependencies: BitWriter, PrefixCodeBuilder.
// Interface: Encode one entry's bytes in one call; the result is the packed data without filter header.
#ifndef TKA_PACKER_LZ_ENCODER_H
#define TKA_PACKER_LZ_ENCODER_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "packer/bit_writer.h"

namespace tka {

class LzEncoder {
 public:
  // level 1..4 (the method number): how hard the match finder searches. Window = 32 KiB << exponent.
  LzEncoder(uint32_t level, uint32_t windowExponent);

  // Entries of 4 GiB and more are beyond this encoder: false, nothing written.
  bool Encode(const uint8_t* data, size_t size, std::vector<uint8_t>* out);

 private:
  // One parsed step: a literal, a new match, or a repeat of rep[repIndex].
  struct Step {
    uint32_t length;    // 0 for a literal
    uint32_t distance;  // the literal byte for a literal
    int32_t repIndex;   // -1 for a new match or a literal
  };
  // A step as symbols and extra bits.
  struct Coded {
    uint16_t main;
    uint16_t repLength;  // valid for repeats
    uint16_t slot;       // valid for long matches
    uint8_t mainBits, repBits, slotBits;
    uint32_t mainExtra, repExtra, slotExtra;
  };

  void ChooseDistanceSlots();
  void Parse(const uint8_t* data, size_t size, std::vector<Step>* steps);
  uint32_t LongestMatch(const uint8_t* data, size_t size, size_t pos, uint32_t* distance) const;
  void Insert(const uint8_t* data, size_t size, size_t pos);
  Coded Code(const Step& step) const;
  void WriteBlock(const std::vector<Coded>& block, BitWriter& writer) const;

  uint32_t level_;
  uint32_t windowSize_;
  uint32_t maxDistance_;
  uint32_t chainDepth_;
  uint32_t hashBits_;
  uint32_t slotCount_;
  uint32_t distBase_[54];
  uint32_t distExtra_[54];
  // Chains of earlier positions with the same three-byte hash, as position + 1 (0 ends a chain).
  std::vector<uint32_t> head_;
  std::vector<uint32_t> prev_;
};

}  // namespace tka

#endif
