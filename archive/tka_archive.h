// The archive object: the one interface through which a front end reads a TKA archive, with the records
// that cross it (callbacks, options, selection filter, archive summary) and the pattern/entry lists.
//
// Calling order: SetCallbacks -> Open -> SetOptions (any number) -> List, Extract or Test -> LastResult ->
// Close. Failures are stored as a ResultCode in the object; nothing is thrown.
//
// Records start with their own byte size; a record of the wrong size is refused with BadArgument. Their
// layouts are fixed for 32-bit Windows (checked below). A 64-bit build differs only where a pointer is
// stored: each ExtractCallbacks pair takes 16 bytes instead of 8, and ArchiveOptions::extraData takes 8
// bytes at offset 116, so the fields after it move by 4 and the record is 1880 bytes. Always fill `size`
// with sizeof(the record).
#ifndef TKA_ARCHIVE_TKA_ARCHIVE_H
#define TKA_ARCHIVE_TKA_ARCHIVE_H

#include <stddef.h>
#include <stdint.h>

#include "archive/file_entry.h"
#include "codec/decode_host.h"
#include "crypto/big_number.h"
#include "platform/file.h"
#include "platform/ptr_list.h"
#include "platform/result_code.h"

namespace tka {

class ArchiveSource;
class AuthenticityChecker;
class PackedInput;
struct MethodDispatch;

// ---- Callbacks ----------------------------------------------------------------------------------------
// Each function gets its pair's user word first and is called only when set.

// Total unpacked bytes the operation will produce; mode is one of the kTotals* values. Answer ignored.
typedef int (*OnTotalsFn)(void* user, uint32_t totalLow, uint32_t totalHigh, uint32_t mode);
// name is "\" followed by the entry name. 1 goes on; anything else cancels.
typedef int (*OnEntryStartFn)(void* user, const char* name, const char* outputPath);
// previous: the password tried last (may be empty); answer: 272-byte buffer; fileName: name part of the
// entry (file password) or of the archive path (archive password). Non-zero: answer holds the password.
typedef int (*OnPasswordFn)(void* user, const char* previous, char* answer, const char* fileName);
// percent 0..100; bytes of the latest step. 1 goes on; anything else cancels.
typedef int (*OnProgressFn)(void* user, uint32_t percent, uint32_t bytes);
// existing: the item on disk; incoming: built from the entry. Answer: an OverwriteAnswer.
typedef int (*OnOverwriteFn)(void* user, const FindData* existing, const FindData* incoming);
// path: 272 bytes, in: the missing volume's full path, out: a folder to look in. 1 looks again.
typedef int (*OnNextVolumeFn)(void* user, char* path, uint32_t zero, uint32_t medium, uint32_t medium2);
// 1 goes on; anything else cancels.
typedef int (*OnEntryDoneFn)(void* user, const char* name, const char* outputPath, uint32_t operation,
                             uint32_t unpackedLow, uint32_t unpackedHigh, uint32_t packedLow,
                             uint32_t packedHigh, ResultCode result);
typedef int (*UnusedCallbackFn)(void* user);

enum TotalsMode : uint32_t {
  kTotalsExtract = 2,
  kTotalsAuthenticityHash = 6,
  kTotalsExtractVolumes = 7,
  kTotalsTest = 11,
  kTotalsTestVolumes = 13,
};

enum OverwriteAnswer : int {
  Replace = 0,
  Skip = 1,
  CancelAll = 2,
  ReplaceUsingDiskName = 3,
};

enum Operation : uint32_t {
  kOperationExtract = 5,
  kOperationTest = 6,
};

#pragma pack(push, 4)

struct ExtractCallbacks {                  // 96 bytes on 32-bit Windows
  OnTotalsFn onTotals;                     // slot 0
  void* onTotalsUser;
  UnusedCallbackFn unused1;                // slot 1
  void* unused1User;
  OnEntryStartFn onEntryStart;             // slot 2
  void* onEntryStartUser;
  UnusedCallbackFn unused3;                // slot 3
  void* unused3User;
  OnPasswordFn onFilePassword;             // slot 4
  void* onFilePasswordUser;
  OnPasswordFn onArchivePassword;          // slot 5
  void* onArchivePasswordUser;
  OnProgressFn onProgress;                 // slot 6
  void* onProgressUser;
  OnOverwriteFn onOverwrite;               // slot 7
  void* onOverwriteUser;
  OnNextVolumeFn onNextVolume;             // slot 8
  void* onNextVolumeUser;
  OnEntryDoneFn onEntryDone;               // slot 9
  void* onEntryDoneUser;
  UnusedCallbackFn unused10;               // slots 10, 11
  void* unused10User;
  UnusedCallbackFn unused11;
  void* unused11User;
};

// ---- Options records ------------------------------------------------------------------------------------

enum OptionsType : uint32_t {
  kArchiveOptionsType = 1,
  kExtractOptionsType = 2,
};

// Type 1. Only the reading-related fields matter here; the tuning fields are stored and clamped.
struct ArchiveOptions {
  uint32_t size;                 // 0: sizeof(ArchiveOptions), 1876
  uint32_t method;               // 4
  uint32_t reserved8;
  uint32_t dictionary;           // 12: size code in; KiB after SetOptions
  uint32_t reserved16;
  uint32_t paramA;               // 20
  uint32_t paramB;               // 24
  uint32_t paramC;               // 28
  uint32_t paramD;               // 32
  uint32_t reserved36;
  uint32_t paramE;               // 40
  uint32_t paramF;               // 44
  uint32_t paramG;               // 48
  uint32_t paramH;               // 52
  uint8_t reserved56[60];
  void* extraData;               // 116: 7352-byte block or null
  uint32_t formatKind;           // 120: 0 or 1
  uint32_t spanValue;            // 124: set by the reader from a SpanBlock
  uint32_t reserved128;
  uint32_t encryptionChoice;     // 132: 2 -> kind 1; 3, 4 -> kind 2
  uint32_t reserved136;
  uint32_t encryptHeaders;       // 140
  uint8_t reserved144[284];
  char password[272];            // 428
  char headerPassword[272];      // 700
  uint8_t reserved972[4];
  uint32_t keepAbsolutePaths;    // 976: keep drive and UNC roots in entry names
  char prefixPath[272];          // 980: becomes stripPrefix
  char folderTextA[272];         // 1252: copied with a trailing backslash, not used by reading
  uint8_t reserved1524[16];
  char folderTextB[272];         // 1540: likewise
  uint8_t reserved1812[64];
};

const uint32_t kArchiveOptionsExtraSize = 7352;

// Type 2.
struct ExtractOptions {
  uint32_t size;                      // 0: 1432
  uint32_t continueOnError;           // 4
  uint32_t usePaths;                  // 8: recreate stored folders below the destination
  uint8_t reserved12[560];
  char extraText[272];                // 572: copied into the object, not used by reading
  char stripPrefix[272];              // 844: leading folder removed from names, no trailing backslash
  char destination[272];              // 1116: SetOptions appends a backslash
  uint32_t attributeMode;             // 1388: 0 stored, 1 without ARCHIVE, 2 with ARCHIVE, else untouched
  uint32_t replaceWithoutAsking;      // 1392
  uint32_t reserved1396;
  uint32_t ignoreAuthenticityFailure; // 1400
  uint32_t restoreFileTimes;          // 1404: set the PHTK times (exact, UTC) when an entry has them
  uint32_t reserved1408;
  uint32_t reserved1412;
  uint32_t gatherFolders;             // 1416: no effect on extraction
  uint32_t overwriteMode;             // 1420: 1 or 2: neither check for existing files nor ask
  uint32_t reserved1424;
  uint32_t reserved1428;
};

// ---- Selection filter -----------------------------------------------------------------------------------

enum FilterTest : uint32_t {
  kFilterAttributes = 0x01,
  kFilterTimeBefore = 0x02,   // dosTime < timeB
  kFilterTimeAfter = 0x04,    // dosTime > timeA
  kFilterTimeBetween = 0x08,  // timeB < dosTime < timeA
  kFilterSizeBelow = 0x10,    // unpackedSize < sizeD
  kFilterSizeAbove = 0x20,    // unpackedSize > sizeC
  kFilterSizeBetween = 0x40,  // sizeD < unpackedSize < sizeC
};

struct SelectionFilter {          // 68 bytes
  uint32_t tests;                 // 0: FilterTest bits
  // 4..40: 1 requires ARCHIVE, READONLY, SYSTEM, HIDDEN, COMPRESSED, ENCRYPTED, OFFLINE, REPARSE_POINT,
  // SPARSE_FILE, TEMPORARY (in this order).
  uint32_t requireAttribute[10];
  uint32_t timeA;                 // 44: MS-DOS date/time
  uint32_t timeB;                 // 48
  uint64_t sizeC;                 // 52
  uint64_t sizeD;                 // 60
};

// The attribute bit each SelectionFilter switch requires.
extern const uint32_t kFilterAttributeBits[10];

// ---- Archive summary ------------------------------------------------------------------------------------

struct AuthenticitySummary {      // 284 bytes, written by the authenticity check
  uint32_t verified;              // 1 after success
  char signerName[272];
  FileTime signedTime;            // UTC
};

struct ArchiveInfo {              // 384 bytes, filled by List
  uint32_t reserved0;
  uint32_t isVersion2;            // 4
  uint32_t versionMajor;          // 8
  uint32_t versionMinor;          // 12
  uint32_t dictionaryKiB;         // 16
  uint32_t commentFlags;          // 20: 2 a file has a comment; +1 the archive has one
  uint32_t spanValue;             // 24
  uint32_t encryptionFlags;       // 28: 2 kind 1, 4 kind 2 (last encrypted file), 0 none
  uint32_t solid;                 // 32
  uint32_t lastInfoByte;          // 36
  uint32_t fileCount;             // 40: entries that are not folders
  uint64_t packedTotal;           // 44
  uint64_t unpackedTotal;         // 52
  uint32_t ratio;                 // 60: packedTotal * 100 / unpackedTotal
  AuthenticitySummary authenticity;  // 64
  uint32_t headersEncrypted;      // 348
  uint32_t multiVolume;           // 352
  uint8_t reserved356[28];
};

#pragma pack(pop)

#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(ExtractCallbacks) == 96, "ExtractCallbacks layout");
static_assert(offsetof(ExtractCallbacks, onEntryDone) == 72, "ExtractCallbacks layout");
static_assert(sizeof(ArchiveOptions) == 1876, "ArchiveOptions layout");
static_assert(offsetof(ArchiveOptions, extraData) == 116, "ArchiveOptions layout");
static_assert(offsetof(ArchiveOptions, formatKind) == 120, "ArchiveOptions layout");
static_assert(offsetof(ArchiveOptions, encryptionChoice) == 132, "ArchiveOptions layout");
static_assert(offsetof(ArchiveOptions, encryptHeaders) == 140, "ArchiveOptions layout");
static_assert(offsetof(ArchiveOptions, password) == 428, "ArchiveOptions layout");
static_assert(offsetof(ArchiveOptions, headerPassword) == 700, "ArchiveOptions layout");
static_assert(offsetof(ArchiveOptions, keepAbsolutePaths) == 976, "ArchiveOptions layout");
static_assert(offsetof(ArchiveOptions, prefixPath) == 980, "ArchiveOptions layout");
static_assert(offsetof(ArchiveOptions, folderTextA) == 1252, "ArchiveOptions layout");
static_assert(offsetof(ArchiveOptions, folderTextB) == 1540, "ArchiveOptions layout");
#endif
static_assert(sizeof(ExtractOptions) == 1432, "ExtractOptions layout");
static_assert(offsetof(ExtractOptions, extraText) == 572, "ExtractOptions layout");
static_assert(offsetof(ExtractOptions, stripPrefix) == 844, "ExtractOptions layout");
static_assert(offsetof(ExtractOptions, destination) == 1116, "ExtractOptions layout");
static_assert(offsetof(ExtractOptions, attributeMode) == 1388, "ExtractOptions layout");
static_assert(offsetof(ExtractOptions, ignoreAuthenticityFailure) == 1400, "ExtractOptions layout");
static_assert(offsetof(ExtractOptions, restoreFileTimes) == 1404, "ExtractOptions layout");
static_assert(offsetof(ExtractOptions, overwriteMode) == 1420, "ExtractOptions layout");
static_assert(sizeof(SelectionFilter) == 68, "SelectionFilter layout");
static_assert(offsetof(SelectionFilter, timeA) == 44, "SelectionFilter layout");
static_assert(offsetof(SelectionFilter, sizeC) == 52, "SelectionFilter layout");
static_assert(offsetof(SelectionFilter, sizeD) == 60, "SelectionFilter layout");
static_assert(sizeof(AuthenticitySummary) == 284, "AuthenticitySummary layout");
static_assert(sizeof(ArchiveInfo) == 384, "ArchiveInfo layout");
static_assert(offsetof(ArchiveInfo, packedTotal) == 44, "ArchiveInfo layout");
static_assert(offsetof(ArchiveInfo, unpackedTotal) == 52, "ArchiveInfo layout");
static_assert(offsetof(ArchiveInfo, ratio) == 60, "ArchiveInfo layout");
static_assert(offsetof(ArchiveInfo, authenticity) == 64, "ArchiveInfo layout");
static_assert(offsetof(ArchiveInfo, headersEncrypted) == 348, "ArchiveInfo layout");

// ---- Lists ----------------------------------------------------------------------------------------------
// A PatternList holds pattern texts (char*); an EntryList holds FileEntry copies (FileEntry*, made by
// CopyFileEntry). Walk them through PtrList::first / PtrNode::next / PtrNode::element.
typedef PtrList PatternList;
typedef PtrList EntryList;

enum ListKind : uint32_t {
  kPatternListKind = 0,
  kEntryListKind = 1,
};

// ---- The archive object's state, by owner ---------------------------------------------------------------
// Each is cleared as a whole when the object lets go of an archive (Open of another, Reset, Close).

// What the archive header says about the whole archive.
struct ArchiveTraits {
  bool solid;
  bool headersEncrypted;
  bool isSigned;     // the archive header or an entry header carries Signed
  bool hasComment;
};

// The volume set: which file is read and how far into the set the walk is.
struct VolumeSet {
  char path[kNameBufferSize];  // the volume being read; follows the volumes during a walk
  bool absent;                 // Open found no file at the path
  bool multiVolume;            // from the current volume's archive header
  bool lastVolume;             // likewise
  uint32_t counter;            // volumes opened after the first in this walk
  bool continuationAllowed;    // a ContinuedFromPrevious header is accepted
  bool missing;                // a listing stopped at a missing volume (counter names it)
};

// The block reader: where the walk stands in the current volume and what it has met there.
struct BlockWalk {
  uint64_t readPosition;       // the next block
  uint64_t archiveStart;       // the current volume's archive header
  uint32_t archiveHeaderLength;  // with the archive comment
  uint64_t firstEntryPosition;
  bool headerCutShort;         // the last header read was cut off by the end of the file
  bool endBlockMissing;        // a volume's file ended before its end block (a cut download or copy)
  bool spanSeen;
  uint64_t spanPosition;
  uint32_t spanValue;
  bool authenticitySeen;       // the authenticity record of the current volume was met
  uint64_t authenticityPosition;
};

// The passwords given through the options or answered by the front end.
struct ArchivePasswords {
  char archive[kNameBufferSize];        // opens the headers
  char archiveAnswer[kNameBufferSize];
  char provenArchive[kNameBufferSize];  // the last password that decrypted a header
  bool archiveProven;
  char data[kNameBufferSize];           // the file password
  char dataAnswer[kNameBufferSize];
};

// The running operation's selection.
struct Selection {
  SelectionFilter filter;
  uint32_t requiredAttributes;
  bool active;                 // a filter was given
  PatternList* includes;
  PatternList* excludes;
};

// The running List, Extract or Test.
struct OperationState {
  uint32_t operation;          // an Operation, for OnEntryDone
  bool testMode;
  char lastName[kNameBufferSize];  // the totals count each split file once
  uint32_t placementProblem;   // why the latest entry could not be placed (TkaArchive::PlacementProblem)
  const FileEntry* entryInHand;  // during Extract and Test: the entry the callbacks are about
};

// ---- The class hierarchy --------------------------------------------------------------------------------

// The base: options, callbacks, header buffer, archive comment and result; List/Extract/Test are not
// supported here.
class ArchiveHandler : public DecodeHost {
 public:
  ArchiveHandler();
  virtual ~ArchiveHandler();

