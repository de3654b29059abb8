// The packed-data input, the bit reader, prefix codes, the output stage's chunking and the stored copy,
// on packed data in memory.
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "codec/method_dispatch.h"
#include "codec/output_stage.h"
#include "codec/packed_input.h"
#include "codec/prefix_code.h"
#include "tests/archive_builder.h"
#include "tests/decode_helper.h"

namespace tka {
namespace {

using tka_test::ArchiveBuilder;
using tka_test::MemoryHost;
using tka_test::MemoryRun;

TEST(CodecInputTest, BitOrderIsLittleEndianWordsMostSignificantFirst) {
  MemoryRun run(std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8));
  PackedInput& in = run.StartInput();
  std::vector<uint32_t> bytes;
  for (int i = 0; i < 8; ++i) bytes.push_back(in.ReadByte());
  EXPECT_EQ((std::vector<uint32_t>{4, 3, 2, 1, 8, 7, 6, 5}), bytes);

  MemoryRun run2(std::string("\x78\x56\x34\x12", 4));
  PackedInput& in2 = run2.StartInput();
  EXPECT_EQ(0x1u, in2.ReadBits(4));
  EXPECT_EQ(0x2345678u, in2.ReadBits(28));
  EXPECT_EQ(0u, in2.ReadBits(32));  // past the data: zeros
}

TEST(CodecInputTest, RefillsCarryTheLookAheadAcrossWord4088) {
  std::string data;
  for (uint32_t i = 0; i < 20000; ++i) {
    uint32_t w = i * 2654435761u;
    ArchiveBuilder::Put32(data, w);
  }
  MemoryRun run(data);
  PackedInput& in = run.StartInput();
  EXPECT_EQ(16384u, run.source.Offset());
  // Read with odd widths straddling word boundaries; compare with the words as written.
  uint64_t bitPosition = 0;
  const uint32_t widths[] = {3, 32, 17, 1, 29, 8};
  for (int step = 0; bitPosition + 32 < data.size() * 8; ++step) {
    uint32_t n = widths[step % 6];
    uint32_t expected = 0;
    for (uint32_t b = 0; b < n; ++b) {
      uint64_t k = bitPosition + b;
      uint32_t word = static_cast<uint32_t>((k / 32) * 2654435761u);
      expected = (expected << 1) | ((word >> (31 - k % 32)) & 1);
    }
    ASSERT_EQ(expected, in.ReadBits(n)) << "bit " << bitPosition;
    bitPosition += n;
  }
  EXPECT_FALSE(run.source.PartLeft());
}

// Past the end of the data the reader hands out zeros; a stream still reading them a buffer and a refill
// later is damaged. Read on bit by bit (as a decoder that only ever takes one bit would): BadData may not
// come while the data and the eight words of look-ahead after it are read, and it must come within a few
// buffers' worth of zeros, however the data's end falls against the buffer and its refills.
TEST(CodecInputTest, ZerosPastTheEndOfTheDataEndInBadData) {
  const uint32_t sizes[] = {0, 8, 16352, 16380, 16384, 16388, 16384 + 16352, 16384 + 16352 + 28, 100000};
  const uint32_t buffer = PackedInput::kBufferSize, limit = PackedInput::kFillerLimit;
  for (uint32_t size : sizes) {
    SCOPED_TRACE(size);
    MemoryRun run(std::string(size, '\x5a'));
    PackedInput& in = run.StartInput();
    MemoryHost& host = run.host;
    uint64_t bits = 0;
    const uint64_t valid = 8 * (static_cast<uint64_t>(size) + 32);
    while (host.result == 0 && bits < 8 * (static_cast<uint64_t>(size) + 10 * buffer)) {
      uint32_t bit = in.ReadBits(1);
      if (bits >= 8ull * size) {
        ASSERT_EQ(0u, bit) << "bit " << bits;
      }
      ++bits;
    }
    EXPECT_EQ(static_cast<uint32_t>(BadData), host.result);
    EXPECT_GT(bits, valid);
    EXPECT_LE(bits, 8 * (static_cast<uint64_t>(size) + 3 * buffer));
    EXPECT_GT(in.Filler(), limit);
    EXPECT_LE(in.Refills(), size / PackedInput::kRefillSize + 3);
    // A new entry starts the count again.
    host.result = Ok;
    run.source.StartEntry(0);
    in.Start();
    EXPECT_EQ(0u, host.result);
    EXPECT_EQ(0u, in.Refills());
    EXPECT_EQ(buffer, in.Filler());
  }
}

TEST(CodecInputTest, PrefixCodes) {
  struct Case {
    uint32_t width;
    std::vector<uint32_t> lengths;
    bool valid;
  } cases[] = {
      {15, {1, 1}, true},
      {15, {1, 0}, false},  // incomplete
      {15, {1}, false},     // one used symbol
      {15, {0, 0}, false},  // none
      {15, {1, 2, 2}, true},
      {15, {1, 1, 1}, false},  // oversubscribed
      {15, {16, 1}, false},
      {7, {8, 1}, false},
      {4, {2, 2, 3, 3, 3, 4, 4}, true},
  };
  for (const Case& c : cases) {
    PrefixCode code;
    ASSERT_TRUE(code.Create(static_cast<uint32_t>(c.lengths.size()), c.width));
    for (size_t i = 0; i < c.lengths.size(); ++i) code.lengths[i] = c.lengths[i];
    EXPECT_EQ(c.valid, code.Build()) << c.width << " " << c.lengths.size();
  }
  // Codes 0, 10, 11 for {1, 2, 2}: the stream 0 10 11 0 ... decodes to 0, 1, 2, 0.
  PrefixCode three;
  ASSERT_TRUE(three.Create(3, 15));
  three.lengths[0] = 1;
  three.lengths[1] = three.lengths[2] = 2;
  ASSERT_TRUE(three.Build());
  std::string data;
  ArchiveBuilder::Put32(data, 0x58000000u);  // 0101 1000 ...: 0, 10, 11, 0, 0
  MemoryRun run(data);
  PackedInput& in = run.StartInput();
  std::vector<uint32_t> symbols;
  for (int i = 0; i < 5; ++i) symbols.push_back(three.Decode(in));
  EXPECT_EQ((std::vector<uint32_t>{0, 1, 2, 0, 0}), symbols);
}

// Complete codes grown by splitting random leaves, up to the longest length, with unused symbols among
// them: a stream of their canonical codes decodes back to the symbols, short and long codes alike.
TEST(CodecInputTest, PrefixCodesDecodeEveryLength) {
  uint32_t seed = 7;
  auto next = [&seed]() {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  struct Shape {
    uint32_t symbols, width, leaves;
  } shapes[] = {{311, 15, 290}, {311, 15, 40}, {54, 15, 54}, {19, 7, 19}, {16, 15, 16}, {25, 15, 3}};
  for (const Shape& shape : shapes) {
    for (int round = 0; round < 20; ++round) {
      std::vector<uint32_t> depths(1, 0);
      while (depths.size() < shape.leaves) {
        size_t k = next() % depths.size();
        if (depths[k] >= shape.width) continue;
        // Splitting the deepest leaves now and then makes the longest codes appear.
        if (round % 2 == 1) k = std::max_element(depths.begin(), depths.end()) - depths.begin();
        if (depths[k] >= shape.width) break;
        depths[k] += 1;
        depths.push_back(depths[k]);
      }
      std::vector<uint32_t> lengths(shape.symbols, 0);
      for (uint32_t depth : depths) {
        uint32_t s;
        do s = next() % shape.symbols; while (lengths[s] != 0);
        lengths[s] = depth;
      }
      PrefixCode code;
      ASSERT_TRUE(code.Create(shape.symbols, shape.width));
      for (uint32_t s = 0; s < shape.symbols; ++s) code.lengths[s] = lengths[s];
      ASSERT_TRUE(code.Build()) << shape.symbols << " symbols, round " << round;
      // Canonical codes: by length, then by symbol.
      std::vector<uint32_t> codes(shape.symbols, 0);
      uint32_t value = 0;
      for (uint32_t length = 1; length <= shape.width; ++length) {
        for (uint32_t s = 0; s < shape.symbols; ++s) {
          if (lengths[s] == length) codes[s] = value++;
        }
        value <<= 1;
      }
      std::vector<uint32_t> message;
      for (uint32_t s = 0; s < shape.symbols; ++s) {
        if (lengths[s] != 0) message.push_back(s);
      }
      for (int i = 0; i < 500; ++i) {
        uint32_t s = next() % shape.symbols;
        if (lengths[s] != 0) message.push_back(s);
      }
      std::vector<bool> bits;
      for (uint32_t s : message) {
        for (uint32_t b = lengths[s]; b-- > 0;) bits.push_back(((codes[s] >> b) & 1) != 0);
      }
      bits.resize((bits.size() / 32 + 2) * 32, false);
      std::string data;
      for (size_t w = 0; w < bits.size(); w += 32) {
        uint32_t word = 0;
        for (size_t b = 0; b < 32; ++b) word = (word << 1) | (bits[w + b] ? 1u : 0u);
        ArchiveBuilder::Put32(data, word);
      }
      MemoryRun run(data);
      PackedInput& in = run.StartInput();
      for (size_t i = 0; i < message.size(); ++i) {
        ASSERT_EQ(message[i], code.Decode(in)) << "symbol " << i << " of round " << round;
      }
    }
  }
}

// Records the chunks the output stage hands to the filters.
struct ChunkRecorder : OutputFilters {
  std::vector<uint32_t> chunks;
  void ApplyBlockFilter(uint8_t*, uint32_t length) override { chunks.push_back(length); }
  void ApplyPixelPredictor(const uint8_t* s, uint8_t* d, uint32_t length) override { memcpy(d, s, length); }
  void ApplyCallTransform(uint8_t*, uint32_t, StreamState*) override {}
};

TEST(CodecInputTest, FlushWindowDeliversExactChunks) {
  const uint32_t W = 65536;
  std::vector<uint8_t> window(W);
  for (uint32_t i = 0; i < W; ++i) window[i] = static_cast<uint8_t>(i * 31);
  struct Case {
    int64_t unpacked;
    std::vector<std::pair<uint32_t, uint32_t>> flushes;  // (position, expected new mark)
    std::vector<uint32_t> chunks;
  } cases[] = {
      // Two full windows and a remainder: 65536, 65536, 100.
      {2 * W + 100, {{W, W}, {W, 0}, {100, 100}}, {W, W, 100}},
      // Exactly two full windows: the final flush finds nothing to deliver.
      {2 * W, {{W, W}, {W, 0}, {0, 0}}, {W, W}},
      // A wrap: from the mark to the end, then from the start.
      {W + 300, {{60000, 60000}, {200, 200}}, {60000, W - 60000, 200}},
  };
  for (const Case& c : cases) {
    DecodeHost host;
    host.noWrite = true;
    host.streamState.writeLeft = c.unpacked;
    host.streamState.runningCrc = 0xFFFFFFFFu;
    host.streamState.filterFlags = kFilterBlock;
    OutputStage stage(&host);
    ASSERT_TRUE(stage.Create(W));
    ChunkRecorder recorder;
    stage.filters = &recorder;
    stage.filterActive = true;
    uint32_t mark = 0;
    for (const auto& f : c.flushes) {
      stage.FlushWindow(window.data(), W, f.first, &mark);
      EXPECT_EQ(f.second, mark);
    }
    EXPECT_EQ(c.chunks, recorder.chunks);
    EXPECT_EQ(0u, host.result);
  }
}

TEST(CodecInputTest, FilterStartSplitsTheFirstFilteredChunk) {
  DecodeHost host;
  host.noWrite = true;
  host.streamState.filterFlags = kFilterBlock;
  OutputStage stage(&host);
  ASSERT_TRUE(stage.Create(1000));
  ChunkRecorder recorder;
  stage.filters = &recorder;
  stage.filterActive = stage.filterPending = true;
  stage.filterStart = 150;
  uint8_t bytes[100] = {0};
  stage.WriteChunk(bytes, 100);  // all before the start
  stage.WriteChunk(bytes, 100);  // 50 before, 50 filtered
  stage.WriteChunk(bytes, 100);
  EXPECT_EQ((std::vector<uint32_t>{50, 100}), recorder.chunks);
  // Without filter code an announced filter is reported, not skipped silently.
  DecodeHost bare;
  bare.noWrite = true;
  bare.streamState.filterFlags = kFilterCallTransform;
  OutputStage plain(&bare);
  ASSERT_TRUE(plain.Create(16));
  plain.WriteChunk(bytes, 16);
  EXPECT_EQ(static_cast<uint32_t>(NotSupported), bare.result);
}

TEST(CodecInputTest, StoredCopyEndsOnTruncatedDataAndReportsTheCrc) {
  // The entry claims 1000 packed bytes but the data holds 10: no endless loop, a CRC verdict.
  MemoryRun run("0123456789");
  EntryParams entry = MemoryRun::Entry(0, 1000, std::string(1000, '0'));
  EXPECT_EQ(static_cast<uint32_t>(CrcError), run.Decode(entry));
  EXPECT_EQ(10u, run.host.streamState.bytesDone);
  EXPECT_EQ("0123456789", run.host.written);
  // As the second part of a split entry: no verdict yet.
  MemoryRun split("0123456789");
  split.host.continuesInNext = true;
  EXPECT_EQ(0u, split.Decode(entry));
  // An empty entry with the stored CRC 0xFFFFFFFF passes.
  entry = MemoryRun::Entry(0, 0, "");
  ASSERT_EQ(0xFFFFFFFFu, entry.storedCrc);
  EXPECT_EQ(0u, run.Decode(entry));
}

// The dispatch's verdict: a CRC failure of an encrypted entry means a wrong password; codes that say the
// data could not be had or written stand whatever the CRC.
TEST(CodecInputTest, CrcVerdictKeepsFailuresOfReadingAndWriting) {
  struct FailingWrites : MemoryHost {
    bool WriteOutput(const uint8_t*, uint32_t) override { return false; }
  };
  for (bool encrypted : {false, true}) {
    MemoryRun run("abcd");
    EntryParams entry = MemoryRun::Entry(0, 4, "abce");
    entry.encrypted = encrypted;
    EXPECT_EQ(static_cast<uint32_t>(encrypted ? WrongPassword : CrcError), run.Decode(entry));
  }
  FailingWrites host;
  MemorySource source("abcd", 4);
  PackedInput input(&host, &source);
  MethodDispatch dispatch;
  dispatch.Init();
  DecodeEntry(dispatch, host, input, MemoryRun::Entry(0, 4, "abcd"));
  EXPECT_EQ(static_cast<uint32_t>(WriteError), host.result);
  dispatch.ReleaseStoredBuffer();
  // A sample width the multimedia method does not know: its code stands when the CRC (of the header as
  // read, each word's bytes from the top) agrees, and gives way to the CRC verdict when it does not.
  std::string samples24(18, '\0');
  samples24[15] = 1;   // channels
  samples24[14] = 24;  // bits per sample
  std::string header(18, '\0');
  header[12] = 1;
  header[13] = 24;
  MemoryRun run(samples24 + samples24);
  EntryParams entry = MemoryRun::Entry(5, 18, "");
  entry.storedCrc = tka_test::DataCrc(header);
  EXPECT_EQ(static_cast<uint32_t>(UnsupportedMethod), run.Decode(entry));
  EXPECT_EQ(static_cast<uint32_t>(CrcError), run.Decode(MemoryRun::Entry(5, 18, "")));
  EntryParams future = MemoryRun::Entry(2, 4, "x");
  future.versionNeeded = 29;
  EXPECT_EQ(static_cast<uint32_t>(UnsupportedVersion), run.Decode(future));
}

TEST(CodecInputTest, ProgressRefusalCancels) {
  struct CancellingHost : DecodeHost {
    std::vector<uint32_t> percents;
    int CallProgress(uint32_t percent, uint32_t) override {
      percents.push_back(percent);
      return 0;
    }
  } host;
  host.streamState.unpackedSize = 200;
  host.streamState.bytesDone = 50;
  EXPECT_FALSE(host.ReportProgress());
  EXPECT_EQ(static_cast<uint32_t>(Cancelled), host.result);
  host.streamState.bytesDone = 500;  // limited to 100
  host.ReportProgress();
  EXPECT_EQ((std::vector<uint32_t>{25, 100}), host.percents);
}

}  // namespace
}  // namespace tka
