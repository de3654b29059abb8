#include "packer/source_tree.h"

#include <string.h>

#include <algorithm>

#include "platform/text.h"

namespace tka {

namespace {

#ifdef _WIN32
const char kSeparator = '\\';
#else
const char kSeparator = '/';
#endif
const int kMaxDepth = 128;  // deeper trees are links that lead back into themselves

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool SamePath(const std::string& a, const std::string& b) {
#ifdef _WIN32
  return TextCompareNoCase(a.c_str(), b.c_str()) == 0;
#else
  return a == b;
#endif
}

bool CollectChild(void* user, const FindData& entry) {
  static_cast<std::vector<FindData>*>(user)->push_back(entry);
  return true;
}

}  // namespace

std::string SourceTree::Normalize(const std::string& path) {
  std::string full = path;
  const bool absolute =
#ifdef _WIN32
      (full.size() >= 2 && full[1] == ':') || (!full.empty() && IsSeparator(full[0]));
#else
      !full.empty() && full[0] == '/';
#endif
  if (!absolute) {
    char current[1024];
    if (GetCurrentFolder(current, sizeof current)) full = std::string(current) + kSeparator + full;
  }
  std::string root;
#ifdef _WIN32
  if (full.size() >= 2 && full[1] == ':') {
    root = full.substr(0, 2);
    full.erase(0, 2);
  }
#endif
  std::vector<std::string> parts;
  size_t i = 0;
  while (i <= full.size()) {
    size_t j = i;
    while (j < full.size() && !IsSeparator(full[j])) ++j;
    const std::string part = full.substr(i, j - i);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    i = j + 1;
  }
  std::string out = root;
  for (const std::string& part : parts) out += kSeparator + part;
  if (out.size() == root.size()) out += kSeparator;
  return out;
}

void SourceTree::Exclude(const std::string& archivePath) {
  excluded_ = Normalize(archivePath);
  excludedStem_ = excluded_;
  const size_t sep = excludedStem_.find_last_of("\\/");
  const size_t dot = excludedStem_.rfind('.');
  if (dot != std::string::npos && (sep == std::string::npos || dot > sep)) excludedStem_.erase(dot);
  excludedStem_ += '.';
}

bool SourceTree::Excluded(const std::string& path) const {
  if (excluded_.empty()) return false;
  const std::string full = Normalize(path);
  if (SamePath(full, excluded_)) return true;
  if (full.size() < excludedStem_.size() + 3) return false;
  if (!SamePath(full.substr(0, excludedStem_.size()), excludedStem_)) return false;
  const std::string tail = full.substr(excludedStem_.size());
  return std::all_of(tail.begin(), tail.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool SourceTree::Add(const std::string& path) {
  std::string trimmed = path;
  while (trimmed.size() > 1 && IsSeparator(trimmed.back())) trimmed.pop_back();
  FindData find;
  memset(&find, 0, sizeof find);
  // The system finds no record for "." or a root; treat those as folders and store their contents.
  size_t nameStart = trimmed.find_last_of("\\/");
  nameStart = nameStart == std::string::npos ? 0 : nameStart + 1;
#ifdef _WIN32
  if (nameStart == 0 && trimmed.size() >= 2 && trimmed[1] == ':') nameStart = 2;
#endif
  const std::string base = trimmed.substr(nameStart);
  if (base.empty() || base == "." || base == "..") {
    if (!IsDirectory(trimmed.empty() ? "." : trimmed.c_str())) {
      error_ = path + ": no such file or folder";
      return false;
    }
    return AddFolderContents(trimmed, "", 0);
  }
  if (!FindFile(trimmed.c_str(), &find)) {
    error_ = path + ": no such file or folder";
    return false;
  }
  if (Excluded(trimmed)) return true;
  SourceItem item{trimmed, base, find, (find.attributes & kAttrDirectory) != 0};
  items_.push_back(item);
  if (!item.isFolder) return true;
  return AddFolderContents(trimmed, base + "\\", 1);
}

bool SourceTree::AddFolderContents(const std::string& folder, const std::string& prefix, int depth) {
  if (depth > kMaxDepth) {
    error_ = folder + ": folders nested too deeply (a link back into the tree?)";
    return false;
  }
  std::vector<FindData> children;
  if (!ListFolder(folder.c_str(), CollectChild, &children)) {
    // The folder itself is stored; what it holds cannot be known.
    warnings_.push_back(folder + ": its contents are skipped, the folder cannot be read");
    return true;
  }
  std::sort(children.begin(), children.end(),
            [](const FindData& a, const FindData& b) { return strcmp(a.name, b.name) < 0; });
  std::string base = folder;
  if (!base.empty() && !IsSeparator(base.back())) base += kSeparator;
  for (const FindData& child : children) {
    const std::string childPath = base + child.name;
    if (Excluded(childPath)) continue;
    FindData found = child;
#ifndef _WIN32
    // Inside an archive, and in the paths this layer takes, a backslash separates folders: a name that
    // holds one can neither be opened by that path nor stored.
    if (strchr(child.name, '\\') != nullptr) {
      warnings_.push_back(childPath + ": skipped, the name holds a backslash, which archives take for a "
                          "folder separator");
      continue;
    }
    // Listings describe links themselves; a link to a file is stored with its target's contents, and a
    // link to a folder or to nothing is left out, so that walks never loop.
    if ((child.attributes & kAttrDirectory) == 0 && strpbrk(child.name, "*?") == nullptr) {
      if (!FindFile(childPath.c_str(), &found)) {
        warnings_.push_back(childPath + ": skipped, a link to nothing");
        continue;
      }
      if (found.attributes & kAttrDirectory) {
        warnings_.push_back(childPath + ": skipped, a link to a folder");
        continue;
      }
    }
#endif
    SourceItem item{childPath, prefix + child.name, found, (found.attributes & kAttrDirectory) != 0};
    items_.push_back(item);
    // A folder whose name has no ANSI form cannot be opened by that name; MakeEntry refuses it.
    if (child.reserved1 == kNameNotAnsi) continue;
    if (item.isFolder && !AddFolderContents(childPath, item.name + "\\", depth + 1)) return false;
  }
  return true;
}

bool SourceTree::MakeEntry(const SourceItem& item, EntryInfo* entry, std::string* error) const {
  *entry = EntryInfo();
#ifndef _WIN32
  // Inside the archive a backslash separates folders; a file name holding one cannot be stored.
  if (strchr(item.find.name, '\\') != nullptr) {
    *error = item.path + ": the name holds a backslash, which cannot be stored";
    return false;
  }
#endif
  if (item.find.reserved1 == kNameNotAnsi) {
    *error = item.path + ": the name has characters that Windows-1252 cannot hold";
    return false;
  }
  entry->name = item.name;
  if (!ArchiveWriter::ValidName(entry->name)) {
    *error = item.path + ": the name is longer than 270 characters";
    return false;
  }
  entry->attributes = item.find.attributes;
  if (!item.isFolder) entry->attributes &= ~static_cast<uint32_t>(kAttrDirectory);
  // Times before 1980 have no DOS form; such files get the first DOS day.
  uint16_t dosDate = 0x21;
  uint16_t dosTime = 0;
  FileTime local;
  if (UtcFileTimeToLocal(item.find.lastWriteTime, &local)) {
    uint16_t d = 0;
    uint16_t t = 0;
    if (FileTimeToDosTime(local, &d, &t)) {
      dosDate = d;
      dosTime = t;
    }
  }
  entry->dosTime = (static_cast<uint32_t>(dosDate) << 16) | dosTime;
  entry->hasTimes = true;
  entry->times.creation = item.find.creationTime;
  entry->times.lastAccess = item.find.lastAccessTime;
  entry->times.lastWrite = item.find.lastWriteTime;
  return true;
}

}  // namespace tka
