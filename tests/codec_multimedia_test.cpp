// The multimedia decoder on streams written bit by bit here, from the format's rules: the header, prefix
// and suffix, the 16-bit predictors and residual codes, the stereo modes, the 8-bit selectors and models,
// and every damaged-data guard.
#include <gtest/gtest.h>

#include <stdint.h>

#include <string>
#include <vector>

#include "codec/multimedia_decoder.h"
#include "codec/multimedia_format.h"
#include "packer/bit_writer.h"
#include "packer/range_encoder.h"
#include "platform/crc32.h"
#include "platform/memory.h"
#include "tests/decode_helper.h"

using namespace tka;
using tka_test::MemoryRun;

namespace {

// A method-5 stream as the decoder reads it.
struct MediaStream {
  BitWriter bits;
  std::string header;

  void Header(int32_t prefix, int32_t suffix, uint32_t sampleBytes, uint32_t channels, uint32_t width,
              uint32_t flags = 0) {
    uint8_t b[kMediaHeaderSize];
    MediaHeader h = {prefix, suffix, sampleBytes, channels, width, flags};
    h.Store(b);
    header.assign(reinterpret_cast<const char*>(b), sizeof b);
    Raw(header);
  }
  void Raw(const std::string& bytes) {
    for (unsigned char c : bytes) bits.Put(c, 8);
  }
  void Block(uint32_t n, uint32_t mode = 0, bool explicitLength = true) {
    bits.Put(explicitLength ? 1 : 0, 1);
    bits.Put(mode, 2);
    if (explicitLength) bits.Put(n, 13);
  }
  // One residual with m low bits (none for m <= 0), its unary count q = |v| >> m.
  void Residual(int32_t v, int32_t m) {
    const uint32_t magnitude = v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
    bits.Put(v < 0 ? 1 : 0, 1);
    const uint32_t low = m > 0 ? static_cast<uint32_t>(m) : 0;
    for (uint32_t q = magnitude >> low; q > 0; --q) bits.Put(0, 1);
    bits.Put(1, 1);
    if (low > 0) bits.Put(magnitude & ((1u << low) - 1), low);
  }
  // Residuals with a fixed parameter k, or adaptively (k < 0) by the running average rule, written out
  // here on its own.
  void Residuals(const std::vector<int32_t>& r, int32_t k) {
    bits.Put(k < 0 ? 1 : 0, 1);
    if (k >= 0) bits.Put(static_cast<uint32_t>(k), 4);
    int64_t avg = 16384;
    int32_t m = k < 0 ? 9 : k;
    for (int32_t v : r) {
      Residual(v, m);
      if (k >= 0) continue;
      avg += (v < 0 ? -static_cast<int64_t>(v) : v) - (avg >> 5);
      if (m >= 0 && avg < (int64_t{1} << (m + 5))) {
        --m;
      } else if (avg >= (int64_t{1} << (m + 6))) {
        ++m;
      }
    }
  }
  void Fixed(uint32_t index, const std::vector<int32_t>& r, int32_t k) {
    bits.Put(0, 1);
    bits.Put(index, 3);
    Residuals(r, k);
  }
  void Linear(const std::vector<int32_t>& c, uint32_t width, uint32_t shift, bool preFilter,
              const std::vector<int32_t>& r, int32_t k) {
    bits.Put(1, 1);
    bits.Put(static_cast<uint32_t>(c.size() - 1), 5);
    bits.Put(width, 6);
    for (int32_t v : c) {
      bits.Put(v < 0 ? 1 : 0, 1);
      const uint32_t magnitude = v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
      bits.Put(magnitude, width - 1);
    }
    bits.Put(shift, 4);
    bits.Put(preFilter ? 1 : 0, 1);
    Residuals(r, k);
  }
  std::vector<uint8_t> Bytes() const { return bits.Bytes(); }
};

std::string Samples16(const std::vector<int32_t>& s) {
  std::string out;
  for (int32_t v : s) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
  }
  return out;
}

struct Outcome {
  uint32_t result;
  std::string written;
};

