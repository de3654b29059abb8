// The decoder of method 7 on streams written symbol by symbol from the format's rules (not by a packer):
// every decision, literal, length and distance is coded here by hand with the decoder's own model
// classes, and the output the steps must make is worked out by copying within the expected bytes.
#include <gtest/gtest.h>

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "codec/range_lz_decoder.h"
#include "codec/range_lz_format.h"
#include "codec/range_lz_models.h"
#include "packer/range_encoder.h"
#include "tests/decode_helper.h"

namespace tka {
namespace {

using tka_test::MemoryRun;

// Writes the entries of one run. The caller names every step with what it must make: the context byte
// of a literal, and the distance a repeat kind stands for (worked out by hand from the history).
class StreamWriter {
 public:
  StreamWriter() : models(new RangeLzModels), encoder(&stream) { EXPECT_TRUE(models->Create()); }

  // Position mod 4 left out of the isMatch choice: a wrong stream, for the test that shows it matters.
  bool ignorePosition = false;

  void StartEntry(bool solid) {
    if (!solid) models->Reset();
    state = prevState = 0;
    position = 0;
    entryStart = out.size();
    stream.clear();
    encoder.Start();
  }
  // The packed data of the entry and the bytes it must make.
  std::vector<uint8_t> EndEntry() {
    encoder.Flush();
    return RangeEncoder::WordOrder(stream);
  }
  std::string Made() const { return out.substr(entryStart); }
  // The byte `distance` back from the end of what was made: a literal's context after a match.
  char Back(uint32_t distance) const { return out[out.size() - distance]; }

  void Literal(char byte, char context) {
    IsMatch(0);
    encoder.EncodeByte(state == 0 ? models->literalsA : models->literalsB, static_cast<uint8_t>(context),
                       static_cast<uint8_t>(byte));
    out += byte;
    Step(0, 1);
  }
  void Literals(const std::string& bytes, char context) {
    for (char c : bytes) {
      Literal(c, context);
      context = c;
    }
  }
  void Match(uint32_t length, uint32_t distance) {
    IsMatch(1);
    encoder.EncodeBit(models->isRep[4 * prevState + state], 0);
    Length(models->matchLength, length);
    Distance(length, distance - 1);
    Copy(length, distance);
    Step(1, length);
  }
  void Repeat(uint32_t kind, uint32_t length, uint32_t distance) {
    RepKind(kind);
    Length(models->repLength, length);
    Copy(length, distance);
    Step(2, length);
  }
  void ShortRepeat(uint32_t distance) {
    RepKind(4);
    Copy(1, distance);
    Step(3, 1);
  }
  void LastRepeat(uint32_t length, uint32_t distance) {
    RepKind(5);
    Copy(length, distance);
    Step(2, length);
  }

  std::unique_ptr<RangeLzModels> models;
  std::string out;  // everything the run made

 private:
  void IsMatch(uint32_t bit) {
    const uint32_t index = 16 * prevState + 4 * state + (ignorePosition ? 0 : position % 4);
    encoder.EncodeBit(models->isMatch[index], bit);
  }
  void RepKind(uint32_t kind) {
    IsMatch(1);
    encoder.EncodeBit(models->isRep[4 * prevState + state], 1);
    encoder.EncodeSymbol(models->repKind[state], kind);
  }
  // Slots 0-1 stand for 2 and 3; slot k >= 2 for base + offset; 257 and more: slot 8, offset 127, 14 bits.
  void Length(RangeLzModels::LengthModels& m, uint32_t length) {
    static const uint32_t kBase[] = {2, 3, 4, 6, 10, 18, 34, 66, 130};
    if (length >= 257) {
      encoder.EncodeSymbol(m.slot[state], 8);
      encoder.EncodeSymbol(m.offset[state][6], 127);
      encoder.DirectBits(length - 257, 14);
      return;
    }
    uint32_t slot = 8;
    while (kBase[slot] > length) --slot;
    encoder.EncodeSymbol(m.slot[state], slot);
    if (slot >= 2) encoder.EncodeSymbol(m.offset[state][slot - 2], length - kBase[slot]);
  }
  void Distance(uint32_t length, uint32_t raw) {
    FrequencyModel& slots = models->distanceSlot[length >= 5 ? 3 : length - 2];
    if (raw < 4) {
      encoder.EncodeSymbol(slots, raw);
      return;
    }
    uint32_t top = 31;
    while ((raw >> top) == 0) --top;
    const uint32_t n = top - 1;
    encoder.EncodeSymbol(slots, 2 * top + ((raw >> n) & 1));
    const uint32_t extra = raw & ((1u << n) - 1);
    if (n < 4) {
      encoder.DirectBits(extra, static_cast<int>(n));
    } else {
      encoder.DirectBits(extra >> 4, static_cast<int>(n - 4));
      encoder.EncodeSymbol(models->distanceLowBits, extra & 15);
    }
  }
  void Copy(uint32_t length, uint32_t distance) {
    for (uint32_t i = 0; i < length; ++i) out += out[out.size() - distance];
  }
  void Step(uint32_t next, uint32_t length) {
    prevState = state;
    state = next;
    position += length;
  }

