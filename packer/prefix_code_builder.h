// Canonical prefix codes for the encoder side: code lengths from symbol frequencies, limited to a
// maximum length, and the codes the decoder's PrefixCode assigns to those lengths (shorter lengths first,
// equal lengths in symbol order).
//
// Dependencies: none.
// Interface: Build from frequencies, then Put symbols through a BitWriter.
#ifndef TKA_PACKER_PREFIX_CODE_BUILDER_H
#define TKA_PACKER_PREFIX_CODE_BUILDER_H

#include <stdint.h>

#include <vector>

#include "packer/bit_writer.h"

namespace tka {

class PrefixCodeBuilder {
 public:
  // Lengths of a complete code, none above maxLength. The decoder accepts only complete codes, so with
  // fewer than two used symbols the first unused symbols fill in to make two of length 1.
  void Build(const std::vector<uint32_t>& frequencies, uint32_t maxLength);
  // Codes for lengths given directly (a complete code is the caller's business).
  void SetLengths(const std::vector<uint32_t>& lengths);

  void Put(BitWriter& writer, uint32_t symbol) const { writer.Put(codes[symbol], lengths[symbol]); }
  uint32_t Cost(uint32_t symbol) const { return lengths[symbol]; }

  std::vector<uint32_t> lengths;
  std::vector<uint32_t> codes;

 private:
  void AssignCodes();
};

}  // namespace tka

#endif
