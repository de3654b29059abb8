// Normal blocks of methods 1-4 from parsed steps. The steps are cut into blocks where their statistics
// change (the effort grows with the level), and each block takes the cheapest of its table layouts by
// exact bit count: one main table with the tables sent by the pre-code or the delta scheme, or two main
// tables chosen by the previous symbol; long distances code their low four bits with a table of their
// own when that pays.
//
// Dependencies: BitWriter, PrefixCodeBuilder, lz_symbols.
// Interface: Write a run of steps (as many calls as there are runs); the steps' own bits follow the
// tables in the same BitWriter. Blocks() tells what was written.
#ifndef TKA_PACKER_LZ_BLOCK_WRITER_H
#define TKA_PACKER_LZ_BLOCK_WRITER_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "packer/bit_writer.h"
#include "packer/lz_symbols.h"

namespace tka {

// How one block went out.
struct LzBlockInfo {
  uint32_t symbols;    // 1..kLzBlockSymbols
  bool lowBits;        // long distances code their low four bits with the low-bits table
  bool twoTables;      // two main tables, chosen by the previous symbol against threshold
  uint32_t threshold;  // valid with twoTables
  bool deltaScheme;    // one main table, tables sent by the delta scheme (else the pre-code scheme)
  uint64_t bits;       // the whole block, header included
};

class LzBlockWriter {
 public:
  // level 1..4: how much effort goes into block boundaries and table choices.
  LzBlockWriter(uint32_t level, const LzDistanceSlots& slots);

  // The steps as one or more complete normal blocks; nothing for count 0.
  void Write(const LzStep* steps, size_t count, BitWriter& writer);

  // Every block written so far, in stream order.
  const std::vector<LzBlockInfo>& Blocks() const { return blocks_; }

 private:
  // Block sizes for coded steps, in order; each 1..kLzBlockSymbols, summing to count.
  std::vector<uint32_t> ChooseCuts(const LzCoded* coded, size_t count) const;

  uint32_t level_;
  const LzDistanceSlots& slots_;
  std::vector<LzBlockInfo> blocks_;
};

}  // namespace tka

#endif
