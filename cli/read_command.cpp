#include "cli/read_command.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "cli/listing_format.h"
#include "codec/byte_source.h"
#include "codec/filter_header.h"
#include "codec/multimedia_format.h"
#include "codec/output_filter_set.h"
#include "codec/packed_input.h"
#include "codec/ppm_decoder.h"
#include "codec/range_decoder.h"
#include "archive/unix_record.h"
#include "crypto/master_key.h"
#include "platform/file.h"
#include "platform/text.h"

namespace tka {

namespace {

// The first bytes of an entry's packed data, as many as there are up to `size`; 0 when they cannot be read
// here (encrypted, a file that went away).
uint32_t ReadPackedStart(const FileEntry& e, const std::string& archivePath, uint8_t* start, uint32_t size) {
  if (e.encryption != 0) return 0;
  std::string volume = archivePath;
  if (e.volume != 0) {
    char name[kNameBufferSize];
    FormVolumeName(archivePath.c_str(), e.volume, name);
    volume = name;
  }
  uint32_t got = 0;
  FileHandle file = FileOpen(volume.c_str(), "r");
  if (file == InvalidFile()) return 0;
  const uint32_t wanted = e.packedSize < size ? static_cast<uint32_t>(e.packedSize) : size;
  if (FileSeek(file, static_cast<int64_t>(e.blockPosition + e.headerSize), SeekBegin) >= 0) {
    got = FileReadUpTo(file, start, wanted);
    if (got == kReadFailed) got = 0;
  }
  FileClose(file);
  return got;
}

// Method 5's stream header: "16x2" for 16-bit samples in two channels; "" when it cannot be read.
std::string SampleFormatText(const FileEntry& e, const std::string& archivePath) {
  uint8_t start[kMediaHeaderSize + 2] = {0};
  if (ReadPackedStart(e, archivePath, start, sizeof start) < kMediaHeaderSize) return std::string();
  // The bit reader takes each 32-bit word's bytes from the top.
  uint8_t bytes[kMediaHeaderSize];
  for (uint32_t k = 0; k < kMediaHeaderSize; ++k) bytes[k] = start[4 * (k / 4) + 3 - k % 4];
  MediaHeader header;
  header.Parse(bytes);
  if ((header.bitsPerSample != 8 && header.bitsPerSample != 16) || header.channels == 0 ||
      header.channels > kMediaMaxChannels) {
    return std::string();
  }
  return std::to_string(header.bitsPerSample) + "x" + std::to_string(header.channels);
}

// The output filters an entry's packed data starts with: "x86", "delta", "pixel" or several joined by
// "+"; "f" when its filter header cannot be read here (encrypted, damaged, a file that went away).
std::string FilterText(const FileEntry& e, const std::string& archivePath) {
  uint8_t start[32] = {0};
  const uint32_t got = ReadPackedStart(e, archivePath, start, sizeof start);
  if (got == 0) return "f";
  DecodeHost host;
  MemorySource source(start, got);
  PackedInput input(&host, &source);
  if (!input.Init()) return "f";
  source.StartEntry(got);
  input.Start();
  FilterHeader filters;
  if (!filters.Parse(input, host) || host.result != Ok) return "f";
  const std::string text = FilterFlagsText(filters.flags);
  return text.empty() ? "f" : text;
}

// Method 6's header holds no parameters: each stream that starts a model gives its order and memory in
// its first range-coded bits. An entry that continues the model has the order and memory of the one
// before it.
struct TextModelReader {
  uint32_t order = 0;  // 0: not known
  uint32_t memoryMiB = 0;

  // "o16:128M", or "" when the stream cannot be read here (encrypted, damaged, a file that went away).
  std::string Read(const FileEntry& e, const std::string& archivePath) {
    // The filter header (at most 25 bytes), the coder's four start bytes and the parameters' 19 bits.
    uint8_t start[40] = {0};
    const uint32_t got = ReadPackedStart(e, archivePath, start, sizeof start);
    const uint32_t wanted = e.packedSize < sizeof start ? static_cast<uint32_t>(e.packedSize) : sizeof start;
    if (got == 0) return Unknown();
    DecodeHost host;
    MemorySource source(start, got);
    PackedInput input(&host, &source);
    if (!input.Init()) return Unknown();
    source.StartEntry(got);
    input.Start();
    if (e.filterHeader != 0) {
      FilterHeader filters;
      if (!filters.Parse(input, host)) return Unknown();
    }
    RangeDecoder coder(&input, &host);
    coder.Start();
    const PpmStreamParams params = ReadPpmStreamParams(coder);
    if (!params.keepModel) {
      order = params.maxOrder;
      memoryMiB = params.memoryMiB;
    }
    if (host.result != Ok || got < wanted || order == 0) return Unknown();
    return "o" + std::to_string(order) + ":" + std::to_string(memoryMiB) + "M";
  }

