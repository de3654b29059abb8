/*
 * Turns the facts about an archive and its entries into listing text, either as "Name = value"
 * lines or as JSON. Small formatters for method, filters, attributes, times and paths supply the
 * values, and TechnicalEntry and JsonEntry share them so that both forms agree. Archive text
 * arrives in Windows-1252 and becomes UTF-8 in JSON, while archive paths and warnings are already
 * UTF-8 and take a separate route. JsonDocument comes last: it joins entries that were already
 * formatted with the archive's facts, the warnings and the error. The functions return strings and
 * print nothing.
 */
#include "cli/listing_format.h"

#include <stdio.h>

#include "cli/console.h"
#include "codec/output_stage.h"
#include "platform/common/codepage.h"

namespace tka {

namespace {

// File times count steps of 100 nanoseconds, ten million to the second.
const uint64_t kTicksPerSecond = 10000000;
const uint64_t kSecondsPerDay = 86400;

// The Gregorian rule: 2000 is a leap year, 1900 is not.
bool IsLeapYear(uint64_t year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

// The civil date of a day counted from 1601-01-01, the first year of a 400-year cycle: whole cycles
// first, then centuries, four-year spans and years, each last one of its kind a day longer.
void DateOfDay(uint64_t day, uint64_t* year, uint32_t* month, uint32_t* dayOfMonth) {
  // Each span includes its leap days: 97 in 400 years, 24 in a plain century, 1 in four years.
  // Example: day 146096 gives centuries 4, cut to 3, leaving day 36524 from 1901; 24 four-year
  // spans lead to 1997 and day 1460; years is 4, cut to 3, which gives 2000 and day 365, so 31
  // December 2000. Without the two cuts it would land on a day in 2001.
  const uint64_t kDaysIn400 = 146097;
  const uint64_t kDaysIn100 = 36524;
  const uint64_t kDaysIn4 = 1461;
  uint64_t y = 1601 + 400 * (day / kDaysIn400);
  day %= kDaysIn400;
  uint64_t centuries = day / kDaysIn100;
  if (centuries == 4) centuries = 3;  // the cycle's last day
  y += 100 * centuries;
  day -= centuries * kDaysIn100;
  y += 4 * (day / kDaysIn4);
  day %= kDaysIn4;
  uint64_t years = day / 365;
  if (years == 4) years = 3;  // the leap day of the span
  y += years;
  day -= years * 365;
  static const uint32_t kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  uint32_t m = 0;
  // Stops at 11 so that December takes whatever is left without a length test.
  for (; m < 11; ++m) {
    const uint32_t length = kMonthDays[m] + (m == 1 && IsLeapYear(y) ? 1 : 0);
    if (day < length) break;
    day -= length;
  }
  *year = y;
  *month = m + 1;
  *dayOfMonth = static_cast<uint32_t>(day) + 1;
}

// The text inside a JSON string for one code point.
void AppendJsonCodePoint(std::string* out, uint32_t u) {
  // These five have short escapes. The quote and the backslash must be escaped, or they would end
  // the string or start an escape of their own.
  switch (u) {
    case '"': *out += "\\\""; return;
    case '\\': *out += "\\\\"; return;
    case '\n': *out += "\\n"; return;
    case '\r': *out += "\\r"; return;
    case '\t': *out += "\\t"; return;
    default: break;
  }
  // JSON demands escapes only below 0x20; DEL and the controls 0x80 to 0x9F are escaped too, so
  // that they do not reach a terminal raw. Other code points are written as UTF-8 of one to three
  // bytes, enough for what Windows-1252 maps to: U+20AC becomes E2 82 AC. A code point above
  // U+FFFF would not fit this encoding.
  if (u < 0x20 || (u >= 0x7F && u < 0xA0)) {
    char escaped[8];
    snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(u));
    *out += escaped;
  } else if (u < 0x80) {
    *out += static_cast<char>(u);
  } else if (u < 0x800) {
    *out += static_cast<char>(0xC0 | (u >> 6));
    *out += static_cast<char>(0x80 | (u & 0x3F));
  } else {
    *out += static_cast<char>(0xE0 | (u >> 12));
    *out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (u & 0x3F));
  }
}

// "name": value pairs of one JSON object, in the order added.
class JsonObject {
 public:
  // Both the key and the value go in as they are, so the key must need no escaping and json must
  // already be valid JSON. An empty text_ means no pair yet, which is why the opening brace is
  // written with the first pair and Close has to handle the empty object.
  JsonObject& Raw(const char* key, const std::string& json) {
    text_ += text_.empty() ? "{\"" : ", \"";
    text_ += key;
    text_ += "\": ";
    text_ += json;
    return *this;
  }
  JsonObject& Text(const char* key, const std::string& ansi) { return Raw(key, JsonString(ansi)); }
  JsonObject& Number(const char* key, uint64_t value) { return Raw(key, std::to_string(value)); }
  JsonObject& Bool(const char* key, bool value) { return Raw(key, value ? "true" : "false"); }
  // A time, or null when the archive does not hold it.
  JsonObject& Time(const char* key, uint64_t fileTime) {
    // Zero stands for a missing time. The Z marks UTC, so only UTC times may come through here;
    // the DOS time, which is local, is added with Raw instead.
    return Raw(key, fileTime != 0 ? "\"" + FileTimeText(fileTime, true) + "Z\"" : std::string("null"));
  }
  std::string Close() const { return text_.empty() ? "{}" : text_ + "}"; }

