// The multimedia encoder: WAV files of many shapes and signals come back byte for byte from a second,
// plain reader of the stream kept in this file and from the decoder through the method dispatch; the
// choices the encoder can make are each exercised, and FindMediaLayout takes exactly the PCM WAV files.
#include <gtest/gtest.h>

#include <math.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "codec/byte_context_model.h"
#include "codec/entry_params.h"
#include "codec/multimedia_format.h"
#include "packer/multimedia_encoder.h"
#include "platform/crc32.h"
#include "tests/decode_helper.h"

namespace tka {
namespace {

using Bytes = std::vector<uint8_t>;

// ---- A plain reader of the packed stream, written apart from the encoder (it borrows only the 8-bit
// models and selector, which both directions share by design) ----

// 32-bit little-endian words consumed from the most significant bit; bits past the end read as 0.
class Bits {
 public:
  explicit Bits(const Bytes& packed) : data_(packed) {}
  uint32_t Get(uint32_t n) {
    uint32_t v = 0;
    for (uint32_t i = 0; i < n; ++i) v = (v << 1) | Bit();
    return v;
  }
  uint32_t Bit() {
    // Bytes are stored low byte first but bits are taken from the top of the word, so within each
    // group of four the bytes come out in the order 3, 2, 1, 0. For pos_ = 0 the shift is 31 and
    // the bit is the highest one of data_[3].
    const uint64_t word = pos_ / 32;
    const uint32_t shift = 31 - pos_ % 32;
    ++pos_;
    uint32_t w = 0;
    for (uint32_t b = 0; b < 4; ++b) {
      const uint64_t at = word * 4 + b;
      if (at < data_.size()) w |= static_cast<uint32_t>(data_[at]) << (8 * b);
    }
    return (w >> shift) & 1;
  }
  // pos_ keeps counting beyond the data, so overrunning shows up here after the fact. Stopping
  // exactly on the last bit does not count as past.
  bool Past() const { return pos_ > data_.size() * 8; }

