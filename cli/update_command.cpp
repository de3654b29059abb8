/*
 * Rewrites an existing archive in three stages. ReadOldArchive walks the volumes one at a time and
 * turns their headers into a list of old entries, with the place of each one's packed bytes. Run
 * then gives each old entry a fate and gathers the files to pack, sending the entries behind a
 * break in a solid chain through Unpack. Last, a new set is written in a work folder and moved
 * onto the old one. The header password, comment, leading data and volume count found while
 * reading are members that Run uses later, so reading must come first.
 */
#include "cli/update_command.h"

#include <stdio.h>
#include <string.h>

#include <map>
#include <memory>
#include <set>
#include <utility>

#include "archive/tka_archive.h"
#include "cli/console.h"
#include "cli/file_packer.h"
#include "cli/selection.h"
#include "cli/unix_meta.h"
#include "packer/copied_stream.h"
#include "packer/header_encryption.h"
#include "packer/signing.h"
#include "platform/file.h"
#include "platform/path.h"
#include "platform/text.h"

namespace tka {

// One entry of the old archive, with where each part of its packed data lies.
struct UpdateCommand::OldEntry {
  std::string name;  // ANSI, a folder without its trailing backslash
  bool isFolder = false;
  uint32_t flags = 0;
  uint32_t method = 0;
  uint32_t filterHeader = 0;
  uint32_t encryption = 0;
  uint32_t attributes = 0;
  uint32_t dosTime = 0;
  uint32_t crc = 0;
  uint64_t unpackedSize = 0;
  bool hasTimes = false;
  EntryTimes times = {};
  std::string comment;
  bool hasUnixMode = false;  // its Unix record, kept as it was
  uint32_t unixMode = 0;
  std::string linkTarget;
  std::vector<CopiedStream::Part> parts;

  // Serves copied entries and repacked ones alike: a file that went through the temporary folder
  // gets its name, times and attributes from here and not from the temporary copy.
  EntryInfo Info() const {
    EntryInfo info;
    info.name = name;
    info.attributes = attributes;
    info.dosTime = dosTime;
    info.hasTimes = hasTimes;
    info.times = times;
    info.comment = comment;
    info.hasUnixMode = hasUnixMode;
    info.unixMode = unixMode;
    info.linkTarget = linkTarget;
    return info;
  }
  // Describes how the packed bytes were made, so that they can be copied without decoding and
  // still be read later. The window size is not a field of its own but comes out of the flags, as
  // does the solid bit.
  EntryCoding Coding() const {
    EntryCoding coding;
    coding.method = static_cast<uint8_t>(method);
    coding.filterHeader = static_cast<uint8_t>(filterHeader);
    coding.windowExponent = static_cast<uint8_t>(WindowExponentOf(flags));
    coding.encryption = static_cast<uint8_t>(encryption);
    coding.solid = (flags & SolidEntry) != 0;
    return coding;
  }
  // A split file counts with its parts from all volumes: parts of 700 and 300 bytes give 1000. A
  // folder has no parts and gives 0.
  uint64_t PackedSize() const {
    uint64_t size = 0;
    for (const CopiedStream::Part& part : parts) size += part.size;
    return size;
  }
};

// The block walk of one volume: every header after the archive header, continuations of split files
// included (the walk of the whole set joins them).
class UpdateCommand::Walker {
 public:
  // What the walk learned about a volume, held as plain copies because the archive is closed again
  // before Walk returns.
  struct Volume {
    ResultCode code = Ok;
    bool endMissing = false;
    bool multiVolume = false;
    bool lastVolume = false;
    bool headersEncrypted = false;
    bool isSigned = false;
    bool solid = false;
    uint64_t archiveStart = 0;
    std::string comment;
  };

  // Has to come before Walk, which may need the header password as soon as it opens the volume.
  void SetCallbacks(const ExtractCallbacks* callbacks) { archive_.SetCallbacks(callbacks); }

  // The Unix record of an entry the walk met, or null.
  const UnixMeta* Meta(const FileEntry& e) const { return records_.Find(e.volume, e.blockPosition); }

