// The output filters: the filter header, the block filter, the pixel predictor and the call-address
// transform, by hand-made vectors and by forward/inverse round trips through the output stage.
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "codec/block_filter.h"
#include "codec/call_transform.h"
#include "codec/filter_header.h"
#include "codec/output_filter_set.h"
#include "codec/output_stage.h"
#include "codec/packed_input.h"
#include "codec/pixel_predictor.h"
#include "packer/filter_detect.h"
#include "packer/filter_forward.h"
#include "platform/crc32.h"
#include "tests/decode_helper.h"

namespace tka {
namespace {

using tka_test::MemoryHost;
using tka_test::MemoryRun;

typedef std::vector<uint8_t> Bytes;

// Packed data in memory read through a started input, with the CRC register started; nothing is written.
struct Packed : MemoryRun {
  explicit Packed(const std::string& data) : MemoryRun(data) {
    host.streamState.runningCrc = 0xFFFFFFFFu;
    host.noWrite = true;
    StartInput();
  }
};

// Bytes as successive 8-bit fields of the bit reader: 32-bit little-endian words, high bits first.
std::string BitStream(const Bytes& bytes) {
  // Zeros fill the data up to whole words and to at least two of them. Bytes 1, 2, 3 become 1, 2,
  // 3, 0, 0, 0, 0, 0 and leave here as 0, 3, 2, 1, 0, 0, 0, 0: read as a little-endian word, the
  // first four have byte 1 on top.
  Bytes padded(bytes);
  while (padded.size() % 4 != 0 || padded.size() < 8) padded.push_back(0);
  std::string out;
  for (size_t i = 0; i < padded.size(); i += 4) {
    for (int k = 3; k >= 0; --k) out.push_back(static_cast<char>(padded[i + k]));
  }
  return out;
}

// The top byte is widened to unsigned before the shift; as an int, a value of 0x80 or more would
// be shifted into the sign bit.
uint32_t Le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }

void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

FilterHeader Header(uint32_t flags) {
  FilterHeader h;
  // Fields a test does not name are zero, so a header differs from the plain one just where the
  // test says so.
  memset(&h, 0, sizeof(h));
  h.flags = flags;
  return h;
}

FilterHeader BlockHeader(uint32_t kind, uint32_t channels, uint32_t start, uint32_t extra = 0) {
  FilterHeader h = Header(kFilterBlock | extra);
  h.blockKind = kind;
  h.blockChannels = channels;
  h.blockStart = start;
  return h;
}

FilterHeader PixelHeader(uint32_t width, uint32_t start, uint32_t extra = 0) {
  // With these values the interval between decisions starts at 64 bytes and may grow in steps of
  // 64 up to 1024. Further flags, such as the call transform, come in through extra.
  FilterHeader h = Header(kFilterPixel | extra);
  h.pixelStart = start;
  h.width = width;
  h.step = 64;
  h.maxInterval = 1024;
  h.grow = 1;
  return h;
}

// ---- Call-address transform ----

struct CallCase {
  const char* what;
  uint32_t length;
  uint32_t position;
  uint32_t offset;   // of the E8 byte
  uint32_t operand;  // as stored
  uint32_t expected;
};

TEST(CodecFilterTest, CallTransformTable) {
  const uint32_t limit = 1000;
  // With cur = position + offset, an operand from 0 to limit - 1 has cur subtracted, one strictly
  // between -cur and 0 has the limit added, and others stay. The first row gives 256 - 16 = 240.
  // In the row with position 500, cur is 500 + 10, so 700 becomes 190.
  const CallCase cases[] = {
      {"absolute target becomes relative", 256, 0, 16, 256, 240},
      {"negative operand at -cur stays", 256, 0, 16, 0xFFFFFFF0u, 0xFFFFFFF0u},
      {"negative operand above -cur wraps by the limit", 256, 0, 32, 0xFFFFFFF0u, limit - 16},
      {"short chunk is not transformed", 255, 0, 16, 256, 256},
      {"last examined position", 256, 0, 256 - 8, 300, 300 - 248},
      {"the last seven bytes are left", 256, 0, 256 - 7, 300, 300},
      {"operand 0 stays", 256, 0, 16, 0, 0},
      {"operand 1 is inside the range", 256, 0, 16, 1, 1u - 16},
      {"operand limit - 1 is inside the range", 256, 0, 16, limit - 1, limit - 17},
      {"operand at the limit stays", 256, 0, 16, limit, limit},
      {"0x7FFFFFFF is left", 256, 0, 16, 0x7FFFFFFFu, 0x7FFFFFFFu},
      {"0x80000000 is left", 256, 0, 16, 0x80000000u, 0x80000000u},
      {"the position counts", 300, 500, 10, 700, 190},
      {"at position 0 nothing negative changes", 256, 0, 0, 0xFFFFFFFFu, 0xFFFFFFFFu},
  };
  for (const CallCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The filler 0x90 is not E8, so the call planted below is the one the row is about.
    Bytes chunk(c.length, 0x90);
    chunk[c.offset] = 0xE8;
    Put32(&chunk[c.offset + 1], c.operand);
    StreamState s;
    memset(&s, 0, sizeof(s));
    s.callPosition = c.position;
    s.callLimit = limit;
    CallTransform(chunk.data(), c.length, &s);
    EXPECT_EQ(c.expected, Le32(&chunk[c.offset + 1]));
    // The position moves on by the whole chunk even when nothing in it was transformed: the row
    // with 255 bytes must still end at 255, or later chunks would compute their cur from the wrong
    // place.
    EXPECT_EQ(c.position + c.length, s.callPosition);
  }
}

TEST(CodecFilterTest, CallTransformSkipsOperandsAndNeverCrossesTheChunk) {
  // E8 inside an operand is data; E8 whose operand would pass the end of the chunk is left.
  Bytes chunk(256, 0);
  // The first call covers bytes 0 to 4, so the scan must resume at byte 5, where the second call
  // starts. Taking the E8 at byte 1 for a call would put bytes 2 to 5 into its operand and swallow
  // that second call.
  chunk[0] = 0xE8;
  Put32(&chunk[1], 0x000000E8u);  // the operand's first byte is E8 and must not start a call
  chunk[5] = 0xE8;
  Put32(&chunk[6], 100);
  StreamState s;
  memset(&s, 0, sizeof(s));
  s.callLimit = 1000;
  CallTransform(chunk.data(), 256, &s);
  EXPECT_EQ(0xE8u - 0, Le32(&chunk[1]));  // at cur 0: 232 - 0
  EXPECT_EQ(100u - 5, Le32(&chunk[6]));
}

TEST(CodecFilterTest, CallForwardRefusesTheOneOperandWithoutAStoredForm) {
  // A call whose target is exactly the end of the data has no stored form once cur > 0.
  const uint32_t limit = 5000;
  // At cur 100 the inverse yields -100 to 4899 from stored operands 0 to 4999, and 4901 to 4999
  // from stored -99 to -1. 4900 lies between the two ranges: it would need stored -100, which the
  // inverse leaves alone. 4901 is the first value past the gap and is stored as -99. At cur 0 the
  // gap vanishes, because an operand equal to the limit stays as it is.
  Bytes chunk(512, 0);
  chunk[100] = 0xE8;
  Put32(&chunk[101], limit - 100);
  uint32_t position = 0;
  EXPECT_FALSE(CallTransformForward(chunk.data(), 512, &position, limit));
  // The pass works in place and takes the position by pointer, so both operand and position are
  // set afresh before the second try.
  Put32(&chunk[101], limit - 99);
  position = 0;
  EXPECT_TRUE(CallTransformForward(chunk.data(), 512, &position, limit));
  EXPECT_EQ(512u, position);
}

// ---- Block filter ----

TEST(CodecFilterTest, BlockFilterZerosKeepTheRawChoiceAndGrowTheMask) {
  BlockFilter f;
  f.kind = BlockFilter::kBytes;
  f.channels = 1;
  f.ResetStream(BlockFilter::kBytes);
  // The calls below bring the running count to 256, 511, 512, 8192 and 12288. The splits are
  // chosen so that a decision falls on the last value of a call and the new mask can be read right
  // after it.
  Bytes zeros(256, 0);
  f.ApplyStream(zeros.data(), 256);
  EXPECT_EQ(Bytes(256, 0), zeros);
  EXPECT_EQ(0u, f.channel[0].selector);
  EXPECT_EQ(511u, f.channel[0].mask);  // the tie kept candidate 0
  Bytes more(255, 0);
  f.ApplyStream(more.data(), 255);
  EXPECT_EQ(511u, f.channel[0].mask);  // no decision before the 512th value
  uint8_t one = 0;
  f.ApplyStream(&one, 1);
  EXPECT_EQ(1023u, f.channel[0].mask);
  // 2047 and 4095 follow, where it stays.
  Bytes longRun(8192 - 512, 0);
  f.ApplyStream(longRun.data(), static_cast<uint32_t>(longRun.size()));
  EXPECT_EQ(4095u, f.channel[0].mask);
  // A change of choice brings the decisions back to every 512 values.
  Bytes ramp(4096);
  // While choice 0 holds, the ramp decodes as itself, so each byte is one more than the byte
  // before. The decision at the ramp's last byte, value 12288 of the stream, is the one that moves
  // to distance 1.
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<uint8_t>(i);
  f.ApplyStream(ramp.data(), 4096);
  EXPECT_EQ(1u, f.channel[0].selector);
  EXPECT_EQ(511u, f.channel[0].mask);
}

TEST(CodecFilterTest, BlockFilterRampSwitchesToDistanceOne) {
  // Stored 0..255 decode as themselves; distance 1 sees only {0, 255} and takes over with mask 511.
  BlockFilter f;
  f.kind = BlockFilter::kBytes;
  f.channels = 1;
  f.ResetStream(BlockFilter::kBytes);
  Bytes ramp(257);
  for (int i = 0; i < 256; ++i) ramp[i] = static_cast<uint8_t>(i);
  // This is the first byte decoded with the new choice, since the decision falls after the 256th
  // value. Under the raw choice it would come out as 1.
  ramp[256] = 1;
  f.ApplyStream(ramp.data(), 257);
  EXPECT_EQ(1u, f.channel[0].selector);
  EXPECT_EQ(511u, f.channel[0].mask);
  EXPECT_EQ(254, ramp[256]);  // 255 - 1
  EXPECT_EQ(255, ramp[255]);
}

TEST(CodecFilterTest, BlockFilterEightDistancesFindAPeriodOfSix) {
  // The first 256 values of a period-6 pattern keep the raw choice (the history starts at zero, so no
  // distance is clean yet); over the next 256 only distance 6 sees a single value, and it takes over.
  const uint8_t pattern[6] = {3, 200, 17, 90, 150, 61};
  Bytes data(513);
  for (size_t i = 0; i < 512; ++i) data[i] = pattern[i % 6];
  // 512 and 506 both leave 2 when divided by 6, so the output six back is pattern[2] = 17, and 17
  // - 0 is what distance 6 must give here.
  data[512] = 0;  // with distance 6: the byte six back
  // The same data goes through the kind with four distances and the kind with eight. Up to the
  // 512th value both must pass it unchanged, because the choice that would alter a byte can be
  // made only after it.
  for (uint32_t kind : {0u, 2u}) {
    BlockFilter f;
    f.kind = kind;
    f.channels = 1;
    f.ResetStream(kind);
    Bytes work(data);
    f.ApplyStream(work.data(), 513);
    EXPECT_TRUE(std::equal(work.begin(), work.begin() + 512, data.begin()));
    if (kind == 2) {
      EXPECT_EQ(6u, f.channel[0].selector);
      EXPECT_EQ(511u, f.channel[0].mask);
      EXPECT_EQ(pattern[512 % 6], work[512]);
    } else {
      EXPECT_LE(f.channel[0].selector, 4u);  // four distances cannot reach the period
    }
  }
}

TEST(CodecFilterTest, BlockFilterGroupsRestartAtEveryChunk) {
  BlockFilter f;
  f.kind = BlockFilter::kBytes;
  f.channels = 2;
  f.ResetStream(BlockFilter::kBytes);
  uint8_t chunk[5] = {1, 2, 3, 4, 5};
  // The pairs (1, 2) and (3, 4) go to the two channels. The fifth byte makes no whole pair, so it
  // is passed on as stored and enters neither history nor count.
  f.ApplyStream(chunk, 5);
  EXPECT_EQ(2u, f.channel[0].count);
  EXPECT_EQ(2u, f.channel[1].count);
  EXPECT_EQ(5, chunk[4]);
  EXPECT_EQ(3, f.channel[0].history[0]);
  uint8_t next[2] = {7, 8};
  // Had the odd byte of the previous chunk counted, 7 would land in channel 1. Histories and
  // counts do carry over, which is why channel 0 now stands at 3 values.
  f.ApplyStream(next, 2);  // the next chunk starts again with channel 0
  EXPECT_EQ(7, f.channel[0].history[0]);
  EXPECT_EQ(8, f.channel[1].history[0]);
  EXPECT_EQ(3u, f.channel[0].count);
}

TEST(CodecFilterTest, BlockFilterWordsSubtractFromTheLastValue) {
  BlockFilter f;
  f.kind = BlockFilter::kWords;
  f.ResetStream(BlockFilter::kWords);
  uint8_t chunk[5] = {0x01, 0x00, 0x01, 0x00, 0x07};
  f.ApplyStream(chunk, 5);
  const uint8_t expected[5] = {0xFF, 0xFF, 0xFE, 0xFF, 0x07};  // 0 - 1, then 0xFFFF - 1; odd byte as stored
  EXPECT_EQ(0, memcmp(expected, chunk, 5));
}

TEST(CodecFilterTest, BlockFilterIgnoresKindsAndChannelCountsItDoesNotKnow) {
  // The byte kind takes 1 to 4 channels, so 0 and 5 fall on either side of that range, and 3 and
  // 255 are kinds beyond the three known ones.
  const uint32_t params[][2] = {{0, 0}, {0, 5}, {3, 1}, {255, 2}};
  for (const auto& p : params) {
    BlockFilter f;
    f.kind = p[0];
    f.channels = p[1];
    f.ResetStream(p[0]);
    // 600 bytes go past the 256th and 512th value, so a filter that kept statistics for these
    // parameters would have had the chance to switch and change the data.
    Bytes data(600);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + 3);
    Bytes before(data);
    f.ApplyStream(data.data(), 600);
    EXPECT_EQ(before, data);
  }
}