  std::vector<uint8_t> stream;
  RangeEncoder encoder;
  uint32_t state = 0;
  uint32_t prevState = 0;
  uint64_t position = 0;
  size_t entryStart = 0;
};

// One entry, non-solid, through the method dispatch: the result; `written` gets what it delivered.
uint32_t DecodeOne(const std::vector<uint8_t>& packed, const std::string& expected, std::string* written,
                   uint32_t exponent = 0) {
  MemoryRun run(packed);
  uint32_t result = run.Decode(MemoryRun::Entry(7, packed.size(), expected, exponent));
  *written = run.host.written;
  return result;
}

// The decoder itself on one run's packed data, without the dispatch's CRC verdict over its code.
struct DirectRun : MemoryRun {
  std::unique_ptr<RangeLzDecoder> decoder;

  explicit DirectRun(const std::vector<uint8_t>& packed) : MemoryRun(packed), decoder(new RangeLzDecoder(&host, &input)) {
    EXPECT_TRUE(decoder->Create());
  }
  // The next entry of `packedSize` bytes: its result; host.written holds what it delivered.
  uint32_t Entry(uint64_t packedSize, uint64_t unpackedSize, bool solid, uint32_t windowSize = 32768) {
    host.result = Ok;
    host.written.clear();
    host.streamState.unpackedSize = host.streamState.writeLeft = static_cast<int64_t>(unpackedSize);
    source.StartEntry(packedSize);
    decoder->DecodeEntry(0, solid, windowSize);
    return host.result;
  }
};

TEST(CodecRangeLzTest, LiteralsTakeTheLastLiteralOrTheBytePastTheMatchAsContext) {
  StreamWriter w;
  w.StartEntry(false);
  w.Literals("abcdefgh", 0);
  w.Match(3, 8);         // "abc"; the source goes on with 'd'
  w.Literal('X', 'd');
  w.Match(2, 4);         // "ab"; then 'c'
  w.Literal('Y', 'c');
  w.Match(20, 1);        // overlapping: twenty 'Y'
  w.Literal('Z', 'Y');
  std::vector<uint8_t> packed = w.EndEntry();
  ASSERT_EQ("abcdefghabcXabY" + std::string(20, 'Y') + "Z", w.Made());
  std::string written;
  EXPECT_EQ(0u, DecodeOne(packed, w.Made(), &written));
  EXPECT_EQ(w.Made(), written);
}

// Every repeat kind, the history each one leaves, and the last repeat match (kind 5), which neither a
// new match nor itself changes. Raw distances in the comments; the history is most recent first.
TEST(CodecRangeLzTest, RepeatKindsFollowTheHistory) {
  StreamWriter w;
  w.StartEntry(false);
  w.Literals("0123456789", 0);
  w.Match(2, 10);  // [9]
  w.Match(2, 9);   // [8 9]
  w.Match(2, 8);   // [7 8 9]
  w.Match(2, 7);   // [6 7 8 9]
  w.Repeat(3, 2, 10);  // [9 6 7 8], last repeat 2 at 9
  w.Repeat(2, 3, 8);   // [7 9 6 8]
  w.Repeat(1, 4, 10);  // [9 7 6 8]
  w.Repeat(0, 2, 10);  // nothing moves; last repeat 2 at 9
  w.ShortRepeat(10);   // the current distance
  w.LastRepeat(2, 10);
  w.Repeat(3, 2, 9);   // [8 9 7 6]: kind 5 left the history alone
  w.Match(2, 5);       // [4 8 9 7]
  w.ShortRepeat(5);
  w.LastRepeat(2, 9);  // still the repeat of kind 3: a new match is no repeat
  w.Literal('!', w.Back(9));
  w.Repeat(1, 6, 9);   // [8 4 9 7]
  w.Match(3, 5);       // [4 8 4 9]
  w.LastRepeat(6, 9);  // the repeat of kind 1: the current distance is now 9, not the newest 5
  w.Literals("QRSTUVWXYZ", w.Back(9));  // literals keep the current distance
  w.ShortRepeat(9);
  w.Repeat(2, 5, 5);   // [4 4 8 9]
  w.Repeat(3, 2, 10);  // [9 4 4 8]
  w.Literal('?', w.Back(10));
  std::vector<uint8_t> packed = w.EndEntry();
  std::string written;
  EXPECT_EQ(0u, DecodeOne(packed, w.Made(), &written));
  EXPECT_EQ(w.Made(), written);
}

// The length slots' bounds and the escape (257 is slot 8, offset 127 and fourteen zero bits), for new
// matches and repeats, and distance slots from the plain ones through those with low-bit symbols.
TEST(CodecRangeLzTest, LengthsAndDistancesOverTheirSlots) {
  StreamWriter w;
  w.StartEntry(false);
  std::string text;
  for (uint32_t i = 0; i < 70000; ++i) text += static_cast<char>('a' + (i * 7 + i / 13) % 26);
  w.Literals(text, 0);
  const uint32_t lengths[] = {2, 3, 4, 5, 6, 9, 10, 17, 18, 33, 34, 129, 130, 256, 257, 258, 300, 16640};
  for (uint32_t length : lengths) {
    w.Match(length, 3);
    w.Literal('+', w.Back(3));
    w.Repeat(0, length, 3);
    w.Literal('-', w.Back(3));
  }
  const uint32_t distances[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 16, 17, 31, 32, 33, 48, 63, 64, 1000, 4097, 65535, 65536, 70001};
  for (uint32_t distance : distances) {
    for (uint32_t length : {2u, 3u, 4u, 5u, 40u}) {
      w.Match(length, distance);
      w.Literal('=', w.Back(distance));
    }
  }
  std::vector<uint8_t> packed = w.EndEntry();
  std::string written;
  EXPECT_EQ(0u, DecodeOne(packed, w.Made(), &written, 2));
  EXPECT_EQ(w.Made(), written);
}

// The isMatch model depends on the entry position mod 4: a stream written without it does not decode.
TEST(CodecRangeLzTest, EntryPositionModFourSelectsTheMatchModel) {
  for (bool ignore : {false, true}) {
    StreamWriter w;
    w.ignorePosition = ignore;
    w.StartEntry(false);
    w.Literals("abcde", 0);
    for (int i = 0; i < 40; ++i) {
      w.Match(2 + i % 3, 5);
      w.Literal(static_cast<char>('f' + i % 7), w.Back(5));
    }
    std::vector<uint8_t> packed = w.EndEntry();
    std::string written;
    uint32_t result = DecodeOne(packed, w.Made(), &written);
    if (ignore) {
      EXPECT_FALSE(result == 0 && written == w.Made());
    } else {
      EXPECT_EQ(0u, result);
      EXPECT_EQ(w.Made(), written);
    }
  }
}

// A solid entry continues the window and the models, and starts its own state: a short repeat first
// copies the previous entry's last byte; kind 5 before any repeat of the entry makes nothing and sets
// the context to the byte before the position. The same stream as a non-solid entry meets fresh models.
TEST(CodecRangeLzTest, SolidEntryContinuesWindowAndModels) {
  StreamWriter w;
  w.StartEntry(false);
  w.Literals("solid runs", 0);
  w.Match(4, 5);  // " run"
  w.Repeat(0, 2, 5);
  std::vector<uint8_t> first = w.EndEntry();
  const std::string firstMade = w.Made();

  w.StartEntry(true);
  w.ShortRepeat(1);  // the last byte of the first entry
  w.LastRepeat(0, 1);
  w.Literal('#', w.Back(1));
  w.Match(6, 15);  // reaches into the first entry
  w.Repeat(0, 3, 15);
  w.Literal('.', w.Back(15));
  std::vector<uint8_t> second = w.EndEntry();
  const std::string secondMade = w.Made();

  std::vector<uint8_t> both = first;
  both.insert(both.end(), second.begin(), second.end());
  {
    MemoryRun run(both);
    EXPECT_EQ(0u, run.Decode(MemoryRun::Entry(7, first.size(), firstMade)));
    EXPECT_EQ(firstMade, run.host.written);
    tka::EntryParams e = MemoryRun::Entry(7, second.size(), secondMade);
    e.solid = true;
    EXPECT_EQ(0u, run.Decode(e));
    EXPECT_EQ(secondMade, run.host.written);
  }
  {
    MemoryRun run(both);
    EXPECT_EQ(0u, run.Decode(MemoryRun::Entry(7, first.size(), firstMade)));
    EXPECT_NE(0u, run.Decode(MemoryRun::Entry(7, second.size(), secondMade)));
  }
  {
    // The first entry of a run is never solid, whatever its header says.
    MemoryRun run(first);
    tka::EntryParams e = MemoryRun::Entry(7, first.size(), firstMade);
    e.solid = true;
    EXPECT_EQ(0u, run.Decode(e));
    EXPECT_EQ(firstMade, run.host.written);
  }
}

// Copies that reach before the bytes the window holds are damaged data; what was made before them is
// still delivered.
TEST(CodecRangeLzTest, DistanceBeyondTheHeldBytesIsDamagedData) {
  struct Case {
    const char* name;
    void (*steps)(StreamWriter&);
    size_t delivered;
  } cases[] = {
      {"match", [](StreamWriter& w) { w.Literals("abc", 0); w.Match(2, 4); }, 3},
      {"repeat before any match", [](StreamWriter& w) { w.Repeat(0, 2, 1); }, 0},
      {"short repeat first", [](StreamWriter& w) { w.ShortRepeat(1); }, 0},
      {"past a full window",
       [](StreamWriter& w) {
         w.Literals("x", 0);
         w.Match(16640, 1);
         w.Match(16640, 1);
         w.Match(2, 32769);
       },
       33281},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StreamWriter w;
    w.StartEntry(false);
    c.steps(w);
    w.Literals("tail", 'T');
    std::vector<uint8_t> packed = w.EndEntry();
    DirectRun run(packed);
    EXPECT_EQ(static_cast<uint32_t>(BadData), run.Entry(packed.size(), w.Made().size(), false));
    EXPECT_EQ(w.Made().substr(0, c.delivered), run.host.written);
  }
}

TEST(CodecRangeLzTest, SolidEntryWithAnotherWindowIsDamagedData) {
  StreamWriter w;
  w.StartEntry(false);
  w.Literals("window", 0);
  std::vector<uint8_t> first = w.EndEntry();
  const std::string made = w.Made();
  std::vector<uint8_t> both = first;
  both.insert(both.end(), first.begin(), first.end());
  DirectRun run(both);
  EXPECT_EQ(0u, run.Entry(first.size(), made.size(), false));
  EXPECT_EQ(static_cast<uint32_t>(BadData), run.Entry(first.size(), made.size(), true, 65536));
  EXPECT_TRUE(run.host.written.empty());
}

}  // namespace
}  // namespace tka
