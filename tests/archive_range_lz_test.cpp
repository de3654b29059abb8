// Method-7 entries extracted from archives: entries whose packed data begins with a filter header (block
// filter, call-address transform, pixel predictor), alone and in solid runs, where the filters must see
// exactly the chunks the window's flushes cut.
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "codec/filter_header.h"
#include "codec/output_stage.h"
#include "packer/filter_forward.h"
#include "tests/archive_builder.h"
#include "tests/archive_harness.h"
#include "tests/range_lz_stream.h"

namespace tka {
namespace {

using tka_test::ArchiveBuilder;
using tka_test::DataCrc;
using tka_test::FileSpec;
using tka_test::Harness;
using tka_test::RangeLzStream;
using tka_test::ReadWholeFile;
using tka_test::ScratchFolder;

const uint32_t kSolidEntry = 0x0004;
const uint32_t kSolidArchive = 0x0004;

// 16-bit stereo-like samples: smooth, so the block filter has something to take away.
std::string Samples(size_t size, uint32_t seed) {
  std::string out(size, 0);
  int value = 0;
  for (size_t i = 0; i < size; ++i) {
    seed = seed * 1103515245u + 12345u;
    value += static_cast<int>((seed >> 16) % 7) - 3;
    out[i] = static_cast<char>(value + (i % 4) * 50);
  }
  return out;
}

// Code with relative calls to nearby targets among repeated instruction runs.
std::string Code(size_t size, uint32_t seed) {
  static const char kRun[] = "\x55\x8b\xec\x83\xec\x10\x53\x56\x57\x8b\x45\x08";
  std::string out;
  while (out.size() < size) {
    seed = seed * 1103515245u + 12345u;
    out.append(kRun, (seed >> 8) % 12);
    const uint32_t target = (seed >> 4) % static_cast<uint32_t>(size);
    const uint32_t rel = target - static_cast<uint32_t>(out.size() + 5);
    out += '\xE8';
    for (int k = 0; k < 4; ++k) out += static_cast<char>(rel >> (8 * k));
  }
  out.resize(size);
  return out;
}

// A picture of 3-byte pixels, rows of `width`, with gradients.
std::string Pixels(uint32_t width, uint32_t rows) {
  std::string out;
  for (uint32_t y = 0; y < rows; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      out += static_cast<char>(x * 3 + y);
      out += static_cast<char>(y * 5 - x);
      out += static_cast<char>((x + y) * 2);
    }
  }
  return out;
}

FilterHeader NoFilters() {
  FilterHeader h;
  memset(&h, 0, sizeof(h));
  return h;
}

FilterHeader Block(uint32_t kind, uint32_t channels, uint32_t start, uint32_t extra = 0) {
  FilterHeader h = NoFilters();
  h.flags = kFilterBlock | extra;
  h.blockKind = kind;
  h.blockChannels = channels;
  h.blockStart = start;
  return h;
}

FilterHeader Pixel(uint32_t width, uint32_t start) {
  FilterHeader h = NoFilters();
  h.flags = kFilterPixel;
  h.pixelStart = start;
  h.width = width;
  h.step = 64;
  h.maxInterval = 1024;
  h.grow = 1;
  return h;
}

FilterHeader Calls() {
  FilterHeader h = NoFilters();
  h.flags = kFilterCallTransform;
  return h;
}

struct EntrySpec {
  const char* name;
  std::string data;
  bool solid;
  bool filtered;
  FilterHeader header;
};

// Packs the entries as one run in a window of 32 KiB << exponent (each filtered entry cut as its window
// flushes will cut it: a solid entry's first chunk is what the window has left), writes the archive,
// extracts it and compares every file.
void ExtractAndCompare(const std::vector<EntrySpec>& entries, uint32_t exponent) {
  const uint32_t window = 32768u << exponent;
  RangeLzStream w;
  ASSERT_TRUE(w.created);
  ArchiveBuilder b;
  bool anySolid = false;
  for (const EntrySpec& e : entries) anySolid = anySolid || e.solid;
  b.Archive(anySolid ? kSolidArchive : 0);
  uint64_t position = 0;  // of the window, where the entry starts
  for (const EntrySpec& e : entries) {
    if (!e.solid) position = 0;
    const uint32_t firstChunk = window - static_cast<uint32_t>(position % window);
    std::string stored = e.data;
    std::vector<uint8_t> header;
    if (e.filtered) {
      ASSERT_TRUE(EncodeFilters(e.header, reinterpret_cast<const uint8_t*>(e.data.data()), e.data.size(), firstChunk,
                                window, reinterpret_cast<uint8_t*>(&stored[0])));
      ASSERT_NE(e.data, stored) << e.name << ": the filter changes nothing";
      header = WriteFilterHeader(e.header);
    }
    w.StartEntry(e.solid, window, header);
    w.Pack(stored);
    ASSERT_EQ(stored, w.Made());
    const std::vector<uint8_t> packed = w.EndEntry();
    position += e.data.size();

    FileSpec f;
    f.name = e.name;
    f.data.assign(packed.begin(), packed.end());
    f.method = 7;
    f.filterHeader = e.filtered ? 1 : 0;
    f.flags = (e.solid ? kSolidEntry : 0) | (exponent << 8);
    f.crcGiven = true;
    f.crc = DataCrc(e.data);
    f.sizesGiven = true;
    f.packedSize = packed.size();
    f.unpackedSize = e.data.size();
    b.File(f);
  }
  b.End();

  ScratchFolder dir;
  const std::string archive = dir / "arc.tka";
  const std::string out = dir / "out";
  ASSERT_TRUE(b.WriteTo(archive));
  ASSERT_TRUE(MakeDirectory(out.c_str()));
  Harness h;
  h.archive.Open(archive.c_str());
  h.SetExtract(out);
  EXPECT_EQ(0u, h.Extract());
  ASSERT_EQ(entries.size(), h.done.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(0u, h.done[i].second) << entries[i].name;
    bool ok = false;
    const std::string got = ReadWholeFile(out + "\\" + entries[i].name, &ok);
    EXPECT_TRUE(ok) << entries[i].name;
    EXPECT_TRUE(got == entries[i].data) << entries[i].name << ": " << got.size() << " bytes";
  }
}

TEST(ArchiveRangeLzTest, FilteredEntriesOnTheirOwn) {
  struct Case {
    const char* what;
    EntrySpec entry;
    uint32_t exponent;
  } cases[] = {
      {"bytes, two channels", {"s.wav", Samples(100000, 1), false, true, Block(0, 2, 44)}, 0},
      {"16-bit words", {"w.wav", Samples(70000, 2), false, true, Block(1, 0, 0)}, 0},
      {"eight distances", {"d.raw", Samples(40000, 3), false, true, Block(2, 0, 5)}, 1},
      {"calls", {"c.exe", Code(90000, 4), false, true, Calls()}, 0},
      {"bytes and calls", {"bc.dll", Code(50000, 5), false, true, Block(0, 3, 100, kFilterCallTransform)}, 0},
      {"pixels", {"p.bmp", Pixels(97, 300), false, true, Pixel(97, 54)}, 0},
      {"pixels in one window", {"q.bmp", Pixels(40, 100), false, true, Pixel(40, 0)}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExtractAndCompare({c.entry}, c.exponent);
  }
}

// Solid runs: each entry starts where the window left off, so its first chunk is short; filters restart
// in every entry, with or without a header, and the entry after a filtered one meets no leftover filter.
TEST(ArchiveRangeLzTest, FilteredEntriesInSolidRuns) {
  const std::string text = std::string("solid runs share a window; ") + Code(3000, 9);
  ExtractAndCompare({{"a.wav", Samples(50000, 6), false, true, Block(0, 2, 0)},
                     {"b.wav", Samples(45000, 6), true, true, Block(0, 2, 0)},
                     {"c.exe", Code(60000, 7), true, true, Calls()},
                     {"d.txt", text + text, true, false, NoFilters()},
                     {"e.bmp", Pixels(64, 200), true, true, Pixel(64, 0)},
                     {"f.wav", Samples(30000, 8), false, true, Block(1, 0, 2)},
                     {"g.txt", text, true, false, NoFilters()}},
                    0);
}

}  // namespace
}  // namespace tka
