#include "cli/file_packer.h"

#include <ctype.h>
#include <stdio.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <algorithm>
#include <map>
#include <tuple>
#include <utility>

#include "archive/tka_archive.h"
#include "cli/listing_format.h"
#include "cli/pack_queue.h"
#include "cli/selection.h"
#include "cli/threads.h"
#include "packer/bytes_stream.h"
#include "packer/encrypted_stream.h"
#include "packer/lz_run_index.h"
#include "packer/lz_stream.h"
#include "packer/signing.h"
#include "packer/source_tree.h"
#include "packer/stored_stream.h"
#include "platform/file.h"
#include "platform/path.h"

namespace tka {

namespace {

// -m auto: files below this size go through a solid run, and a run holds at most kRunBytes.
const uint64_t kRunFileLimit = 1u << 20;
const uint64_t kRunBytes = 256ull << 20;

// The bytes of files being packed or waiting to be written beyond the one the writer waits for: the
// results held in memory ahead of it.
const uint64_t kHeldBytes = 256ull << 20;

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

// Moves a finished volume from the temporary folder onto its name, replacing what is there.
bool MoveOnto(const std::string& from, const std::string& to) { return FileMove(from.c_str(), to.c_str()); }

// Hands a packed stream on to the writer and counts its packed bytes, for the line -bb prints.
class CountedStream : public PackedStream {
 public:
  explicit CountedStream(PackedStream* inner) : inner_(inner) {}
  EntryCoding Coding() const override { return inner_->Coding(); }
  uint64_t ExpectedUnpackedSize() const override { return inner_->ExpectedUnpackedSize(); }
  uint64_t MaxPackedSize() const override { return inner_->MaxPackedSize(); }
  size_t Read(uint8_t* out, size_t capacity) override {
    const size_t got = inner_->Read(out, capacity);
    count_ += got;
    return got;
  }
  bool Failed() const override { return inner_->Failed(); }
  std::string Error() const override { return inner_->Error(); }
  uint32_t Crc() const override { return inner_->Crc(); }
  uint64_t UnpackedSize() const override { return inner_->UnpackedSize(); }
  uint64_t Count() const { return count_; }

