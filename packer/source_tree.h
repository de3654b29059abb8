// SourceTree: the files and folders named on a command line, gathered into the entries of a new archive.
//
// A path names what it points at: "docs" (a folder) gives the entry docs, then docs\a.txt, docs\sub,
// docs\sub\b.txt ... in name order, each folder before its contents; "dir/f.txt" gives f.txt; "." and
// a root give their contents without a prefix. Names inside the archive are relative, backslash separated.
//
// A name Windows-1252 cannot hold is stored under a substitute: each character it lacks (and on POSIX each
// byte that is not UTF-8) becomes '_', and where that meets another name of the same folder, "~2", "~3" ...
// go before the extension. The file is still read by its own name: with UTF-8 paths (the tools) by its
// path as it stands; with ANSI paths on POSIX through its system spelling (kSystemPathPrefix), on Windows
// through its short name.
//
// POSIX: every item carries its mode. A symbolic link is stored as a link (its target, not followed),
// unless FollowLinks is set or a path on the command line ends in a separator ("link/"): then what it
// leads to is stored under its name, a folder with its contents, except a folder the walk is already
// inside (a loop). Links to nothing are then left out, as are devices, pipes and sockets always.
//
// Dependencies: platform/file.h (ListFolder, FindFile, time conversions), platform/text.h.
#ifndef TKA_PACKER_SOURCE_TREE_H
#define TKA_PACKER_SOURCE_TREE_H

#include <string>
#include <vector>

#include "packer/archive_writer.h"
#include "platform/file.h"

namespace tka {

struct SourceItem {
  std::string path;  // the file's path for the platform layer (in its encoding, or a system spelling on POSIX)
  std::string name;  // relative name inside the archive, backslash separated, ANSI
  FindData find;     // attributes, times, size as found
  bool isFolder;
  bool renamed;       // the last part of name is a substitute for a name Windows-1252 cannot hold
  std::string shown;  // path as the system spells it, for messages (UTF-8; ANSI with ANSI paths on Windows)
  // POSIX: the mode recorded with the entry (archive/unix_record.h; 0 on Windows) and, for a symbolic
  // link stored as one, its target, which is also the entry's data.
  uint32_t unixMode = 0;
  bool isLink = false;
  std::string linkTarget;
};

class SourceTree {
 public:
  // Never gathers this file (the archive being written) or its volumes NAME.001, NAME.002, ...
  void Exclude(const std::string& archivePath);
  // POSIX: symbolic links are followed (see above). Set before Add.
  void FollowLinks(bool follow) { followLinks_ = follow; }
  // Whether entries carry the Unix record (POSIX; default yes).
  void RecordUnixModes(bool record) { recordUnixModes_ = record; }
  // Adds a path (ANSI, or on POSIX a system spelling) and, for a folder, everything below it. False with
  // Error() when it cannot be read.
  bool Add(const std::string& path);

  // Error(), Warnings() and MakeEntry's errors name paths as SourceItem::shown does.
  const std::vector<SourceItem>& Items() const { return items_; }
  const std::string& Error() const { return error_; }
  // Items left out on the way (links followed to nothing or into a loop, devices, pipes, sockets, names
  // that hold a backslash, names without a Windows-1252 form that cannot be read otherwise, contents of
  // folders that cannot be read), one line each.
  const std::vector<std::string>& Warnings() const { return warnings_; }

  // The entry for an item: ANSI name (false when it is too long), attributes, local DOS time and the
  // three times (UTC) for the PHTK record.
  bool MakeEntry(const SourceItem& item, EntryInfo* entry, std::string* error) const;

  // Absolute, with "." and ".." resolved and one separator kind; for comparing paths.
  static std::string Normalize(const std::string& path);
  // The substitute for a name as the system holds it (UTF-8 bytes): each character Windows-1252 lacks
  // and each byte that is not part of valid UTF-8 becomes '_'.
  static std::string Substitute(const std::string& systemName);
  // name, or with "~2", "~3" ... before its extension, so that it differs from every name in taken as
  // Windows compares names (without regard to case).
  static std::string Unique(const std::string& name, const std::vector<std::string>& taken);

 private:
  bool AddFolderContents(const std::string& folder, const std::string& prefix, int depth);
#ifndef _WIN32
  // Fills in the item's mode, and its target when it is a link stored as one (status: the link's own
  // when it is kept, its target's when followed). False with a warning when the item is left out.
  bool TakeUnixStatus(const UnixStatus& status, SourceItem* item);
#endif
  bool Excluded(const std::string& path) const;
  std::vector<std::string> TopNames() const;  // names at the top of the archive so far

  std::string excluded_;        // normalized archive path
  std::string excludedStem_;    // normalized archive path without its extension, plus "."
  std::vector<SourceItem> items_;
  std::string error_;
  std::vector<std::string> warnings_;
  bool followLinks_ = false;
  bool recordUnixModes_ = true;
  std::vector<FileIdentity> walked_;  // the folders the walk is inside, outermost first
};

}  // namespace tka

#endif