// Decodes the stream as one method-5 entry whose stored CRC covers the header and `expected`.
Outcome DecodeStream(const MediaStream& stream, const std::string& expected, bool noWrite = false) {
  const std::vector<uint8_t> bytes = stream.Bytes();
  MemoryRun run(bytes);
  run.host.noWrite = noWrite;
  EntryParams entry = MemoryRun::Entry(5, bytes.size(), expected);
  entry.storedCrc = crc32Update(crc32Update(0xFFFFFFFFu, stream.header.data(), stream.header.size()),
                                expected.data(), expected.size());
  const uint32_t result = run.Decode(entry);
  return {result, run.host.written};
}

TEST(CodecMultimediaTest, SixteenBitPredictorsRebuildTheirSamples) {
  const std::vector<int32_t> r = {5, -3, 0, 2};
  struct Case {
    const char* name;
    std::vector<int32_t> samples;
    void (*write)(MediaStream&, const std::vector<int32_t>&);
  } cases[] = {
      {"fixed 0", {5, -3, 0, 2}, [](MediaStream& m, const std::vector<int32_t>& v) { m.Fixed(0, v, 1); }},
      {"fixed 1", {5, 2, 2, 4}, [](MediaStream& m, const std::vector<int32_t>& v) { m.Fixed(1, v, 0); }},
      {"fixed 2", {5, 7, 9, 13}, [](MediaStream& m, const std::vector<int32_t>& v) { m.Fixed(2, v, 3); }},
      {"fixed 3", {5, 12, 21, 34}, [](MediaStream& m, const std::vector<int32_t>& v) { m.Fixed(3, v, -1); }},
      // Ties go to the later choice: the first two samples take P + D, the next two P.
      {"three-way", {5, 7, 7, 9}, [](MediaStream& m, const std::vector<int32_t>& v) { m.Fixed(4, v, 2); }},
      // Order 2, no pre-filter: 5, -3 as they are, then -11, -17; each then gains (3 * previous) >> 2.
      {"linear", {5, 0, -14, -26},
       [](MediaStream& m, const std::vector<int32_t>& v) { m.Linear({2, -1}, 3, 0, false, v, -1); }},
      // Pre-filter: residuals 5, -1, -2, 2; order 1, 3/2: 5, 6, 7, 12; then 5, 9, 11, 17.
      {"pre-filter", {5, 9, 11, 17},
       [](MediaStream& m, const std::vector<int32_t>& v) { m.Linear({3}, 33, 1, true, v, 4); }},
  };
  for (const Case& c : cases) {
    MediaStream m;
    m.Header(0, 0, 8, 1, 16);
    m.Block(4);
    c.write(m, r);
    const Outcome out = DecodeStream(m, Samples16(c.samples));
    EXPECT_EQ(0u, out.result) << c.name;
    EXPECT_EQ(Samples16(c.samples), out.written) << c.name;
  }
}

TEST(CodecMultimediaTest, StereoModesAndTheirSwitch) {
  const std::vector<int32_t> a = {0, 100, -7}, b = {-1, 30, 8};
  struct Case {
    uint32_t mode, flags;
    std::vector<int32_t> left, right;
  } cases[] = {
      {0, 0, {0, 100, -7}, {-1, 30, 8}},
      {1, 0, {0, 100, -7}, {1, 70, -15}},
      {2, 0, {-1, 130, 1}, {0, 100, -7}},
      {3, 0, {0, 115, -3}, {1, 85, -11}},                   // a = 0, b = -1: m = 1, left 0, right 1
      {3, kMediaNoStereo, {0, 100, -7}, {-1, 30, 8}},       // the mode bits are read and ignored
  };
  for (const Case& c : cases) {
    MediaStream m;
    m.Header(0, 0, 12, 2, 16, c.flags);
    m.Block(3, c.mode);
    m.Fixed(0, a, 2);
    m.Fixed(0, b, -1);
    std::vector<int32_t> pairs;
    for (size_t i = 0; i < 3; ++i) {
      pairs.push_back(c.left[i]);
      pairs.push_back(c.right[i]);
    }
    const Outcome out = DecodeStream(m, Samples16(pairs));
    EXPECT_EQ(0u, out.result) << c.mode;
    EXPECT_EQ(Samples16(pairs), out.written) << c.mode;
  }
  // Three channels are interleaved as they are, whatever the mode says.
  MediaStream m;
  m.Header(0, 0, 12, 3, 16);
  m.Block(2, 3);
  m.Fixed(0, {1, 2}, 1);
  m.Fixed(1, {3, 4}, 1);
  m.Fixed(0, {-5, 6}, 1);
  const std::string expected = Samples16({1, 3, -5, 2, 7, 6});
  const Outcome out = DecodeStream(m, expected);
  EXPECT_EQ(0u, out.result);
  EXPECT_EQ(expected, out.written);
}

