// Unix metadata in tka: the UXTK records (archive/unix_record.h) that the reader hands over, the mode as
// listings show it, and what `tka x` does with them once the core has written an entry.
//
// Extraction on Linux, after the core has written an entry whole:
//   file     its permission bits, set once the core has closed it (at the next entry's start or at the
//            end of the run);
//   link     the file the core wrote (holding the target's text) becomes the symbolic link, at the same
//            moment: before any later entry is placed, so that the core's refusal to place anything
//            through a link sees it. Only a regular file inside the destination, reached through no link,
//            is ever replaced;
//   folder   its permission bits and its stored times, at the end of the run, innermost first: writing
//            files into a folder changes its times, and a folder without write permission could not take
//            its files.
// setuid and setgid are restored only when tka runs as root, as tar does. A link is never followed when a
// mode or a time is set. On Windows only folder times are restored (links stay files holding the target).
#ifndef TKA_CLI_UNIX_META_H
#define TKA_CLI_UNIX_META_H

#include <stdint.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "archive/tka_archive.h"

namespace tka {

// A mode as `ls -l` writes it: "-rwxr-xr-x", "drwx------", "lrwxrwxrwx", "-rwsr-sr-t"; "?" for a type
// other than file, folder and link.
std::string UnixModeText(uint32_t mode);

// What a UXTK record says about one entry.
struct UnixMeta {
  uint32_t mode = 0;
  std::string target;  // a link's target, bytes as stored
};

// The UXTK records of the entries an archive object reads, by volume and header position.
class UnixRecords {
 public:
  // Takes the records the archive's walks meet from now on.
  void Attach(TkaArchive* archive);
  // The record of the entry whose header lies at `position` in volume `volume` (0 the first), or null.
  const UnixMeta* Find(uint32_t volume, uint64_t position) const;
  // The record of the attached archive's EntryInHand(), or null.
  const UnixMeta* FindEntryInHand() const;

 private:
  static void Take(void* user, const FileEntry& entry, const uint8_t* record, uint32_t size);

  const TkaArchive* archive_ = nullptr;
  std::map<std::pair<uint32_t, uint64_t>, UnixMeta> records_;
};

// Finishes what the core wrote in one `tka x` run (see the top of this file).
class UnixRestorer {
 public:
  // destination: the core's destination path (ANSI, with its trailing backslash).
  void Start(const std::string& destination);
  // An entry the core has written whole at outputPath (OnEntryDone of an extraction, entry not skipped).
  void Written(const FileEntry& entry, const UnixMeta* meta, const std::string& outputPath);
  // Finishes the latest file: called before the next entry is placed, and by Finish.
  void Settle();
  // At the end of the run, whatever its outcome: Settle, then the folders.
  void Finish();
  // What could not be done, one line each ("NAME: cannot create the link ..."), names ANSI.
  const std::vector<std::string>& Problems() const { return problems_; }
  // The mode a file or folder gets from a stored one: its permission bits, without setuid and setgid
  // unless asRoot.
  static uint32_t ModeToSet(uint32_t stored, bool asRoot);

 private:
  struct Times {
    FileTime creation;
    FileTime access;
    FileTime write;
  };
  struct Pending {
    std::string path;  // ANSI core path, no trailing backslash
    std::string name;  // for messages
    bool hasMode = false;
    uint32_t mode = 0;
    bool link = false;
    std::string target;
    Times times = {};
  };
  static Times TimesOf(const FileEntry& entry);
  bool Reachable(const std::string& path) const;  // inside the destination through no link

  std::string destination_;
  bool asRoot_ = false;
  bool pending_ = false;
  Pending file_;
  std::vector<Pending> folders_;
  std::vector<std::string> problems_;
};

}  // namespace tka

#endif
