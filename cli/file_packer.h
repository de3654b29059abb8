// FilePacker: the files and folders of an archive being written, packed as `tka a` packs them: the
// method, window and filter the command line chose, -m auto's solid run of small files (and of large
// copies of each other), the order that puts alike files together, and the pack queue's worker threads.
// `tka a` packs everything through it; `tka u` packs the files it adds or replaces after the entries it
// copies from the old archive.
//
// Interface: construct with the items, Plan(), create the writer (SolidArchive when AnySolid()), then
// Write(). A failure is reported on stderr and aborts the writer.
#ifndef TKA_CLI_FILE_PACKER_H
#define TKA_CLI_FILE_PACKER_H

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/console.h"
#include "cli/passwords.h"
#include "packer/archive_writer.h"
#include "platform/result_code.h"

namespace tka {

// One file or folder to pack.
struct PackItem {
  std::string path;   // the file's path for the platform layer
  std::string shown;  // the path as messages name it
  EntryInfo entry;    // what the archive stores about it
  bool isFolder = false;
  bool isLink = false;     // POSIX: a symbolic link stored as one; its data is linkTarget
  std::string linkTarget;
  uint64_t size = 0;
  int encryption = -1;  // -1: as Write is told; else this kind (0 none), as the entry had it before
};

// The bar of a run that writes an archive. The writer's progress callback calls Written: stored data
// moves the bar as it is written; a compressed file, whose packed bytes are fewer, moves it by its size
// once it is in the archive.
struct WriteProgress {
  ProgressBar bar;
  bool countPacked = true;
  bool Written(uint64_t bytes) {
    if (Interrupt::Requested()) return false;  // Ctrl-C: the writer cancels and deletes what it wrote
    if (countPacked) bar.Advance(bytes);
    return true;
  }
};

class FilePacker {
 public:
  FilePacker(const CommandLine& line, std::vector<PackItem> items);
  ~FilePacker();

  // Chooses the files of the solid runs and the order of writing (reads the large files whose sizes
  // repeat, to find copies).
  void Plan();
  bool AnySolid() const { return anySolid_; }
  uint64_t TotalBytes() const;

  // Packs every item and adds it to the writer. A file that cannot be read is left out with a warning
  // through warn, and skipped() then tells which. Failures are reported (naming archiveShown) and abort
  // the writer; the ResultCode comes back.
  ResultCode Write(ArchiveWriter* writer, WriteProgress* progress, uint32_t encryption, const std::string& password,
                   const std::string& archiveShown, const std::function<void(const std::string&)>& warn);

  uint64_t Files() const { return files_; }
  uint64_t Folders() const { return folders_; }
  // By item: left out because it could not be read.
  const std::vector<bool>& Skipped() const { return skipped_; }

 private:
  struct SolidGroup;
  uint32_t WindowExponentFor(uint64_t bytes) const;

  const CommandLine& line_;
  std::vector<PackItem> items_;
  std::vector<bool> inRun_;
  std::vector<size_t> order_;
  std::vector<std::unique_ptr<SolidGroup>> runs_;
  std::vector<int> runOf_;
  std::vector<bool> skipped_;
  bool anySolid_ = false;
  uint64_t files_ = 0;
  uint64_t folders_ = 0;
};

// The files and folders named on the command line (line.operands), gathered as items in the order of
// the walk. What cannot be stored (a name the archive cannot hold, a folder that cannot be read) is left
// out with a warning through warn; a failure is reported and its ResultCode returned.
// -siNAME: standard input copied into a file of that name, in a folder of its own beside the archive
// (MakeWorkFolder), for GatherSources to add as "." is added: its contents without the folder. The file
// and its folders are deleted with the object.
class StdinCopy {
 public:
  StdinCopy() = default;
  ~StdinCopy();
  StdinCopy(const StdinCopy&) = delete;
  StdinCopy& operator=(const StdinCopy&) = delete;
  // Nothing without -si. Failures are reported; their ResultCode comes back.
  ResultCode Prepare(const CommandLine& line, const std::string& ansiArchive);
  // The path to give GatherSources; empty without -si.
  std::string AddPath() const { return folder_.empty() ? std::string() : folder_ + "\\."; }
  // The parts of a name for -si (as typed): relative, of plain parts (no drive, no root, no "." or ".."),
  // that Windows-1252 can hold. False with the reason.
  static bool Split(const std::string& typedName, std::vector<std::string>* parts, std::string* why);

 private:
  bool Copy(const std::string& ansiArchive, const std::vector<std::string>& parts, std::string* why);
  std::string folder_;
  std::vector<std::string> made_;  // its folders, in the order made
  std::string file_;
};

// The passwords of a run that writes: as Passwords::Resolve takes them, refusing an empty one (its key
// would be all zeros: the archive would look protected and be readable by anyone). A failure is reported
// and its ResultCode returned.
ResultCode ResolveWritingPasswords(const CommandLine& line, Passwords* passwords);

// --sign NAME: the signer with NAME.key and NAME.crt; null without --sign. A failure is reported and its
// ResultCode returned.
ResultCode SignerFor(const CommandLine& line, std::unique_ptr<RecordSigner>* signer);

// alsoAdd: a path (for the platform layer) added before the command line's, e.g. the folder that holds
// standard input's copy, given as "FOLDER\\." so that its contents go in without its name.
ResultCode GatherSources(const CommandLine& line, const std::string& ansiArchive,
                         const std::function<void(const std::string&)>& warn, std::vector<PackItem>* items,
                         const std::string& alsoAdd = std::string());

// An archive is written into an empty folder of its own beside its final place (MakeWorkFolder gives "" when
// none can be made) and its volumes are moved onto their names at the end (MoveVolumesOnto: false with a
// message, every volume still in the work folder deleted), so that a failed or interrupted run leaves an
// existing archive of the same name whole.
std::string MakeWorkFolder(const std::string& ansiArchive);
bool MoveVolumesOnto(const std::vector<std::string>& volumes, const std::string& ansiArchive, std::string* error);
// A path as the path helpers split it: "/" (which the platform layers take as well) as "\\".
std::string Backslashed(std::string path);

}  // namespace tka

#endif
