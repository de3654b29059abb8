#include "cli/create_command.h"

#include <stdio.h>
#include <string.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <ctype.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "archive/tka_archive.h"
#include "cli/console.h"
#include "cli/pack_queue.h"
#include "cli/passwords.h"
#include "cli/sfx_builder.h"
#include "packer/archive_writer.h"
#include "packer/bytes_stream.h"
#include "packer/encrypted_stream.h"
#include "packer/header_encryption.h"
#include "packer/lz_run_index.h"
#include "packer/lz_stream.h"
#include "packer/signing.h"
#include "packer/source_tree.h"
#include "packer/stored_stream.h"
#include "platform/file.h"
#include "platform/path.h"
#include "platform/result_code.h"

namespace tka {

namespace {

// -m auto: files below this size go through a solid run, and a run holds at most kRunBytes.
const uint64_t kRunFileLimit = 1u << 20;
const uint64_t kRunBytes = 256ull << 20;

// One solid run of files: packed in order by one thread.
struct SolidGroup {
  std::vector<size_t> entries;   // in the archive's order
  uint64_t bytes = 0;
  uint32_t exponent = 0;         // its window
  LzSolidRun solid;
  std::map<size_t, bool> sharing;  // by entry: other files of the run repeat it (filled by its first file)
};

// The CRC-32 of a file's contents, as storing it would compute it; false when it cannot be read.
bool FileCrc(const std::string& path, uint32_t* crc) {
  StoredStream stream(path);
  if (!stream.Open()) return false;
  std::vector<uint8_t> buffer(1 << 20);
  while (stream.Read(buffer.data(), buffer.size()) != 0) {
  }
  *crc = stream.Crc();
  return !stream.Failed();
}

// The bytes of files being packed or waiting to be written beyond the one the writer waits for: the
// results held in memory ahead of it.
const uint64_t kHeldBytes = 256ull << 20;

// Moves a finished volume from the temporary folder onto its name, replacing what is there.
bool MoveOnto(const std::string& fromAnsi, const std::string& toAnsi) {
#ifdef _WIN32
  return MoveFileExA(fromAnsi.c_str(), toAnsi.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
#else
  // The platform layer's spelling of a core path: UTF-8, "/" for "\".
  auto system = [](const std::string& ansi) {
    std::string path = Console::FromAnsi(ansi);
    for (char& c : path) {
      if (c == '\\') c = '/';
    }
    return path;
  };
  return rename(system(fromAnsi).c_str(), system(toAnsi).c_str()) == 0;
#endif
}

// A path as the path helpers split it: "/" (which the platform layers take as well) as "\\".
std::string Backslashed(std::string path) {
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

// An empty folder beside the archive for the volumes being written ("" when none can be made), so that
// a failed or interrupted run leaves an existing archive of the same name whole.
std::string MakeWorkFolder(const std::string& ansiArchive) {
  char folder[kNameBufferSize];
  CopyFolderPart(Backslashed(ansiArchive).c_str(), folder, sizeof folder);
  for (unsigned n = 1; n < 1000; ++n) {
    const std::string path = std::string(folder) + "tka-partial-" + std::to_string(n);
    FindData found;
    if (path.size() + 2 + ansiArchive.size() >= kNameBufferSize) return std::string();
    if (!FindFile(path.c_str(), &found) && MakeDirectory(path.c_str())) return path;
  }
  return std::string();
}

}  // namespace

bool CreateCommand::MayReplace(const std::string& ansiArchive) {
  std::vector<std::string> existing;
  if (FileExists(ansiArchive.c_str()) || IsDirectory(ansiArchive.c_str())) existing.push_back(ansiArchive);
  const std::string firstVolume = ArchiveWriter::VolumeName(ansiArchive, 1);
  if (line_.volumeSize != 0 && FileExists(firstVolume.c_str())) existing.push_back(firstVolume);
  if (existing.empty() || line_.replaceAll) return true;
  const std::string what = Console::Show(existing[0]) + (existing.size() > 1 ? " and its volumes" : "");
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

  // An existing archive (or first volume) is replaced only when the user says so.
  if (!MayReplace(ansiArchive)) return refusal_;

  // Gather everything first. What cannot be stored (a name the archive cannot hold, a folder that
  // cannot be read) is left out with a warning.
  SourceTree tree;
  tree.Exclude(ansiArchive);
  tree.FollowLinks(line_.followLinks);
  for (const std::string& path : line_.operands) {
    std::string ansi;
    if (!Console::ToAnsi(path, &ansi)) {
#ifdef _WIN32
      Warn(path + ": skipped, " + kNotAnsi);
      continue;
#else
      // Read by the system's own spelling, stored under a substitute name.
      ansi = kSystemPathPrefix + path;
#endif
    }
    if (!tree.Add(ansi)) {
      Console::Failure(archive, "", tree.Error(), FileError);
      return FileError;
    }
  }
  // The tree's texts name paths as the system spells them, which is what the terminal shows.
  for (const std::string& warning : tree.Warnings()) Warn(warning);
  std::vector<EntryInfo> entries(tree.Items().size());
  std::vector<bool> left(tree.Items().size(), false);
  uint64_t totalBytes = 0;
  std::string leftFolder;  // the contents of a folder left out go with it
  for (size_t i = 0; i < tree.Items().size(); ++i) {
    const SourceItem& item = tree.Items()[i];
    std::string why;
    if (!leftFolder.empty() && item.name.compare(0, leftFolder.size(), leftFolder) == 0) {
      left[i] = true;
      continue;
    }
    if (!tree.MakeEntry(item, &entries[i], &why)) {
      // "PATH: reason" becomes "PATH: skipped, reason".
      if (why.compare(0, item.shown.size() + 2, item.shown + ": ") == 0) why.insert(item.shown.size() + 2, "skipped, ");
      Warn(why);
      left[i] = true;
      if (item.isFolder) leftFolder = item.name + "\\";
      continue;
    }
    // Names Windows cannot create are left out; device names are stored as every reader places them.
    char placed[kNameBufferSize];
    if (!WindowsCanCreate(entries[i].name.c_str()) || !MapDeviceNames(entries[i].name.c_str(), placed, sizeof placed)) {
      Warn(item.shown + ": skipped, Windows cannot create this name (a ':', a name that ends in a dot or a "
           "space, or too long)");
      left[i] = true;
      if (item.isFolder) leftFolder = item.name + "\\";
      continue;
    }
    if (item.renamed) {
      Warn(item.shown + ": the name has characters that Windows-1252 cannot hold; stored as " +
           Console::FromAnsi(entries[i].name));
    }
    if (entries[i].name != placed) {
      Warn(item.shown + ": a device name on Windows; stored as " + Console::FromAnsi(placed));
      entries[i].name = placed;
    }
    if (!item.isFolder) totalBytes += (static_cast<uint64_t>(item.find.sizeHigh) << 32) | item.find.sizeLow;
  }
  if (line_.operands.size() > 0 && tree.Items().empty() && warnings_ > 0) {
    Console::Failure(archive, "", "nothing left to add", FileError);
    return FileError;
  }

  // -m auto packs the small files as one solid run (a run of its own method, the range-coded LZ), the
  // others each on its own; --solid puts every file in the run, --no-solid none.
  const bool automatic = line_.method == static_cast<int>(kAutoMethod);
  auto sizeOf = [&tree](size_t i) {
    const SourceItem& item = tree.Items()[i];
    return (static_cast<uint64_t>(item.find.sizeHigh) << 32) | item.find.sizeLow;
  };
  // Which files go through a solid run: with --solid all, with -m auto those under 1 MiB and the larger
  // ones that another file of the same size and contents copies (found by size and CRC, so that no
  // file is read twice unless it may be a copy).
  std::vector<bool> inRun(entries.size(), false);
  if (automatic && !line_.noSolid && !line_.solid) {
    std::map<uint64_t, std::vector<size_t>> bySize;
    for (size_t i = 0; i < entries.size(); ++i) {
      // A link's data is its target's text, stored as it is.
      if (left[i] || tree.Items()[i].isFolder || tree.Items()[i].isLink) continue;
      if (sizeOf(i) < kRunFileLimit) {
        inRun[i] = true;
      } else {
        bySize[sizeOf(i)].push_back(i);
      }
    }
    for (const auto& same : bySize) {
      if (same.second.size() < 2) continue;
      std::map<uint32_t, std::vector<size_t>> byCrc;
      for (size_t i : same.second) {
        uint32_t crc = 0;
        if (FileCrc(tree.Items()[i].path, &crc)) byCrc[crc].push_back(i);
      }
      for (const auto& copies : byCrc) {
        if (copies.second.size() < 2) continue;
        for (size_t i : copies.second) inRun[i] = true;
      }
    }
  }
  bool anyInRun = false;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (line_.solid && !left[i] && !tree.Items()[i].isFolder && !tree.Items()[i].isLink) inRun[i] = true;
    anyInRun = anyInRun || inRun[i];
  }
  options.solid = anyInRun;

  // The LZ window: as given, else the smallest that holds the file (for a solid run: all its files), at
  // most 8 MiB for methods 1-4 (the farthest their distance codes reach) and 64 MiB for method 7 and the
  // automatic choice (its distances reach 32 MiB; the rest is room for the decoder).
  auto windowExponentFor = [this, automatic](uint64_t bytes) -> uint32_t {
    const uint64_t wanted = line_.window != 0 ? line_.window : bytes;
    const uint32_t largest = line_.window != 0 ? 15 : line_.method == 7 || automatic ? 11 : 8;
    uint32_t exponent = 0;
    while (exponent < largest && (32768ull << exponent) < wanted) ++exponent;
    return exponent;
  };
  FilterChoice filter = FilterChoice::kAuto;
  if (line_.filter == "none") filter = FilterChoice::kNone;
  if (line_.filter == "x86") filter = FilterChoice::kX86;
  if (line_.filter == "delta") filter = FilterChoice::kDelta;
  if (line_.filter == "pixel") filter = FilterChoice::kPixel;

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
  // The volumes are written into a folder of their own beside the archive and moved onto their names
  // at the end: a run that fails or is interrupted leaves an existing archive as it was.
  const std::string workFolder = MakeWorkFolder(ansiArchive);
  if (workFolder.empty()) {
    Console::Failure(archive, "", "cannot make a temporary folder beside the archive", FileError);
    return FileError;
  }
  char archiveName[kNameBufferSize];
  CopyNamePart(Backslashed(ansiArchive).c_str(), archiveName, sizeof archiveName);
  char archiveFolder[kNameBufferSize];
  CopyFolderPart(Backslashed(ansiArchive).c_str(), archiveFolder, sizeof archiveFolder);
  struct WorkFolder {
    std::string path;
    ~WorkFolder() { RemoveFolder(path.c_str()); }  // empty by then: moved or aborted
  } work{workFolder};
  ArchiveWriter writer;
  if (!writer.Create(workFolder + "\\" + archiveName, options)) {
    Console::Failure(archive, "", Console::FromAnsi(writer.Error()), writer.ErrorCode());
    return writer.ErrorCode();
  }
  // With a solid run the folders come first, then the run's files by kind (their extension) and name, so
  // that alike contents meet in the window and the models, then the other files as they were found.
  std::vector<size_t> order(entries.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  if (anyInRun) {
    auto key = [&tree, &inRun](size_t i) {
      const SourceItem& item = tree.Items()[i];
      std::string name = item.name.substr(item.name.find_last_of('\\') + 1);
      for (char& c : name) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
      const size_t dot = name.find('.');
      const std::string kind = dot == std::string::npos ? std::string() : name.substr(dot + 1);
      const int group = item.isFolder ? 0 : inRun[i] ? 1 : 2;
      return group == 1 ? std::make_tuple(group, kind, name) : std::make_tuple(group, std::string(), std::string());
    };
    std::stable_sort(order.begin(), order.end(), [&key](size_t a, size_t b) { return key(a) < key(b); });
  }
  // The run's files in that order, cut into runs of at most 256 MiB for -m auto (each packed by a thread of
  // its own, and each holding its contents' index in bounded memory); --solid keeps one run.
  std::vector<std::unique_ptr<SolidGroup>> runs;
  std::vector<int> runOf(entries.size(), -1);
  for (size_t i : order) {
    if (!inRun[i] || left[i]) continue;
    if (runs.empty() || (!line_.solid && runs.back()->bytes != 0 && runs.back()->bytes + sizeOf(i) > kRunBytes)) {
      runs.emplace_back(new SolidGroup);
    }
    runs.back()->entries.push_back(i);
    runs.back()->bytes += sizeOf(i);
    runOf[i] = static_cast<int>(runs.size() - 1);
  }
  for (auto& run : runs) run->exponent = windowExponentFor(run->bytes);

  // The files are packed on worker threads (the run's files by one of them, in order) and written here
  // in order.
  auto pack = [&](size_t i, PackResult* result) {
    const SourceItem& item = tree.Items()[i];
    if (Interrupt::Requested()) {
      result->openError = Cancelled;
      return;
    }
    const uint64_t size = sizeOf(i);
    if (item.isLink) {
      result->data.reset(new BytesStream(item.linkTarget));
      result->opened = true;
      return;
    }
    if (line_.method == 0) {
      StoredStream* stored = new StoredStream(item.path);
      result->data.reset(stored);
      result->opened = stored->Open();
      return;
    }
    SolidGroup* run = runOf[i] >= 0 ? runs[static_cast<size_t>(runOf[i])].get() : nullptr;
    if (run != nullptr && run->sharing.empty()) {
      // The run's first file: which of its files others repeat, so that they are packed for the others to
      // be copied from them.
      std::vector<std::string> paths;
      for (size_t e : run->entries) paths.push_back(tree.Items()[e].path);
      const std::vector<bool> sharing = FilesSharingContent(paths);
      for (size_t k = 0; k < run->entries.size(); ++k) run->sharing[run->entries[k]] = sharing[k];
    }
    LzStream* lz = new LzStream(item.path, static_cast<uint32_t>(line_.method),
                                run != nullptr ? run->exponent : windowExponentFor(size), filter,
                                run != nullptr ? &run->solid : nullptr);
    result->data.reset(lz);
    // The text model's memory follows what it will see: the file, or the whole solid run.
    lz->SetTextModel(PpmParams{line_.ppmOrder, line_.ppmMemoryMiB}, run != nullptr ? run->bytes : size);
    if (run != nullptr) lz->SetRepeatedLater(run->sharing[i]);
    // The bar moves while a large file is encoded; the rest of its size goes on once it is written.
    uint64_t* advanced = &result->advanced;
    lz->SetProgress([&progress, advanced](uint64_t bytes) {
      progress.Advance(bytes);
      *advanced += bytes;
    });
    result->opened = lz->Open();
    lz->SetProgress(nullptr);
    if (lz->FilterRefused()) result->openError = BadArgument;
    if (lz->MemoryRefused()) result->openError = OutOfMemory;
  };
  const unsigned threads = line_.threads != 0 ? line_.threads : CoreCount();
  PackQueue queue(threads, kHeldBytes, pack);
  for (size_t k = 0; k < order.size();) {
    const size_t i = order[k];
    if (left[i] || tree.Items()[i].isFolder) {
      ++k;
      continue;
    }
    std::vector<size_t> job;
    std::vector<uint64_t> sizes;
    do {
      if (!left[order[k]]) {
        job.push_back(order[k]);
        sizes.push_back(sizeOf(order[k]));
      }
      ++k;
    } while (runOf[i] >= 0 && k < order.size() && (runOf[order[k]] == runOf[i] || left[order[k]]));
    queue.QueueJob(job, sizes);
  }
  queue.Start();

  uint64_t files = 0;
  uint64_t folders = 0;
  for (size_t i : order) {
    if (left[i]) continue;
    const SourceItem& item = tree.Items()[i];
    progress.SetItem(Console::FromAnsi(item.name));
    bool ok;
    if (item.isFolder) {
      ok = writer.AddFolder(entries[i]);
      ++folders;
    } else {
      PackResult packed = queue.Take(i);
      const uint64_t size = sizeOf(i);
      if (!packed.data) {
        progress.Clear();
        queue.Stop();
        writer.Abort();
        Console::Failure(archive, "", "cancelled", Cancelled);
        return Cancelled;
      }
      std::unique_ptr<PackedStream> data = std::move(packed.data);
      if (!packed.opened && packed.openError == FileError) {
        // Unreadable (no permission, gone since it was listed): left out, the run goes on.
        progress.Clear();
        progress.Advance(size - packed.advanced);
        Warn(item.shown + ": skipped, " + data->Error());
        continue;
      }
      if (!packed.opened) {
        progress.Clear();
        queue.Stop();
        writer.Abort();
        Console::Failure(archive, item.shown, data->Error(), packed.openError);
        return packed.openError;
      }
      if (encryption != 0) data = EncryptPackedStream(std::move(data), encryption, passwords.file);
      countPacked = data->Coding().method == 0 && data->MaxPackedSize() == size && packed.advanced == 0;
      ok = writer.AddFile(entries[i], data.get());
      if (ok && !countPacked) progress.Advance(size - packed.advanced);
      ++files;
    }
    if (!ok) {
      progress.Clear();
      queue.Stop();
      const ResultCode code = writer.ErrorCode();
      const std::string message = Console::FromAnsi(writer.Error());
      writer.Abort();
      Console::Failure(archive, item.shown, message, code);
      return code;
    }
  }
  if (!writer.Finish()) {
    progress.Clear();
    const ResultCode code = writer.ErrorCode();
    const std::string message = Console::FromAnsi(writer.Error());
    writer.Abort();
    Console::Failure(archive, "", message, code);
    return code;
  }
  progress.Clear();
  for (const std::string& volume : writer.Volumes()) {
    char name[kNameBufferSize];
    CopyNamePart(volume.c_str(), name, sizeof name);
    if (!MoveOnto(volume, std::string(archiveFolder) + name)) {
      Console::Failure(archive, "", "cannot move " + Console::Show(volume) + " onto " +
                       Console::Show(std::string(archiveFolder) + name), FileError);
      for (const std::string& rest : writer.Volumes()) FileDelete(rest.c_str());
      return FileError;
    }
  }
  const size_t volumes = writer.Volumes().size();
  printf("%s: %llu files, %llu folders, %llu bytes", Console::Escape(archive, Console::Utf8System()).c_str(),
         static_cast<unsigned long long>(files),
         static_cast<unsigned long long>(folders), static_cast<unsigned long long>(totalBytes));
  if (volumes > 1) printf(", %u volumes", static_cast<unsigned>(volumes));
  if (encryption != 0) printf(", %s", encryption == 1 ? "aes128" : "aes256");
  if (headerEncryptor) printf(", encrypted headers");
  if (signer) printf(", signed");
  if (warnings_ > 0) printf(", with warnings");
  printf("\n");
  return Ok;
}

}  // namespace tka
