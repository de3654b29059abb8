// SourceTree: the files and folders named on a command line, gathered into the entries of a new archive.
//
// A path names what it points at: "docs" (a folder) gives the entry docs, then docs\a.txt, docs\sub,
// docs\sub\b.txt ... in name order, each folder before its contents; "dir/f.txt" gives f.txt; "." and
// a root give their contents without a prefix. Names inside the archive are relative, backslash separated.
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
  std::string path;  // the file's path for the platform layer (ANSI)
  std::string name;  // relative name inside the archive, backslash separated, ANSI
  FindData find;     // attributes, times, size as found
  bool isFolder;
};

class SourceTree {
 public:
  // Never gathers this file (the archive being written) or its volumes NAME.001, NAME.002, ...
  void Exclude(const std::string& archivePath);
  // Adds a path and, for a folder, everything below it. False with Error() when it cannot be read.
  bool Add(const std::string& path);

  const std::vector<SourceItem>& Items() const { return items_; }
  const std::string& Error() const { return error_; }
  // Items left out on the way (links to folders, dangling links, names that hold a backslash, contents
  // of folders that cannot be read), one line each.
  const std::vector<std::string>& Warnings() const { return warnings_; }

  // The entry for an item: ANSI name (false when the system's name has no ANSI form, or it is too long),
  // attributes, local DOS time and the three times (UTC) for the PHTK record.
  bool MakeEntry(const SourceItem& item, EntryInfo* entry, std::string* error) const;

  // Absolute, with "." and ".." resolved and one separator kind; for comparing paths.
  static std::string Normalize(const std::string& path);

 private:
  bool AddFolderContents(const std::string& folder, const std::string& prefix, int depth);
  bool Excluded(const std::string& path) const;

  std::string excluded_;        // normalized archive path
  std::string excludedStem_;    // normalized archive path without its extension, plus "."
  std::vector<SourceItem> items_;
  std::string error_;
  std::vector<std::string> warnings_;
};

}  // namespace tka

#endif
