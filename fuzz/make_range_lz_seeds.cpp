// Writes starting inputs for fuzz_range_lz: valid method-7 entries in the target's input form (settings,
// then the packed data of one or two entries). The steps are chosen at random among every kind the
// format has (literals, new matches over the distance slots the window allows, repeat kinds 0-5, lengths
// up to the escape's longest), or come from a greedy pass over text-like data, or from the packer's own
// encoder (the steps its parse picks: long matches, repeats after literals, the last repeat again);
// entries come alone or in pairs, the second solid or new, with and without filter headers of each kind.
// Usage: make_range_lz_seeds OUTDIR (fuzz/build.sh builds it, fuzz/run.sh runs it on an empty corpus).
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "codec/filter_header.h"
#include "codec/output_stage.h"
#include "fuzz/range_lz_input.h"
#include "packer/filter_forward.h"
#include "packer/range_encoder.h"
#include "packer/range_lz_encoder.h"
#include "platform/crc32.h"
#include "tests/range_lz_stream.h"

namespace {

using tka_test::RangeLzStream;

const uint32_t kLargestEntry = fuzz::kRangeLzLargestEntry;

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

void Put24(std::vector<uint8_t>& out, size_t offset, uint32_t value) {
  for (int i = 0; i < 3; ++i) out[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

// Writes seed n in the target's input form after checking that it decodes: entries without a filter
// header to their bytes; filtered ones (whose delivered bytes the filters change) at least without a fault.
bool WriteSeed(const char* folder, uint32_t n, uint32_t exponent, bool two, bool secondNew, const bool filtered[2],
               const uint32_t made[2], const std::string madeBytes[2], const std::vector<uint8_t> packed[2]) {
  std::vector<uint8_t> input(fuzz::kRangeLzSettings, 0);
  input[0] = static_cast<uint8_t>(exponent | (filtered[0] ? 0x08 : 0) | (two ? 0x10 : 0) |
                                  (filtered[1] ? 0x20 : 0) | (secondNew ? 0x40 : 0));
  Put24(input, 1, made[0] - 1);
  if (two) Put24(input, 4, made[1] - 1);
  Put24(input, 7, static_cast<uint32_t>(packed[0].size()));
  input.insert(input.end(), packed[0].begin(), packed[0].end());
  input.insert(input.end(), packed[1].begin(), packed[1].end());
  uint32_t crcs[2];
  for (int e = 0; e < 2; ++e) crcs[e] = tka::crc32Update(0xFFFFFFFFu, madeBytes[e].data(), madeBytes[e].size());
  uint32_t results[2];
  fuzz::DecodeRangeLzInput(input.data(), input.size(), crcs, results);
  for (int e = 0; e < (two ? 2 : 1); ++e) {
    if (results[e] != 0 && !(filtered[e] && results[e] == tka::CrcError)) {
      fprintf(stderr, "make_range_lz_seeds: entry %d of seed %u: result %u\n", e, n, results[e]);
      return false;
    }
  }
  char path[4096];
  snprintf(path, sizeof(path), "%s/seed%03u", folder, n);
  FILE* f = fopen(path, "wb");
  if (f == nullptr || fwrite(input.data(), 1, input.size(), f) != input.size() || fclose(f) != 0) {
    fprintf(stderr, "make_range_lz_seeds: cannot write %s\n", path);
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s OUTDIR\n", argv[0]);
    return 2;
  }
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
    if (!WriteSeed(argv[1], n, exponent, two, secondNew, filtered, made, madeBytes, packed)) return 1;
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
    if (!WriteSeed(argv[1], n, exponent, two, false, filtered, made, madeBytes, packed)) return 1;
    ++written;
  }
  printf("%d seeds in %s\n", written, argv[1]);
  return 0;
}
