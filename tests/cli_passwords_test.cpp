// Passwords of a tka run: the archive form of what was typed, the 271-character limit, the password file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/console.h"
#include "cli/passwords.h"
#include "platform/file.h"
#include "platform/path.h"

namespace tka {
namespace {

TEST(CliPasswords, ArchiveFormOfTypedPasswords) {
  struct Case {
    std::string typed;
    bool ok;
    std::string ansi;  // on systems whose terminals speak UTF-8
  } const cases[] = {
      {"", true, ""},
      {"secret", true, "secret"},
      {"caf\xC3\xA9 \xE2\x82\xAC", true, "caf\xE9 \x80"},  // e acute, euro sign
      {"\xE3\x83\x91\xE3\x82\xB9", false, ""},            // kana: no Windows-1252 form
      {std::string(271, 'p'), true, std::string(271, 'p')},
      {std::string(272, 'p'), false, ""},
  };
  for (const Case& c : cases) {
    std::string ansi;
    std::string error;
    // Where the command line is ANSI already, the bytes are taken as they are.
    const bool converted = c.typed.find_first_of("\xC3\xE3") != std::string::npos;
    if (!Console::Utf8System() && converted) continue;
    EXPECT_EQ(c.ok, Passwords::ToArchiveForm(c.typed, "the password", &ansi, &error)) << c.typed.size();
    if (c.ok) {
      EXPECT_EQ(c.ansi, ansi);
    } else {
      EXPECT_TRUE(ansi.empty());
      EXPECT_EQ(0u, error.find("the password ")) << error;
      EXPECT_EQ(std::string::npos, error.find(c.typed)) << "the message shows the password";
    }
  }
}

TEST(CliPasswords, PasswordFileFillsWhatIsNotGiven) {
  char folder[kPathSize];
  ASSERT_TRUE(GetTempFolder(folder, sizeof folder));
  char path[kPathSize];
  ASSERT_TRUE(MakeTempName(folder, "pw", path, sizeof path));
  FileHandle f = FileOpen(path, "w");
  ASSERT_NE(InvalidFile(), f);
  const std::string text = "first line\r\nsecond\n";
  ASSERT_EQ(text.size(), FileWrite(f, text.data(), static_cast<uint32_t>(text.size())));
  FileClose(f);

  struct Case {
    bool password, header;  // given on the command line as "cmd" / "hdr"
    const char* file;
    const char* headerPassword;
  } const cases[] = {
      {false, false, "first line", "first line"},
      {true, false, "cmd", "first line"},
      {false, true, "first line", "hdr"},
      {true, true, "cmd", "hdr"},
  };
  for (const Case& c : cases) {
    CommandLine line;
    line.passwordFile = path;
    line.passwordGiven = c.password;
    line.password = "cmd";
    line.headerPasswordGiven = c.header;
    line.headerPassword = "hdr";
    Passwords passwords;
    std::string error;
    ASSERT_TRUE(passwords.Resolve(line, &error)) << error;
    EXPECT_TRUE(passwords.fileGiven);
    EXPECT_TRUE(passwords.headerGiven);
    EXPECT_EQ(c.file, passwords.file);
    EXPECT_EQ(c.headerPassword, passwords.header);
  }

  // Without a file only what was given; a file that cannot be read is an error.
  CommandLine line;
  line.passwordGiven = true;
  line.password = "cmd";
  Passwords given;
  std::string error;
  ASSERT_TRUE(given.Resolve(line, &error));
  EXPECT_TRUE(given.fileGiven);
  EXPECT_FALSE(given.headerGiven);
  FileDelete(path);
  line.passwordFile = path;
  Passwords missing;
  EXPECT_FALSE(missing.Resolve(line, &error));
  EXPECT_NE(std::string::npos, error.find("password file"));
}

}  // namespace
}  // namespace tka