 private:
  std::string text_;
};

// The items must already be JSON values; strings have to pass through JsonString or JsonUtf8String
// first.
std::string JsonArray(const std::vector<std::string>& items) {
  std::string text = "[";
  for (size_t i = 0; i < items.size(); ++i) text += (i == 0 ? "" : ", ") + items[i];
  return text + "]";
}

// The filters an entry's data starts with; `known` false when its filter header could not be read.
std::vector<std::string> FilterNames(const EntryDetails& details, bool* known) {
  std::vector<std::string> names;
  *known = details.filters != "f";
  if (!*known) return names;
  // Splits at each plus sign: "x86+delta" gives "x86" and "delta". An empty text gives an empty
  // list with known still true, which differs from the unreadable case above.
  size_t start = 0;
  while (start < details.filters.size()) {
    size_t end = details.filters.find('+', start);
    if (end == std::string::npos) end = details.filters.size();
    names.push_back(details.filters.substr(start, end - start));
    start = end + 1;
  }
  return names;
}

// Methods 0, 5 and 6 and those above 7 have no window to show; the window fields print "-" or null
// for them.
bool HasWindow(uint32_t method) { return method >= 1 && (method <= 4 || method == 7); }

std::string Flag(bool set) { return set ? "+" : "-"; }

// Zero-padded to eight digits without a prefix, so that CRCs line up and keep their leading zeros.
std::string Hex32(uint32_t value) {
  char text[16];
  snprintf(text, sizeof text, "%08x", static_cast<unsigned>(value));
  return text;
}

// An archive's text for the terminal on one line: line breaks shown as \x0a like other controls.
std::string Shown(const std::string& ansi) { return Console::Show(ansi); }

}  // namespace

// Builds the short method column: method 3 with window exponent 5, an x86 filter and solid gives
// "m3/1M+x86+s", since 32 KiB shifted by 5 is 1024 KiB. With exponent 4 it would be "512K". Stored
// and unknown methods return early, without window, filter or solid marks. The model is shown for
// methods 5 and 6 only.
std::string MethodText(uint32_t method, uint32_t windowExponent, bool solid, const std::string& model,
                       bool hasFilters, const std::string& filters) {
  if (method == 0) return "stored";
  if (method > 7) return "?";
  std::string text = "m" + std::to_string(method);
  if (HasWindow(method)) {
    const uint32_t kib = 32u << windowExponent;
    text += "/" + (kib >= 1024 ? std::to_string(kib / 1024) + "M" : std::to_string(kib) + "K");
  }
  if ((method == 5 || method == 6) && !model.empty()) text += "/" + model;
  if (hasFilters) text += "+" + filters;
  if (solid) text += "+s";
  return text;
}

