// The LZ decoder of methods 1-4 on hand-built bit streams: the constructs a packer rarely writes, both
// table schemes, two-table blocks, the low-bits table, the window flushes, solid entries and damaged data.
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "codec/block_filter.h"
#include "codec/frequency_model.h"
#include "codec/lz_decoder.h"
#include "codec/lz_window.h"
#include "codec/method_dispatch.h"
#include "codec/packed_input.h"
#include "packer/bit_writer.h"
#include "packer/range_encoder.h"
#include "tests/decode_helper.h"

namespace tka {
namespace {

using tka_test::MemoryRun;

// The bytes of a stream as the decoder reads them.
std::string Stream(const BitWriter& w) {
  std::vector<uint8_t> bytes = w.Bytes();
  return std::string(bytes.begin(), bytes.end());
}

// A canonical code (the Deflate construction) from its lengths.
struct Code {
  std::vector<uint32_t> lengths;
  std::vector<uint32_t> codes;

  explicit Code(const std::vector<uint32_t>& l) : lengths(l), codes(l.size(), 0) {
    uint32_t next = 0;
    for (uint32_t length = 1; length <= 15; ++length) {
      for (size_t s = 0; s < lengths.size(); ++s) {
        if (lengths[s] == length) codes[s] = next++;
      }
      next <<= 1;
    }
  }
  // Lengths of a complete code over the given symbols (at least two): the shortest codes go to the
  // symbols listed first.
  static Code Over(uint32_t count, std::vector<uint32_t> used) {
    for (uint32_t filler = 0; used.size() < 2; ++filler) {
      if (std::find(used.begin(), used.end(), filler) == used.end()) used.push_back(filler);
    }
    uint32_t n = static_cast<uint32_t>(used.size());
    uint32_t k = 0;
    while ((1u << k) < n) ++k;
    uint32_t shorter = (1u << k) - n;  // symbols of length k - 1
    std::vector<uint32_t> lengths(count, 0);
    for (uint32_t i = 0; i < n; ++i) lengths[used[i]] = i < shorter ? k - 1 : k;
    return Code(lengths);
  }
  void Put(BitWriter& w, uint32_t symbol) const {
    ASSERT_NE(0u, lengths[symbol]) << "symbol " << symbol << " has no code";
    w.Put(codes[symbol], lengths[symbol]);
  }
};

// Tables written by the delta scheme.
void PutDelta(BitWriter& w, const std::vector<uint32_t>& lengths) {
  uint32_t current = lengths[0];
  w.Put(current, 4);
  for (size_t i = 1; i < lengths.size(); ++i) {
    uint32_t next = lengths[i];
    if (next == current) {
      w.Put(0, 1);
    } else if (next == current + 1) {
      w.Put(2, 2);
    } else if (next == current + 2) {
      w.Put(13, 4);
    } else if (next + 1 == current) {
      w.Put(12, 4);
    } else {
      w.Put(7, 3);
      w.Put(next, 4);
    }
    current = next;
  }
}

// The pre-code used by the pre-code scheme: 0-15 five bits, 16 two bits, 17 and 18 three bits.
Code PreCode() {
  std::vector<uint32_t> l(19, 5);
  l[16] = 2;
  l[17] = 3;
  l[18] = 3;
  return Code(l);
}

void PutPreCodeLengths(BitWriter& w, const Code& pre) {
  for (uint32_t l : pre.lengths) w.Put(l, 4);
}

// A table by the pre-code scheme, with zero runs (17, 18) and repeats (16).
void PutByPreCode(BitWriter& w, const Code& pre, const std::vector<uint32_t>& lengths) {
  size_t i = 0;
  while (i < lengths.size()) {
    size_t run = 1;
    while (i + run < lengths.size() && lengths[i + run] == lengths[i]) ++run;
    if (lengths[i] == 0 && run >= 11) {
      run = std::min<size_t>(run, 138);
      pre.Put(w, 18);
      w.Put(static_cast<uint32_t>(run - 11), 7);
    } else if (lengths[i] == 0 && run >= 3) {
      run = std::min<size_t>(run, 10);
      pre.Put(w, 17);
      w.Put(static_cast<uint32_t>(run - 3), 3);
    } else if (i > 0 && lengths[i - 1] == lengths[i] && run >= 3) {
      run = std::min<size_t>(run, 6);
      pre.Put(w, 16);
      w.Put(static_cast<uint32_t>(run - 3), 2);
    } else {
      run = 1;
      pre.Put(w, lengths[i]);
    }
    i += run;
  }
}

const uint32_t kMain = 311, kRep = 25, kDist = 54;

// The tables of one normal block, and the writer of its symbols.
struct Block {
  Code main1, main2, rep, dist, low;
  bool lowBits = false;
  bool twoTables = false;
  uint32_t threshold = 0;
  bool preCodeScheme = false;
  uint32_t count = 0x7FFF;

  Block(std::vector<uint32_t> mainUsed, std::vector<uint32_t> repUsed = {}, std::vector<uint32_t> distUsed = {})
      : main1(Code::Over(kMain, mainUsed)),
        main2(Code::Over(kMain, {0, 1})),
        rep(Code::Over(kRep, repUsed)),
        dist(Code::Over(kDist, distUsed)),
        low(Code::Over(16, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15})) {}

