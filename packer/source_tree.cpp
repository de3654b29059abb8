#include "packer/source_tree.h"

#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "archive/unix_record.h"
#include "platform/path.h"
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

// The entry name (Windows-1252) for a name as the paths spell it; false when the code page cannot hold it.
bool EntryName(const char* listed, std::string* name) {
  char ansi[kPathSize];
  const bool ok = PathToName(listed, ansi, sizeof ansi);
  *name = ansi;
  return ok;
}

// A folder's entry: its name as the system holds it (POSIX: UTF-8 bytes; Windows: the ANSI listing's)
// and what the listing says.
struct Child {
  std::string system;
  FindData find;
};

#ifdef _WIN32
bool CollectChild(void* user, const FindData& entry) {
  static_cast<std::vector<Child>*>(user)->push_back(Child{entry.name, entry});
  return true;
}

// The ANSI listing puts '?', which no Windows name holds, for each character the code page lacks.
bool NotAnsi(const FindData& find) { return strchr(find.name, '?') != nullptr; }

std::string ShownPath(const std::string& path) { return path; }
#else
bool CollectChild(void* user, const char* systemName, const FindData& entry) {
  static_cast<std::vector<Child>*>(user)->push_back(Child{systemName, entry});
  return true;
}

bool NotAnsi(const FindData& find) { return find.reserved1 == kNameNotAnsi; }

const size_t kPrefixLength = sizeof(kSystemPathPrefix) - 1;

bool Spelled(const std::string& path) { return path.compare(0, kPrefixLength, kSystemPathPrefix) == 0; }

// A path in the system's spelling: the UTF-8 form of an ANSI path (a UTF-8 path as it is), "/" for "\\",
// after the prefix.
std::string Spelling(const std::string& path) {
  if (Spelled(path)) return path;
  std::vector<char> utf8(path.size() * 3 + 1);
  if (Utf8Paths()) {
    TextCopy(utf8.data(), path.c_str(), utf8.size());
  } else {
    AnsiToUtf8(path.c_str(), utf8.data(), utf8.size());
  }
  std::string out = std::string(kSystemPathPrefix) + utf8.data();
  std::replace(out.begin() + kPrefixLength, out.end(), '\\', '/');
  return out;
}

// What a listing would say about a symbolic link itself, which FindFile (following it) cannot tell.
FindData LinkFindData(const UnixStatus& status, const std::string& name, bool systemName) {
  FindData find;
  memset(&find, 0, sizeof find);
  find.attributes = kAttrArchive;
  find.creationTime = status.lastWriteTime;
  find.lastAccessTime = status.lastAccessTime;
  find.lastWriteTime = status.lastWriteTime;
  find.sizeHigh = static_cast<uint32_t>(status.size >> 32);
  find.sizeLow = static_cast<uint32_t>(status.size);
  if (!systemName) {
    TextCopy(find.name, name.c_str(), sizeof find.name);
  } else if (!Utf8ToAnsi(name.c_str(), find.name, sizeof find.name)) {
    find.reserved1 = kNameNotAnsi;
  }
  return find;
}

std::string ShownPath(const std::string& path) {
  if (Spelled(path)) return path.substr(kPrefixLength);
  if (Utf8Paths()) return path;
  std::vector<char> utf8(path.size() * 3 + 1);
  AnsiToUtf8(path.c_str(), utf8.data(), utf8.size());
  return utf8.data();
}
#endif

}  // namespace

std::string SourceTree::Substitute(const std::string& systemName) {
  std::string out;
  const size_t n = systemName.size();
  for (size_t i = 0; i < n;) {
    const uint8_t c = static_cast<uint8_t>(systemName[i]);
    // One UTF-8 sequence, checked whole; a malformed one stands for a byte each.
    uint32_t code = 0;
    const size_t length = DecodeUtf8(reinterpret_cast<const uint8_t*>(systemName.data()) + i, n - i, &code);
    char ansi[2];
    if (length == 0 || c == 0 || !Utf8ToAnsi(systemName.substr(i, length).c_str(), ansi, sizeof ansi)) {
      out += '_';
    } else {
      out += ansi[0];
    }
    i += length == 0 ? 1 : length;
  }
  return out;
}