  // Appends a heap copy of each entry header to the list, and the caller frees them with
  // FreeFileEntry. Copies made before a failure stay in the list, so they must be freed whatever
  // the returned code is.
  Volume Walk(const std::string& path, std::vector<FileEntry*>* headers) {
    TkaArchive& a = archive_;
    records_.Attach(&a);
    Volume volume;
    if (a.Open(path.c_str()) != Ok || a.Volumes().absent || a.LastResult() != Ok) {
      // An absent volume can leave the last result at Ok. FileError stands in then, so that a
      // failed open is not taken for success.
      volume.code = a.LastResult() != Ok ? a.LastResult() : FileError;
      a.Close();
      return volume;
    }
    if (!a.StartBlockWalk()) {
      volume.code = FileError;
      a.Close();
      return volume;
    }
    // A volume after the first starts with the rest of a split file, which a walk of the set accepts
    // after the part before it; this walk joins the parts itself.
    const_cast<VolumeSet&>(a.Volumes()).continuationAllowed = true;
    // One entry and one name buffer are reused for all blocks, so what has to outlast the next
    // ReadBlock must be copied. The clear before the loop gives the first FreeEntryComment a
    // defined entry to work on.
    char name[kNameBufferSize];
    FileEntry entry;
    entry.name = name;
    ClearFileEntry(&entry);
    for (;;) {
      // The comment is freed before the entry is cleared, while the entry still refers to it.
      FreeEntryComment(&entry);
      ClearFileEntry(&entry);
      if (!a.ReadBlock(&entry)) break;
      if (!entry.isEntry) continue;
      FileEntry* copy = CopyFileEntry(&entry);
      if (copy == nullptr) {
        FreeEntryComment(&entry);
        volume.code = OutOfMemory;
        a.Close();
        return volume;
      }
      headers->push_back(copy);
    }
    FreeEntryComment(&entry);
    // ReadBlock returns false at the end of the volume and on an error alike; the last result
    // tells the two apart. This and the values below are taken before Close.
    volume.code = a.LastResult();
    volume.endMissing = a.Blocks().endBlockMissing;
    volume.multiVolume = a.Volumes().multiVolume;
    volume.lastVolume = a.Volumes().lastVolume;
    volume.headersEncrypted = a.Traits().headersEncrypted;
    volume.isSigned = a.IsSigned();
    volume.solid = a.Traits().solid;
    volume.archiveStart = a.Blocks().archiveStart;
    if (a.ArchiveComment() != nullptr) volume.comment.assign(a.ArchiveComment(), a.ArchiveCommentLength());
    a.Close();
    return volume;
  }