// The entry's filter header, not the text, decides whether filters are shown; an unreadable header
// therefore appears as "+f".
std::string MethodText(const FileEntry& e, const std::string& model, const std::string& filters) {
  return MethodText(e.method, WindowExponentOf(e.flags), (e.flags & SolidEntry) != 0, model,
                    e.filterHeader != 0, filters);
}

// Each name brings its own leading plus and the first one is cut off at the end, giving
// "x86+pixel" for two flags. This is the form that FilterNames splits again.
std::string FilterFlagsText(uint32_t flags) {
  std::string text;
  if (flags & kFilterCallTransform) text += "+x86";
  if (flags & kFilterBlock) text += "+delta";
  if (flags & kFilterPixel) text += "+pixel";
  return text.empty() ? text : text.substr(1);
}

// Adding half the divisor rounds to the nearest percent: 2 of 3 bytes is (200 + 1) / 3 = 67%. An
// empty file has no ratio, and the result passes 100% when packing made the data larger.
std::string RatioText(uint64_t packed, uint64_t unpacked) {
  if (unpacked == 0) return "-";
  return std::to_string(static_cast<unsigned long long>((packed * 100 + unpacked / 2) / unpacked)) + "%";
}

// Each attribute keeps its own column, so read-only plus archive is ".R..A" and listings stay
// aligned.
std::string AttributeText(uint32_t attributes) {
  std::string text = ".....";
  if (attributes & kAttrDirectory) text[0] = 'D';
  if (attributes & kAttrReadOnly) text[1] = 'R';
  if (attributes & kAttrHidden) text[2] = 'H';
  if (attributes & kAttrSystem) text[3] = 'S';
  if (attributes & kAttrArchive) text[4] = 'A';
  return text;
}

// The high half holds the date (7 bits of years since 1980, 4 of month, 5 of day), the low half
// the time (5 bits of hours, 6 of minutes, 5 of two-second steps). 0x582163C5 gives "2024-01-01
// 12:30:10". Fields are not checked, so a zero date prints month and day as 00.
std::string DosTimeText(uint32_t dosTime) {
  const uint32_t date = dosTime >> 16;
  const uint32_t time = dosTime & 0xFFFF;
  char text[32];
  snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", 1980 + (date >> 9), (date >> 5) & 15, date & 31,
           time >> 11, (time >> 5) & 63, (time & 31) * 2);
  return text;
}

// Takes 100-nanosecond ticks since 1601-01-01 and prints all seven decimals, with no time zone
// conversion. 864000000001 gives 1601-01-02 00:00:00.0000001. Zero would print as the first day of
// 1601, so callers must sort out missing times beforehand.
std::string FileTimeText(uint64_t fileTime, bool iso) {
  const uint64_t seconds = fileTime / kTicksPerSecond;
  const uint64_t ticks = fileTime % kTicksPerSecond;
  uint64_t year = 0;
  uint32_t month = 0;
  uint32_t day = 0;
  DateOfDay(seconds / kSecondsPerDay, &year, &month, &day);
  const uint64_t inDay = seconds % kSecondsPerDay;
  char text[96];
  snprintf(text, sizeof text, "%04llu-%02u-%02u%c%02u:%02u:%02u.%07llu", static_cast<unsigned long long>(year),
           month, day, iso ? 'T' : ' ', static_cast<unsigned>(inDay / 3600), static_cast<unsigned>(inDay / 60 % 60),
           static_cast<unsigned>(inDay % 60), static_cast<unsigned long long>(ticks));
  return text;
}

// The callers here test for kind 0 themselves and show "-" or null, so the empty name does not
// appear in their output.
const char* EncryptionName(uint32_t kind) {
  switch (kind) {
    case 0: return "";
    case 1: return "aes128";
    case 2: return "aes256";
    default: return "?";
  }
}

// Drops a single leading backslash, the archive's root, and changes the others to the wanted
// separator: "\docs\a.txt" with '/' becomes "docs/a.txt". An empty name stays empty.
std::string EntryPath(const char* ansiName, char separator) {
  std::string path = ansiName[0] == '\\' ? ansiName + 1 : ansiName;
  for (char& c : path) {
    if (c == '\\') c = separator;
  }
  return path;
}

