// The entry loop behind Extract and Test, with selection, output paths and the existing-file question.
//
// States of one run: open the volume and find its archive header -> announce totals -> per block:
// read it, select it, form its output path, report its start, ask about an existing file, create the
// folder or file, decode, judge, report its end, restore time and attributes -> at the end of a volume,
// move to the next one or end the run.
#include <string.h>

#include "archive/archive_source.h"
#include "archive/tka_archive.h"
#include "codec/method_dispatch.h"
#include "codec/packed_input.h"
#include "platform/file.h"
#include "platform/memory.h"
#include "platform/path.h"
#include "platform/text.h"

namespace tka {

bool MatchPatterns(const char* upperName, PatternList* patterns) {
  if (patterns == nullptr) return false;
  char nameFile[kNameBufferSize];
  char nameFolder[kNameBufferSize];
  char stripped[kNameBufferSize];
  CopyNamePart(upperName, nameFile, sizeof(nameFile));
  CopyFolderPart(upperName, nameFolder, sizeof(nameFolder));
  StripRoot(nameFolder, stripped, sizeof(stripped));
  TextCopy(nameFolder, stripped, sizeof(nameFolder));
  for (PtrNode* node = patterns->first; node != nullptr; node = node->next) {
    char pattern[kNameBufferSize];
    char patternFile[kNameBufferSize];
    char patternFolder[kNameBufferSize];
    TextCopy(pattern, static_cast<const char*>(node->element), sizeof(pattern));
    TextUpper(pattern);
    CopyNamePart(pattern, patternFile, sizeof(patternFile));
    CopyFolderPart(pattern, patternFolder, sizeof(patternFolder));
    StripRoot(patternFolder, stripped, sizeof(stripped));
    TextCopy(patternFolder, stripped, sizeof(patternFolder));
    if (!WildcardMatch(nameFile, patternFile)) continue;
    if (patternFile[0] == '*') {
      size_t length = strlen(patternFolder);
      if (length == 0 || strncmp(nameFolder, patternFolder, length) == 0) return true;
    } else if (strcmp(patternFolder, nameFolder) == 0) {
      return true;
    }
  }
  return false;
}

bool TkaArchive::PassesFilter(const FileEntry& entry) const {
  uint32_t t = filter.tests;
  uint32_t time = entry.dosTime;
  uint64_t size = entry.unpackedSize;
  if ((t & kFilterAttributes) && (entry.attributes & requiredAttributes) != requiredAttributes) return false;
  if ((t & kFilterTimeBefore) && !(time < filter.timeB)) return false;
  if ((t & kFilterTimeAfter) && !(time > filter.timeA)) return false;
  if ((t & kFilterTimeBetween) && !(time > filter.timeA && time < filter.timeB)) return false;
  if ((t & kFilterSizeBelow) && !(size < filter.sizeD)) return false;
  if ((t & kFilterSizeAbove) && !(size > filter.sizeC)) return false;
  if ((t & kFilterSizeBetween) && !(size > filter.sizeC && size < filter.sizeD)) return false;
  return true;
}

bool TkaArchive::MatchEntry(const FileEntry& entry, PatternList* includes, PatternList* excludes) {
  char upper[kNameBufferSize];
  TextCopy(upper, entry.name, sizeof(upper));
  TextUpper(upper);
  if (!MatchPatterns(upper, includes)) return false;
  if (excludes != nullptr && MatchPatterns(upper, excludes)) return false;
  if (selectionActive && !PassesFilter(entry)) return false;
  return true;
}

bool TkaArchive::BuildOutputPath(const char* entryName, char* out) const {
  char name[kNameBufferSize];
  TextCopy(name, entryName, sizeof(name));
  SlashesToBackslashes(name);
  bool usePaths = extractOptions.usePaths != 0;
  if (!usePaths) {
    char file[kNameBufferSize];
    CopyNamePart(name, file, sizeof(file));
    TextCopy(name, file, sizeof(name));
  } else if (name[0] == '\\') {
    memmove(name, name + 1, strlen(name));
  }
  TextCopy(out, destination, kNameBufferSize);
  const char* rest = name;
  size_t prefixLength = strlen(stripPrefix);
  if (usePaths && prefixLength > 0 && strncmp(name, stripPrefix, prefixLength) == 0 &&
      name[prefixLength] == '\\') {
    rest = name + prefixLength + 1;
  }
  if (prefixLength == 0 || prefixLength > strlen(name)) {
    size_t outLength = strlen(out);
    if (outLength > 0 && out[outLength - 1] != '\\') TextAppend(out, "\\", kNameBufferSize);
  }
  // Names Windows takes for devices get a '_' in front, on every system, so that a tree comes out the
  // same wherever it is extracted.
  char placed[kNameBufferSize];
  bool fits = MapDeviceNames(rest, placed, sizeof(placed));
  fits = fits && strlen(out) + strlen(placed) < kNameBufferSize;
  TextAppend(out, placed, kNameBufferSize);
  ReplaceInvalidNameChars(out);
  return fits;
}

bool TkaArchive::IsVolumeOfSet(const char* path, const char* firstVolume) const {
  FileIdentity target;
  if (!GetFileIdentity(path, &target)) return false;  // nothing there to overwrite
  FileIdentity volume;
  if (archiveFile != InvalidFile() && GetHandleIdentity(archiveFile, &volume) && SameFile(target, volume)) {
    return true;
  }
  const char* sets[2] = {firstVolume, archivePath};
  for (const char* set : sets) {
    if (GetFileIdentity(set, &volume) && SameFile(target, volume)) return true;
    // The volumes to come are written beside it: one of them must not be replaced before it is read.
    for (uint32_t k = 1; multiVolume; ++k) {
      char name[kNameBufferSize];
      FormVolumeName(set, k, name);
      if (!GetFileIdentity(name, &volume)) break;
      if (SameFile(target, volume)) return true;
    }
  }
  return false;
}

uint32_t TkaArchive::PlacementProblemOf(const char* outputPath, bool fits) const {
  if (!fits) return kPathTooLong;
  // A link in the destination leads elsewhere: nothing is written through one. A file's own name may be
  // a link, which creating the file replaces; a folder's own name is one of the folders passed.
  size_t from = strlen(destination);
  if (strncmp(outputPath, destination, from) != 0) from = 0;
  if (PassesThroughLink(outputPath, from)) return kPathThroughLink;
  return kPlacementOk;
}

int TkaArchive::AskOverwrite(const FileEntry& entry, char* outputPath) {
  FindData existing;
  memset(&existing, 0, sizeof(existing));
  if (callbacks.onOverwrite == nullptr) return Replace;
  // A symbolic link counts as what is there, even when it leads nowhere.
  const bool link = IsSymbolicLink(outputPath);
  if (!FindFile(outputPath, &existing)) {
    if (!link) return Replace;
    existing.attributes = kAttrArchive;
    CopyNamePart(outputPath, existing.name, sizeof(existing.name));
  }
  int answer = Replace;
  // What the entry is decides, not its stored attributes: a file with the folder bit still replaces a file.
  if (extractOptions.replaceWithoutAsking == 0 && !IsFolderEntry(entry)) {
    FindData incoming;
    memset(&incoming, 0, sizeof(incoming));
    incoming.attributes = entry.attributes;
    FileTime local;
    FileTime utc;
    if (DosTimeToFileTime(static_cast<uint16_t>(entry.dosTime >> 16), static_cast<uint16_t>(entry.dosTime),
                          &local) &&
        LocalFileTimeToUtc(local, &utc)) {
      incoming.creationTime = incoming.lastAccessTime = incoming.lastWriteTime = utc;
    }
    incoming.sizeHigh = static_cast<uint32_t>(entry.unpackedSize >> 32);
    incoming.sizeLow = static_cast<uint32_t>(entry.unpackedSize);
    TextCopy(incoming.name, entry.name, sizeof(incoming.name));
    answer = callbacks.onOverwrite(callbacks.onOverwriteUser, &existing, &incoming);
  }
  if (answer == ReplaceUsingDiskName) {
    existing.name[sizeof(existing.name) - 1] = 0;
    StripLastComponent(outputPath);
    AddBackslash(outputPath);
    TextAppend(outputPath, existing.name, kNameBufferSize);
  }
  // A link is replaced as it is: its target's attributes are not ours to change.
  if ((answer == Replace || answer == ReplaceUsingDiskName) && !link) ClearAttributes(outputPath);
  return answer;
}

// The file password is asked for when none is held or the entry is being retried after a wrong one.
// A retry answered with exactly the password that has just failed ends the entry with WrongPassword:
// decoding again could only fail again, and a front end answering from a fixed password would loop.
bool TkaArchive::SetUpDataKey(const FileEntry& entry, bool askAgain) {
  if (entryEncryption != 1 && entryEncryption != 2) {
    result = UnsupportedVersion;
    return false;
  }
  if (dataPassword[0] == 0 || askAgain) {
    if (callbacks.onFilePassword == nullptr) {
      result = Cancelled;
      return false;
    }
    char previous[kNameBufferSize];
    char fileName[kNameBufferSize];
    TextCopy(previous, dataPasswordAnswer, sizeof(previous));
    CopyNamePart(entry.name, fileName, sizeof(fileName));
    int answer = callbacks.onFilePassword(callbacks.onFilePasswordUser, previous, dataPasswordAnswer, fileName);
    SecureWipe(previous, sizeof(previous));
    dataPasswordAnswer[kNameBufferSize - 1] = 0;
    if (answer == 0) {
      result = Cancelled;
      return false;
    }
    if (askAgain && strcmp(dataPasswordAnswer, dataPassword) == 0) {
      result = WrongPassword;
      return false;
    }
    TextCopy(dataPassword, dataPasswordAnswer, sizeof(dataPassword));
  }
  if (source == nullptr || !source->SetDataKey(dataPassword, strlen(dataPassword), entryEncryption)) {
    result = BadArgument;
    return false;
  }
  return true;
}

bool TkaArchive::ReportEntryDone(const FileEntry& entry, const char* outputPath) {
  if (callbacks.onEntryDone != nullptr) {
    int answer = callbacks.onEntryDone(callbacks.onEntryDoneUser, entry.name, outputPath, operation,
                                       static_cast<uint32_t>(entry.unpackedSize),
                                       static_cast<uint32_t>(entry.unpackedSize >> 32),
                                       static_cast<uint32_t>(entry.packedSize),
                                       static_cast<uint32_t>(entry.packedSize >> 32), result);
    if (answer != 1) result = Cancelled;
  }
  if (extractOptions.continueOnError != 0 && result != Cancelled && result != OutOfMemory &&
      result != WriteError) {
    result = 0;
  }
  return result == 0;
}

void TkaArchive::FinishFile(const FileEntry& entry, const char* outputPath) {
  bool timesSet = false;
  if (extractOptions.restoreFileTimes != 0 && entry.hasFileTimes) {
    // The stored UTC values: a trip through local time could move them by an hour around a clock change.
    SetFileTimes(outputFile, &entry.creationTimeUtc, &entry.lastAccessTimeUtc, &entry.lastWriteTimeUtc);
    timesSet = true;
  }
  if (!timesSet) {
    SetFileDosTime(outputFile, static_cast<uint16_t>(entry.dosTime >> 16), static_cast<uint16_t>(entry.dosTime));
  }
  CloseOutputFile();
  switch (extractOptions.attributeMode) {
    case 0:
      SetAttributes(outputPath, entry.attributes);
      break;
    case 1:
      SetAttributes(outputPath, entry.attributes & ~static_cast<uint32_t>(kAttrArchive));
      break;
    case 2:
      SetAttributes(outputPath, entry.attributes | kAttrArchive);
      break;
    default:
      break;
  }
}

void TkaArchive::ExtractEntries(PatternList* includes, PatternList* excludes, EntryList* entries) {
  includeList = includes;
  excludeList = excludes;
  CloseArchiveFile();
  CloseOutputFile();
  lastName[0] = 0;
  placementProblem = kPlacementOk;
  volumeCounter = 0;
  lastVolume = false;
  continuesInNext = false;
  endBlockMissing = false;
  char firstVolume[kNameBufferSize];
  TextCopy(firstVolume, archivePath, sizeof(firstVolume));
  bool askAgain = false;

  char name[kNameBufferSize];
  FileEntry entry;
  entry.name = name;
  ClearFileEntry(&entry);
  char outputPath[kNameBufferSize];
  bool runOver = false;

  while (!runOver) {
    // a. The volume and its archive header.
    if (!OpenArchiveFile()) {
      result = FileError;
      break;
    }
    if (!ScanForArchive(&archiveStart, &archiveHeaderLength)) {
      if (result == 0) result = NotAnArchive;
      break;
    }
    // b. Totals.
    uint64_t volumeStart = archiveStart + archiveHeaderLength;
    readPosition = volumeStart;
    AnnounceTotals();
    readPosition = volumeStart;

    // c. Entries.
    for (;;) {
      FreeEntryComment(&entry);
      ClearFileEntry(&entry);
      if (!ReadBlock(&entry)) break;
      if (!entry.isEntry) continue;
      // A name that cleans to nothing, or a file name without a file part (or just "."), has no place to go.
      bool placeable = name[0] != 0 &&
                       (IsFolderEntry(entry) || (NamePart(name)[0] != 0 && strcmp(NamePart(name), ".") != 0));
      bool selected = placeable && MatchEntry(entry, includes, excludes);
      if (!selected && !solid) continue;
      // A name cut to fit its buffer is another name: it fits nowhere.
      const bool fits = BuildOutputPath(name, outputPath) && !entry.nameCut;
      // The file itself is compared, not the text: "arc.tka." or "ARC.TKA" may be the archive on one
      // system and another file on the next.
      if (!testMode && fits && IsVolumeOfSet(outputPath, firstVolume)) {
        result = WouldOverwriteArchive;
        runOver = true;
        break;
      }
      if (callbacks.onEntryStart != nullptr) {
        char announced[kNameBufferSize + 1];
        announced[0] = '\\';
        TextCopy(announced + 1, name, sizeof(announced) - 1);
        if (callbacks.onEntryStart(callbacks.onEntryStartUser, announced, outputPath) != 1) {
          result = Cancelled;
          runOver = true;
          break;
        }
      }
      // Where the entry's header lies, to decode it again after a wrong password.
      char entryVolume[kNameBufferSize];
      TextCopy(entryVolume, archivePath, sizeof(entryVolume));
      uint32_t entryVolumeCounter = volumeCounter;
      uint64_t entryReadPosition = readPosition;
      bool retry;
      do {
        retry = false;
        // 7. The packed data.
        if (FileSeek(archiveFile, static_cast<int64_t>(entry.blockPosition + entry.headerSize), SeekBegin) < 0) {
          result = FileError;
          runOver = true;
          break;
        }
        // 8. Write or not.
        noWrite = !selected || testMode;
        placementProblem = noWrite ? kPlacementOk : PlacementProblemOf(outputPath, fits);
        if (placementProblem != kPlacementOk) {
          // Never a shortened name, never through a link: this entry fails, and the verdict says which.
          result = FileError;
          if (!ReportEntryDone(entry, outputPath)) runOver = true;
          break;
        }
        if (!noWrite && extractOptions.overwriteMode != 1 && extractOptions.overwriteMode != 2) {
          int answer = AskOverwrite(entry, outputPath);
          if (answer == Skip) {
            noWrite = true;
          } else if (answer == CancelAll) {
            result = Cancelled;
            runOver = true;
            break;
          }
        }
        // 9. Folders.
        if (IsFolderEntry(entry)) {
          if (noWrite) break;
          if (!EnsureFolder(outputPath)) {
            result = FileError;
          } else {
            SetAttributes(outputPath, entry.attributes & ~static_cast<uint32_t>(kAttrDirectory));
          }
          if (!ReportEntryDone(entry, outputPath)) runOver = true;
          break;
        }
        // 10. Files.
        bool created = false;
        if (!noWrite && !continuesInNext) {
          outputFile = CreateForWrite(outputPath);
          if (outputFile == InvalidFile()) {
            result = FileError;
            runOver = true;
            break;
          }
          created = true;
        }
        entryEncryption = entry.encryption;
        if (entryEncryption != 0) {
          bool keyReady = SetUpDataKey(entry, askAgain);
          askAgain = false;
          if (!keyReady) {
            CloseOutputFile();
            if (result == Cancelled) {
              if (created) FileDelete(outputPath);
              runOver = true;
              break;
            }
            // Undecodable (unknown kind, no key, the failed password given again): the entry's verdict,
            // without a retry that could only end the same way.
            if (created && extractOptions.continueOnError == 0) FileDelete(outputPath);
            if (!ReportEntryDone(entry, outputPath)) runOver = true;
            break;
          }
        }
        continuesInNext = (entry.flags & ContinuesInNext) != 0;
        DecodeEntry(*dispatch, *this, *input, EntryParamsOf(entry));
        if (result != 0) {
          CloseOutputFile();
          if (!noWrite && extractOptions.continueOnError == 0) FileDelete(outputPath);
          if (result == WrongPassword) {
            // Decode again from the volume holding the entry's header.
            if (TextCompareNoCase(archivePath, entryVolume) != 0) {
              TextCopy(archivePath, entryVolume, sizeof(archivePath));
              volumeCounter = entryVolumeCounter;
              uint64_t start = 0;
              uint32_t length = 0;
              if (!OpenArchiveFile() || !ScanForArchive(&start, &length)) {
                result = FileError;
                runOver = true;
                break;
              }
            }
            readPosition = entryReadPosition;
            continuesInNext = false;
            result = 0;
            askAgain = true;
            retry = true;
            continue;
          }
        }
        // 10.6 Verdict.
        if (!ReportEntryDone(entry, outputPath)) {
          CloseOutputFile();
          runOver = true;
          break;
        }
        if (noWrite || continuesInNext) break;
        FinishFile(entry, outputPath);
      } while (retry);
      if (runOver) break;
    }
    if (runOver) break;
    // d. End of the volume.
    if (!multiVolume || result != 0 || lastVolume) break;
    CloseArchiveFile();
    continuationAllowed = true;
    if (!NextVolumeName(true)) break;
  }
  FreeEntryComment(&entry);
  CloseOutputFile();
  CloseArchiveFile();
  (void)entries;
}

}  // namespace tka