  void Header(BitWriter& w) const {
    w.Put(0, 1);
    w.Put(count, 15);
    w.Put(lowBits, 1);
    if (lowBits) {
      w.Put(4, 4);
      for (uint32_t l : low.lengths) w.Put(l, 4);
    }
    w.Put(twoTables, 1);
    Code pre = PreCode();
    if (twoTables) {
      w.Put(threshold, 9);
      PutPreCodeLengths(w, pre);
      PutByPreCode(w, pre, main1.lengths);
      PutByPreCode(w, pre, main2.lengths);
      PutDelta(w, rep.lengths);
      PutDelta(w, dist.lengths);
    } else if (preCodeScheme) {
      w.Put(0, 1);
      PutPreCodeLengths(w, pre);
      PutByPreCode(w, pre, main1.lengths);
      PutByPreCode(w, pre, rep.lengths);
      PutByPreCode(w, pre, dist.lengths);
    } else {
      w.Put(1, 1);
      PutDelta(w, main1.lengths);
      PutDelta(w, rep.lengths);
      PutDelta(w, dist.lengths);
    }
  }
};

// What a stream should decode to: the same operations on a plain byte vector.
struct Expect {
  std::string out;
  void Literal(char c) { out.push_back(c); }
  void Copy(uint32_t length, uint32_t distance) {
    for (uint32_t i = 0; i < length; ++i) out.push_back(out[out.size() - distance]);
  }
};

// Decodes one non-solid entry that should reproduce `expected` exactly.
void ExpectDecodes(const std::string& packed, const std::string& expected, uint32_t exponent = 0,
                   uint32_t method = 2) {
  MemoryRun run(packed);
  EXPECT_EQ(0u, run.DecodeLz(expected, method, exponent));
  const std::string& written = run.host.written;
  EXPECT_TRUE(written == expected) << "decoded " << written.size() << " bytes, expected " << expected.size();
}

// The LZ decoder itself (no CRC verdict over its code): its result, the input's refills and the progress
// steps, answered with `progressAnswer`.
struct DirectRun {
  uint32_t result;
  uint32_t refills;
  std::vector<uint32_t> chunks;
};

DirectRun DecodeDirect(const std::string& packed, uint64_t unpackedSize, uint32_t windowSize,
                       int progressAnswer = 1) {
  MemoryRun run(packed);
  run.host.progressAnswer = progressAnswer;
  uint32_t result = run.DecodeLzDirect(unpackedSize, windowSize);
  return DirectRun{result, run.input.Refills(), run.host.chunks};
}

TEST(CodecLzTest, SymbolsAnEncoderRarelyWritesDecodeTheSameUnderAllFourMethods) {
  // 256 before any repeat (nothing copied, 0 pushed), literals, 257 (one byte from the last distance),
  // a distance-1 run, a repeat of rep[1] after the shift, then 256 repeating that repeat match.
  Block b({256, 257, 258, 259, 262, 270, 'a', 'b', 'c'}, {0, 1});
  BitWriter w;
  b.Header(w);
  Expect x;
  b.main1.Put(w, 256);                      // match (0, 0): history 0,0,0,0
  for (char c : std::string("abc")) {
    b.main1.Put(w, c);
    x.Literal(c);
  }
  b.main1.Put(w, 262);                      // length 2, distance shortBase2[0] + 2 bits + 1 = 3
  w.Put(2, 2);
  x.Copy(2, 3);                             // "ab"; history 3,0,0,0
  b.main1.Put(w, 257);                      // one byte from distance 3
  x.Copy(1, 3);
  b.main1.Put(w, 270);                      // length 3, distance 1: an overlapping run
  x.Copy(3, 1);                             // history 1,3,0,0
  b.main1.Put(w, 259);                      // repeat rep[1] = 3, length symbol 1 -> 3
  b.rep.Put(w, 1);
  x.Copy(3, 3);                             // history 3,1,3,0
  b.main1.Put(w, 256);                      // the repeat match again
  x.Copy(3, 3);
  b.main1.Put(w, 258);                      // rep[0] = 3, length symbol 0 -> 2
  b.rep.Put(w, 0);
  x.Copy(2, 3);
  for (uint32_t method = 1; method <= 4; ++method) {
    SCOPED_TRACE(method);
    ExpectDecodes(Stream(w), x.out, 0, method);
  }
}

// Long-distance slots of the 48-slot table used below: D = base + bits(extra) + 1.
struct Slot {
  uint32_t slot, base, extra;
};
const Slot kSlot8 = {8, 16, 3}, kSlot10 = {10, 32, 4}, kSlot13 = {13, 96, 5}, kSlot15 = {15, 192, 6},
           kSlot16 = {16, 256, 7}, kSlot30 = {30, 32768, 14};

// A new long match (symbols 286-310) of any length 4-16640 at a distance of the given slot.
void PutLongMatch(BitWriter& w, const Block& b, uint32_t length, const Slot& slot, uint32_t distance) {
  if (length >= 257 && length != 258 && length != 259) {
    b.main1.Put(w, 310);
    w.Put(length - 257, 14);
  } else {
    const uint32_t base[24] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 12, 16, 20, 24, 32, 40, 48, 64, 80, 96, 128, 160, 192, 224};
    const uint32_t extra[24] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 5, 5, 5};
    uint32_t k = 23;
    while (base[k] + 4 > length) --k;
    b.main1.Put(w, 286 + k);
    w.Put(length - 4 - base[k], extra[k]);
  }
  b.dist.Put(w, slot.slot);
  w.Put(distance - slot.base - 1, slot.extra);
}

