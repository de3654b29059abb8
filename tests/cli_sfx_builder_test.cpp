/*
 * Builds the lead of a self-extracting archive from a stub program, a language file and
 * command-line settings, and checks its bytes or its refusal. The builder tests write their inputs
 * to temporary files through the fixture, put the paths into a CommandLine by hand and hand that
 * to SfxBuilder, whose Build fills a byte vector or returns false with a text in Error. The lead
 * is the stub, zero padding if the stub is short, a settings header, the language text and the
 * settings. The last test needs no files: it runs Parse alone, which fills the same CommandLine
 * fields.
 */
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "archive/file_entry.h"
#include "archive/sfx_config.h"
#include "cli/command_line.h"
#include "cli/sfx_builder.h"
#include "platform/file.h"
#include "platform/path.h"

namespace tka {
namespace {

// Files in the temporary folder, removed at the end of each test.
class SfxBuilderTest : public ::testing::Test {
 protected:
  // The path is kept in paths_ for TearDown. The checks are EXPECT because ASSERT returns without
  // a value, which a function returning a string cannot do.
  std::string WriteFile(const std::string& name, const std::string& bytes) {
    char folder[kPathSize];
    EXPECT_TRUE(GetTempFolder(folder, sizeof folder));
    char path[kPathSize];
    EXPECT_TRUE(MakeTempName(folder, name.c_str(), path, sizeof path));
    FileHandle f = FileOpen(path, "w");
    EXPECT_NE(InvalidFile(), f);
    EXPECT_EQ(bytes.size(), FileWrite(f, bytes.data(), static_cast<uint32_t>(bytes.size())));
    FileClose(f);
    paths_.push_back(path);
    return path;
  }
  void TearDown() override {
    for (const std::string& p : paths_) FileDelete(p.c_str());
  }
  std::vector<std::string> paths_;
};

// size must be at least 2, since the MZ signature of a Windows program overwrites the first two
// bytes.
std::string Stub(size_t size) {
  std::string stub(size, 'S');
  stub[0] = 'M';
  stub[1] = 'Z';
  return stub;
}

TEST_F(SfxBuilderTest, StubIsPaddedAndTheBlockHoldsTheSettings) {
  CommandLine line;
  line.sfx = true;
  line.sfxStub = WriteFile(".exe", Stub(1000));
  // The literal is split because "a" is a hex digit and would otherwise be read as part of the
  // \xA7 escape.
  line.sfxLanguage = WriteFile(".lng", "[description]\r\n0=Fran\xC3\xA7" "ais\r\n");
  line.sfxDestination = "%Temp%\\x";
  line.sfxRun = "setup.exe|/q";
  line.sfxUnattended = true;
  line.sfxMode = 2;
  std::vector<uint8_t> lead;
  SfxBuilder builder(line);
  ASSERT_TRUE(builder.Build(&lead)) << builder.Error();
  EXPECT_EQ('M', lead[0]);
  EXPECT_EQ(0, lead[1000]);
  EXPECT_EQ(0, lead[49999]);
  uint32_t textLength = 0;
  // The header sits at 50000 and takes 18 bytes. The two UTF-8 bytes of the c with cedilla become
  // one, so textLength is 27 and the settings start at 50045.
  ASSERT_TRUE(IsSfxConfigHeader(lead.data() + 50000, &textLength));
  // The UTF-8 file is stored as Windows-1252.
  const std::string text(reinterpret_cast<const char*>(lead.data()) + 50018, textLength);
  EXPECT_EQ("[description]\r\n0=Fran\xE7" "ais\r\n", text);
  struct Source {
    const uint8_t* p;
    size_t left;
  } source = {lead.data() + 50018 + textLength, lead.size() - 50018 - textLength};
  SfxConfig config;
  memset(&config, 0, sizeof config);
  ReadSfxSettings(
      [](void* user, void* buffer, uint32_t count) -> uint32_t {
        Source* s = static_cast<Source*>(user);
        const uint32_t n = count < s->left ? count : static_cast<uint32_t>(s->left);
        memcpy(buffer, s->p, n);
        s->p += n;
        s->left -= n;
        return n;
      },
      &source, &config);
  // The settings end the lead: the reader has taken each byte after the text and left none.
  EXPECT_EQ(0u, source.left);
  EXPECT_EQ(2u, config.mode);
  EXPECT_EQ(1u, config.unattended);
  EXPECT_STREQ("%Temp%\\x", config.destination);
  EXPECT_STREQ("setup.exe|/q", config.runCommand);
}

TEST_F(SfxBuilderTest, RefusesWhatTheStubCouldNotRead) {
  const std::string language = WriteFile(".lng", "[description]\r\n0=x\r\n");
  struct Case {
    const char* what;
    std::string stub;
    std::string language;
    std::string destination;
  };
  // The first stub leaves 30 bytes before the limit, too few for a block of header, 20 bytes of
  // text and settings.
  const Case cases[] = {
      {"archive header past 256 KiB - 25", Stub(kScanLimit - kArchiveHeaderSize - 30), language, ""},
      {"empty language text", Stub(100), WriteFile(".lng", ""), ""},
      {"language text of 65536 bytes", Stub(100), WriteFile(".lng", std::string(65536, 'a')), ""},
      {"text setting over 255 bytes", Stub(100), language, std::string(256, 'd')},
      {"not a Windows program", "XX", language, ""},
  };
  for (const Case& c : cases) {
    CommandLine line;
    line.sfx = true;
    line.sfxStub = WriteFile(".exe", c.stub);
    line.sfxLanguage = c.language;
    line.sfxDestination = c.destination;
    std::vector<uint8_t> lead;
    SfxBuilder builder(line);
    EXPECT_FALSE(builder.Build(&lead)) << c.what;
    EXPECT_FALSE(builder.Error().empty()) << c.what;
  }
  // The largest stub that still leaves the archive header inside the scanned range is taken.
  CommandLine line;
  line.sfx = true;
  line.sfxLanguage = language;
  // 20 is the length of the language text above, 13 + 2 + 3 + 2 with its line ends; the two must
  // change together.
  const size_t block = kSfxHeaderSize + 20 + 17 * 4;  // header, text, empty settings
  line.sfxStub = WriteFile(".exe", Stub(kScanLimit - kArchiveHeaderSize - block));
  std::vector<uint8_t> lead;
  SfxBuilder builder(line);
  EXPECT_TRUE(builder.Build(&lead)) << builder.Error();
  EXPECT_EQ(kScanLimit - kArchiveHeaderSize, lead.size());
}

TEST_F(SfxBuilderTest, AnExistingSelfExtractorIsNoStub) {
  CommandLine line;
  line.sfx = true;
  line.sfxLanguage = WriteFile(".lng", "[description]\r\n0=x\r\n");
  line.sfxStub = WriteFile(".exe", Stub(100));
  std::vector<uint8_t> first;
  SfxBuilder builder(line);
  ASSERT_TRUE(builder.Build(&first)) << builder.Error();
  // The built lead still starts with MZ, so the signature check alone would let it pass.
  line.sfxStub = WriteFile(".exe", std::string(first.begin(), first.end()));
  std::vector<uint8_t> second;
  SfxBuilder again(line);
  EXPECT_FALSE(again.Build(&second));
}

TEST(CliSfxOptions, SettingsParseAndNeedSfx) {
  const char* ok[] = {"tka", "a", "--sfx=stub.exe", "--lang", "de", "--dest", "%Temp%\\x", "--run", "a.exe|/s",
                      "--unattended", "--overwrite", "--mode", "2", "--alt-command", "b.exe", "--notice-style=3",
                      "setup.exe", "src"};
  CommandLine line;
  std::string error;
  // Both ways of giving a value are covered, "--sfx=stub.exe" and "--lang de". The first bare word
  // after the options becomes the archive.
  ASSERT_TRUE(line.Parse(sizeof ok / sizeof ok[0], const_cast<char**>(ok), &error)) << error;
  EXPECT_TRUE(line.sfx);
  EXPECT_EQ("stub.exe", line.sfxStub);
  EXPECT_EQ("de", line.sfxLanguage);
  EXPECT_EQ("a.exe|/s", line.sfxRun);
  EXPECT_TRUE(line.sfxUnattended && line.sfxOverwrite);
  EXPECT_EQ(2u, line.sfxMode);
  EXPECT_EQ(3u, line.sfxNoticeStyle);
  EXPECT_EQ("setup.exe", line.archive);

  const std::vector<std::vector<const char*>> bad = {
      {"tka", "a", "--unattended", "x.exe", "src"},             // a setting without --sfx
      {"tka", "a", "--sfx", "--mode", "1", "x.exe", "src"},     // mode 1 is not offered
      {"tka", "a", "--sfx", "--notice-style", "4", "x.exe", "src"},
      {"tka", "x", "--sfx", "x.exe"},
  };
  for (const auto& args : bad) {
    CommandLine l;
    std::string e;
    EXPECT_FALSE(l.Parse(static_cast<int>(args.size()), const_cast<char**>(args.data()), &e)) << args[2];
    EXPECT_FALSE(e.empty());
  }
}

}  // namespace
}  // namespace tka