  virtual void Destroy(bool freeObject);  // slot 0; callers Close first
  virtual void Reset();                    // slot 1
  virtual ResultCode Open(const char* path); // slot 2
  virtual void Close();                    // slot 3
  virtual void SetOptions(uint32_t type, const void* record);  // slot 4
  virtual void List(PatternList* includes, PatternList* excludes, const SelectionFilter* filter,
                    EntryList* entries, ArchiveInfo* info);        // slot 5
  virtual void Extract(PatternList* includes, PatternList* excludes,
                       const SelectionFilter* filter);             // slot 6
  virtual void Test();                                              // slot 7

  void SetCallbacks(const ExtractCallbacks* table);  // copies the table; null does nothing
  ResultCode LastResult() const { return result; }

  // kind 0 PatternList, 1 EntryList; null with BadArgument or OutOfMemory.
  PtrList* NewList(uint32_t kind);
  bool AddPattern(PtrList* list, const char* text);  // appends a copy; false with OutOfMemory
  void FreeList(PtrList* list);                      // frees the list and its items; null ignored

  // The archive comment (ANSI) read by Open, or null.
  const char* ArchiveComment() const { return archiveComment; }
  uint32_t ArchiveCommentLength() const { return archiveCommentLength; }
  // The volume read last: after a run that stopped at a missing volume, the name looked for.
  const char* ArchivePath() const { return volumes.path; }
  // Whether the archive, or an entry met so far, is marked as signed.
  bool IsSigned() const { return traits.isSigned; }
  // What the latest walk passed over in silence, which a tool reports: a volume's file ended before its
  // end block, or a listing stopped at a missing volume of the set, the one MissingVolume() volumes after
  // the first (see FormVolumeName). Cleared by Open, Close, Reset and at the start of List, Extract and Test.
  bool EndBlockMissing() const { return blocks.endBlockMissing; }
  bool VolumeMissing() const { return volumes.missing; }
  uint32_t MissingVolume() const { return volumes.counter; }

