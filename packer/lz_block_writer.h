// Normal blocks of methods 1-4 from parsed steps: the steps are cut into blocks of at most 32767
// symbols, and each block sends its tables by the pre-code scheme before its symbols.
//
// Dependencies: BitWriter, PrefixCodeBuilder, lz_symbols.
// Interface: Write a run of steps (as many calls as there are runs); the steps' own bits follow the
// tables in the same BitWriter.
#ifndef TKA_PACKER_LZ_BLOCK_WRITER_H
#define TKA_PACKER_LZ_BLOCK_WRITER_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "packer/bit_writer.h"
#include "packer/lz_symbols.h"

namespace tka {

class LzBlockWriter {
 public:
  // level 1..4: how much effort goes into block boundaries and table choices.
  LzBlockWriter(uint32_t level, const LzDistanceSlots& slots);

  // The steps as one or more complete normal blocks; nothing for count 0.
  void Write(const LzStep* steps, size_t count, BitWriter& writer);

 private:
  void WriteBlock(const std::vector<LzCoded>& block, BitWriter& writer) const;

  uint32_t level_;
  const LzDistanceSlots& slots_;
};

}  // namespace tka

#endif
