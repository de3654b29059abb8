// The texts of tka l's listings: JSON strings, full-precision times, the technical and JSON forms of an
// entry, and the JSON document around them.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/console.h"
#include "cli/listing_format.h"
#include "codec/output_stage.h"

namespace tka {
namespace {

// Names and comments come as Windows-1252; the JSON text is UTF-8 with the controls escaped.
TEST(CliListing, JsonStringEscapesAndConvertsToUtf8) {
  const struct {
    const char* ansi;
    // The expected text includes the enclosing quotes, so an empty input still yields two
    // characters.
    const char* json;
  } kCases[] = {
      {"", "\"\""},
      {"plain.txt", "\"plain.txt\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"dir\\file", "\"dir\\\\file\""},
      {"line\nbreak\r\n", "\"line\\nbreak\\r\\n\""},
      {"tab\there", "\"tab\\there\""},
      {"\x01\x1f", "\"\\u0001\\u001f\""},
      {"del\x7f", "\"del\\u007f\""},
      {"\x80 euro", "\"\xE2\x82\xAC euro\""},
      {"\xC4pfel", "\"\xC3\x84pfel\""},
      {"\xFF", "\"\xC3\xBF\""},
      {"\x9C\x8A", "\"\xC5\x93\xC5\xA0\""},
      // The five bytes Windows-1252 leaves unassigned are C1 controls.
      {"\x81\x8D\x8F\x90\x9D", "\"\\u0081\\u008d\\u008f\\u0090\\u009d\""},
      {"/ stays", "\"/ stays\""},
  };
  for (const auto& c : kCases) EXPECT_EQ(c.json, JsonString(c.ansi)) << c.ansi;
}

// 100 ns units since 1601-01-01 UTC, printed in full without any zone applied.
TEST(CliListing, FileTimeTextInFullPrecision) {
  // One second is 10000000 units, and the remainder prints as seven digits. 1261872000000005 is
  // 1460.5 days plus 5 units: day 1460 counted from zero is the last of a 1461-day span, where a
  // plain 1460 / 365 = 4 would already name 1605.
  const struct {
    uint64_t fileTime;
    const char* text;
  } kCases[] = {
      {0, "1601-01-01 00:00:00.0000000"},
      {1, "1601-01-01 00:00:00.0000001"},
      {9999999, "1601-01-01 00:00:00.9999999"},
      {10000000, "1601-01-01 00:00:01.0000000"},
      {116444736000000000ull, "1970-01-01 00:00:00.0000000"},
      // The last day of a leap year inside a four-year span, and of a whole 400-year cycle.
      {1261872000000005ull, "1604-12-31 12:00:00.0000005"},
      {126227807999999999ull, "2000-12-31 23:59:59.9999999"},
      {126227808000000000ull, "2001-01-01 00:00:00.0000000"},
      {125963423999999999ull, "2000-02-29 23:59:59.9999999"},
      {133536836961234567ull, "2024-02-29 12:34:56.1234567"},
      // Century years that are not leap years.
      {94405824000000000ull, "1900-03-01 00:00:00.0000000"},
      {157520159990000000ull, "2100-02-28 23:59:59.0000000"},
      {157520160000000000ull, "2100-03-01 00:00:00.0000000"},
      {134420654671234567ull, "2026-12-18 11:04:27.1234567"},
      {~0ull, "60056-05-28 05:36:10.9551615"},
  };
  // The ~0 row needs unsigned 64-bit arithmetic and a year wider than four digits; a signed
  // reading would turn it into -1.
  for (const auto& c : kCases) EXPECT_EQ(c.text, FileTimeText(c.fileTime)) << c.fileTime;
  // With true as second argument a T separates date and time. No zone letter is added here; the Z
  // seen in the JSON fields is not part of this function's result.
  EXPECT_EQ("2026-12-18T11:04:27.1234567", FileTimeText(134420654671234567ull, true));
}

// The text is built as method, then window or model, then filters, then +s for solid. A method
// number outside the known range gives a lone question mark.
TEST(CliListing, MethodText) {
  const struct {
    // The exponent doubles a 32K window: 8 gives 32K << 8 = 8M, and 15 gives 1024M. The rows for
    // methods 5 and 6 show the model text in that place instead, or nothing when it is empty.
    uint32_t method, exponent;
    bool solid;
    const char* model;
    bool hasFilters;
    const char* filters;
    const char* text;
  } kCases[] = {
      {0, 0, false, "", false, "", "stored"},
      {1, 0, false, "", false, "", "m1/32K"},
      {4, 8, true, "", true, "x86", "m4/8M+x86+s"},
      {7, 15, false, "", true, "delta+pixel", "m7/1024M+delta+pixel"},
      {7, 4, false, "", true, "f", "m7/512K+f"},
      {5, 0, false, "16x2", false, "", "m5/16x2"},
      {6, 0, true, "o16:128M", false, "", "m6/o16:128M+s"},
      {6, 0, false, "", false, "", "m6"},
      {8, 0, false, "", false, "", "?"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(c.text, MethodText(c.method, c.exponent, c.solid, c.model, c.hasFilters, c.filters)) << c.text;
  }
  // No flags give an empty string, not a placeholder; several flags are joined with plus signs,
  // the same form MethodText takes as its filters argument.
  EXPECT_EQ("", FilterFlagsText(0));
  EXPECT_EQ("x86+delta+pixel", FilterFlagsText(kFilterCallTransform | kFilterBlock | kFilterPixel));
}

// A FileEntry as the reader's listing hands it over.
struct EntryFixture {
  // Backing storage for e.name, which points into this same object. A fixture must therefore stay
  // where it was built: a copy's e.name would still point at the first one's array.
  char name[kNameBufferSize];
  FileEntry e;
  explicit EntryFixture(const char* ansiName, bool folder = false) {
    // Zeroing comes before the assignments below and lets a test set just the fields it is about.
    // The rest read as absent: no comment, no encryption, no file times.
    memset(&e, 0, sizeof e);
    strcpy(name, ansiName);
    e.name = name;
    e.isEntry = 1;
    e.blockType = folder ? kFolderHeaderType : kFileHeaderType;
  }
};

// 2026-12-18 11:04:27.1234567 UTC and two others.
const uint64_t kWritten = 134420654671234567ull;
// The Unix epoch: 134774 days after 1601-01-01, times 86400 seconds, times 10000000.
const uint64_t kCreated = 116444736000000000ull;
const uint64_t kAccessed = 133536836961234567ull;

TEST(CliListing, TechnicalBlockOfAFileWithTimes) {
  // The leading backslash is dropped from the listed path, and the remaining separators become the
  // one passed to TechnicalEntry.
  EntryFixture f("\\docs\\\xC4pfel.txt");
  // Larger than 32 bits can hold, so a size narrowed anywhere on the way to the text would show.
  f.e.unpackedSize = 5000000000ull;
  f.e.packedSize = 1234;
  f.e.method = 7;
  // The window exponent sits in the flags from bit 8 up: 11 gives 32K << 11 = 64M, or 67108864
  // bytes. SolidEntry yields the +s suffix and ContinuesInNext the Split line.
  f.e.flags = SolidEntry | ContinuesInNext | (11u << 8);
  f.e.filterHeader = 1;
  f.e.encryption = 2;
  // The entry holds the complement of the CRC, and the listing inverts it back to 1a2b3c4d.
  f.e.storedCrc = ~0x1A2B3C4Du;
  f.e.attributes = kAttrArchive | kAttrReadOnly;
  // Volumes count from zero in the entry and from one in the listings, so 2 is shown as 3.
  f.e.volume = 2;
  f.e.hasFileTimes = 1;
  f.e.lastWriteTimeUtc = MakeFileTime(kWritten);
  f.e.creationTimeUtc = MakeFileTime(kCreated);
  f.e.lastAccessTimeUtc = MakeFileTime(kAccessed);
  // Packed DOS fields from the top: years since 1980 (46 is 2026), month, day, hour, minute and
  // seconds halved (13 is 26). The hour differs from kWritten's on purpose, so a listing that
  // mixed up the two time sources would fail.
  f.e.dosTime = (46u << 25) | (12u << 21) | (18u << 16) | (12u << 11) | (4u << 5) | 13u;
  const char kComment[] = "first\r\nsecond";
  f.e.comment = const_cast<char*>(kComment);
  // The length is carried separately from the text, so the literal's terminating NUL is left out:
  // 13 bytes remain.
  f.e.commentLength = sizeof kComment - 1;
  EntryDetails details;
  details.filters = "x86";
  // The technical listing speaks the terminal's text: UTF-8 where the system does, else ANSI.
  const std::string shown = Console::Utf8System() ? "\xC3\x84pfel.txt" : "\xC4pfel.txt";
  // Comparing the whole block fixes the order and spelling of the lines. CR and LF in the comment
  // are both escaped, which keeps each value on its own line.
  EXPECT_EQ("Path = docs/" + shown + "\n"
            "Folder = -\n"
            "Size = 5000000000\n"
            "Packed Size = 1234\n"
            "Method = m7/64M+x86+s\n"
            "Filter = x86\n"
            "Window = 67108864\n"
            "Solid = +\n"
            "Encrypted = aes256\n"
            "CRC = 1a2b3c4d\n"
            "Attributes = .R..A 0x00000021\n"
            "Modified = 2026-12-18 11:04:27.1234567 UTC\n"
            "Created = 1970-01-01 00:00:00.0000000 UTC\n"
            "Accessed = 2024-02-29 12:34:56.1234567 UTC\n"
            "Volume = 3\n"
            "Split = +\n"
            "Comment = first\\x0d\\x0asecond\n",
            TechnicalEntry(f.e, details, '/'));
  // Position 0 means the block begins with this line; only the separator differs from the block
  // above.
  EXPECT_EQ(0u, TechnicalEntry(f.e, details, '\\').find("Path = docs\\" + shown + "\n"));

  // No branch on the console here: JSON is UTF-8 on both kinds of system, and its paths use
  // forward slashes without a separator argument.
  const std::string json = JsonEntry(f.e, details);
  // Fields are searched for one by one, so their order is left open. Attributes appear as a
  // decimal number, 0x21 = 33, next to their letters, and dos_time is given even though the
  // precise times are present.
  for (const char* field : {"\"name\": \"docs/\xC3\x84pfel.txt\"", "\"folder\": false", "\"size\": 5000000000",
                            "\"packed_size\": 1234", "\"method\": 7", "\"method_text\": \"m7/64M+x86+s\"",
                            "\"window\": 67108864", "\"filters\": [\"x86\"]", "\"solid\": true",
                            "\"encryption\": \"aes256\"", "\"crc\": \"1a2b3c4d\"", "\"attributes\": 33",
                            "\"attribute_text\": \".R..A\"", "\"modified\": \"2026-12-18T11:04:27.1234567Z\"",
                            "\"created\": \"1970-01-01T00:00:00.0000000Z\"",
                            "\"accessed\": \"2024-02-29T12:34:56.1234567Z\"", "\"dos_time\": \"2026-12-18T12:04:26\"",
                            "\"volume\": 3", "\"split\": true", "\"comment\": \"first\\r\\nsecond\""}) {
    EXPECT_NE(std::string::npos, json.find(field)) << field << " in " << json;
  }
  // The object ends at its brace with no newline, so JsonDocument can put a comma straight after
  // it.
  EXPECT_EQ('{', json.front());
  EXPECT_EQ('}', json.back());
}

// Without the times record only the header's DOS time is there: local, to 2 seconds. A filter header
// that cannot be read (encrypted data elsewhere) is not guessed at.
TEST(CliListing, EntriesWithoutTimesOrReadableFilters) {
  EntryFixture f("old.txt");
  f.e.method = 3;
  f.e.flags = 8u << 8;
  f.e.filterHeader = 1;
  // 2000-02-29 23:59:58: year 1980 + 20, and 29 * 2 = 58, the last two-second step of a minute.
  f.e.dosTime = (20u << 25) | (2u << 21) | (29u << 16) | (23u << 11) | (59u << 5) | 29u;
  EntryDetails unreadable;
  // In this state "f" says that filters exist but their kinds are unknown. The method text keeps
  // it as a suffix, while the Filter line and the JSON list report the kinds as unreadable.
  unreadable.filters = "f";
  const std::string block = TechnicalEntry(f.e, unreadable, '/');
  EXPECT_NE(std::string::npos, block.find("Modified = 2000-02-29 23:59:58 local, 2 s steps\n")) << block;
  EXPECT_EQ(std::string::npos, block.find("Created")) << block;
  EXPECT_NE(std::string::npos, block.find("Filter = ? (not readable here)\n")) << block;
  EXPECT_NE(std::string::npos, block.find("Method = m3/8M+f\n")) << block;
  EXPECT_NE(std::string::npos, block.find("Encrypted = -\n")) << block;
  // The stored CRC was left at zero, and its complement is ffffffff.
  EXPECT_NE(std::string::npos, block.find("CRC = ffffffff\n")) << block;
  const std::string json = JsonEntry(f.e, unreadable);
  // Unknown values stay in the object as null, whereas the technical block leaves out lines such
  // as Created.
  for (const char* field : {"\"filters\": null", "\"modified\": null", "\"created\": null", "\"accessed\": null",
                            "\"dos_time\": \"2000-02-29T23:59:58\"", "\"encryption\": null", "\"comment\": null"}) {
    EXPECT_NE(std::string::npos, json.find(field)) << field << " in " << json;
  }
}

TEST(CliListing, FolderHasNoDataFields) {
  EntryFixture f("docs\\sub\\", true);
  // The directory bit is not set here, and the number stays 0x00000002; the D in the letters comes
  // from the folder block type.
  f.e.attributes = kAttrHidden;
  f.e.hasFileTimes = 1;
  f.e.lastWriteTimeUtc = MakeFileTime(kWritten);
  const std::string block = TechnicalEntry(f.e, EntryDetails(), '/');
  EXPECT_EQ(0u, block.find("Path = docs/sub/\nFolder = +\nAttributes = D.H.. 0x00000002\n")) << block;
  // Created is missing although hasFileTimes is set, because the fixture left that time at zero.
  for (const char* absent : {"Size", "Method", "CRC", "Split", "Created"}) {
    EXPECT_EQ(std::string::npos, block.find(absent)) << absent << " in " << block;
  }
  const std::string json = JsonEntry(f.e, EntryDetails());
  for (const char* field : {"\"folder\": true", "\"size\": null", "\"crc\": null", "\"attribute_text\": \"D.H..\"",
                            "\"dos_time\": null"}) {
    EXPECT_NE(std::string::npos, json.find(field)) << field << " in " << json;
  }
}

// The document stays whole when the listing failed: the entries read so far, then the error.
TEST(CliListing, JsonDocumentCarriesWarningsAndTheError) {
  ArchiveFacts facts;
  // Unlike entry names, this path is UTF-8 already: C3 A9 passes through unchanged, and only the
  // backslash and the control byte are escaped.
  facts.path = "C:\\t\xC3\xA9st\x01.tka";
  facts.signature = "valid";
  facts.signer = "Signer \"One\"";
  facts.signedTime = kWritten;
  facts.hasComment = true;
  facts.comment = "note";
  // An empty message with zero codes is the success case and gives a null error.
  const std::string ok = JsonDocument(facts, {}, {}, "", 0, 0);
  EXPECT_NE(std::string::npos, ok.find("\"path\": \"C:\\\\t\xC3\xA9st\\u0001.tka\"")) << ok;
  EXPECT_NE(std::string::npos, ok.find("\"signed_by\": \"Signer \\\"One\\\"\"")) << ok;
  EXPECT_NE(std::string::npos, ok.find("\"signed_time\": \"2026-12-18T11:04:27.1234567Z\"")) << ok;
  EXPECT_NE(std::string::npos, ok.find("\"entries\": []")) << ok;
  EXPECT_NE(std::string::npos, ok.find("\"warnings\": [],\n \"error\": null}\n")) << ok;

  // Entries are finished JSON objects and go in verbatim, one to a line; warnings are plain text
  // and are quoted and escaped here. Default facts leave the signer fields null.
  const std::string failed =
      JsonDocument(ArchiveFacts(), {"{\"name\": \"a\"}", "{\"name\": \"b\"}"}, {"ends \"early\""}, "damaged", 28001, 4);
  EXPECT_NE(std::string::npos, failed.find("\"entries\": [\n  {\"name\": \"a\"},\n  {\"name\": \"b\"}\n ],")) << failed;
  EXPECT_NE(std::string::npos, failed.find("\"warnings\": [\"ends \\\"early\\\"\"]")) << failed;
  EXPECT_NE(std::string::npos, failed.find("\"error\": {\"code\": 28001, \"exit_code\": 4, \"message\": \"damaged\"}}\n"))
      << failed;
  EXPECT_NE(std::string::npos, failed.find("\"signed_by\": null, \"signed_time\": null")) << failed;
}

// The output options: which commands take them, and the pairs that exclude each other.
TEST(CliListing, OutputOptionsOnTheCommandLine) {
  const struct {
    std::vector<std::string> args;
    bool ok;
    // Expected flags after a successful parse. In rows with ok false they are placeholders and are
    // not compared.
    bool quiet, verbose, technical, json;
  } kCases[] = {
      {{"x", "-q", "a.tka"}, true, true, false, false, false},
      {{"a", "--quiet", "a.tka", "src"}, true, true, false, false, false},
      {{"t", "-q", "a.tka"}, true, true, false, false, false},
      {{"l", "-q", "a.tka"}, true, true, false, false, false},
      {{"x", "-bb", "a.tka"}, true, false, true, false, false},
      {{"a", "--verbose", "a.tka", "src"}, true, false, true, false, false},
      {{"t", "-bb", "a.tka"}, true, false, true, false, false},
      {{"u", "-q", "a.tka", "src"}, true, true, false, false, false},
      {{"d", "-q", "a.tka", "x.txt"}, true, true, false, false, false},
      {{"u", "-bb", "a.tka", "src"}, true, false, true, false, false},
      {{"e", "-bb", "a.tka"}, true, false, true, false, false},
      {{"l", "-slt", "a.tka"}, true, false, false, true, false},
      {{"l", "--technical", "a.tka"}, true, false, false, true, false},
      {{"l", "a.tka", "--json"}, true, false, false, false, true},
      {{"l", "-bb", "a.tka"}, false, false, false, false, false},
      {{"x", "-slt", "a.tka"}, false, false, false, false, false},
      {{"t", "--json", "a.tka"}, false, false, false, false, false},
      {{"l", "-slt", "--json", "a.tka"}, false, false, false, false, false},
      {{"x", "-q", "-bb", "a.tka"}, false, false, false, false, false},
      // -v stays the volume size.
      {{"a", "-v", "1m", "a.tka", "src"}, true, false, false, false, false},
  };
  for (const auto& c : kCases) {
    std::vector<std::string> args = c.args;
    // The program name goes in before the pointers below are taken: inserting afterwards would
    // move the strings and leave argv dangling.
    args.insert(args.begin(), "tka");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(&a[0]);
    // A new object per row, so a flag set by one command line cannot show up in the next.
    CommandLine line;
    std::string error;
    const bool ok = line.Parse(static_cast<int>(argv.size()), argv.data(), &error);
    EXPECT_EQ(c.ok, ok) << c.args[0] << " " << c.args[1] << ": " << error;
    // After a refusal the flags have no defined expectation, and a wrong verdict has been reported
    // already.
    if (!ok || !c.ok) continue;
    EXPECT_EQ(c.quiet, line.quiet) << c.args[1];
    EXPECT_EQ(c.verbose, line.verbose) << c.args[1];
    EXPECT_EQ(c.technical, line.technical) << c.args[1];
    EXPECT_EQ(c.json, line.json) << c.args[1];
  }
}

}  // namespace
}  // namespace tka