TEST(CodecMultimediaTest, AdaptiveParameterFollowsTheAverage) {
  // From m = 9: after 1 the average drops below 2^14, so 0 is read with 8 low bits; a run of zeros takes
  // m down to -1 (no low bits) and a large value back up.
  std::vector<int32_t> values = {1, 0, 300, -2};
  for (int i = 0; i < 200; ++i) values.push_back(0);
  values.push_back(-70000);
  for (int i = 0; i < 20; ++i) values.push_back(i % 3 - 1);
  MediaStream m;
  m.Header(0, 0, static_cast<uint32_t>(2 * values.size()), 1, 16);
  m.Block(static_cast<uint32_t>(values.size()));
  m.Fixed(0, values, -1);
  const Outcome out = DecodeStream(m, Samples16(values));
  EXPECT_EQ(0u, out.result);
  EXPECT_EQ(Samples16(values), out.written);

  // Values of 2^(m + 5) each drive m up (mostly by one per value); it may not pass 25. The block holds
  // just these values, so without the guard it would decode (to a CRC failure).
  std::vector<int32_t> climb;
  int32_t mm = 9;
  int64_t avg = 16384;
  std::vector<int32_t> parameters;
  while (mm <= 25) {
    const int32_t v = static_cast<int32_t>(1u << (mm + 5));
    climb.push_back(v);
    parameters.push_back(mm);
    avg = static_cast<int32_t>(static_cast<uint32_t>(avg) + static_cast<uint32_t>(v) - static_cast<uint32_t>(avg >> 5));
    // At m = 25 the upper bound, 2^31, reads as a negative number.
    const int64_t upper = mm == 25 ? INT32_MIN : int64_t{1} << (mm + 6);
    if (mm >= 0 && avg < (int64_t{1} << (mm + 5))) {
      --mm;
    } else if (avg >= upper) {
      ++mm;
    }
  }
  MediaStream up;
  up.Header(0, 0, static_cast<uint32_t>(2 * climb.size()), 1, 16);
  up.Block(static_cast<uint32_t>(climb.size()));
  up.bits.Put(0, 1);  // fixed predictor 0
  up.bits.Put(0, 3);
  up.bits.Put(1, 1);  // adaptive
  for (size_t i = 0; i < climb.size(); ++i) up.Residual(climb[i], parameters[i]);
  EXPECT_EQ(static_cast<uint32_t>(BadData), DecodeStream(up, "").result);
}

TEST(CodecMultimediaTest, PrefixSuffixAndTheChecksum) {
  // No samples: prefix and suffix only; the CRC still starts with the header.
  for (bool noWrite : {false, true}) {
    MediaStream m;
    m.Header(5, 3, 0, 2, 16);
    m.Raw("RIFF!");
    m.Raw("xyz");
    const Outcome out = DecodeStream(m, "RIFF!xyz", noWrite);
    EXPECT_EQ(0u, out.result);
    EXPECT_EQ(noWrite ? "" : "RIFF!xyz", out.written);
    // The same output under a CRC of the bytes alone fails.
    const std::vector<uint8_t> bytes = m.Bytes();
    MemoryRun run(bytes);
    run.host.noWrite = noWrite;
    EXPECT_EQ(static_cast<uint32_t>(CrcError), run.Decode(MemoryRun::Entry(5, bytes.size(), "RIFF!xyz")));
  }
  // Negative lengths mean none; the suffix follows the last residual without alignment.
  MediaStream m;
  m.Header(-4, 2, 6, 1, 16);
  m.Block(3);
  m.Fixed(1, {7, 1, -1}, 0);
  m.Raw("ab");
  const std::string expected = Samples16({7, 8, 7}) + "ab";
  const Outcome out = DecodeStream(m, expected);
  EXPECT_EQ(0u, out.result);
  EXPECT_EQ(expected, out.written);
}

