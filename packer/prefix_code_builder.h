// Canonical prefix codes for the encoder side: optimal code lengths from symbol frequencies under a
// maximum length (package-merge), and the codes the decoder's PrefixCode assigns to those lengths
// (shorter lengths first, equal lengths in symbol order).
//
// Dependencies: none.
// Interface: Build from frequencies, then Put symbols through a BitWriter. OptimalLengths serves callers
// that only price a code.
#ifndef TKA_PACKER_PREFIX_CODE_BUILDER_H
#define TKA_PACKER_PREFIX_CODE_BUILDER_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "packer/bit_writer.h"

namespace tka {

class PrefixCodeBuilder {
 public:
  // Lengths of a complete code, none above maxLength, with the least total of frequency times length.
  // The decoder accepts only complete codes, so with fewer than two used symbols the first unused
  // symbols fill in to make two of length 1.
  void Build(const std::vector<uint32_t>& frequencies, uint32_t maxLength);
  void Build(const uint32_t* frequencies, size_t count, uint32_t maxLength);
  // Codes for lengths given directly (a complete code is the caller's business).
  void SetLengths(const std::vector<uint32_t>& lengths);

  void Put(BitWriter& writer, uint32_t symbol) const { writer.Put(codes[symbol], lengths[symbol]); }
  uint32_t Cost(uint32_t symbol) const { return lengths[symbol]; }

  // The lengths Build chooses, into lengths[0 .. count); returns the sum of frequency times length.
  // 2^maxLength must be at least max(count, 2).
  static uint64_t OptimalLengths(const uint32_t* frequencies, size_t count, uint32_t maxLength,
                                 uint32_t* lengths);

  std::vector<uint32_t> lengths;
  std::vector<uint32_t> codes;

 private:
  void AssignCodes();
};

}  // namespace tka

#endif