 private:
  std::string Unknown() {
    order = 0;
    return std::string();
  }
};

// What the listing shows of an entry's packed data: its model or sample format and its filters.
EntryDetails DetailsOf(const FileEntry& e, const std::string& archivePath, TextModelReader* textModel) {
  EntryDetails details;
  if (e.method == 6) details.model = textModel->Read(e, archivePath);
  if (e.method == 5) details.model = SampleFormatText(e, archivePath);
  if (e.filterHeader != 0) details.filters = FilterText(e, archivePath);
  return details;
}

// The size of a file, 0 when it cannot be opened.
uint64_t SizeOfFile(const char* path) {
  FileHandle file = FileOpen(path, "r");
  if (file == InvalidFile()) return 0;
  const int64_t size = FileSize(file);
  FileClose(file);
  return size > 0 ? static_cast<uint64_t>(size) : 0;
}

// Whether the file starts as a Windows program does: the archive behind a self-extractor stub.
bool StartsAsProgram(const char* path) {
  FileHandle file = FileOpen(path, "r");
  if (file == InvalidFile()) return false;
  uint8_t start[2] = {0, 0};
  const uint32_t got = FileReadUpTo(file, start, sizeof start);
  FileClose(file);
  return got == 2 && start[0] == 'M' && start[1] == 'Z';
}

// A text the user typed (a path on the command line), for printing.
std::string Typed(const std::string& text) { return Console::Escape(text, Console::Utf8System()); }

uint64_t Join(uint32_t low, uint32_t high) { return (static_cast<uint64_t>(high) << 32) | low; }

bool IsAuthenticityFailure(ResultCode code) {
  return code == AuthenticityMalformed || code == AuthenticityFailed || code == AuthenticityBufferTooSmall ||
         code == AuthenticityDecodeFailed;
}

// "signed by NAME on DATE TIME", the time in local time as the signer's clock showed it.
std::string SignatureText(const AuthenticitySummary& summary) {
  std::string text = "signed by " + Console::Show(summary.signerName);
  FileTime local;
  uint16_t date = 0;
  uint16_t time = 0;
  if (UtcFileTimeToLocal(summary.signedTime, &local) && FileTimeToDosTime(local, &date, &time))
    text += " on " + DosTimeText((static_cast<uint32_t>(date) << 16) | time);
  return text;
}

// The pattern list that takes every entry; which are selected is the Selection's call.
PatternList* EveryEntry(TkaArchive* archive) {
  PatternList* list = archive->NewList(kPatternListKind);
  if (list != nullptr && !archive->AddPattern(list, "*.*")) {
    archive->FreeList(list);
    return nullptr;
  }
  return list;
}

}  // namespace

bool ReadCommand::SelectEntry(void* user, const char* name) {
  ReadCommand* self = static_cast<ReadCommand*>(user);
  // To standard output go files only.
  if (self->line_.toStdout) {
    const size_t length = strlen(name);
    if (length > 0 && name[length - 1] == '\\') return false;
  }
  return self->selection_.SelectsAll() || self->selection_.Selects(name);
}

// -so: files are extracted one at a time into a private folder, copied to standard output as each is
// done, and deleted.
bool ReadCommand::MakeStreamFolder(std::string* folder) {
  char temp[kNameBufferSize];
  if (!GetTempFolder(temp, sizeof temp)) return false;
  const FileTime now = CurrentUtcFileTime();
  for (uint32_t k = 0; k < 100; ++k) {
    char name[64];
    snprintf(name, sizeof name, "tka-so-%08x-%u", static_cast<unsigned>(now.low ^ (now.high << 7)), k);
    std::string path = std::string(temp) + name;
    if (path.size() + 2 < kNameBufferSize && MakeDirectory(path.c_str())) {
      *folder = path;
      return true;
    }
  }
  return false;
}

bool ReadCommand::CopyToStdout(const char* path) {
  FileHandle file = FileOpen(path, "r");
  if (file == InvalidFile()) return false;
  std::vector<uint8_t> buffer(1 << 16);
  bool ok = true;
  for (;;) {
    const uint32_t got = FileRead(file, buffer.data(), static_cast<uint32_t>(buffer.size()));
    if (got == 0) break;
    if (got == kReadFailed || fwrite(buffer.data(), 1, got, stdout) != got) {
      ok = false;
      break;
    }
  }
  FileClose(file);
  return fflush(stdout) == 0 && ok;
}

void ReadCommand::WarnAboutUnmatched() {
  for (const std::string& pattern : selection_.Unmatched()) Warn("no entry matches \"" + pattern + "\"");
}

void ReadCommand::InstallCallbacks() {
  ExtractCallbacks callbacks;
  memset(&callbacks, 0, sizeof callbacks);
  callbacks.onTotals = OnTotals;
  callbacks.onTotalsUser = this;
  callbacks.onEntryStart = OnEntryStart;
  callbacks.onEntryStartUser = this;
  callbacks.onFilePassword = OnFilePassword;
  callbacks.onFilePasswordUser = this;
  callbacks.onArchivePassword = OnArchivePassword;
  callbacks.onArchivePasswordUser = this;
  callbacks.onProgress = OnProgress;
  callbacks.onProgressUser = this;
  callbacks.onOverwrite = OnOverwrite;
  callbacks.onOverwriteUser = this;
  // Without a terminal nobody can point to a missing volume: the reader then reports it at once.
  if (interactive_) {
    callbacks.onNextVolume = OnNextVolume;
    callbacks.onNextVolumeUser = this;
  }
  callbacks.onEntryDone = OnEntryDone;
  callbacks.onEntryDoneUser = this;
  archive_.SetCallbacks(&callbacks);
}

ResultCode ReadCommand::Report(ResultCode code) {
  progress_.Clear();
  if (code == Ok || reported_) return code;
  std::string message = ResultCodeMessage(code);
  // The entry that failed, or the file being decoded when the run stopped.
  std::string entry = failedEntry_.empty() && entryOpen_ ? currentEntry_ : failedEntry_;
  if (givenWasWrong_[1] && code == BadData) {
    // The header password had opened earlier headers of this archive: this one is damaged.
    message = "an encrypted header is damaged";
  } else if ((givenWasWrong_[0] || givenWasWrong_[1]) && (code == Cancelled || code == WrongPassword)) {
    code = WrongPassword;
    message = givenWasWrong_[1] ? "wrong header password" : "wrong password";
  } else if (code == Cancelled && Interrupt::Requested()) {
    message = "interrupted";
  } else if (passwordRefused_ && code == Cancelled) {
    message = "a password is needed: give --password (--header-password for encrypted headers) or "
              "run on a terminal to be asked";
  } else if (code == FileError && !failedReason_.empty()) {
    message = failedReason_;
  } else if (code == NoVolumeCallback) {
    message = "the next volume is missing: " + Console::FromPath(missingVolume_);
    entry.clear();
  }
  Console::Failure(line_.archive, Console::FromAnsi(entry), message, code);
  return code;
}

void ReadCommand::Warn(const std::string& text) {
  progress_.Clear();
  ++warnings_;
  Console::Warning(Typed(line_.archive) + ": " + text);
}

// What the reader's walk passed over without a failure.
void ReadCommand::WarnAboutTheWalk(const char* what) {
  if (archive_.EndBlockMissing()) {
    Warn(std::string("the archive ends early: its end block is missing (the file was cut?); ") + what +
         " after the cut");
  }
  if (archive_.VolumeMissing()) {
    char missing[kNameBufferSize];
    FormVolumeName(archivePath_.c_str(), archive_.MissingVolume(), missing);
    Warn("volume " + std::to_string(archive_.MissingVolume() + 1) + " is missing: " + Console::FromPath(missing) +
         "; " + what + " from there on");
  }
}

ResultCode ReadCommand::Run() {
  interactive_ = Console::InputIsTerminal();
  replaceAll_ = line_.replaceAll;
  existingMode_ = line_.existing;
  if (line_.quiet) progress_.Silence();
  // The platform layer takes the path as the user gave it (ANSI only where paths are ANSI).
  if (!Console::ToPath(line_.archive, &archivePath_)) {
    Console::Failure(line_.archive, "", "the path has characters that Windows-1252 cannot hold", BadArgument);
    return BadArgument;
  }
  if (archivePath_.size() >= kNameBufferSize) {
    Console::Failure(line_.archive, "", "the path is longer than 271 characters", BadArgument);
    return BadArgument;
  }
  if (!FileExists(archivePath_.c_str())) {
    Console::Failure(line_.archive, "", "no such file", FileError);
    return FileError;
  }
  std::string error;
  if (!passwords_.Resolve(line_, &error)) {
    Console::Failure(line_.archive, "", error, BadArgument);
    return BadArgument;
  }
  if (!selection_.SetIncludes(line_.operands, &error) || !selection_.SetExcludes(line_.excludes, &error)) {
    Console::Failure(line_.archive, "", error, BadArgument);
    return BadArgument;
  }
  if (!line_.masterKeyFile.empty()) {
    RsaPublicKey key;
    std::string ansiKey;
    if (!Console::ToPath(line_.masterKeyFile, &ansiKey) || !ReadRsaPublicKeyFile(ansiKey.c_str(), &key)) {
      Console::Failure(line_.archive, "", "cannot read the master key " + line_.masterKeyFile +
                       " (a 258-byte key record, as tka keygen writes NAME.pub)", BadArgument);
      return BadArgument;
    }
    archive_.SetMasterKey(key);
  }
  InstallCallbacks();
  ResultCode opened = archive_.Open(archivePath_.c_str());
  // Open binds a damaged archive and leaves the first walk's code for the operation to report, but an
  // encrypted directory whose password was refused or wrong has nothing to show: stop here.
  if (opened == Ok && (archive_.LastResult() == Cancelled || archive_.LastResult() == WrongPassword)) {
    opened = archive_.LastResult();
  }
  if (opened != Ok) {
    archive_.Close();
    return Report(opened);
  }
  ResultCode code = Ok;
  if (line_.command != 'l' && archive_.IsSigned()) {
    code = CheckSignature();
    // One operation per opening: the test or extraction starts from a fresh Open, as in the
    // self-extractor. A header password typed for the check is not asked for again.
    archive_.Close();
    if (code == Ok) {
      if (!passwords_.headerGiven && !typedHeader_.empty()) {
        passwords_.headerGiven = true;
        passwords_.header = typedHeader_;
      }
      InstallCallbacks();
      code = archive_.Open(archivePath_.c_str());
    }
  }
  if (code == Ok) {
    // The signature check above lists nothing; the selection applies from here on.
    if (!selection_.SelectsAll() || line_.toStdout) archive_.SetEntrySelector(SelectEntry, this);
    switch (line_.command) {
      case 'l': code = RunList(); break;
      case 't': code = RunTest(); break;
      default: code = RunExtract(); break;
    }
  }
  missingVolume_ = archive_.ArchivePath();  // the reader leaves the name it looked for there
  archive_.Close();
  return Report(code);
}

ResultCode ReadCommand::RunList() {
  PatternList* includes = EveryEntry(&archive_);
  EntryList* entries = archive_.NewList(kEntryListKind);
  if (includes == nullptr || entries == nullptr) {
    archive_.FreeList(includes);
    archive_.FreeList(entries);
    return OutOfMemory;
  }
  ArchiveInfo info;
  memset(&info, 0, sizeof info);
  archive_.List(includes, nullptr, nullptr, entries, &info);
  ResultCode code = archive_.LastResult();
  progress_.Clear();  // the signature check may have drawn the bar
  const bool walkEndedEarly = archive_.EndBlockMissing() || archive_.VolumeMissing();

  if (line_.technical || line_.json) {
    code = ListInDetail(entries, info, code, walkEndedEarly);
    archive_.FreeList(includes);
    archive_.FreeList(entries);
    return code;
  }
  Console::Print("Archive: %s\n", Typed(line_.archive).c_str());
  if (archive_.ArchiveComment() != nullptr && archive_.ArchiveCommentLength() > 0) {
    const std::string comment(archive_.ArchiveComment(), archive_.ArchiveCommentLength());
    Console::Print("Comment: %s\n", Console::Show(comment, true).c_str());
  }
  Console::Print("\n%-5s %14s %14s %5s %-14s %-6s %-19s %s\n", "Attr", "Size", "Packed", "Ratio", "Method", "Crypt",
         "Modified", "Name");
  Console::Print("----- -------------- -------------- ----- -------------- ------ ------------------- ----\n");
  // The archive's dictionary: the largest window of its LZ entries (the reader's summary takes the first
  // header's, a folder's 32 KiB for an archive that starts with a folder).
  uint32_t dictionaryKiB = 0;
  for (PtrNode* node = entries->first; node != nullptr; node = node->next) {
    const FileEntry* e = static_cast<const FileEntry*>(node->element);
    if (IsFolderEntry(*e) || !(e->method >= 1 && (e->method <= 4 || e->method == 7))) continue;
    const uint32_t kib = 32u << WindowExponentOf(e->flags);
    if (kib > dictionaryKiB) dictionaryKiB = kib;
  }
  if (dictionaryKiB == 0) dictionaryKiB = info.dictionaryKiB;
  TextModelReader textModel;
  for (PtrNode* node = entries->first; node != nullptr; node = node->next) {
    const FileEntry* e = static_cast<const FileEntry*>(node->element);
    const bool folder = IsFolderEntry(*e);
    std::string line = Console::Show(e->name);
    // A symbolic link stored on a Unix system, as `ls -l` shows one.
    const UnixMeta* meta = unixRecords_.Find(e->volume, e->blockPosition);
    if (meta != nullptr && UnixTypeOf(meta->mode) == kUnixSymbolicLink) {
      line += " -> " + Console::Escape(meta->target, true);
    }
    if (folder) {
      Console::Print("%-5s %14s %14s %5s %-14s %-6s %-19s %s\n", AttributeText(e->attributes | kAttrDirectory).c_str(),
             "", "", "", "", "", "", line.c_str());
    } else {
      const EntryDetails details = DetailsOf(*e, archivePath_, &textModel);
      Console::Print("%-5s %14llu %14llu %5s %-14s %-6s %-19s %s\n", AttributeText(e->attributes).c_str(),
             static_cast<unsigned long long>(e->unpackedSize), static_cast<unsigned long long>(e->packedSize),
             RatioText(e->packedSize, e->unpackedSize).c_str(),
             MethodText(*e, details.model, details.filters).c_str(), EncryptionName(e->encryption),
             DosTimeText(e->dosTime).c_str(), line.c_str());
    }
    if (e->comment != nullptr && e->commentLength > 0)
      Console::Print("%75s comment: %s\n", "", Console::Show(std::string(e->comment, e->commentLength), true).c_str());
  }
  Console::Print("----- -------------- -------------- ----- -------------- ------ ------------------- ----\n");
  Console::Print("%u files, %llu bytes, packed %llu bytes (%u%%)\n", info.fileCount,
         static_cast<unsigned long long>(info.unpackedTotal), static_cast<unsigned long long>(info.packedTotal),
         info.ratio);
  std::string traits;
  if (info.solid) traits += ", solid";
  if (info.multiVolume) traits += ", volume set";
  if (info.headersEncrypted) traits += ", encrypted headers";
  if (info.encryptionFlags != 0) traits += ", encrypted files";
  if (info.commentFlags & 1) traits += ", archive comment";
  if (info.commentFlags & 2) traits += ", file comments";
  Console::Print("version %u.%u, dictionary %u KiB%s\n", info.versionMajor, info.versionMinor, dictionaryKiB,
         traits.c_str());
  if (info.authenticity.verified == 1) {
    Console::Print("%s\n", SignatureText(info.authenticity).c_str());
  } else if (IsAuthenticityFailure(code)) {
    Console::Print("signature: NOT VALID: %s (%u)\n", ResultCodeMessage(code), static_cast<unsigned>(code));
    if (line_.ignoreAuthenticity) {
      code = Ok;
    } else {
      Console::Failure(line_.archive, "", std::string(ResultCodeMessage(code)) +
                       ": the archive is not the one its signer made", code);
      reported_ = true;
    }
  } else if (archive_.IsSigned() && code == Ok && !walkEndedEarly) {
    Console::Print("signature: none found, although the archive is marked as signed\n");
  }
  if (code == Ok) {
    fflush(stdout);
    WarnAboutTheWalk("entries are not listed");
    WarnAboutUnmatched();
  }
  archive_.FreeList(includes);
  archive_.FreeList(entries);
  return code;
}

// -slt and --json: every entry, then the archive. A listing that stopped early (a damaged archive) still
// prints what was read, with the failure in the JSON document's "error".
ResultCode ReadCommand::ListInDetail(EntryList* entries, const ArchiveInfo& info, ResultCode code,
                                     bool walkEndedEarly) {
  ArchiveFacts facts;
  facts.path = Console::FromPath(archivePath_);
  facts.selfExtractor = StartsAsProgram(archivePath_.c_str());
  facts.physicalSize = SizeOfFile(archivePath_.c_str());
  facts.volumes = info.multiVolume ? archive_.Volumes().counter + (archive_.VolumeMissing() ? 0 : 1) : 1;
  facts.totalPhysicalSize = facts.physicalSize;
  for (uint32_t k = 1; k < facts.volumes; ++k) {
    char name[kNameBufferSize];
    FormVolumeName(archivePath_.c_str(), k, name);
    facts.totalPhysicalSize += SizeOfFile(name);
  }
  facts.versionMajor = info.versionMajor;
  facts.versionMinor = info.versionMinor;
  facts.solid = info.solid != 0;
  facts.headersEncrypted = info.headersEncrypted != 0;
  facts.encryptedFiles = info.encryptionFlags != 0;
  facts.files = info.fileCount;
  facts.size = info.unpackedTotal;
  facts.packedSize = info.packedTotal;
  facts.dictionaryKiB = info.dictionaryKiB;
  uint32_t largestWindowKiB = 0;
  TextModelReader textModel;
  std::vector<std::string> objects;
  for (PtrNode* node = entries->first; node != nullptr; node = node->next) {
    const FileEntry* e = static_cast<const FileEntry*>(node->element);
    const bool folder = IsFolderEntry(*e);
    if (folder) ++facts.folders;
    // The archive's dictionary: the largest window of its LZ entries, as the table's summary shows it.
    if (!folder && e->method >= 1 && (e->method <= 4 || e->method == 7)) {
      largestWindowKiB = std::max(largestWindowKiB, 32u << WindowExponentOf(e->flags));
    }
    const EntryDetails details = folder ? EntryDetails() : DetailsOf(*e, archivePath_, &textModel);
    if (line_.json) {
      objects.push_back(JsonEntry(*e, details));
    } else {
      Console::Write(stdout, TechnicalEntry(*e, details, kPathSeparator) + "\n");
    }
  }
  if (largestWindowKiB != 0) facts.dictionaryKiB = largestWindowKiB;
  if (archive_.ArchiveComment() != nullptr && archive_.ArchiveCommentLength() > 0) {
    facts.hasComment = true;
    facts.comment.assign(archive_.ArchiveComment(), archive_.ArchiveCommentLength());
  }
  const bool signatureFailed = IsAuthenticityFailure(code);
  if (info.authenticity.verified == 1) {
    facts.signature = "valid";
    facts.signer = info.authenticity.signerName;
    facts.signedTime = FileTimeValue(info.authenticity.signedTime);
  } else if (signatureFailed) {
    facts.signature = std::string("not valid: ") + ResultCodeMessage(code);
  } else if (archive_.IsSigned() && code == Ok && !walkEndedEarly) {
    facts.signature = "missing";
  }
  if (signatureFailed && line_.ignoreAuthenticity) code = Ok;

  if (line_.json) {
    // The warnings the run prints on stderr.
    std::vector<std::string> warnings;
    if (archive_.EndBlockMissing()) warnings.push_back("the archive ends early: its end block is missing");
    if (archive_.VolumeMissing()) {
      char missing[kNameBufferSize];
      FormVolumeName(archivePath_.c_str(), archive_.MissingVolume(), missing);
      warnings.push_back("volume " + std::to_string(archive_.MissingVolume() + 1) + " is missing: " +
                         Console::FromPath(missing));
    }
    for (const std::string& pattern : selection_.Unmatched()) warnings.push_back("no entry matches \"" + pattern + "\"");
    if (signatureFailed && line_.ignoreAuthenticity) warnings.push_back(facts.signature);
    const std::string error = code != Ok ? ResultCodeMessage(code) : "";
    Console::Write(stdout, JsonDocument(facts, objects, warnings, error, static_cast<int>(code), ExitCodeFor(code)));
  } else {
    Console::Write(stdout, "----------\n" + TechnicalArchive(facts, kPathSeparator));
  }
  if (signatureFailed && code != Ok) {
    Console::Failure(line_.archive, "", std::string(ResultCodeMessage(code)) +
                     ": the archive is not the one its signer made", code);
    reported_ = true;
  }
  if (code == Ok) {
    fflush(stdout);
    WarnAboutTheWalk("entries are not listed");
    WarnAboutUnmatched();
  }
  return code;
}

// As the self-extractor's pre-check: a listing that selects nothing walks the archive and checks its
// signature before any entry is tested or written.
ResultCode ReadCommand::CheckSignature() {
  PatternList* nothing = archive_.NewList(kPatternListKind);
  EntryList* entries = archive_.NewList(kEntryListKind);
  if (nothing == nullptr || entries == nullptr || !archive_.AddPattern(nothing, "/")) {
    archive_.FreeList(nothing);
    archive_.FreeList(entries);
    return OutOfMemory;
  }
  ArchiveInfo info;
  memset(&info, 0, sizeof info);
  archive_.List(nothing, nullptr, nullptr, entries, &info);
  const ResultCode code = archive_.LastResult();
  archive_.FreeList(nothing);
  archive_.FreeList(entries);
  progress_.Restart(0, "");
  if (code == Ok) {
    if (info.authenticity.verified == 1 && !line_.quiet) {
      // With -so standard output holds the data: messages go to standard error.
      Console::Write(line_.toStdout ? stderr : stdout,
                     Typed(line_.archive) + ": " + SignatureText(info.authenticity) + "\n");
    }
    return Ok;
  }
  if (!IsAuthenticityFailure(code)) return code;
  if (line_.ignoreAuthenticity) {
    Console::Failure(line_.archive, "", std::string(ResultCodeMessage(code)) +
                     ", going on as --ignore-authenticity asks", code);
    return Ok;
  }
  Console::Failure(line_.archive, "", std::string(ResultCodeMessage(code)) +
                   ": the archive is not the one its signer made (--ignore-authenticity goes on anyway)", code);
  reported_ = true;
  return code;
}

ResultCode ReadCommand::RunTest() {
  archive_.Test();
  const ResultCode code = archive_.LastResult();
  progress_.Clear();
  if (code == Ok) {
    WarnAboutTheWalk("nothing was tested");
    WarnAboutUnmatched();
    if (!line_.quiet) {
      Console::Print("%s: %llu files tested, %llu bytes, %s\n", Typed(line_.archive).c_str(),
             static_cast<unsigned long long>(filesDone_), static_cast<unsigned long long>(bytesDone_),
             warnings_ == 0 ? "no errors" : "with warnings");
    }
  }
  return code;
}

ResultCode ReadCommand::RunExtract() {
  ExtractOptions options;
  memset(&options, 0, sizeof options);
  options.size = sizeof options;
  options.usePaths = line_.command == 'e' ? 0 : 1;
  options.replaceWithoutAsking = line_.replaceAll ? 1 : 0;
  options.restoreFileTimes = 1;  // PHTK times are exact; the DOS time is the fallback
  // A signed archive was checked before: a failure has stopped the run already or was to be ignored.
  options.ignoreAuthenticityFailure = 1;
  options.attributeMode = 0;
  const std::string folder = line_.outputFolder.empty() ? std::string(".") : line_.outputFolder;
  std::string ansiFolder;
  if (line_.toStdout) {
    if (!MakeStreamFolder(&streamFolder_)) {
      Console::Failure(line_.archive, "", "cannot make a temporary folder for -so", FileError);
      reported_ = true;
      return FileError;
    }
    options.usePaths = 0;
    options.replaceWithoutAsking = 1;
    Console::BinaryStdout();
    TextCopy(options.destination, streamFolder_.c_str(), sizeof options.destination);
  } else if (!Console::ToPath(folder, &ansiFolder)) {
    Console::Failure(line_.archive, "", "the output folder's path has characters that Windows-1252 cannot hold",
                     BadArgument);
    reported_ = true;
    return BadArgument;
  }
  if (ansiFolder.size() >= kNameBufferSize - 1) {
    Console::Failure(line_.archive, "", "the output folder's path is too long", BadArgument);
    reported_ = true;
    return BadArgument;
  }
  if (!line_.toStdout) TextCopy(options.destination, ansiFolder.c_str(), sizeof options.destination);
  archive_.SetOptions(kExtractOptionsType, &options);
  if (archive_.LastResult() != Ok) return archive_.LastResult();

  PatternList* includes = EveryEntry(&archive_);
  if (includes == nullptr) return OutOfMemory;
  restorer_.Start(archive_.Destination());
  archive_.Extract(includes, nullptr, nullptr);
  ResultCode code = archive_.LastResult();
  if (line_.toStdout) {
    // Whatever a failure left behind goes with the folder.
    if (!currentOutput_.empty()) FileDelete(currentOutput_.c_str());
    RemoveFolder(streamFolder_.c_str());
    if (streamFailed_) code = WriteError;
  }
  archive_.FreeList(includes);
  // What was written gets its modes and links, and its folders their times, whatever the outcome.
  restorer_.Finish();
  progress_.Clear();
  for (const std::string& problem : restorer_.Problems()) Warn(Console::FromAnsi(problem));
  if (code == Ok) {
    WarnAboutTheWalk("nothing was extracted");
    WarnAboutUnmatched();
    // Kept as asked (--existing skip or newer, or "none" at the prompt): no warning.
    const bool keepAsked = existingMode_ == "skip" || existingMode_ == "newer";
    if (skipped_ > 0 && !keepAsked) {
      Warn(std::to_string(static_cast<unsigned long long>(skipped_)) + " existing files skipped" +
           (interactive_ ? "" : " (-y replaces them)"));
    }
    std::string tail;
    if (skipped_ > 0 && keepAsked) tail += ", " + std::to_string(static_cast<unsigned long long>(skipped_)) + " existing files kept";
    if (warnings_ != 0) tail += ", with warnings";
    // With -so standard output holds the data: the summary goes to standard error.
    if (!line_.quiet) {
      Console::Write(line_.toStdout ? stderr : stdout,
                     Typed(line_.archive) + ": " + std::to_string(static_cast<unsigned long long>(filesDone_)) +
                         " files, " + std::to_string(static_cast<unsigned long long>(foldersDone_)) +
                         " folders extracted to " + (line_.toStdout ? std::string("standard output") : Typed(folder)) +
                         tail + "\n");
    }
  }
  return code;
}

int ReadCommand::OnTotals(void* user, uint32_t totalLow, uint32_t totalHigh, uint32_t mode) {
  ReadCommand* self = static_cast<ReadCommand*>(user);
  // The signature check hashes the file up to its record first: a phase of its own on the bar.
  if (mode == kTotalsAuthenticityHash) {
    self->progress_.Restart(Join(totalLow, totalHigh), "checking the signature");
  } else {
    self->progress_.AddTotal(Join(totalLow, totalHigh));
  }
  return 1;
}

int ReadCommand::OnEntryStart(void* user, const char* name, const char* outputPath) {
  ReadCommand* self = static_cast<ReadCommand*>(user);
  // The entry before is finished before this one is placed: a link it stands for exists by then.
  self->restorer_.Settle();
  if (Interrupt::Requested()) return 0;
  self->currentEntry_ = name[0] == '\\' ? name + 1 : name;
  self->currentOutput_ = outputPath != nullptr ? outputPath : "";
  // Folders skipped in a test get no report when done; only a file stays open until OnEntryDone.
  self->entryOpen_ = !self->currentEntry_.empty() && self->currentEntry_.back() != '\\';
  self->progress_.SetItem(Console::FromAnsi(self->currentEntry_));  // the bar escapes what it draws
  return 1;
}

int ReadCommand::OnFilePassword(void* user, const char* previous, char* answer, const char* fileName) {
  return static_cast<ReadCommand*>(user)->AnswerPassword(false, previous, answer, fileName);
}

int ReadCommand::OnArchivePassword(void* user, const char* previous, char* answer, const char* fileName) {
  return static_cast<ReadCommand*>(user)->AnswerPassword(true, previous, answer, fileName);
}

// A password given on the command line is answered; when the reader asks again because it failed, the
// same answer makes the reader stop at once (WrongPassword, or BadData for a header the password opened
// before) instead of trying it again. Without a password, the terminal is asked.
int ReadCommand::AnswerPassword(bool header, const char* previous, char* answer, const char* fileName) {
  const int k = header ? 1 : 0;
  const bool given = header ? passwords_.headerGiven : passwords_.fileGiven;
  if (given) {
    const std::string& password = header ? passwords_.header : passwords_.file;
    // The reader keeps a password it was given, except an empty file password, asked for at every entry.
    const bool again = previous != nullptr && previous[0] != 0 && password == previous;
    if (again) {
      givenWasWrong_[k] = true;
      // Never more than once more, whatever the reader does with it.
      if (++repeated_[k] > 1) return 0;
    }
    TextCopy(answer, password.c_str(), kNameBufferSize);
    return 1;
  }
  if (!interactive_) {
    // Never wait for input that cannot come.
    passwordRefused_ = true;
    return 0;
  }
  progress_.Clear();
  const std::string prompt = std::string(previous != nullptr && previous[0] != 0 ? "Wrong password. " : "") +
                             "Password for " + Console::Show(fileName) + ": ";
  std::string typed = Console::AskPassword(prompt);
  std::string ansi;
  std::string error;
  bool ok = !typed.empty();
  if (ok && !Passwords::ToArchiveForm(typed, "the password", &ansi, &error)) {
    Console::Warning(error);
    ok = false;
  }
  Passwords::Wipe(&typed);
  if (ok) TextCopy(answer, ansi.c_str(), kNameBufferSize);
  if (ok && header) {
    Passwords::Wipe(&typedHeader_);
    typedHeader_ = ansi;
  }
  Passwords::Wipe(&ansi);
  return ok ? 1 : 0;
}

int ReadCommand::OnProgress(void* user, uint32_t percent, uint32_t bytes) {
  if (Interrupt::Requested()) return 0;  // the reader deletes the file it was writing
  static_cast<ReadCommand*>(user)->progress_.Advance(bytes);
  return 1;
}

// "1,234 bytes, 2026-12-01 10:00:00" (local time) of a file on disk or an entry.
std::string ReadCommand::SizeAndTime(const FindData& data) {
  const uint64_t size = (static_cast<uint64_t>(data.sizeHigh) << 32) | data.sizeLow;
  std::string digits = std::to_string(static_cast<unsigned long long>(size));
  for (size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  std::string text = digits + (size == 1 ? " byte" : " bytes");
  FileTime local;
  uint16_t date = 0;
  uint16_t time = 0;
  if (UtcFileTimeToLocal(data.lastWriteTime, &local) && FileTimeToDosTime(local, &date, &time))
    text += ", " + DosTimeText((static_cast<uint32_t>(date) << 16) | time);
  return text;
}

// The new file goes beside the one there under NAME_1.EXT, NAME_2.EXT, ... (the first that is free):
// the name is written into existing->name, which the reader then places.
bool ReadCommand::RenameIncoming(FindData* existing) {
  const std::string path = currentOutput_;
  const size_t slash = path.find_last_of("\\/");
  const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const std::string name = path.substr(folder.size());
  const size_t dot = name.find_last_of('.');
  const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
  const std::string extension = name.substr(stem.size());
  for (uint32_t k = 1; k < 100000; ++k) {
    const std::string candidate = stem + "_" + std::to_string(k) + extension;
    if (candidate.size() >= sizeof existing->name || folder.size() + candidate.size() >= kNameBufferSize) return false;
    if (!FileExists((folder + candidate).c_str()) && !IsSymbolicLink((folder + candidate).c_str())) {
      TextCopy(existing->name, candidate.c_str(), sizeof existing->name);
      return true;
    }
  }
  return false;
}

int ReadCommand::OnOverwrite(void* user, const FindData* existing, const FindData* incoming) {
  ReadCommand* self = static_cast<ReadCommand*>(user);
  if (self->replaceAll_) return Replace;
  const std::string& mode = self->existingMode_;
  // The reader owns the record and takes the name it holds for ReplaceUsingDiskName.
  FindData* onDisk = const_cast<FindData*>(existing);
  if (mode == "rename") return self->RenameIncoming(onDisk) ? ReplaceUsingDiskName : CancelAll;
  if (mode == "newer") {
    // The entry's time is the archive's 2-second one: the file on disk counts at that precision.
    const uint64_t there = FileTimeValue(existing->lastWriteTime);
    if (FileTimeValue(incoming->lastWriteTime) > there - there % 20000000) return Replace;
    self->skipping_ = true;
    return Skip;
  }
  if (mode == "skip" || !self->interactive_) {
    self->skipping_ = true;
    return Skip;
  }
  self->progress_.Clear();
  const std::string name = Console::Show(self->currentEntry_);
  Console::Print("%s exists.\n  on disk:    %s\n  in archive: %s\n", name.c_str(), SizeAndTime(*existing).c_str(),
         SizeAndTime(*incoming).c_str());
  fflush(stdout);
  for (;;) {
    const std::string answer = Console::AskLine(
        "Replace it? [y]es, [n]o, [a]ll, n[o]ne (no to all), [r]ename the new one, [c]ancel: ");
    if (answer.empty() && feof(stdin)) return CancelAll;
    const char c = answer.empty() ? 0 : static_cast<char>(answer[0] | 0x20);
    if (c == 'y') return Replace;
    if (c == 'n' || c == 'o') {
      if (c == 'o') self->existingMode_ = "skip";
      self->skipping_ = true;
      return Skip;
    }
    if (c == 'a') {
      self->replaceAll_ = true;
      return Replace;
    }
    if (c == 'r') return self->RenameIncoming(onDisk) ? ReplaceUsingDiskName : CancelAll;
    if (c == 'c') return CancelAll;
  }
}

int ReadCommand::OnNextVolume(void* user, char* path, uint32_t zero, uint32_t medium, uint32_t medium2) {
  ReadCommand* self = static_cast<ReadCommand*>(user);
  self->progress_.Clear();
  const std::string wanted = Typed(Console::FromPath(path));
  const std::string answer = Console::AskLine("Volume " + std::to_string(medium) + " is missing: " + wanted +
                                              "\nFolder that holds it (empty line cancels): ");
  std::string ansi;
  if (answer.empty() || !Console::ToPath(answer, &ansi) || ansi.size() >= kNameBufferSize - 1) return 0;
  TextCopy(path, ansi.c_str(), kNameBufferSize);
  return 1;
}

int ReadCommand::OnEntryDone(void* user, const char* name, const char* outputPath, uint32_t operation,
                             uint32_t unpackedLow, uint32_t unpackedHigh, uint32_t packedLow,
                             uint32_t packedHigh, ResultCode result) {
  ReadCommand* self = static_cast<ReadCommand*>(user);
  const std::string entry = name[0] == '\\' ? name + 1 : name;
  const bool folder = !entry.empty() && entry.back() == '\\';
  self->entryOpen_ = false;
  const bool skipped = self->skipping_;
  self->skipping_ = false;
  if (result != Ok) {
    self->failedEntry_ = entry;
    self->failedReason_.clear();
    if (result == FileError && self->archive_.LatestPlacementProblem() == TkaArchive::kPathTooLong)
      self->failedReason_ = "the output path would be longer than 271 characters; nothing written";
    if (result == FileError && self->archive_.LatestPlacementProblem() == TkaArchive::kPathThroughLink)
      self->failedReason_ = "a folder on the output path is a symbolic link; not followed, nothing written";
    return 1;
  }
  // A name Windows takes for a device goes to disk with a '_' in front, on every system alike.
  char placed[kNameBufferSize];
  if (operation == kOperationExtract && !skipped && MapDeviceNames(entry.c_str(), placed, sizeof placed) &&
      entry != placed) {
    self->progress_.Clear();
    ++self->warnings_;
    Console::Warning(Console::FromAnsi(entry) + ": a device name on Windows; extracted as " +
                     Console::FromAnsi(placed));
  }
  // -bb: a line for each selected entry; with -so standard output holds the data, the lines go to stderr.
  if (self->line_.verbose && (self->selection_.SelectsAll() || self->selection_.Selects(name))) {
    self->progress_.Clear();
    FILE* out = self->line_.toStdout ? stderr : stdout;
    // tka e writes every file straight into the output folder.
    const size_t cut = self->line_.command == 'e' && !folder ? entry.rfind('\\') : std::string::npos;
    const std::string written = cut == std::string::npos ? entry : entry.substr(cut + 1);
    const std::string path = Console::Show(EntryPath(written.c_str(), kPathSeparator));
    if (operation == kOperationTest) {
      Console::Write(out, "  testing " + path + "  OK\n");
    } else if (skipped) {
      Console::Write(out, "  skipped " + path + " (exists)\n");
    } else if (folder) {
      Console::Write(out, "  creating " + path + "\n");
    } else {
      Console::Write(out, "  extracting " + path + "\n");
    }
  }
  if (skipped) {
    ++self->skipped_;
    return 1;
  }
  // In a solid archive the entries before a selected one are decoded too, without being written.
  if (!self->selection_.SelectsAll() && !self->selection_.Selects(name)) return 1;
  // A file in more parts is whole with its last one.
  const FileEntry* inHand = self->archive_.EntryInHand();
  if (self->line_.toStdout && !folder && outputPath != nullptr) {
    const bool copied = self->CopyToStdout(outputPath);
    FileDelete(outputPath);
    if (!copied) {
      self->streamFailed_ = true;
      self->failedEntry_ = entry;
      self->failedReason_ = "standard output cannot be written";
      return 0;
    }
  } else if (operation == kOperationExtract && inHand != nullptr && !self->archive_.noWrite &&
             (inHand->flags & ContinuesInNext) == 0) {
    self->restorer_.Written(*inHand, self->unixRecords_.FindEntryInHand(), outputPath);
  }
  if (folder) {
    ++self->foldersDone_;
  } else {
    ++self->filesDone_;
    self->bytesDone_ += Join(unpackedLow, unpackedHigh);
  }
  return 1;
}

}  // namespace tka