std::string JsonString(const std::string& ansi) {
  std::string text = "\"";
  // The cast matters where char is signed: without it, bytes from 0x80 up would turn negative
  // before the lookup.
  for (char c : ansi) AppendJsonCodePoint(&text, Cp1252ToUnicode(static_cast<uint8_t>(c)));
  return text + "\"";
}

// For text that is UTF-8 already, which JsonString would encode a second time. Going byte by byte
// works because UTF-8 uses no byte below 0x80 inside a longer character. The high bytes are copied
// unchecked, so the input must be valid UTF-8.
std::string JsonUtf8String(const std::string& utf8) {
  std::string text = "\"";
  for (char c : utf8) {
    const uint8_t u = static_cast<uint8_t>(c);
    if (u >= 0x80) {
      text += c;  // a byte of a multi-byte character
    } else {
      AppendJsonCodePoint(&text, u);
    }
  }
  return text + "\"";
}

// Gives one entry as a block of lines. Folders leave out the lines about packed data, and times
// that are not stored have no line, so a reader should look fields up by name and not by position.
std::string TechnicalEntry(const FileEntry& e, const EntryDetails& details, char separator) {
  const bool folder = IsFolderEntry(e);
  std::string text = "Path = " + Shown(EntryPath(e.name, separator)) + "\n";
  text += "Folder = " + Flag(folder) + "\n";
  if (!folder) {
    text += "Size = " + std::to_string(static_cast<unsigned long long>(e.unpackedSize)) + "\n";
    text += "Packed Size = " + std::to_string(static_cast<unsigned long long>(e.packedSize)) + "\n";
    text += "Method = " + MethodText(e, details.model, details.filters) + "\n";
    bool known = false;
    const std::vector<std::string> filters = FilterNames(details, &known);
    // Three cases are kept apart: no filter, a filter whose header could not be read, and the
    // known names.
    std::string filterText = e.filterHeader == 0 ? "-" : !known ? "? (not readable here)" : details.filters;
    text += "Filter = " + filterText + "\n";
    text += "Window = " + (HasWindow(e.method) ? std::to_string(32768u << WindowExponentOf(e.flags)) : "-") + "\n";
    text += "Solid = " + Flag((e.flags & SolidEntry) != 0) + "\n";
    text += std::string("Encrypted = ") + (e.encryption != 0 ? EncryptionName(e.encryption) : "-") + "\n";
    text += "CRC = " + Hex32(EntryCrc(e)) + "\n";
  }
  // The letters get the D even when the stored attributes lack the directory bit, while the hex
  // value shows them exactly as stored.
  text += "Attributes = " + AttributeText(folder ? e.attributes | kAttrDirectory : e.attributes) + " 0x" +
          Hex32(e.attributes) + "\n";
  // Zero means not stored. Only the modification time has a fallback, the coarser DOS time, and
  // its line says that it is local.
  const uint64_t written = e.hasFileTimes ? FileTimeValue(e.lastWriteTimeUtc) : 0;
  const uint64_t created = e.hasFileTimes ? FileTimeValue(e.creationTimeUtc) : 0;
  const uint64_t accessed = e.hasFileTimes ? FileTimeValue(e.lastAccessTimeUtc) : 0;
  if (written != 0) {
    text += "Modified = " + FileTimeText(written) + " UTC\n";
  } else if (e.dosTime != 0) {
    text += "Modified = " + DosTimeText(e.dosTime) + " local, 2 s steps\n";
  }
  if (created != 0) text += "Created = " + FileTimeText(created) + " UTC\n";
  if (accessed != 0) text += "Accessed = " + FileTimeText(accessed) + " UTC\n";
  // Volumes are stored counting from 0 and shown counting from 1.
  text += "Volume = " + std::to_string(e.volume + 1) + "\n";
  if (!folder) text += "Split = " + Flag((e.flags & ContinuesInNext) != 0) + "\n";
  text += "Comment = ";
  // The length is passed because the comment is taken by count, not up to a terminating zero.
  if (e.comment != nullptr && e.commentLength > 0) text += Shown(std::string(e.comment, e.commentLength));
  return text + "\n";
}

