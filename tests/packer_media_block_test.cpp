// Multimedia blocks of methods 1-4 against the real decoder: hand-placed blocks of every shape decode to
// their bytes, and the planner finds WAV samples, keeps its blocks inside the decoder's window and leaves
// silence and repeats to normal blocks.
#include <gtest/gtest.h>

#include <math.h>
#include <stdint.h>
#include <string.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "archive/file_entry.h"
#include "codec/method_dispatch.h"
#include "codec/packed_input.h"
#include "packer/bit_writer.h"
#include "packer/lz_encoder.h"
#include "packer/media_block_planner.h"
#include "tests/archive_builder.h"
#include "tests/decode_helper.h"

namespace tka {
namespace {

using tka_test::ArchiveBuilder;
using tka_test::ScratchFolder;

using Bytes = std::vector<uint8_t>;

// Packed data decoded as one non-solid entry of method 3 through the method dispatch; the result code,
// and the bytes it delivered in `written`.
uint32_t Decode(const Bytes& packed, const Bytes& expected, uint32_t exponent, Bytes* written) {
  tka_test::MemoryRun run(packed);
  const uint32_t result = run.DecodeLz(std::string(expected.begin(), expected.end()), 3, exponent);
  written->assign(run.host.written.begin(), run.host.written.end());
  return result;
}

uint32_t Next(uint32_t* state) {
  *state = *state * 1664525u + 1013904223u;
  return *state >> 8;
}

// 16-bit samples of a few drifting tones under noise, like a recording: deltas are far narrower than
// the values.
std::vector<int16_t> Tones(size_t n, uint32_t seed, double noise) {
  std::vector<int16_t> s(n);
  for (size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i);
    double v = 6000 * sin(t * 0.031) + 3000 * sin(t * 0.0057 + 1) + 1500 * sin(t * 0.21);
    v += noise * (static_cast<double>(Next(&seed) % 2001) / 1000.0 - 1.0);
    s[i] = static_cast<int16_t>(v);
  }
  return s;
}

Bytes Le16(const std::vector<int16_t>& samples) {
  Bytes b;
  for (int16_t v : samples) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
  }
  return b;
}

// 8-bit unsigned samples of the same kind of signal.
Bytes Pcm8(size_t n, uint32_t seed, double noise = 300) {
  Bytes b;
  for (int16_t v : Tones(n, seed, noise)) b.push_back(static_cast<uint8_t>(128 + v / 256));
  return b;
}

void Put16(Bytes* b, uint32_t v) {
  b->push_back(static_cast<uint8_t>(v));
  b->push_back(static_cast<uint8_t>(v >> 8));
}

void Put32(Bytes* b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}

// A RIFF WAVE file around the samples; `extraFormat` bytes lengthen the format chunk (and so move the
// samples), `before` is an extra chunk ahead of the data.
Bytes Wave(const Bytes& samples, uint32_t channels, uint32_t bits, uint32_t format = 1, uint32_t extraFormat = 0,
           const Bytes& before = Bytes()) {
  Bytes f = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};
  Put32(&f, 16 + extraFormat);
  Put16(&f, format);
  Put16(&f, channels);
  Put32(&f, 22050);
  Put32(&f, 22050 * channels * bits / 8);
  Put16(&f, channels * bits / 8);
  Put16(&f, bits);
  for (uint32_t i = 0; i < extraFormat; ++i) f.push_back(0);
  if (!before.empty()) {
    f.insert(f.end(), {'L', 'I', 'S', 'T'});
    Put32(&f, static_cast<uint32_t>(before.size()));
    f.insert(f.end(), before.begin(), before.end());
    if (before.size() & 1) f.push_back(0);
  }
  f.insert(f.end(), {'d', 'a', 't', 'a'});
  Put32(&f, static_cast<uint32_t>(samples.size()));
  f.insert(f.end(), samples.begin(), samples.end());
  const uint32_t riff = static_cast<uint32_t>(f.size() - 8);
  memcpy(&f[4], &riff, 4);
  return f;
}

