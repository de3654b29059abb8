/*
 * Renames extracted files and folders whose names hold bytes above 127 to the form
 * Console::FromAnsi gives, on systems other than Windows. Add collects the paths during
 * extraction, and Finish renames them afterwards through Move, which merges folders and settles
 * name clashes. Problems are gathered in warnings_ and do not stop the run.
 */
#include "cli/utf8_renamer.h"

#include <algorithm>

#ifndef _WIN32
#include <dirent.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "cli/console.h"

namespace tka {

namespace {

std::string WithSlashes(std::string path) {
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

bool HasHighBytes(const std::string& text) {
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return (static_cast<unsigned char>(c) & 0x80) != 0; });
}

}  // namespace

Utf8Renamer::Utf8Renamer(const std::string& destination, bool replaceExisting)
    : destination_(WithSlashes(destination)), replaceExisting_(replaceExisting) {
  // The closing slash makes the prefix test in Add stop at a whole component: out/ does not match
  // out2/file.
  if (!destination_.empty() && destination_.back() != '/') destination_ += '/';
}

void Utf8Renamer::Add(const std::string& outputPath) {
  std::string path = WithSlashes(outputPath);
  if (path.compare(0, destination_.size(), destination_) != 0) return;
  path.erase(0, destination_.size());
  while (!path.empty() && path.back() == '/') path.pop_back();
  if (!HasHighBytes(path)) return;
  // Every component whose own name needs converting, each given by its path below the destination.
  size_t start = 0;
  // If only b and c in a/b/c.txt have high bytes, a/b and a/b/c.txt are stored. The set keeps a
  // folder shared by many files just once.
  while (start < path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (HasHighBytes(path.substr(start, end - start))) relative_.insert(path.substr(0, end));
    start = end + 1;
  }
}

void Utf8Renamer::Finish() {
#ifndef _WIN32
  std::vector<std::string> paths(relative_.begin(), relative_.end());
  // Deepest paths first: an entry is renamed while its parent folders still have the old names
  // used in its path.
  std::stable_sort(paths.begin(), paths.end(),
                   [](const std::string& a, const std::string& b) {
                     return std::count(a.begin(), a.end(), '/') > std::count(b.begin(), b.end(), '/');
                   });
  for (const std::string& rel : paths) {
    const size_t slash = rel.rfind('/');
    const std::string parent = slash == std::string::npos ? std::string() : rel.substr(0, slash + 1);
    const std::string last = slash == std::string::npos ? rel : rel.substr(slash + 1);
    Move(destination_ + rel, destination_ + parent + Console::FromAnsi(last));
  }
#endif
  relative_.clear();
}

void Utf8Renamer::Move(const std::string& from, const std::string& to) {
#ifndef _WIN32
  struct stat source;
  struct stat target;
  if (from == to || lstat(from.c_str(), &source) != 0) return;  // never written (skipped)
  if (lstat(to.c_str(), &target) != 0) {
    if (rename(from.c_str(), to.c_str()) != 0) warnings_.push_back(from + ": cannot rename to " + to);
    return;
  }
  if (S_ISDIR(source.st_mode) && S_ISDIR(target.st_mode)) {
    // The children are listed before any is moved, so the folder does not change under readdir.
    std::vector<std::string> children;
    if (DIR* dir = opendir(from.c_str())) {
      while (struct dirent* entry = readdir(dir)) {
        if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0)
          children.push_back(entry->d_name);
      }
      closedir(dir);
    }
    for (const std::string& child : children) Move(from + "/" + child, to + "/" + child);
    // Succeeds only if the folder is empty, so a child that could not be moved keeps it.
    rmdir(from.c_str());
    return;
  }
  if (replaceExisting_ && !S_ISDIR(target.st_mode) && !S_ISDIR(source.st_mode)) {
    if (rename(from.c_str(), to.c_str()) != 0) warnings_.push_back(from + ": cannot rename to " + to);
    return;
  }
  // The existing target wins and the newly extracted source is removed, though a source folder
  // only if it is empty.
  warnings_.push_back(to + ": exists, kept (use -y to replace)");
  if (S_ISDIR(source.st_mode)) {
    rmdir(from.c_str());
  } else {
    unlink(from.c_str());
  }
#else
  (void)from;
  (void)to;
#endif
}

}  // namespace tka
