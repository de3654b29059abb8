// The entry loop behind Extract and Test, with selection, output paths and the existing-file question.
//
// A run goes through these states; ExtractEntries walks volumes and blocks, ExtractEntry takes one entry
// and answers what comes next.
//
//   VOLUME    Open archivePath, find its archive header, announce the volume's totals, read from the
//             block after the header. No file or no header: the run ends (FileError, NotAnArchive).
//   BLOCK     Read the next block. The volume ends -> NEXT. Not a file or folder -> BLOCK. An entry ->
//             ENTRY with that entry.
//   ENTRY     ExtractEntry, first attempt:
//             SELECT   An entry with no place to go, or one the patterns and the filter refuse, is not
//                      selected. Not selected in an archive that is not solid -> next block; in a solid
//                      one it is decoded without writing (the later entries need its data).
//             PLACE    Form the output path. One that is a volume of the set ends the run
//                      (WouldOverwriteArchive); outside test mode only.
//             ANNOUNCE OnEntryStart; a refusal ends the run (Cancelled). Remember where the entry's
//                      header lies, for a retry.
//             ATTEMPT  (the retry point) Seek to the packed data. Decide noWrite: not selected, test
//                      mode, or the overwrite answer Skip (CancelAll ends the run). An output path that
//                      does not fit or passes a link fails the entry (FileError) without a write.
//             FOLDER   Create it and give it its attributes; nothing at all with noWrite.
//             FILE     Create the output file (unless noWrite, or a split file's earlier part left it
//                      open), set up the data key of an encrypted entry, decode. A wrong password
//                      deletes the output and answers retry: the volume holding the entry's header is
//                      open again and the key is asked for again.
//             VERDICT  OnEntryDone with the result; continueOnError forgives all but the codes that
//                      end a run regardless (EndsRunDespiteContinueOnError). A failure left ends the
//                      run. A written file that is complete gets its times and attributes.
//             ExtractEntry's answer: kNextEntry -> BLOCK, kRetryEntry -> ATTEMPT of the same entry,
//             kEndRun -> END.
//   NEXT      A volume set whose volume ended without a failure and is not the last: find the next
//             volume (asking for it when missing) -> VOLUME; none -> END.
//   END       Close the output file and the archive. The run's outcome is `result`.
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
  uint32_t t = selection.filter.tests;
  uint32_t time = entry.dosTime;
  uint64_t size = entry.unpackedSize;
  if ((t & kFilterAttributes) && (entry.attributes & selection.requiredAttributes) != selection.requiredAttributes) return false;
  if ((t & kFilterTimeBefore) && !(time < selection.filter.timeB)) return false;
  if ((t & kFilterTimeAfter) && !(time > selection.filter.timeA)) return false;
  if ((t & kFilterTimeBetween) && !(time > selection.filter.timeA && time < selection.filter.timeB)) return false;
  if ((t & kFilterSizeBelow) && !(size < selection.filter.sizeD)) return false;
  if ((t & kFilterSizeAbove) && !(size > selection.filter.sizeC)) return false;
  if ((t & kFilterSizeBetween) && !(size > selection.filter.sizeC && size < selection.filter.sizeD)) return false;
  return true;
}

bool TkaArchive::MatchEntry(const FileEntry& entry, PatternList* includes, PatternList* excludes) {
#ifndef TKA_NO_TOOL_HOOKS
  if (entrySelector != nullptr) {
    if (!entrySelector(entrySelectorUser, entry.name)) return false;
    return !selection.active || PassesFilter(entry);
  }
#endif
  char upper[kNameBufferSize];
  TextCopy(upper, entry.name, sizeof(upper));
  TextUpper(upper);
  if (!MatchPatterns(upper, includes)) return false;
  if (excludes != nullptr && MatchPatterns(upper, excludes)) return false;
  if (selection.active && !PassesFilter(entry)) return false;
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
  // same wherever it is extracted. The name then takes the paths' spelling (UTF-8 in the tools).
  char placed[kNameBufferSize];
#ifdef TKA_ANSI_PATHS
  // ANSI paths spell names as they are.
  const char* spelled = placed;
  bool fits = MapDeviceNames(rest, placed, sizeof(placed));
#else
  char spelled[kNameBufferSize];
  bool fits = MapDeviceNames(rest, placed, sizeof(placed)) && NameToPath(placed, spelled, sizeof(spelled));
#endif
  fits = fits && strlen(out) + strlen(spelled) < kNameBufferSize;
  TextAppend(out, spelled, kNameBufferSize);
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
  const char* sets[2] = {firstVolume, volumes.path};
  for (const char* set : sets) {
    if (GetFileIdentity(set, &volume) && SameFile(target, volume)) return true;
    // The volumes to come are written beside it: one of them must not be replaced before it is read.
    for (uint32_t k = 1; volumes.multiVolume; ++k) {
      char name[kNameBufferSize];
      FormVolumeName(set, k, name);
      if (!GetFileIdentity(name, &volume)) break;
      if (SameFile(target, volume)) return true;
    }
  }
  return false;
}

