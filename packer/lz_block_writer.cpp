#include "packer/lz_block_writer.h"

#include <algorithm>

#include "packer/prefix_code_builder.h"

namespace tka {

namespace {

// A table's lengths as pre-code symbols with their extra bits: zero runs (17, 18) and repeats (16).
struct PreSymbol {
  uint32_t symbol, extra, bits;
};

void RunLengths(const std::vector<uint32_t>& lengths, std::vector<PreSymbol>* out) {
  size_t i = 0;
  while (i < lengths.size()) {
    size_t run = 1;
    while (i + run < lengths.size() && lengths[i + run] == lengths[i]) ++run;
    if (lengths[i] == 0 && run >= 11) {
      run = std::min<size_t>(run, 138);
      out->push_back({18, static_cast<uint32_t>(run - 11), 7});
    } else if (lengths[i] == 0 && run >= 3) {
      run = std::min<size_t>(run, 10);
      out->push_back({17, static_cast<uint32_t>(run - 3), 3});
    } else if (i > 0 && lengths[i - 1] == lengths[i] && run >= 3) {
      run = std::min<size_t>(run, 6);
      out->push_back({16, static_cast<uint32_t>(run - 3), 2});
    } else {
      run = 1;
      out->push_back({lengths[i], 0, 0});
    }
    i += run;
  }
}

}  // namespace

LzBlockWriter::LzBlockWriter(uint32_t level, const LzDistanceSlots& slots) : level_(level), slots_(slots) {}

void LzBlockWriter::Write(const LzStep* steps, size_t count, BitWriter& writer) {
  std::vector<LzCoded> block;
  block.reserve(std::min<size_t>(count, kLzBlockSymbols));
  for (size_t i = 0; i < count; ++i) {
    block.push_back(CodeStep(steps[i], slots_));
    if (block.size() == kLzBlockSymbols) {
      WriteBlock(block, writer);
      block.clear();
    }
  }
  if (!block.empty()) WriteBlock(block, writer);
}

void LzBlockWriter::WriteBlock(const std::vector<LzCoded>& block, BitWriter& w) const {
  std::vector<uint32_t> mainFreq(kLzMainSymbols, 0), repFreq(kLzRepLengthSymbols, 0),
      distFreq(kLzDistanceSymbols, 0);
  for (const LzCoded& c : block) {
    ++mainFreq[c.main];
    if (c.IsRepeat()) ++repFreq[c.repLength];
    if (c.IsLong()) ++distFreq[c.slot];
  }
  PrefixCodeBuilder mainCode, repCode, distCode, preCode;
  mainCode.Build(mainFreq, 15);
  repCode.Build(repFreq, 15);
  distCode.Build(distFreq, 15);

  std::vector<PreSymbol> runs;
  RunLengths(mainCode.lengths, &runs);
  RunLengths(repCode.lengths, &runs);
  RunLengths(distCode.lengths, &runs);
  std::vector<uint32_t> preFreq(kLzPreCodeSymbols, 0);
  for (const PreSymbol& r : runs) ++preFreq[r.symbol];
  preCode.Build(preFreq, 7);

  w.Put(0, 1);  // normal block
  w.Put(static_cast<uint32_t>(block.size()), 15);
  w.Put(0, 1);  // no low-bits table
  w.Put(0, 1);  // one main table
  w.Put(0, 1);  // tables by the pre-code scheme
  for (uint32_t l : preCode.lengths) w.Put(l, 4);
  for (const PreSymbol& r : runs) {
    preCode.Put(w, r.symbol);
    w.Put(r.extra, r.bits);
  }

  for (const LzCoded& c : block) {
    mainCode.Put(w, c.main);
    w.Put(c.mainExtra, c.mainBits);
    if (c.IsRepeat()) {
      repCode.Put(w, c.repLength);
      w.Put(c.repExtra, c.repBits);
    } else if (c.IsLong()) {
      distCode.Put(w, c.slot);
      w.Put(c.slotExtra, c.slotBits);
    }
  }
}

}  // namespace tka