std::vector<uint32_t> LongMatchSymbols() {
  std::vector<uint32_t> s;
  for (uint32_t k = 286; k <= 310; ++k) s.push_back(k);
  return s;
}

TEST(CodecLzTest, RepeatLengthsGrowByOneBeyondDistance32767) {
  std::vector<uint32_t> used = LongMatchSymbols();
  used.push_back('x');
  used.push_back('y');
  used.push_back(258);
  used.push_back(285);
  Block b(used, {0, 24}, {kSlot15.slot, kSlot30.slot});
  BitWriter w;
  b.Header(w);
  Expect x;
  for (int i = 0; i < 200; ++i) {
    char c = (i * 7 + i / 13) % 3 == 0 ? 'x' : 'y';
    b.main1.Put(w, c);
    x.Literal(c);
  }
  for (int i = 0; i < 3; ++i) {
    PutLongMatch(w, b, 13000, kSlot15, 200);
    x.Copy(13000, 200);
  }
  PutLongMatch(w, b, 4, kSlot30, 33000);  // history 33000, 200, 200, 200
  x.Copy(4, 33000);
  b.main1.Put(w, 258);                    // repeat at 33000, length symbol 0: 3 bytes
  b.rep.Put(w, 0);
  x.Copy(3, 33000);
  b.main1.Put(w, 285);                    // length 3, distance 16384 + bits(14) + 1 = 32767
  w.Put(16382, 14);
  x.Copy(3, 32767);
  b.main1.Put(w, 258);                    // repeat at 32767, length symbol 0: 2 bytes
  b.rep.Put(w, 0);
  x.Copy(2, 32767);
  b.main1.Put(w, 258);                    // length symbol 24: bits(14) + 257, no extra byte
  b.rep.Put(w, 24);
  w.Put(3, 14);
  x.Copy(260, 32767);
  ExpectDecodes(Stream(w), x.out, 1);  // 64 KiB window
}

TEST(CodecLzTest, PreCodeAndDeltaSchemesDescribeTheSameTables) {
  // Sixteen literals of one length (repeats, code 16), long zero runs (17, 18), and distance slots.
  std::vector<uint32_t> used;
  for (uint32_t c = 'a'; c <= 'p'; ++c) used.push_back(c);
  for (uint32_t k : LongMatchSymbols()) used.push_back(k);
  std::string text = "pack my box with five dozen liquor jugs";
  Expect x;
  for (bool preCode : {false, true}) {
    SCOPED_TRACE(preCode);
    Block b(used, {0, 1}, {kSlot8.slot, kSlot13.slot, kSlot15.slot});
    b.preCodeScheme = preCode;
    BitWriter w;
    b.Header(w);
    x = Expect();
    for (int i = 0; i < 150; ++i) {
      char c = static_cast<char>('a' + (i * i + 3 * i) % 16);
      b.main1.Put(w, c);
      x.Literal(c);
    }
    PutLongMatch(w, b, 60, kSlot13, 100);
    x.Copy(60, 100);
    PutLongMatch(w, b, 5, kSlot8, 20);
    x.Copy(5, 20);
    PutLongMatch(w, b, 1000, kSlot15, 201);
    x.Copy(1000, 201);
    ExpectDecodes(Stream(w), x.out);
  }
}

TEST(CodecLzTest, PreCodeRunPastTheTableEndIsCut) {
  // The repeat-length table (25 symbols) ends with an 18 asking for 138 zeros: the run stops at the
  // table's end and the distance table starts with the next code.
  Block b({'a', 'b', 258}, {0, 1}, {0, 1});
  Code pre = PreCode();
  BitWriter w;
  w.Put(0, 1);
  w.Put(0x7FFF, 15);
  w.Put(0, 1);  // no low-bits table
  w.Put(0, 1);  // one table
  w.Put(0, 1);  // pre-code scheme
  PutPreCodeLengths(w, pre);
  PutByPreCode(w, pre, b.main1.lengths);
  pre.Put(w, 1);
  pre.Put(w, 1);
  pre.Put(w, 18);
  w.Put(127, 7);
  PutByPreCode(w, pre, b.dist.lengths);
  Expect x;
  for (char c : std::string("abba")) {
    b.main1.Put(w, c);
    x.Literal(c);
  }
  b.main1.Put(w, 258);  // repeat at distance 0 (nothing matched yet) copies the bytes in place
  b.rep.Put(w, 1);
  x.out += std::string(3, '\0');  // the window starts zeroed
  ExpectDecodes(Stream(w), x.out);
}

TEST(CodecLzTest, TwoTableBlocksChooseByThePreviousSymbol) {
  // threshold 'm': the first symbol comes from table 1, then table 2 follows any symbol above 'm'.
  Block b({'a', 'z', 'q'});
  b.twoTables = true;
  b.threshold = 'm';
  b.main2 = Code::Over(kMain, {'b', 'q', 'z'});
  BitWriter w;
  b.Header(w);
  const char* order = "zbazqqzb";
  bool second = false;
  for (const char* p = order; *p != 0; ++p) {
    (second ? b.main2 : b.main1).Put(w, static_cast<uint32_t>(*p));
    second = *p > 'm';
  }
  ExpectDecodes(Stream(w), order);
}