TEST(CodecFilterTest, DecodeBlockStartsFromTheGivenSelector) {
  BlockFilter f;
  // Mode 0, one channel, selector 1: v = previous output - stored, from a history of zeros.
  uint8_t bytes[4] = {0xFF, 0x01, 0x01, 0x02};
  ASSERT_TRUE(f.DecodeBlock(0, 1, 1, bytes, 4));
  const uint8_t expected[4] = {0x01, 0x00, 0xFF, 0xFD};
  EXPECT_EQ(0, memcmp(expected, bytes, 4));
  // Mode 0, two channels, selector 2: distance 2 of each channel's own history.
  uint8_t pairs[6] = {0xFF, 0xFE, 0x01, 0x01, 0x01, 0x01};
  ASSERT_TRUE(f.DecodeBlock(0, 2, 2, pairs, 6));
  const uint8_t expectedPairs[6] = {0x01, 0x02, 0xFF, 0xFF, 0x00, 0x01};
  EXPECT_EQ(0, memcmp(expectedPairs, pairs, 6));
  // Mode 1, selector 2: distance three values back.
  uint8_t words[8] = {0xFF, 0xFF, 0, 0, 0, 0, 0x01, 0x00};
  ASSERT_TRUE(f.DecodeBlock(1, 2, 1, words, 8));
  const uint8_t expectedWords[8] = {0x01, 0x00, 0, 0, 0, 0, 0x00, 0x00};
  EXPECT_EQ(0, memcmp(expectedWords, words, 8));
  // Headers no packer writes are refused and change nothing.
  uint8_t keep[2] = {9, 9};
  EXPECT_FALSE(f.DecodeBlock(0, 5, 1, keep, 2));
  EXPECT_FALSE(f.DecodeBlock(1, 3, 1, keep, 2));
  EXPECT_FALSE(f.DecodeBlock(2, 0, 1, keep, 2));
  EXPECT_FALSE(f.DecodeBlock(0, 0, 0, keep, 2));
  EXPECT_EQ(9, keep[0]);
}

