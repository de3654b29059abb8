// The PPM text method (method 6) through the method dispatch, as an extraction runs it: streams from the
// packer's PpmEncoder (and, for the starts and symbols a packer never writes, from the model and the range
// encoder directly), decoded entry after entry by one decoder that keeps its model between them.
#include <gtest/gtest.h>

#include <stdint.h>

#include <string>
#include <vector>

#include "codec/ppm_decoder.h"
#include "codec/ppm_model.h"
#include "packer/ppm_encoder.h"
#include "packer/ppm_symbol_encoder.h"
#include "packer/range_encoder.h"
#include "platform/memory.h"
#include "tests/decode_helper.h"
#include "tests/ppm_reference_coder.h"

namespace tka {
namespace {

using tka_test::MemoryRun;

// Text-like bytes: words from a small vocabulary, with a few bytes of every value mixed in.
std::string Text(size_t size, uint32_t seed) {
  static const char* const kWords[] = {"context ", "escape ", "symbol ", "order ", "model ",
                                       "suffix ", "binary ", "\r\n",     "frequency ", "mask "};
  std::string out;
  while (out.size() < size) {
    seed = seed * 1103515245u + 12345u;
    if ((seed >> 24) == 7) {
      out += static_cast<char>(seed >> 8);
    } else {
      out += kWords[(seed >> 16) % 10];
    }
  }
  out.resize(size);
  return out;
}

// One entry of a run: its packed data in file order and what it must decode to.
struct Entry {
  std::vector<uint8_t> packed;
  std::string made;
};

// Decodes the entries one after another in one run; the result code of each.
std::vector<uint32_t> DecodeRun(const std::vector<Entry>& entries, std::vector<std::string>* written = nullptr) {
  std::vector<uint8_t> all;
  for (const Entry& e : entries) all.insert(all.end(), e.packed.begin(), e.packed.end());
  MemoryRun run(all);
  std::vector<uint32_t> results;
  for (const Entry& e : entries) {
    results.push_back(run.Decode(MemoryRun::Entry(6, e.packed.size(), e.made)));
    if (written != nullptr) written->push_back(run.host.written);
  }
  return results;
}

Entry Encode(PpmEncoder& encoder, const std::string& data, bool keep, uint32_t order, uint32_t mib) {
  std::vector<uint8_t> stream;
  EXPECT_TRUE(encoder.Encode(reinterpret_cast<const uint8_t*>(data.data()), data.size(), keep, {order, mib}, &stream));
  return {RangeEncoder::WordOrder(stream), data};
}

// A stream written with the model itself: any parameters, and symbols that include -1 (the escape out of
// order 0, which the decoder stores as 0xFF).
class RawStream {
 public:
  Entry Write(bool keep, uint32_t order, uint32_t mib, const std::vector<int>& symbols) {
    std::vector<uint8_t> stream;
    RangeEncoder coder(&stream);
    coder.Start();
    coder.DirectBits(keep ? 1 : 0, 1);
    if (!keep) {
      coder.DirectBits(order, 8);
      coder.DirectBits(mib, 10);
      if (order >= 2 && mib != 0) {
        EXPECT_TRUE(model_.Reserve(mib << 20));
        model_.Start(order);
      } else if (!symbols.empty()) {
        model_.StartSoft();
      }
    }
    std::string made;
    for (int s : symbols) {
      EXPECT_TRUE(EncodePpmSymbol(model_, coder, s));
      made += static_cast<char>(s & 0xFF);
    }
    coder.Flush();
    return {RangeEncoder::WordOrder(stream), made};
  }