TEST(CodecLzTest, LowBitsTableCodesTheLastFourDistanceBits) {
  std::vector<uint32_t> used = LongMatchSymbols();
  used.push_back('s');
  used.push_back('t');
  used.push_back('u');
  Block b(used, {0, 1}, {kSlot8.slot, kSlot10.slot, kSlot16.slot});
  b.lowBits = true;
  b.low = Code::Over(16, {5, 0, 1, 2, 3, 4, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15});  // lengths 3 and 4
  BitWriter w;
  b.Header(w);
  Expect x;
  for (int i = 0; i < 400; ++i) {
    char c = static_cast<char>('s' + (i * 5 + i / 7) % 3);
    b.main1.Put(w, c);
    x.Literal(c);
  }
  struct Case {
    Slot slot;
    uint32_t high, low;  // bits above the low four, and the low-bits symbol
    uint32_t distance;
  } cases[] = {
      {kSlot8, 5, 0, 16 + 5 + 1},                    // 3 extra bits: read plainly
      {kSlot10, 0, 9, 32 + 9 + 1},                   // 4 extra bits: the low-bits symbol alone
      {kSlot16, 6, 5, 256 + (6 << 4) + 5 + 1},       // 7 extra bits: 3 plain, then the symbol
      {kSlot16, 7, 15, 256 + (7 << 4) + 15 + 1},
  };
  for (const Case& c : cases) {
    b.main1.Put(w, 287);  // length 5
    b.dist.Put(w, c.slot.slot);
    if (c.slot.extra < 4) {
      w.Put(c.high, c.slot.extra);
    } else {
      w.Put(c.high, c.slot.extra - 4);
      b.low.Put(w, c.low);
    }
    x.Copy(5, c.distance);
  }
  ExpectDecodes(Stream(w), x.out);
}

// Literals, then long matches at distance 100, up to `total` bytes, ending with a match of `last`.
std::string FillStream(const Block& b, uint32_t total, uint32_t last, Expect* x) {
  BitWriter w;
  b.Header(w);
  for (int i = 0; i < 100; ++i) {
    char c = static_cast<char>('a' + (i * 7) % 5);
    b.main1.Put(w, c);
    x->Literal(c);
  }
  while (x->out.size() + last < total) {
    uint32_t length = std::min<uint32_t>(16640, static_cast<uint32_t>(total - last - x->out.size()));
    if (length < 4) length = 4;
    PutLongMatch(w, b, length, kSlot13, 100);
    x->Copy(length, 100);
  }
  PutLongMatch(w, b, last, kSlot13, 100);
  x->Copy(last, 100);
  return Stream(w);
}

// The window on its own, as a decoder drives it: the first entry of a run starts afresh even when marked
// solid, a solid entry goes on at the position reached and may not change the size, copies repeat
// overlapping patterns and wrap at the end, and the end of an entry flushes unless the data was damaged.
TEST(CodecLzTest, WindowRulesForEntriesCopiesAndTheEnd) {
  tka_test::MemoryHost host;
  const uint32_t W = 32768;
  auto start = [&host](int64_t size) {
    host.result = Ok;
    host.written.clear();
    host.streamState.unpackedSize = host.streamState.writeLeft = size;
  };
  LzWindow window(&host, nullptr);
  start(10);
  ASSERT_TRUE(window.Prepare(W, true));
  EXPECT_EQ(0u, window.position);
  EXPECT_TRUE(std::all_of(window.bytes, window.bytes + W, [](uint8_t b) { return b == 0; }));
  window.StartProgress();
  memcpy(window.bytes, "abc", 3);
  window.position = 3;
  window.remaining -= 3;
  window.produced += 3;
  window.Copy(7, 3);
  EXPECT_TRUE(window.EntryDone());
  window.Finish();
  EXPECT_EQ("abcabcabca", host.written);
  EXPECT_EQ(10u, host.chunks.back());

  // A solid entry across the window's end: the wrap delivers the end, the finish the start.
  start(W);
  ASSERT_TRUE(window.Prepare(W, true));
  EXPECT_EQ(10u, window.position);
  window.StartProgress();
  window.position = window.flushMark = W - 4;
  window.bytes[W - 4] = 'x';
  window.bytes[W - 3] = 'y';
  window.position += 2;
  window.Copy(5, 2);
  EXPECT_EQ(3u, window.position);
  EXPECT_EQ("xyxy", host.written);
  window.Finish();
  EXPECT_EQ("xyxyxyx", host.written);

  // A solid entry may not change the window; damaged data is not flushed at the end.
  start(5);
  EXPECT_FALSE(window.Prepare(2 * W, true));
  EXPECT_EQ(static_cast<uint32_t>(BadData), host.result);
  EXPECT_EQ(W, window.size);
  start(5);
  ASSERT_TRUE(window.Prepare(2 * W, false));
  EXPECT_EQ(0u, window.position);
  window.StartProgress();
  window.Copy(5, 1);
  host.result = BadData;
  window.Finish();
  EXPECT_EQ("", host.written);
}