 private:
  // A reference, so the packed bytes must outlive the reader.
  const Bytes& data_;
  uint64_t pos_ = 0;
};

// The range decoder's interface the codec's models decode with, over our bit reader.
struct TestRangeDecoder {
  explicit TestRangeDecoder(Bits* bits) : in(bits) {
    // The first four stream bytes fill Code at construction, so the decoder must be built only
    // once the reader stands at the start of the range-coded data.
    for (int i = 0; i < 4; ++i) Code = (Code << 8) | in->Get(8);
  }
  // Divides Range in place, so Decode must follow with a start and size measured in the same
  // total. A total larger than Range leaves Range at 0; returning total, one above the highest
  // valid count, avoids dividing by zero.
  uint32_t Scale(uint32_t total) {
    Range /= total;
    return Range == 0 ? total : (Code - Low) / Range;
  }
  void Decode(uint32_t start, uint32_t size) {
    Low += start * Range;
    Range *= size;
    for (;;) {
      // A top byte that Low and Low + Range share is settled and can be shifted out. If it still
      // differs but Range is below 2^16, Range is cut to reach just the next 64K boundary: Low =
      // 0x12FFFFF0 with Range = 0x20 becomes Range = 0x10. Without the cut a carry could hold the
      // byte open while Range runs out of precision.
      if ((Low ^ (Low + Range)) >= (1u << 24)) {
        if (Range >= (1u << 16)) return;
        Range = (0u - Low) & 0xFFFF;
      }
      Code = (Code << 8) | in->Get(8);
      Low <<= 8;
      Range <<= 8;
    }
  }
  // Only records the failure; decoding runs on, and Unpack looks at the flag after the last
  // sample.
  void Fail() { failed = true; }
  Bits* in;
  uint32_t Low = 0, Code = 0, Range = 0xFFFFFFFFu;
  bool failed = false;
};

// Keeps the low 32 bits and reads them as signed, so W(2^31) is -2^31. The arithmetic around it is
// done in 64 bits and wrapped here, which gives 32-bit wraparound without signed overflow.
int32_t W(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }

// One channel block's samples; false on a stream no valid encoder writes.
bool ReadChannel(Bits& in, uint32_t n, std::vector<int32_t>* out) {
  std::vector<int32_t> r(n), s(n);
  const bool linear = in.Get(1) == 1;
  uint32_t fixedIndex = 0, order = 0, shift = 0;
  bool preFilter = false;
  int32_t coef[32];
  if (!linear) {
    fixedIndex = in.Get(3);
    // Three bits can hold up to 7, but only 0 to 4 mean something: 0 to 3 are fixed polynomial
    // predictors and 4 switches between predictors by itself.
    if (fixedIndex > 4) return false;
  } else {
    // Stored less one, so five bits give orders 1 to 32, which is exactly what coef can hold.
    order = in.Get(5) + 1;
    const uint32_t width = in.Get(6);
    // The width includes the sign bit, which comes first and apart from the magnitude: width 5
    // means a sign and four bits, so -15 to 15.
    if (width < 2 || width > 33) return false;
    for (uint32_t j = 0; j < order; ++j) {
      const uint32_t negative = in.Get(1);
      const uint32_t size = in.Get(width - 1);
      coef[j] = negative ? -static_cast<int32_t>(size) : static_cast<int32_t>(size);
    }
    shift = in.Get(4);
    preFilter = in.Get(1) == 1;
  }
  const bool adaptive = in.Get(1) == 1;
  // The number of low bits in each residual: it starts at 9 and moves with the data when adaptive,
  // otherwise it is a value from 0 to 15 that holds for the whole block.
  int64_t m = adaptive ? 9 : in.Get(4);
  // avg settles near 32 times the mean magnitude, since each step takes off a 32nd and adds the
  // new value. 16384 is the lower bound for m = 9, which suits mean magnitudes from 512 up to
  // 1024.
  int64_t avg = 16384;
  for (uint32_t i = 0; i < n; ++i) {
    // A residual is a sign bit, a quotient as a run of zeros closed by a one, and m low bits. With
    // m = 3 the bits 1 01 101 give quotient 1 and remainder 5, so 8 + 5 = 13, negated to -13.
    const uint32_t negative = in.Get(1);
    uint64_t q = 0;
    while (in.Get(1) == 0) {
      // Bits after the end read as 0, so without this check a stream cut short would keep the loop
      // running forever.
      if (in.Past()) return false;
      ++q;
    }
    // m can fall to -1, where no low bits exist and shifting by m would be undefined; there, as at
    // m = 0, the quotient is the whole value.
    uint64_t v = m >= 1 ? (q << m) | in.Get(static_cast<uint32_t>(m)) : q;
    r[i] = negative ? -static_cast<int32_t>(v) : static_cast<int32_t>(v);
    if (adaptive) {
      // Signed 32-bit comparisons: the bound 2^31 at m = 25 is negative.
      avg = W(avg + static_cast<int64_t>(v) - (avg >> 5));
      const int64_t low = W(int64_t(1) << (m + 5)), high = W(int64_t(1) << (m + 6));
      // m moves by at most one per residual, and the m >= 0 test stops it at -1. From there an avg
      // of 32 or more brings it back to 0.
      if (m >= 0 && avg < low) {
        --m;
      } else if (avg >= high) {
        ++m;
      }
      // At m = 25 the upper bound has wrapped to a negative number, so an avg that is not below
      // 2^30 pushes m to 26 and the stream is refused.
      if (m > 25) return false;
    }
  }
  // Samples before the start of the block count as 0, so the first predictions need no special
  // case.
  auto at = [&](const std::vector<int32_t>& v, int64_t i) -> int64_t { return i < 0 ? 0 : v[i]; };
  if (!linear && fixedIndex < 4) {
    for (uint32_t i = 0; i < n; ++i) {
      const int64_t a = at(s, int64_t(i) - 1), b = at(s, int64_t(i) - 2), c = at(s, int64_t(i) - 3);
      // Each order continues a polynomial through the latest samples, with a the newest. After 4,
      // 9, 16 the third order gives 3 * 16 - 3 * 9 + 4 = 25.
      const int64_t p = fixedIndex == 0 ? 0 : fixedIndex == 1 ? a : fixedIndex == 2 ? 2 * a - b : 3 * a - 3 * b + c;
      s[i] = W(p + r[i]);
    }
  } else if (!linear) {
    // P is the previous sample and D the previous difference. E holds a running error score for
    // each of three predictors, and ring remembers, for each of 16 positions, how much of an older
    // error to take back out.
    int64_t P = 0, D = 0, E[3] = {0, 0, 0}, ring[3][16] = {};
    for (uint32_t i = 0; i < n; ++i) {
      int64_t v;
      // The choice uses only scores from samples already rebuilt, so the stream carries no
      // selector. Ties go to the higher order; at the start all scores are 0 and the second-order
      // branch runs, with P and D still 0.
      if (E[0] < E[1] && E[0] < E[2]) {
        v = r[i];
      } else if (E[1] < E[2]) {
        v = P + r[i];
      } else {
        v = P + D + r[i];
      }
      v = W(v);
      // The error each predictor would have made on this sample, whichever was used, so that all
      // three scores stay comparable.
      const int64_t d[3] = {v, W(v - P), W(W(v - P) - D)};
      for (int k = 0; k < 3; ++k) {
        const int64_t a = d[k] < 0 ? -d[k] : d[k];
        // The old ring value must leave the score before the next line replaces it. With two
        // errors of 8 in one slot, the score first gains 8 and the slot becomes 4; 16 samples
        // later the score gains 4 and the slot becomes 6.
        E[k] = W(E[k] + a - ring[k][i % 16]);
        ring[k][i % 16] = W(ring[k][i % 16] + a) >> 1;
      }
      D = d[1];
      P = v;
      s[i] = static_cast<int32_t>(v);
    }
  } else {
    if (preFilter) {
      // The filter adds half of the previous value as it was read, not as restored, hence the
      // copy. Read values 8, 3 become 8, 7; working in place would feed restored values back in
      // from the third value on.
      std::vector<int32_t> read = r;
      for (uint32_t i = 1; i < n; ++i) r[i] = W(int64_t(read[i]) + (read[i - 1] >> 1));
    }
    for (uint32_t i = 0; i < n; ++i) {
      // The first samples have too little history for the coefficients and are carried as they
      // are.
      if (i < order) {
        s[i] = r[i];
        continue;
      }
      int64_t sum = 0;
      for (uint32_t j = 0; j < order; ++j) sum += int64_t(coef[j]) * s[i - 1 - j];
      // The sum is wrapped to 32 bits before the shift, so a large sum must wrap in the same way
      // on both sides. coef[0] belongs to the newest sample.
      s[i] = W(r[i] + (int64_t(W(sum)) >> shift));
    }
    // Undoes a fixed first stage by adding three quarters of the previous value from before this
    // step, which is why a copy is read. Values 100, 20 become 100, 95.
    std::vector<int32_t> step = s;
    for (uint32_t i = 1; i < n; ++i) s[i] = W(int64_t(step[i]) + (W(3 * int64_t(step[i - 1])) >> 2));
  }
  *out = s;
  return true;
}

// While ok is false the other fields may be partly filled and should not be relied on.
struct Unpacked {
  bool ok = false;
  uint32_t flags = 0;
  Bytes file;
  uint32_t crc = 0;
};

Unpacked Unpack(const Bytes& packed) {
  Unpacked u;
  Bits in(packed);
  // Three 32-bit lengths, then channels, bits and flags at offsets 12 to 14. The last three bytes
  // are not interpreted here but still enter the CRC.
  uint8_t head[18];
  for (uint8_t& b : head) b = static_cast<uint8_t>(in.Get(8));
  auto get32 = [&](int at) {
    return head[at] | (head[at + 1] << 8) | (head[at + 2] << 16) | (static_cast<uint32_t>(head[at + 3]) << 24);
  };
  const int32_t prefix = static_cast<int32_t>(get32(0)), suffix = static_cast<int32_t>(get32(4));
  const uint32_t sampleBytes = get32(8), channels = head[12], bits = head[13];
  // Decorrelation needs exactly two channels and a clear low flag bit. The two mode bits of a
  // block are read either way, but ignored when this is false.
  const bool stereo = channels == 2 && (head[14] & 1) == 0;
  u.flags = head[14];
  for (int32_t i = 0; i < prefix; ++i) u.file.push_back(static_cast<uint8_t>(in.Get(8)));
  if (channels == 0 || channels > 32) return u;
  if (bits == 16) {
    if (sampleBytes % (2 * channels) != 0) return u;
    uint32_t remaining = sampleBytes;
    std::vector<std::vector<int32_t>> s(channels);
    while (remaining >= 2 * channels) {
      const bool explicitLength = in.Get(1) == 1;
      const uint32_t mode = in.Get(2);
      const uint32_t n = explicitLength ? in.Get(13) : 4608;
      // Thirteen bits can say up to 8191, so the length is capped at 4608 here. A block must also
      // fit in what remains, which means a shorter last block has to state its length.
      if (n == 0 || n > 4608 || 2 * channels * n > remaining) return u;
      remaining -= 2 * channels * n;
      // Each channel's samples lie together in the stream, so all are read before any frame is
      // interleaved; the stereo modes need both values of a frame at once.
      for (uint32_t c = 0; c < channels; ++c) {
        if (!ReadChannel(in, n, &s[c])) return u;
      }
      for (uint32_t i = 0; i < n; ++i) {
        for (uint32_t c = 0; c < channels; ++c) {
          int32_t v = s[c][i];
          if (stereo) {
            const int64_t a = s[0][i], b = s[1][i];
            // In mode 3, a is the halved sum and b the difference. Halving drops a bit, but sum
            // and difference have the same parity, so b restores it: for left 7 and right 4, a =
            // 5, b = 3, mid = 11, giving (11 + 3) / 2 = 7 and (11 - 3) / 2 = 4.
            const int64_t mid = 2 * a + (b & 1);
            const int64_t left[4] = {a, a, a + b, (mid + b) >> 1}, right[4] = {b, a - b, a, (mid - b) >> 1};
            v = W(c == 0 ? left[mode] : right[mode]);
          }
          u.file.push_back(static_cast<uint8_t>(v));
          u.file.push_back(static_cast<uint8_t>(v >> 8));
        }
      }
    }
  } else if (bits == 8) {
    std::vector<ByteContextModel> models(channels);
    std::vector<SampleSelector> selectors(channels);
    std::vector<uint32_t> context(channels, 0);
    for (uint32_t c = 0; c < channels; ++c) {
      models[c].Create(4, 2048);
      models[c].Reset();
      selectors[c].Reset();
    }
    TestRangeDecoder decoder(&in);
    uint32_t last = 0;
    for (uint32_t i = 0; i < sampleBytes; ++i) {
      const uint32_t c = i % channels;
      // With two channels the context is the byte just decoded, which belongs to the other
      // channel; otherwise it is the same channel's previous one. What is decoded is a residual,
      // and the selector turns it into the sample.
      const uint32_t r = models[c].DecodeByte(decoder, channels == 2 ? last : context[c]);
      context[c] = last = r;
      u.file.push_back(static_cast<uint8_t>(selectors[c].Step(r)));
    }
    if (decoder.failed) return u;
  } else {
    return u;
  }
  // The suffix follows directly on the last bit read, with no realignment, so after 16-bit blocks
  // it can start in the middle of a byte.
  for (int32_t i = 0; i < suffix; ++i) u.file.push_back(static_cast<uint8_t>(in.Get(8)));
  // The CRC runs over the 18 header bytes and then the restored file, and is not inverted at the
  // end here.
  u.crc = crc32Update(crc32Update(0xFFFFFFFFu, head, sizeof(head)), u.file.data(), u.file.size());
  u.ok = !in.Past();
  return u;
}

// ---- WAV files ----

uint32_t Next(uint32_t* state) {
  *state = *state * 1664525u + 1013904223u;
  // The low bits of a generator modulo 2^32 repeat after short periods, so the lowest eight are
  // dropped.
  return *state >> 8;
}

void Put16(Bytes* b, uint32_t v) {
  b->push_back(static_cast<uint8_t>(v));
  b->push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(Bytes* b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}
void Chunk(Bytes* b, const char* id, const Bytes& body, bool pad = true) {
  b->insert(b->end(), id, id + 4);
  Put32(b, static_cast<uint32_t>(body.size()));
  b->insert(b->end(), body.begin(), body.end());
  // The pad byte that keeps chunks on even offsets is not counted in the size field.
  if (pad && body.size() % 2 == 1) b->push_back(0);
}

Bytes FormatBody(uint32_t tag, uint32_t channels, uint32_t bits, bool extensible = false) {
  Bytes f;
  Put16(&f, extensible ? 0xFFFE : tag);
  Put16(&f, channels);
  Put32(&f, 22050);
  Put32(&f, 22050 * channels * bits / 8);
  Put16(&f, channels * bits / 8);
  Put16(&f, bits);
  if (extensible) {
    static const uint8_t kTail[14] = {0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
    // The extensible form adds the size field and 22 more bytes to the basic 16, for a body of 40.
    // The tag and kTail together make up the 16-byte subformat GUID.
    Put16(&f, 22);
    Put16(&f, bits);
    Put32(&f, 3);
    Put16(&f, tag);
    f.insert(f.end(), kTail, kTail + 14);
  }
  return f;
}

// Where Wave puts the format chunk's body: after the RIFF header and the padded 5-byte list chunk.
const size_t kFormatBody = 12 + 14 + 8;

// A RIFF WAVE file: a list chunk before the format, the samples, and whatever trailer is given.
Bytes Wave(const Bytes& samples, uint32_t channels, uint32_t bits, const Bytes& trailer = Bytes(),
           const Bytes& format = Bytes()) {
  Bytes file = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
  Chunk(&file, "LIST", Bytes{'I', 'N', 'F', 'O', 'x'});
  Chunk(&file, "fmt ", format.empty() ? FormatBody(1, channels, bits) : format);
  // Written without padding, so an odd data chunk is followed directly by whatever the trailer
  // holds.
  Chunk(&file, "data", samples, false);
  file.insert(file.end(), trailer.begin(), trailer.end());
  // The size can be filled in only now that the trailer is in place; it leaves out the first eight
  // bytes of the file.
  const uint32_t riff = static_cast<uint32_t>(file.size() - 8);
  for (int i = 0; i < 4; ++i) file[4 + i] = static_cast<uint8_t>(riff >> (8 * i));
  return file;
}

// Signals of 16-bit frames: sample i of channel c.
using Signal = std::function<int32_t(uint32_t i, uint32_t c)>;

Bytes Samples16(uint32_t frames, uint32_t channels, const Signal& f) {
  Bytes b;
  for (uint32_t i = 0; i < frames; ++i) {
    for (uint32_t c = 0; c < channels; ++c) Put16(&b, static_cast<uint32_t>(std::max(-32768, std::min(32767, f(i, c)))));
  }
  return b;
}

// Depends only on i and c and stays within -1 to 1, so a signal can ask for any sample in any
// order and runs are repeatable.
double Noise(uint32_t i, uint32_t c) {
  uint32_t state = i * 2654435761u + c * 40503u + 17;
  Next(&state);
  return static_cast<double>(Next(&state) % 20001) / 10000.0 - 1.0;
}

struct Encoded {
  MediaPacked packed;
  MediaStats stats;
  Unpacked unpacked;
  uint64_t progressSum = 0;
};

Encoded EncodeFile(const Bytes& file, const MediaLayout& layout, const MediaOptions& options = MediaOptions()) {
  Encoded e;
  // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
  // function that returns one.
  EXPECT_TRUE(EncodeMultimedia(file.data(), file.size(), layout, options, &e.packed,
                               [&](uint64_t n) { e.progressSum += n; }, &e.stats));
  e.unpacked = Unpack(e.packed.bytes);
  return e;
}

// The file comes back from our reader and, as a method-5 entry with the encoder's CRC, from the decoder.
void ExpectRoundTrip(const Bytes& file, const Encoded& e) {
  ASSERT_TRUE(e.unpacked.ok);
  EXPECT_TRUE(e.unpacked.file == file);
  EXPECT_EQ(e.packed.crc, e.unpacked.crc);
  // The progress calls report steps, not totals, so they must add up to the file's length.
  EXPECT_EQ(file.size(), e.progressSum);
  tka_test::MemoryRun run(e.packed.bytes);
  const std::string expected(file.begin(), file.end());
  EntryParams entry = tka_test::MemoryRun::Entry(5, e.packed.bytes.size(), expected);
  // This CRC covers the packed header as well as the contents, so a CRC of the file alone would
  // not match.
  entry.storedCrc = e.packed.crc;
  EXPECT_EQ(static_cast<uint32_t>(Ok), static_cast<uint32_t>(run.Decode(entry)));
  EXPECT_TRUE(run.host.written == expected);
}

void Add(MediaStats* total, const MediaStats& s) {
  total->blocks += s.blocks;
  total->explicitLengthBlocks += s.explicitLengthBlocks;
  for (int i = 0; i < 5; ++i) total->fixedPredictor[i] += s.fixedPredictor[i];
  total->linearPredictor += s.linearPredictor;
  total->preFilter += s.preFilter;
  total->adaptiveCoding += s.adaptiveCoding;
  total->fixedCoding += s.fixedCoding;
  for (int i = 0; i < 4; ++i) total->stereoMode[i] += s.stereoMode[i];
  total->largestOrder = std::max(total->largestOrder, s.largestOrder);
}

TEST(PackerMultimediaTest, SixteenBitSignalsComeBackAndExerciseEveryChoice) {
  struct Case {
    const char* what;
    uint32_t channels;
    uint32_t frames;
    Signal signal;
  };
  const double kPi = 3.14159265358979;
  const Case cases[] = {
      {"silence", 1, 5000, [](uint32_t, uint32_t) { return 0; }},
      {"loud tones", 1, 9216 + 77,
       [&](uint32_t i, uint32_t) { return int32_t(20000 * sin(i * 0.05) + 9000 * sin(i * 0.31) + 40 * Noise(i, 0)); }},
      {"quiet noise", 1, 3000, [](uint32_t i, uint32_t) { return int32_t(3 * Noise(i, 0)); }},
      {"loud noise", 1, 4608, [](uint32_t i, uint32_t) { return int32_t(32000 * Noise(i, 1)); }},
      {"square wave", 1, 6000, [](uint32_t i, uint32_t) { return (i / 37) % 2 ? 12000 : -12000; }},
      {"bursts of noise in silence", 1, 4608 * 2,
       [](uint32_t i, uint32_t) { return (i / 300) % 3 == 0 ? int32_t(25000 * Noise(i, 2)) : 0; }},
      {"ramps and steps", 1, 4608,
       [](uint32_t i, uint32_t) { return (i / 64) % 2 ? int32_t((i % 64) * 300) - 9000 : int32_t((i / 16) % 4) * 5000; }},
      {"triangle wave", 1, 4608, [](uint32_t i, uint32_t) { return int32_t(i % 200 > 100 ? 200 - i % 200 : i % 200) * 200 - 10000; }},
      {"quiet, level and ramp stretches by turns", 1, 4608,
       [](uint32_t i, uint32_t) {
         const double noise = 20 * Noise(i, 11);
         return (i / 96) % 3 == 0 ? int32_t(noise) : (i / 96) % 3 == 1 ? int32_t(12000 + noise) : int32_t(i % 96) * 312 - 15000;
       }},
      {"smoothed noise", 1, 4608,
       [](uint32_t i, uint32_t) {
         double v = 0;
         // For the first three samples i - k wraps to a huge index, which Noise takes like any
         // other.
         for (uint32_t k = 0; k < 4; ++k) v += 4000 * Noise(i - k, 3);
         return int32_t(v);
       }},
      {"stereo, same in both", 2, 4608 + 100,
       [&](uint32_t i, uint32_t) { return int32_t(15000 * sin(i * 0.02) + 300 * Noise(i, 4)); }},
      {"stereo, one silent", 2, 5000,
       [&](uint32_t i, uint32_t c) { return c == 0 ? int32_t(10000 * sin(i * 0.07) + 200 * Noise(i, 5)) : 0; }},
      {"stereo, opposite", 2, 5000,
       [&](uint32_t i, uint32_t c) {
         const int32_t v = int32_t(12000 * sin(i * 0.03) + 500 * Noise(i, 6));
         return c == 0 ? v : -v + int32_t(30 * Noise(i, 7));
       }},
      {"stereo, right a square wave, left noisier", 2, 4608,
       [](uint32_t i, uint32_t c) {
         const int32_t square = (i / 37) % 2 ? 10000 : -10000;
         return c == 1 ? square : square + int32_t(2000 * Noise(i, 12));
       }},
      {"stereo, independent", 2, 4608,
       [&](uint32_t i, uint32_t c) { return int32_t(8000 * sin(i * (0.01 + 0.05 * c) + c) + 3000 * Noise(i, c)); }},
      {"stereo, mostly centred", 2, 4608 * 3,
       [&](uint32_t i, uint32_t c) {
         const double common = 14000 * sin(i * 0.013) * sin(i * 0.0007) + 2500 * Noise(i, 8);
         return int32_t(common + (c == 0 ? 1 : -1) * (900 * sin(i * 0.11) + 150 * Noise(i, 9 + c)));
       }},
      {"three channels", 3, 2000,
       [&](uint32_t i, uint32_t c) { return int32_t(9000 * sin(i * 0.04 * (c + 1)) + 50 * Noise(i, c)); }},
      {"six channels, odd length", 6, 1111, [&](uint32_t i, uint32_t c) { return int32_t(c * 1000 + 700 * Noise(i, c)); }},
      {"32 channels", 32, 300,
       [&](uint32_t i, uint32_t c) { return int32_t(3000 * sin(i * kPi / (c + 3)) + 20 * Noise(i, c)); }},
      {"full-scale extremes", 2, 2000, [](uint32_t i, uint32_t c) { return (i + c) % 3 == 0 ? 32767 : -32768; }},
  };
  MediaStats total;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes samples = Samples16(c.frames, c.channels, c.signal);
    // The one-byte trailer gives the suffix something to carry behind the bit-packed samples.
    const Bytes file = Wave(samples, c.channels, 16, Bytes{'x'});
    MediaLayout layout;
    ASSERT_TRUE(FindMediaLayout(file.data(), file.size(), &layout));
    const Encoded e = EncodeFile(file, layout);
    ExpectRoundTrip(file, e);
    Add(&total, e.stats);
    // Block lengths from the estimates alone: another set of choices, as valid.
    MediaOptions estimated;
    estimated.exactSplits = false;
    const Encoded rough = EncodeFile(file, layout, estimated);
    ExpectRoundTrip(file, rough);
    Add(&total, rough.stats);
    if (strcmp(c.what, "silence") == 0) {
      // Two bits a sample is the floor of this format; the encoder reaches it.
      EXPECT_LT(e.packed.bytes.size(), file.size() / 8 + 120);
    }
  }
  // Totals over all signals and both ways of splitting: no single signal has to trigger every
  // choice, but together they must.
  for (uint32_t i = 0; i < 5; ++i) EXPECT_GT(total.fixedPredictor[i], 0u) << "fixed predictor " << i;
  for (uint32_t i = 0; i < 4; ++i) EXPECT_GT(total.stereoMode[i], 0u) << "stereo mode " << i;
  EXPECT_GT(total.linearPredictor, 0u);
  EXPECT_GT(total.preFilter, 0u);
  EXPECT_GT(total.adaptiveCoding, 0u);
  EXPECT_GT(total.fixedCoding, 0u);
  EXPECT_GT(total.explicitLengthBlocks, 0u);
  EXPECT_GT(total.blocks, total.explicitLengthBlocks);
  EXPECT_GT(total.largestOrder, 4u);
}

TEST(PackerMultimediaTest, StereoOffAndFixedBlocksStillRoundTrip) {
  const Bytes samples = Samples16(7000, 2, [](uint32_t i, uint32_t c) {
    return int32_t(9000 * sin(i * 0.02) + (c ? 300 : -200) * Noise(i, c));
  });
  const Bytes file = Wave(samples, 2, 16);
  MediaLayout layout;
  ASSERT_TRUE(FindMediaLayout(file.data(), file.size(), &layout));
  MediaOptions options;
  options.stereo = false;
  options.variableBlocks = false;
  const Encoded e = EncodeFile(file, layout, options);
  ExpectRoundTrip(file, e);
  // The low flag bit is set when decorrelation is off, and no other flag is.
  EXPECT_EQ(1u, e.unpacked.flags);
  EXPECT_EQ(e.stats.stereoMode[1] + e.stats.stereoMode[2] + e.stats.stereoMode[3], 0u);
  // 7000 frames make one block of 4608 and one of 2392.
  EXPECT_EQ(2u, e.stats.blocks);
  // With decorrelation off the same samples cost more than with it.
  const Encoded joint = EncodeFile(file, layout);
  ExpectRoundTrip(file, joint);
  EXPECT_LT(joint.packed.bytes.size(), e.packed.bytes.size());
}

TEST(PackerMultimediaTest, EightBitLayoutsComeBack) {
  struct Case {
    const char* what;
    uint32_t channels;
    uint32_t frames;
  };
  const Case cases[] = {
      {"mono, past several predictor switches", 1, 4000},
      {"two channels, shared context", 2, 3001},
      {"three channels", 3, 1000},
      {"six channels", 6, 577},
      {"32 channels", 32, 40},
      {"one frame", 1, 1},
      // The encoder works through the samples in stretches of 2^14 frames.
      {"mono, over several stretches", 1, 40000},
      {"two channels, over a stretch's end", 2, 17000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes samples;
    for (uint32_t i = 0; i < c.frames; ++i) {
      for (uint32_t ch = 0; ch < c.channels; ++ch) {
        // A tone, then a ramp (where a higher predictor wins), then noise.
        double v = i < c.frames / 3 ? 100 * sin(i * 0.05 + ch) : i < 2 * c.frames / 3 ? (i * 3 + ch) % 200 - 100.0
                                                                                      : 120 * Noise(i, ch);
        // Unsigned 8-bit samples centre on 128; with swings of at most 120 they stay between 8 and
        // 248 and never wrap.
        samples.push_back(static_cast<uint8_t>(128 + int(v)));
      }
    }
    const Bytes file = Wave(samples, c.channels, 8, Bytes{'L', 'I', 'S', 'T', 1, 0, 0, 0, 'z'});
    MediaLayout layout;
    ASSERT_TRUE(FindMediaLayout(file.data(), file.size(), &layout));
    ExpectRoundTrip(file, EncodeFile(file, layout));
  }
}

TEST(PackerMultimediaTest, NoSamplesKeepsPrefixAndSuffix) {
  for (uint32_t bits : {8u, 16u}) {
    SCOPED_TRACE(bits);
    const Bytes file = {'p', 'r', 'e', 'f', 'i', 'x', 's', 'u', 'f'};
    // The fields are prefix length, sample bytes, channels and bits. Six bytes of prefix and no
    // samples leave the last three as suffix, and since the layout is given by hand the file need
    // not be a WAV.
    const MediaLayout layout = {6, 0, 2, bits};
    const Encoded e = EncodeFile(file, layout);
    ExpectRoundTrip(file, e);
  }
  // The whole file as prefix, and nothing at all.
  const Bytes file(100, 7);
  ExpectRoundTrip(file, EncodeFile(file, MediaLayout{100, 0, 1, 16}));
  ExpectRoundTrip(Bytes(), EncodeFile(Bytes(), MediaLayout{0, 0, 1, 8}));
}

TEST(PackerMultimediaTest, RejectsLayoutsTheStreamCannotCarry) {
  const Bytes file(64, 0);
  // In the last two, 62 bytes are seven frames of 8 with 6 left over, and 10 + 60 runs past the 64
  // bytes there are.
  const MediaLayout bad[] = {
      {0, 64, 0, 16},   // no channels
      {0, 64, 33, 8},   // too many
      {0, 64, 1, 24},   // 24-bit
      {0, 62, 4, 16},   // not whole frames
      {10, 60, 1, 8},   // past the end of the file
  };
  for (const MediaLayout& layout : bad) {
    MediaPacked packed;
    EXPECT_FALSE(EncodeMultimedia(file.data(), file.size(), layout, &packed));
  }
}

TEST(PackerMultimediaTest, FindMediaLayoutTakesPcmWaveOnly) {
  const Bytes eight(100, 0x80);
  const Bytes extensible = Wave(Bytes(400, 0), 2, 16, Bytes(), FormatBody(1, 2, 16, true));
  Bytes floatExtensible = Wave(Bytes(400, 0), 2, 16, Bytes(), FormatBody(3, 2, 16, true));
  Bytes foreignGuid = extensible;
  foreignGuid[kFormatBody + 39] ^= 1;  // the last byte of the subformat GUID
  Bytes misaligned = FormatBody(1, 2, 8);
  // Offset 12 follows the tag, channels, rate and byte rate. Two 8-bit channels need an alignment
  // of 2, so 3 contradicts them.
  misaligned[12] = 3;  // block align
  Bytes cut = Wave(Bytes(1000, 0), 2, 16);
  // The chunk still claims 1000 bytes while 995 are there; whole 4-byte frames bring the expected
  // sample length down to 992.
  cut.resize(cut.size() - 5);  // data chunk cut short inside a frame
  struct Case {
    const char* what;
    Bytes file;
    bool found;
    uint64_t prefix, sampleBytes;
    uint32_t channels, bits;
  };
  // The prefix of 58 is 12 for the RIFF header, 14 for the list chunk, 8 + 16 for the format and 8
  // for the data chunk's header. The 40-byte extensible format makes it 82.
  const Case cases[] = {
      {"8-bit mono", Wave(eight, 1, 8), true, 58, 100, 1, 8},
      {"odd byte of the data chunk goes to the suffix", Wave(Bytes(101, 0), 2, 8, Bytes{0}), true, 58, 100, 2, 8},
      {"16-bit, 32 channels", Wave(Bytes(640, 0), 32, 16), true, 58, 640, 32, 16},
      {"extensible PCM", extensible, true, 82, 400, 2, 16},
      {"cut short", cut, true, 58, 992, 2, 16},
      {"empty data chunk", Wave(Bytes(), 1, 16), true, 58, 0, 1, 16},
      {"33 channels", Wave(Bytes(660, 0), 33, 16), false, 0, 0, 0, 0},
      {"24-bit", Wave(Bytes(300, 0), 1, 24), false, 0, 0, 0, 0},
      {"float", Wave(Bytes(400, 0), 1, 32, Bytes(), FormatBody(3, 1, 32)), false, 0, 0, 0, 0},
      {"extensible float", floatExtensible, false, 0, 0, 0, 0},
      {"extensible with a foreign GUID", foreignGuid, false, 0, 0, 0, 0},
      {"block align that does not fit", Wave(Bytes(100, 0), 2, 8, Bytes(), misaligned), false, 0, 0, 0, 0},
      {"not RIFF", Bytes(100, 'R'), false, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MediaLayout layout;
    ASSERT_EQ(c.found, FindMediaLayout(c.file.data(), c.file.size(), &layout));
    if (!c.found) continue;
    EXPECT_EQ(c.prefix, layout.prefixLength);
    EXPECT_EQ(c.sampleBytes, layout.sampleBytes);
    EXPECT_EQ(c.channels, layout.channels);
    EXPECT_EQ(c.bits, layout.bitsPerSample);
  }
}

}  // namespace
}  // namespace tka