TEST(CodecFilterTest, EncodeBlockInvertsDecodeBlock) {
  Bytes data(5000);
  uint32_t seed = 7;
  for (size_t i = 0; i < data.size(); ++i) {
    seed = seed * 1103515245u + 12345u;
    // A slope with three bits of noise keeps neighbouring values close but not equal, so the
    // different distances give different stored bytes.
    data[i] = static_cast<uint8_t>((i * 3) + ((seed >> 16) & 7));
  }
  for (uint32_t mode = 0; mode < 2; ++mode) {
    for (uint32_t selector = 0; selector <= (mode == 0 ? 4u : 2u); ++selector) {
      for (uint32_t channels = 1; channels <= 4; ++channels) {
        // The short and odd lengths leave incomplete groups at the end: 4999 bytes in four
        // channels are 1249 groups and 3 bytes over. Both directions have to treat that rest
        // alike.
        for (uint32_t length : {1u, 2u, 3u, 4999u, 5000u}) {
          BlockFilter f;
          Bytes work(data.begin(), data.begin() + length);
          ASSERT_TRUE(f.EncodeBlock(mode, selector, channels, work.data(), length));
          ASSERT_TRUE(f.DecodeBlock(mode, selector, channels, work.data(), length));
          EXPECT_TRUE(std::equal(work.begin(), work.end(), data.begin()))
              << "mode " << mode << " selector " << selector << " channels " << channels << " length " << length;
        }
      }
    }
  }
}

// ---- Pixel predictor ----

TEST(CodecFilterTest, PixelPredictorEachChoiceByHand) {
  // The rows are two pixels, or 6 bytes, wide. With average, byte 9 has left 51 and up 50, so it
  // is 2 + 50 = 52. With Paeth, byte 6 is 216 + 90 = 306, which wraps to 50. Byte 9 then has left
  // 50, up 90 and upper left 50: the estimate is 90, so up wins and the byte becomes 92.
  struct Case {
    uint32_t selector;
    Bytes source;
    Bytes expected;
  } cases[] = {
      {0, {10, 20, 30, 40, 50, 60, 1, 1, 1, 2, 2, 2}, {10, 20, 30, 40, 50, 60, 1, 1, 1, 2, 2, 2}},
      {1, {10, 20, 30, 40, 50, 60, 1, 1, 1, 2, 2, 2}, {10, 20, 30, 50, 70, 90, 11, 21, 31, 52, 72, 92}},
      {2, {10, 20, 30, 40, 50, 60, 1, 1, 1, 2, 2, 2}, {10, 20, 30, 50, 70, 90, 51, 71, 91, 53, 73, 93}},
      {3, {10, 20, 30, 40, 50, 60, 1, 1, 1, 2, 2, 2}, {10, 20, 30, 50, 70, 90, 51, 71, 91, 52, 72, 92}},
      // Within the first row and the first pixel of the second, Paeth is the left byte; then up wins once.
      {4, {50, 20, 30, 40, 50, 60, 216, 1, 1, 2, 2, 2}, {50, 20, 30, 90, 70, 90, 50, 71, 91, 92, 73, 93}},
  };
  for (const Case& c : cases) {
    PixelPredictor p;
    // An interval of 1000 keeps the first decision far beyond these 12 bytes, so the selector set
    // by hand holds for the whole row of the table.
    ASSERT_TRUE(p.Init(2, 1000, 1000, 0));
    p.selector = c.selector;
    // The fill value shows up in the comparison if a byte of the output is left unwritten.
    Bytes out(c.source.size(), 0xAA);
    p.Apply(c.source.data(), out.data(), static_cast<uint32_t>(out.size()));
    EXPECT_EQ(c.expected, out) << "selector " << c.selector;
    Bytes back(out.size());
    // Encoding starts from a fresh predictor, because the one above has moved its counter and
    // errors on.
    PixelPredictor q;
    q.Init(2, 1000, 1000, 0);
    q.selector = c.selector;
    q.Encode(out.data(), back.data(), static_cast<uint32_t>(back.size()));
    EXPECT_EQ(c.source, back);
  }
}