TkaArchive::PlacementProblem TkaArchive::PlacementProblemOf(const char* outputPath, bool fits) const {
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
  if (passwords.data[0] == 0 || askAgain) {
    if (callbacks.onFilePassword == nullptr) {
      result = Cancelled;
      return false;
    }
    char previous[kNameBufferSize];
    char fileName[kNameBufferSize];
    TextCopy(previous, passwords.dataAnswer, sizeof(previous));
    CopyNamePart(entry.name, fileName, sizeof(fileName));
    int answer = callbacks.onFilePassword(callbacks.onFilePasswordUser, previous, passwords.dataAnswer, fileName);
    SecureWipe(previous, sizeof(previous));
    passwords.dataAnswer[kNameBufferSize - 1] = 0;
    if (answer == 0) {
      result = Cancelled;
      return false;
    }
    if (askAgain && strcmp(passwords.dataAnswer, passwords.data) == 0) {
      result = WrongPassword;
      return false;
    }
    TextCopy(passwords.data, passwords.dataAnswer, sizeof(passwords.data));
  }
  if (source == nullptr || !source->SetDataKey(passwords.data, strlen(passwords.data), entryEncryption)) {
    result = BadArgument;
    return false;
  }
  return true;
}

bool TkaArchive::ReportEntryDone(const FileEntry& entry, const char* outputPath) {
  if (callbacks.onEntryDone != nullptr) {
    int answer = callbacks.onEntryDone(callbacks.onEntryDoneUser, entry.name, outputPath, walk.operation,
                                       static_cast<uint32_t>(entry.unpackedSize),
                                       static_cast<uint32_t>(entry.unpackedSize >> 32),
                                       static_cast<uint32_t>(entry.packedSize),
                                       static_cast<uint32_t>(entry.packedSize >> 32), result);
    if (answer != 1) result = Cancelled;
  }
  if (extractOptions.continueOnError != 0 && !EndsRunDespiteContinueOnError(result)) result = Ok;
  return result == Ok;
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

// What a run keeps from one entry to the next, and about the entry in hand.
struct TkaArchive::EntryRun {
  PatternList* includes;
  PatternList* excludes;
  char firstVolume[kNameBufferSize];  // archivePath when the run began
  bool askAgain;                      // the next data key asks for the file password again
  char name[kNameBufferSize];
  FileEntry entry;                    // entry.name is `name`
  bool selected;
  bool fits;                          // the output path is whole (not shortened)
  char outputPath[kNameBufferSize];
  // Where the entry's header lies, to decode it again after a wrong password.
  char entryVolume[kNameBufferSize];
  uint32_t entryVolumeCounter;
  uint64_t entryReadPosition;
};

TkaArchive::EntryStep TkaArchive::EndRun(ResultCode code) {
  result = code;
  return kEndRun;
}

// OnEntryDone and continueOnError judge the entry; a failure that stays ends the run.
TkaArchive::EntryStep TkaArchive::Verdict(const FileEntry& entry, const char* outputPath) {
  return ReportEntryDone(entry, outputPath) ? kNextEntry : kEndRun;
}

TkaArchive::EntryStep TkaArchive::ExtractEntry(EntryRun& run, bool retry) {
  FileEntry& entry = run.entry;
  if (!retry) {
    // SELECT. A name that cleans to nothing, or a file name without a file part (or just "."), has no
    // place to go.
    const char* name = run.name;
    const bool placeable =
        name[0] != 0 && (IsFolderEntry(entry) || (NamePart(name)[0] != 0 && strcmp(NamePart(name), ".") != 0));
    run.selected = placeable && MatchEntry(entry, run.includes, run.excludes);
    if (!run.selected && !traits.solid) return kNextEntry;
    // PLACE. A name cut to fit its buffer is another name: it fits nowhere. The file itself is compared,
    // not the text: "arc.tka." or "ARC.TKA" may be the archive on one system and another file on the next.
    run.fits = BuildOutputPath(name, run.outputPath) && !entry.nameCut;
    if (!walk.testMode && run.fits && IsVolumeOfSet(run.outputPath, run.firstVolume)) {
      return EndRun(WouldOverwriteArchive);
    }
    // ANNOUNCE.
    if (callbacks.onEntryStart != nullptr) {
      char announced[kNameBufferSize + 1];
      announced[0] = '\\';
      TextCopy(announced + 1, name, sizeof(announced) - 1);
      if (callbacks.onEntryStart(callbacks.onEntryStartUser, announced, run.outputPath) != 1) {
        return EndRun(Cancelled);
      }
    }
    TextCopy(run.entryVolume, volumes.path, sizeof(run.entryVolume));
    run.entryVolumeCounter = volumes.counter;
    run.entryReadPosition = blocks.readPosition;
  }

  // ATTEMPT.
  if (FileSeek(archiveFile, static_cast<int64_t>(entry.blockPosition + entry.headerSize), SeekBegin) < 0) {
    return EndRun(FileError);
  }
  noWrite = !run.selected || walk.testMode;
  walk.placementProblem = noWrite ? kPlacementOk : PlacementProblemOf(run.outputPath, run.fits);
  if (walk.placementProblem != kPlacementOk) {
    // Never a shortened name, never through a link: this entry fails, and the verdict says which.
    result = FileError;
    return Verdict(entry, run.outputPath);
  }
  if (!noWrite && extractOptions.overwriteMode != 1 && extractOptions.overwriteMode != 2) {
    const int answer = AskOverwrite(entry, run.outputPath);
    if (answer == Skip) {
      noWrite = true;
    } else if (answer == CancelAll) {
      return EndRun(Cancelled);
    }
  }

  // FOLDER.
  if (IsFolderEntry(entry)) {
    if (noWrite) return kNextEntry;
    if (!EnsureFolder(run.outputPath)) {
      result = FileError;
    } else {
      SetAttributes(run.outputPath, entry.attributes & ~static_cast<uint32_t>(kAttrDirectory));
    }
    return Verdict(entry, run.outputPath);
  }

  // FILE.
  bool created = false;
  if (!noWrite && !continuesInNext) {
    outputFile = CreateForWrite(run.outputPath);
    if (outputFile == InvalidFile()) return EndRun(FileError);
    created = true;
  }
  entryEncryption = entry.encryption;
  if (entryEncryption != 0) {
    const bool keyReady = SetUpDataKey(entry, run.askAgain);
    run.askAgain = false;
    if (!keyReady) {
      CloseOutputFile();
      if (result == Cancelled) {
        if (created) FileDelete(run.outputPath);
        return kEndRun;
      }
      // Undecodable (unknown kind, no key, the failed password given again): the entry's verdict,
      // without a retry that could only end the same way.
      if (created && extractOptions.continueOnError == 0) FileDelete(run.outputPath);
      return Verdict(entry, run.outputPath);
    }
  }
  continuesInNext = (entry.flags & ContinuesInNext) != 0;
  DecodeEntry(*dispatch, *this, *input, EntryParamsOf(entry));
  if (result != 0) {
    CloseOutputFile();
    if (!noWrite && extractOptions.continueOnError == 0) FileDelete(run.outputPath);
    if (result == WrongPassword) {
      // Decode again from the volume holding the entry's header.
      if (TextCompareNoCase(volumes.path, run.entryVolume) != 0) {
        TextCopy(volumes.path, run.entryVolume, sizeof(volumes.path));
        volumes.counter = run.entryVolumeCounter;
        uint64_t start = 0;
        uint32_t length = 0;
        if (!OpenArchiveFile() || !ScanForArchive(&start, &length)) return EndRun(FileError);
      }
      blocks.readPosition = run.entryReadPosition;
      continuesInNext = false;
      result = Ok;
      run.askAgain = true;
      return kRetryEntry;
    }
  }

  // VERDICT.
  if (!ReportEntryDone(entry, run.outputPath)) {
    CloseOutputFile();
    return kEndRun;
  }
  // A file that goes on in the next volume stays open for its next part.
  if (noWrite || continuesInNext) return kNextEntry;
  FinishFile(entry, run.outputPath);
  return kNextEntry;
}

void TkaArchive::ExtractEntries(PatternList* includes, PatternList* excludes, EntryList* entries) {
  selection.includes = includes;
  selection.excludes = excludes;
  CloseArchiveFile();
  CloseOutputFile();
  walk.lastName[0] = 0;
  walk.placementProblem = kPlacementOk;
  volumes.counter = 0;
  volumes.lastVolume = false;
  continuesInNext = false;
  blocks.endBlockMissing = false;
  EntryRun run;
  run.includes = includes;
  run.excludes = excludes;
  TextCopy(run.firstVolume, volumes.path, sizeof(run.firstVolume));
  run.askAgain = false;
  run.entry.name = run.name;
  ClearFileEntry(&run.entry);
  walk.entryInHand = &run.entry;

  bool runOver = false;
  while (!runOver) {
    // VOLUME.
    if (!OpenArchiveFile()) {
      result = FileError;
      break;
    }
    if (!ScanForArchive(&blocks.archiveStart, &blocks.archiveHeaderLength)) {
      if (result == 0) result = NotAnArchive;
      break;
    }
    const uint64_t volumeStart = blocks.archiveStart + blocks.archiveHeaderLength;
    blocks.readPosition = volumeStart;
    AnnounceTotals();
    blocks.readPosition = volumeStart;

    // BLOCK, ENTRY.
    for (;;) {
      FreeEntryComment(&run.entry);
      ClearFileEntry(&run.entry);
      if (!ReadBlock(&run.entry)) break;
      if (!run.entry.isEntry) continue;
      EntryStep step = ExtractEntry(run, false);
      while (step == kRetryEntry) step = ExtractEntry(run, true);
      if (step == kEndRun) {
        runOver = true;
        break;
      }
    }
    if (runOver) break;

    // NEXT.
    if (!volumes.multiVolume || result != 0 || volumes.lastVolume) break;
    CloseArchiveFile();
    volumes.continuationAllowed = true;
    if (!NextVolumeName(true)) break;
  }
  // END.
  walk.entryInHand = nullptr;
  FreeEntryComment(&run.entry);
  CloseOutputFile();
  CloseArchiveFile();
  (void)entries;
}

}  // namespace tka
