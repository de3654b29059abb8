// Listing formats of `tka l`: the texts of the table (method, attributes, times), the technical listing
// (-slt: one "Key = Value" block per entry, then one for the archive) and the JSON document (--json).
//
// Names and comments inside archives are Windows-1252 with backslashes. The technical listing shows them
// as the terminal does (Console::Show) with the platform's path separator; the JSON document always holds
// UTF-8 with '/' separators, whatever the platform.
#ifndef TKA_CLI_LISTING_FORMAT_H
#define TKA_CLI_LISTING_FORMAT_H

#include <stdint.h>

#include <string>
#include <vector>

#include "archive/file_entry.h"

namespace tka {

#ifdef _WIN32
const char kPathSeparator = '\\';
#else
const char kPathSeparator = '/';
#endif

// What an entry's packed data tells beyond its header, read where the data can be read.
struct EntryDetails {
  std::string model;    // method 5 "16x2", method 6 "o16:128M"; "" when not known
  std::string filters;  // "x86", "x86+delta"; "f" when they cannot be read; "" without a filter header
};

// "stored", or the method with its window ("m4/8M"), model ("m6/o16:128M") or sample format ("m5/16x2"),
// the output filters ("+x86", "+f" when they cannot be read), "+s" for a solid entry.
std::string MethodText(uint32_t method, uint32_t windowExponent, bool solid, const std::string& model,
                       bool hasFilters, const std::string& filters);
std::string MethodText(const FileEntry& e, const std::string& model, const std::string& filters);
// The output filters named by a filter header's flags: "x86", "delta", "pixel" or several joined by "+";
// "" for none.
std::string FilterFlagsText(uint32_t flags);
// Packed size as a share of the unpacked size, in whole percent; "-" for an empty file.
std::string RatioText(uint64_t packed, uint64_t unpacked);
// "DRHSA" with a '.' for each attribute not set.
std::string AttributeText(uint32_t attributes);
// "2026-12-18 11:04:26": the date and time fields as stored, no zone applied.
std::string DosTimeText(uint32_t dosTime);
// A FILETIME (100 ns since 1601-01-01) in full: "2026-12-18 11:04:27.1234567"; with iso
// "2026-12-18T11:04:27.1234567". No zone is applied or added.
std::string FileTimeText(uint64_t fileTime, bool iso = false);
// "aes128", "aes256", or "" for an entry that is not encrypted.
const char* EncryptionName(uint32_t kind);
// The standard CRC-32 of an entry's data (the header holds the register before its final inversion).
inline uint32_t EntryCrc(const FileEntry& e) { return ~e.storedCrc; }
// An entry's name with `separator` between its parts, without the leading backslash some names carry.
std::string EntryPath(const char* ansiName, char separator);

// A JSON string literal of a Windows-1252 text, in UTF-8: quotes, backslashes and control characters (C0,
// DEL, the C1 codes) escaped.
std::string JsonString(const std::string& ansi);

// The technical listing of one entry: "Key = Value" lines, each ending in '\n'.
std::string TechnicalEntry(const FileEntry& e, const EntryDetails& details, char separator);
// One entry as a JSON object on one line.
std::string JsonEntry(const FileEntry& e, const EntryDetails& details);

// A JSON string literal of a UTF-8 text (a path or pattern the user typed): quotes, backslashes and
// control characters escaped, the rest as it is.
std::string JsonUtf8String(const std::string& utf8);

// The archive as a whole, for the last block of -slt and the "archive" object of --json.
struct ArchiveFacts {
  std::string path;  // UTF-8, as the user gave it
  bool selfExtractor = false;
  uint64_t physicalSize = 0;       // the first file
  uint64_t totalPhysicalSize = 0;  // every volume read
  uint32_t volumes = 1;
  uint32_t versionMajor = 0;
  uint32_t versionMinor = 0;
  bool solid = false;
  bool headersEncrypted = false;
  bool encryptedFiles = false;
  uint64_t files = 0;
  uint64_t folders = 0;
  uint64_t size = 0;
  uint64_t packedSize = 0;
  uint32_t dictionaryKiB = 0;
  // "valid", "not valid", "missing" (marked as signed, no record), "none"
  std::string signature = "none";
  std::string signer;        // ANSI; with a valid signature
  uint64_t signedTime = 0;   // UTC FILETIME; with a valid signature
  bool hasComment = false;
  std::string comment;       // ANSI
};

std::string TechnicalArchive(const ArchiveFacts& archive, char separator);
std::string JsonArchive(const ArchiveFacts& archive);

// The whole --json document: {"archive": {...}, "entries": [...], "warnings": [...], "error": ...}.
// `entries` are JsonEntry objects, `warnings` UTF-8 texts; `error` is empty when the listing succeeded, else the failure's text
// (ANSI), with its result code (as the message on stderr shows it) and the exit code it ends the run with.
std::string JsonDocument(const ArchiveFacts& archive, const std::vector<std::string>& entries,
                         const std::vector<std::string>& warnings, const std::string& error, int errorCode,
                         int exitCode);

}  // namespace tka

#endif