  // The file being read and the kind of encryption of the entry being decoded: the archive source reads,
  // changes volume and decrypts with them (tests that drive a source alone set them).
  FileHandle archiveFile;    // open archive or volume
  uint32_t entryEncryption;  // 0 none, 1 or 2

  // Read-only views of the state, for tests and tools.
  const ExtractCallbacks& Callbacks() const { return callbacks; }
  const ArchiveOptions& CurrentArchiveOptions() const { return archiveOptions; }
  const char* Destination() const { return destination; }
  const AuthenticitySummary& Authenticity() const { return authenticitySummary; }
  const ArchiveTraits& Traits() const { return traits; }
  const VolumeSet& Volumes() const { return volumes; }
  const BlockWalk& Blocks() const { return blocks; }

 protected:
  void ClearRunState();
  void ReleaseArchive();
  void FreeArchiveComment();

  // The object's settings: copies of the records given to SetOptions and SetCallbacks, and the texts
  // taken from them.
  char destination[kNameBufferSize];   // with a trailing backslash
  char stripPrefix[kNameBufferSize];
  char extraText[kNameBufferSize];     // ExtractOptions 572
  char folderTextA[kNameBufferSize];   // ArchiveOptions texts, with a trailing backslash
  char folderTextB[kNameBufferSize];
  ArchiveOptions archiveOptions;
  void* archiveExtraData;  // owned copy of archiveOptions.extraData
  ExtractOptions extractOptions;
  ExtractCallbacks callbacks;