TEST(CodecMultimediaTest, BlocksOfDefaultLengthAndManyChannels) {
  // A block without an explicit length holds 4608 samples; 32 channels need a larger output buffer.
  const uint32_t channels = 32, first = kMediaBlockSamples, last = 7;
  MediaStream m;
  m.Header(0, 0, 2 * channels * (first + last), channels, 16);
  std::string expected(2 * channels * (first + last), '\0');
  m.Block(first, 0, false);
  for (uint32_t c = 0; c < channels; ++c) {
    m.Fixed(1, std::vector<int32_t>(first, static_cast<int32_t>(c)), 5);
    for (uint32_t i = 0; i < first; ++i) {
      const uint32_t v = c * (i + 1);
      expected[2 * (i * channels + c)] = static_cast<char>(v);
      expected[2 * (i * channels + c) + 1] = static_cast<char>(v >> 8);
    }
  }
  m.Block(last);
  for (uint32_t c = 0; c < channels; ++c) {
    m.Fixed(0, std::vector<int32_t>(last, -static_cast<int32_t>(c)), -1);
    for (uint32_t i = first; i < first + last; ++i) {
      const uint32_t v = 0u - c;
      expected[2 * (i * channels + c)] = static_cast<char>(v);
      expected[2 * (i * channels + c) + 1] = static_cast<char>(v >> 8);
    }
  }
  const Outcome out = DecodeStream(m, expected);
  EXPECT_EQ(0u, out.result);
  EXPECT_TRUE(expected == out.written);
}