 private:
  PackedStream* inner_;
  uint64_t count_ = 0;
};

}  // namespace

std::string Backslashed(std::string path) {
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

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

bool MoveVolumesOnto(const std::vector<std::string>& volumes, const std::string& ansiArchive, std::string* error) {
  char archiveFolder[kNameBufferSize];
  CopyFolderPart(Backslashed(ansiArchive).c_str(), archiveFolder, sizeof archiveFolder);
  for (const std::string& volume : volumes) {
    char name[kNameBufferSize];
    CopyNamePart(volume.c_str(), name, sizeof name);
    if (!MoveOnto(volume, std::string(archiveFolder) + name)) {
      *error = "cannot move " + Console::FromPath(volume) + " onto " + Console::FromPath(std::string(archiveFolder) + name);
      for (const std::string& rest : volumes) FileDelete(rest.c_str());
      return false;
    }
  }
  return true;
}

ResultCode ResolveWritingPasswords(const CommandLine& line, Passwords* passwords) {
  std::string error;
  if (!passwords->Resolve(line, &error)) {
    Console::Failure(line.archive, "", error, BadArgument);
    return BadArgument;
  }
  if ((passwords->fileGiven && passwords->file.empty()) || (passwords->headerGiven && passwords->header.empty())) {
    Console::Failure(line.archive, "", "an empty password protects nothing", BadArgument);
    return BadArgument;
  }
  return Ok;
}

ResultCode SignerFor(const CommandLine& line, std::unique_ptr<RecordSigner>* signer) {
  signer->reset();
  if (line.signName.empty()) return Ok;
  std::string path;
  if (!Console::ToPath(line.signName, &path)) {
    Console::Failure(line.archive, "", "the signing key's path has characters that Windows-1252 cannot hold",
                     BadArgument);
    return BadArgument;
  }
  std::string error;
  *signer = MakeCertificateSigner(path + ".key", path + ".crt", line.digestSelector, &error);
  if (!*signer) {
    Console::Failure(line.archive, "", Console::FromAnsi(error), BadArgument);
    return BadArgument;
  }
  return Ok;
}

// ---- StdinCopy ----

bool StdinCopy::Split(const std::string& typedName, std::vector<std::string>* parts, std::string* why) {
  std::string ansi;
  if (!Console::ToAnsi(typedName, &ansi)) {
    *why = "the name " + typedName + " has characters that Windows-1252 cannot hold";
    return false;
  }
  std::string name = typedName;
  std::replace(name.begin(), name.end(), '\\', '/');
  size_t start = 0;
  for (;;) {
    const size_t end = name.find('/', start);
    parts->push_back(name.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  for (const std::string& part : *parts) {
    if (part.empty() || part == "." || part == ".." || part.find(':') != std::string::npos) {
      *why = "-si takes a relative name of plain parts, not " + typedName;
      return false;
    }
  }
  return true;
}

ResultCode StdinCopy::Prepare(const CommandLine& line, const std::string& ansiArchive) {
  if (line.stdinName.empty()) return Ok;
  std::vector<std::string> parts;
  std::string why;
  if (!line.operands.empty()) {
    why = "-si stores standard input alone: give no paths with it";
  } else if (Console::InputIsTerminal()) {
    why = "-si reads standard input, which is a terminal here (pipe the data in)";
  } else {
    Split(line.stdinName, &parts, &why);
  }
  if (!why.empty()) {
    Console::Failure(line.archive, "", why, BadArgument);
    return BadArgument;
  }
  if (!Copy(ansiArchive, parts, &why)) {
    Console::Failure(line.archive, "", why, FileError);
    return FileError;
  }
  return Ok;
}

bool StdinCopy::Copy(const std::string& ansiArchive, const std::vector<std::string>& parts, std::string* why) {
  folder_ = MakeWorkFolder(ansiArchive);
  if (folder_.empty()) {
    *why = "cannot make a temporary folder beside the archive";
    return false;
  }
  // The parts in the platform's spelling; Split made sure Windows-1252 holds them.
  auto spelled = [](const std::string& part) {
    std::string path;
    Console::ToPath(part, &path);
    return path;
  };
  std::string path = folder_;
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    path += "\\" + spelled(parts[i]);
    if (path.size() >= kNameBufferSize || !MakeDirectory(path.c_str())) {
      *why = "cannot make the folder " + Console::FromPath(path);
      return false;
    }
    made_.push_back(path);
  }
  path += "\\" + spelled(parts.back());
  FileHandle out = path.size() < kNameBufferSize ? FileOpen(path.c_str(), "w") : InvalidFile();
  if (out == InvalidFile()) {
    *why = "cannot write " + Console::FromPath(path);
    return false;
  }
  file_ = path;
  Console::BinaryStdin();
  std::vector<uint8_t> buffer(1 << 16);
  bool ok = true;
  size_t got;
  while (ok && (got = fread(buffer.data(), 1, buffer.size(), stdin)) > 0) {
    ok = FileWrite(out, buffer.data(), static_cast<uint32_t>(got)) == got;
  }
  ok = FileClose(out) && ok && !ferror(stdin);
  if (!ok) *why = "cannot copy standard input to " + Console::FromPath(path);
  return ok;
}

StdinCopy::~StdinCopy() {
  if (folder_.empty()) return;
  if (!file_.empty()) FileDelete(file_.c_str());
  for (size_t i = made_.size(); i-- > 0;) RemoveFolder(made_[i].c_str());
  RemoveFolder(folder_.c_str());
}

ResultCode GatherSources(const CommandLine& line, const std::string& ansiArchive,
                         const std::function<void(const std::string&)>& warn, std::vector<PackItem>* items,
                         const std::string& alsoAdd) {
  const std::string& archive = line.archive;
  const std::string kNotAnsi = "the path has characters that Windows-1252 cannot hold";
  SourceTree tree;
  tree.Exclude(ansiArchive);
  tree.FollowLinks(line.followLinks || line.noUnix);
  tree.RecordUnixModes(!line.noUnix);
  int warnings = 0;
  auto Warn = [&warn, &warnings](const std::string& text) {
    ++warnings;
    warn(text);
  };
  // -x: what the exclusions select is left out, a folder with its contents. "@FILE" stands for the
  // paths listed in FILE, one per line.
  NameSelection exclusions;
  std::vector<std::string> paths;
  std::string error;
  if (!exclusions.SetExcludes(line.excludes, &error)) {
    Console::Failure(archive, "", error, BadArgument);
    return BadArgument;
  }
  if (!NameSelection::ExpandListFiles(line.operands, &paths, &error)) {
    Console::Failure(archive, "", error, FileError);
    return FileError;
  }
  if (!alsoAdd.empty() && !tree.Add(alsoAdd)) {
    Console::Failure(archive, "", tree.Error(), FileError);
    return FileError;
  }
  for (const std::string& path : paths) {
    std::string ansi;
    if (!Console::ToPath(path, &ansi)) {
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
  std::string leftFolder;  // the contents of a folder left out go with it
  for (size_t i = 0; i < tree.Items().size(); ++i) {
    const SourceItem& item = tree.Items()[i];
    PackItem packItem;
    EntryInfo& entry = packItem.entry;
    std::string why;
    if (!leftFolder.empty() && item.name.compare(0, leftFolder.size(), leftFolder) == 0) continue;
    if (!exclusions.Selects(item.name)) {
      if (item.isFolder) leftFolder = item.name + "\\";
      continue;
    }
    if (!tree.MakeEntry(item, &entry, &why)) {
      // "PATH: reason" becomes "PATH: skipped, reason".
      if (why.compare(0, item.shown.size() + 2, item.shown + ": ") == 0) why.insert(item.shown.size() + 2, "skipped, ");
      Warn(why);
      if (item.isFolder) leftFolder = item.name + "\\";
      continue;
    }
    // Names Windows cannot create are left out; device names are stored as every reader places them.
    char placed[kNameBufferSize];
    if (!WindowsCanCreate(entry.name.c_str()) || !MapDeviceNames(entry.name.c_str(), placed, sizeof placed)) {
      Warn(item.shown + ": skipped, Windows cannot create this name (a ':', a name that ends in a dot or a "
           "space, or too long)");
      if (item.isFolder) leftFolder = item.name + "\\";
      continue;
    }
    if (item.renamed) {
      Warn(item.shown + ": the name has characters that Windows-1252 cannot hold; stored as " +
           Console::FromAnsi(entry.name));
    }
    if (entry.name != placed) {
      Warn(item.shown + ": a device name on Windows; stored as " + Console::FromAnsi(placed));
      entry.name = placed;
    }
    packItem.path = item.path;
    packItem.shown = item.shown;
    packItem.isFolder = item.isFolder;
    packItem.isLink = item.isLink;
    packItem.linkTarget = item.linkTarget;
    if (!item.isFolder) packItem.size = (static_cast<uint64_t>(item.find.sizeHigh) << 32) | item.find.sizeLow;
    items->push_back(std::move(packItem));
  }
  if (!line.operands.empty() && tree.Items().empty() && warnings > 0) {
    Console::Failure(archive, "", "nothing left to add", FileError);
    return FileError;
  }
  return Ok;
}

// One solid run of files: packed in order by one thread.
struct FilePacker::SolidGroup {
  std::vector<size_t> entries;   // in the archive's order
  uint64_t bytes = 0;
  uint32_t exponent = 0;         // its window
  LzSolidRun solid;
  std::map<size_t, bool> sharing;  // by entry: other files of the run repeat it (filled by its first file)
};

FilePacker::FilePacker(const CommandLine& line, std::vector<PackItem> items)
    : line_(line), items_(std::move(items)), skipped_(items_.size(), false) {}

FilePacker::~FilePacker() {}

uint64_t FilePacker::TotalBytes() const {
  uint64_t total = 0;
  for (const PackItem& item : items_) {
    if (!item.isFolder) total += item.size;
  }
  return total;
}

// The LZ window: as given, else the smallest that holds the file (for a solid run: all its files), at
// most 8 MiB for methods 1-4 (the farthest their distance codes reach) and 64 MiB for method 7 and the
// automatic choice (its distances reach 32 MiB; the rest is room for the decoder).
uint32_t FilePacker::WindowExponentFor(uint64_t bytes) const {
  const bool automatic = line_.method == static_cast<int>(kAutoMethod);
  const uint64_t wanted = line_.window != 0 ? line_.window : bytes;
  const uint32_t largest = line_.window != 0 ? 15 : line_.method == 7 || automatic ? 11 : 8;
  uint32_t exponent = 0;
  while (exponent < largest && (32768ull << exponent) < wanted) ++exponent;
  return exponent;
}

void FilePacker::Plan() {
  // -m auto packs the small files as one solid run (a run of its own method, the range-coded LZ), the
  // others each on its own; --solid puts every file in the run, --no-solid none.
  const bool automatic = line_.method == static_cast<int>(kAutoMethod);
  // Which files go through a solid run: with --solid all, with -m auto those under 1 MiB and the larger
  // ones that another file of the same size and contents copies (found by size and CRC, so that no
  // file is read twice unless it may be a copy).
  inRun_.assign(items_.size(), false);
  if (automatic && !line_.noSolid && !line_.solid) {
    std::map<uint64_t, std::vector<size_t>> bySize;
    for (size_t i = 0; i < items_.size(); ++i) {
      // A link's data is its target's text, stored as it is.
      if (items_[i].isFolder || items_[i].isLink) continue;
      if (items_[i].size < kRunFileLimit) {
        inRun_[i] = true;
      } else {
        bySize[items_[i].size].push_back(i);
      }
    }
    for (const auto& same : bySize) {
      if (same.second.size() < 2) continue;
      std::map<uint32_t, std::vector<size_t>> byCrc;
      for (size_t i : same.second) {
        uint32_t crc = 0;
        if (FileCrc(items_[i].path, &crc)) byCrc[crc].push_back(i);
      }
      for (const auto& copies : byCrc) {
        if (copies.second.size() < 2) continue;
        for (size_t i : copies.second) inRun_[i] = true;
      }
    }
  }
  anySolid_ = false;
  for (size_t i = 0; i < items_.size(); ++i) {
    if (line_.solid && !items_[i].isFolder && !items_[i].isLink) inRun_[i] = true;
    anySolid_ = anySolid_ || inRun_[i];
  }

  // With a solid run the folders come first, then the run's files by kind (their extension) and name, so
  // that alike contents meet in the window and the models, then the other files as they were found.
  order_.resize(items_.size());
  for (size_t i = 0; i < order_.size(); ++i) order_[i] = i;
  if (anySolid_) {
    auto key = [this](size_t i) {
      const PackItem& item = items_[i];
      std::string name = item.entry.name.substr(item.entry.name.find_last_of('\\') + 1);
      for (char& c : name) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
      const size_t dot = name.find('.');
      const std::string kind = dot == std::string::npos ? std::string() : name.substr(dot + 1);
      const int group = item.isFolder ? 0 : inRun_[i] ? 1 : 2;
      return group == 1 ? std::make_tuple(group, kind, name) : std::make_tuple(group, std::string(), std::string());
    };
    std::stable_sort(order_.begin(), order_.end(), [&key](size_t a, size_t b) { return key(a) < key(b); });
  }
  // The run's files in that order, cut into runs of at most 256 MiB for -m auto (each packed by a thread of
  // its own, and each holding its contents' index in bounded memory); --solid keeps one run.
  runs_.clear();
  runOf_.assign(items_.size(), -1);
  for (size_t i : order_) {
    if (!inRun_[i]) continue;
    if (runs_.empty() ||
        (!line_.solid && runs_.back()->bytes != 0 && runs_.back()->bytes + items_[i].size > kRunBytes)) {
      runs_.emplace_back(new SolidGroup);
    }
    runs_.back()->entries.push_back(i);
    runs_.back()->bytes += items_[i].size;
    runOf_[i] = static_cast<int>(runs_.size() - 1);
  }
  for (auto& run : runs_) run->exponent = WindowExponentFor(run->bytes);
}

ResultCode FilePacker::Write(ArchiveWriter* writer, WriteProgress* progress, uint32_t encryption,
                             const std::string& password, const std::string& archiveShown,
                             const std::function<void(const std::string&)>& warn) {
  FilterChoice filter = FilterChoice::kAuto;
  if (line_.filter == "none") filter = FilterChoice::kNone;
  if (line_.filter == "x86") filter = FilterChoice::kX86;
  if (line_.filter == "delta") filter = FilterChoice::kDelta;
  if (line_.filter == "pixel") filter = FilterChoice::kPixel;
  ProgressBar& bar = progress->bar;

  // The files are packed on worker threads (the run's files by one of them, in order) and written here
  // in order.
  auto pack = [&](size_t i, PackResult* result) {
    const PackItem& item = items_[i];
    if (Interrupt::Requested()) {
      result->openError = Cancelled;
      return;
    }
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
    SolidGroup* run = runOf_[i] >= 0 ? runs_[static_cast<size_t>(runOf_[i])].get() : nullptr;
    if (run != nullptr && run->sharing.empty()) {
      // The run's first file: which of its files others repeat, so that they are packed for the others to
      // be copied from them.
      std::vector<std::string> paths;
      for (size_t e : run->entries) paths.push_back(items_[e].path);
      const std::vector<bool> sharing = FilesSharingContent(paths);
      for (size_t k = 0; k < run->entries.size(); ++k) run->sharing[run->entries[k]] = sharing[k];
    }
    LzStream* lz = new LzStream(item.path, static_cast<uint32_t>(line_.method),
                                run != nullptr ? run->exponent : WindowExponentFor(item.size), filter,
                                run != nullptr ? &run->solid : nullptr);
    result->data.reset(lz);
    // The text model's memory follows what it will see: the file, or the whole solid run.
    lz->SetTextModel(PpmParams{line_.ppmOrder, line_.ppmMemoryMiB}, run != nullptr ? run->bytes : item.size);
    if (run != nullptr) lz->SetRepeatedLater(run->sharing[i]);
    // The bar moves while a large file is encoded; the rest of its size goes on once it is written.
    uint64_t* advanced = &result->advanced;
    lz->SetProgress([&bar, advanced](uint64_t bytes) {
      bar.Advance(bytes);
      *advanced += bytes;
    });
    result->opened = lz->Open();
    lz->SetProgress(nullptr);
    if (lz->FilterRefused()) result->openError = BadArgument;
    if (lz->MemoryRefused()) result->openError = OutOfMemory;
  };
  const unsigned threads = line_.threads != 0 ? line_.threads : CoreCount();
  PackQueue queue(threads, kHeldBytes, pack);
  for (size_t k = 0; k < order_.size();) {
    const size_t i = order_[k];
    if (items_[i].isFolder) {
      ++k;
      continue;
    }
    std::vector<size_t> job;
    std::vector<uint64_t> sizes;
    do {
      job.push_back(order_[k]);
      sizes.push_back(items_[order_[k]].size);
      ++k;
    } while (runOf_[i] >= 0 && k < order_.size() && runOf_[order_[k]] == runOf_[i]);
    queue.QueueJob(job, sizes);
  }
  queue.Start();

  for (size_t i : order_) {
    const PackItem& item = items_[i];
    bar.SetItem(Console::FromAnsi(item.entry.name));
    bool ok;
    if (item.isFolder) {
      ok = writer->AddFolder(item.entry);
      ++folders_;
      if (ok && line_.verbose) {
        bar.Clear();
        Console::Print("  adding %s%c\n", Console::Show(EntryPath(item.entry.name.c_str(), kPathSeparator)).c_str(),
               kPathSeparator);
      }
    } else {
      PackResult packed = queue.Take(i);
      if (!packed.data) {
        bar.Clear();
        queue.Stop();
        writer->Abort();
        Console::Failure(archiveShown, "", "cancelled", Cancelled);
        return Cancelled;
      }
      std::unique_ptr<PackedStream> data = std::move(packed.data);
      if (!packed.opened && packed.openError == FileError) {
        // Unreadable (no permission, gone since it was listed): left out, the run goes on.
        bar.Clear();
        bar.Advance(item.size - packed.advanced);
        skipped_[i] = true;
        warn(item.shown + ": skipped, " + data->Error());
        continue;
      }
      if (!packed.opened) {
        bar.Clear();
        queue.Stop();
        writer->Abort();
        Console::Failure(archiveShown, item.shown, data->Error(), packed.openError);
        return packed.openError;
      }
      // A compressing method's stream is the LzStream the packing step made; the cipher keeps it inside.
      const LzStream* lz = line_.method != 0 ? static_cast<const LzStream*>(data.get()) : nullptr;
      const uint32_t kind = item.encryption >= 0 ? static_cast<uint32_t>(item.encryption) : encryption;
      if (kind != 0) data = EncryptPackedStream(std::move(data), kind, password);
      progress->countPacked =
          data->Coding().method == 0 && data->MaxPackedSize() == item.size && packed.advanced == 0;
      CountedStream counted(data.get());
      ok = writer->AddFile(item.entry, &counted);
      if (ok && !progress->countPacked) bar.Advance(item.size - packed.advanced);
      ++files_;
      if (ok && line_.verbose) {
        const EntryCoding coding = counted.Coding();
        std::string model;
        if (lz != nullptr && coding.method == 6) {
          const PpmParams& ppm = lz->TextModel();
          model = "o" + std::to_string(ppm.maxOrder) + ":" + std::to_string(ppm.memoryMiB) + "M";
        }
        const std::string filters = lz != nullptr ? FilterFlagsText(lz->Filters().flags) : std::string();
        std::string method = MethodText(coding.method, coding.windowExponent, coding.solid, model,
                                        coding.filterHeader != 0, filters.empty() ? "f" : filters);
        if (coding.encryption != 0) method += std::string(" ") + EncryptionName(coding.encryption);
        bar.Clear();
        Console::Print("  adding %s  %s  %llu -> %llu\n",
               Console::Show(EntryPath(item.entry.name.c_str(), kPathSeparator)).c_str(), method.c_str(),
               static_cast<unsigned long long>(item.size), static_cast<unsigned long long>(counted.Count()));
      }
    }
    if (!ok) {
      bar.Clear();
      queue.Stop();
      const ResultCode code = writer->ErrorCode();
      const std::string message = Console::FromAnsi(writer->Error());
      writer->Abort();
      Console::Failure(archiveShown, item.shown, message, code);
      return code;
    }
  }
  progress->countPacked = true;
  return Ok;
}

}  // namespace tka