// Folders get the same keys as files, with null for what only files have; "split" is the exception
// and is left out for them.
std::string JsonEntry(const FileEntry& e, const EntryDetails& details) {
  const bool folder = IsFolderEntry(e);
  JsonObject object;
  object.Text("name", EntryPath(e.name, '/')).Bool("folder", folder);
  if (folder) {
    object.Raw("size", "null").Raw("packed_size", "null").Raw("method", "null").Raw("method_text", "null");
    object.Raw("window", "null").Raw("filters", "null").Raw("solid", "null").Raw("encryption", "null");
    object.Raw("crc", "null");
  } else {
    object.Number("size", e.unpackedSize).Number("packed_size", e.packedSize).Number("method", e.method);
    object.Text("method_text", MethodText(e, details.model, details.filters));
    object.Raw("window", HasWindow(e.method) ? std::to_string(32768u << WindowExponentOf(e.flags)) : "null");
    bool known = false;
    std::vector<std::string> filters = FilterNames(details, &known);
    // JsonArray does not quote, so the names are made JSON strings in place first.
    for (std::string& name : filters) name = JsonString(name);
    // An empty array means no filter; null means there is one but its header could not be read.
    object.Raw("filters", e.filterHeader == 0 ? "[]" : known ? JsonArray(filters) : "null");
    object.Bool("solid", (e.flags & SolidEntry) != 0);
    object.Raw("encryption", e.encryption != 0 ? JsonString(EncryptionName(e.encryption)) : "null");
    object.Raw("crc", "\"" + Hex32(EntryCrc(e)) + "\"");
  }
  object.Number("attributes", e.attributes)
      .Text("attribute_text", AttributeText(folder ? e.attributes | kAttrDirectory : e.attributes));
  object.Time("modified", e.hasFileTimes ? FileTimeValue(e.lastWriteTimeUtc) : 0)
      .Time("created", e.hasFileTimes ? FileTimeValue(e.creationTimeUtc) : 0)
      .Time("accessed", e.hasFileTimes ? FileTimeValue(e.lastAccessTimeUtc) : 0);
  // The header's own time: local time as the packing machine's clock showed it, to 2 seconds.
  std::string dos = DosTimeText(e.dosTime);
  // Position 10 is the space after YYYY-MM-DD. It exists for a zero time too, since DosTimeText
  // prints every field at fixed width. No Z is added, as the zone is unknown.
  dos[10] = 'T';
  object.Raw("dos_time", e.dosTime != 0 ? JsonString(dos) : "null");
  object.Number("volume", e.volume + 1);
  if (!folder) object.Bool("split", (e.flags & ContinuesInNext) != 0);
  object.Raw("comment", e.comment != nullptr && e.commentLength > 0
                            ? JsonString(std::string(e.comment, e.commentLength))
                            : std::string("null"));
  return object.Close();
}