TEST(CodecFilterTest, PixelPredictorDecisionsAndShortChunks) {
  PixelPredictor p;
  // A width of 1 makes rows of 3 bytes. The interval starts at the step of 2 and may reach 3.
  ASSERT_TRUE(p.Init(1, 2, 3, 1));
  const uint8_t stored[6] = {5, 5, 5, 0, 0, 0};
  uint8_t out[6];
  // Three bytes or fewer: copied, and nothing of the state moves.
  p.Apply(stored, out, 3);
  EXPECT_EQ(0, p.counter);
  EXPECT_EQ(0u, p.err[1]);
  // The first three bytes are copied again and the other three are counted. The third of them
  // finds the counter at 2, which reaches the interval, and triggers the decision: 2 + 2 is cut to
  // 3, the errors are cleared, and the counter goes to 0 and then 1 for that same byte.
  p.Apply(stored, out, 6);
  // The raw choice had no error; it holds, so the interval grows by the step up to its largest value.
  EXPECT_EQ(0u, p.selector);
  EXPECT_EQ(3, p.interval);
  EXPECT_EQ(1, p.counter);
  EXPECT_EQ(0u, p.err[2]);
  // A width that leaves no row is refused.
  EXPECT_FALSE(p.Init(0, 1, 1, 0));
  EXPECT_FALSE(p.Init(PixelPredictor::kMaxWidth + 1, 1, 1, 0));
  EXPECT_TRUE(p.Init(PixelPredictor::kMaxWidth, 1, 1, 0));
}

// The predictor as it reads byte by byte: five errors added, then a decision once the counter has reached
// the interval. The real one works in stretches between decisions and must land on the same bytes and state.
struct SlowPixelPredictor {
  uint32_t err[5] = {0, 0, 0, 0, 0};
  uint32_t selector = 0;
  int64_t stride = 0;
  int32_t step = 0, maxInterval = 0, interval = 0, counter = 0;
  uint32_t grow = 0;

  // Distance from zero modulo 256, so errors just below zero count as small: 250 gives 6, 128
  // gives 128, and 3 gives 3.
  static uint32_t Magnitude(uint32_t d) { return (d & 255) < 128 ? (d & 255) : 256 - (d & 255); }

  void Run(bool encode, const uint8_t* source, uint8_t* destination, uint32_t length) {
    // Predictions are made from unfiltered bytes in both directions. When decoding, those are the
    // output itself, so each byte must be written before the ones that look back at it are
    // reached.
    const uint8_t* plain = encode ? source : destination;
    // The first pixel has no left neighbour. Its bytes are copied and take no part in errors or
    // counter.
    for (uint32_t i = 0; i < length && i < 3; ++i) destination[i] = source[i];
    // Without a usable stride the row is made longer than the chunk, so j stays negative and up
    // falls back to left.
    int64_t rowBytes = stride > 0 ? stride : static_cast<int64_t>(length) + 3;
    for (uint32_t i = 3; i < length; ++i) {
      int left = plain[i - 3];
      int64_t j = static_cast<int64_t>(i) - rowBytes;
      int up = j >= 0 ? plain[j] : left;
      int average = left, paeth = left;
      // Average and Paeth also need the pixel to the left of the one above, which exists from j =
      // 3 on. Before that, both act like left. Rows are counted from the start of the chunk, so
      // this holds again at the start of each chunk.
      if (j >= 3) {
        average = (up + left) >> 1;
        int c = plain[j - 3];
        int p = left + up - c;
        int pa = abs(p - left), pb = abs(p - up), pc = abs(p - c);
        // Ties go to left first, then to up. Encoder and decoder need the same order, or they
        // would predict different bytes.
        paeth = (pa <= pb && pa <= pc) ? left : (pb <= pc ? up : c);
      }
      const int predictions[5] = {0, up, left, average, paeth};
      int prediction = selector < 5 ? predictions[selector] : 0;
      uint32_t v = encode ? source[i] : static_cast<uint8_t>(source[i] + prediction);
      destination[i] = static_cast<uint8_t>(encode ? v - prediction : v);
      // All five candidates are scored on the unfiltered byte, whichever is in use, so encoder and
      // decoder collect the same errors and make the same choices without sending them.
      for (int k = 0; k < 5; ++k) err[k] += Magnitude(v - predictions[k]);
      // The test comes before the increment, so the first decision falls on counted byte interval
      // + 1. After a decision the counter restarts at 1 for the current byte, and with a positive
      // interval the next one comes exactly interval bytes later.
      if (counter >= interval) {
        uint32_t best = 0;
        // The comparison is strict, so equal errors keep the lower candidate.
        for (uint32_t k = 1; k < 5; ++k) best = err[k] < err[best] ? k : best;
        if (best == selector && grow == 1) {
          // The sum is formed unsigned, because a signed overflow would be undefined. With step
          // and largest interval both 0x80000000 it wraps to 0, which is not below the negative
          // maximum, so the interval stays negative and a decision falls on every counted byte.
          int32_t longer = static_cast<int32_t>(static_cast<uint32_t>(interval) + static_cast<uint32_t>(step));
          interval = longer < maxInterval ? longer : maxInterval;
        } else {
          interval = step;
        }
        selector = best;
        for (int k = 0; k < 5; ++k) err[k] = 0;
        counter = 0;
      }
      counter += 1;
    }
  }
};

