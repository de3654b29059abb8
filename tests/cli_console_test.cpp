// What tka prints from an archive: control characters shown as \xNN, in UTF-8 and in Windows-1252 text.
#include <gtest/gtest.h>

#include <string>

#include "cli/console.h"

namespace tka {
namespace {

TEST(CliConsole, EscapesControlCharacters) {
  struct Case {
    std::string text;
    bool utf8;
    bool keepLineBreaks;
    std::string shown;
  } const cases[] = {
      {"plain name.txt", true, false, "plain name.txt"},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", true, false, "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
      // A comment that clears the screen and retitles the window.
      {"\x1b[2J\x1b]0;owned\x07", true, false, "\\x1b[2J\\x1b]0;owned\\x07"},
      {"\x1b" "evil.txt", true, false, "\\x1b" "evil.txt"},  // a leading ESC in a name
      {"a\tb\x7f" "c\x01", true, false, "a\\x09b\\x7f" "c\\x01"},
      // The unassigned bytes of Windows-1252 (0x81, 0x8D, 0x8F, 0x90, 0x9D) arrive as C1 controls.
      {"x\xC2\x81y\xC2\x9B" "z\xC2\x9D", true, false, "x\\x81y\\x9bz\\x9d"},
      {"\xC2\xA0nbsp", true, false, "\xC2\xA0nbsp"},  // U+00A0 is printable
      // Bytes that are not UTF-8 are shown, not passed on.
      {"bad\xFF\xC3(", true, false, "bad\\xff\\xc3("},
      {"\xE0\x80\x80", true, false, "\\xe0\\x80\\x80"},  // overlong
      // Comments keep their line breaks; a CR before LF goes, a lone CR is shown.
      {"one\r\ntwo\nthree\rfour", true, true, "one\ntwo\nthree\\x0dfour"},
      {"one\ntwo", true, false, "one\\x0atwo"},
      // Windows-1252 consoles: the five unassigned bytes and C0/DEL are escaped, letters stay.
      {"\x1b" "a\x81\x8D\x8F\x90\x9D\x80\xE9\x9C", false, false, "\\x1b" "a\\x81\\x8d\\x8f\\x90\\x9d\x80\xE9\x9C"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.shown, Console::Escape(c.text, c.utf8, c.keepLineBreaks)) << c.text;
  }
}

TEST(CliConsole, ShowConvertsArchiveTextThenEscapes) {
  // 0x8D has no character in Windows-1252: it must not reach the terminal as a control.
  const std::string shown = Console::Show("\x1b" "n\x8D" "\xE9");
  if (Console::Utf8System()) {
    EXPECT_EQ("\\x1bn\\x8d\xC3\xA9", shown);
  } else {
    EXPECT_EQ("\\x1bn\\x8d\xE9", shown);
  }
}

}  // namespace
}  // namespace tka
