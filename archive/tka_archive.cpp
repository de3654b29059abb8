// TkaArchive: the eight operations, the archive listing with its summary, and the totals announcement.
#include "archive/tka_archive.h"

#include <stdlib.h>
#include <string.h>

#include <new>

#include "archive/archive_source.h"
#include "archive/authenticity_check.h"
#include "codec/method_dispatch.h"
#include "codec/packed_input.h"
#include "crypto/master_key.h"
#include "platform/file.h"
#include "platform/memory.h"
#include "platform/path.h"
#include "platform/text.h"

namespace tka {

TkaArchive::TkaArchive()
    : source(nullptr), input(nullptr), dispatch(nullptr), authenticityChecker(nullptr), masterKey(BuiltInMasterKey()) {}

// Destruction releases nothing beyond what Close would: callers Close first.
TkaArchive::~TkaArchive() { delete authenticityChecker; }

void TkaArchive::SetMasterKey(const RsaPublicKey& key) {
  masterKey = key;
  if (authenticityChecker != nullptr) authenticityChecker->SetMasterKey(key);
}

void TkaArchive::Destroy(bool freeObject) {
  if (freeObject) delete this;
}

bool TkaArchive::OpenArchiveFile() {
  CloseArchiveFile();
  archiveFile = FileOpen(volumes.path, "rb");
  return archiveFile != InvalidFile();
}

void TkaArchive::CloseArchiveFile() {
  if (archiveFile != InvalidFile()) FileClose(archiveFile);
  archiveFile = InvalidFile();
}

void TkaArchive::CloseOutputFile() {
  if (outputFile != InvalidFile()) FileClose(outputFile);
  outputFile = InvalidFile();
}

void TkaArchive::ReleaseRunObjects() {
  if (dispatch != nullptr) dispatch->ReleaseDecoders();
  delete input;
  input = nullptr;
  delete source;
  source = nullptr;
}

bool TkaArchive::CreateRunObjects() {
  ReleaseRunObjects();
  if (dispatch == nullptr) {
    dispatch = new (std::nothrow) MethodDispatch;
    if (dispatch == nullptr) {
      result = OutOfMemory;
      return false;
    }
    dispatch->Init();
  }
  source = new (std::nothrow) ArchiveSource(this);
  input = source == nullptr ? nullptr : new (std::nothrow) PackedInput(this, source);
  if (input == nullptr || !input->Init()) {
    delete input;
    input = nullptr;
    result = OutOfMemory;
    return false;
  }
  return true;
}

// What Reset and Close both let go of: open files, the run's objects, the checker and the passwords.
void TkaArchive::Teardown() {
  CloseArchiveFile();
  CloseOutputFile();
  ReleaseRunObjects();
  if (dispatch != nullptr) {
    dispatch->ReleaseStoredBuffer();
    delete dispatch;
    dispatch = nullptr;
  }
  delete authenticityChecker;
  authenticityChecker = nullptr;
  SecureWipe(passwords.archive, sizeof(passwords.archive));
  SecureWipe(passwords.data, sizeof(passwords.data));
}

void TkaArchive::Reset() {
  Teardown();
  ArchiveHandler::Reset();
}

ResultCode TkaArchive::Open(const char* path) {
  // A new checker for every archive: the digest selection starts again at MD5.
  delete authenticityChecker;
  authenticityChecker = new (std::nothrow) AuthenticityChecker(masterKey);
  if (authenticityChecker == nullptr) {
    result = OutOfMemory;
    return result;
  }
  if (ArchiveHandler::Open(path) != 0) return result;
  TextCopy(volumes.path, path == nullptr ? "" : path, sizeof(volumes.path));
  if (!FileExists(volumes.path)) {
    volumes.absent = true;
    return Ok;
  }
  if (!OpenArchiveFile()) {
    result = FileError;
    return result;
  }
  if (!ScanForArchive(&blocks.archiveStart, &blocks.archiveHeaderLength)) {
    CloseArchiveFile();
    result = NotAnArchive;
    return result;
  }
  blocks.firstEntryPosition = FindFirstEntry();
  CloseArchiveFile();
  // A damaged first header leaves its code for LastResult; the archive itself is bound.
  return Ok;
}

void TkaArchive::Close() {
  Teardown();
  ArchiveHandler::Close();
}

namespace {

uint32_t Clamp(uint32_t value, uint32_t low, uint32_t high) {
  return value < low ? low : value > high ? high : value;
}

void CopyWithBackslash(char* out, const char* text) {
  TextCopy(out, text, kNameBufferSize);
  AddBackslash(out);
}

}  // namespace

void TkaArchive::SetOptions(uint32_t type, const void* record) {
  ArchiveHandler::SetOptions(type, record);
  if (result != 0 || type == 0 || record == nullptr) return;
  if (type == kExtractOptionsType) {
    TextCopy(destination, extractOptions.destination, sizeof(destination));
    TextCopy(stripPrefix, extractOptions.stripPrefix, sizeof(stripPrefix));
    TextCopy(extraText, extractOptions.extraText, sizeof(extraText));
    return;
  }
  ArchiveOptions& o = archiveOptions;
  o.dictionary = (o.dictionary >= 1 && o.dictionary <= 13) ? 4u << o.dictionary : 32;
  if (o.formatKind == 0) {
    o.dictionary = Clamp(o.dictionary, 32, 4096);
    o.paramE = o.paramD;
    o.paramH = 0;
    o.paramA = 0;
    if (o.method > 4) o.method = 4;
  } else if (o.formatKind == 1) {
    o.dictionary = Clamp(o.dictionary, 32, 32768);
    if (o.method < 5 && o.dictionary > 8192) o.dictionary = 8192;
    if (o.method == 5) o.method = 7;
    if (o.method == 7 && o.dictionary < 512) o.method = 4;
    if (o.paramA == 1 || o.paramA == 2) {
      if (o.paramC == 0 || o.paramC > 32) o.paramC = 8;
      if (o.paramB == 0 || o.paramB > 1024) o.paramB = 32;
    }
    if (o.paramE == 2) {
      if (o.paramF == 0) o.paramF = 1;
      if (o.paramG < 8 || o.paramG > 16) o.paramG = 8;
    }
  } else {
    result = BadArgument;
    return;
  }
  o.prefixPath[sizeof(o.prefixPath) - 1] = 0;
  o.folderTextA[sizeof(o.folderTextA) - 1] = 0;
  o.folderTextB[sizeof(o.folderTextB) - 1] = 0;
  o.password[sizeof(o.password) - 1] = 0;
  o.headerPassword[sizeof(o.headerPassword) - 1] = 0;
  TextCopy(stripPrefix, o.prefixPath, sizeof(stripPrefix));
  CopyWithBackslash(folderTextA, o.folderTextA);
  CopyWithBackslash(folderTextB, o.folderTextB);
  if (volumes.path[0] != 0 && !volumes.absent) {
    memset(o.headerPassword, 0, sizeof(o.headerPassword));
    o.encryptHeaders = traits.headersEncrypted ? 1 : 0;
    if (traits.solid) memset(o.password, 0, sizeof(o.password));
  }
  if (o.password[0] != 0 && o.encryptionChoice != 0) {
    TextCopy(passwords.data, o.password, sizeof(passwords.data));
    TextCopy(passwords.dataAnswer, o.password, sizeof(passwords.dataAnswer));
    uint32_t kind = o.encryptionChoice == 2 ? 1 : (o.encryptionChoice == 3 || o.encryptionChoice == 4) ? 2 : 0;
    o.encryptionChoice = kind;
    entryEncryption = kind;
  }
  if (o.password[0] != 0 && o.encryptHeaders != 0) {
    if (o.encryptionChoice == 0) {
      o.encryptHeaders = 0;
      result = NoHeaderEncryptionKind;
    } else {
      TextCopy(passwords.archive, o.headerPassword, sizeof(passwords.archive));
      TextCopy(passwords.archiveAnswer, o.headerPassword, sizeof(passwords.archiveAnswer));
    }
  }
}

void TkaArchive::InstallFilter(const SelectionFilter* given) {
  memset(&selection.filter, 0, sizeof(selection.filter));
  selection.requiredAttributes = 0;
  selection.active = false;
  if (given == nullptr) return;
  memcpy(&selection.filter, given, sizeof(selection.filter));
  for (int i = 0; i < 10; ++i) {
    if (selection.filter.requireAttribute[i] == 1) selection.requiredAttributes |= kFilterAttributeBits[i];
  }
  selection.active = true;
}

void TkaArchive::List(PatternList* includes, PatternList* excludes, const SelectionFilter* given,
                      EntryList* entries, ArchiveInfo* info) {
  InstallFilter(given);
  if (entries != nullptr && includes != nullptr) {
    selection.includes = includes;
    selection.excludes = excludes;
    ListEntries(includes, entries);
  }
  if (info != nullptr) FillArchiveInfo(entries, info);
}

void TkaArchive::ListEntries(PatternList* includes, EntryList* entries) {
  char firstVolume[kNameBufferSize];
  TextCopy(firstVolume, volumes.path, sizeof(firstVolume));
  uint64_t savedFirst = blocks.firstEntryPosition;
  blocks.readPosition = blocks.firstEntryPosition;
  volumes.counter = 0;
  // The walk starts again at the first volume, which is never the last of a set; an earlier walk left the
  // last volume's flag behind.
  volumes.lastVolume = false;
  // The summary tells about this walk's check only.
  memset(&authenticitySummary, 0, sizeof(authenticitySummary));
  blocks.endBlockMissing = false;
  volumes.missing = false;
  if (!OpenArchiveFile()) {
    result = FileError;
    return;
  }
  char name[kNameBufferSize];
  char previousName[kNameBufferSize];
  previousName[0] = 0;
  bool previousListed = false;
  FileEntry entry;
  entry.name = name;
  ClearFileEntry(&entry);
  bool stop = false;
  bool recordMet = false;
  while (!stop) {
    // Only a record met in this volume is checked; one seen by an earlier walk has its own volume.
    blocks.authenticitySeen = false;
    for (;;) {
      FreeEntryComment(&entry);
      ClearFileEntry(&entry);
      if (!ReadBlock(&entry)) break;
      if (!entry.isEntry) continue;
      // The continuation of a split file adds its packed size to the item already listed. A header that
      // merely repeats a name is an entry of its own, and a continuation of an unlisted file adds nothing.
      if ((entry.flags & ContinuedFromPrevious) && strcmp(name, previousName) == 0) {
        if (previousListed && entries->last != nullptr) {
          static_cast<FileEntry*>(entries->last->element)->packedSize += entry.packedSize;
        }
        continue;
      }
      TextCopy(previousName, name, sizeof(previousName));
      previousListed = false;
      if (MatchEntry(entry, includes, selection.excludes)) {
        entry.volume = volumes.counter;
        FileEntry* copy = CopyFileEntry(&entry);
        if (copy == nullptr || PtrListAppend(entries, copy) == nullptr) {
          FreeFileEntry(copy);
          result = OutOfMemory;
          stop = true;
          break;
        }
        previousListed = true;
      }
    }
    FreeEntryComment(&entry);
    CloseArchiveFile();
    if (!stop && result == 0 && traits.isSigned && blocks.authenticitySeen) RunAuthenticityCheck();
    recordMet = recordMet || blocks.authenticitySeen;
    if (!stop && (!volumes.multiVolume || volumes.lastVolume) && traits.isSigned && !recordMet) {
      // The walk reached the end of the archive without the record that its Signed flag promises: removed,
      // cut short, or the archive itself ends before it. A header cut off by the end of the file is the
      // record's remains as likely as anything else.
      if (result == 0 || (result == FileError && blocks.headerCutShort)) MissingAuthenticityRecord();
    }
    if (stop || !volumes.multiVolume || volumes.lastVolume || result != 0) break;
    volumes.continuationAllowed = true;
    if (!NextVolumeName(false)) {
      if (result == 0) volumes.missing = true;
      break;
    }
    if (!OpenArchiveFile()) {
      result = FileError;
      break;
    }
    uint64_t start = 0;
    uint32_t length = 0;
    if (!ScanForArchive(&start, &length)) {
      CloseArchiveFile();
      if (result == 0) result = NotAnArchive;
      break;
    }
    blocks.readPosition = start + length;
  }
  CloseArchiveFile();
  TextCopy(volumes.path, firstVolume, sizeof(volumes.path));
  blocks.readPosition = savedFirst;
  volumes.continuationAllowed = false;
}

void TkaArchive::RunAuthenticityCheck() {
  // Open creates the checker; without one the signature cannot pass for verified.
  if (authenticityChecker == nullptr) {
    result = OutOfMemory;
    return;
  }
  // The hashing reports through the progress callback with counters of its own; the entry loop's values
  // come back after.
  struct Progress : AuthenticityProgress {
    TkaArchive* archive;
    void HashTotal(uint64_t bytes) override {
      const ExtractCallbacks& c = archive->callbacks;
      if (c.onTotals != nullptr) {
        c.onTotals(c.onTotalsUser, static_cast<uint32_t>(bytes), static_cast<uint32_t>(bytes >> 32),
                   kTotalsAuthenticityHash);
      }
    }
    ResultCode Hashed(uint32_t bytes) override {
      archive->streamState.bytesDone += bytes;
      archive->streamState.lastChunk = bytes;
      archive->ReportProgress();
      return archive->result;
    }
  } progress;
  progress.archive = this;
  const uint64_t savedDone = streamState.bytesDone;
  const int64_t savedSize = streamState.unpackedSize;
  const uint32_t savedChunk = streamState.lastChunk;
  // Percentages of the hashing itself rather than of whatever entry was decoded last.
  streamState.bytesDone = 0;
  streamState.unpackedSize = static_cast<int64_t>(blocks.authenticityPosition);
  AuthenticityTarget target;
  target.archivePath = volumes.path;
  target.recordPosition = blocks.authenticityPosition;
  target.headersEncrypted = traits.headersEncrypted;
  target.headerPassword = passwords.archive;
  const ResultCode code = authenticityChecker->Check(target, &progress, &authenticitySummary);
  streamState.bytesDone = savedDone;
  streamState.unpackedSize = savedSize;
  streamState.lastChunk = savedChunk;
  if (code != Ok) result = code;
  if (result == AuthenticityFailed &&
      (extractOptions.ignoreAuthenticityFailure != 0 || extractOptions.continueOnError != 0)) {
    result = Ok;
  }
}

// Marked as signed and no record to check: a failed check. Forgiven as a failed check is, in which case the
// walk's own outcome stands, as for an archive that is not signed.
void TkaArchive::MissingAuthenticityRecord() {
  if (extractOptions.ignoreAuthenticityFailure != 0 || extractOptions.continueOnError != 0) return;
  result = AuthenticityFailed;
}

void TkaArchive::FillArchiveInfo(EntryList* entries, ArchiveInfo* info) {
  memset(info, 0, sizeof(*info));
  uint32_t highestVersion = 0;
  bool anyFile = false;
  info->lastInfoByte = 3;
  for (PtrNode* node = entries != nullptr ? entries->first : nullptr; node != nullptr; node = node->next) {
    const FileEntry* e = static_cast<const FileEntry*>(node->element);
    if (!e->isEntry || (e->attributes & kAttrDirectory)) continue;
    anyFile = true;
    if (e->versionNeeded > highestVersion) {
      highestVersion = e->versionNeeded;
      if ((highestVersion / 10) % 10 == 2) info->isVersion2 = 1;
    }
    if (e->comment != nullptr) info->commentFlags |= 2;
    if (e->encryption == 1) info->encryptionFlags = 2;
    if (e->encryption == 2) info->encryptionFlags = 4;
    info->lastInfoByte = e->infoByte;
    info->fileCount++;
    info->packedTotal += e->packedSize;
    info->unpackedTotal += e->unpackedSize;
  }
  info->versionMajor = anyFile ? highestVersion / 10 : 1;
  info->versionMinor = anyFile ? highestVersion % 10 : 1;
  info->dictionaryKiB = dictionaryKiB;
  if (traits.hasComment) info->commentFlags |= 1;
  info->spanValue = blocks.spanSeen ? blocks.spanValue : 0;
  info->solid = traits.solid ? 1 : 0;
  if (info->unpackedTotal != 0) {
    uint64_t packed = info->packedTotal;
    uint64_t unpacked = info->unpackedTotal;
    // packed * 100 / unpacked without overflowing 64 bits.
    uint64_t ratio = packed <= ~static_cast<uint64_t>(0) / 100 ? packed * 100 / unpacked
                                                               : packed / (unpacked / 100 == 0 ? 1 : unpacked / 100);
    info->ratio = static_cast<uint32_t>(ratio);
  }
  memcpy(&info->authenticity, &authenticitySummary, sizeof(info->authenticity));
  info->headersEncrypted = traits.headersEncrypted ? 1 : 0;
  info->multiVolume = volumes.multiVolume ? 1 : 0;
  if (blocks.spanSeen) archiveOptions.spanValue = blocks.spanValue;
}

void TkaArchive::Extract(PatternList* includes, PatternList* excludes, const SelectionFilter* given) {
  InstallFilter(given);
  if (!CreateRunObjects()) return;
  walk.operation = kOperationExtract;
  walk.testMode = false;
  PtrList* gathered = NewList(kEntryListKind);
  if (gathered != nullptr) {
    ExtractEntries(includes, excludes, gathered);
    FreeList(gathered);
  }
  ReleaseRunObjects();
}

void TkaArchive::Test() {
  extractOptions.overwriteMode = 0;
  if (!CreateRunObjects()) return;
  PtrList* all = NewList(kPatternListKind);
  if (all != nullptr && AddPattern(all, "*.*")) {
    walk.operation = kOperationTest;
    walk.testMode = true;
    noWrite = true;
    ExtractEntries(all, nullptr, nullptr);
  }
  FreeList(all);
  ReleaseRunObjects();
}

void TkaArchive::AnnounceTotals() {
  if (callbacks.onTotals == nullptr) return;
  bool savedPermission = volumes.continuationAllowed;
  // A damaged block further on is reported by the walk that reaches it, not by this look-ahead; a refused
  // password prompt or a lack of memory ends the run here.
  ResultCode savedResult = result;
  volumes.continuationAllowed = true;
  char name[kNameBufferSize];
  FileEntry entry;
  entry.name = name;
  ClearFileEntry(&entry);
  uint64_t total = 0;
  for (;;) {
    FreeEntryComment(&entry);
    ClearFileEntry(&entry);
    if (!ReadBlock(&entry)) break;
    if (!entry.isEntry || strcmp(name, walk.lastName) == 0) continue;
    TextCopy(walk.lastName, name, sizeof(walk.lastName));
    if (MatchEntry(entry, selection.includes, selection.excludes)) total += entry.unpackedSize;
  }
  FreeEntryComment(&entry);
  if (result != OutOfMemory && result != Cancelled) result = savedResult;
  volumes.continuationAllowed = savedPermission;
  uint32_t mode = volumes.multiVolume ? (walk.testMode ? kTotalsTestVolumes : kTotalsExtractVolumes)
                              : (walk.testMode ? kTotalsTest : kTotalsExtract);
  callbacks.onTotals(callbacks.onTotalsUser, static_cast<uint32_t>(total), static_cast<uint32_t>(total >> 32),
                     mode);
}

int TkaArchive::CallProgress(uint32_t percent, uint32_t bytes) {
  if (callbacks.onProgress == nullptr) return 1;
  return callbacks.onProgress(callbacks.onProgressUser, percent, bytes);
}

const uint32_t kFilterAttributeBits[10] = {0x20, 0x01, 0x04, 0x02, 0x800, 0x4000, 0x1000, 0x400, 0x200, 0x100};

}  // namespace tka
