/*
 * Turns a parsed command line into an archive: it checks the options, asks before replacing an
 * existing target, gathers and packs the sources, and moves the finished volumes into place. Run
 * is one sequence of steps, each returning its ResultCode at the first failure. MayReplace leaves
 * its reason in refusal_ for Run to return, and Warn counts the items that gathering and packing
 * report. Several locals in Run are held by raw pointer or reference by later ones, so their order
 * of declaration matters.
 */
#include "cli/create_command.h"

#include <stdio.h>
#include <string.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "archive/tka_archive.h"
#include "cli/console.h"
#include "cli/file_packer.h"
#include "cli/passwords.h"
#include "cli/sfx_builder.h"
#include "packer/archive_writer.h"
#include "packer/header_encryption.h"
#include "packer/signing.h"
#include "platform/file.h"
#include "platform/path.h"
#include "platform/result_code.h"

namespace tka {

bool CreateCommand::MayReplace(const std::string& ansiArchive) {
  std::vector<std::string> existing;
  if (FileExists(ansiArchive.c_str()) || IsDirectory(ansiArchive.c_str())) existing.push_back(ansiArchive);
  // With volumes the target may exist only as its first volume, so both names are looked up; the
  // messages name the archive itself when both are there.
  const std::string firstVolume = ArchiveWriter::VolumeName(ansiArchive, 1);
  if (line_.volumeSize != 0 && FileExists(firstVolume.c_str())) existing.push_back(firstVolume);
  if (existing.empty() || line_.replaceAll) return true;
  const std::string what = Console::FromPath(existing[0]) + (existing.size() > 1 ? " and its volumes" : "");
  if (IsDirectory(ansiArchive.c_str())) {
    Console::Failure(line_.archive, "", "is a folder", BadArgument);
    refusal_ = BadArgument;
    return false;
  }
  if (!Console::InputIsTerminal()) {
    Console::Failure("", "", what + " exists: not replaced (-y replaces it)", BadArgument);
    refusal_ = BadArgument;
    return false;
  }
  const std::string answer = Console::AskLine(what + " exists. Overwrite it? [y/N] ");
  // The 0x20 bit folds 'Y' (0x59) onto 'y' (0x79). An empty answer, which end of input also gives,
  // counts as no, and so does a Ctrl-C during the question.
  if (!answer.empty() && (answer[0] | 0x20) == 'y' && !Interrupt::Requested()) return true;
  Console::Failure("", "", what + ": not replaced", Cancelled);
  refusal_ = Cancelled;
  return false;
}

void CreateCommand::Warn(const std::string& text) {
  ++warnings_;
  Console::Warning(text);
}

ResultCode CreateCommand::Run() {
  const std::string& archive = line_.archive;  // for messages; the core gets the platform's forms below
  const std::string kNotAnsi = "the path has characters that Windows-1252 cannot hold";
  std::string ansiArchive;
  if (!Console::ToPath(archive, &ansiArchive)) {
    Console::Failure(archive, "", kNotAnsi, BadArgument);
    return BadArgument;
  }
  WriterOptions options;
  options.volumeSize = line_.volumeSize;
  options.solid = line_.solid;
  if (line_.commentGiven && !Console::ToAnsi(line_.comment, &options.comment)) {
    Console::Failure(archive, "", "the comment has characters that Windows-1252 cannot hold", BadArgument);
    return BadArgument;
  }
  // Passwords and signing keys are checked before anything is read or written.
  Passwords passwords;
  // Reports its own failure, as do SignerFor, Prepare, GatherSources and the packer's Write, so
  // the code is only passed on.
  const ResultCode resolved = ResolveWritingPasswords(line_, &passwords);
  if (resolved != Ok) return resolved;
  const uint32_t encryption = line_.EncryptionKind();
  // The options hold just the raw pointer. This owner and the signer are declared before the
  // writer and therefore outlive it.
  std::unique_ptr<HeaderEncryptor> headerEncryptor;
  if (passwords.headerGiven) {
    headerEncryptor = MakeHeaderEncryptor(passwords.header);
    options.headerEncryptor = headerEncryptor.get();
  }
  std::unique_ptr<RecordSigner> signer;
  // Without a signing name this succeeds and leaves the signer null.
  const ResultCode signerMade = SignerFor(line_, &signer);
  if (signerMade != Ok) return signerMade;
  options.signer = signer.get();
  if (line_.sfx) {
    SfxBuilder builder(line_);
    if (!builder.Build(&options.leadingData)) {
      Console::Failure(archive, "", builder.Error(), BadArgument);
      return BadArgument;
    }
  }

  // An existing archive (or first volume) is replaced only when the user says so.
  if (!MayReplace(ansiArchive)) return refusal_;

  // Gather everything first. What cannot be stored (a name the archive cannot hold, a folder that
  // cannot be read) is left out with a warning.
  std::vector<PackItem> items;
  // Its destructor deletes the copy of standard input, so it has to live until the packer has read
  // the files.
  StdinCopy stdinCopy;
  const ResultCode copied = stdinCopy.Prepare(line_, ansiArchive);
  if (copied != Ok) return copied;
  ResultCode gathered = GatherSources(line_, ansiArchive, [this](const std::string& text) { Warn(text); }, &items,
                                      stdinCopy.AddPath());
  if (gathered != Ok) return gathered;
  FilePacker packer(line_, std::move(items));
  // Has to run before AnySolid and Write, which depend on the runs it lays out.
  packer.Plan();
  // Replaces the value taken from the command line: the automatic method may form a run of files
  // under 1 MiB without --solid, and --solid over folders and links alone forms none.
  options.solid = packer.AnySolid();
  const uint64_t totalBytes = packer.TotalBytes();

  WriteProgress progress;
  if (line_.quiet) progress.bar.Silence();
  progress.bar.AddTotal(totalBytes);
  options.progress = [&progress](uint64_t bytes) { return progress.Written(bytes); };
  // The volumes are written into a folder of their own beside the archive and moved onto their names
  // at the end: a run that fails or is interrupted leaves an existing archive as it was.
  const std::string workFolder = MakeWorkFolder(ansiArchive);
  // With -si the input's copy already holds one such folder, so if it got tka-partial-1, the
  // volumes go into tka-partial-2.
  if (workFolder.empty()) {
    Console::Failure(archive, "", "cannot make a temporary folder beside the archive", FileError);
    return FileError;
  }
  char archiveName[kNameBufferSize];
  // For "out/data.tka" this gives "data.tka", written as "out\tka-partial-1\data.tka". The volumes
  // keep their final names, and the move changes only the folder.
  CopyNamePart(Backslashed(ansiArchive).c_str(), archiveName, sizeof archiveName);
  // Declared before the writer, so on every return below the writer is destroyed first and the
  // folder removed after it.
  struct WorkFolder {
    std::string path;
    ~WorkFolder() { RemoveFolder(path.c_str()); }  // empty by then: moved or aborted
  } work{workFolder};
  ArchiveWriter writer;
  if (!writer.Create(workFolder + "\\" + archiveName, options)) {
    Console::Failure(archive, "", Console::FromAnsi(writer.Error()), writer.ErrorCode());
    return writer.ErrorCode();
  }
  const ResultCode packed = packer.Write(&writer, &progress, encryption, passwords.file, archive,
                                         [this](const std::string& text) { Warn(text); });
  // Write has already aborted the writer and reported the failure.
  if (packed != Ok) return packed;
  const uint64_t files = packer.Files();
  const uint64_t folders = packer.Folders();
  ProgressBar& bar = progress.bar;
  if (!writer.Finish()) {
    bar.Clear();
    // Code and message are fetched before Abort, so that it cannot affect what is reported.
    const ResultCode code = writer.ErrorCode();
    const std::string message = Console::FromAnsi(writer.Error());
    writer.Abort();
    Console::Failure(archive, "", message, code);
    return code;
  }
  bar.Clear();
  std::string moveError;
  // On failure this also deletes the volumes still in the work folder, which lets the folder be
  // removed.
  if (!MoveVolumesOnto(writer.Volumes(), ansiArchive, &moveError)) {
    Console::Failure(archive, "", moveError, FileError);
    return FileError;
  }
  const size_t volumes = writer.Volumes().size();
  if (line_.quiet) return Ok;
  Console::Print("%s: %llu files, %llu folders, %llu bytes", Console::Escape(archive, Console::Utf8System()).c_str(),
         static_cast<unsigned long long>(files),
         static_cast<unsigned long long>(folders), static_cast<unsigned long long>(totalBytes));
  if (volumes > 1) Console::Print(", %u volumes", static_cast<unsigned>(volumes));
  if (encryption != 0) Console::Print(", %s", encryption == 1 ? "aes128" : "aes256");
  if (headerEncryptor) Console::Print(", encrypted headers");
  if (signer) Console::Print(", signed");
  // Warnings leave the result at Ok; the caller learns of them through Warnings().
  if (warnings_ > 0) Console::Print(", with warnings");
  Console::Print("\n");
  return Ok;
}

}  // namespace tka