TEST(CodecMultimediaTest, DamagedStreamsAreRejected) {
  struct Case {
    const char* name;
    uint32_t code;
    void (*write)(MediaStream&);
  } cases[] = {
      {"24-bit samples", UnsupportedMethod, [](MediaStream& m) { m.Header(0, 0, 6, 1, 24); }},
      {"33 channels", BadData, [](MediaStream& m) { m.Header(0, 0, 66, 33, 16); }},
      {"no channels", BadData, [](MediaStream& m) { m.Header(0, 0, 4, 0, 16); }},
      {"8-bit no channels", BadData, [](MediaStream& m) { m.Header(0, 0, 4, 0, 8); }},
      {"part of a frame", BadData, [](MediaStream& m) { m.Header(0, 0, 6, 2, 16); }},
      {"8-bit part of a frame", BadData, [](MediaStream& m) { m.Header(0, 0, 7, 3, 8); }},
      {"block of 0", BadData,
       [](MediaStream& m) {
         m.Header(0, 0, 4, 1, 16);
         m.Block(0);
       }},
      {"block past the samples", BadData,
       [](MediaStream& m) {
         m.Header(0, 0, 4, 1, 16);
         m.Block(3);
       }},
      {"default block past the samples", BadData,
       [](MediaStream& m) {
         m.Header(0, 0, 4, 1, 16);
         m.Block(0, 0, false);
       }},
      {"block over 4608", BadData,
       [](MediaStream& m) {
         m.Header(0, 0, 2 * 5000, 1, 16);
         m.Block(4609);
       }},
      {"width 1", BadData,
       [](MediaStream& m) {
         m.Header(0, 0, 4, 1, 16);
         m.Block(2);
         m.Linear({0}, 1, 0, false, {1, 1}, 0);
       }},
      {"width 34", BadData,
       [](MediaStream& m) {
         m.Header(0, 0, 4, 1, 16);
         m.Block(2);
         m.bits.Put(1, 1);
         m.bits.Put(0, 5);
         m.bits.Put(34, 6);
       }},
      {"fixed 5", BadData,
       [](MediaStream& m) {
         m.Header(0, 0, 4, 1, 16);
         m.Block(2);
         m.Fixed(5, {1, 1}, 0);
       }},
      {"fixed 7", BadData,
       [](MediaStream& m) {
         m.Header(0, 0, 4, 1, 16);
         m.Block(2);
         m.Fixed(7, {1, 1}, 0);
       }},
      // The stream ends inside a unary count: zeros from there on.
      {"unary past the end", BadData,
       [](MediaStream& m) {
         m.Header(0, 0, 4, 1, 16);
         m.Block(2);
         m.bits.Put(0, 1);
         m.bits.Put(0, 3);
         m.bits.Put(0, 1);
         m.bits.Put(0, 4);
         m.bits.Put(0, 1);
         for (int i = 0; i < 40; ++i) m.bits.Put(0, 1);
       }},
      // A prefix far longer than the data.
      {"prefix past the end", BadData, [](MediaStream& m) { m.Header(0x7FFFFFFF, 0, 0, 1, 16); }},
  };
  for (const Case& c : cases) {
    MediaStream m;
    c.write(m);
    EXPECT_EQ(c.code, DecodeStream(m, "").result) << c.name;
  }
  // 8-bit samples announced far beyond the data (822 million bytes in 308 bytes of stream): past the end
  // the coder reads zeros, which this stream's models decode to likely symbols at a small part of a byte
  // each. The decoder stops soon after the data has ended instead of making bytes from the filler.
  const std::string hex =
      "0000002c00000001310007cf000008014952000007f44646415700006d66455600102074000100005622000156220000"
      "000100006164000807cf6174808000008279d67928f45ed8e3311633faf651deeec3473d9a5a54bffb4dca297dc5a524"
      "ec9d0463e801a00dc8c442e66449c47cf9c1e7ddeb8a13069738000e1b9929deee1268bd65f4613555f9f03cd61a7d71"
      "1154f19878fc78ce9942912d44a5e11f67aadaf6b98fc80c6364c3d2e3e6de969ef9e2f74ad058a831a9d4d335d29d3b"
      "62e3f78baf06996f50faad789b6737a4bd7c687738d1498f8e467d0277882670874bc712f3849be0073a6bfb07b11daa"
      "8a9d1a79c3d9ecacf6002240def3145c06a64439b36e17e80a4a5936b118cb82c7ad64ab23f92ba5ac11c758d8a7df1d"
      "99e784ea97fea0d051724ca161566f5100c04573";
  std::vector<uint8_t> packed;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) packed.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  MemoryRun run(packed);
  EXPECT_NE(0u, static_cast<uint32_t>(run.Decode(MemoryRun::Entry(5, packed.size(), ""))));
  EXPECT_LT(run.host.written.size(), 1u << 20);
}

TEST(CodecMultimediaTest, ChannelSlotsLackingMemoryFailTheEntryAndAreMadeLater) {
  MediaStream m;
  m.Header(0, 0, 12, 2, 16);
  m.Block(3);
  m.Fixed(0, {1, 2, 3}, 2);
  m.Fixed(0, {-1, -2, -3}, 2);
  std::vector<uint8_t> one = m.Bytes();
  std::vector<uint8_t> both = one;
  both.insert(both.end(), one.begin(), one.end());
  const std::string expected = Samples16({1, -1, 2, -2, 3, -3});
  EntryParams entry = MemoryRun::Entry(5, one.size(), expected);
  entry.storedCrc = crc32Update(crc32Update(0xFFFFFFFFu, m.header.data(), m.header.size()), expected.data(),
                                expected.size());
  MemoryRun run(both);
  // The second channel's block is refused: the first entry fails before any sample; the next one, with
  // memory to spare, keeps the first slot and makes the second.
  MemoryFaults plan = {};
  plan.from = sizeof(ChannelBlock) / 2;
  plan.number = 2;
  SetMemoryFaults(&plan);
  EXPECT_EQ(static_cast<uint32_t>(OutOfMemory), run.Decode(entry));
  SetMemoryFaults(nullptr);
  EXPECT_EQ(1u, plan.refused);
  EXPECT_TRUE(run.host.written.empty());
  EXPECT_EQ(0u, static_cast<uint32_t>(run.Decode(entry)));
  EXPECT_EQ(expected, run.host.written);
}

