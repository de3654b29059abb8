// The range decoder, its adaptive models and the range encoder that must write exactly what they read.
#include <gtest/gtest.h>

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "codec/bit_model.h"
#include "codec/byte_context_model.h"
#include "codec/frequency_model.h"
#include "codec/nibble_byte_model.h"
#include "codec/packed_input.h"
#include "codec/range_decoder.h"
#include "packer/bit_writer.h"
#include "packer/range_encoder.h"
#include "tests/decode_helper.h"

namespace tka {
namespace {

// Packed data in memory, read through a started input, with a range decoder over it.
struct PackedFile : tka_test::MemoryRun {
  RangeDecoder decoder;

  explicit PackedFile(const std::vector<uint8_t>& data) : MemoryRun(data), decoder(&input, &host) { StartInput(); }
};

std::vector<uint8_t> Hex(const char* text) {
  std::vector<uint8_t> bytes;
  for (const char* p = text; p[0] != 0 && p[1] != 0; p += 2) {
    bytes.push_back(static_cast<uint8_t>(std::stoul(std::string(p, 2), nullptr, 16)));
  }
  return bytes;
}

// A small deterministic generator (xorshift), so that failures reproduce.
struct Random {
  uint32_t state;
  explicit Random(uint32_t seed) : state(seed) {}
  uint32_t Next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  }
  // Skewed towards small values when skew > 0: the minimum of skew + 1 draws.
  uint32_t Below(uint32_t n, uint32_t skew) {
    uint32_t value = Next() % n;
    for (uint32_t i = 0; i < skew; ++i) {
      uint32_t other = Next() % n;
      if (other < value) value = other;
    }
    return value;
  }
};

TEST(CodecRangeTest, StartTakesFourBytesThroughTheBitReader) {
  PackedFile f(Hex("78563412"));
  f.decoder.Start();
  EXPECT_EQ(0x12345678u, f.decoder.Code);
  EXPECT_EQ(0u, f.decoder.Low);
  EXPECT_EQ(0xFFFFFFFFu, f.decoder.Range);
}

// Streams not written by our encoder; the symbols were worked out from the decoding rules alone (a naive
// cumulative scan instead of the tree). The first symbol of the first stream by hand: Code 0x12345678,
// Range 0xFFFFFFFF / 2048 = 0x1FFFFF, value 0x12345678 / 0x1FFFFF = 145, symbol 145 / 8 = 18.
TEST(CodecRangeTest, DecodesStreamsDerivedFromTheRules) {
  {
    PackedFile f(Hex("78563412a1b2c3d4e5f60718293a4b5c"));
    InlineFrequencyModel<256> model;
    ASSERT_TRUE(model.Create(256, 8, 4096));
    f.decoder.Start();
    std::vector<uint32_t> symbols;
    for (int i = 0; i < 6; ++i) symbols.push_back(model.DecodeSymbol(f.decoder));
    EXPECT_EQ((std::vector<uint32_t>{18, 51, 138, 173, 239, 20}), symbols);
    EXPECT_EQ(0u, f.host.result);
  }
  {
    // Limits of 40 rescale both models twice within these 24 steps.
    PackedFile f(Hex("0f1e2d3c4b5a69788796a5b4c3d2e1f0"));
    InlineFrequencyModel<5> model;
    BitModel bit;
    ASSERT_TRUE(model.Create(5, 3, 40));
    ASSERT_TRUE(bit.Create(8, 40));
    f.decoder.Start();
    std::vector<uint32_t> symbols;
    for (int i = 0; i < 12; ++i) {
      symbols.push_back(model.DecodeSymbol(f.decoder));
      symbols.push_back(bit.DecodeBit(f.decoder));
    }
    EXPECT_EQ((std::vector<uint32_t>{1, 0, 1, 0, 3, 1, 1, 0, 1, 0, 1, 0, 4, 0, 1, 0, 1, 0, 4, 0, 3, 0, 3, 0}), symbols);
    EXPECT_EQ(0u, f.host.result);
  }
}

// Normalisation from set states. Stream bytes 01 02 03 ...: Start takes 01-04, each shift one more.
TEST(CodecRangeTest, NormalizeBoundaries) {
  struct Case {
    const char* what;
    uint32_t low, range;
    uint32_t lowAfter, rangeAfter, shifts;
    bool bad;
  } cases[] = {
      {"top byte undecided, range at 2^24", 0x12000000, 0x01000000, 0x12000000, 0x01000000, 0, false},
      {"top byte undecided by one", 0x12340000, 0x00FFFFFF, 0x12340000, 0x00FFFFFF, 0, false},
      {"top byte settled", 0x12340000, 0x00100000, 0x34000000, 0x10000000, 1, false},
      {"range exactly 2^16 across a top-byte boundary", 0x12FF8000, 0x00010000, 0x12FF8000, 0x00010000, 0, false},
      {"range below 2^16 across the boundary is cut at the next 2^16", 0x12FF8000, 0x0000FFFF, 0xFF800000,
       0x00800000, 1, false},
      {"three shifts from a range of 1", 0xABCDEF12, 0x00000001, 0x12000000, 0x01000000, 3, false},
      {"low near the top", 0xFFFFFF00, 0x00000080, 0x00000000, 0x80000000, 3, false},
      {"a range of 0 left by damaged data", 0x12345678, 0x00000000, 0x34567800, 0x00000000, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PackedFile f(Hex("040302010807060500000a09"));
    f.decoder.Start();
    f.decoder.Low = c.low;
    f.decoder.Range = c.range;
    f.decoder.Normalize();
    EXPECT_EQ(c.lowAfter, f.decoder.Low);
    EXPECT_EQ(c.rangeAfter, f.decoder.Range);
    uint32_t code = 0x01020304;
    for (uint32_t i = 0; i < c.shifts; ++i) code = (code << 8) | (5 + i);
    EXPECT_EQ(code, f.decoder.Code);
    EXPECT_EQ(c.bad ? static_cast<uint32_t>(BadData) : 0u, f.host.result);
    if (c.bad) continue;
    // The encoder takes the same steps and writes the top bytes it shifts out.
    std::vector<uint8_t> out;
    RangeEncoder encoder(&out);
    encoder.low = c.low;
    encoder.range = c.range;
    encoder.Encode(0, 1, 1);
    EXPECT_EQ(c.lowAfter, encoder.low);
    EXPECT_EQ(c.rangeAfter, encoder.range);
    ASSERT_EQ(c.shifts, out.size());
    uint64_t low = c.low;
    for (uint32_t i = 0; i < c.shifts; ++i, low <<= 8) EXPECT_EQ((low >> 24) & 0xFF, out[i]);
  }
}

// Code FF FF FF FF: at the start every model finds the value at or past its total.
TEST(CodecRangeTest, ValuesBeyondTheTotalAreDamagedDataAndDecodeAsZero) {
  {
    PackedFile f(Hex("ffffffff"));
    InlineFrequencyModel<256> model;
    ASSERT_TRUE(model.Create(256, 8, 4096));
    f.decoder.Start();
    // 0xFFFFFFFF / 0x1FFFFF = 2048 = total.
    EXPECT_EQ(0u, model.DecodeSymbol(f.decoder));
    EXPECT_EQ(static_cast<uint32_t>(BadData), f.host.result);
    EXPECT_EQ(0x1FFFFFu, f.decoder.Range);  // only the division happened
    EXPECT_EQ(0u, f.decoder.Low);
    EXPECT_EQ(0xFFFFFFFFu, f.decoder.Code);
    EXPECT_EQ(2048u, model.total);
    EXPECT_EQ(8u, model.freq[0]);
    EXPECT_EQ(8u, model.tree[0]);
  }
  {
    PackedFile f(Hex("ffffffff"));
    BitModel bit;
    ASSERT_TRUE(bit.Create(8, 1023));
    f.decoder.Start();
    EXPECT_EQ(0u, bit.DecodeBit(f.decoder));
    EXPECT_EQ(static_cast<uint32_t>(BadData), f.host.result);
    EXPECT_EQ(8u, bit.f0);
    EXPECT_EQ(8u, bit.f1);
    EXPECT_EQ(24u, bit.total);  // the total grows all the same
  }
  {
    PackedFile f(Hex("ffffffff"));
    f.decoder.Start();
    EXPECT_EQ(0u, f.decoder.DirectBits(3));  // (Code - Low) / (Range >> 1) = 2
    EXPECT_EQ(static_cast<uint32_t>(BadData), f.host.result);
  }
  {
    // A Range divided down to 0, and the steps a caller may still take in the same step after it.
    PackedFile f(Hex("00000000"));
    InlineFrequencyModel<16> model;
    ASSERT_TRUE(model.Create(16, 4, 1023));
    f.decoder.Start();
    f.decoder.Range = 50;  // below the total of 64
    EXPECT_EQ(0u, model.DecodeSymbol(f.decoder));
    EXPECT_EQ(static_cast<uint32_t>(BadData), f.host.result);
    EXPECT_EQ(0u, f.decoder.Range);
    EXPECT_EQ(0u, f.decoder.DirectBits(5));
    f.decoder.Remove(0, 1);
    f.decoder.Normalize();
    EXPECT_EQ(0u, model.DecodeSymbol(f.decoder));
  }
}

// With no data at all the decoder reads zeros, on which the models decode their first symbol again and
// again, taking ever fewer bits as they adapt. The input stops them with BadData once a few buffers of
// zeros have been read, however skewed the model.
TEST(CodecRangeTest, ModelsFedNothingEndInBadData) {
  struct Case {
    const char* name;
    uint32_t count, increment, limit;  // a FrequencyModel; count 0: DirectBits(8)
  } cases[] = {
      {"multimedia byte model", 256, 8, 4096},
      {"distance slots", 50, 4, 1023},
      {"direct bits", 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PackedFile f(std::vector<uint8_t>{});
    InlineFrequencyModel<256> model;
    if (c.count != 0) {
      ASSERT_TRUE(model.Create(c.count, c.increment, c.limit));
    }
    f.decoder.Start();
    uint32_t steps = 0;
    for (; f.host.result == 0 && steps < 50000000; ++steps) {
      uint32_t value = c.count != 0 ? model.DecodeSymbol(f.decoder) : f.decoder.DirectBits(8);
      ASSERT_EQ(0u, value);
    }
    EXPECT_EQ(static_cast<uint32_t>(BadData), f.host.result);
    EXPECT_LE(f.input.Refills(), 2u);
  }
}

// Find and Cumulative against plain sums, while the frequencies adapt and rescale.
TEST(CodecRangeTest, TheTreeAgreesWithPlainSums) {
  const uint32_t counts[] = {1, 2, 3, 6, 9, 16, 50, 128, 255, 256, 300};
  for (uint32_t count : counts) {
    SCOPED_TRACE(count);
    InlineFrequencyModel<300> model;
    ASSERT_TRUE(model.Create(count, 5, 1500));
    uint32_t power = 1;
    while (power < count) power <<= 1;
    EXPECT_EQ(power / 2, model.top);
    Random random(count);
    for (int round = 0; round < 40; ++round) {
      uint32_t sum = 0;
      for (uint32_t s = 0; s < count; ++s) {
        ASSERT_GE(model.freq[s], 1u);
        ASSERT_EQ(sum, model.Cumulative(s));
        for (uint32_t v = sum; v < sum + model.freq[s]; v += 1 + model.freq[s] / 3) {
          uint32_t cumulative = 0;
          ASSERT_EQ(s, model.Find(v, &cumulative)) << "value " << v;
          ASSERT_EQ(sum, cumulative);
        }
        sum += model.freq[s];
      }
      ASSERT_EQ(sum, model.total);
      for (int i = 0; i < 37; ++i) model.Update(random.Below(count, 2));
    }
  }
  InlineFrequencyModel<16> small;
  EXPECT_FALSE(small.Create(0, 8, 4096));
  EXPECT_FALSE(small.Create(17, 8, 4096));  // more symbols than its arrays hold
  EXPECT_FALSE(small.Create(16, 0, 4096));
  EXPECT_TRUE(small.Create(16, 8, 4096));
  // A model over storage of its owner's: the arrays are where the owner put them, back to back.
  uint32_t storage[FrequencyModel::Words(9) + 1];
  storage[FrequencyModel::Words(9)] = 0xA5A5A5A5u;
  FrequencyModel shared;
  EXPECT_FALSE(shared.Create(9, 8, 4096, nullptr));
  ASSERT_TRUE(shared.Create(9, 8, 4096, storage));
  for (uint32_t i = 0; i < 200; ++i) shared.Update(i % 9);
  EXPECT_EQ(storage, shared.freq);
  EXPECT_EQ(storage + 9, shared.tree);
  EXPECT_EQ(0xA5A5A5A5u, storage[FrequencyModel::Words(9)]);
}

TEST(CodecRangeTest, RescalePoints) {
  InlineFrequencyModel<256> model;
  ASSERT_TRUE(model.Create(256, 8, 4096));
  EXPECT_EQ(2048u, model.total);
  for (uint32_t i = 0; i < 256; ++i) model.Update((i * 7) % 3);  // symbols 0, 1, 2 only
  EXPECT_EQ(4096u, model.total);  // at the limit, not past it
  uint32_t before[256];
  for (uint32_t s = 0; s < 256; ++s) before[s] = model.freq[s];
  model.Update(3);
  before[3] += 8;
  uint32_t sum = 0;
  for (uint32_t s = 0; s < 256; ++s) {
    EXPECT_EQ((before[s] + 1) / 2, model.freq[s]) << s;
    EXPECT_EQ(sum, model.Cumulative(s));
    sum += model.freq[s];
  }
  EXPECT_EQ(sum, model.total);
  EXPECT_EQ(4u, model.freq[200]);  // 8 halved

  BitModel bit;
  ASSERT_TRUE(bit.Create(8, 1023));
  EXPECT_EQ(16u, bit.total);
  for (int i = 1; i <= 125; ++i) bit.Update(i % 4 == 0 ? 1 : 0);
  EXPECT_EQ(1016u, bit.total);
  bit.Update(0);  // the 126th bit: total 1024
  EXPECT_EQ(8u + 95 * 8 - (8 + 95 * 8) / 2, bit.f0);
  EXPECT_EQ(8u + 31 * 8 - (8 + 31 * 8) / 2, bit.f1);
  EXPECT_EQ(bit.f0 + bit.f1, bit.total);
}

// What a round trip codes: a kind of step and its value.
struct Step {
  uint32_t kind;  // 0 frequency model, 1 bit, 2 direct bits, 3 nibble byte, 4 byte in context
  uint32_t which;
  uint32_t value;
};

// Some 1.4 MiB with its two ByteContextModels: on the heap.
struct ModelSet {
  InlineFrequencyModel<300> frequency[3];
  BitModel bits[2];
  NibbleByteModel nibble;
  ByteContextModel context;

  bool Create(const uint32_t (*params)[3]) {
    for (int i = 0; i < 3; ++i) {
      if (!frequency[i].Create(params[i][0], params[i][1], params[i][2])) return false;
    }
    return bits[0].Create(8, 1023) && bits[1].Create(1, 255) && nibble.Create(4, 2048) && context.Create(2, 511);
  }
};

std::vector<Step> MakeSteps(uint32_t seed, const uint32_t (*params)[3], uint32_t skew, size_t n) {
  Random random(seed);
  std::vector<Step> steps;
  uint32_t previous = 0;
  for (size_t i = 0; i < n; ++i) {
    Step step;
    step.kind = random.Below(5, 0);
    step.which = random.Next() % 3;
    switch (step.kind) {
      case 0:
        step.value = random.Below(params[step.which][0], skew);
        break;
      case 1:
        step.which %= 2;
        step.value = random.Below(16, skew) == 0 ? 1 : 0;
        break;
      case 2:
        step.which = random.Next() % 33;  // bit count 0..32
        step.value = step.which == 32 ? random.Next() : random.Next() & ((1u << step.which) - 1);
        break;
      default:
        step.value = random.Below(256, skew);
        step.which = previous;
        previous = step.value;
        break;
    }
    steps.push_back(step);
  }
  return steps;
}

TEST(CodecRangeTest, RoundTripsThroughEveryModel) {
  // Model parameters as the methods use them, and ones that rescale often.
  static const uint32_t kParams[][3][3] = {
      {{256, 8, 4096}, {50, 4, 1023}, {9, 8, 1023}},
      {{6, 4, 1023}, {16, 4, 1023}, {128, 1, 255}},
      {{2, 2, 255}, {1, 1, 255}, {300, 3, 100000}},
      {{3, 30, 64}, {37, 1, 40}, {256, 8, 300}},
  };
  struct Case {
    uint32_t params;
    uint32_t skew;
    size_t steps;
  } cases[] = {{0, 0, 120000}, {0, 6, 120000}, {1, 0, 60000}, {1, 12, 60000}, {2, 3, 60000}, {3, 0, 60000}, {3, 40, 60000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "parameters " << c.params << ", skew " << c.skew);
    const uint32_t (*params)[3] = kParams[c.params];
    std::vector<Step> steps = MakeSteps(c.params * 1000 + c.skew + 1, params, c.skew, c.steps);

    std::unique_ptr<ModelSet> encodingSet(new ModelSet);
    ModelSet& encoding = *encodingSet;
    ASSERT_TRUE(encoding.Create(params));
    std::vector<uint8_t> stream;
    RangeEncoder encoder(&stream);
    encoder.Start();
    for (const Step& s : steps) {
      switch (s.kind) {
        case 0: encoder.EncodeSymbol(encoding.frequency[s.which], s.value); break;
        case 1: encoder.EncodeBit(encoding.bits[s.which], s.value); break;
        case 2: encoder.DirectBits(s.value, static_cast<int>(s.which)); break;
        case 3: encoder.EncodeByte(encoding.nibble, s.value); break;
        default: encoder.EncodeByte(encoding.context, s.which, s.value); break;
      }
    }
    encoder.Flush();
    // Skewed data must actually compress, or the models are not adapting.
    if (c.skew >= 12) {
      EXPECT_LT(stream.size(), c.steps * 2);
    }

    PackedFile f(RangeEncoder::WordOrder(stream));
    std::unique_ptr<ModelSet> decodingSet(new ModelSet);
    ModelSet& decoding = *decodingSet;
    ASSERT_TRUE(decoding.Create(params));
    f.decoder.Start();
    size_t i = 0;
    for (const Step& s : steps) {
      uint32_t got;
      switch (s.kind) {
        case 0: got = decoding.frequency[s.which].DecodeSymbol(f.decoder); break;
        case 1: got = decoding.bits[s.which].DecodeBit(f.decoder); break;
        case 2: got = f.decoder.DirectBits(static_cast<int>(s.which)); break;
        case 3: got = decoding.nibble.DecodeByte(f.decoder); break;
        default: got = decoding.context.DecodeByte(f.decoder, s.which); break;
      }
      ASSERT_EQ(s.value, got) << "step " << i << " kind " << s.kind;
      ASSERT_EQ(0u, f.host.result) << "step " << i;
      ++i;
    }
    // Both sides end in the same state.
    for (int m = 0; m < 3; ++m) EXPECT_EQ(encoding.frequency[m].total, decoding.frequency[m].total);
    EXPECT_EQ(encoding.bits[0].f0, decoding.bits[0].f0);
    EXPECT_EQ(encoder.low, 0u);  // the flush shifted all of it out
  }
}

// A stretch that starts in the middle of a word and is followed by more bits: the decoder takes exactly
// the bytes the encoder wrote, so the bits after it line up.
TEST(CodecRangeTest, AStretchNeedsNoAlignmentAndEndsWhereTheEncoderStopped) {
  std::vector<uint8_t> stream;
  RangeEncoder encoder(&stream);
  encoder.Start();
  InlineFrequencyModel<50> model;
  ASSERT_TRUE(model.Create(50, 4, 1023));
  for (uint32_t i = 0; i < 700; ++i) encoder.EncodeSymbol(model, (i * i) % 50);
  encoder.Flush();

  BitWriter bits;
  bits.Put(0x15, 5);
  for (uint8_t b : stream) bits.Put(b, 8);
  bits.Put(0xA5C3, 16);
  PackedFile f(bits.Bytes());
  ASSERT_EQ(0x15u, f.input.ReadBits(5));
  f.decoder.Start();
  ASSERT_TRUE(model.Create(50, 4, 1023));
  for (uint32_t i = 0; i < 700; ++i) ASSERT_EQ((i * i) % 50, model.DecodeSymbol(f.decoder)) << i;
  EXPECT_EQ(0xA5C3u, f.input.ReadBits(16));
  EXPECT_EQ(0u, f.host.result);
}

}  // namespace
}  // namespace tka