Bytes PackWithEncoder(const Bytes& data, uint32_t level, uint32_t exponent) {
  Bytes packed;
  LzEncoder encoder(level, exponent);
  EXPECT_TRUE(encoder.Encode(data.data(), 0, data.size(), 0, &packed));
  return packed;
}

void ExpectEncoderRoundTrip(const Bytes& data, uint32_t level, uint32_t exponent, size_t* packedSize = nullptr) {
  const Bytes packed = PackWithEncoder(data, level, exponent);
  if (packedSize != nullptr) *packedSize = packed.size();
  Bytes written;
  EXPECT_EQ(0u, Decode(packed, data, exponent, &written));
  EXPECT_TRUE(written == data) << "decoded " << written.size() << " bytes of " << data.size();
}

TEST(PackerMediaBlockTest, HandPlacedBlocksOfEveryShapeDecode) {
  // Blocks back to back over the whole entry, so bit positions drift through every alignment; every
  // remainder of the count by the model channels, both modes, all first predictors.
  const Bytes samples = Le16(Tones(30000, 5, 200));
  Bytes noise(5000);
  uint32_t seed = 11;
  for (uint8_t& b : noise) b = static_cast<uint8_t>(Next(&seed) >> 8);
  struct Shape {
    uint32_t mode, selector, filterChannels, modelChannels;
  } shapes[] = {
      {0, 0, 1, 1}, {0, 1, 1, 1}, {0, 4, 1, 1}, {0, 1, 2, 2}, {0, 2, 3, 3}, {0, 3, 4, 4}, {0, 1, 1, 4},
      {0, 0, 4, 1}, {1, 0, 1, 2}, {1, 1, 1, 4}, {1, 2, 1, 3}, {1, 0, 1, 1}, {1, 1, 4, 2},
  };
  for (const Bytes* source : std::vector<const Bytes*>{&samples, &noise}) {
    Bytes entry;
    std::vector<MultimediaRange> ranges;
    size_t offset = 0;
    for (const Shape& s : shapes) {
      for (uint32_t count : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 1001u, 2046u}) {
        ranges.push_back({offset, count, s.mode, s.selector, s.filterChannels, s.modelChannels});
        entry.insert(entry.end(), source->begin() + offset % 2000, source->begin() + offset % 2000 + count);
        offset += count;
      }
    }
    BitWriter writer;
    for (const MultimediaRange& r : ranges) WriteMultimediaBlock(entry.data(), r, writer);
    Bytes written;
    EXPECT_EQ(0u, Decode(writer.Bytes(), entry, 1, &written));  // 64 KiB: no block meets the window end
    EXPECT_TRUE(written == entry);
  }
}