// Residuals of one 8-bit channel through the shared model and selector classes.
std::vector<uint8_t> EncodeBytes(const std::string& header, const std::string& samples, uint32_t channels) {
  std::vector<uint8_t> coded;
  RangeEncoder coder(&coded);
  std::vector<SampleSelector> selectors(channels);
  std::vector<ByteContextModel>* models = new std::vector<ByteContextModel>(channels);
  std::vector<uint32_t> contexts(channels, 0);
  for (uint32_t c = 0; c < channels; ++c) {
    selectors[c].Reset();
    (*models)[c].Create(kMediaModelIncrement, kMediaModelLimit);
  }
  coder.Start();
  uint32_t shared = 0;
  for (size_t i = 0; i < samples.size(); ++i) {
    const uint32_t c = static_cast<uint32_t>(i % channels);
    const uint32_t r = selectors[c].Residual(static_cast<uint8_t>(samples[i]));
    uint32_t& context = channels == 2 ? shared : contexts[c];
    coder.EncodeByte((*models)[c], context, r);
    context = r;
  }
  coder.Flush();
  delete models;
  std::vector<uint8_t> stream(header.begin(), header.end());
  stream.insert(stream.end(), coded.begin(), coded.end());
  return stream;
}

TEST(CodecMultimediaTest, BytePredictorsAndTheirChoice) {
  struct Case {
    uint8_t s1, s2, s3, s4;
    uint32_t p[6];
  } cases[] = {
      {10, 20, 30, 40, {0, 10, 40, 60, 5, 80}},
      {0, 100, 0, 0, {0, 0, 100, 44, 106, 88}},  // P4 = -300 >> 1 = -150
      {255, 255, 255, 255, {0, 255, 253, 251, 255, 249}},
  };
  for (const Case& c : cases) {
    SampleSelector s;
    s.Reset();
    s.s1 = c.s1;
    s.s2 = c.s2;
    s.s3 = c.s3;
    s.s4 = c.s4;
    uint32_t p[6];
    s.Predictions(p);
    for (int j = 0; j < 6; ++j) EXPECT_EQ(c.p[j], p[j] & 0xFF) << int(c.s1) << " P" << j;
  }
  // A ramp: the last-sample predictor has the fewest distinct residuals. Samples 1..577 are predicted by
  // P0 (residual 0 gives 0), sample 578 by P1 (residual 0 repeats the last sample).
  SampleSelector s;
  s.Reset();
  for (uint32_t i = 0; i < 577; ++i) EXPECT_EQ(i & 0xFF, s.Step(i & 0xFF)) << i;
  EXPECT_EQ(1u, s.k);
  EXPECT_EQ(576u & 0xFF, s.Step(0));
}

TEST(CodecMultimediaTest, EightBitLayouts) {
  std::string samples;
  for (int i = 0; i < 5000; ++i) samples.push_back(static_cast<char>(128 + 60 * ((i / 7) % 5) - i % 13));
  for (uint32_t channels : {1u, 2u, 3u, 32u}) {
    const std::string data = samples.substr(0, samples.size() - samples.size() % channels);
    MediaStream m;
    m.Header(2, 1, static_cast<uint32_t>(data.size()), channels, 8);
    m.Raw("pp");
    std::vector<uint8_t> coded = EncodeBytes("", data, channels);
    for (uint8_t b : coded) m.bits.Put(b, 8);
    m.Raw("s");
    const Outcome out = DecodeStream(m, "pp" + data + "s");
    EXPECT_EQ(0u, out.result) << channels;
    EXPECT_TRUE("pp" + data + "s" == out.written) << channels;
  }
  // Two channels go by pairs: an odd last byte is not made, and the CRC tells.
  MediaStream m;
  m.Header(0, 0, 5, 2, 8);
  for (uint8_t b : EncodeBytes("", "abcde", 2)) m.bits.Put(b, 8);
  const Outcome out = DecodeStream(m, "abcde");
  EXPECT_EQ(static_cast<uint32_t>(CrcError), out.result);
  EXPECT_EQ("abcd", out.written);
}

}  // namespace
