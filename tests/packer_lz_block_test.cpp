// The block writer of methods 1-4: hand-made step sequences whose statistics call for one table layout
// or another go through the writer and the real decoder; the headers in the stream are read back to see
// which layout each block took, and the writer's own bit counts must match the stream.
#include <gtest/gtest.h>

#include <stdint.h>

#include <algorithm>
#include <functional>
#include <queue>
#include <string>
#include <vector>

#include "packer/bit_writer.h"
#include "packer/lz_block_writer.h"
#include "packer/prefix_code_builder.h"
#include "tests/decode_helper.h"

namespace tka {
namespace {

uint32_t Next(uint32_t* state) {
  *state = *state * 1664525u + 1013904223u;
  return *state >> 16;
}

// ---- Code lengths ----

// Cost of an unlimited optimal code: the sum of all merged weights of a Huffman tree.
uint64_t HuffmanCost(const std::vector<uint32_t>& frequencies) {
  std::priority_queue<uint64_t, std::vector<uint64_t>, std::greater<uint64_t>> queue;
  for (uint32_t f : frequencies) {
    if (f != 0) queue.push(f);
  }
  uint64_t cost = 0;
  while (queue.size() > 1) {
    const uint64_t a = queue.top();
    queue.pop();
    const uint64_t b = queue.top();
    queue.pop();
    cost += a + b;
    queue.push(a + b);
  }
  return cost;
}

// Cheapest prefix code within the limit by trying every length assignment (small alphabets only).
uint64_t BruteForceCost(const std::vector<uint32_t>& frequencies, uint32_t limit) {
  const size_t n = frequencies.size();
  std::vector<uint32_t> lengths(n, 1);
  uint64_t best = UINT64_MAX;
  for (;;) {
    uint32_t kraft = 0;  // in units of 2^-limit
    uint64_t cost = 0;
    for (size_t i = 0; i < n; ++i) {
      kraft += 1u << (limit - lengths[i]);
      cost += static_cast<uint64_t>(frequencies[i]) * lengths[i];
    }
    if (kraft <= (1u << limit)) best = std::min(best, cost);
    size_t i = 0;
    while (i < n && lengths[i] == limit) lengths[i++] = 1;
    if (i == n) return best;
    ++lengths[i];
  }
}

// Kraft sum of the lengths, scaled to 2^32: complete codes give exactly 2^32.
uint64_t KraftSum(const std::vector<uint32_t>& lengths) {
  uint64_t sum = 0;
  for (uint32_t l : lengths) sum += l == 0 ? 0 : (static_cast<uint64_t>(1) << 32) >> l;
  return sum;
}

const uint64_t kComplete = static_cast<uint64_t>(1) << 32;

uint64_t CostOf(const std::vector<uint32_t>& frequencies, const std::vector<uint32_t>& lengths) {
  uint64_t cost = 0;
  for (size_t i = 0; i < frequencies.size(); ++i) cost += static_cast<uint64_t>(frequencies[i]) * lengths[i];
  return cost;
}

TEST(PackerLzBlockTest, LimitedCodesCostNoMoreThanTheBestAssignmentWithinTheLimit) {
  uint32_t seed = 12345;
  struct Case {
    size_t symbols;
    uint32_t limit;
  };
  const Case cases[] = {{2, 1}, {3, 2}, {4, 2}, {5, 3}, {6, 3}, {7, 3}, {7, 4}, {8, 4}, {8, 5}, {6, 5}};
  for (const Case& c : cases) {
    for (int trial = 0; trial < 20; ++trial) {
      std::vector<uint32_t> frequencies(c.symbols);
      // Skewed weights so that the limit binds in most trials.
      for (uint32_t& f : frequencies) f = 1 + (Next(&seed) % 3 == 0 ? Next(&seed) % 5000 : Next(&seed) % 4);
      PrefixCodeBuilder b;
      b.Build(frequencies, c.limit);
      SCOPED_TRACE(::testing::Message() << c.symbols << " symbols, limit " << c.limit << ", trial " << trial);
      EXPECT_EQ(BruteForceCost(frequencies, c.limit), CostOf(frequencies, b.lengths));
      EXPECT_EQ(kComplete, KraftSum(b.lengths));
      EXPECT_LE(*std::max_element(b.lengths.begin(), b.lengths.end()), c.limit);
    }
  }
}

TEST(PackerLzBlockTest, LooseLimitsGiveHuffmanCostsAndTightOnesStayComplete) {
  uint32_t seed = 99;
  std::vector<uint32_t> literalLike(311, 0);
  for (size_t s = 0; s < 256; ++s) literalLike[s] = 1 + Next(&seed) % 900;
  literalLike[300] = 5;
  std::vector<uint32_t> fibonacci(30);
  fibonacci[0] = fibonacci[1] = 1;
  for (size_t i = 2; i < fibonacci.size(); ++i) fibonacci[i] = fibonacci[i - 1] + fibonacci[i - 2];
  struct Case {
    const char* what;
    std::vector<uint32_t> frequencies;
    uint32_t limit;
    bool limitBinds;
  };
  const Case cases[] = {
      {"literals", literalLike, 15, false},
      {"fibonacci, loose", fibonacci, 30, false},
      {"fibonacci, 15 bits", fibonacci, 15, true},
      {"fibonacci, pre-code width", std::vector<uint32_t>(fibonacci.begin(), fibonacci.begin() + 19), 7, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PrefixCodeBuilder b;
    b.Build(c.frequencies, c.limit);
    EXPECT_EQ(kComplete, KraftSum(b.lengths));
    EXPECT_LE(*std::max_element(b.lengths.begin(), b.lengths.end()), c.limit);
    const uint64_t cost = CostOf(c.frequencies, b.lengths);
    EXPECT_EQ(cost, PrefixCodeBuilder::OptimalLengths(c.frequencies.data(), c.frequencies.size(), c.limit,
                                                      std::vector<uint32_t>(c.frequencies.size()).data()));
    if (c.limitBinds) {
      EXPECT_GT(cost, HuffmanCost(c.frequencies));
    } else {
      EXPECT_EQ(cost, HuffmanCost(c.frequencies));
    }
  }
  // Weights 1, 1, 2, 4, 8, 16 under a 4-bit limit: the unlimited tree is 5, 5, 4, 3, 2, 1 (cost 62); the
  // only code of cost 64 within 4 bits is 4, 4, 4, 4, 2, 1, coded 1100-1111, 10, 0.
  PrefixCodeBuilder b;
  b.Build({1, 1, 2, 4, 8, 16}, 4);
  EXPECT_EQ((std::vector<uint32_t>{4, 4, 4, 4, 2, 1}), b.lengths);
  EXPECT_EQ((std::vector<uint32_t>{12, 13, 14, 15, 2, 0}), b.codes);
}

// ---- Blocks ----

// Steps with the bytes they stand for, keeping the repeat distances as the decoder does.
struct Script {
  std::vector<LzStep> steps;
  std::string data;
  uint32_t rep[4] = {0, 0, 0, 0};

  void Literal(uint8_t byte) {
    steps.push_back({0, byte, -1});
    data.push_back(static_cast<char>(byte));
  }
  void Match(uint32_t length, uint32_t distance, int32_t repIndex = -1) {
    steps.push_back({length, distance, repIndex});
    for (uint32_t i = 0; i < length; ++i) data.push_back(data[data.size() - distance]);
    rep[3] = rep[2];
    rep[2] = rep[1];
    rep[1] = rep[0];
    rep[0] = distance;
  }
  void Repeat(int32_t index, uint32_t length) { Match(length, rep[index], index); }
};

// The stream's bits in the order the decoder reads them.
class BitReader {
 public:
  explicit BitReader(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}
  uint32_t Bits(uint32_t n) {
    uint32_t v = 0;
    for (uint32_t i = 0; i < n; ++i, ++at_) {
      const size_t word = at_ / 32;
      const uint32_t bit = 31 - at_ % 32;  // most significant first within a little-endian word
      const uint8_t byte = word * 4 + bit / 8 < bytes_.size() ? bytes_[word * 4 + bit / 8] : 0;
      v = (v << 1) | ((byte >> (bit % 8)) & 1);
    }
    return v;
  }
  void Seek(uint64_t bit) { at_ = bit; }

 private:
  const std::vector<uint8_t>& bytes_;
  uint64_t at_ = 0;
};

struct Written {
  std::vector<uint8_t> bytes;
  uint64_t bitCount;
  std::vector<LzBlockInfo> blocks;
};

Written WriteScript(const Script& script, uint32_t level, uint32_t exponent, size_t splitAt = 0) {
  LzDistanceSlots slots(32768u << exponent);
  LzBlockWriter writer(level, slots);
  BitWriter bits;
  // Two runs, as the encoder writes around a multimedia range, when asked.
  writer.Write(script.steps.data(), splitAt, bits);
  writer.Write(script.steps.data() + splitAt, script.steps.size() - splitAt, bits);
  return {bits.Bytes(), bits.BitCount(), writer.Blocks()};
}

// The stream decodes to the script's bytes; its headers say what Blocks() says; the bit counts add up.
void ExpectSound(const Script& script, const Written& w, uint32_t exponent) {
  tka_test::MemoryRun run(w.bytes);
  EXPECT_EQ(0u, run.DecodeLz(script.data, 1 + exponent % 4, exponent));
  const std::string& decoded = run.host.written;
  EXPECT_TRUE(decoded == script.data) << "decoded " << decoded.size() << " bytes of " << script.data.size();
  BitReader r(w.bytes);
  uint64_t at = 0, symbols = 0;
  for (const LzBlockInfo& b : w.blocks) {
    r.Seek(at);
    EXPECT_EQ(0u, r.Bits(1));
    EXPECT_EQ(b.symbols, r.Bits(15));
    EXPECT_NE(0u, b.symbols);
    EXPECT_EQ(b.lowBits ? 1u : 0u, r.Bits(1));
    if (b.lowBits) r.Bits(16 * r.Bits(4));
    EXPECT_EQ(b.twoTables ? 1u : 0u, r.Bits(1));
    if (b.twoTables) {
      EXPECT_EQ(b.threshold, r.Bits(9));
    } else {
      EXPECT_EQ(b.deltaScheme ? 1u : 0u, r.Bits(1));
    }
    at += b.bits;
    symbols += b.symbols;
  }
  EXPECT_EQ(w.bitCount, at) << "the blocks' own bit counts differ from the stream";
  EXPECT_EQ(script.steps.size(), symbols);
}

// Literal byte b drawn with weight 2^(9 - b mod 10): the best code lengths climb by one from byte to byte
// and drop back every ten bytes, which the delta scheme sends in about 2.5 bits a length.
Script Sawtooth() {
  Script s;
  std::vector<uint8_t> bytes;
  for (uint32_t b = 0; b < 256; ++b) bytes.insert(bytes.end(), 1u << (9 - b % 10), static_cast<uint8_t>(b));
  uint32_t seed = 3;
  for (size_t i = bytes.size(); i > 1; --i) std::swap(bytes[i - 1], bytes[Next(&seed) % i]);
  for (uint8_t b : bytes) s.Literal(b);
  return s;
}

// Bytes 0-15 and 200-215 alternate: the previous byte tells which half comes next.
Script Alternating(size_t count) {
  Script s;
  uint32_t seed = 5;
  for (size_t i = 0; i < count; ++i) s.Literal(static_cast<uint8_t>((i % 2 == 0 ? 0 : 200) + Next(&seed) % 16));
  return s;
}

// Random bytes, then new matches of length 5 far back whose distance - 1 ends in the given low four bits
// (or any, for -1), with repeats in between.
Script FarMatches(size_t matches, int32_t lowBits) {
  Script s;
  uint32_t seed = 11;
  for (int i = 0; i < 40000; ++i) s.Literal(static_cast<uint8_t>(Next(&seed)));
  for (size_t m = 0; m < matches; ++m) {
    const uint32_t low = lowBits >= 0 ? static_cast<uint32_t>(lowBits) : Next(&seed) % 16;
    s.Match(5, 16 * (4 + Next(&seed) % 2000) + low + 1);
    s.Literal(static_cast<uint8_t>(Next(&seed)));
    if (m % 3 == 1) s.Repeat(1, 4 + Next(&seed) % 3);
  }
  return s;
}

// Two halves that draw bytes 0-127 and 128-255 at the odds 3:1, then 1:3: the previous byte hints at the
// half, but only a cut tells them apart.
Script TwoHalves(size_t half) {
  Script s;
  uint32_t seed = 17;
  for (size_t i = 0; i < 2 * half; ++i) {
    const bool low = (Next(&seed) % 4 == 0) == (i >= half);
    s.Literal(static_cast<uint8_t>((low ? 0 : 128) + Next(&seed) % 128));
  }
  return s;
}

Script RandomLiterals(size_t count, uint32_t alphabet) {
  Script s;
  uint32_t seed = 23;
  for (size_t i = 0; i < count; ++i) s.Literal(static_cast<uint8_t>(Next(&seed) % alphabet));
  return s;
}

TEST(PackerLzBlockTest, EachBlockTakesTheLayoutItsStatisticsCallFor) {
  struct Case {
    const char* what;
    Script script;
    std::function<void(const LzBlockInfo&)> expect;
  };
  const Case cases[] = {
      {"sawtooth lengths: delta scheme", Sawtooth(),
       [](const LzBlockInfo& b) {
         EXPECT_FALSE(b.twoTables);
         EXPECT_TRUE(b.deltaScheme);
       }},
      {"uniform literals: pre-code scheme, one table", RandomLiterals(20000, 200),
       [](const LzBlockInfo& b) {
         EXPECT_FALSE(b.twoTables);
         EXPECT_FALSE(b.deltaScheme);
         EXPECT_FALSE(b.lowBits);
       }},
      {"alternating halves: two tables split between them", Alternating(20000),
       [](const LzBlockInfo& b) {
         EXPECT_TRUE(b.twoTables);
         EXPECT_GE(b.threshold, 15u);
         EXPECT_LT(b.threshold, 200u);
       }},
      {"distances with fixed low bits: low-bits table", FarMatches(3000, 5),
       [](const LzBlockInfo& b) { EXPECT_TRUE(b.lowBits); }},
      {"distances with random low bits: no low-bits table", FarMatches(3000, -1),
       [](const LzBlockInfo& b) { EXPECT_FALSE(b.lowBits); }},
      {"a few distances with fixed low bits: too few to pay", FarMatches(4, 9),
       [](const LzBlockInfo& b) { EXPECT_FALSE(b.lowBits); }},
  };
  for (const Case& c : cases) {
    for (uint32_t level = 1; level <= 4; ++level) {
      SCOPED_TRACE(::testing::Message() << c.what << ", level " << level);
      const Written w = WriteScript(c.script, level, 2);
      ExpectSound(c.script, w, 2);
      ASSERT_FALSE(w.blocks.empty());
      // Judged on the last block: the distance cases open with a block of plain literals.
      c.expect(w.blocks.back());
    }
  }
}

TEST(PackerLzBlockTest, BlocksStayWithinTheirCountAndTwoTableBlocksRestartAtTheThreshold) {
  // Alternating halves across several blocks: every block starts with table 1 again, so a writer that
  // carried the previous symbol over would be decoded with the wrong table.
  struct Case {
    size_t steps;
    size_t splitAt;
  };
  const Case cases[] = {{1, 0}, {32767, 0}, {32768, 0}, {65535, 1000}, {100001, 70000}};
  for (const Case& c : cases) {
    const Script script = Alternating(c.steps);
    for (uint32_t level = 1; level <= 4; ++level) {
      SCOPED_TRACE(::testing::Message() << c.steps << " steps, level " << level);
      const Written w = WriteScript(script, level, 0, c.splitAt);
      ExpectSound(script, w, 0);
      const size_t minimum = (c.splitAt + kLzBlockSymbols - 1) / kLzBlockSymbols +
                             (c.steps - c.splitAt + kLzBlockSymbols - 1) / kLzBlockSymbols;
      EXPECT_GE(w.blocks.size(), minimum);
      for (const LzBlockInfo& b : w.blocks) EXPECT_LE(b.symbols, kLzBlockSymbols);
      if (level == 1) {
        EXPECT_EQ(minimum, w.blocks.size()) << "level 1 cuts only where it must";
      }
    }
  }
  const Written none = WriteScript(Script(), 4, 0);
  EXPECT_TRUE(none.blocks.empty());
  EXPECT_EQ(0u, none.bitCount);
}

TEST(PackerLzBlockTest, HigherLevelsCutWhereTheStatisticsChange) {
  const size_t half = 16000;
  const Script halves = TwoHalves(half);
  // How far from the change the nearest cut may lie: a segment at level 2, less where cuts are moved.
  const size_t reach[5] = {0, 0, 2048, 1024, 256};
  uint64_t levelOneBits = 0;
  for (uint32_t level = 1; level <= 4; ++level) {
    SCOPED_TRACE(level);
    const Written w = WriteScript(halves, level, 1);
    ExpectSound(halves, w, 1);
    if (level == 1) {
      levelOneBits = w.bitCount;
      EXPECT_EQ(1u, w.blocks.size());
      continue;
    }
    EXPECT_LT(w.bitCount, levelOneBits - half / 8) << "a cut saves about 0.19 bits a symbol";
    size_t nearest = SIZE_MAX, at = 0;
    for (const LzBlockInfo& b : w.blocks) {
      at += b.symbols;
      if (at < halves.steps.size()) nearest = std::min(nearest, at > half ? at - half : half - at);
    }
    EXPECT_LE(nearest, reach[level]);
    EXPECT_LE(w.blocks.size(), 4u);
  }
}

// A random walk over the byte values: the previous byte predicts the next, and the bytes in use drift.
Script Walk(size_t count) {
  Script s;
  uint32_t seed = 29, value = 128;
  for (size_t i = 0; i < count; ++i) {
    value = (value + Next(&seed) % 9 + 252) & 255;
    s.Literal(static_cast<uint8_t>(value));
  }
  return s;
}

TEST(PackerLzBlockTest, NoLevelWritesMoreThanEvenCuts) {
  struct Case {
    const char* what;
    Script script;
    size_t maxBlocks;  // steady statistics need few
  };
  const Case cases[] = {
      {"steady literals", RandomLiterals(30000, 40), 3},
      {"random walk (drifting: short blocks pay)", Walk(90000), SIZE_MAX},
      {"alternating halves", Alternating(50000), 6},
      {"far matches", FarMatches(6000, 5), 12},
      {"sawtooth", Sawtooth(), 3},
  };
  for (const Case& c : cases) {
    uint64_t evenBits = 0;
    for (uint32_t level = 1; level <= 4; ++level) {
      SCOPED_TRACE(::testing::Message() << c.what << ", level " << level);
      const Written w = WriteScript(c.script, level, 2);
      ExpectSound(c.script, w, 2);
      if (level == 1) evenBits = w.bitCount;
      EXPECT_LE(w.bitCount, evenBits);
      EXPECT_LE(w.blocks.size(), c.maxBlocks);
    }
  }
}

}  // namespace
}  // namespace tka
