// Writes starting inputs for fuzz_range_lz and fuzz_ppm: valid method-7 or method-6 entries in the targets'
// input form (settings, then the packed data of one or two entries).
// Method 7: the steps are chosen at random among every kind the format has (literals, new matches over
// the distance slots the window allows, repeat kinds 0-5, lengths up to the escape's longest), or come
// from a greedy pass over text-like data, or from the packer's own encoder (the steps its parse picks:
// long matches, repeats after literals, the last repeat again); entries come alone or in pairs, the second
// solid or new, with and without filter headers of each kind.
// Method 6: the packer's encoder at orders from 2 to 255 and memories from 1 to 16 MiB, on text, on
// bytes of few or all values and on runs; pairs continue the model or start a new one (of the same or
// another memory size); entries of 1 MiB models hundreds of KiB long restart their model.
// Method 5: the packer's encoder on WAV files of many shapes (see MakeMediaSeeds).
// Usage: make_range_coded_seeds 5|6|7 OUTDIR (fuzz/build.sh builds it, fuzz/run.sh runs it on an empty
// corpus).
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "codec/filter_header.h"
#include "codec/multimedia_format.h"
#include "codec/output_stage.h"
#include "fuzz/range_coded_input.h"
#include "packer/bit_writer.h"
#include "packer/filter_forward.h"
#include "packer/multimedia_encoder.h"
#include "packer/ppm_encoder.h"
#include "packer/range_encoder.h"
#include "packer/range_lz_encoder.h"
#include "platform/crc32.h"
#include "tests/range_lz_stream.h"