 private:
  PpmModel model_;
};

std::vector<int> Symbols(const std::string& s) {
  std::vector<int> out;
  for (char c : s) out.push_back(static_cast<uint8_t>(c));
  return out;
}

TEST(CodecPpmTest, EntriesOfEverySizeComeOutWholeInBlocksOfTheBufferSize) {
  const struct Case {
    size_t size;
    uint32_t order;
    uint32_t mib;
  } cases[] = {
      {0, 6, 1},
      {1, 2, 1},
      {kPpmBlockSize - 1, 6, 4},
      {kPpmBlockSize, 8, 4},
      {kPpmBlockSize + 1, 4, 4},
      // A model of 1 MiB runs out of memory many times on this and starts again.
      {3 * kPpmBlockSize + 12345, 16, 1},
      {100000, 64, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size << " bytes, order " << c.order << ", " << c.mib << " MiB");
    PpmEncoder encoder;
    const Entry e = Encode(encoder, Text(c.size, static_cast<uint32_t>(c.size)), false, c.order, c.mib);
    std::vector<uint8_t> packed = e.packed;
    MemoryRun run(packed);
    ASSERT_EQ(0u, run.Decode(MemoryRun::Entry(6, packed.size(), e.made)));
    EXPECT_TRUE(run.host.written == e.made);
    std::vector<uint32_t> expected;
    for (size_t left = c.size; left > 0; left -= expected.back()) {
      expected.push_back(static_cast<uint32_t>(left < kPpmBlockSize ? left : kPpmBlockSize));
    }
    EXPECT_EQ(expected, run.host.chunks);
  }
}

TEST(CodecPpmTest, OrderUpTo255FollowsLongRepeats) {
  // A long block repeated: contexts grow to the full order.
  std::string block = Text(3000, 9);
  std::string data;
  for (int i = 0; i < 6; ++i) data += block;
  for (uint32_t order : {2u, 12u, 255u}) {
    SCOPED_TRACE(order);
    PpmEncoder encoder;
    EXPECT_EQ((std::vector<uint32_t>{0}), DecodeRun({Encode(encoder, data, false, order, 8)}));
  }
}

TEST(CodecPpmTest, LaterEntriesContinueOrRestartTheModelAsTheirStreamsSay) {
  // One encoder for the run, as the packer keeps it: every entry must decode with the model exactly as
  // the entries before it left it (masks, run length and counters included), or its bytes go wrong.
  PpmEncoder encoder;
  std::vector<Entry> entries;
  entries.push_back(Encode(encoder, Text(70000, 1), false, 8, 2));
  entries.push_back(Encode(encoder, Text(50000, 2), true, 0, 0));    // continues
  entries.push_back(Encode(encoder, "", true, 0, 0));                 // continues, nothing made
  entries.push_back(Encode(encoder, Text(40000, 3), true, 0, 0));    // continues past the empty one
  entries.push_back(Encode(encoder, Text(30000, 4), false, 4, 2));   // restarts in the same block
  entries.push_back(Encode(encoder, Text(30000, 5), false, 1, 2));   // goes on softly: order below 2
  entries.push_back(Encode(encoder, Text(30000, 6), false, 12, 3));  // restarts in a new block
  entries.push_back(Encode(encoder, Text(20000, 7), true, 0, 0));
  std::vector<std::string> written;
  EXPECT_EQ(std::vector<uint32_t>(entries.size(), 0), DecodeRun(entries, &written));
  for (size_t i = 0; i < entries.size(); ++i) EXPECT_TRUE(written[i] == entries[i].made) << i;
}

TEST(CodecPpmTest, AnEscapeOutOfOrderZeroIsTheByte0xFFThatEndsAnEntry) {
  // The escape leaves its masks set and its order fall raised, so what may follow it is a new start
  // (which sets both right): here the soft one, which keeps the model. More symbols after it in the same
  // entry, or an entry continuing the model as it is, are damaged data, found as such.
  RawStream raw;
  std::vector<int> symbols = Symbols(Text(5000, 3));
  symbols.push_back(-1);
  std::vector<Entry> entries = {raw.Write(false, 6, 1, symbols)};
  entries.push_back(raw.Write(false, 0, 1, Symbols(Text(3000, 4))));
  std::vector<std::string> written;
  EXPECT_EQ((std::vector<uint32_t>{0, 0}), DecodeRun(entries, &written));
  EXPECT_TRUE(written[0] == entries[0].made);
  EXPECT_EQ('\xFF', written[0].back());
  EXPECT_TRUE(written[1] == entries[1].made);

  // The same escape, then a continuation with noise for data.
  Entry noise = raw.Write(true, 0, 0, {});
  uint32_t seed = 5;
  for (int i = 0; i < 4000; ++i) {
    seed = seed * 1103515245u + 12345u;
    noise.packed.push_back(static_cast<uint8_t>(seed >> 24));
  }
  noise.made = Text(100000, 6);
  entries = {raw.Write(false, 6, 1, symbols), noise};
  EXPECT_EQ((std::vector<uint32_t>{0, static_cast<uint32_t>(CrcError)}), DecodeRun(entries));

  // The escape in the middle of an entry (one that goes on past it): what came before it is delivered,
  // then the entry is damaged.
  Entry longer = raw.Write(false, 6, 1, symbols);
  longer.made += Text(3000, 8);
  written.clear();
  EXPECT_EQ((std::vector<uint32_t>{static_cast<uint32_t>(CrcError)}), DecodeRun({longer}, &written));
  EXPECT_TRUE(written[0] == longer.made.substr(0, 5000));
}

TEST(CodecPpmTest, StartsThatAskForAModelThereIsNotAreDamagedDataAndLeaveNoModel) {
  const std::string text = Text(2000, 5);
  const struct Case {
    const char* what;
    bool first;  // a good entry with a model of 2 MiB comes first
    bool keep;
    uint32_t order;
    uint32_t mib;
    bool empty;  // the entry makes nothing
  } cases[] = {
      {"continue, first stream", false, true, 0, 0, false},
      {"continue, first stream, empty entry", false, true, 0, 0, true},
      {"order 1, first stream", false, false, 1, 2, false},
      {"order 0, first stream, empty entry", false, false, 0, 2, true},
      {"order 1, other memory", true, false, 1, 3, false},
      {"order 0, other memory, empty entry", true, false, 0, 1, true},
      {"no memory", true, false, 8, 0, false},
      {"no memory, empty entry", false, false, 8, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RawStream raw;
    std::vector<Entry> entries;
    if (c.first) entries.push_back(raw.Write(false, 6, 2, Symbols(text)));
    Entry bad = raw.Write(c.keep, c.order, c.mib, {});
    bad.made = c.empty ? "" : "what was meant";
    entries.push_back(bad);
    // Whatever the model was, nothing is left to continue.
    Entry next = raw.Write(true, 0, 0, {});
    next.made = "x";
    entries.push_back(next);
    std::vector<uint32_t> expected(entries.size(), static_cast<uint32_t>(CrcError));
    if (c.first) expected[0] = 0;
    EXPECT_EQ(expected, DecodeRun(entries));
  }
}

TEST(CodecPpmTest, DamagedStreamsEndTheEntryWithinTheBlock) {
  PpmEncoder encoder;
  const Entry good = Encode(encoder, Text(300000, 11), false, 8, 1);
  uint32_t seed = 99;
  for (int round = 0; round < 24; ++round) {
    SCOPED_TRACE(round);
    std::vector<uint8_t> packed = good.packed;
    if (round < 8) {
      // Bytes changed at random places, the parameters spared.
      for (int k = 0; k < 1 + round; ++k) {
        seed = seed * 1103515245u + 12345u;
        packed[8 + (seed >> 8) % (packed.size() - 8)] ^= static_cast<uint8_t>(1 + (seed >> 24) % 255);
      }
    } else if (round < 16) {
      // Cut short: the rest reads as zeros.
      packed.resize(packed.size() * (round - 7) / 9);
    } else {
      // Noise after a valid start.
      for (size_t i = 8; i < packed.size(); ++i) {
        seed = seed * 1103515245u + 12345u;
        packed[i] = static_cast<uint8_t>(seed >> 24);
      }
    }
    MemoryRun run(packed);
    const uint32_t result = run.Decode(MemoryRun::Entry(6, packed.size(), good.made));
    EXPECT_EQ(static_cast<uint32_t>(CrcError), result);
    EXPECT_LE(run.host.written.size(), good.made.size());
  }
}

TEST(CodecPpmTest, AModelBlockTheMachineCannotGiveIsOutOfMemoryAndTheRunGoesOn) {
  RawStream raw;
  const std::string text = Text(5000, 8);
  std::vector<Entry> entries;
  entries.push_back(raw.Write(false, 6, 2, Symbols(text)));
  Entry huge = raw.Write(false, 8, 0, {});  // the parameters only: 1023 MiB is written below
  {
    std::vector<uint8_t> stream;
    RangeEncoder coder(&stream);
    coder.Start();
    coder.DirectBits(0, 1);
    coder.DirectBits(8, 8);
    coder.DirectBits(1023, 10);
    coder.Flush();
    huge.packed = RangeEncoder::WordOrder(stream);
    huge.made = "never made";
  }
  entries.push_back(huge);
  Entry after = raw.Write(true, 0, 0, {});
  after.made = "y";
  entries.push_back(after);
  entries.push_back(raw.Write(false, 6, 2, Symbols(text)));

  std::vector<uint8_t> all;
  for (const Entry& e : entries) all.insert(all.end(), e.packed.begin(), e.packed.end());
  MemoryRun run(all);
  EXPECT_EQ(0u, run.Decode(MemoryRun::Entry(6, entries[0].packed.size(), entries[0].made)));
  MemoryFaults plan = {};
  plan.from = 512u << 20;
  plan.number = 0;
  SetMemoryFaults(&plan);
  const uint32_t result = run.Decode(MemoryRun::Entry(6, entries[1].packed.size(), entries[1].made));
  SetMemoryFaults(nullptr);
  EXPECT_EQ(static_cast<uint32_t>(OutOfMemory), result);
  EXPECT_EQ(1u, plan.refused);
  EXPECT_TRUE(run.host.written.empty());
  // The failed start left no model to continue; a new start has one again.
  EXPECT_EQ(static_cast<uint32_t>(CrcError), run.Decode(MemoryRun::Entry(6, entries[2].packed.size(), "y")));
  EXPECT_EQ(0u, run.Decode(MemoryRun::Entry(6, entries[3].packed.size(), entries[3].made)));
  EXPECT_TRUE(run.host.written == entries[3].made);
}

TEST(CodecPpmTest, ANewStartWithTheSameMemoryKeepsTheBlock) {
  PpmEncoder encoder;
  std::vector<Entry> entries;
  entries.push_back(Encode(encoder, Text(20000, 1), false, 6, 2));
  entries.push_back(Encode(encoder, Text(20000, 2), false, 4, 2));
  entries.push_back(Encode(encoder, Text(20000, 3), false, 4, 3));
  std::vector<uint8_t> all;
  for (const Entry& e : entries) all.insert(all.end(), e.packed.begin(), e.packed.end());
  MemoryRun run(all);
  EXPECT_EQ(0u, run.Decode(MemoryRun::Entry(6, entries[0].packed.size(), entries[0].made)));
  // From here every block of a MiB or more is refused: only a new size asks for one.
  MemoryFaults plan = {};
  plan.from = 1u << 20;
  plan.number = 0;
  SetMemoryFaults(&plan);
  EXPECT_EQ(0u, run.Decode(MemoryRun::Entry(6, entries[1].packed.size(), entries[1].made)));
  EXPECT_EQ(static_cast<uint32_t>(OutOfMemory),
            run.Decode(MemoryRun::Entry(6, entries[2].packed.size(), entries[2].made)));
  SetMemoryFaults(nullptr);
  EXPECT_EQ(1u, plan.refused);
}

TEST(CodecPpmTest, TheModelRunsTheSameWithThePublishedCoder) {
  // The same model code under the coder published with the algorithm (bottom 2^15), as foreign streams
  // use it: a round trip that ends with the escape out of order 0 as its end marker.
  const std::string text = Text(400000, 21);
  for (uint32_t mib : {1u, 8u}) {
    SCOPED_TRACE(mib);
    std::vector<uint8_t> packed;
    PpmModel writer;
    ASSERT_TRUE(writer.Reserve(mib << 20));
    writer.Start(10);
    tka_test::ReferenceEncoder out(&packed);
    for (char ch : text) ASSERT_TRUE(EncodePpmSymbol(writer, out, static_cast<uint8_t>(ch)));
    EncodePpmSymbol(writer, out, -1);
    out.Flush();

    PpmModel reader;
    ASSERT_TRUE(reader.Reserve(mib << 20));
    reader.Start(10);
    tka_test::ReferenceDecoder in(packed.data(), packed.size());
    std::string made;
    for (size_t i = 0; i < text.size(); ++i) made += static_cast<char>(reader.DecodeSymbol(in));
    EXPECT_TRUE(made == text);
    EXPECT_EQ(-1, reader.DecodeSymbol(in));
    EXPECT_EQ(packed.size(), in.Consumed());
  }
}

}  // namespace
}  // namespace tka