TEST(CodecFilterTest, PixelPredictorMatchesByteByByteReading) {
  // The rows go for the edges of the interval arithmetic and of the row length. A width of 5000
  // makes rows of 15000 bytes, so chunks of 1000 and 6000 never see a row above, while the one of
  // 20000 does.
  struct Case {
    const char* name;
    uint32_t width, step, maxInterval, grow;
    std::vector<uint32_t> chunks;
  } cases[] = {
      {"wide rows, growing interval", 67, 16, 4096, 1, {5000, 1, 2, 3, 4096, 700}},
      {"interval of one byte", 10, 1, 1, 0, {333, 3000}},
      {"step 0", 9, 0, 8, 1, {2000}},
      {"negative step and largest interval", 5, 0x80000000u, 0x80000000u, 1, {1500, 17}},
      {"largest interval below the step", 31, 64, 3, 1, {4000}},
      {"one pixel a row", 1, 7, 100, 1, {2500}},
      {"rows longer than the chunks", 5000, 32, 512, 1, {1000, 6000, 20000}},
      {"huge interval", 40, 0x7FFFFFF0u, 0x7FFFFFFFu, 1, {3000, 3000}},
  };
  uint32_t seed = 12345;
  auto next = [&seed]() {
    seed = seed * 1103515245u + 12345u;
    return seed >> 16;
  };
  for (const Case& c : cases) {
    for (int encode = 0; encode < 2; ++encode) {
      // Both predictors live through all chunks of a case, so the state left by a chunk of 1, 2 or
      // 3 bytes is tested by the chunk after it.
      PixelPredictor fast;
      fast.Init(c.width, c.step, c.maxInterval, c.grow);
      SlowPixelPredictor slow;
      slow.stride = 3 * static_cast<int64_t>(c.width);
      slow.step = slow.interval = static_cast<int32_t>(c.step);
      slow.maxInterval = static_cast<int32_t>(c.maxInterval);
      slow.grow = c.grow;
      for (uint32_t length : c.chunks) {
        // Smooth rows with noise, so that every predictor wins somewhere.
        Bytes source(length);
        for (uint32_t i = 0; i < length; ++i) {
          // The three colours climb at different rates, and the level jumps by 40 every 3000
          // bytes. About three bytes in ten then get a disturbance of 0 to 8.
          uint32_t smooth = (i / 3 * (1 + i % 3) / 7 + (i / 3000) * 40) & 255;
          source[i] = static_cast<uint8_t>(smooth + ((next() % 100) < 30 ? next() % 9 : 0));
        }
        // The two fill values differ, so a byte that neither side writes still fails the
        // comparison.
        Bytes fastOut(length, 0xAA), slowOut(length, 0x55);
        if (encode) {
          fast.Encode(source.data(), fastOut.data(), length);
        } else {
          fast.Apply(source.data(), fastOut.data(), length);
        }
        slow.Run(encode != 0, source.data(), slowOut.data(), length);
        ASSERT_EQ(slowOut, fastOut) << c.name << (encode ? " (encoding)" : " (decoding)") << " chunk " << length;
        // State is compared after each chunk too, because a wrong error sum may change no byte
        // until a later decision.
        ASSERT_EQ(slow.selector, fast.selector) << c.name;
        ASSERT_EQ(slow.interval, fast.interval) << c.name;
        ASSERT_EQ(slow.counter, fast.counter) << c.name;
        for (int k = 0; k < 5; ++k) ASSERT_EQ(slow.err[k], fast.err[k]) << c.name << " error " << k;
      }
    }
  }
}

// ---- Filter header ----

TEST(CodecFilterTest, FilterHeaderReadsAndInstalls) {
  FilterHeader h = BlockHeader(1, 3, 0x01020304u, kFilterCallTransform);
  // The eight bytes are two of flags, one of kind, one of channels and four of start, with the
  // flags and the start low byte first.
  Bytes bytes = WriteFilterHeader(h);
  ASSERT_EQ(8u, bytes.size());
  // Reading this byte at the end proves that the header took exactly its own eight bytes from the
  // input.
  bytes.push_back(0x5A);  // the decoder's data goes on after the header
  Packed packed(BitStream(bytes));
  MemoryHost& host = packed.host;
  PackedInput& in = packed.input;
  OutputFilterSet set;
  OutputStage stage(&host, &set);
  FilterHeader::Read(in, stage, set);
  EXPECT_EQ(0u, host.result);
  EXPECT_EQ(static_cast<uint32_t>(kFilterBlock | kFilterCallTransform), host.streamState.filterFlags);
  EXPECT_EQ(&set, stage.filters);
  EXPECT_TRUE(stage.filterActive);
  EXPECT_TRUE(stage.filterPending);
  EXPECT_EQ(0x01020304, stage.filterStart);
  EXPECT_EQ(1u, set.block.kind);
  EXPECT_EQ(3u, set.block.channels);
  EXPECT_EQ(0x5Au, in.ReadByte());
}