  // What the archive object holds for the archive it is bound to.
  uint8_t* headerBuffer;   // kHeaderBufferSize bytes, owned; from Open to Close
  char* archiveComment;    // owned
  uint32_t archiveCommentLength;
  uint32_t dictionaryKiB;  // the window of the first entry Open met
  AuthenticitySummary authenticitySummary;  // of the latest walk's check
  ArchiveTraits traits;
  VolumeSet volumes;
  BlockWalk blocks;
  ArchivePasswords passwords;
  Selection selection;
  OperationState walk;
};

class TkaReaderBase : public ArchiveHandler {
 public:
  TkaReaderBase();
  virtual ~TkaReaderBase();
};

class TkaArchive : public TkaReaderBase {
 public:
  TkaArchive();
  virtual ~TkaArchive();

  void Destroy(bool freeObject) override;
  void Reset() override;
  ResultCode Open(const char* path) override;
  void Close() override;
  void SetOptions(uint32_t type, const void* record) override;
  void List(PatternList* includes, PatternList* excludes, const SelectionFilter* filter,
            EntryList* entries, ArchiveInfo* info) override;
  void Extract(PatternList* includes, PatternList* excludes, const SelectionFilter* filter) override;
  void Test() override;

  // Signers' certificates are checked against this key from now on instead of the built-in master key.
  void SetMasterKey(const RsaPublicKey& key);
#ifndef TKA_NO_TOOL_HOOKS
  // A tool with selection rules of its own: from now on the selector decides instead of the pattern
  // lists (the attribute, time and size filter still applies). It gets the entry's processed name
  // (ANSI, backslash separated; a folder's ends with a backslash). Null restores the pattern lists.
  typedef bool (*EntrySelector)(void* user, const char* name);
  void SetEntrySelector(EntrySelector selector, void* user) {
    entrySelector = selector;
    entrySelectorUser = user;
  }
#endif