std::string SourceTree::Unique(const std::string& name, const std::vector<std::string>& taken) {
  auto isTaken = [&taken](const std::string& candidate) {
    return std::any_of(taken.begin(), taken.end(), [&candidate](const std::string& t) {
      return TextCompareNoCase(t.c_str(), candidate.c_str()) == 0;
    });
  };
  if (!isTaken(name)) return name;
  size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) dot = name.size();
  for (unsigned n = 2;; ++n) {
    const std::string candidate = name.substr(0, dot) + "~" + std::to_string(n) + name.substr(dot);
    if (!isTaken(candidate)) return candidate;
  }
}

std::vector<std::string> SourceTree::TopNames() const {
  std::vector<std::string> names;
  for (const SourceItem& item : items_) {
    if (item.name.find('\\') == std::string::npos) names.push_back(item.name);
  }
  return names;
}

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
#ifndef _WIN32
  // The archive's path is ANSI: one that needs the system's spelling is never it.
  if (Spelled(path)) return false;
#endif
  const std::string full = Normalize(path);
  if (SamePath(full, excluded_)) return true;
  if (full.size() < excludedStem_.size() + 3) return false;
  if (!SamePath(full.substr(0, excludedStem_.size()), excludedStem_)) return false;
  const std::string tail = full.substr(excludedStem_.size());
  return std::all_of(tail.begin(), tail.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool SourceTree::Add(const std::string& path) {
  size_t start = 0;
  const char* separators = "\\/";
#ifndef _WIN32
  // A system spelling: "/" alone separates, the prefix is no part of the path's names.
  if (Spelled(path)) {
    start = kPrefixLength;
    separators = "/";
  }
#endif
  std::string trimmed = path;
  while (trimmed.size() > start + 1 && strchr(separators, trimmed.back()) != nullptr) trimmed.pop_back();
  FindData find;
  memset(&find, 0, sizeof find);
  // The system finds no record for "." or a root; treat those as folders and store their contents.
  size_t nameStart = trimmed.find_last_of(separators);
  nameStart = nameStart == std::string::npos || nameStart < start ? start : nameStart + 1;
#ifdef _WIN32
  if (nameStart == 0 && trimmed.size() >= 2 && trimmed[1] == ':') nameStart = 2;
#endif
  const std::string base = trimmed.substr(nameStart);
  if (base.empty() || base == "." || base == "..") {
    if (!IsDirectory(trimmed.size() == start ? "." : trimmed.c_str())) {
      error_ = ShownPath(path) + ": no such file or folder";
      return false;
    }
    return AddFolderContents(trimmed.size() == start ? "." : trimmed, "", 0);
  }
#ifndef _WIN32
  // A link named as it is stays a link; "link/" names what it leads to.
  UnixStatus status;
  const bool keepLink = !followLinks_ && trimmed.size() == path.size();
  if (GetUnixStatus(trimmed.c_str(), false, &status) && UnixTypeOf(status.mode) == kUnixSymbolicLink && keepLink) {
    find = LinkFindData(status, base, start > 0);
  } else if (!FindFile(trimmed.c_str(), &find) || !GetUnixStatus(trimmed.c_str(), true, &status)) {
    error_ = ShownPath(path) + ": no such file or folder";
    return false;
  }
#else
  if (!FindFile(trimmed.c_str(), &find)) {
    error_ = ShownPath(path) + ": no such file or folder";
    return false;
  }
#endif
  if (Excluded(trimmed)) return true;
  std::string name = base;
  bool renamed = start > 0 && NotAnsi(find);
  if (start > 0) {
    name = renamed ? Unique(Substitute(base), TopNames()) : std::string(find.name);
  } else if (!EntryName(base.c_str(), &name)) {
    // A UTF-8 path: the name as typed, for its code page.
    renamed = true;
    name = Unique(Substitute(base), TopNames());
  }
  SourceItem item{trimmed, name, find, (find.attributes & kAttrDirectory) != 0, renamed, ShownPath(trimmed),
                  0, false, std::string()};
#ifndef _WIN32
  if (!TakeUnixStatus(status, &item)) return true;
#endif
  items_.push_back(item);
  if (!item.isFolder) return true;
  return AddFolderContents(trimmed, name + "\\", 1);
}

#ifndef _WIN32
bool SourceTree::TakeUnixStatus(const UnixStatus& status, SourceItem* item) {
  const uint32_t type = UnixTypeOf(status.mode);
  if (type == kUnixSymbolicLink) {
    char target[kUnixMaxTargetLength + 1];
    const int64_t length = ReadLinkTarget(item->path.c_str(), target, sizeof target);
    if (length <= 0) {
      warnings_.push_back(item->shown + ": skipped, the link's target cannot be read or is longer than " +
                          std::to_string(kUnixMaxTargetLength) + " bytes");
      return false;
    }
    item->isLink = true;
    item->linkTarget.assign(target, static_cast<size_t>(length));
  } else if (type != kUnixRegularFile && type != kUnixFolder) {
    warnings_.push_back(item->shown + ": skipped, not a file, folder or link (a device, pipe or socket)");
    return false;
  }
  item->unixMode = status.mode & (kUnixTypeBits | kUnixPermissionBits);
  return true;
}
#endif

bool SourceTree::AddFolderContents(const std::string& folder, const std::string& prefix, int depth) {
  if (depth > kMaxDepth) {
    error_ = ShownPath(folder) + ": folders nested too deeply (a link back into the tree?)";
    return false;
  }
  std::vector<Child> children;
#ifdef _WIN32
  const bool listed = ListFolder(folder.c_str(), CollectChild, &children);
#else
  const bool listed = ListSystemFolder(folder.c_str(), CollectChild, &children);
  // The folders the walk is inside, for the links it follows; the outermost is the one named.
  struct Inside {
    std::vector<FileIdentity>& walked;
    explicit Inside(std::vector<FileIdentity>& w, const std::string& path) : walked(w) {
      UnixStatus status;
      walked.push_back(GetUnixStatus(path.c_str(), true, &status) ? status.identity : FileIdentity{0, 0});
    }
    ~Inside() { walked.pop_back(); }
  } inside(walked_, folder);
#endif
  if (!listed) {
    // The folder itself is stored; what it holds cannot be known.
    warnings_.push_back(ShownPath(folder) + ": its contents are skipped, the folder cannot be read");
    return true;
  }
  std::sort(children.begin(), children.end(), [](const Child& a, const Child& b) {
    const int order = strcmp(a.find.name, b.find.name);
    return order != 0 ? order < 0 : a.system < b.system;
  });
  // Substitutes keep clear of the names stored as they are, and of each other.
  std::vector<std::string> taken = prefix.empty() ? TopNames() : std::vector<std::string>();
  std::vector<std::string> entryNames(children.size());
  std::vector<bool> storable(children.size());
  for (size_t i = 0; i < children.size(); ++i) {
    storable[i] = EntryName(children[i].find.name, &entryNames[i]) && !NotAnsi(children[i].find);
    if (storable[i]) taken.push_back(entryNames[i]);
  }
  std::string base = folder;
  if (!base.empty() && !IsSeparator(base.back())) base += kSeparator;
  for (size_t i = 0; i < children.size(); ++i) {
    const Child& child = children[i];
    const bool renamed = !storable[i];
#ifdef _WIN32
    // With ANSI paths, a name with characters the ANSI code page lacks is read by its short name; a UTF-8
    // path reaches every name.
    std::string childPath = base + child.find.name;
    const std::string shown = childPath;
    if (renamed && !Utf8Paths()) {
      if (child.find.alternateName[0] == 0) {
        warnings_.push_back(shown + ": skipped, the name has characters that the ANSI code page cannot hold, "
                            "and no short name");
        continue;
      }
      childPath = base + child.find.alternateName;
    }
    std::string name = entryNames[i];
    if (renamed && Utf8Paths()) {
      name = Substitute(child.find.name);
    } else if (renamed) {
      std::replace(name.begin(), name.end(), '?', '_');
    }
#else
    // Below a folder read by its system spelling, and for a name without an ANSI form, paths keep the
    // system's own bytes.
    // A UTF-8 path reaches every name as it stands.
    const std::string childPath = Utf8Paths() ? base + child.system
                                  : renamed || Spelled(base) ? Spelling(base) + child.system
                                                             : base + child.find.name;
    const std::string shown = ShownPath(childPath);
    std::string name = renamed ? Substitute(child.system) : entryNames[i];
#endif
    if (Excluded(childPath)) continue;
    FindData found = child.find;
#ifndef _WIN32
    // Inside an archive, and in the paths this layer takes, a backslash separates folders: a name that
    // holds one can neither be opened by that path nor stored.
    if (child.system.find('\\') != std::string::npos) {
      warnings_.push_back(shown + ": skipped, the name holds a backslash, which archives take for a "
                          "folder separator");
      continue;
    }
    // Listings describe links themselves, which are stored as links. A link followed stands for what it
    // leads to, except a folder the walk is inside already, which would never end. The spelling looks
    // the name up as it stands, wildcard characters and all.
    UnixStatus status;
    if (!GetUnixStatus(Spelling(childPath).c_str(), false, &status)) {
      warnings_.push_back(shown + ": skipped, it went away while its folder was read");
      continue;
    }
    if (UnixTypeOf(status.mode) == kUnixSymbolicLink && followLinks_) {
      const std::string spelled = Spelling(childPath);
      if (!FindFile(spelled.c_str(), &found) || !GetUnixStatus(spelled.c_str(), true, &status)) {
        warnings_.push_back(shown + ": skipped, a link to nothing");
        continue;
      }
      const FileIdentity& target = status.identity;
      const auto holds = [&target](const FileIdentity& folder) { return SameFile(folder, target); };
      if ((found.attributes & kAttrDirectory) && std::any_of(walked_.begin(), walked_.end(), holds)) {
        warnings_.push_back(shown + ": skipped, a link to a folder that holds it (a loop)");
        continue;
      }
    }
#endif
    if (renamed) {
      name = Unique(name, taken);
      taken.push_back(name);
    }
    SourceItem item{childPath, prefix + name, found, (found.attributes & kAttrDirectory) != 0, renamed, shown,
                    0, false, std::string()};
#ifndef _WIN32
    if (!TakeUnixStatus(status, &item)) continue;
#endif
    items_.push_back(item);
    if (item.isFolder && !AddFolderContents(childPath, item.name + "\\", depth + 1)) return false;
  }
  return true;
}

bool SourceTree::MakeEntry(const SourceItem& item, EntryInfo* entry, std::string* error) const {
  *entry = EntryInfo();
#ifndef _WIN32
  // Inside the archive a backslash separates folders; a file name holding one cannot be stored.
  if (strchr(item.find.name, '\\') != nullptr) {
    *error = item.shown + ": the name holds a backslash, which cannot be stored";
    return false;
  }
#endif
  entry->name = item.name;
  if (!ArchiveWriter::ValidName(entry->name)) {
    *error = item.shown + ": the name is longer than 270 characters";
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
  if (item.unixMode != 0 && recordUnixModes_) {
    entry->hasUnixMode = true;
    entry->unixMode = item.unixMode;
    entry->linkTarget = item.linkTarget;
  }
  return true;
}

}  // namespace tka
