#include "cli/create_command.h"

#include <stdio.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "archive/result_code.h"
#include "cli/console.h"
#include "cli/passwords.h"
#include "cli/sfx_builder.h"
#include "packer/archive_writer.h"
#include "packer/encrypted_stream.h"
#include "packer/header_encryption.h"
#include "packer/lz_stream.h"
#include "packer/signing.h"
#include "packer/source_tree.h"
#include "packer/stored_stream.h"

namespace tka {

uint32_t CreateCommand::Run() {
  const std::string& archive = line_.archive;  // for messages; the core gets the ANSI forms below
  const std::string kNotAnsi = "the path has characters that Windows-1252 cannot hold";
  std::string ansiArchive;
  if (!Console::ToAnsi(archive, &ansiArchive)) {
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
  std::string error;
  if (!passwords.Resolve(line_, &error)) {
    Console::Failure(archive, "", error, BadArgument);
    return BadArgument;
  }
  // An empty password makes an all-zero key: the archive would look protected and be readable by anyone.
  if ((passwords.fileGiven && passwords.file.empty()) || (passwords.headerGiven && passwords.header.empty())) {
    Console::Failure(archive, "", "an empty password protects nothing", BadArgument);
    return BadArgument;
  }
  const uint32_t encryption = line_.EncryptionKind();
  std::unique_ptr<HeaderEncryptor> headerEncryptor;
  if (passwords.headerGiven) {
    headerEncryptor = MakeHeaderEncryptor(passwords.header);
    options.headerEncryptor = headerEncryptor.get();
  }
  std::unique_ptr<RecordSigner> signer;
  if (!line_.signName.empty()) {
    std::string ansiName;
    if (!Console::ToAnsi(line_.signName, &ansiName)) {
      Console::Failure(archive, "", "the signing key's path has characters that Windows-1252 cannot hold",
                       BadArgument);
      return BadArgument;
    }
    signer = MakeCertificateSigner(ansiName + ".key", ansiName + ".crt", line_.digestSelector, &error);
    if (!signer) {
      Console::Failure(archive, "", Console::FromAnsi(error), BadArgument);
      return BadArgument;
    }
    options.signer = signer.get();
  }
  if (line_.sfx) {
    SfxBuilder builder(line_);
    if (!builder.Build(&options.leadingData)) {
      Console::Failure(archive, "", builder.Error(), BadArgument);
      return BadArgument;
    }
  }

  // Gather everything first: a name the archive cannot hold stops the run before a byte is written.
  SourceTree tree;
  tree.Exclude(ansiArchive);
  for (const std::string& path : line_.operands) {
    std::string ansi;
    if (!Console::ToAnsi(path, &ansi)) {
      Console::Failure(archive, "", path + ": " + kNotAnsi, BadArgument);
      return BadArgument;
    }
    if (!tree.Add(ansi)) {
      Console::Failure(archive, "", Console::FromAnsi(tree.Error()), FileError);
      return FileError;
    }
  }
  for (const std::string& warning : tree.Warnings()) Console::Warning(Console::FromAnsi(warning));
  std::vector<EntryInfo> entries(tree.Items().size());
  uint64_t totalBytes = 0;
  for (size_t i = 0; i < tree.Items().size(); ++i) {
    const SourceItem& item = tree.Items()[i];
    std::string why;
    if (!tree.MakeEntry(item, &entries[i], &why)) {
      Console::Failure(archive, "", Console::FromAnsi(why), BadArgument);
      return BadArgument;
    }
    if (!item.isFolder) totalBytes += (static_cast<uint64_t>(item.find.sizeHigh) << 32) | item.find.sizeLow;
  }

  // The LZ window: as given, else the smallest that holds the file (for a solid run: all files), at
  // most 8 MiB, the farthest the distance codes reach.
  auto windowExponentFor = [this](uint64_t bytes) -> uint32_t {
    const uint64_t wanted = line_.window != 0 ? line_.window : bytes;
    uint32_t exponent = 0;
    while (exponent < 8 && (32768ull << exponent) < wanted) ++exponent;
    return exponent;
  };
  FilterChoice filter = FilterChoice::kAuto;
  if (line_.filter == "none") filter = FilterChoice::kNone;
  if (line_.filter == "x86") filter = FilterChoice::kX86;
  if (line_.filter == "delta") filter = FilterChoice::kDelta;
  if (line_.filter == "pixel") filter = FilterChoice::kPixel;
  LzSolidRun solidRun;
  const uint32_t solidExponent = windowExponentFor(totalBytes);

  ProgressBar progress;
  progress.AddTotal(totalBytes);
  // Stored files advance the bar as their bytes are written; a compressed file, whose packed bytes
  // are fewer, advances it by its size once it is in the archive.
  bool countPacked = true;
  options.progress = [&progress, &countPacked](uint64_t bytes) {
    if (Interrupt::Requested()) return false;  // Ctrl-C: the writer cancels and deletes what it wrote
    if (countPacked) progress.Advance(bytes);
    return true;
  };
  ArchiveWriter writer;
  if (!writer.Create(ansiArchive, options)) {
    Console::Failure(archive, "", Console::FromAnsi(writer.Error()), writer.ErrorCode());
    return writer.ErrorCode();
  }
  uint64_t files = 0;
  uint64_t folders = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    const SourceItem& item = tree.Items()[i];
    progress.SetItem(Console::FromAnsi(item.name));
    bool ok;
    if (item.isFolder) {
      ok = writer.AddFolder(entries[i]);
      ++folders;
    } else {
      std::unique_ptr<PackedStream> data;
      bool opened;
      uint32_t openError = FileError;
      const uint64_t size = (static_cast<uint64_t>(item.find.sizeHigh) << 32) | item.find.sizeLow;
      if (line_.method == 0) {
        StoredStream* stored = new StoredStream(item.path);
        data.reset(stored);
        opened = stored->Open();
      } else {
        LzStream* lz = new LzStream(item.path, static_cast<uint32_t>(line_.method),
                                    line_.solid ? solidExponent : windowExponentFor(size), filter,
                                    line_.solid ? &solidRun : nullptr);
        data.reset(lz);
        opened = lz->Open();
        if (lz->FilterRefused()) openError = BadArgument;
      }
      if (!opened) {
        progress.Clear();
        writer.Abort();
        Console::Failure(archive, Console::FromAnsi(item.path), data->Error(), openError);
        return openError;
      }
      if (encryption != 0) data = EncryptPackedStream(std::move(data), encryption, passwords.file);
      countPacked = data->Coding().method == 0 && data->MaxPackedSize() == size;
      ok = writer.AddFile(entries[i], data.get());
      if (ok && !countPacked) progress.Advance(size);
      ++files;
    }
    if (!ok) {
      progress.Clear();
      const uint32_t code = writer.ErrorCode();
      const std::string message = Console::FromAnsi(writer.Error());
      writer.Abort();
      Console::Failure(archive, Console::FromAnsi(item.path), message, code);
      return code;
    }
  }
  if (!writer.Finish()) {
    progress.Clear();
    const uint32_t code = writer.ErrorCode();
    const std::string message = Console::FromAnsi(writer.Error());
    writer.Abort();
    Console::Failure(archive, "", message, code);
    return code;
  }
  progress.Clear();
  const size_t volumes = writer.Volumes().size();
  printf("%s: %llu files, %llu folders, %llu bytes", archive.c_str(), static_cast<unsigned long long>(files),
         static_cast<unsigned long long>(folders), static_cast<unsigned long long>(totalBytes));
  if (volumes > 1) printf(", %u volumes", static_cast<unsigned>(volumes));
  if (encryption != 0) printf(", %s", encryption == 1 ? "aes128" : "aes256");
  if (headerEncryptor) printf(", encrypted headers");
  if (signer) printf(", signed");
  printf("\n");
  return Ok;
}

}  // namespace tka
