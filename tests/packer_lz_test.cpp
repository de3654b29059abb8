// The LZ encoder of methods 1-4 against the real decoder: every packed stream must decode to its input
// under each method number and window, and repetitive data must shrink.
#include <gtest/gtest.h>

#include <stdint.h>

#include <algorithm>
#include <string>
#include <vector>

#include "archive/file_entry.h"
#include "codec/method_dispatch.h"
#include "codec/packed_input.h"
#include "packer/bit_writer.h"
#include "packer/lz_encoder.h"
#include "packer/lz_stream.h"
#include "packer/prefix_code_builder.h"
#include "tests/archive_builder.h"

namespace tka {
namespace {

using tka_test::ArchiveBuilder;
using tka_test::ScratchFolder;

// Decodes packed data as one non-solid entry through the method dispatch; the entry's result code, and
// the bytes that reached the output file in `written`.
uint32_t DecodePacked(const std::vector<uint8_t>& packed, const std::string& expected, uint32_t method,
                      uint32_t exponent, std::string* written) {
  ScratchFolder dir;
  std::string bytes(packed.begin(), packed.end());
  EXPECT_TRUE(ArchiveBuilder::WriteFile(dir / "packed.bin", bytes));
  DecodeHost host;
  host.archiveFile = FileOpen((dir / "packed.bin").c_str(), "rb");
  PackedInput input(&host);
  EXPECT_TRUE(input.Init());
  MethodDispatch dispatch;
  dispatch.Init();
  const std::string out = dir / "out.bin";
  host.outputFile = FileOpen(out.c_str(), "wb");
  FileEntry entry;
  char name[kNameBufferSize] = "t";
  entry.name = name;
  ClearFileEntry(&entry);
  entry.versionNeeded = 20;
  entry.method = method;
  entry.flags = exponent << 8;
  entry.packedSize = packed.size();
  entry.unpackedSize = expected.size();
  entry.storedCrc = tka_test::DataCrc(expected);
  DecodeEntry(dispatch, host, input, entry);
  FileClose(host.outputFile);
  dispatch.ReleaseDecoders();
  FileClose(host.archiveFile);
  *written = tka_test::ReadWholeFile(out);
  return host.result;
}

std::vector<uint8_t> Pack(const std::string& data, uint32_t level, uint32_t exponent) {
  std::vector<uint8_t> packed;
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

TEST(PackerLzTest, DataOfEveryKindDecodesUnderAllFourMethods) {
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
  };
  for (const Case& c : cases) {
    for (uint32_t method = 1; method <= 4; ++method) {
      SCOPED_TRACE(std::string(c.what) + ", method " + std::to_string(method));
      ExpectRoundTrip(c.data, method, 0);
    }
  }
}

TEST(PackerLzTest, SizesAroundTheWindowWrapItCorrectly) {
  const uint32_t window = 32768;
  for (size_t size : {window - 1, window, window + 1, 3 * window + 5}) {
    SCOPED_TRACE(size);
    std::string data = Text(size);
    ExpectRoundTrip(data, 2, 0);
    ExpectRoundTrip(RandomBytes(size / 2, 5) + RandomBytes(size - size / 2, 5), 3, 0);
  }
}

TEST(PackerLzTest, LargeWindowsUseTheirOwnDistanceSlots) {
  // A 1.5 MiB random run seen again: only windows of 2 MiB and more reach back to it.
  const std::string unit = RandomBytes(1536 * 1024, 11);
  const std::string data = unit + unit;
  size_t small = 0, large = 0;
  ExpectRoundTrip(data, 1, 5, &small);  // 1 MiB window
  ExpectRoundTrip(data, 1, 6, &large);  // 2 MiB window, 50 slots
  EXPECT_LT(large, data.size() * 6 / 10);
  EXPECT_GT(small, data.size() * 9 / 10);
  ExpectRoundTrip(Pattern(5 << 20, 3 << 20), 1, 8, &large);  // 8 MiB window, 54 slots
  EXPECT_LT(large, static_cast<size_t>(4 << 20));
}

TEST(PackerLzTest, TextShrinksAndHigherLevelsDoNoWorse) {
  const std::string text = Text(300000);
  size_t sizes[5] = {0, 0, 0, 0, 0};
  for (uint32_t level = 1; level <= 4; ++level) ExpectRoundTrip(text, level, 0, &sizes[level]);
  EXPECT_LT(sizes[1], text.size() * 4 / 10);
  EXPECT_LE(sizes[4], sizes[1]);
  size_t zeros = 0;
  ExpectRoundTrip(std::string(1 << 20, '\0'), 1, 0, &zeros);
  EXPECT_LT(zeros, 2000u);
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

}  // namespace
}  // namespace tka