namespace {

using tka_test::RangeLzStream;

const uint32_t kLargestEntry = fuzz::kRangeCodedLargestEntry;

struct Random {
  uint32_t state;
  uint32_t Next() {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  }
  uint32_t Below(uint32_t n) { return n == 0 ? 0 : Next() % n; }
};

uint32_t RandomLength(Random& r, uint32_t most) {
  uint32_t length;
  switch (r.Below(8)) {
    case 0: case 1: case 2: length = 2 + r.Below(8); break;    // slots 0-3
    case 3: case 4: length = 10 + r.Below(247); break;         // slots 4-8
    case 5: length = 257 + r.Below(3); break;                  // the escape's first values
    case 6: length = 257 + r.Below(2000); break;
    default: length = 257 + r.Below(tka::kRlzLongestLength - 256); break;
  }
  return length < most ? length : most;
}

// A distance of a random slot among those the held bytes reach.
uint32_t RandomDistance(Random& r, uint32_t held) {
  uint32_t slots = 0;
  while (slots < tka::kRlzDistanceSlots && tka::RlzDistanceBase(slots) < held) ++slots;
  const uint32_t slot = r.Below(slots);
  uint32_t raw = tka::RlzDistanceBase(slot) + r.Below(1u << tka::RlzDistanceExtraBits(slot));
  if (raw >= held) raw = held - 1;
  return raw + 1;
}

// Steps of every kind until about `target` bytes are made.
void RandomSteps(RangeLzStream& w, Random& r, uint32_t target, bool fewSymbols) {
  const size_t start = w.MadeSize();
  w.Literal(static_cast<uint8_t>('a' + r.Below(26)));
  while (w.MadeSize() - start < target) {
    const uint32_t left = target - static_cast<uint32_t>(w.MadeSize() - start);
    const uint32_t kind = r.Below(20);
    bool done = false;
    if (left >= 2 && w.Held() > 0) {
      if (kind < 5) {
        done = w.Match(RandomLength(r, left), RandomDistance(r, w.Held()));
      } else if (kind < 10) {
        done = w.Repeat(r.Below(4), RandomLength(r, left));
      } else if (kind < 12) {
        done = w.ShortRepeat();
      } else if (kind < 14 && w.LastRepeatLength() <= left) {
        done = w.LastRepeat();
      }
    }
    if (!done) w.Literal(static_cast<uint8_t>(fewSymbols ? 'a' + r.Below(4) : r.Below(256)));
  }
}

std::string Text(Random& r, size_t size) {
  static const char* const kWords[] = {"the ", "window ", "of ", "a ", "solid ", "entry ", "holds ", "bytes ",
                                       "\n", "model ", "slot ", "range ", "0123 ", "match "};
  std::string out;
  while (out.size() < size) {
    out += kWords[r.Below(14)];
    if (r.Below(30) == 0) out += static_cast<char>(r.Below(256));
  }
  out.resize(size);
  return out;
}

std::vector<uint8_t> RandomFilterHeader(Random& r) {
  tka::FilterHeader h;
  memset(&h, 0, sizeof(h));
  switch (r.Below(5)) {
    case 0: h.flags = tka::kFilterCallTransform; break;
    case 1: h.flags = tka::kFilterBlock; break;
    case 2: h.flags = tka::kFilterPixel; break;
    case 3: h.flags = tka::kFilterBlock | tka::kFilterCallTransform; break;
    default: h.flags = tka::kFilterPixel | tka::kFilterCallTransform; break;
  }
  h.blockKind = r.Below(3);
  h.blockChannels = 1 + r.Below(4);
  h.blockStart = r.Below(4) == 0 ? 0 : r.Below(5000);
  h.pixelStart = r.Below(4) == 0 ? 0 : r.Below(5000);
  h.width = 1 + r.Below(300);
  h.step = 1 + r.Below(128);
  h.maxInterval = h.step + r.Below(2000);
  h.grow = r.Below(2);
  return tka::WriteFilterHeader(h);
}

const char kMaker[] = "make_range_coded_seeds";

int MakeRangeLzSeeds(const char* folder) {
  Random r = {2024};
  int written = 0;
  for (uint32_t n = 0; n < 60; ++n) {
    const uint32_t exponent = n % 6;
    const uint32_t window = 32768u << exponent;
    const bool two = n % 3 != 0;
    const bool secondNew = two && n % 7 == 0;
    const bool filtered[2] = {n % 4 == 1, two && n % 5 == 2};
    // Mostly short entries (fast inputs), some that wrap the smaller windows.
    uint32_t targets[2];
    for (uint32_t& t : targets) {
      t = r.Below(4) == 0 ? 20000 + r.Below(kLargestEntry - 20000) : 50 + r.Below(4000);
    }
    RangeLzStream w;
    if (!w.created) return 1;
    std::vector<uint8_t> packed[2];
    std::string madeBytes[2];
    uint32_t made[2] = {0, 0};
    for (int e = 0; e < (two ? 2 : 1); ++e) {
      w.StartEntry(e == 1 && !secondNew, window, filtered[e] ? RandomFilterHeader(r) : std::vector<uint8_t>());
      if (n % 4 == 3) {
        w.Pack(Text(r, targets[e]));
      } else {
        RandomSteps(w, r, targets[e], n % 2 == 0);
      }
      const size_t size = w.MadeSize();
      if (size > kLargestEntry) return 1;  // the steps keep to their target
      made[e] = static_cast<uint32_t>(size);
      madeBytes[e] = w.Made();
      packed[e] = w.EndEntry();
    }
    if (!fuzz::WriteRangeCodedSeed(kMaker, 7, folder, n, exponent, two, secondNew, filtered, made, madeBytes,
                                   packed)) {
      return 1;
    }
    ++written;
  }
  // Entries of the packer's encoder: text, and the random steps' bytes re-packed by it; pairs are solid.
  for (uint32_t n = 60; n < 72; ++n) {
    const uint32_t exponent = n % 6;
    const bool two = n % 3 != 0;
    const bool filtered[2] = {false, false};
    std::string madeBytes[2];
    std::vector<uint8_t> packed[2];
    uint32_t made[2] = {0, 0};
    tka::RangeLzEncoder encoder(exponent);
    for (int e = 0; e < (two ? 2 : 1); ++e) {
      const uint32_t target = r.Below(3) == 0 ? 20000 + r.Below(100000) : 200 + r.Below(6000);
      if (n % 2 == 0) {
        madeBytes[e] = Text(r, target);
      } else {
        RangeLzStream w;
        if (!w.created) return 1;
        w.StartEntry(false, 32768u << exponent, std::vector<uint8_t>());
        RandomSteps(w, r, target, n % 4 == 1);
        madeBytes[e] = w.Made();
        if (madeBytes[e].size() > kLargestEntry) madeBytes[e].resize(kLargestEntry);
      }
      made[e] = static_cast<uint32_t>(madeBytes[e].size());
      std::vector<uint8_t> stream;
      if (!encoder.EncodeNext(reinterpret_cast<const uint8_t*>(madeBytes[e].data()), madeBytes[e].size(), &stream)) {
        return 1;
      }
      packed[e] = tka::RangeEncoder::WordOrder(stream);
    }
    if (!fuzz::WriteRangeCodedSeed(kMaker, 7, folder, n, exponent, two, false, filtered, made, madeBytes, packed)) {
      return 1;
    }
    ++written;
  }
  printf("%d seeds in %s\n", written, folder);
  return 0;
}

// Bytes for the text model: text, few symbols, all symbols, or long runs of one byte.
std::string ModelData(Random& r, uint32_t kind, size_t size) {
  if (kind == 0) return Text(r, size);
  std::string out(size, '\0');
  for (size_t i = 0; i < size; ++i) {
    switch (kind) {
      case 1: out[i] = static_cast<char>('a' + r.Below(3)); break;
      case 2: out[i] = static_cast<char>(r.Below(256)); break;
      default: out[i] = i > 0 && r.Below(64) != 0 ? out[i - 1] : static_cast<char>(r.Below(256)); break;
    }
  }
  return out;
}

int MakePpmSeeds(const char* folder) {
  static const uint32_t kOrders[] = {2, 3, 4, 6, 8, 16, 32, 64, 255};
  static const uint32_t kMemories[] = {1, 2, 4, 16};
  Random r = {1966};
  int written = 0;
  for (uint32_t n = 0; n < 48; ++n) {
    const bool two = n % 3 != 0;
    const bool secondNew = two && n % 5 == 0;
    const bool filtered[2] = {n % 4 == 1, two && n % 7 == 2};
    tka::PpmEncoder encoder;
    tka::PpmParams params = {kOrders[n % 9], kMemories[n % 4]};
    std::string madeBytes[2];
    std::vector<uint8_t> packed[2];
    uint32_t made[2] = {0, 0};
    for (int e = 0; e < (two ? 2 : 1); ++e) {
      // Mostly short entries (fast inputs); some long enough to fill a small model.
      const uint32_t size = r.Below(5) == 0 ? 60000 + r.Below(kLargestEntry - 60000) : 1 + r.Below(5000);
      madeBytes[e] = ModelData(r, (n + e) % 4, size);
      made[e] = size;
      if (e == 1 && secondNew) params = {kOrders[r.Below(9)], kMemories[r.Below(4)]};
      std::vector<uint8_t> stream;
      if (!encoder.Encode(reinterpret_cast<const uint8_t*>(madeBytes[e].data()), size, e == 1 && !secondNew,
                          params, &stream)) {
        return 1;
      }
      const std::vector<uint8_t> words = tka::RangeEncoder::WordOrder(stream);
      if (!filtered[e]) {
        packed[e] = words;
        continue;
      }
      // The filter header goes through the bit reader byte by byte; the coder's words follow it bit for bit.
      tka::BitWriter writer;
      for (uint8_t b : RandomFilterHeader(r)) writer.Put(b, 8);
      for (size_t i = 0; i + 4 <= words.size(); i += 4) {
        writer.Put(static_cast<uint32_t>(words[i]) | (static_cast<uint32_t>(words[i + 1]) << 8) |
                       (static_cast<uint32_t>(words[i + 2]) << 16) | (static_cast<uint32_t>(words[i + 3]) << 24),
                   32);
      }
      writer.AppendTo(&packed[e]);
    }
    if (!fuzz::WriteRangeCodedSeed(kMaker, 6, folder, n, 0, two, secondNew, filtered, made, madeBytes, packed)) {
      return 1;
    }
    ++written;
  }
  printf("%d seeds in %s\n", written, folder);
  return 0;
}

// A RIFF WAVE file of the given shape: sample data of mixed kinds (tones, noise, silence, steps), the odd
// trailing byte and a chunk after the samples now and then.
std::string WaveFile(Random& r, uint32_t channels, uint32_t bits, uint32_t frames) {
  const uint32_t align = channels * bits / 8;
  std::string data;
  const uint32_t kind = r.Below(4);
  for (uint32_t i = 0; i < frames; ++i) {
    for (uint32_t c = 0; c < channels; ++c) {
      int32_t v;
      switch (kind) {
        case 0: v = static_cast<int32_t>((i * (7 + c) % 200) * 100) - 10000; break;
        case 1: v = static_cast<int32_t>(r.Below(65536)) - 32768; break;
        case 2: v = (i / 300) % 2 == 0 ? 0 : static_cast<int32_t>(r.Below(64)) - 32; break;
        default: v = ((i / 50) % 2 == 0 ? 9000 : -9000) + static_cast<int32_t>(r.Below(16)); break;
      }
      if (bits == 8) {
        data.push_back(static_cast<char>(128 + (v >> 8)));
      } else {
        data.push_back(static_cast<char>(v & 0xFF));
        data.push_back(static_cast<char>((v >> 8) & 0xFF));
      }
    }
  }
  if (r.Below(4) == 0) data.push_back('\x5A');
  auto put32 = [](std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
  };
  auto put16 = [](std::string& s, uint32_t v) {
    s.push_back(static_cast<char>(v & 0xFF));
    s.push_back(static_cast<char>(v >> 8));
  };
  std::string body = "WAVEfmt ";
  put32(body, 16);
  put16(body, 1);
  put16(body, channels);
  put32(body, 22050);
  put32(body, 22050 * align);
  put16(body, align);
  put16(body, bits);
  body += "data";
  put32(body, static_cast<uint32_t>(data.size()));
  body += data;
  if (data.size() % 2 != 0) body.push_back('\0');
  if (r.Below(3) == 0) body += std::string("LIST\x04\0\0\0INFO", 12);
  std::string file = "RIFF";
  put32(file, static_cast<uint32_t>(body.size()));
  return file + body;
}

// Method 5: the packer's encoder on WAV files of 1 to 32 channels, 8 and 16 bits, of every kind of signal;
// pairs make the decoder reuse and grow its channel slots and switch between the sample widths.
int MakeMediaSeeds(const char* folder) {
  static const uint32_t kChannels[] = {1, 2, 3, 2, 1, 6, 32, 2};
  Random r = {1975};
  int written = 0;
  for (uint32_t n = 0; n < 48; ++n) {
    const bool two = n % 3 != 0;
    const bool filtered[2] = {false, false};
    std::string madeBytes[2];
    std::vector<uint8_t> packed[2];
    uint32_t made[2] = {0, 0};
    for (int e = 0; e < (two ? 2 : 1); ++e) {
      const uint32_t channels = kChannels[(n + 3 * e) % 8];
      const uint32_t bits = (n + e) % 3 == 0 ? 8 : 16;
      const uint32_t most = (kLargestEntry - 200) / (channels * bits / 8);
      const uint32_t frames = r.Below(5) == 0 ? r.Below(most) : r.Below(most / 16 + 1);
      const std::string file = WaveFile(r, channels, bits, frames);
      tka::MediaLayout layout;
      tka::MediaPacked media;
      const uint8_t* bytes = reinterpret_cast<const uint8_t*>(file.data());
      if (!tka::FindMediaLayout(bytes, file.size(), &layout) ||
          !tka::EncodeMultimedia(bytes, file.size(), layout, &media)) {
        fprintf(stderr, "%s: seed %u: the encoder refused a WAV file\n", kMaker, n);
        return 1;
      }
      // The CRC the decoder checks covers the header as it reads it (each word's bytes from the top).
      std::string header;
      for (uint32_t k = 0; k < tka::kMediaHeaderSize; ++k) {
        header.push_back(static_cast<char>(media.bytes[4 * (k / 4) + 3 - k % 4]));
      }
      madeBytes[e] = header + file;
      made[e] = static_cast<uint32_t>(file.size() == 0 ? 1 : file.size());
      packed[e] = media.bytes;
    }
    if (!fuzz::WriteRangeCodedSeed(kMaker, 5, folder, n, 0, two, false, filtered, made, madeBytes, packed)) {
      return 1;
    }
    ++written;
  }
  printf("%d seeds in %s\n", written, folder);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || (strcmp(argv[1], "5") != 0 && strcmp(argv[1], "6") != 0 && strcmp(argv[1], "7") != 0)) {
    fprintf(stderr, "usage: %s 5|6|7 OUTDIR\n", argv[0]);
    return 2;
  }
  if (argv[1][0] == '5') return MakeMediaSeeds(argv[2]);
  return argv[1][0] == '6' ? MakePpmSeeds(argv[2]) : MakeRangeLzSeeds(argv[2]);
}