TEST(CodecFilterTest, FilterHeaderOddHeaders) {
  // The predictor's part is start, width, step and largest interval at four bytes each, then one
  // byte for grow, 19 bytes with the flags. When both filters are announced, the block part comes
  // first. The oversized width is 0x2AAAAAAB: times 3 it is 0x80000001, just past the largest
  // signed 32-bit value.
  struct Case {
    const char* what;
    Bytes bytes;
    uint32_t result;
    uint32_t flags;
    int32_t start;
    bool active;
  } cases[] = {
      {"call transform only", {0x02, 0x00}, 0, 2, 0, false},
      {"unknown bits are kept", {0x03, 0x80}, 0, 0x8003, 0, false},
      {"pixel width 0", {0x08, 0, 1, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 8, 0, 0, 0, 1}, BadData, 8, 1, true},
      {"pixel width beyond a 32-bit stride",
       {0x08, 0, 0, 0, 0, 0, 0xAB, 0xAA, 0xAA, 0x2A, 4, 0, 0, 0, 8, 0, 0, 0, 1}, BadData, 8, 0, true},
      {"both: the start is the predictor's, the width does not matter",
       {0x0C, 0, 0, 2, 9, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 8, 0, 0, 0, 1}, 0, 12, 7, true},
      {"a negative start", {0x04, 0, 0, 1, 0xFF, 0xFF, 0xFF, 0xFF}, 0, 4, -1, true},
      {"truncated: missing bytes read as zero", {0x04, 0x00, 0x00}, 0, 4, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Packed packed(BitStream(c.bytes));
    MemoryHost& host = packed.host;
    PackedInput& in = packed.input;
    OutputFilterSet set;
    OutputStage stage(&host, &set);
    FilterHeader::Read(in, stage, set);
    // The refused rows expect BadData together with flags, start and an active filter, so a caller
    // has to look at the result and cannot take an active filter as a sign of success.
    EXPECT_EQ(c.result, host.result);
    EXPECT_EQ(c.flags, host.streamState.filterFlags);
    EXPECT_EQ(c.start, stage.filterStart);
    EXPECT_EQ(c.active, stage.filterActive);
  }
}

TEST(CodecFilterTest, FilterHeaderStopsWhenAResultIsSet) {
  Packed packed(BitStream({0x04, 0x00, 0, 1, 5, 0, 0, 0}));
  MemoryHost& host = packed.host;
  PackedInput& in = packed.input;
  // The result is set before the read, as if the run had been stopped earlier.
  host.result = Cancelled;
  OutputFilterSet set;
  OutputStage stage(&host, &set);
  FilterHeader::Read(in, stage, set);
  EXPECT_FALSE(stage.filterActive);
  EXPECT_EQ(0x04u, in.ReadByte());  // nothing was consumed
}

// ---- Round trips through the output stage ----

Bytes CodeLike(size_t size) {
  Bytes data(size);
  uint32_t seed = 12345;
  for (size_t i = 0; i < size; ++i) {
    seed = seed * 1103515245u + 12345u;
    data[i] = static_cast<uint8_t>(seed >> 16);
    // The bound leaves room for the four operand bytes, so a planted call never runs past the end.
    if ((seed >> 8) % 9 == 0 && i + 5 <= size) {  // calls, many to nearby targets
      data[i] = 0xE8;
      // Targets reach up to 63 bytes past the data, so some operands lie beyond the range the
      // transform maps. A target of size + 5 would give an operand of size - i, the one without a
      // stored form; the seed is fixed, so whether that occurs is the same in every run.
      uint32_t target = (seed >> 4) % (size + 64);
      uint32_t rel = target - static_cast<uint32_t>(i + 5);
      // Some operands become 0x80000000, a value the transform has to leave untouched.
      if ((seed & 15) == 3) rel = 0x80000000u;
      Put32(&data[i + 1], rel);
      // Together with the loop's own increment this steps over the whole five-byte call.
      i += 4;
    }
  }
  return data;
}

Bytes SampleLike(size_t size) {
  Bytes data(size);
  uint32_t seed = 99;
  int value = 0;
  for (size_t i = 0; i < size; ++i) {
    seed = seed * 1103515245u + 12345u;
    // A random walk with steps of -4 to 4. Adding 40 times i % 4 gives four interleaved levels, so
    // the byte four back is usually a closer match than the one just before.
    value += static_cast<int>((seed >> 16) % 9) - 4;
    data[i] = static_cast<uint8_t>(value + (i % 4) * 40);
  }
  return data;
}

// Decodes `stored` through FilterHeader::Read and OutputStage::WriteChunk cut as the encoder cut it;
// gives the CRC register of the delivered bytes.
uint32_t DecodeThroughStage(const FilterHeader& h, const Bytes& stored, uint32_t firstChunk, uint32_t chunk,
                            uint32_t* result) {
  // Only the header passes through the packed input; the filtered data goes straight to
  // WriteChunk. Packed writes nothing out, so the CRC register is the one record of what was
  // delivered.
  Packed packed(BitStream(WriteFilterHeader(h)));
  MemoryHost& host = packed.host;
  // The limit has to be the length the forward pass worked with, since it decides which operands
  // wrap.
  host.streamState.callLimit = static_cast<uint32_t>(stored.size());
  PackedInput& in = packed.input;
  OutputFilterSet set;
  OutputStage stage(&host, &set);
  // Either chunk size may be the larger, so the stage is created for the bigger one.
  EXPECT_TRUE(stage.Create(chunk > firstChunk ? chunk : firstChunk));
  FilterHeader::Read(in, stage, set);
  size_t done = 0;
  uint32_t n = firstChunk;
  // A header that was refused leaves its result set, and the loop then delivers nothing.
  while (done < stored.size() && host.result == 0) {
    // For 20000 bytes with a first chunk of 100 and then 4095, the cuts are 100, four times 4095,
    // and a last 3520.
    uint32_t take = stored.size() - done < n ? static_cast<uint32_t>(stored.size() - done) : n;
    stage.WriteChunk(stored.data() + done, take);
    done += take;
    n = chunk;
  }
  *result = host.result;
  return host.streamState.runningCrc;
}

TEST(CodecFilterTest, ForwardThenOutputStageRestoresTheData) {
  const Bytes code = CodeLike(20000);
  const Bytes samples = SampleLike(20000);
  struct Case {
    const char* what;
    FilterHeader header;
    const Bytes* data;
  } cases[] = {
      {"call transform", Header(kFilterCallTransform), &code},
      {"bytes, 1 channel", BlockHeader(0, 1, 0), &samples},
      {"bytes, 2 channels", BlockHeader(0, 2, 0), &samples},
      {"bytes, 3 channels", BlockHeader(0, 3, 0), &samples},
      {"bytes, 4 channels, late start", BlockHeader(0, 4, 777), &samples},
      {"16-bit", BlockHeader(1, 0, 0), &samples},
      {"16-bit, odd start", BlockHeader(1, 0, 4097), &samples},
      {"8 distances", BlockHeader(2, 0, 0), &samples},
      {"pixels", PixelHeader(37, 0), &samples},
      {"pixels, late start", PixelHeader(5, 1000), &samples},
      {"pixels, negative start", PixelHeader(16, 0xFFFFFF00u), &samples},
      {"bytes and calls", BlockHeader(0, 2, 100, kFilterCallTransform), &code},
      {"pixels and calls", PixelHeader(11, 3, kFilterCallTransform), &code},
      {"both filters announced", BlockHeader(0, 3, 0, kFilterPixel), &samples},
  };
  // 1, 2 and 3 are lengths the predictor merely copies, 255 and 256 lie on either side of the
  // shortest chunk the call transform touches, and 65536 takes all but the first chunk at once.
  const uint32_t chunks[] = {1, 2, 3, 7, 255, 256, 257, 4095, 65536};
  for (const Case& c : cases) {
    FilterHeader h = c.header;
    // The header was built for the block filter and has zeros in the predictor's fields. With both
    // flags set the predictor's start is the one that counts, so it gets a value of its own.
    if ((h.flags & kFilterPixel) && (h.flags & kFilterBlock)) {
      h.pixelStart = 50;
      h.width = 4;
    }
    const Bytes& data = *c.data;
    // This is the raw register without a final inversion, to match the form in which the stage
    // keeps it.
    const uint32_t expected = crc32Update(0xFFFFFFFFu, data.data(), data.size());
    for (uint32_t chunk : chunks) {
      for (uint32_t first : {chunk, 100u}) {
        Bytes stored(data.size());
        ASSERT_TRUE(EncodeFilters(h, data.data(), data.size(), first, chunk, stored.data()));
        uint32_t result = 0;
        uint32_t crc = DecodeThroughStage(h, stored, first, chunk, &result);
        EXPECT_EQ(0u, result);
        EXPECT_EQ(expected, crc) << c.what << ", chunks of " << chunk << ", first " << first;
      }
    }
  }
}

TEST(CodecFilterTest, AnyAcceptedHeaderRoundTrips) {
  // Parameters no packer would choose (unknown kinds, odd channel counts, negative or huge intervals,
  // starts past the end) still decode what the forward pass made, or are refused by the reader.
  const Bytes code = CodeLike(6000);
  uint32_t seed = 2024;
  auto next = [&seed]() {
    seed = seed * 1664525u + 1013904223u;
    return seed;
  };
  for (int round = 0; round < 150; ++round) {
    FilterHeader h = Header(next() & 0xFFFF);
    h.blockKind = next() % 5;
    h.blockChannels = next() % 6;
    // One draw in eight uses all 32 bits and so may be huge or negative as a signed number; the
    // others stay near the 6000 bytes of data.
    h.blockStart = next() % 8 == 0 ? next() : next() % 7000;
    h.pixelStart = next() % 8 == 0 ? next() : next() % 7000;
    h.width = next() % 8 == 0 ? next() : next() % 50;
    h.step = next() % 4 == 0 ? next() : next() % 300;
    h.maxInterval = next() % 4 == 0 ? next() : next() % 3000;
    h.grow = next() % 3;
    uint32_t chunk = 1 + next() % 2000;
    uint32_t first = 1 + next() % chunk;
    Bytes stored(code.size());
    // The forward pass may meet a call without a stored form and give up; such a round proves
    // nothing and is skipped. The header and chunk draws are already made by then, so skipping
    // does not shift the later rounds.
    if (!EncodeFilters(h, code.data(), code.size(), first, chunk, stored.data())) continue;
    uint32_t result = 0;
    uint32_t crc = DecodeThroughStage(h, stored, first, chunk, &result);
    // The reader checks the width only when the predictor is announced alone. With the block flag
    // set as well, even a width of 0 must decode.
    bool refused = (h.flags & kFilterPixel) && !(h.flags & kFilterBlock) &&
                   (h.width == 0 || h.width > PixelPredictor::kMaxWidth);
    if (refused) {
      EXPECT_EQ(static_cast<uint32_t>(BadData), result) << round;
    } else {
      EXPECT_EQ(0u, result) << round;
      EXPECT_EQ(crc32Update(0xFFFFFFFFu, code.data(), code.size()), crc) << "round " << round;
    }
  }
}

TEST(CodecFilterTest, ForwardCutMatchesTheWindowFlushOfASolidEntry) {
  // A solid entry that starts at window offset F is flushed as W - F bytes, then whole windows: the
  // encoder's first chunk must be W - F.
  const uint32_t W = 4096;
  const Bytes code = CodeLike(3 * W + 500);
  for (uint32_t startMark : {0u, 1u, 100u, W - 1}) {
    FilterHeader h = BlockHeader(0, 3, 10, kFilterCallTransform);
    Bytes stored(code.size());
    // For a start at 100 the 12788 bytes are cut into 3996, 4096, 4096 and 600; for a start at W -
    // 1 the first chunk is a single byte.
    ASSERT_TRUE(EncodeFilters(h, code.data(), code.size(), W - startMark, W, stored.data()));
    Packed packed(BitStream(WriteFilterHeader(h)));
    MemoryHost& host = packed.host;
    host.streamState.callLimit = static_cast<uint32_t>(code.size());
    host.streamState.writeLeft = static_cast<int64_t>(code.size());
    PackedInput& in = packed.input;
    OutputFilterSet set;
    OutputStage stage(&host, &set);
    ASSERT_TRUE(stage.Create(W));
    FilterHeader::Read(in, stage, set);
    // Produce the bytes into the window a few at a time, flushing when the window fills, as the LZ
    // decoder does.
    Bytes window(W);
    uint32_t position = startMark;
    uint32_t mark = startMark;
    for (size_t i = 0; i < stored.size(); ++i) {
      window[position++] = stored[i];
      if (position == W) {
        // The flush moves the mark through the pointer, while the write position is wrapped by the
        // caller.
        stage.FlushWindow(window.data(), W, position, &mark);
        position = 0;
      }
    }
    // None of the four starts ends exactly on a window border, so a partial window of about 500
    // bytes is left for this flush.
    stage.FlushWindow(window.data(), W, position, &mark);
    EXPECT_EQ(0u, host.result);
    EXPECT_EQ(crc32Update(0xFFFFFFFFu, code.data(), code.size()), host.streamState.runningCrc) << startMark;
  }
}

TEST(CodecFilterTest, ChunkBoundariesAreSignificant) {
  // Data filtered for one window size does not decode under another: the cut is part of the format.
  const Bytes samples = SampleLike(3000);
  FilterHeader h = BlockHeader(0, 2, 0);
  Bytes stored(samples.size());
  // 1001 is odd, so with two channels the last byte of each full chunk belongs to no pair and
  // stays unfiltered. In chunks of 1000 that byte begins a new chunk as channel 0, and the two
  // sides no longer agree on histories.
  ASSERT_TRUE(EncodeFilters(h, samples.data(), samples.size(), 1001, 1001, stored.data()));
  uint32_t result = 0;
  EXPECT_NE(crc32Update(0xFFFFFFFFu, samples.data(), samples.size()),
            DecodeThroughStage(h, stored, 1000, 1000, &result));
}

// ---- Detection ----

Bytes PeImage(uint16_t machine, uint32_t codeCharacteristics, size_t size) {
  Bytes image(size, 0);
  image[0] = 'M';
  image[1] = 'Z';
  // The field at 0x3C holds the offset of the PE signature. The signature and file header take 24
  // bytes, so with an optional header of 0xE0 bytes the section table starts at 0x178. The second
  // entry follows 40 bytes later.
  Put32(&image[0x3C], 0x80);
  memcpy(&image[0x80], "PE\0\0", 4);
  image[0x84] = static_cast<uint8_t>(machine);
  image[0x85] = static_cast<uint8_t>(machine >> 8);
  image[0x86] = 2;  // sections
  image[0x94] = 0xE0;  // optional header size
  uint8_t* table = &image[0x80 + 24 + 0xE0];
  Put32(table + 16, 0x1000);  // .text-like: raw size, raw offset, characteristics
  Put32(table + 20, 0x400);
  Put32(table + 36, codeCharacteristics);
  Put32(table + 40 + 16, 0x200);  // data
  Put32(table + 40 + 20, 0x1400);
  Put32(table + 40 + 36, 0x40000040u);
  return image;
}

Bytes Bitmap(int32_t width, int32_t height, uint16_t bits) {
  // Bitmap rows are padded to a multiple of four bytes. Width 3 gives 9 and is padded to 12, which
  // is four whole pixels, so a predictor width of 4 fits. Width 5 gives 15, padded to 16, which is
  // no multiple of 3, so no pixel width describes the row.
  uint32_t row = (static_cast<uint32_t>(width) * 3 + 3) & ~3u;
  Bytes image(54 + row * height, 0);
  image[0] = 'B';
  image[1] = 'M';
  Put32(&image[2], static_cast<uint32_t>(image.size()));
  Put32(&image[10], 54);
  Put32(&image[14], 40);
  Put32(&image[18], static_cast<uint32_t>(width));
  Put32(&image[22], static_cast<uint32_t>(height));
  image[26] = 1;
  image[28] = static_cast<uint8_t>(bits);
  for (size_t i = 54; i < image.size(); ++i) image[i] = static_cast<uint8_t>((i * 5) / 7 + (i % 3) * 60);
  return image;
}

TEST(CodecFilterTest, DetectionFromFileHeaders) {
  struct Case {
    const char* what;
    Bytes data;
    uint32_t flags;
    uint32_t width;
  } cases[] = {
      {"i386 image", PeImage(0x014C, 0x60000020u, 0x1600), kFilterCallTransform, 0},
      {"amd64 image, execute flag only", PeImage(0x8664, 0x20000000u, 0x1600), kFilterCallTransform, 0},
      {"arm image", PeImage(0x01C4, 0x60000020u, 0x1600), 0, 0},
      {"no code section", PeImage(0x014C, 0x40000040u, 0x1600), 0, 0},
      {"code mostly outside the file", PeImage(0x014C, 0x60000020u, 0x401), 0, 0},
      {"24-bit bitmap", Bitmap(64, 8, 24), kFilterPixel, 64},
      {"24-bit bitmap, rows padded to a multiple of 3", Bitmap(3, 8, 24), kFilterPixel, 4},
      // No pixel predictor for these, but their smooth bytes take the block filter.
      {"24-bit bitmap, rows padded otherwise", Bitmap(5, 8, 24), kFilterBlock, 0},
      {"32-bit bitmap", Bitmap(64, 8, 32), kFilterBlock, 0},
      {"text", Bytes(1000, 'a'), 0, 0},
      {"empty", Bytes(), 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FilterHeader h = DetectFilters(c.data.data(), c.data.size());
    EXPECT_EQ(c.flags, h.flags);
    // The round trip below is made for the rows with a predictor, where the 54 header bytes must
    // also come through unfiltered.
    if (c.flags == kFilterPixel) {
      EXPECT_EQ(54u, h.pixelStart);
      EXPECT_EQ(c.width, h.width);
      // What was chosen round-trips.
      Bytes stored(c.data.size());
      ASSERT_TRUE(EncodeFilters(h, c.data.data(), c.data.size(), 256, 256, stored.data()));
      EXPECT_TRUE(std::equal(stored.begin(), stored.begin() + 54, c.data.begin()));  // headers as they are
      uint32_t result = 0;
      EXPECT_EQ(crc32Update(0xFFFFFFFFu, c.data.data(), c.data.size()),
                DecodeThroughStage(h, stored, 256, 256, &result));
      EXPECT_EQ(0u, result);
    }
  }
  ByteRange code;
  // The section claims 0x1000 bytes from 0x400, but the file ends at 0x1300, so the range is cut
  // to 0xF00. In the table above, a file of 0x401 bytes holds just one byte of the code and gets
  // no transform.
  Bytes image = PeImage(0x014C, 0x60000020u, 0x1300);  // the code section runs past the end of the file
  ASSERT_TRUE(FindPeCode(image.data(), image.size(), &code));
  EXPECT_EQ(0x400u, code.offset);
  EXPECT_EQ(0xF00u, code.size);
}

// A PCM WAVE file of random-walk samples: each channel wanders on its own.
Bytes Wave(uint32_t bits, uint32_t channels, size_t frames) {
  Bytes f(44, 0);
  memcpy(&f[0], "RIFF", 4);
  memcpy(&f[8], "WAVEfmt ", 8);
  Put32(&f[16], 16);
  f[20] = 1;  // PCM
  f[22] = static_cast<uint8_t>(channels);
  Put32(&f[24], 22050);
  // Bytes per second are rate times frame size: 22050 * 2 * 16 / 8 = 88200 for 16-bit stereo. The
  // frame size itself follows in the next field.
  Put32(&f[28], 22050 * channels * bits / 8);
  f[32] = static_cast<uint8_t>(channels * bits / 8);
  f[34] = static_cast<uint8_t>(bits);
  memcpy(&f[36], "data", 4);
  Put32(&f[40], static_cast<uint32_t>(frames * channels * bits / 8));
  uint32_t seed = 5;
  std::vector<int32_t> value(channels, 0);
  for (size_t i = 0; i < frames; ++i) {
    for (uint32_t c = 0; c < channels; ++c) {
      seed = seed * 1103515245u + 12345u;
      if (bits == 16) {
        // Steps of -100 to 100, held within 30000 either way so that a sample never wraps around
        // and breaks the smooth curve.
        value[c] = std::max(-30000, std::min(30000, value[c] + static_cast<int32_t>((seed >> 16) % 201) - 100));
        f.push_back(static_cast<uint8_t>(value[c]));
        f.push_back(static_cast<uint8_t>(value[c] >> 8));
      } else {
        value[c] = std::max(-120, std::min(120, value[c] + static_cast<int32_t>((seed >> 16) % 7) - 3));
        // 8-bit samples are unsigned with silence at 128, so the range of -120 to 120 becomes 8 to
        // 248.
        f.push_back(static_cast<uint8_t>(128 + value[c]));
      }
    }
  }
  // The RIFF length leaves out the eight bytes of tag and length, and it is known only once the
  // samples are appended.
  Put32(&f[4], static_cast<uint32_t>(f.size() - 8));
  return f;
}

TEST(CodecFilterTest, SampleFilterDetection) {
  const uint32_t kAnyKind = 0xFF;  // whichever kind the probes favour
  Bytes text;
  while (text.size() < 100000) text.insert(text.end(), {'t', 'a', 'b', 'l', 'e', 's', ' ', 'o', 'f', ' '});
  Bytes noise(100000);
  uint32_t seed = 77;
  for (uint8_t& b : noise) {
    seed = seed * 1103515245u + 12345u;
    b = static_cast<uint8_t>(seed >> 16);
  }
  struct Case {
    const char* what;
    Bytes data;
    bool multimediaBlocks;
    uint32_t flags, kind, channels, start;
  } cases[] = {
      {"16-bit stereo WAV", Wave(16, 2, 30000), false, kFilterBlock, BlockFilter::kWords, 1, 44},
      {"16-bit WAV: multimedia blocks take the samples", Wave(16, 1, 30000), true, 0, 0, 0, 0},
      {"8-bit stereo WAV", Wave(8, 2, 60000), false, kFilterBlock, BlockFilter::kBytes, 2, 44},
      {"8-bit WAV, three channels: one channel reaches them", Wave(8, 3, 40000), false, kFilterBlock,
       BlockFilter::kBytes, 1, 44},
      {"8-bit WAV: multimedia blocks take the samples", Wave(8, 2, 60000), true, 0, 0, 0, 0},
      {"samples without header", SampleLike(200000), false, kFilterBlock, kAnyKind, 0, 0},
      {"samples without header: multimedia blocks take them", SampleLike(200000), true, 0, 0, 0, 0},
      {"text", text, false, 0, 0, 0, 0},
      {"noise", noise, false, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The third argument says whether multimedia blocks will be used. Where they are, the same
    // samples must come back without a filter.
    const FilterHeader h = DetectFilters(c.data.data(), c.data.size(), c.multimediaBlocks);
    EXPECT_EQ(c.flags, h.flags);
    if (h.flags != kFilterBlock) continue;
    if (c.kind != kAnyKind) {
      EXPECT_EQ(c.kind, h.blockKind);
      EXPECT_EQ(c.channels, h.blockChannels);
    }
    // For the WAVE files the filter begins at byte 44, behind the header, so the header bytes
    // neither get filtered nor enter the histories.
    EXPECT_EQ(c.start, h.blockStart);
    // What was chosen round-trips, chunks cut at a power of two as the decoder's window cuts them.
    Bytes stored(c.data.size());
    ASSERT_TRUE(EncodeFilters(h, c.data.data(), c.data.size(), 65536, 65536, stored.data()));
    EXPECT_TRUE(std::equal(stored.begin(), stored.begin() + c.start, c.data.begin()));
    uint32_t result = 0;
    EXPECT_EQ(crc32Update(0xFFFFFFFFu, c.data.data(), c.data.size()),
              DecodeThroughStage(h, stored, 65536, 65536, &result));
    EXPECT_EQ(0u, result);
  }
}

}  // namespace
}  // namespace tka