std::string TechnicalArchive(const ArchiveFacts& a, char separator) {
  std::string path = a.path;
  for (char& c : path) {
    // Both kinds of slash are changed, unlike in EntryPath, because this is a path on the disk and
    // not a name inside the archive.
    if (c == '\\' || c == '/') c = separator;
  }
  std::string text = "Path = " + Console::Escape(path, true) + "\n";
  text += std::string("Type = tka") + (a.selfExtractor ? " (self-extractor)" : "") + "\n";
  text += "Physical Size = " + std::to_string(static_cast<unsigned long long>(a.physicalSize)) + "\n";
  if (a.volumes > 1) {
    text += "Total Physical Size = " + std::to_string(static_cast<unsigned long long>(a.totalPhysicalSize)) + "\n";
  }
  text += "Version = " + std::to_string(a.versionMajor) + "." + std::to_string(a.versionMinor) + "\n";
  text += "Files = " + std::to_string(static_cast<unsigned long long>(a.files)) + "\n";
  text += "Folders = " + std::to_string(static_cast<unsigned long long>(a.folders)) + "\n";
  text += "Size = " + std::to_string(static_cast<unsigned long long>(a.size)) + "\n";
  text += "Packed Size = " + std::to_string(static_cast<unsigned long long>(a.packedSize)) + "\n";
  // Widened to 64 bits before the KiB become bytes, as a dictionary of 4 GiB no longer fits in 32.
  text += "Dictionary = " + std::to_string(static_cast<unsigned long long>(a.dictionaryKiB) * 1024) + "\n";
  text += "Headers Encrypted = " + Flag(a.headersEncrypted) + "\n";
  text += "Encrypted Files = " + Flag(a.encryptedFiles) + "\n";
  text += "Solid = " + Flag(a.solid) + "\n";
  text += "Volumes = " + std::to_string(a.volumes) + "\n";
  text += "Signature = " + a.signature + "\n";
  // The signer and the time are shown only for a signature found valid; otherwise the Signature
  // line stands alone.
  if (a.signature == "valid") {
    text += "Signed by = " + Shown(a.signer) + "\n";
    text += "Signed = " + FileTimeText(a.signedTime) + " UTC\n";
  }
  text += "Comment = " + (a.hasComment ? Shown(a.comment) : std::string()) + "\n";
  return text;
}

// Every key is present in each archive's object, with null for a missing value. The path is UTF-8
// and the other texts are Windows-1252, hence the two different string functions.
std::string JsonArchive(const ArchiveFacts& a) {
  JsonObject object;
  object.Raw("path", JsonUtf8String(a.path)).Text("type", a.selfExtractor ? "tka-sfx" : "tka");
  object.Number("physical_size", a.physicalSize).Number("total_physical_size", a.totalPhysicalSize);
  object.Text("version", std::to_string(a.versionMajor) + "." + std::to_string(a.versionMinor));
  object.Number("files", a.files).Number("folders", a.folders).Number("size", a.size);
  object.Number("packed_size", a.packedSize).Number("dictionary", static_cast<uint64_t>(a.dictionaryKiB) * 1024);
  object.Bool("headers_encrypted", a.headersEncrypted).Bool("encrypted_files", a.encryptedFiles);
  object.Bool("solid", a.solid).Number("volumes", a.volumes).Text("signature", a.signature);
  object.Raw("signed_by", a.signature == "valid" ? JsonString(a.signer) : "null");
  // Passing 0 makes Time write null.
  object.Time("signed_time", a.signature == "valid" ? a.signedTime : 0);
  object.Raw("comment", a.hasComment ? JsonString(a.comment) : "null");
  return object.Close();
}

// The entries must be finished JSON objects, as JsonEntry returns them; they are put in unchanged,
// one to a line. Warnings are taken as UTF-8, but the error message goes through Text and so is
// read as Windows-1252.
std::string JsonDocument(const ArchiveFacts& archive, const std::vector<std::string>& entries,
                         const std::vector<std::string>& warnings, const std::string& error, int errorCode,
                         int exitCode) {
  std::string text = "{\"archive\": " + JsonArchive(archive) + ",\n \"entries\": [";
  for (size_t i = 0; i < entries.size(); ++i) text += (i == 0 ? "\n  " : ",\n  ") + entries[i];
  text += entries.empty() ? "],\n" : "\n ],\n";
  std::vector<std::string> warningTexts;
  for (const std::string& warning : warnings) warningTexts.push_back(JsonUtf8String(warning));
  text += " \"warnings\": " + JsonArray(warningTexts) + ",\n";
  text += " \"error\": ";
  // An empty message means success, and the two codes are then not written at all.
  if (error.empty()) {
    text += "null";
  } else {
    // The chained calls return references to the temporary object, which lives until the end of
    // this statement; Close copies the text out before that.
    text += JsonObject()
                .Number("code", static_cast<uint64_t>(errorCode))
                .Number("exit_code", static_cast<uint64_t>(exitCode))
                .Text("message", error)
                .Close();
  }
  return text + "}\n";
}

}  // namespace tka