TEST(PackerMediaBlockTest, LongestBlocksAndTheWindowEnd) {
  // 32 KiB window: a block of 32767 bytes, one of a single byte that ends exactly at the window end,
  // then blocks that continue after the wrap, the last with 32767 bytes again.
  const Bytes samples = Le16(Tones(60000, 9, 500));
  struct Case {
    const char* what;
    std::vector<uint32_t> counts;
    uint32_t mode, modelChannels;
  } cases[] = {
      {"one channel", {32767, 1, 32767, 1, 1000}, 0, 1},
      {"16-bit, two channels", {32767, 1, 32767, 1, 17}, 1, 2},
      {"four channels, window end mid-group", {32766, 2, 32765, 3, 4}, 0, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes entry;
    BitWriter writer;
    size_t offset = 0;
    for (uint32_t count : c.counts) {
      entry.insert(entry.end(), samples.begin() + offset, samples.begin() + offset + count);
      WriteMultimediaBlock(entry.data(), {offset, count, c.mode, 1, c.modelChannels, c.modelChannels}, writer);
      offset += count;
    }
    Bytes written;
    EXPECT_EQ(0u, Decode(writer.Bytes(), entry, 0, &written));
    EXPECT_TRUE(written == entry);
  }
}

TEST(PackerMediaBlockTest, PriceFollowsWhatIsWritten) {
  // The planner decides on the price; it must track the written size of each shape closely.
  const Bytes samples = Le16(Tones(16000, 3, 800));
  for (uint32_t mode = 0; mode < 2; ++mode) {
    for (uint32_t channels = 1; channels <= 4; ++channels) {
      for (uint32_t count : {7u, 500u, 32000u}) {
        BitWriter writer;
        WriteMultimediaBlock(samples.data(), {0, count, mode, 1, channels, channels}, writer);
        const double price =
            static_cast<double>(MultimediaBlockBits(samples.data(), count, mode, 1, channels, channels));
        const double actual = static_cast<double>(writer.BitCount());
        EXPECT_NEAR(actual, price, 16 + actual * 0.002)
            << "mode " << mode << " channels " << channels << " count " << count;
      }
    }
  }
  EXPECT_EQ(UINT64_MAX, MultimediaBlockBits(samples.data(), 10, 1, 3, 1, 2));  // no 16-bit predictor 3
  EXPECT_EQ(UINT64_MAX, MultimediaBlockBits(samples.data(), 10, 0, 1, 1, 5));
}

TEST(PackerMediaBlockTest, WaveHeadersGiveTheSampleLayout) {
  const Bytes eight(1000, 0x80);
  Bytes extensible = Wave(eight, 2, 16, 0xFFFE, 24);
  extensible[12 + 8 + 24] = 1;  // sub-format: PCM
  Bytes truncated = Wave(eight, 2, 16);
  truncated.resize(truncated.size() - 3);
  struct Case {
    const char* what;
    Bytes file;
    bool found;
    uint64_t offset, size;
    uint32_t bytesPerSample, channels;
  } cases[] = {
      {"8-bit mono", Wave(eight, 1, 8), true, 44, 1000, 1, 1},
      {"8-bit, four channels", Wave(eight, 4, 8), true, 44, 1000, 1, 4},
      {"16-bit stereo", Wave(eight, 2, 16), true, 44, 1000, 2, 2},
      {"longer format chunk", Wave(eight, 1, 16, 1, 2), true, 46, 1000, 2, 1},
      {"odd chunk ahead of the data is padded", Wave(eight, 1, 8, 1, 0, Bytes(5, 'x')), true, 58, 1000, 1, 1},
      {"extensible format", extensible, true, 68, 1000, 2, 2},
      {"data cut short: whole frames of what is there", truncated, true, 44, 996, 2, 2},
      {"24-bit", Wave(eight, 1, 24), false, 0, 0, 0, 0},
      {"float samples", Wave(eight, 1, 16, 3), false, 0, 0, 0, 0},
      {"16-bit, three channels", Wave(eight, 3, 16), false, 0, 0, 0, 0},
      {"no samples", Wave(Bytes(), 1, 8), false, 0, 0, 0, 0},
      {"not a wave", Bytes(100, 'R'), false, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SampleLayout layout;
    ASSERT_EQ(c.found, FindWaveSamples(c.file.data(), c.file.size(), &layout));
    if (!c.found) continue;
    EXPECT_EQ(c.offset, layout.offset);
    EXPECT_EQ(c.size, layout.size);
    EXPECT_EQ(c.bytesPerSample, layout.bytesPerSample);
    EXPECT_EQ(c.channels, layout.channels);
  }
  // The data chunk before the format chunk says nothing about its samples.
  Bytes reversed = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'd', 'a', 't', 'a', 4, 0, 0, 0, 1, 2, 3, 4};
  SampleLayout layout;
  EXPECT_FALSE(FindWaveSamples(reversed.data(), reversed.size(), &layout));
}

TEST(PackerMediaBlockTest, PlannedBlocksStayInsideTheWindow) {
  // Samples start 46 bytes in, so 16-bit stereo frames do not end where a 32 KiB window does.
  const Bytes stereo = Le16(Tones(2 * 40000, 21, 400));
  const Bytes file = Wave(stereo, 2, 16, 1, 2);
  const uint32_t window = 32768;
  for (uint32_t level = 1; level <= 4; ++level) {
    for (uint32_t windowPosition : {0u, 1u, 100u, 32767u}) {
      SCOPED_TRACE(testing::Message() << "level " << level << " window position " << windowPosition);
      const std::vector<MultimediaRange> ranges =
          PlanMultimedia(level, file.data(), file.size(), windowPosition, window);
      ASSERT_FALSE(ranges.empty());
      size_t end = 46;
      size_t covered = 0;
      for (const MultimediaRange& r : ranges) {
        ASSERT_GE(r.offset, end);
        ASSERT_GE(r.count, 1u);
        ASSERT_LE(r.count, 32767u);
        const uint32_t p = (windowPosition + r.offset) % window;
        ASSERT_LE(p + r.count, window);
        // Whole 16-bit samples, unless the higher levels found a block better one byte later; where the
        // window end splits a sample, its second byte goes alone.
        if (level <= 2 && (r.offset - 46) % 2 != 0) {
          ASSERT_EQ(0u, p);
          ASSERT_EQ(1u, r.count);
        }
        end = r.offset + r.count;
        covered += r.count;
      }
      EXPECT_LE(end, file.size());
      EXPECT_GT(covered, stereo.size() * 9 / 10);
    }
  }
  for (uint32_t level = 1; level <= 4; ++level) ExpectEncoderRoundTrip(file, level, 0);
}

TEST(PackerMediaBlockTest, SamplesPackSmallerThanWithNormalBlocksAlone) {
  struct Case {
    const char* what;
    Bytes samples;
    uint32_t channels, bits;
  } cases[] = {
      {"16-bit mono", Le16(Tones(60000, 1, 300)), 1, 16},
      {"16-bit stereo", Le16(Tones(2 * 40000, 2, 300)), 2, 16},
      {"8-bit mono", Pcm8(100000, 3), 1, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes file = Wave(c.samples, c.channels, c.bits);
    size_t planned[2] = {0, 0};
    ExpectEncoderRoundTrip(file, 1, 2, &planned[0]);
    ExpectEncoderRoundTrip(file, 4, 2, &planned[1]);
    file[0] = 'X';  // no longer a WAVE file: level 1 codes it with normal blocks only
    size_t plain = 0;
    ExpectEncoderRoundTrip(file, 1, 2, &plain);
    for (size_t p : planned) EXPECT_LT(p, plain * 9 / 10) << p << " against " << plain;
  }
}

TEST(PackerMediaBlockTest, SamplesWithoutHeaderAreFoundByTheirStatistics) {
  Bytes text;
  static const char* const kWords[] = {"the ", "samples ", "of ", "a ", "table ", "and ", "some ", "text\n"};
  uint32_t seed = 4;
  while (text.size() < 200000) {
    for (const char* c = kWords[Next(&seed) % 8]; *c != 0; ++c) text.push_back(static_cast<uint8_t>(*c));
  }
  Bytes noise(200000);
  for (uint8_t& b : noise) b = static_cast<uint8_t>(Next(&seed) >> 8);
  Bytes odd = Le16(Tones(100000, 6, 300));
  odd.insert(odd.begin(), 'x');  // samples from an odd offset on
  struct Case {
    const char* what;
    Bytes data;
    bool samples;
  } cases[] = {
      {"16-bit samples", Le16(Tones(100000, 5, 300)), true},
      {"16-bit samples at an odd offset", odd, true},
      {"8-bit samples", Pcm8(200000, 7), true},
      {"text", text, false},
      {"noise", noise, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(PlanMultimedia(1, c.data.data(), c.data.size(), 0, 1u << 20).empty());  // headers only
    for (uint32_t level = 2; level <= 4; ++level) {
      size_t covered = 0;
      for (const MultimediaRange& r : PlanMultimedia(level, c.data.data(), c.data.size(), 0, 1u << 20)) {
        covered += r.count;
      }
      if (c.samples) {
        EXPECT_GT(covered, c.data.size() / 2) << "level " << level;
      } else {
        EXPECT_EQ(0u, covered) << "level " << level;
      }
    }
  }
  size_t planned = 0;
  ExpectEncoderRoundTrip(cases[1].data, 3, 0, &planned);
  EXPECT_LT(planned, cases[1].data.size() * 7 / 10);
}

TEST(PackerMediaBlockTest, SilenceAndRepeatsStayWithNormalBlocks) {
  const Bytes tones = Le16(Tones(20000, 8, 300));
  Bytes repeated = tones;
  repeated.insert(repeated.end(), tones.begin(), tones.end());
  Bytes silent = Bytes(30000, 0);
  Bytes withSilence = tones;
  withSilence.insert(withSilence.end(), silent.begin(), silent.end());
  // 8-bit samples played twice, the second time with every fifth sample or so one step off: cheaper
  // as one-byte copies and literals than as samples.
  const Bytes loud = Pcm8(30000, 12, 3000);
  Bytes noisy = loud;
  uint32_t seed = 3;
  for (uint8_t v : loud) {
    const uint32_t r = Next(&seed) % 10;
    noisy.push_back(static_cast<uint8_t>(v + (r == 0 ? 1 : r == 1 ? -1 : 0)));
  }
  struct Case {
    const char* what;
    Bytes samples;
    uint32_t bits;
    size_t firstFree, lastFree;  // sample bytes no block may touch
  } cases[] = {
      {"silence", silent, 16, 0, silent.size()},
      {"a stretch played twice", repeated, 16, tones.size() + 64, repeated.size()},
      {"tones, then silence", withSilence, 16, tones.size() + 64, withSilence.size()},
      {"8-bit stretch played twice, with noise", noisy, 8, loud.size() + 300, noisy.size()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes file = Wave(c.samples, 1, c.bits);
    for (uint32_t level = 2; level <= 4; ++level) {
      for (const MultimediaRange& r : PlanMultimedia(level, file.data(), file.size(), 0, 1u << 20)) {
        EXPECT_TRUE(r.offset + r.count <= 44 + c.firstFree || r.offset >= 44 + c.lastFree)
            << "level " << level << " block at " << r.offset;
      }
    }
    ExpectEncoderRoundTrip(file, 3, 5);
  }
}

// A dithered pause in 8-bit samples: the level itself with one step up or down now and then.
Bytes Pause(size_t n, uint32_t seed) {
  Bytes b(n);
  for (uint8_t& v : b) {
    const uint32_t r = Next(&seed) >> 21;  // the high bits: the low ones of the generator repeat soon
    v = static_cast<uint8_t>(r == 0 ? 127 : r == 1 ? 129 : 128);
  }
  return b;
}

TEST(PackerMediaBlockTest, PausesInEightBitSamplesGetBlocksOfTheirOwn) {
  const auto join = [](std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
  };
  struct Case {
    const char* what;
    Bytes samples;
    uint32_t channels;
    size_t pauseStart, pauseEnd;  // sample bytes of the pause (with anything short inside it)
  } cases[] = {
      {"mono", join({Pcm8(20000, 21, 3000), Pause(6000, 22), Pcm8(20000, 23, 3000)}), 1, 20000, 26000},
      {"stereo", join({Pcm8(20001, 24, 3000), Pause(7001, 25), Pcm8(20000, 26, 3000)}), 2, 20001, 27002},
      {"a click inside the pause", join({Pcm8(20000, 27, 3000), Pause(4000, 28), Pcm8(300, 29, 3000),
                                         Pause(4000, 30), Pcm8(20000, 31, 3000)}), 1, 20000, 28300},
  };
  const size_t slack = 64;  // dithered samples next to the pause may count as part of it
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes file = Wave(c.samples, c.channels, 8);
    for (uint32_t level = 1; level <= 4; ++level) {
      bool pauseCoded = false;
      for (const MultimediaRange& r : PlanMultimedia(level, file.data(), file.size(), 0, 1u << 20)) {
        const size_t from = r.offset - 44;
        const size_t to = from + r.count;
        EXPECT_EQ(0u, from % c.channels) << "level " << level << " block at " << from;
        // No block holds both sound and the heart of the pause.
        if (from < c.pauseEnd - slack && to > c.pauseStart + slack) {
          EXPECT_TRUE(from + slack >= c.pauseStart && to <= c.pauseEnd + slack)
              << "level " << level << " block " << from << ".." << to;
          pauseCoded = pauseCoded || r.count > (c.pauseEnd - c.pauseStart) / 2;
        }
      }
      EXPECT_TRUE(pauseCoded) << "level " << level;
    }
    ExpectEncoderRoundTrip(file, 1, 0);
    ExpectEncoderRoundTrip(file, 4, 0);
  }
}

}  // namespace
}  // namespace tka