  // The steps below are the reader's own; they are public so tests can drive them one at a time.

  // Opens the current volume and stands at the block after its archive header, as a walk does after
  // Open; the blocks can then be read one by one. Close ends it.
  bool StartBlockWalk();
  // Block reading (the archive file must be open).
  bool ScanForArchive(uint64_t* start, uint32_t* headerLength);
  bool ReadHeaderBytes(bool retryPassword, uint32_t* lengthOnDisk);
  bool ReadHeaderPart(uint8_t* at, uint32_t n, bool headerStart);
  bool ReadBlock(FileEntry* entry);
  uint32_t ReadComment(uint64_t position, bool archiveComment, FileEntry* entry);
  uint64_t FindFirstEntry();

  // Selection and output.
  bool MatchEntry(const FileEntry& entry, PatternList* includes, PatternList* excludes);
  bool PassesFilter(const FileEntry& entry) const;
  void InstallFilter(const SelectionFilter* given);
  // out: 272 bytes. False when the path does not fit: out then holds a shortened path, not to be used.
  bool BuildOutputPath(const char* name, char* out) const;
  int AskOverwrite(const FileEntry& entry, char* outputPath);
  void AnnounceTotals();
  void ExtractEntries(PatternList* includes, PatternList* excludes, EntryList* entries);

