/*
 * Exercises the settings block of a self-extracting archive in both directions: it is written into
 * a buffer, searched for inside a larger file, and read back. A block is a header, then a text,
 * then the settings, so a reader must be placed just past the text before it starts. ReadMemory
 * stands in for file reading and keeps its place in a MemorySource. Header and Put32 build blocks
 * and settings byte by byte where a test needs input that is cut short or invalid.
 */
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "archive/sfx_config.h"

namespace tka {
namespace {

struct MemorySource {
  const std::vector<uint8_t>* bytes;
  size_t position;
};

// Returns fewer bytes than asked at the end of the data, and 0 once it is used up, like a file
// read. The position must never pass the size, or the unsigned subtraction would wrap to a huge
// remainder.
uint32_t ReadMemory(void* user, void* buffer, uint32_t count) {
  MemorySource* s = static_cast<MemorySource*>(user);
  size_t left = s->bytes->size() - s->position;
  uint32_t n = count < left ? count : static_cast<uint32_t>(left);
  memcpy(buffer, s->bytes->data() + s->position, n);
  s->position += n;
  return n;
}

// Lowest byte first, whatever the host's byte order: 300 (0x12C) becomes 2C 01 00 00.
void Put32(std::vector<uint8_t>* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Gives 18 bytes: the 6-letter mark and three 32-bit numbers.
std::vector<uint8_t> Header(uint32_t signature, uint32_t version, uint32_t textLength) {
  std::vector<uint8_t> h = {'T', 'K', '5', 'S', 'F', 'X'};
  Put32(&h, signature);
  Put32(&h, version);
  Put32(&h, textLength);
  return h;
}

SfxConfig SampleConfig() {
  SfxConfig c;
  // The round trip is compared with memcmp, so the bytes after each string's end must be zero too,
  // not only the fields.
  memset(&c, 0, sizeof c);
  c.mode = 2;
  c.reserved1 = 11;
  c.reserved2 = 12;
  strcpy(c.noticeTitle, "Title");
  strcpy(c.noticeText, "Notice\r\ntext");
  c.noticeStyle = 3;
  strcpy(c.aboutText, "About");
  strcpy(c.destination, "%Temp%\\x");
  strcpy(c.runCommand, "setup.exe|/q");
  c.overwriteWithoutAsking = 1;
  c.unattended = 1;
  strcpy(c.reservedText1, "r1");
  strcpy(c.altCommand, "alt.exe|a b");
  strcpy(c.altCommand2, "alt2.exe");
  strcpy(c.reservedText2, "r2");
  c.reserved3 = 13;
  c.reserved4 = 14;
  return c;
}

TEST(SfxConfigBlock, WrittenBlockIsFoundAndReadBack) {
  const SfxConfig config = SampleConfig();
  const char text[] = "[data]\r\n0=OK\r\n";
  const uint32_t textLength = sizeof text - 1;
  std::vector<uint8_t> block(SfxConfigBlockSize(textLength, config));
  ASSERT_EQ(block.size(), WriteSfxConfigBlock(text, textLength, config, block.data(), block.size()));
  // One byte too little room must give 0, not a cut block.
  EXPECT_EQ(0u, WriteSfxConfigBlock(text, textLength, config, block.data(), block.size() - 1));

  std::vector<uint8_t> file(100 + block.size(), 'x');
  memcpy(file.data() + 100, block.data(), block.size());
  uint32_t n = 0;
  ASSERT_EQ(100, FindSfxConfigHeader(file.data(), file.size(), &n));
  EXPECT_EQ(textLength, n);
  EXPECT_EQ(0, memcmp(file.data() + 100 + kSfxHeaderSize, text, textLength));

  // Skips the 100 filler bytes, the header and the 14 bytes of text; the settings begin there.
  MemorySource source = {&file, 100 + kSfxHeaderSize + textLength};
  SfxConfig read;
  memset(&read, 0, sizeof read);
  ReadSfxSettings(ReadMemory, &source, &read);
  EXPECT_EQ(0, memcmp(&config, &read, sizeof read));
  // The reader must consume the settings to their last byte and no further.
  EXPECT_EQ(file.size(), source.position);
}

TEST(SfxConfigBlock, SearchPassesOverInvalidCandidates) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    int64_t found;
  };
  std::vector<uint8_t> good = Header(kSfxSignature, 5, 1);
  good.push_back('t');
  std::vector<uint8_t> two = good;
  two.insert(two.end(), good.begin(), good.end());
  // Puts a valid block behind a bad 18-byte header, so a search that goes on past the bad one
  // reports 18.
  auto after = [&](std::vector<uint8_t> bad) {
    bad.insert(bad.end(), good.begin(), good.end());
    return bad;
  };
  // Claims 65535 bytes of text but has one, and is still found: the search does not hold the
  // length against the file size.
  std::vector<uint8_t> newer = Header(kSfxSignature, 9, 65535);
  newer.push_back(0);
  const Case cases[] = {
      {"valid", good, 0},
      {"two blocks: the lower wins", two, 0},
      {"version 4 is passed over", after(Header(kSfxSignature, 4, 1)), 18},
      {"empty text is passed over", after(Header(kSfxSignature, 5, 0)), 18},
      {"text of 65536 is passed over", after(Header(kSfxSignature, 5, 65536)), 18},
      {"wrong signature is passed over", after(Header(110797, 5, 1)), 18},
      {"later version and longest text", newer, 0},
      {"header in the last 18 bytes", Header(kSfxSignature, 5, 1), -1},
      {"too short", {'T', 'K', '5'}, -1},
  };
  for (const Case& c : cases) {
    uint32_t n = 0;
    EXPECT_EQ(c.found, FindSfxConfigHeader(c.bytes.data(), c.bytes.size(), &n)) << c.what;
  }
}

TEST(SfxConfigBlock, LongTextsAreCutAndSkippedShortFilesLeaveZeros) {
  std::vector<uint8_t> s;
  Put32(&s, 0);  // mode
  Put32(&s, 0);
  Put32(&s, 0);
  Put32(&s, 300);  // noticeTitle: over its 255-byte limit
  s.insert(s.end(), 300, 'T');
  Put32(&s, 0);    // noticeText
  Put32(&s, 2);    // noticeStyle, read from its own place after the long title
  Put32(&s, 0);    // aboutText
  Put32(&s, 3);
  s.insert(s.end(), {'C', ':', '\\'});
  Put32(&s, 5);    // runCommand, but the file ends inside it
  // Two of the five promised bytes: the text keeps what arrived, and the fields after it stay at
  // the zeros set before the call.
  s.insert(s.end(), {'a', 'b'});
  MemorySource source = {&s, 0};
  SfxConfig c;
  memset(&c, 0, sizeof c);
  ReadSfxSettings(ReadMemory, &source, &c);
  EXPECT_EQ(std::string(255, 'T'), c.noticeTitle);
  EXPECT_EQ(2u, c.noticeStyle);
  EXPECT_STREQ("C:\\", c.destination);
  EXPECT_STREQ("ab", c.runCommand);
  EXPECT_EQ(0u, c.overwriteWithoutAsking);
  EXPECT_EQ(0u, c.unattended);
}

TEST(SfxConfigBlock, WriterRefusesTextsOverTheirLimits) {
  SfxConfig c = SampleConfig();
  EXPECT_TRUE(SfxSettingsFit(c));
  // 255 characters plus the terminator is the most that fits; the 256th character below tips it
  // over.
  memset(c.destination, 'd', 255);
  c.destination[255] = 0;
  EXPECT_TRUE(SfxSettingsFit(c));
  c.destination[255] = 'd';
  c.destination[256] = 0;
  EXPECT_FALSE(SfxSettingsFit(c));
  c = SampleConfig();
  memset(c.noticeText, 'n', 4095);
  c.noticeText[4095] = 0;
  EXPECT_TRUE(SfxSettingsFit(c));
}

}  // namespace
}  // namespace tka