TEST(CodecLzTest, WindowFlushesAndALastMatchPastTheUnpackedSize) {
  // Window 32 KiB. The unpacked size limits what is delivered only through writeLeft, tested once per
  // flush: an overshoot inside the last flush is delivered, bytes after a wrap that used it up are not.
  std::vector<uint32_t> used = LongMatchSymbols();
  for (char c = 'a'; c <= 'e'; ++c) used.push_back(static_cast<uint32_t>(c));
  Block b(used, {0, 1}, {kSlot13.slot, 0});
  struct Case {
    uint32_t produced;  // bytes the stream makes
    uint32_t last;      // length of its last match
    uint32_t unpacked;  // the entry's size
    uint32_t delivered;
  } cases[] = {
      {65536, 300, 65536, 65536},        // exactly two windows: the final flush has nothing left
      {65536 + 10, 20, 65536 - 5, 65536}, // the last match wraps after writeLeft ran out
      {1010, 20, 1000, 1010},            // overshoot inside the window
      {70000, 5000, 70000, 70000},       // two full windows and a remainder
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.produced);
    Expect x;
    std::string packed = FillStream(b, c.produced, c.last, &x);
    ASSERT_EQ(c.produced, x.out.size());
    std::string expected = x.out.substr(0, c.delivered);
    MemoryRun run(packed);
    EntryParams e = MemoryRun::Entry(2, packed.size(), expected);
    e.unpackedSize = c.unpacked;
    EXPECT_EQ(0u, run.Decode(e));
    EXPECT_TRUE(run.host.written == expected) << run.host.written.size();
  }
}

TEST(CodecLzTest, ProgressStepsAndCancel) {
  std::vector<uint32_t> used = LongMatchSymbols();
  for (char c = 'a'; c <= 'e'; ++c) used.push_back(static_cast<uint32_t>(c));
  Block b(used, {0, 1}, {kSlot13.slot, 0});
  Expect x;
  std::string packed = FillStream(b, 70000, 300, &x);
  for (int answer : {1, 0}) {
    SCOPED_TRACE(answer);
    MemoryRun run(packed);
    run.host.progressAnswer = answer;
    uint32_t result = run.DecodeLz(x.out);
    const std::string& written = run.host.written;
    const std::vector<uint32_t>& chunks = run.host.chunks;
    ASSERT_FALSE(chunks.empty());
    if (answer == 1) {
      // Steps of at least 32768 bytes (1% of 70000 is less), then the rest once at the end.
      EXPECT_EQ(0u, result);
      uint64_t sum = 0;
      for (size_t i = 0; i < chunks.size(); ++i) {
        if (i + 1 < chunks.size()) {
          EXPECT_GE(chunks[i], 32768u);
        }
        sum += chunks[i];
      }
      EXPECT_EQ(70000u, sum);
    } else {
      // Cancelled at the first step; the final flush still delivers what was decoded.
      EXPECT_EQ(static_cast<uint32_t>(Cancelled), result);
      EXPECT_GT(written.size(), 32768u);
      EXPECT_LT(written.size(), 70000u);
      EXPECT_TRUE(written == x.out.substr(0, written.size()));
    }
  }
}

TEST(CodecLzTest, BlockOfCountZeroKeepsItsTablesBeyond32767Symbols) {
  Block b({'a', 'b'});
  b.count = 0;
  BitWriter w;
  b.Header(w);
  std::string expected;
  for (int i = 0; i < 40000; ++i) {
    char c = (i % 7 == 0) ? 'b' : 'a';
    b.main1.Put(w, c);
    expected.push_back(c);
  }
  ExpectDecodes(Stream(w), expected);
}

TEST(CodecLzTest, SolidEntriesContinueTheWindow) {
  std::vector<uint32_t> used = LongMatchSymbols();
  for (char c = 'a'; c <= 'e'; ++c) used.push_back(static_cast<uint32_t>(c));
  used.push_back(258);
  Block b(used, {0, 1}, {kSlot13.slot, kSlot15.slot});
  // Entry 1: 100 literals and matches, 30000 bytes in a 32 KiB window.
  Expect first;
  std::string packed1 = FillStream(b, 30000, 10, &first);
  // Entry 2, solid: a match reaching 250 bytes back into entry 1 that crosses the window end.
  BitWriter w;
  b.Header(w);
  Expect all = first;
  PutLongMatch(w, b, 3000, kSlot15, 250);
  all.Copy(3000, 250);
  b.main1.Put(w, 'e');
  all.Literal('e');
  std::string packed2 = Stream(w);
  std::string second = all.out.substr(first.out.size());
  // Entry 3, solid but with a 64 KiB window: damaged, nothing decoded.
  MemoryRun run(packed1 + packed2 + packed2);
  const std::string& written = run.host.written;
  EXPECT_EQ(0u, run.Decode(MemoryRun::Entry(2, packed1.size(), first.out)));
  EXPECT_TRUE(written == first.out);
  EntryParams e = MemoryRun::Entry(4, packed2.size(), second);
  e.solid = true;
  EXPECT_EQ(0u, run.Decode(e));
  EXPECT_TRUE(written == second) << written.size();
  e = MemoryRun::Entry(4, packed2.size(), "", 1);  // the stored CRC of no bytes: the decoder's code stands
  e.unpackedSize = second.size();
  e.solid = true;
  EXPECT_EQ(static_cast<uint32_t>(BadData), run.Decode(e));
  EXPECT_EQ(0u, written.size());
}