 private:
  TkaArchive archive_;
  UnixRecords records_;
};

namespace {

// Deletes a folder with everything in it (the temporary folder of a run).
void RemoveTree(const std::string& folder) {
  // Names are collected first and deleted afterwards, so that the folder does not change while it
  // is being listed.
  std::vector<std::string> files;
  std::vector<std::string> folders;
  struct Lists {
    std::vector<std::string>* files;
    std::vector<std::string>* folders;
  } lists = {&files, &folders};
  ListFolder(
      folder.c_str(),
      [](void* user, const FindData& entry) {
        Lists* l = static_cast<Lists*>(user);
        ((entry.attributes & kAttrDirectory) ? l->folders : l->files)->push_back(entry.name);
        return true;
      },
      &lists);
  for (const std::string& f : files) {
    const std::string path = folder + "\\" + f;
    // Windows refuses to delete a read-only file, so the attributes go first. Results are not
    // checked here: whatever cannot be deleted stays behind, and its folder with it.
    ClearAttributes(path.c_str());
    FileDelete(path.c_str());
  }
  for (const std::string& d : folders) RemoveTree(folder + "\\" + d);
  RemoveFolder(folder.c_str());
}

// The key for comparing names without regard to case, used for continued entries, for sources
// against old entries and for the selection in Unpack.
std::string Upper(const std::string& text) {
  std::string upper = text;
  if (!upper.empty()) TextUpper(&upper[0]);
  return upper;
}

// Whether a file found on disk is newer than the entry that holds it now.
bool IsNewer(const EntryInfo& file, const UpdateCommand::OldEntry& entry) {
  // File times are compared only if both sides have them. Otherwise the packed DOS times decide,
  // which order as plain numbers because the date is in the high bits, but count in steps of two
  // seconds. Equal times are not newer.
  if (file.hasTimes && entry.hasTimes) {
    return FileTimeValue(file.times.lastWrite) > FileTimeValue(entry.times.lastWrite);
  }
  return file.dosTime > entry.dosTime;
}

// The decoders of the methods: 1-4 share one, 5, 6 and 7 have one each.
const int kDecoderFamilies = 4;
// The result indexes an array of kDecoderFamilies elements, so it must stay below 4: method 3
// gives 0, 5 gives 1, 6 gives 2, and anything above gives 3. Method 0 would give 0 as well, but
// Run skips stored entries before asking.
int DecoderFamilyOf(uint32_t method) { return method <= 4 ? 0 : method == 5 ? 1 : method == 6 ? 2 : 3; }

// Tries to open the file for reading, so that Run can find out before it gives up the old entry.
bool Readable(const std::string& path) {
  FileHandle file = FileOpen(path.c_str(), "r");
  if (file == InvalidFile()) return false;
  FileClose(file);
  return true;
}

}  // namespace

// A path that cannot be converted or does not fit the name buffer with its terminating zero counts
// as no archive; no message is printed for it here.
bool UpdateCommand::ArchiveExists(const CommandLine& line) {
  std::string ansi;
  if (!Console::ToPath(line.archive, &ansi) || ansi.size() >= kNameBufferSize || !FileExists(ansi.c_str())) {
    return false;
  }
  TkaArchive archive;
  const bool found = archive.Open(ansi.c_str()) == Ok && !archive.Volumes().absent;
  archive.Close();
  return found;
}

// Also handed to GatherSources and to the packer as their way to warn, so their warnings are part
// of the count too.
void UpdateCommand::Warn(const std::string& text) {
  ++warnings_;
  Console::Warning(text);
}

// The callback is a plain function pointer, so the object travels as the user pointer and is
// recovered here. 1 means that answer was filled in, 0 that there is no password.
int UpdateCommand::OnHeaderPassword(void* user, const char* previous, char* answer, const char* fileName) {
  return static_cast<UpdateCommand*>(user)->AnswerHeaderPassword(previous, answer, fileName);
}

// The password given answers every time (the reader stops when it fails twice); one typed on the terminal
// answers the other volumes' headers until it fails.
int UpdateCommand::AnswerHeaderPassword(const char* previous, char* answer, const char* fileName) {
  if (passwords_.headerGiven) {
    TextCopy(answer, passwords_.header.c_str(), kNameBufferSize);
    headerPassword_ = passwords_.header;
    return 1;
  }
  // The reader passes back the password it tried last. Only if that is the remembered one has the
  // remembered one failed. If volume 1 was opened with a typed password, volume 2 gets the same
  // one without a question; if that comes back as previous, the user is asked again.
  const bool failed = previous != nullptr && previous[0] != 0 && headerPassword_ == previous;
  if (!headerPassword_.empty() && !failed) {
    TextCopy(answer, headerPassword_.c_str(), kNameBufferSize);
    return 1;
  }
  if (!Console::InputIsTerminal()) {
    // Noted so that ReadOldArchive can explain the resulting Cancelled as a missing password and
    // not as an interruption.
    passwordRefused_ = true;
    return 0;
  }
  std::string typed = Console::AskPassword(std::string(failed ? "Wrong password. " : "") + "Password for " +
                                           Console::Show(fileName) + ": ");
  std::string ansi;
  std::string error;
  bool ok = !typed.empty() && Passwords::ToArchiveForm(typed, "the password", &ansi, &error);
  // An empty line typed leaves error empty and so declines without a message; a password that
  // cannot be converted gives a warning.
  if (!ok && !error.empty()) Console::Warning(error);
  Passwords::Wipe(&typed);
  if (ok) {
    TextCopy(answer, ansi.c_str(), kNameBufferSize);
    // The old password is wiped before the assignment, which might otherwise move to a new buffer
    // and leave the old bytes in memory.
    Passwords::Wipe(&headerPassword_);
    headerPassword_ = ansi;
  }
  Passwords::Wipe(&ansi);
  return ok ? 1 : 0;
}

// There is one password for all files and no question on the terminal. Run has already refused to
// repack without it if the archive has encrypted files.
int UpdateCommand::OnFilePassword(void* user, const char*, char* answer, const char*) {
  UpdateCommand* self = static_cast<UpdateCommand*>(user);
  if (!self->passwords_.fileGiven) return 0;
  TextCopy(answer, self->passwords_.file.c_str(), kNameBufferSize);
  return 1;
}

// Lets Ctrl-C stop Unpack: returning 0 asks the reader to give up.
int UpdateCommand::OnProgress(void*, uint32_t, uint32_t) { return Interrupt::Requested() ? 0 : 1; }

// Fills the list in archive order, joining the parts of split files, and writes nothing to disk.
// Each volume is opened by itself, counted from 0. Comment, header encryption and leading data are
// taken from the first volume, while a signature in any volume sets signed_.
ResultCode UpdateCommand::ReadOldArchive(const std::string& ansiArchive, std::vector<OldEntry>* entries) {
  ExtractCallbacks callbacks;
  memset(&callbacks, 0, sizeof callbacks);
  callbacks.onArchivePassword = OnHeaderPassword;
  callbacks.onArchivePasswordUser = this;
  // Reports a failure and returns its code, so callers can return the call itself. An empty
  // message is filled in from the code; a wrong or refused header password overrides even a
  // message that was given.
  auto fail = [this](ResultCode code, const std::string& entry, std::string message) {
    if (message.empty()) message = ResultCodeMessage(code);
    if (code == WrongPassword) message = "wrong header password";
    if (code == Cancelled && passwordRefused_) {
      message = "a password is needed for the headers: give --header-password or run on a terminal to be asked";
    }
    Console::Failure(line_.archive, Console::FromAnsi(entry), message, code);
    return code;
  };
  for (uint32_t k = 0;; ++k) {
    char path[kNameBufferSize];
    if (k == 0) {
      TextCopy(path, ansiArchive.c_str(), sizeof path);
    } else {
      // The index is zero-based and the message counts from 1: if the file for k = 1 is not there,
      // volume 2 is reported missing.
      FormVolumeName(ansiArchive.c_str(), k, path);
      if (!FileExists(path)) {
        return fail(FileError, "", "volume " + std::to_string(k + 1) + " is missing: " + Console::FromPath(path) +
                                   "; the archive is not changed");
      }
    }
    std::vector<FileEntry*> headers;
    Walker walker;
    walker.SetCallbacks(&callbacks);
    const Walker::Volume volume = walker.Walk(path, &headers);
    // Frees the copied headers on each way out of this round, the early returns included. It is
    // declared after the vector it points to, so it is destroyed before it.
    struct Release {
      std::vector<FileEntry*>* headers;
      ~Release() {
        for (FileEntry* e : *headers) FreeFileEntry(e);
      }
    } release{&headers};
    if (volume.code != Ok) {
      // For the first volume the text stays empty and fail supplies it; for later ones the
      // volume's path is added, since the archive name alone would not tell which file is meant.
      const std::string where = k == 0 ? "" : ResultCodeMessage(volume.code) + std::string(" in ") + Console::FromPath(path);
      return fail(volume.code, "", where);
    }
    if (volume.endMissing) {
      return fail(BadData, "", std::string(k == 0 ? "the archive" : Console::FromPath(path)) +
                               " ends early (its end block is missing); the archive is not changed");
    }
    if (k == 0) {
      headersEncrypted_ = volume.headersEncrypted;
      comment_ = volume.comment;
      // What lies before the archive (a self-extractor's program) is kept as it is.
      if (volume.archiveStart > 0) {
        FileHandle file = FileOpen(path, "r");
        // A short read is an error: the new archive would otherwise start with a damaged program.
        leadingData_.resize(static_cast<size_t>(volume.archiveStart));
        const bool read = file != InvalidFile() &&
                          FileReadUpTo(file, leadingData_.data(), static_cast<uint32_t>(leadingData_.size())) ==
                              leadingData_.size();
        if (file != InvalidFile()) FileClose(file);
        if (!read) return fail(FileError, "", "cannot read the data before the archive");
      }
    }
    signed_ = signed_ || volume.isSigned;
    for (FileEntry* e : headers) {
      const bool continued = (e->flags & ContinuedFromPrevious) != 0 && !IsFolderEntry(*e);
      if (continued) {
        // The rest of a split file: a part of the entry before it.
        if (entries->empty() || entries->back().isFolder || Upper(entries->back().name) != Upper(e->name)) {
          return fail(BadData, e->name, "a continued entry without its beginning");
        }
        // The data starts right behind the entry's header: a block at 100 with a header of 40
        // bytes has its data at 140 of this volume.
        entries->back().parts.push_back(CopiedStream::Part{path, e->blockPosition + e->headerSize, e->packedSize});
        continue;
      }
      // A cut name could not be written back whole, so the entire run is refused before anything
      // is changed.
      if (e->nameCut) return fail(BadData, e->name, "the stored name is longer than 270 bytes");
      OldEntry entry;
      entry.name = e->name;
      entry.isFolder = IsFolderEntry(*e);
      while (!entry.name.empty() && entry.name.back() == '\\') entry.name.pop_back();
      entry.flags = e->flags;
      entry.method = e->method;
      entry.filterHeader = e->filterHeader;
      entry.encryption = e->encryption;
      entry.attributes = e->attributes;
      entry.dosTime = e->dosTime;
      entry.crc = e->storedCrc;
      entry.unpackedSize = e->unpackedSize;
      entry.hasTimes = e->hasFileTimes != 0;
      entry.times.creation = e->creationTimeUtc;
      entry.times.lastAccess = e->lastAccessTimeUtc;
      entry.times.lastWrite = e->lastWriteTimeUtc;
      if (e->comment != nullptr) entry.comment.assign(e->comment, e->commentLength);
      // The records belong to this volume's walker, which ends with this round of the loop, so
      // mode and link target are copied now.
      if (const UnixMeta* meta = walker.Meta(*e)) {
        entry.hasUnixMode = true;
        entry.unixMode = meta->mode;
        entry.linkTarget = meta->target;
      }
      if (!entry.isFolder) {
        entry.parts.push_back(CopiedStream::Part{path, e->blockPosition + e->headerSize, e->packedSize});
      }
      // Also catches a name made of nothing but backslashes, which the loop above has emptied.
      if (entry.name.empty()) return fail(BadData, "", "an entry without a name");
      entries->push_back(std::move(entry));
    }
    // Run needs the count to delete old volumes that the new set does not overwrite.
    volumeCount_ = k + 1;
    // A single archive ends the loop in its first round, a set at the volume marked as its last. A
    // set whose next file is not found fails above.
    if (!volume.multiVolume || volume.lastVolume) break;
  }
  return Ok;
}

// Decodes the named entries below folder and returns the reader's result; Run prints the message.
// The names may come in any case, as both sides of the lookup are upper-cased.
ResultCode UpdateCommand::Unpack(const std::string& ansiArchive, const std::vector<std::string>& names,
                                 const std::string& folder) {
  TkaArchive reader;
  ExtractCallbacks callbacks;
  memset(&callbacks, 0, sizeof callbacks);
  callbacks.onArchivePassword = OnHeaderPassword;
  callbacks.onArchivePasswordUser = this;
  callbacks.onFilePassword = OnFilePassword;
  callbacks.onFilePasswordUser = this;
  callbacks.onProgress = OnProgress;
  callbacks.onProgressUser = this;
  reader.SetCallbacks(&callbacks);
  if (reader.Open(ansiArchive.c_str()) != Ok) {
    const ResultCode code = reader.LastResult();
    reader.Close();
    return code;
  }
  ExtractOptions options;
  memset(&options, 0, sizeof options);
  options.size = sizeof options;
  // Run looks for each file at its stored path below the folder, so the folders must be kept.
  // Replacing without asking avoids a question, for which no callback is set.
  options.usePaths = 1;
  options.replaceWithoutAsking = 1;
  options.ignoreAuthenticityFailure = 1;
  options.attributeMode = 3;  // the files are only read again; the entries keep their own attributes
  TextCopy(options.destination, folder.c_str(), sizeof options.destination);
  reader.SetOptions(kExtractOptionsType, &options);
  // The entries to unpack are chosen by name through a lookup, not as one pattern each: the reader would
  // try every pattern on every entry.
  struct Wanted {
    std::set<std::string> names;  // upper-cased, without leading or trailing backslashes
    static bool Select(void* user, const char* name) {
      std::string key = name;
      while (!key.empty() && key.back() == '\\') key.pop_back();
      const size_t start = key.find_first_not_of('\\');
      return static_cast<Wanted*>(user)->names.count(Upper(start == std::string::npos ? key : key.substr(start))) != 0;
    }
  } wanted;
  for (const std::string& name : names) wanted.names.insert(Upper(name));
  reader.SetEntrySelector(Wanted::Select, &wanted);
  // The list lets all names pass, and the selector alone narrows them down.
  PatternList* includes = reader.NewList(kPatternListKind);
  const bool listed = includes != nullptr && reader.AddPattern(includes, "*.*");
  // Stands if the list could not be made and the reader gives no reason of its own.
  ResultCode code = OutOfMemory;
  if (listed && reader.LastResult() == Ok) {
    reader.Extract(includes, nullptr, nullptr);
    code = reader.LastResult();
  } else if (reader.LastResult() != Ok) {
    code = reader.LastResult();
  }
  reader.FreeList(includes);
  reader.Close();
  return code;
}

// Checks come first, from the cheap ones on the command line to those that need the old headers.
// The old volumes are only read until MoveVolumesOnto, so each return before that leaves them as
// they were.
ResultCode UpdateCommand::Run() {
  const std::string& archive = line_.archive;
  std::string ansiArchive;
  if (!Console::ToPath(archive, &ansiArchive)) {
    Console::Failure(archive, "", "the path has characters that Windows-1252 cannot hold", BadArgument);
    return BadArgument;
  }
  if (ansiArchive.size() >= kNameBufferSize) {
    Console::Failure(archive, "", "the path is too long", BadArgument);
    return BadArgument;
  }
  const ResultCode resolved = ResolveWritingPasswords(line_, &passwords_);
  if (resolved != Ok) return resolved;
  WriterOptions options;
  options.volumeSize = line_.volumeSize;
  // The options hold a bare pointer to the signer, so it must live longer than the writer; being
  // declared earlier, it is destroyed later. The header encryptor further down follows the same
  // rule.
  std::unique_ptr<RecordSigner> signer;
  const ResultCode signerMade = SignerFor(line_, &signer);
  if (signerMade != Ok) return signerMade;
  options.signer = signer.get();
  if (line_.commentGiven && !Console::ToAnsi(line_.comment, &options.comment)) {
    Console::Failure(archive, "", "the comment has characters that Windows-1252 cannot hold", BadArgument);
    return BadArgument;
  }
  if (!FileExists(ansiArchive.c_str())) {
    Console::Failure(archive, "", "no such archive", FileError);
    return FileError;
  }

  std::vector<OldEntry> old;
  ResultCode code = ReadOldArchive(ansiArchive, &old);
  if (code != Ok) return code;
  // Without a comment on the command line the old one is carried over; a given one takes its
  // place, even if it is empty.
  if (!line_.commentGiven) options.comment = comment_;
  options.leadingData = leadingData_;

  // What becomes of each old entry, and the files to pack.
  enum Fate { kCopy, kDrop, kRepack, kNewFolder };
  // Each entry starts as a plain copy. kDrop leaves it out, kRepack leaves it out here but brings
  // it back among the items to pack, and kNewFolder keeps its place with a header from disk.
  std::vector<Fate> fate(old.size(), kCopy);
  std::map<size_t, EntryInfo> newFolders;  // by old entry: a folder's header written anew in its place
  std::vector<PackItem> items;
  uint64_t added = 0;
  uint64_t replaced = 0;
  uint64_t deleted = 0;
  StdinCopy stdinCopy;  // -siNAME: standard input's copy, kept until the archive is written
  if (line_.command == 'd') {
    // The patterns select as for l, t and x; -x keeps entries.
    NameSelection selection;
    std::string error;
    if (!selection.SetIncludes(line_.operands, &error) || !selection.SetExcludes(line_.excludes, &error)) {
      Console::Failure(archive, "", error, BadArgument);
      return BadArgument;
    }
    for (size_t i = 0; i < old.size(); ++i) {
      if (!selection.Selects(old[i].name)) continue;
      fate[i] = kDrop;
      ++deleted;
    }
    // A pattern without a match is only a warning, and the others still take effect. If none
    // matched, the run ends below with nothing to change.
    for (const std::string& pattern : selection.Unmatched()) {
      Warn(Console::Escape(archive, Console::Utf8System()) + ": no entry matches \"" + pattern + "\"");
    }
  } else {
    std::vector<PackItem> sources;
    code = stdinCopy.Prepare(line_, ansiArchive);
    if (code != Ok) return code;
    code = GatherSources(line_, ansiArchive, [this](const std::string& text) { Warn(text); }, &sources,
                         stdinCopy.AddPath());
    if (code != Ok) return code;
    // If the archive holds a name twice, the map keeps the later entry, and that is the one
    // compared and replaced.
    std::map<std::string, size_t> byName;
    for (size_t i = 0; i < old.size(); ++i) byName[Upper(old[i].name)] = i;
    for (PackItem& source : sources) {
      const auto found = byName.find(Upper(source.entry.name));
      if (found == byName.end()) {
        items.push_back(std::move(source));
        if (!items.back().isFolder) ++added;
        continue;
      }
      const size_t i = found->second;
      if (fate[i] != kCopy) continue;  // named twice on the command line
      // A folder has no packed data, so renewing its header breaks no solid chain. With u it is
      // simply copied.
      if (old[i].isFolder && source.isFolder) {
        if (line_.command == 'a') {
          fate[i] = kNewFolder;
          newFolders[i] = source.entry;
        }
        continue;
      }
      // With u, a file older than its entry still counts as changed if the sizes differ, say 1200
      // bytes against 1000. Same size and no newer time leaves the entry alone, whatever the
      // contents.
      const bool changed = line_.command == 'a' || old[i].isFolder != source.isFolder ||
                           IsNewer(source.entry, old[i]) || source.size != old[i].unpackedSize;
      if (!changed) continue;
      // Must come before the entry is dropped, or an unreadable file would cost the archive the
      // copy it has.
      if (!source.isFolder && !Readable(source.path)) {
        Warn(source.shown + ": cannot be read; the archive keeps its entry as it was");
        continue;
      }
      fate[i] = kDrop;
      items.push_back(std::move(source));
      ++replaced;
    }
  }

  // A solid entry continues the state its method's decoder had after the last entry of that decoder
  // (methods 1-4 share one; stored entries touch none): each decoder's entries form a chain, cut where an
  // entry is not solid. After the first entry of a chain that is dropped, the rest of the chain is decoded
  // and packed again.
  std::vector<size_t> repacked;
  {
    // Take four entries of method 3, where the first and fourth are not solid, and drop the
    // second. The first is copied, the second sets the mark, the third is solid and gets kRepack,
    // and the fourth clears the mark and is copied.
    bool chainChanged[kDecoderFamilies] = {};
    for (size_t i = 0; i < old.size(); ++i) {
      if (old[i].isFolder || old[i].method == 0) continue;
      bool& changed = chainChanged[DecoderFamilyOf(old[i].method)];
      // The mark is cleared before the fate is looked at, so that dropping the first entry of a
      // chain still marks the ones after it.
      if (!(old[i].flags & SolidEntry)) changed = false;
      if (fate[i] == kDrop) {
        changed = true;
      } else if (changed) {
        fate[i] = kRepack;
        repacked.push_back(i);
      }
    }
  }

  // If the old headers are already encrypted, a password that was given has just opened them, so
  // it is the same one and asks for no change.
  const bool headersChange = passwords_.headerGiven && !headersEncrypted_;
  // A new comment, a signer or a volume size forces a rewrite even if all entries are copied. A
  // renewed folder header does too, because its fate is no longer kCopy.
  if (fate == std::vector<Fate>(old.size(), kCopy) && items.empty() && !line_.commentGiven && !signer &&
      line_.volumeSize == 0 && !headersChange) {
    if (!line_.quiet) {
      Console::Print("%s: nothing to change\n", Console::Escape(archive, Console::Utf8System()).c_str());
    }
    return Ok;
  }
  // Decoding an entry of a chain decodes the ones before it: an encrypted one needs the files' password.
  if (!repacked.empty() && !passwords_.fileGiven) {
    // Looks at all files of the archive, not just at the chains concerned: one encrypted file
    // anywhere is enough to refuse. The message names the first entry to be repacked.
    for (const OldEntry& e : old) {
      if (e.isFolder || e.encryption == 0) continue;
      Console::Failure(archive, Console::FromAnsi(old[repacked[0]].name),
                       "must be packed again after a change earlier in its solid run, which needs the files' "
                       "password (--password)", BadArgument);
      return BadArgument;
    }
  }
  // Comes after the return for nothing to change, so an archive that is left alone keeps its
  // signature and gives no warning.
  if (signed_ && !signer) {
    Warn(Console::Escape(archive, Console::Utf8System()) +
         ": the archive's signature is removed; --sign NAME signs it again");
  }

  // Everything is written into a folder beside the archive and moved onto the old volumes at the end.
  const std::string workFolder = MakeWorkFolder(ansiArchive);
  if (workFolder.empty()) {
    Console::Failure(archive, "", "cannot make a temporary folder beside the archive", FileError);
    return FileError;
  }
  // Removes the work folder on each return from here on, after success as well. It is declared
  // before the writer and so destroyed after it, as Windows does not delete files that are still
  // open.
  struct WorkFolder {
    std::string path;
    ~WorkFolder() { RemoveTree(path); }
  } work{workFolder};
  if (!repacked.empty()) {
    // A subfolder of its own keeps the decoded files from colliding with the new archive, which is
    // written directly in the work folder.
    const std::string unpacked = workFolder + "\\unpacked";
    std::vector<std::string> names;
    for (size_t i : repacked) names.push_back(old[i].name);
    code = MakeDirectory(unpacked.c_str()) ? Unpack(ansiArchive, names, unpacked) : FileError;
    if (code != Ok) {
      Console::Failure(archive, "", std::string("cannot decode the solid run's entries to pack them again: ") +
                       (code == Cancelled && Interrupt::Requested() ? "interrupted" : ResultCodeMessage(code)), code);
      return code;
    }
    std::vector<PackItem> again;
    for (size_t i : repacked) {
      char placed[kNameBufferSize];
      // Only the path on disk uses the mapped name; the entry keeps the name stored in the
      // archive.
      MapDeviceNames(old[i].name.c_str(), placed, sizeof placed);
      PackItem item;
      item.path = unpacked + "\\" + placed;
      item.shown = Console::FromAnsi(old[i].name);
      item.entry = old[i].Info();
      item.size = old[i].unpackedSize;
      // Keeps the entry's old kind of encryption, which may differ from the one chosen for the
      // files being added.
      item.encryption = static_cast<int>(old[i].encryption);
      again.push_back(std::move(item));
    }
    // Repacked entries go ahead of the new files and keep their order among themselves.
    items.insert(items.begin(), std::make_move_iterator(again.begin()), std::make_move_iterator(again.end()));
  }

  std::unique_ptr<HeaderEncryptor> headerEncryptor;
  // Headers that were encrypted stay so without the option being repeated: the password that
  // opened the old archive is used again.
  if (passwords_.headerGiven || headersEncrypted_) {
    headerEncryptor = MakeHeaderEncryptor(passwords_.headerGiven ? passwords_.header : headerPassword_);
    options.headerEncryptor = headerEncryptor.get();
  }
  FilePacker packer(line_, std::move(items));
  // Plan has to run before AnySolid and TotalBytes are asked for.
  packer.Plan();
  uint64_t copyBytes = 0;
  bool copiesSolid = false;
  for (size_t i = 0; i < old.size(); ++i) {
    if (fate[i] != kCopy || old[i].isFolder) continue;
    copyBytes += old[i].PackedSize();
    copiesSolid = copiesSolid || (old[i].flags & SolidEntry) != 0;
  }
  // Copied entries keep their solid flag, so the archive must be marked solid even if nothing new
  // is packed that way.
  options.solid = packer.AnySolid() || copiesSolid;
  WriteProgress progress;
  if (line_.quiet) progress.bar.Silence();
  // Copying and packing share one bar: 3000 packed bytes to copy and a packer total of 5000 make
  // 8000.
  progress.bar.AddTotal(copyBytes + packer.TotalBytes());
  options.progress = [&progress](uint64_t bytes) { return progress.Written(bytes); };
  char archiveName[kNameBufferSize];
  // The new set is written under the archive's own file name, without its folder.
  CopyNamePart(Backslashed(ansiArchive).c_str(), archiveName, sizeof archiveName);
  ArchiveWriter writer;
  if (!writer.Create(workFolder + "\\" + archiveName, options)) {
    Console::Failure(archive, "", Console::FromAnsi(writer.Error()), writer.ErrorCode());
    return writer.ErrorCode();
  }
  // The entries that stay, in their order, then what is packed.
  uint64_t kept = 0;
  // Keeping the order matters for solid entries: one that is copied has had no entry dropped
  // before it in its chain, so it still follows the same predecessors in the new archive.
  for (size_t i = 0; i < old.size(); ++i) {
    if (fate[i] == kDrop || fate[i] == kRepack) continue;
    progress.bar.SetItem(Console::FromAnsi(old[i].name));
    bool ok;
    if (fate[i] == kNewFolder) {
      ok = writer.AddFolder(newFolders[i]);
    } else if (old[i].isFolder) {
      ok = writer.AddFolder(old[i].Info());
    } else {
      // The checksum and size come from the old header, because the bytes pass through without
      // being decoded.
      CopiedStream data(old[i].Coding(), old[i].parts, old[i].crc, old[i].unpackedSize);
      ok = writer.AddFile(old[i].Info(), &data);
      ++kept;
    }
    if (!ok) {
      progress.bar.Clear();
      // Code and message are taken before Abort, so that the report is about the original failure.
      const ResultCode failed = writer.ErrorCode();
      const std::string message = Console::FromAnsi(writer.Error());
      writer.Abort();
      Console::Failure(archive, Console::FromAnsi(old[i].name), failed == Cancelled ? "interrupted" : message, failed);
      return failed;
    }
  }
  code = packer.Write(&writer, &progress, line_.EncryptionKind(), passwords_.file, archive,
                      [this](const std::string& text) { Warn(text); });
  if (code != Ok) return code;
  // The new set must be complete before an old volume is touched, so a failure here still ends
  // with the old archive in place.
  if (!writer.Finish()) {
    progress.bar.Clear();
    const ResultCode failed = writer.ErrorCode();
    const std::string message = Console::FromAnsi(writer.Error());
    writer.Abort();
    Console::Failure(archive, "", message, failed);
    return failed;
  }
  progress.bar.Clear();
  std::string moveError;
  // The point where the old archive is replaced; all that can fail in reading, packing or writing
  // lies before it.
  if (!MoveVolumesOnto(writer.Volumes(), ansiArchive, &moveError)) {
    Console::Failure(archive, "", moveError, FileError);
    return FileError;
  }
  // Volumes of the old set past the end of the new one go.
  for (uint32_t k = static_cast<uint32_t>(writer.Volumes().size()); k < volumeCount_; ++k) {
    // With 5 old volumes and 3 new ones, indexes 2 and below were overwritten, and 3 and 4 are
    // deleted here.
    char path[kNameBufferSize];
    FormVolumeName(ansiArchive.c_str(), k, path);
    FileDelete(path);
  }
  const size_t volumes = writer.Volumes().size();
  if (line_.quiet) return Ok;
  // The kept and added counts leave folders out, while the deleted count includes them. Repacked
  // files are not among the kept ones but get a number of their own.
  Console::Print("%s: %llu files kept, %llu added, %llu replaced, %llu entries deleted",
         Console::Escape(archive, Console::Utf8System()).c_str(), static_cast<unsigned long long>(kept),
         static_cast<unsigned long long>(added), static_cast<unsigned long long>(replaced),
         static_cast<unsigned long long>(deleted));
  if (!repacked.empty()) Console::Print(", %llu packed again", static_cast<unsigned long long>(repacked.size()));
  if (volumes > 1) Console::Print(", %u volumes", static_cast<unsigned>(volumes));
  if (headerEncryptor) Console::Print(", encrypted headers");
  if (signer) Console::Print(", signed");
  if (warnings_ > 0) Console::Print(", with warnings");
  Console::Print("\n");
  return Ok;
}

}  // namespace tka