  // Why the latest entry could not be placed (it then ends with FileError).
  enum PlacementProblem : uint32_t {
    kPlacementOk = 0,
    kPathTooLong = 1,      // the output path would pass 271 characters
    kPathThroughLink = 2,  // a folder on the way inside the destination is a symbolic link
  };
  uint32_t LatestPlacementProblem() const { return walk.placementProblem; }
  // During Extract and Test, from OnEntryStart to OnEntryDone: the entry being worked on (its block's
  // position, flags and type); null otherwise.
  const FileEntry* EntryInHand() const { return walk.entryInHand; }

#ifndef TKA_NO_TOOL_HOOKS
  // ReadBlock hands every extra record whose tag it does not act on to the hook, as read (decrypted), the
  // whole block from its 7-byte header on; `entry` is the block the record follows (its position, with
  // Volumes().counter, tells which one). For a front end that knows more tags; the stub, which has no use
  // for it, is built without it.
  typedef void (*ExtraRecordHook)(void* user, const FileEntry& entry, const uint8_t* record, uint32_t size);
  void SetExtraRecordHook(ExtraRecordHook hook, void* user) {
    extraRecordHook = hook;
    extraRecordUser = user;
  }
#endif

  // Volumes.
  bool NextVolumeName(bool ask);
  // Moves to the next volume when the current part's packed data is used up (ArchiveSource::Read).
  // True when the archive file stands at the next part's packed data, with continuesInNext,
  // expectedCrc and *partSize taken from that part.
  bool SwitchVolume(uint64_t* partSize);

