/*
 * Checks the bounded text helpers: copying, appending, formatting, encoding conversion, case
 * handling and character stepping. Sizes passed to them count the terminating NUL, so a buffer of
 * 8 holds 7 characters. Many checks fill the buffer with a marker first, to show a missing
 * terminator or a write beyond the given size. Integer formatting is also compared with the C
 * library, and the conversions are run in both directions.
 */
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <string>

#include "platform/text.h"

namespace tka {
namespace {

// Gives the formatted text as a string, so a test can compare it in one line, and checks on the
// way that the returned count equals the length written. Results must stay below 256 characters.
std::string Format(const char* format, ...) {
  char buffer[256];
  va_list args;
  va_start(args, format);
  size_t written = TextFormatV(buffer, sizeof(buffer), format, args);
  va_end(args);
  EXPECT_EQ(strlen(buffer), written);
  return buffer;
}

TEST(PlatformText, CopyAndAppendAreBounded) {
  char buffer[8];
  memset(buffer, 'X', sizeof(buffer));
  EXPECT_STREQ("abcdefg", TextCopy(buffer, "abcdefghij", sizeof(buffer)));
  EXPECT_STREQ("", TextCopy(buffer, nullptr, sizeof(buffer)));
  TextCopy(buffer, "abc", sizeof(buffer));
  EXPECT_STREQ("abcdef", TextAppend(buffer, "def", sizeof(buffer)));
  // "abcdef" leaves room for one more character, so only the 'g' arrives; the append after it
  // finds the buffer full and changes nothing.
  EXPECT_STREQ("abcdefg", TextAppend(buffer, "ghijk", sizeof(buffer)));
  EXPECT_STREQ("abcdefg", TextAppend(buffer, "z", sizeof(buffer)));
  // An unterminated buffer gets terminated rather than overrun.
  memset(buffer, 'X', sizeof(buffer));
  TextAppend(buffer, "a", sizeof(buffer));
  EXPECT_EQ(0, buffer[7]);
  // Size 0 writes nothing.
  buffer[0] = 'Q';
  // With size 0 there is not even room for a NUL, so the marker must survive.
  TextCopy(buffer, "abc", 0);
  EXPECT_EQ('Q', buffer[0]);
  EXPECT_EQ(0u, TextLength(nullptr));
  EXPECT_EQ(3u, TextLength("abc"));
}

TEST(PlatformText, FormatConversions) {
  EXPECT_EQ("42|-42|0", Format("%d|%i|%u", 42, -42, 0u));
  // Zero padding goes between sign and digits: -42 in five places is "-0042".
  EXPECT_EQ("   42|42   |00042|-0042", Format("%5d|%-5d|%05d|%05d", 42, 42, 42, -42));
  EXPECT_EQ("ff|ABCDEF|0000BEEF|4294967295", Format("%x|%X|%08X|%u", 255u, 0xABCDEFu, 0xBEEFu, 0xFFFFFFFFu));
  // The arguments are 32 bits wide, so 'l' must read 32 bits here, also on platforms where the C
  // type long has 64.
  EXPECT_EQ("-2147483648|4294967295", Format("%ld|%lu", INT32_MIN, UINT32_MAX));
  EXPECT_EQ("-9223372036854775808|18446744073709551615",
            Format("%lld|%llu", static_cast<long long>(INT64_MIN), static_cast<unsigned long long>(UINT64_MAX)));
  // Both values need more than 32 bits, so reading just half of the argument would change the
  // output.
  EXPECT_EQ("5368709120|1400000000", Format("%I64d|%I64x", int64_t(5) << 30, uint64_t(5) << 34));
  // Precision cuts before width pads: "%-6.2s" takes "ab" from "abc" and then adds four blanks.
  EXPECT_EQ("abc|ab    |    ab|(null)", Format("%.3s|%-6.2s|%6.2s|%s", "abcdef", "abc", "abc", nullptr));
  EXPECT_EQ("x|  y|z  |100%", Format("%c|%3c|%-3c|100%%", 'x', 'y', 'z'));
  // An unknown conversion and a lone '%' at the end are copied as they stand, and no argument is
  // read for them.
  EXPECT_EQ("%q|", Format("%q|"));
  EXPECT_EQ("end %", Format("end %"));
}

TEST(PlatformText, FormatAgreesWithCForIntegers) {
  const char* const formats[] = {"%d", "%5d", "%-5d", "%05d", "%.3d", "%8.3d", "%-8.3d", "%u", "%08u",
                               "%x", "%-6x", "%06X", "%.0d", "%3.0d"};
  // Zero matters for the formats with precision 0, where C prints no digit: "%3.0d" gives three
  // blanks. INT32_MIN is there because its magnitude does not fit in an int.
  const int values[] = {0, 7, -7, 123456, -123456, INT32_MAX, INT32_MIN};
  for (const char* format : formats) {
    for (int value : values) {
      char expected[64];
      snprintf(expected, sizeof(expected), format, value);
      char actual[64];
      TextFormat(actual, sizeof(actual), format, value);
      EXPECT_STREQ(expected, actual) << format << " " << value;
    }
  }
}

TEST(PlatformText, FormatTruncatesAndTerminates) {
  char buffer[8];
  memset(buffer, 'X', sizeof(buffer));
  // The count is what was stored, 4, and not the length of the full text as snprintf would return.
  EXPECT_EQ(4u, TextFormat(buffer, 5, "%s-%d", "abcdef", 12345));
  EXPECT_STREQ("abcd", buffer);
  EXPECT_EQ('X', buffer[5]);
  EXPECT_EQ(0u, TextFormat(buffer, 1, "%d", 1));
  EXPECT_STREQ("", buffer);
  buffer[0] = 'Q';
  EXPECT_EQ(0u, TextFormat(buffer, 0, "%d", 1));
  EXPECT_EQ('Q', buffer[0]);
  // A huge width still stays in the buffer.
  EXPECT_EQ(7u, TextFormat(buffer, sizeof(buffer), "%99999d", 1));
  // The number is right-aligned, so the blanks come first; seven of them fill the buffer and the
  // digit is cut off.
  EXPECT_STREQ("       ", buffer);
}

TEST(PlatformText, Utf8AndWindows1252) {
  // The literal is split before the 'e' because a hex escape takes every hex digit that follows,
  // and "\x9Fe" would be read as one character.
  const char* utf8 = "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC";  // "Grüße €"
  char ansi[32];
  EXPECT_TRUE(Utf8ToAnsi(utf8, ansi, sizeof(ansi)));
  EXPECT_STREQ("Gr\xFC\xDF" "e \x80", ansi);
  char back[32];
  EXPECT_EQ(strlen(utf8), AnsiToUtf8(ansi, back, sizeof(back)));
  EXPECT_STREQ(utf8, back);

  // Every byte survives a trip through UTF-8, the five unassigned ones included.
  char all[256];
  for (int i = 1; i < 256; ++i) all[i - 1] = static_cast<char>(i);
  all[255] = 0;
  // Holds UTF-8 despite its name. A Windows-1252 character takes at most 3 bytes there, so 255 of
  // them and the NUL need no more than 766.
  char wide[1024];
  AnsiToUtf8(all, wide, sizeof(wide));
  char again[256];
  EXPECT_TRUE(Utf8ToAnsi(wide, again, sizeof(again)));
  EXPECT_STREQ(all, again);

  // Characters 1252 lacks, and broken sequences, are refused and marked.
  EXPECT_FALSE(Utf8ToAnsi("a\xCE\xA9z", ansi, sizeof(ansi)));  // Greek Omega
  EXPECT_STREQ("a?z", ansi);
  EXPECT_FALSE(Utf8ToAnsi("a\xF0\x9F\x98\x80z", ansi, sizeof(ansi)));  // outside the BMP
  // One '?' stands for the whole character, not for each of its four bytes.
  EXPECT_STREQ("a?z", ansi);
  EXPECT_FALSE(Utf8ToAnsi("a\xC3", ansi, sizeof(ansi)));
  EXPECT_STREQ("a?", ansi);
  EXPECT_FALSE(Utf8ToAnsi("\xC0\xAF", ansi, sizeof(ansi)));  // overlong '/'
  // A decoder that accepted the overlong form would produce a path separator from bytes that
  // contain none.
  EXPECT_EQ(nullptr, strchr(ansi, '/'));
  EXPECT_FALSE(Utf8ToAnsi("\xED\xA0\x80", ansi, sizeof(ansi)));  // a surrogate
  // Output too small: cut, terminated, and not reported as complete.
  EXPECT_FALSE(Utf8ToAnsi("abcdef", ansi, 4));
  EXPECT_STREQ("abc", ansi);

  // UTF-8 output is cut between characters only.
  EXPECT_EQ(4u, AnsiToUtf8("\xFC\xFC\xFC", back, 6));
  EXPECT_STREQ("\xC3\xBC\xC3\xBC", back);
}

TEST(PlatformText, WideAndOemToAnsi) {
  const uint16_t wide[] = {'G', 'r', 0x00FC, 0x20AC, 0x03A9, 'z'};
  char ansi[32];
  // The input has no NUL; its length is the count passed. Omega becomes '?' and still counts, so
  // six units give six characters.
  EXPECT_EQ(6u, WideToAnsi(wide, 6, ansi, sizeof(ansi)));
  EXPECT_STREQ("Gr\xFC\x80?z", ansi);
  EXPECT_EQ(3u, WideToAnsi(wide, 6, ansi, 4));
  EXPECT_STREQ("Gr\xFC", ansi);
  EXPECT_EQ(0u, WideToAnsi(wide, 0, ansi, sizeof(ansi)));
  EXPECT_STREQ("", ansi);

  // u-umlaut and a-umlaut have the same OEM codes in the common OEM code pages.
  EXPECT_EQ(4u, OemToAnsi("\x81x\x84y-ignored", 4, ansi, sizeof(ansi)));
  EXPECT_STREQ("\xFCx\xE4y", ansi);
  EXPECT_EQ(2u, OemToAnsi("abcdef", 6, ansi, 3));
  EXPECT_STREQ("ab", ansi);
#ifndef _WIN32
  // A character outside the BMP is one character.
  const uint16_t pair[] = {'a', 0xD83D, 0xDE00, 'z', 0xDC00};
  // Five units make four characters: the surrogate pair gives one '?', and the lone low half at
  // the end gives another.
  EXPECT_EQ(4u, WideToAnsi(pair, 5, ansi, sizeof(ansi)));
  EXPECT_STREQ("a?z?", ansi);
  // Code page 850 proper: o-slash, and a box-drawing character 1252 lacks.
  EXPECT_EQ(2u, OemToAnsi("\x9B\xC4", 2, ansi, sizeof(ansi)));
  EXPECT_STREQ("\xF8?", ansi);
#endif
}

TEST(PlatformText, UpperCaseAndCompare) {
  char text[] = "abc-xyz.TXT 09";
  TextUpper(text);
  EXPECT_STREQ("ABC-XYZ.TXT 09", text);
  EXPECT_EQ(0, TextCompareNoCase("ReadMe.TXT", "readme.txt"));
  EXPECT_LT(TextCompareNoCase("abc", "ABD"), 0);
  EXPECT_GT(TextCompareNoCase("abd", "ABC"), 0);
  EXPECT_NE(0, TextCompareNoCase("abc", "abcd"));

  // Subtracting 0x20 would not do here: 0xFF has its capital at 0x9F and 0x9A at 0x8A. The last
  // three have no capital in Windows-1252 and stay.
  char latin[] = "\xE9\xFF\x9A\xF7\xDF\xB5";  // e-acute, y-diaeresis, s-caron, division, sharp s, micro
  TextUpper(latin);
  EXPECT_STREQ("\xC9\x9F\x8A\xF7\xDF\xB5", latin);
  EXPECT_EQ(0, TextCompareNoCase("\xE9t\xE9", "\xC9T\xC9"));
}

TEST(PlatformText, CharacterStepping) {
  const char* text = "ab";
  EXPECT_EQ(text + 1, NextChar(text));
  // text + 2 is the NUL itself, so a loop that steps on from the end stays there.
  EXPECT_EQ(text + 2, NextChar(text + 2));  // never past the NUL
  EXPECT_EQ(text + 1, PrevChar(text, text + 2));
  EXPECT_EQ(text, PrevChar(text, text));  // never before the start
}

}  // namespace
}  // namespace tka
