// The LZ encoders of methods 1-4 and 7, and the text model's stream (method 6), against the real decoders:
// every packed stream must decode to its input under each method number and window, and repetitive data
// must shrink.
#include <gtest/gtest.h>

#include <math.h>
#include <stdint.h>

#include <algorithm>
#include <string>
#include <vector>

#include "archive/file_entry.h"
#include "codec/method_dispatch.h"
#include "codec/packed_input.h"
#include "packer/bit_writer.h"
#include "packer/content_kind.h"
#include "packer/filter_detect.h"
#include "packer/lz_encoder.h"
#include "packer/lz_match_finder.h"
#include "packer/lz_run_index.h"
#include "packer/lz_stream.h"
#include "packer/prefix_code_builder.h"
#include "packer/range_encoder.h"
#include "packer/range_lz_encoder.h"
#include "tests/archive_builder.h"
#include "tests/decode_helper.h"

namespace tka {
namespace {

using tka_test::ArchiveBuilder;
using tka_test::ScratchFolder;

uint32_t DecodePacked(const std::vector<uint8_t>& packed, const std::string& expected, uint32_t method,
                      uint32_t exponent, std::string* written) {
  tka_test::MemoryRun run(packed);
  const uint32_t result = run.DecodeLz(expected, method, exponent);
  *written = run.host.written;
  return result;
}

// Decodes entries one after another in one run (one decoder, one window), as an archive's entries are:
// entry i has its own packed data, is solid when solid[i] is set and starts with a filter header when
// filtered[i] is (none when filtered is shorter). Returns false at the first entry
// whose result code is not 0 or whose bytes differ.
bool DecodeRun(const std::vector<std::vector<uint8_t>>& packed, const std::vector<std::string>& expected,
               const std::vector<bool>& solid, uint32_t method, uint32_t exponent,
               const std::vector<bool>& filtered = {}) {
  std::string bytes;
  for (const std::vector<uint8_t>& p : packed) bytes.append(p.begin(), p.end());
  tka_test::MemoryRun run(bytes);
  bool ok = true;
  for (size_t i = 0; i < packed.size() && ok; ++i) {
    EntryParams entry = tka_test::MemoryRun::Entry(method, packed[i].size(), expected[i], exponent);
    entry.solid = solid[i];
    entry.filterHeader = i < filtered.size() && filtered[i] ? 1 : 0;
    const uint32_t result = run.Decode(entry);
    const std::string& written = run.host.written;
    EXPECT_EQ(0u, result) << "entry " << i;
    EXPECT_TRUE(written == expected[i]) << "entry " << i << ": decoded " << written.size() << " bytes of "
                                        << expected[i].size();
    ok = result == 0 && written == expected[i];
  }
  return ok;
}

// The LZ methods: 1-4 (the levels of one format) and 7 (range-coded).
const uint32_t kLzMethods[] = {1, 2, 3, 4, 7};

std::vector<uint8_t> Pack(const std::string& data, uint32_t level, uint32_t exponent) {
  std::vector<uint8_t> packed;
  if (level == 7) {
    RangeLzEncoder encoder(exponent);
    EXPECT_TRUE(encoder.Encode(reinterpret_cast<const uint8_t*>(data.data()), data.size(), &packed));
    return RangeEncoder::WordOrder(packed);
  }
  LzEncoder encoder(level, exponent);
  EXPECT_TRUE(encoder.Encode(reinterpret_cast<const uint8_t*>(data.data()), 0, data.size(), 0, &packed));
  return packed;
}

void ExpectRoundTrip(const std::string& data, uint32_t level, uint32_t exponent, size_t* packedSize = nullptr) {
  std::vector<uint8_t> packed = Pack(data, level, exponent);
  if (packedSize != nullptr) *packedSize = packed.size();
  std::string written;
  EXPECT_EQ(0u, DecodePacked(packed, data, level, exponent, &written));
  EXPECT_TRUE(written == data) << "decoded " << written.size() << " bytes of " << data.size();
}

uint32_t Next(uint32_t* state) {
  *state = *state * 1664525u + 1013904223u;
  return *state >> 8;
}

std::string RandomBytes(size_t n, uint32_t seed) {
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(Next(&seed) >> 16);  // the top bits: the low ones repeat soon
  return s;
}

// Words in random order: repetitive at short and middle distances, like prose.
std::string Text(size_t n) {
  static const char* const kWords[] = {"the ", "archive ", "holds ", "files ", "and ", "a ", "window ",
                                       "of ", "bytes ", "that ", "repeat, ", "often. ", "Each ", "entry ",
                                       "decodes ", "to ", "its ", "own ", "size\n", "with ", "matches "};
  uint32_t seed = 7;
  std::string s;
  while (s.size() < n) s += kWords[Next(&seed) % (sizeof(kWords) / sizeof(kWords[0]))];
  s.resize(n);
  return s;
}

// Sixteen-byte records like a program's tables: a counter, constant bytes and a field from a few
// values. Repeats at the record distance, broken by single changed bytes.
std::string Records(size_t n) {
  uint32_t seed = 17;
  std::string s;
  for (uint32_t i = 0; s.size() < n; ++i) {
    const uint32_t field = Next(&seed) % 4 * 0x01010101u;
    for (uint32_t v : {i * 8, 0x00401000u, 0x6C6C642Eu, field}) {
      for (int b = 0; b < 4; ++b) s.push_back(static_cast<char>(v >> (8 * b)));
    }
  }
  s.resize(n);
  return s;
}

std::string Pattern(size_t n, size_t period) {
  std::string unit = RandomBytes(period, 99);
  std::string s;
  while (s.size() < n) s += unit;
  s.resize(n);
  return s;
}

TEST(PackerLzTest, BitWriterFillsWordsMostSignificantFirstAndStoresThemLittleEndian) {
  BitWriter w;
  w.Put(1, 1);
  w.Put(0x5, 3);     // 1101 so far
  w.Put(0xABCD, 16);
  w.Put(0, 12);      // first word: 1101 1010 1011 1100 1101 0000 0000 0000
  w.Put(0x3, 2);     // second word starts 11
  EXPECT_EQ(34u, w.BitCount());
  const std::vector<uint8_t> expected = {0x00, 0xD0, 0xBC, 0xDA, 0x00, 0x00, 0x00, 0xC0};
  EXPECT_EQ(expected, w.Bytes());
  BitWriter wide;
  wide.Put(0xFFFFFFFFu, 32);
  wide.Put(0x12345678u, 32);
  EXPECT_EQ((std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF, 0x78, 0x56, 0x34, 0x12}), wide.Bytes());
}

// Kraft sum of the lengths, scaled to 2^16: complete codes give exactly 65536.
uint32_t KraftSum(const std::vector<uint32_t>& lengths) {
  uint32_t sum = 0;
  for (uint32_t l : lengths) sum += l == 0 ? 0 : 65536u >> l;
  return sum;
}

TEST(PackerLzTest, PrefixCodesAreCompleteAndKeepTheirLengthLimit) {
  std::vector<uint32_t> fibonacci(40);
  fibonacci[0] = fibonacci[1] = 1;
  for (size_t i = 2; i < fibonacci.size(); ++i) fibonacci[i] = fibonacci[i - 1] + fibonacci[i - 2];
  struct Case {
    std::vector<uint32_t> frequencies;
    uint32_t limit;
  };
  const Case cases[] = {
      {fibonacci, 15},                        // an unlimited tree would be 39 deep
      {std::vector<uint32_t>(fibonacci.begin(), fibonacci.begin() + 19), 7},
      {std::vector<uint32_t>(311, 0), 15},    // nothing used: two fillers
      {{0, 0, 5, 0}, 15},                     // one symbol used
      {{3, 3, 3, 3}, 15},
  };
  for (const Case& c : cases) {
    PrefixCodeBuilder b;
    b.Build(c.frequencies, c.limit);
    ASSERT_EQ(c.frequencies.size(), b.lengths.size());
    EXPECT_EQ(65536u, KraftSum(b.lengths));
    uint32_t deepest = 0;
    for (size_t s = 0; s < b.lengths.size(); ++s) {
      deepest = std::max(deepest, b.lengths[s]);
      if (c.frequencies[s] != 0) {
        EXPECT_NE(0u, b.lengths[s]) << "used symbol " << s << " has no code";
      }
    }
    EXPECT_LE(deepest, c.limit);
  }
  // More frequent symbols never get longer codes; canonical codes count up within a length.
  PrefixCodeBuilder b;
  b.Build({10, 1, 1, 30}, 15);
  EXPECT_EQ((std::vector<uint32_t>{2, 3, 3, 1}), b.lengths);
  EXPECT_EQ((std::vector<uint32_t>{2, 6, 7, 0}), b.codes);
}

TEST(PackerLzTest, DataOfEveryKindDecodesUnderEveryLzMethod) {
  struct Case {
    const char* what;
    std::string data;
  };
  const Case cases[] = {
      {"empty", ""},
      {"one byte", "x"},
      {"text", Text(200000)},
      {"zeros", std::string(300000, '\0')},
      {"random", RandomBytes(70000, 1)},
      {"short pattern", Pattern(100000, 7)},
      {"pattern beyond 32 KiB", Pattern(150000, 40000)},  // far repeats, one byte longer
      {"random then repeated", RandomBytes(20000, 3) + RandomBytes(20000, 3) + Text(5000)},
      {"records with changing fields", Records(120000)},
  };
  for (const Case& c : cases) {
    for (uint32_t method : kLzMethods) {
      SCOPED_TRACE(std::string(c.what) + ", method " + std::to_string(method));
      ExpectRoundTrip(c.data, method, 0);
    }
  }
}

TEST(PackerLzTest, SizesAroundTheWindowWrapItCorrectly) {
  const uint32_t window = 32768;
  for (size_t size : {window - 1, window, window + 1, 3 * window + 5}) {
    for (uint32_t level : kLzMethods) {
      SCOPED_TRACE(std::to_string(size) + " bytes, level " + std::to_string(level));
      ExpectRoundTrip(Text(size), level, 0);
      // Each half repeats the other from exactly half the size back: up to the whole window.
      ExpectRoundTrip(RandomBytes(size / 2, 5) + RandomBytes(size - size / 2, 5), level, 0);
    }
  }
}

// Data whose matches sit on the format's edges: the longest length, the end of the data inside a match,
// repeats beyond 32767 bytes (one byte longer), length-2 and length-3 matches at the ends of their reach.
TEST(PackerLzTest, MatchesOnTheEdgesOfTheFormatDecode) {
  const std::string far = RandomBytes(40000, 21);
  std::string mutated = far;  // the same 40000 bytes with every seventh byte changed: short repeats
  for (size_t i = 3; i < mutated.size(); i += 7) mutated[i] = static_cast<char>(mutated[i] ^ 0x5A);
  std::string shortReach;  // two-byte pairs 256 and 257 apart, three-byte ones 32768 and 32769 apart
  {
    const std::string noise = RandomBytes(33000, 23);
    shortReach = "xy" + noise.substr(0, 254) + "xy" + noise.substr(300, 255) + "xy";
    shortReach += "abc" + noise.substr(1000, 32765) + "abc" + noise.substr(0, 32766) + "abc";
  }
  struct Case {
    const char* what;
    std::string data;
  };
  const Case cases[] = {
      {"zeros of the longest length", std::string(16640 + 1, '\0')},
      {"zeros of twice the longest length and a bit", std::string(2 * 16640 + 3, '\0')},
      {"a run one past the longest length", "q" + std::string(16641, 'z') + "q"},
      {"ends inside a match", Text(5000) + Text(3000)},
      {"ends inside a long match", RandomBytes(3000, 8) + RandomBytes(2999, 8)},
      {"far repeats broken up", far + mutated + far},
      {"short matches at the ends of their reach", shortReach},
  };
  for (const Case& c : cases) {
    for (uint32_t level : kLzMethods) {
      for (uint32_t exponent : {0u, 2u}) {
        SCOPED_TRACE(std::string(c.what) + ", level " + std::to_string(level) + ", window exponent " +
                     std::to_string(exponent));
        ExpectRoundTrip(c.data, level, exponent);
      }
    }
  }
}

TEST(PackerLzTest, EveryWindowSizeReachesAsFarAsItsSlotsAllow) {
  // A random run seen again three quarters of the window later: every window from 32 KiB to 8 MiB
  // must find it (2, 4 and 8 MiB with their own slot tables). Level 1 reaches that far only through
  // the newest string of a hash and gets small windows only.
  for (uint32_t exponent = 0; exponent <= 8; ++exponent) {
    const size_t window = static_cast<size_t>(32768) << exponent;
    const std::string random = RandomBytes(window / 16, 40 + exponent);
    const std::string data = random + std::string(window * 3 / 4 - random.size(), '\0') + random + "tail";
    for (uint32_t level : {1u, 2u, 4u, 7u}) {
      if (exponent >= 3 && level == 1) continue;
      SCOPED_TRACE("window exponent " + std::to_string(exponent) + ", level " + std::to_string(level));
      size_t packed = 0;
      ExpectRoundTrip(data, level, exponent, &packed);
      EXPECT_LT(packed, random.size() + random.size() / 4);
    }
  }
}

TEST(PackerLzTest, SolidEntriesReachIntoTheirHistory) {
  // Three entries in one run: a non-solid one, then two solid ones that repeat it. The last one's
  // history is longer than the window, so the encoder must cut it to what the decoder still holds.
  // Both ways of packing a run: the whole history handed to Encode each time, and one encoder that
  // keeps its own window from entry to entry.
  const std::string first = RandomBytes(20000, 31) + Text(8000);
  const std::string second = first.substr(5000, 12000) + Text(3000) + first.substr(0, 900);
  // Within 32 KiB of the third entry's start: its copies of both earlier entries.
  const std::string third = RandomBytes(3000, 32) + second.substr(0, 4000) + first.substr(21000, 5000);
  const std::string all = first + second + third;
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(all.data());
  const uint32_t window = 32768;
  for (bool entryByEntry : {false, true}) {
    for (uint32_t level = 1; level <= 4; ++level) {
      SCOPED_TRACE(std::string(entryByEntry ? "entry by entry" : "whole history") + ", level " +
                   std::to_string(level));
      std::vector<std::vector<uint8_t>> packed(3);
      LzEncoder encoder(level, 0);
      if (entryByEntry) {
        ASSERT_TRUE(encoder.EncodeNext(bytes, first.size(), 0, &packed[0]));
        ASSERT_TRUE(encoder.EncodeNext(bytes + first.size(), second.size(), first.size() % window, &packed[1]));
        ASSERT_TRUE(encoder.EncodeNext(bytes + first.size() + second.size(), third.size(),
                                       (first.size() + second.size()) % window, &packed[2]));
      } else {
        ASSERT_TRUE(encoder.Encode(bytes, 0, first.size(), 0, &packed[0]));
        ASSERT_TRUE(encoder.Encode(bytes, first.size(), second.size(), first.size() % window, &packed[1]));
        ASSERT_TRUE(encoder.Encode(bytes, first.size() + second.size(), third.size(),
                                   (first.size() + second.size()) % window, &packed[2]));
      }
      EXPECT_LT(packed[1].size(), second.size() / 5);  // most of it is matches into the first entry
      EXPECT_LT(packed[2].size(), 3000 + 1000u);       // the random head, then matches into both
      EXPECT_TRUE(DecodeRun(packed, {first, second, third}, {false, true, true}, level, 0));
    }
  }
  // Method 7 keeps its models as well as its window from entry to entry.
  std::vector<std::vector<uint8_t>> packed(3);
  RangeLzEncoder encoder(0);
  size_t done = 0;
  for (size_t i = 0; i < 3; ++i) {
    const size_t size = i == 0 ? first.size() : i == 1 ? second.size() : third.size();
    std::vector<uint8_t> stream;
    ASSERT_TRUE(encoder.EncodeNext(bytes + done, size, &stream));
    packed[i] = RangeEncoder::WordOrder(stream);
    done += size;
  }
  EXPECT_LT(packed[1].size(), second.size() / 5);
  EXPECT_LT(packed[2].size(), 3000 + 1000u);
  EXPECT_TRUE(DecodeRun(packed, {first, second, third}, {false, true, true}, 7, 0));
}

TEST(PackerLzTest, SolidRunsOfStreamsStoreWhatDoesNotPackAndLeaveItOutOfTheWindow) {
  // Files of a solid archive through LzStream and one LzSolidRun: random files (and an empty one) are
  // stored and the decoder never sees them, so the packed entries between them must still line up with
  // the decoder's window; the run is many windows long, so the encoder's copy of it slides.
  const std::string text = Text(150000);
  const std::string records = Records(30000);
  struct File {
    std::string data;
    bool stored;
    size_t most;  // the packed size must stay below this (0: no bound)
  };
  const std::vector<File> files = {
      {text.substr(0, 20000), false, 0},
      {RandomBytes(5000, 71), true, 0},
      {records, false, 0},
      {"", true, 0},
      {text.substr(1000, 15000) + RandomBytes(300, 72), false, 1500},  // reaches back across the stored one
      {RandomBytes(3000, 73), true, 0},
      {records.substr(10000) + text.substr(40000, 2000), false, 0},
      {text, false, 0},                                  // longer than the window
      {text.substr(140000, 9000), false, 300},           // all of it the last entry's tail
      {RandomBytes(200, 74) + text.substr(0, 30), true, 0},
      {RandomBytes(40000, 75), true, 0},
      {text.substr(145000, 4000), false, 300},           // the last packed entry is just before it
  };
  for (uint32_t level : kLzMethods) {
    SCOPED_TRACE("method " + std::to_string(level));
    ScratchFolder dir;
    const uint32_t exponent = 1;  // 64 KiB
    LzSolidRun run;
    std::vector<std::vector<uint8_t>> packed;
    std::vector<std::string> expected;
    std::vector<bool> solid, filtered;
    for (size_t i = 0; i < files.size(); ++i) {
      SCOPED_TRACE("file " + std::to_string(i));
      const std::string path = dir / ("f" + std::to_string(i));
      ASSERT_TRUE(ArchiveBuilder::WriteFile(path, files[i].data));
      LzStream stream(path, level, exponent, FilterChoice::kAuto, &run);
      ASSERT_TRUE(stream.Open());
      std::vector<uint8_t> bytes;
      uint8_t chunk[4096];
      for (size_t n; (n = stream.Read(chunk, sizeof(chunk))) != 0;) bytes.insert(bytes.end(), chunk, chunk + n);
      ASSERT_EQ(files[i].stored ? 0u : level, stream.Coding().method);
      if (stream.Coding().method == 0) {
        EXPECT_TRUE(std::string(bytes.begin(), bytes.end()) == files[i].data);
        continue;
      }
      EXPECT_EQ(!packed.empty(), stream.Coding().solid);
      if (files[i].most != 0) {
        EXPECT_LT(bytes.size(), files[i].most);
      }
      packed.push_back(bytes);
      expected.push_back(files[i].data);
      solid.push_back(stream.Coding().solid);
      filtered.push_back(stream.Coding().filterHeader != 0);
    }
    EXPECT_TRUE(DecodeRun(packed, expected, solid, level, exponent, filtered));
  }
}

TEST(PackerLzTest, LargeWindowsUseTheirOwnDistanceSlots) {
  // A 1.5 MiB random run seen again: only windows of 2 MiB and more reach back to it.
  const std::string unit = RandomBytes(1536 * 1024, 11);
  const std::string data = unit + unit;
  size_t small = 0, large = 0;
  // Level 2: the fastest level looks far back only through the newest string of a hash, which random
  // bytes this long seldom leave in place.
  ExpectRoundTrip(data, 2, 5, &small);  // 1 MiB window
  ExpectRoundTrip(data, 2, 6, &large);  // 2 MiB window, 50 slots
  EXPECT_LT(large, data.size() * 6 / 10);
  EXPECT_GT(small, data.size() * 9 / 10);
  ExpectRoundTrip(Pattern(5 << 20, 3 << 20), 2, 8, &large);  // 8 MiB window, 54 slots
  EXPECT_LT(large, static_cast<size_t>(4 << 20));
}

TEST(PackerLzTest, TextShrinksAndHigherLevelsDoNoWorse) {
  const std::string text = Text(300000);
  size_t sizes[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  for (uint32_t level : kLzMethods) ExpectRoundTrip(text, level, 0, &sizes[level]);
  EXPECT_LT(sizes[1], text.size() * 4 / 10);
  EXPECT_LE(sizes[4], sizes[1]);
  EXPECT_LT(sizes[7], sizes[4]);
  size_t zeros = 0;
  ExpectRoundTrip(std::string(1 << 20, '\0'), 1, 0, &zeros);
  EXPECT_LT(zeros, 2000u);
}

// The longest match at pos reaching at most maxDistance back, by brute force; its nearest distance.
LzMatch LongestByBruteForce(const std::string& data, size_t pos, uint32_t maxDistance) {
  LzMatch best = {0, 0};
  const size_t limit = std::min<size_t>(data.size() - pos, kLzMaxLength);
  for (size_t d = 1; d <= pos && d <= maxDistance; ++d) {
    size_t n = 0;
    while (n < limit && data[pos - d + n] == data[pos + n]) ++n;
    if (n > best.length) best = {static_cast<uint32_t>(n), static_cast<uint32_t>(d)};
  }
  return best;
}

TEST(PackerLzTest, MatchFindersReportRealMatchesAndFindTheLongest) {
  // Text and random bytes mixed, with a run and an exact repeat: every length from 2 upwards occurs.
  // Several times the reach long, so that positions are rebased again and again in the cases that ask.
  const std::string data = Text(3000) + RandomBytes(500, 61) + std::string(300, 'r') + Text(2000) +
                           RandomBytes(500, 61).substr(0, 200) + Text(1500) + RandomBytes(5000, 62) +
                           Text(9000).substr(4000) + RandomBytes(5000, 62).substr(100, 3000);
  const uint32_t maxDistance = 4000;
  struct Case {
    const char* what;
    LzMatchFinder::Kind kind;
    uint32_t rebaseAt;
  };
  const Case cases[] = {
      {"hash chains", LzMatchFinder::kHashChain, 0xF0000000u},
      {"binary trees", LzMatchFinder::kBinaryTree, 0xF0000000u},
      {"hash chains, rebased often", LzMatchFinder::kHashChain, 1},
      {"binary trees, rebased often", LzMatchFinder::kBinaryTree, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Searching deep enough and with no early stop finds the longest match wherever it is.
    LzMatchFinder finder(c.kind, 32768, maxDistance, 100000, kLzMaxLength, 2, 22, c.rebaseAt);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(data.data());
    finder.Reset(bytes, data.size());
    size_t wrongLongest = 0;
    for (size_t pos = 0; pos < data.size(); ++pos) {
      LzMatch m[LzMatchFinder::kMaxMatches];
      const size_t n = finder.Find(pos, m);
      for (size_t i = 0; i < n; ++i) {
        ASSERT_TRUE(m[i].distance >= 1 && m[i].distance <= pos && m[i].distance <= maxDistance) << pos;
        ASSERT_LE(m[i].length, data.size() - pos);
        ASSERT_EQ(0, data.compare(pos, m[i].length, data, pos - m[i].distance, m[i].length)) << pos;
        if (i > 0) {
          ASSERT_GT(m[i].length, m[i - 1].length) << pos;
        }
        ASSERT_TRUE(m[i].length >= 4 || (m[i].length == 3 && m[i].distance <= 32768) ||
                    (m[i].length == 2 && m[i].distance <= 256)) << pos;
      }
      // From four bytes on, the chains and trees hold every position; shorter matches come from the
      // side tables, which keep only the newest string per hash.
      const LzMatch brute = LongestByBruteForce(data, pos, maxDistance);
      const uint32_t found = n == 0 ? 0 : m[n - 1].length;
      if (brute.length >= 4 && found != brute.length) ++wrongLongest;
    }
    EXPECT_EQ(0u, wrongLongest);
  }
}

TEST(PackerLzTest, MatchFindersFollowABufferThatSlides) {
  // The same mixed data as a run of pieces in a buffer that keeps only the last window of it before
  // each piece: what the finder reports is checked against the whole data, at its place there.
  const std::string data = Text(3000) + RandomBytes(700, 63) + Text(5000) + std::string(400, 'z') +
                           RandomBytes(700, 63) + Text(20000).substr(9000) + RandomBytes(6000, 64) +
                           Text(4000) + RandomBytes(6000, 64).substr(50, 2000);
  const uint32_t window = 8192;
  const uint32_t maxDistance = 5000;
  const size_t pieces[] = {1, 4000, 3000, 250, 6000, 2, 2500, 3};
  struct Case {
    const char* what;
    LzMatchFinder::Kind kind;
    uint32_t rebaseAt;
    uint32_t nice;
  };
  const Case cases[] = {
      {"hash chains", LzMatchFinder::kHashChain, 0xF0000000u, kLzMaxLength},
      {"binary trees", LzMatchFinder::kBinaryTree, 0xF0000000u, 64},
      {"hash chains, rebased often", LzMatchFinder::kHashChain, 1, kLzMaxLength},
      {"binary trees, rebased often", LzMatchFinder::kBinaryTree, 1, 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LzMatchFinder finder(c.kind, window, maxDistance, 100000, c.nice, 2, 22, c.rebaseAt);
    std::vector<uint8_t> buffer;
    size_t front = 0;  // where buffer[0] is in data
    size_t done = 0;
    size_t wrongLongest = 0, drops = 0;
    for (size_t k = 0; done < data.size(); ++k) {
      const size_t piece = std::min(pieces[k % (sizeof(pieces) / sizeof(pieces[0]))], data.size() - done);
      if (done != 0 && buffer.size() >= window + finder.Granule()) {
        const size_t drop = (buffer.size() - window) / finder.Granule() * finder.Granule();
        buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(drop));
        finder.Drop(drop);
        front += drop;
        ++drops;
      }
      buffer.insert(buffer.end(), data.begin() + static_cast<std::ptrdiff_t>(done),
                    data.begin() + static_cast<std::ptrdiff_t>(done + piece));
      if (done == 0) {
        finder.Reset(buffer.data(), buffer.size(), true);
      } else {
        finder.Grow(buffer.data(), buffer.size());
      }
      // Within a piece the finder sees only up to its end, as the encoder lets it.
      const std::string seen = data.substr(0, done + piece);
      for (size_t pos = done; pos < done + piece; ++pos) {
        LzMatch m[LzMatchFinder::kMaxMatches];
        const size_t n = finder.Find(pos - front, m);
        for (size_t i = 0; i < n; ++i) {
          ASSERT_TRUE(m[i].distance >= 1 && m[i].distance <= pos && m[i].distance <= maxDistance) << pos;
          ASSERT_LE(m[i].length, seen.size() - pos);
          ASSERT_EQ(0, seen.compare(pos, m[i].length, seen, pos - m[i].distance, m[i].length)) << pos;
        }
        const LzMatch brute = LongestByBruteForce(seen, pos, maxDistance);
        const uint32_t found = n == 0 ? 0 : m[n - 1].length;
        // The trees place a string once the nice length of bytes after it is there: the strings
        // right at the end of a piece cannot find one another yet.
        const bool bothAtTheEnd =
            c.kind == LzMatchFinder::kBinaryTree && pos - brute.distance + c.nice > done + piece;
        if (brute.length >= 4 && !bothAtTheEnd && found < std::min(brute.length, c.nice)) ++wrongLongest;
      }
      done += piece;
    }
    EXPECT_GT(drops, 1u);
    EXPECT_EQ(0u, wrongLongest);
  }
}

TEST(PackerLzTest, BinaryTreesKeptNearStillFindEveryNearMatch) {
  // Beyond `near` the trees look at few candidates and drop the strings below them; within it they
  // must still find the longest match, and whatever they report must be real, also once they search
  // far again.
  const std::string data = Text(6000) + RandomBytes(3000, 65) + Text(12000).substr(5000) +
                           RandomBytes(3000, 65).substr(10) + std::string(500, 'q') + Text(4000) +
                           RandomBytes(2000, 66) + Text(20000).substr(3000);
  const uint32_t maxDistance = 16000;
  const uint32_t near = 3000;
  struct Case {
    const char* what;
    uint32_t visits;  // far candidates per search while kept near
    size_t period;    // positions between switching near and far (0: near throughout)
  };
  const Case cases[] = {
      {"no far candidate", 0, 0},
      {"one far candidate", 1, 0},
      {"near and far by turns", 1, 2500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LzMatchFinder finder(LzMatchFinder::kBinaryTree, 32768, maxDistance, 100000, kLzMaxLength, 2);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(data.data());
    finder.Reset(bytes, data.size());
    size_t missedNear = 0, longerThanNear = 0;
    for (size_t pos = 0; pos < data.size(); ++pos) {
      const bool keptNear = c.period == 0 || (pos / c.period) % 2 == 0;
      finder.LimitFar(near, keptNear ? c.visits : 0xFFFFFFFFu);
      LzMatch m[LzMatchFinder::kMaxMatches];
      const size_t n = finder.Find(pos, m);
      for (size_t i = 0; i < n; ++i) {
        ASSERT_TRUE(m[i].distance >= 1 && m[i].distance <= pos && m[i].distance <= maxDistance) << pos;
        ASSERT_LE(m[i].length, data.size() - pos);
        ASSERT_EQ(0, data.compare(pos, m[i].length, data, pos - m[i].distance, m[i].length)) << pos;
      }
      const uint32_t found = n == 0 ? 0 : m[n - 1].length;
      const LzMatch brute = LongestByBruteForce(data, pos, near);
      if (brute.length >= 4 && found < brute.length) ++missedNear;
      if (found > brute.length) ++longerThanNear;
    }
    EXPECT_EQ(0u, missedNear);
    // The far candidates looked at do turn up longer matches.
    if (c.visits != 0) {
      EXPECT_GT(longerThanNear, 0u);
    }
  }
}

TEST(PackerLzTest, DistanceSlotsMatchTheTablesOfEveryWindow) {
  for (uint32_t exponent = 0; exponent <= 15; ++exponent) {
    const LzDistanceSlots slots(32768u << exponent);
    SCOPED_TRACE(exponent);
    // Each slot's first and last distance, and the ones beside them, land in the slot whose range
    // holds them (a plain search of the table).
    for (uint32_t slot = 0; slot < slots.count; ++slot) {
      const uint32_t last = slots.base[slot] + (1u << slots.extra[slot]) - 1;
      for (uint32_t d : {slots.base[slot], last, slots.base[slot] + ((1u << slots.extra[slot]) >> 1)}) {
        if (d + 1 > slots.maxDistance) continue;
        uint32_t expected = slots.count - 1;
        while (slots.base[expected] > d) --expected;
        EXPECT_EQ(expected, slots.SlotOf(d)) << "distance - 1 = " << d;
      }
    }
    const uint32_t largest = slots.base[slots.count - 1] + (1u << slots.extra[slots.count - 1]);
    EXPECT_EQ(std::min<uint32_t>(32768u << exponent, largest), slots.maxDistance);
  }
  // The one-byte copy from the last distance is symbol 257 with nothing after it.
  const LzCoded c = CodeStep({1, 77777, 0}, LzDistanceSlots(32768));
  EXPECT_EQ(257u, c.main);
  EXPECT_FALSE(c.IsRepeat());
  EXPECT_FALSE(c.IsLong());
  EXPECT_EQ(0u, c.mainBits);
}

TEST(PackerLzTest, StreamReadsTheFileAndReportsItsCoding) {
  ScratchFolder dir;
  const std::string data = Text(50000);
  ASSERT_TRUE(ArchiveBuilder::WriteFile(dir / "in.txt", data));
  LzStream stream(dir / "in.txt", 3, 2);
  ASSERT_TRUE(stream.Open());
  EXPECT_EQ(3u, stream.Coding().method);
  EXPECT_EQ(2u, stream.Coding().windowExponent);
  EXPECT_EQ(0u, stream.Coding().filterHeader);
  EXPECT_EQ(data.size(), stream.ExpectedUnpackedSize());
  std::vector<uint8_t> packed;
  uint8_t chunk[1000];
  for (size_t n; (n = stream.Read(chunk, sizeof(chunk))) != 0;) packed.insert(packed.end(), chunk, chunk + n);
  EXPECT_FALSE(stream.Failed());
  EXPECT_EQ(stream.MaxPackedSize(), packed.size());
  EXPECT_EQ(tka_test::DataCrc(data), stream.Crc());
  std::string written;
  EXPECT_EQ(0u, DecodePacked(packed, data, 3, 2, &written));
  EXPECT_TRUE(written == data);

  LzStream missing(dir / "none.txt", 1, 0);
  EXPECT_FALSE(missing.Open());
  EXPECT_TRUE(missing.Failed());
  EXPECT_EQ(0u, missing.Read(chunk, sizeof(chunk)));
}

TEST(PackerLzTest, ForcedFiltersGoBeforeThePackedStream) {
  // A filter header is read through the bit reader before the LZ blocks or the range coder's start bytes:
  // both must line up after it, whatever the header's length.
  // Longer than method 6's block, whose chunks the filters follow.
  std::string code;  // call instructions among other bytes
  uint32_t seed = 5;
  while (code.size() < 300000) {
    const uint32_t target = 0x1000 + Next(&seed) % 64 * 0x40;
    code += "\x55\x8B\xEC\xE8";
    for (int b = 0; b < 4; ++b) code.push_back(static_cast<char>((target - code.size()) >> (8 * b)));
    code += Text(Next(&seed) % 12 + 1);
  }
  std::string samples;  // a slow 16-bit wave
  for (uint32_t i = 0; i < 150000; ++i) {
    const uint32_t v = static_cast<uint32_t>(8000 + (i % 400 < 200 ? i % 200 : 200 - i % 200) * 40);
    samples.push_back(static_cast<char>(v));
    samples.push_back(static_cast<char>(v >> 8));
  }
  struct Case {
    const char* what;
    FilterChoice filter;
    const std::string* data;
  };
  const Case cases[] = {{"call transform", FilterChoice::kX86, &code},
                        {"block filter", FilterChoice::kDelta, &samples}};
  for (const Case& c : cases) {
    for (uint32_t method : {4u, 7u, 6u}) {
      SCOPED_TRACE(std::string(c.what) + ", method " + std::to_string(method));
      ScratchFolder dir;
      ASSERT_TRUE(ArchiveBuilder::WriteFile(dir / "in", *c.data));
      LzStream stream(dir / "in", method, 1, c.filter);
      ASSERT_TRUE(stream.Open());
      ASSERT_EQ(method, stream.Coding().method);
      ASSERT_EQ(1u, stream.Coding().filterHeader);
      std::vector<uint8_t> packed;
      uint8_t chunk[4096];
      for (size_t n; (n = stream.Read(chunk, sizeof(chunk))) != 0;) packed.insert(packed.end(), chunk, chunk + n);
      EXPECT_TRUE(DecodeRun({packed}, {*c.data}, {false}, method, 1, {true}));
    }
  }
}

TEST(PackerLzTest, RangeCodedLzReachesItsFarthestDistances) {
  // Repeats 9 and 20 MiB back (distance slots beyond those of methods 1-4) in a 32 MiB window; and a
  // window smaller than the data, which must keep every distance within it.
  const std::string head = RandomBytes(64 * 1024, 81);
  const std::string other = RandomBytes(64 * 1024, 82);
  std::string data = head + std::string(9 << 20, '\0') + other + head + std::string(11 << 20, '\1') + head + other;
  size_t packed = 0;
  ExpectRoundTrip(data, 7, 10, &packed);
  EXPECT_LT(packed, 2 * head.size() + head.size() / 4);
  ExpectRoundTrip(head + RandomBytes(40000, 83) + head, 7, 0, &packed);  // 32 KiB: too far
  EXPECT_GT(packed, 2 * head.size());
}

TEST(PackerLzTest, SolidRunsPackFilesThatOtherFilesRepeat) {
  // Random files pack on their own to nothing; one that other files repeat (whole, or shifted behind a
  // different head, as the same contents compressed under two names) must go into the window so that the
  // others become a few matches. A copy of a packed entry is found in the window without a hint.
  const std::string shared = RandomBytes(30000, 91);
  const std::string copy = "another name\n" + shared.substr(0, 20000) + RandomBytes(100, 92) + shared.substr(20000);
  const std::string unique = RandomBytes(30000, 93);
  const std::string text = Text(20000);
  ScratchFolder dir;
  const std::vector<std::string> contents = {shared, unique, copy, text, shared + "!"};
  std::vector<std::string> paths;
  for (size_t i = 0; i < contents.size(); ++i) {
    paths.push_back(dir / ("f" + std::to_string(i)));
    ASSERT_TRUE(ArchiveBuilder::WriteFile(paths.back(), contents[i]));
  }
  paths.push_back(dir / "missing");
  const std::vector<bool> sharing = FilesSharingContent(paths);
  EXPECT_EQ((std::vector<bool>{true, false, true, false, true, false}), sharing);

  for (uint32_t method : {4u, 7u}) {
    SCOPED_TRACE("method " + std::to_string(method));
    LzSolidRun run;
    std::vector<std::vector<uint8_t>> packed;
    std::vector<std::string> expected;
    std::vector<bool> solid, filtered;
    for (size_t i = 0; i < contents.size(); ++i) {
      SCOPED_TRACE("file " + std::to_string(i));
      LzStream stream(paths[i], method, 1, FilterChoice::kAuto, &run);
      // The last one is left to the window's own index.
      stream.SetRepeatedLater(i + 1 < contents.size() && sharing[i]);
      ASSERT_TRUE(stream.Open());
      std::vector<uint8_t> bytes;
      uint8_t chunk[4096];
      for (size_t n; (n = stream.Read(chunk, sizeof(chunk))) != 0;) bytes.insert(bytes.end(), chunk, chunk + n);
      EXPECT_EQ(i == 1 ? 0u : method, stream.Coding().method);
      if (i == 2 || i == 4) {
        EXPECT_LT(bytes.size(), 400u);
      }
      if (stream.Coding().method == 0) continue;
      packed.push_back(bytes);
      expected.push_back(contents[i]);
      solid.push_back(stream.Coding().solid);
      filtered.push_back(stream.Coding().filterHeader != 0);
    }
    EXPECT_TRUE(DecodeRun(packed, expected, solid, method, 1, filtered));
  }
}

// Method 6's order and memory: an order by the kind of data, memory by the bytes the model sees at about
// order x 1.25 bytes per byte of text (x 1.5 of other data), within 1 and 256 MiB; what is given stays.
TEST(PackerLzTest, TextModelParametersFollowTheKindAndSizeOfTheData) {
  struct Case {
    PpmParams given;
    uint64_t bytes;
    bool text;
    uint32_t order, memoryMiB;
  } const cases[] = {
      {{0, 0}, 8000000, true, 20, 191},        // 8 MB of text: 25 bytes per byte
      {{0, 0}, 8000000, false, 8, 92},         // other data: 12 bytes per byte at order 8
      {{0, 0}, 100, true, 20, 1},              // never below 1 MiB
      {{0, 0}, 0, false, 8, 1},
      {{0, 0}, 40000000, true, 20, 256},       // never above 256 MiB unless asked
      {{24, 0}, 1 << 20, true, 24, 30},        // a given order sizes the memory
      {{0, 700}, 100, true, 20, 700},          // given memory stays
      {{3, 5}, 40000000, false, 3, 5},
  };
  for (const Case& c : cases) {
    const PpmParams chosen = ChooseTextModel(c.given, c.bytes, c.text);
    EXPECT_EQ(c.order, chosen.maxOrder) << c.bytes << (c.text ? " text" : " other");
    EXPECT_EQ(c.memoryMiB, chosen.memoryMiB) << c.bytes << (c.text ? " text" : " other");
  }
  std::string latin = Text(30000);
  for (size_t i = 0; i < latin.size(); i += 97) latin[i] = '\xE9';  // any 8-bit code page
  std::string tail = Text(100000) + RandomBytes(100000, 3);      // the binary half is sampled too
  std::string few = Text(50000);
  for (size_t i = 0; i < few.size(); i += 300) few[i] = '\0';     // a control byte in 300 still passes
  const struct {
    const std::string data;
    bool text;
  } kinds[] = {{Text(5000), true}, {latin, true}, {few, true}, {"", false},
               {Records(5000), false}, {RandomBytes(5000, 4), false}, {tail, false}};
  for (const auto& k : kinds) {
    EXPECT_EQ(k.text, LooksLikeText(reinterpret_cast<const uint8_t*>(k.data.data()), k.data.size()))
        << k.data.substr(0, 20);
  }
}

TEST(PackerLzTest, TextModelSolidRunsContinueOneModel) {
  // Files of a solid run through LzStream and one LzSolidRun with method 6: after the first packed entry
  // every packed entry continues the model (so a file the run has seen packs to almost nothing) with the
  // first entry's order and memory, although its own kind would choose another order; random and empty files
  // are stored between them and the model never sees them. Decoded in one run as the archive decodes.
  const std::string text = Text(120000);
  const std::vector<std::string> files = {text.substr(0, 40000), RandomBytes(5000, 61), Records(20000), "",
                                          text.substr(0, 40000) + "!", text.substr(60000)};
  ScratchFolder dir;
  LzSolidRun run;
  std::vector<std::vector<uint8_t>> packed;
  std::vector<std::string> expected;
  std::vector<bool> solid, filtered;
  for (size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE("file " + std::to_string(i));
    const std::string path = dir / ("f" + std::to_string(i));
    ASSERT_TRUE(ArchiveBuilder::WriteFile(path, files[i]));
    LzStream stream(path, 6, 0, FilterChoice::kAuto, &run);
    stream.SetTextModel(PpmParams{0, 0}, 300000);  // the run's size chooses the memory
    ASSERT_TRUE(stream.Open());
    std::vector<uint8_t> bytes;
    uint8_t chunk[4096];
    for (size_t n; (n = stream.Read(chunk, sizeof(chunk))) != 0;) bytes.insert(bytes.end(), chunk, chunk + n);
    const bool stored = i == 1 || i == 3;
    ASSERT_EQ(stored ? 0u : 6u, stream.Coding().method);
    if (stored) continue;
    EXPECT_EQ(0u, stream.Coding().windowExponent);
    EXPECT_EQ(!packed.empty(), stream.Coding().solid);
    EXPECT_EQ(20u, stream.TextModel().maxOrder);
    EXPECT_EQ(8u, stream.TextModel().memoryMiB);  // 300000 x 20 x 1.25 bytes
    if (i == 4) {
      // Less than half of what the same file packs to with a model of its own.
      LzStream own(path, 6, 0);
      ASSERT_TRUE(own.Open());
      EXPECT_LT(bytes.size() * 2, own.MaxPackedSize());
    }
    packed.push_back(bytes);
    expected.push_back(files[i]);
    solid.push_back(stream.Coding().solid);
    filtered.push_back(stream.Coding().filterHeader != 0);
  }
  ASSERT_EQ(4u, packed.size());
  EXPECT_TRUE(DecodeRun(packed, expected, solid, 6, 0, filtered));
  // Each entry decodes only after the ones before it: the third alone starts from a model there is not.
  tka_test::MemoryRun alone(packed[2]);
  EntryParams entry = tka_test::MemoryRun::Entry(6, packed[2].size(), expected[2]);
  entry.solid = true;
  EXPECT_NE(0u, alone.Decode(entry));

  // Without a run, data that does not pack is stored; what packs keeps its own parameters.
  ASSERT_TRUE(ArchiveBuilder::WriteFile(dir / "random", RandomBytes(30000, 62)));
  LzStream random(dir / "random", 6, 0);
  ASSERT_TRUE(random.Open());
  EXPECT_EQ(0u, random.Coding().method);
  ASSERT_TRUE(ArchiveBuilder::WriteFile(dir / "records", Records(30000)));
  LzStream records(dir / "records", 6, 0);
  records.SetTextModel(PpmParams{5, 0}, 0);
  ASSERT_TRUE(records.Open());
  EXPECT_EQ(6u, records.Coding().method);
  EXPECT_EQ(5u, records.TextModel().maxOrder);
  EXPECT_EQ(1u, records.TextModel().memoryMiB);
}

// A 16-bit mono PCM WAV file around the samples given.
std::string WaveFile(const std::string& samples) {
  std::string w;
  auto put = [&w](uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) w.push_back(static_cast<char>(v >> (8 * i)));
  };
  w += "RIFF";
  put(36 + static_cast<uint32_t>(samples.size()), 4);
  w += "WAVEfmt ";
  put(16, 4);
  put(1, 2);  // PCM
  put(1, 2);  // mono
  put(22050, 4);
  put(44100, 4);
  put(2, 2);  // bytes per frame
  put(16, 2);
  w += "data";
  put(static_cast<uint32_t>(samples.size()), 4);
  return w + samples;
}

TEST(PackerLzTest, MethodFiveEntriesCarryTheCrcOfWhatTheyStore) {
  // Method 5's stream has its own CRC (over its header and the file); a WAV it cannot shrink is stored,
  // and a file without samples goes to the LZ method, both under the file's own CRC.
  std::string tone;
  for (int i = 0; i < 20000; ++i) {
    const int16_t v = static_cast<int16_t>(8000 * ((i / 50) % 2 == 0 ? 1 : -1) + (i % 50) * 100);
    tone.push_back(static_cast<char>(v & 0xFF));
    tone.push_back(static_cast<char>((v >> 8) & 0xFF));
  }
  struct Case {
    const char* what;
    std::string data;
    uint32_t method;  // the entry's
    bool ownCrc;      // under method 5's CRC rather than the file's
  };
  const Case cases[] = {
      {"samples that pack", WaveFile(tone), 5, true},
      {"noise as samples", WaveFile(RandomBytes(4000, 5)), 0, false},
      {"no samples", Text(20000), 3, false},  // the default level
  };
  ScratchFolder dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(ArchiveBuilder::WriteFile(dir / "in", c.data));
    LzStream stream(dir / "in", 5, 0);
    ASSERT_TRUE(stream.Open());
    EXPECT_EQ(c.method, stream.Coding().method);
    EXPECT_EQ(!c.ownCrc, tka_test::DataCrc(c.data) == stream.Crc());
  }
}

// Samples that method 5 codes smaller than the LZ methods: a gliding tone with a little noise, which
// never repeats itself exactly.
std::string SawTone(int count) {
  std::string tone;
  uint32_t noise = 7;
  for (int i = 0; i < count; ++i) {
    noise = noise * 1103515245u + 12345u;
    const double phase = i * 0.01 + i * (i * 1e-7);
    const int16_t v = static_cast<int16_t>(9000 * sin(phase) + static_cast<int>((noise >> 16) % 33) - 16);
    tone.push_back(static_cast<char>(v & 0xFF));
    tone.push_back(static_cast<char>((v >> 8) & 0xFF));
  }
  return tone;
}

TEST(PackerLzTest, CompressedFormatsAndRandomBytesAreRecognised) {
  const std::string random = RandomBytes(40000, 11);
  struct Case {
    const char* what;
    std::string data;
    bool compressed;
  } const cases[] = {
      {"gzip", std::string("\x1F\x8B\x08\x00", 4) + RandomBytes(300, 1), true},
      {"ZIP", std::string("PK\x03\x04", 4) + Text(3000), true},  // by its signature alone
      {"xz", std::string("\xFD" "7zXZ\x00", 6) + random, true},
      {"PNG", std::string("\x89PNG\r\n\x1A\n", 8) + random, true},
      {"JPEG", std::string("\xFF\xD8\xFF\xE0", 4) + random, true},
      {"MP4", std::string("\0\0\0\x18" "ftypmp42", 12) + random, true},
      {"MP3 frames", std::string("\xFF\xFB\x90\x64", 4) + random, true},
      {"random bytes", random, true},
      {"4 KiB of random bytes", RandomBytes(4096, 2), true},
      {"random bytes too few to tell", RandomBytes(4000, 3), false},
      {"random with a stretch of text", random.substr(0, 30000) + Text(20000) + random.substr(0, 30000), false},
      {"text", Text(50000), false},
      {"WAV", WaveFile(SawTone(20000)), false},
      {"empty", std::string(), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.compressed, LooksCompressed(reinterpret_cast<const uint8_t*>(c.data.data()), c.data.size()))
        << c.what;
  }
}

TEST(PackerLzTest, TheAutomaticMethodFollowsTheContents) {
  // Each file packed on its own and inside a solid run (whose entries take the range-coded LZ, so that
  // the window carries from file to file); every entry decodes back to its file.
  const std::string gzip = std::string("\x1F\x8B\x08\x00", 4) + RandomBytes(20000, 4);
  std::string records;
  for (uint32_t i = 0; i < 3000; ++i) {
    const uint32_t v[4] = {i, i * 7, 1000000 - i, 0x12345678};
    records.append(reinterpret_cast<const char*>(v), sizeof v);
  }
  struct Case {
    const char* what;
    std::string data;
    uint32_t alone;  // the entry's method when packed on its own
    uint32_t inRun;  // ... and in a solid run
  } const cases[] = {
      {"text", Text(30000), 6, 7},
      {"binary records", records, 7, 7},
      {"samples", WaveFile(SawTone(30000)), 5, 5},
      {"gzip data", gzip, 0, 0},
      {"random bytes", RandomBytes(30000, 6), 0, 0},
      {"tiny and repetitive", std::string(100, 'a'), 1, 7},
      {"tiny", "ok\n", 0, 0},  // the run stores what packs to nothing smaller on its own
  };
  ScratchFolder dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(ArchiveBuilder::WriteFile(dir / "in", c.data));
    LzStream alone(dir / "in", kAutoMethod, 2);
    ASSERT_TRUE(alone.Open());
    EXPECT_EQ(c.alone, alone.Coding().method);
    EXPECT_FALSE(alone.Coding().solid);
    LzSolidRun run;
    // The run's first entry, then the file.
    ASSERT_TRUE(ArchiveBuilder::WriteFile(dir / "first", Text(5000)));
    LzStream first(dir / "first", kAutoMethod, 2, FilterChoice::kAuto, &run);
    ASSERT_TRUE(first.Open());
    EXPECT_EQ(7u, first.Coding().method);
    LzStream second(dir / "in", kAutoMethod, 2, FilterChoice::kAuto, &run);
    ASSERT_TRUE(second.Open());
    EXPECT_EQ(c.inRun, second.Coding().method);
    EXPECT_EQ(c.inRun == 7, second.Coding().solid);
    if ((c.alone == 1 || c.alone == 7) && alone.Coding().filterHeader == 0) {
      std::vector<uint8_t> packed(alone.MaxPackedSize());
      ASSERT_EQ(packed.size(), alone.Read(packed.data(), packed.size()));
      std::string written;
      EXPECT_EQ(0u, DecodePacked(packed, c.data, c.alone, alone.Coding().windowExponent, &written));
      EXPECT_TRUE(written == c.data);
    }
  }
  // A compressed file that a later file of the run repeats goes through the run's encoder.
  LzSolidRun run;
  ASSERT_TRUE(ArchiveBuilder::WriteFile(dir / "a.gz", gzip));
  LzStream repeated(dir / "a.gz", kAutoMethod, 2, FilterChoice::kAuto, &run);
  repeated.SetRepeatedLater(true);
  ASSERT_TRUE(repeated.Open());
  EXPECT_EQ(7u, repeated.Coding().method);
  LzStream copy(dir / "a.gz", kAutoMethod, 2, FilterChoice::kAuto, &run);
  ASSERT_TRUE(copy.Open());
  EXPECT_EQ(7u, copy.Coding().method);
  EXPECT_LT(copy.MaxPackedSize(), 200u);
}

}  // namespace
}  // namespace tka