  int CallProgress(uint32_t percent, uint32_t bytes) override;

 private:
  bool OpenArchiveFile();
  void CloseArchiveFile();
  void CloseOutputFile();
  bool OpenVolumeAt(bool scanOnly);
  bool DecryptHeader(uint8_t* bytes, uint32_t length, bool retryPassword);
  bool SetUpDataKey(const FileEntry& entry, bool askAgain);
  bool IsVolumeOfSet(const char* path, const char* firstVolume) const;
  PlacementProblem PlacementProblemOf(const char* outputPath, bool fits) const;
  void ReleaseRunObjects();
  bool CreateRunObjects();
  void Teardown();
  void ListEntries(PatternList* includes, EntryList* entries);
  void RunAuthenticityCheck();
  void MissingAuthenticityRecord();
  void FillArchiveInfo(EntryList* entries, ArchiveInfo* info);
  void FinishFile(const FileEntry& entry, const char* outputPath);
  bool ReportEntryDone(const FileEntry& entry, const char* outputPath);

  // The entry loop (entry_extractor.cpp): what comes after one entry.
  enum EntryStep { kNextEntry, kRetryEntry, kEndRun };
  struct EntryRun;
  EntryStep ExtractEntry(EntryRun& run, bool retry);
  EntryStep Verdict(const FileEntry& entry, const char* outputPath);
  EntryStep EndRun(ResultCode code);

  friend class ArchiveSource;
  ArchiveSource* source;       // during Extract and Test: the entry's packed data
  PackedInput* input;          // during Extract and Test
  MethodDispatch* dispatch;    // decoder slots and the stored-copy buffer
  AuthenticityChecker* authenticityChecker;  // from Open to Close
  RsaPublicKey masterKey;      // the built-in master key unless SetMasterKey replaced it
#ifndef TKA_NO_TOOL_HOOKS
  EntrySelector entrySelector = nullptr;
  void* entrySelectorUser = nullptr;
  ExtraRecordHook extraRecordHook = nullptr;
  void* extraRecordUser = nullptr;
#endif
};

// ---- Steps with no state, shared with tools and tests ---------------------------------------------------

// Name processing of a stored file or folder name (OEM conversion, folder backslash, root removal unless
// keepAbsolutePaths, slashes, CleanEntryName). raw holds `length` bytes; out gets 272 bytes.
void ProcessEntryName(const char* raw, uint32_t length, bool oemText, bool folder, bool keepAbsolutePaths,
                      char* out);
// Removes "..", leading ".\" and backslashes, and replaces characters Windows refuses in names, in place.
void CleanEntryName(char* name);
// Replaces '"', '*', '<', '>', '?', '|' and control characters 1-31 after the first character with '_'.
void ReplaceInvalidNameChars(char* text);
// Whether a path component (length bytes) is a name Windows opens as a device instead of a file: CON,
// PRN, AUX, NUL, CONIN$, CONOUT$, COM1-COM9 and LPT1-LPT9 (also with the superscript digits 1-3 of
// Windows-1252), in any letter case, alone or followed by an extension, dots or spaces.
bool IsDeviceName(const char* component, size_t length);
// Copies a relative name (backslash separated) into out, a '_' put before every component that
// IsDeviceName: "COM1.txt" -> "_COM1.txt", "aux\\x.c" -> "_aux\\x.c". Every front end places and stores
// entries under this name. False when the result does not fit into size bytes (out then holds what did,
// terminated). name and out must not overlap.
bool MapDeviceNames(const char* name, char* out, size_t size);
// Whether Windows can create every component of a relative name as it is written: false for a ':' or a
// component that ends in a dot or a space (Windows would drop those). Device names are MapDeviceNames's.
bool WindowsCanCreate(const char* name);
// Whether an upper-cased name is matched by a pattern of the list.
bool MatchPatterns(const char* upperName, PatternList* patterns);
// The file name of volume k (k >= 1 volumes after the first) of the set whose current volume is
// `path`: its extension replaced by .001 ... .009, .010 ... .099, .100 ... . out: 272 bytes.
void FormVolumeName(const char* path, uint32_t k, char* out);

}  // namespace tka

#endif