// A multimedia block: delta coded by the block filter, whole groups range coded with one model per
// channel, the remainder as plain bytes after the range coder's last byte.
void PutMediaBlock(BitWriter& w, const std::string& plain, uint32_t mode, uint32_t selector,
                   uint32_t filterChannels, uint32_t modelChannels) {
  std::vector<uint8_t> bytes(plain.begin(), plain.end());
  BlockFilter filter;
  ASSERT_TRUE(filter.EncodeBlock(mode, selector, filterChannels, bytes.data(), static_cast<uint32_t>(bytes.size())));
  w.Put(1, 1);
  w.Put(mode, 1);
  w.Put(selector, 3);
  w.Put(filterChannels - 1, 2);
  w.Put(modelChannels - 1, 2);
  w.Put(static_cast<uint32_t>(bytes.size()), 15);
  std::vector<uint8_t> stream;
  RangeEncoder encoder(&stream);
  encoder.Start();
  InlineFrequencyModel<256> models[4];
  for (InlineFrequencyModel<256>& m : models) ASSERT_TRUE(m.Create(256, 8, 4096));
  size_t coded = bytes.size() - bytes.size() % modelChannels;
  for (size_t i = 0; i < coded; ++i) encoder.EncodeSymbol(models[i % modelChannels], bytes[i]);
  encoder.Flush();
  for (uint8_t b : stream) w.Put(b, 8);
  for (size_t i = coded; i < bytes.size(); ++i) w.Put(bytes[i], 8);
}

// Interleaved 8- or 16-bit samples of a slow wave with some noise.
std::string Samples(uint32_t count, uint32_t channels, bool wide) {
  std::string s;
  uint32_t seed = 12345;
  for (uint32_t i = 0; s.size() < count; ++i) {
    seed = seed * 1103515245u + 12345u;
    int value = static_cast<int>(2000.0 * ((i / channels) % 200 < 100 ? (i / channels) % 100 : 100 - (i / channels) % 100) / 100) +
                static_cast<int>((seed >> 16) % 7) + static_cast<int>(i % channels) * 300;
    s.push_back(static_cast<char>(wide ? value : value >> 4));
    if (wide) s.push_back(static_cast<char>(value >> 8));
  }
  s.resize(count);
  return s;
}

TEST(CodecLzTest, MultimediaBlocksAreWindowBytesLikeAnyOther) {
  struct Case {
    uint32_t mode, selector, filterChannels, modelChannels, count;
  } cases[] = {
      {0, 0, 1, 1, 1000},  {0, 1, 2, 2, 1001}, {0, 2, 3, 3, 2002}, {0, 4, 4, 4, 4003},
      {0, 3, 2, 4, 4001},  {1, 0, 1, 2, 3001}, {1, 2, 1, 1, 500},  {0, 0, 1, 3, 0},
  };
  Block b({'z', 262});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    SCOPED_TRACE(c.modelChannels);
    std::string plain = Samples(c.count, c.filterChannels, c.mode == 1);
    BitWriter w;
    PutMediaBlock(w, plain, c.mode, c.selector, c.filterChannels, c.modelChannels);
    // A normal block copies from the multimedia block's bytes.
    b.count = 2;
    b.Header(w);
    b.main1.Put(w, 'z');
    b.main1.Put(w, 262);
    w.Put(2, 2);
    Expect x;
    x.out = plain + "z";
    if (x.out.size() < 3) {
      x.out += std::string(2, '\0');  // an empty block: the copy reaches before the entry's first byte
    } else {
      x.Copy(2, 3);
    }
    ExpectDecodes(Stream(w), x.out);
  }
  // A block that ends at the window end flushes it; the next bytes start the window again.
  Block lit({'a', 'b', 262});
  lit.count = 1;
  BitWriter w;
  lit.Header(w);
  lit.main1.Put(w, 'a');
  std::string plain = Samples(32767, 1, false);
  PutMediaBlock(w, plain, 0, 0, 1, 1);
  lit.count = 2;
  lit.Header(w);
  lit.main1.Put(w, 'b');
  lit.main1.Put(w, 262);
  w.Put(3, 2);
  Expect x;
  x.out = "a" + plain + "b";
  x.Copy(2, 4);
  ExpectDecodes(Stream(w), x.out);
}

TEST(CodecLzTest, AFilterHeaderAnnouncesTheOutputFilters) {
  // Byte deltas on two channels from output offset 10: the decoder's bytes are the filtered form.
  std::string plain = Samples(3000, 2, false);
  std::vector<uint8_t> stored(plain.begin(), plain.end());
  BlockFilter forward;
  forward.kind = BlockFilter::kBytes;
  forward.channels = 2;
  forward.ResetStream(BlockFilter::kBytes);
  forward.EncodeStream(stored.data() + 10, static_cast<uint32_t>(stored.size() - 10));
  std::vector<uint32_t> used;
  for (uint32_t c = 0; c < 256; ++c) used.push_back(c);
  Block b(used);
  BitWriter w;
  const uint8_t header[] = {4, 0, 0, 2, 10, 0, 0, 0};  // flags 4; kind 0, two channels, start 10
  for (uint8_t byte : header) w.Put(byte, 8);
  b.Header(w);
  for (uint8_t byte : stored) b.main1.Put(w, byte);
  MemoryRun run(Stream(w));
  EntryParams e = MemoryRun::Entry(2, Stream(w).size(), plain);
  e.filterHeader = 1;
  EXPECT_EQ(0u, run.Decode(e));
  EXPECT_TRUE(run.host.written == plain);
}

TEST(CodecLzTest, DistanceSlotsBeyondTheWindowsTableAreDamagedData) {
  struct Case {
    uint32_t exponent;  // window 32 KiB << exponent
    uint32_t slot;
    uint32_t result;
  } cases[] = {
      {0, 47, 0}, {0, 48, BadData},  // 48 slots: distances up to 1 MiB
      {6, 49, 0}, {6, 50, BadData},  // 2 MiB: 50 slots
      {7, 51, 0}, {7, 52, BadData},  // 4 MiB: 52
      {8, 53, 0},                    // 8 MiB: all 54
      {9, 48, BadData},              // 16 MiB falls back to the 48-slot table
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.slot);
    Block b({'a', 286}, {0, 1}, {c.slot, 0});
    BitWriter w;
    b.Header(w);
    b.main1.Put(w, 'a');
    b.main1.Put(w, 286);
    b.dist.Put(w, c.slot);
    w.Put(0, 19);
    w.Put(0, 32);
    EXPECT_EQ(c.result, DecodeDirect(Stream(w), 5, 32768u << c.exponent).result);
  }
}

TEST(CodecLzTest, DamagedHeadersAndTruncatedStreamsEndWithAnError) {
  Block good({'a', 'b'});
  std::vector<std::string> damaged;
  {
    BitWriter w;  // low-bits table with width 0: no complete code
    w.Put(0, 1);
    w.Put(5, 15);
    w.Put(1, 1);
    w.Put(0, 4);
    damaged.push_back(Stream(w));
  }
  {
    BitWriter w;  // delta scheme stepping below 0
    w.Put(0, 1);
    w.Put(5, 15);
    w.Put(0, 2);
    w.Put(1, 1);
    w.Put(0, 4);
    w.Put(12, 4);
    damaged.push_back(Stream(w));
  }
  {
    BitWriter w;  // pre-code repeat (16) before any length
    w.Put(0, 1);
    w.Put(5, 15);
    w.Put(0, 3);
    Code pre = PreCode();
    PutPreCodeLengths(w, pre);
    pre.Put(w, 16);
    w.Put(0, 2);
    damaged.push_back(Stream(w));
  }
  {
    BitWriter w;  // a multimedia block that would cross the window end
    Block b({'a', 'b'});
    b.count = 10;
    b.Header(w);
    for (int i = 0; i < 10; ++i) b.main1.Put(w, 'a');
    w.Put(1, 1);
    w.Put(0, 8);
    w.Put(32768 - 9, 15);
    damaged.push_back(Stream(w));
  }
  for (size_t i = 0; i < damaged.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(static_cast<uint32_t>(BadData), DecodeDirect(damaged[i], 1000000, 32768).result);
  }
  // A stream cut short: the decoder stops, and the entry fails its CRC.
  Expect x;
  std::vector<uint32_t> used = LongMatchSymbols();
  for (char c = 'a'; c <= 'e'; ++c) used.push_back(static_cast<uint32_t>(c));
  Block b(used, {0, 1}, {kSlot13.slot, 0});
  std::string packed = FillStream(b, 50000, 100, &x);
  MemoryRun run(packed.substr(0, packed.size() / 2));
  EXPECT_EQ(static_cast<uint32_t>(CrcError), run.DecodeLz(x.out));
}

// Streams that run on past the end of their data, where the input hands out zero bits. Whatever the zeros
// decode to (symbols that make nothing, literals, matches, tables, range-coded bytes), the entry ends in
// BadData within a few buffers of them: the input's refills are counted, and every symbol takes a bit.
TEST(CodecLzTest, RunningPastTheEndOfTheDataStopsInBoundedWork) {
  struct Case {
    const char* name;
    std::string packed;
  };
  std::vector<Case> cases;
  {
    // A block of 2^32 symbols whose all-zero code is 256 before any repeat: nothing is ever made.
    BitWriter w;
    Block b({256, 300}, {0, 1}, {0, 1});
    b.count = 0;
    b.Header(w);
    cases.push_back({"symbol 256 of length 0", Stream(w)});
  }
  {
    BitWriter w;  // the all-zero code is the literal 'a': bytes are made until the input stops them
    Block b({'a', 'b'});
    b.count = 0;
    b.Header(w);
    for (int i = 0; i < 5; ++i) b.main1.Put(w, 'b');
    cases.push_back({"literals", Stream(w)});
  }
  {
    BitWriter w;  // cut inside the length bits of a long match; zeros go on as matches of 4 at distance 1
    Block b({286, 'a', 310}, {0, 1}, {0, 1});
    b.count = 0;
    b.Header(w);
    b.main1.Put(w, 'a');
    b.main1.Put(w, 310);
    w.Put(21, 5);
    cases.push_back({"cut inside a match", Stream(w)});
  }
  {
    BitWriter w;  // a block header that ends after its symbol count
    w.Put(0, 1);
    w.Put(1000, 15);
    cases.push_back({"cut block header", Stream(w)});
  }
  for (bool preCode : {false, true}) {
    // Tables cut halfway (on a word boundary): the zeros complete them by their own rules.
    std::vector<uint32_t> used;
    for (uint32_t c = 0; c < 300; c += 3) used.push_back(c);
    Block b(used);
    b.preCodeScheme = preCode;
    BitWriter w;
    b.Header(w);
    std::string bytes = Stream(w);
    cases.push_back({preCode ? "cut pre-code tables" : "cut delta tables", bytes.substr(0, bytes.size() / 8 * 4)});
  }
  {
    // A multimedia block of 32767 bytes with nothing after its header: its range decoder and models
    // decode zeros.
    BitWriter w;
    w.Put(1, 1);
    w.Put(0, 8);
    w.Put(32767, 15);
    cases.push_back({"range-coded block fed nothing", Stream(w)});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DirectRun run = DecodeDirect(c.packed, 1u << 26, 32768);
    EXPECT_EQ(static_cast<uint32_t>(BadData), run.result);
    EXPECT_LE(run.refills, 3u);
  }
}

// Streams whose last bits lie in the last word of the data, with the data ending on the input's buffer and
// refill boundaries and just beside them: the look-ahead past the end never counts against them. The
// last block holds literals of eight bits each, or is a multimedia block that ends the data.
TEST(CodecLzTest, StreamsEndingAtTheBufferEdgesDecode) {
  const uint32_t kBuffer = PackedInput::kBufferSize, kRefill = PackedInput::kRefillSize;
  const uint32_t sizes[] = {kBuffer - 4, kBuffer, kBuffer + 4, kBuffer + kRefill - 4, kBuffer + kRefill,
                            kBuffer + 2 * kRefill};
  std::vector<uint32_t> all;
  for (uint32_t c = 0; c < 256; ++c) all.push_back(c);
  Block b(all);  // 256 used symbols: every literal eight bits long
  BitWriter header;
  b.Header(header);
  const uint64_t headerBits = header.BitCount();
  for (bool media : {false, true}) {
    std::string plain = Samples(3001, 1, false);
    BitWriter last;
    if (media) PutMediaBlock(last, plain, 0, 1, 1, 1);
    for (uint32_t size : sizes) {
      SCOPED_TRACE(size);
      SCOPED_TRACE(media);
      // Blocks of literals filling the data up to the last byte, then the multimedia block.
      uint64_t blocks = 1, literals = 0;
      for (;; ++blocks) {
        literals = (8ull * size - blocks * headerBits - last.BitCount()) / 8;
        if (literals <= blocks * 0x7FFF) break;
      }
      BitWriter w;
      Expect x;
      for (uint64_t i = 0; i < literals;) {
        Block block = b;
        block.count = static_cast<uint32_t>(std::min<uint64_t>(0x7FFF, literals - i));
        block.Header(w);
        for (uint32_t j = 0; j < block.count; ++j, ++i) {
          char c = static_cast<char>(i * 7 + i / 300);
          b.main1.Put(w, static_cast<uint8_t>(c));
          x.Literal(c);
        }
      }
      if (media) {
        PutMediaBlock(w, plain, 0, 1, 1, 1);
        x.out += plain;
      }
      ASSERT_GT(w.BitCount(), 8ull * size - 32);
      ASSERT_EQ(size, Stream(w).size());
      ExpectDecodes(Stream(w), x.out, 5);
    }
  }
}

// Long stretches that make no bytes still reach the progress callback, so that Cancel stops them: symbols
// of length 0, blocks of one such symbol, empty multimedia blocks. Answered with 1, the steps come with
// nothing to account for, and the decoder runs on to the end of the data; answered with 0, it stops at
// the first of them, long before that end.
TEST(CodecLzTest, ProgressAndCancelReachStretchesThatMakeNothing) {
  struct Case {
    const char* name;
    std::string packed;
  };
  std::vector<Case> cases;
  {
    BitWriter w;  // 2^32 symbols, 16 million of them in the data
    Block b({256, 300}, {0, 1}, {0, 1});
    b.count = 0;
    b.Header(w);
    cases.push_back({"symbols", Stream(w) + std::string(2u << 20, '\0')});
  }
  {
    BitWriter w;
    Block b({256, 300}, {0, 1}, {0, 1});
    b.count = 1;
    for (int i = 0; i < 8192; ++i) {
      b.Header(w);
      b.main1.Put(w, 256);
    }
    cases.push_back({"normal blocks", Stream(w)});
  }
  {
    BitWriter w;
    for (int i = 0; i < 20000; ++i) {
      w.Put(1, 1);
      w.Put(0, 23);  // mode, selector, channels, count 0
      w.Put(0, 32);  // the range decoder's start
    }
    cases.push_back({"multimedia blocks", Stream(w)});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t dataRefills = static_cast<uint32_t>(c.packed.size() / PackedInput::kRefillSize);
    DirectRun on = DecodeDirect(c.packed, 1u << 26, 32768, 1);
    EXPECT_EQ(static_cast<uint32_t>(BadData), on.result);
    EXPECT_GE(on.chunks.size(), 5u);
    for (uint32_t chunk : on.chunks) EXPECT_EQ(0u, chunk);
    EXPECT_LE(on.refills, dataRefills + 3);
    DirectRun off = DecodeDirect(c.packed, 1u << 26, 32768, 0);
    EXPECT_EQ(static_cast<uint32_t>(Cancelled), off.result);
    EXPECT_EQ(2u, off.chunks.size());  // the refused step, and the final one
    EXPECT_LE(off.refills, dataRefills / 4);
  }
}

}  // namespace
}  // namespace tka
