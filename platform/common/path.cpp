/*
 * Takes backslash-separated paths apart, creates folders and files, and matches names. Separators
 * are mostly sought with NextChar and PrevChar, because the second byte of a double-byte character
 * can look like a backslash. Functions that lengthen a path in place rely on the caller's buffer
 * holding kPathSize bytes. CreateForWrite passes the folder part to EnsureFolder, which drops the
 * trailing backslash and lets MakePath create the missing levels from the top down.
 */
#include "platform/path.h"

#include <string.h>

#include "platform/text.h"

namespace tka {

namespace {

// The last character of a non-empty text, found backwards so a trail byte is never taken for a backslash.
const char* LastChar(const char* text, size_t length) { return PrevChar(text, text + length); }

bool HasDoubleBackslash(const char* path) {
  for (const char* p = path; *p != 0; p = NextChar(p)) {
    if (p[0] == '\\' && p[1] == '\\') return true;
  }
  return false;
}

}  // namespace

// An empty path stays empty: a backslash would turn the current folder into the root. Null comes
// back only for a null path or one that already fills the buffer.
char* AddBackslash(char* path) {
  if (path == nullptr) return nullptr;
  size_t length = strlen(path);
  if (length >= kPathSize) return nullptr;
  // 271 characters: the backslash and the NUL would not both fit.
  if (length == 0 || length + 1 >= kPathSize) return path;
  if (*LastChar(path, length) != '\\') {
    path[length] = '\\';
    path[length + 1] = 0;
  }
  return path;
}

char* RemoveBackslash(char* path) {
  if (path == nullptr) return nullptr;
  size_t length = strlen(path);
  // Three characters or fewer are left alone, so "C:\" does not become "C:", the drive's current
  // folder.
  if (length > 3) {
    char* last = const_cast<char*>(LastChar(path, length));
    if (*last == '\\') *last = 0;
  }
  return path;
}

void SlashesToBackslashes(char* text) {
  if (text == nullptr) return;
  // '/' is never a trail byte, so a byte scan is safe.
  for (char* p = text; *p != 0; ++p) {
    if (*p == '/') *p = '\\';
  }
}

// Points into path itself. The last backslash decides, and without one the first colon: "C:f.txt"
// gives "f.txt", and "docs\" gives an empty name.
const char* NamePart(const char* path) {
  if (path == nullptr) return nullptr;
  const char* afterBackslash = nullptr;
  const char* afterColon = nullptr;
  for (const char* p = path; *p != 0; p = NextChar(p)) {
    if (*p == '\\') {
      afterBackslash = p + 1;
    } else if (*p == ':' && afterColon == nullptr) {
      afterColon = p + 1;
    }
  }
  if (afterBackslash != nullptr) return afterBackslash;
  if (afterColon != nullptr) return afterColon;
  return path;
}

char* CopyNamePart(const char* path, char* out, size_t size) {
  if (path == nullptr || out == nullptr) {
    if (out != nullptr && out != path && size > 0) out[0] = 0;
    return nullptr;
  }
  return TextCopy(out, NamePart(path), size);
}

// Keeps the separator at the end: "C:\a\f.txt" gives "C:\a\", and a bare name gives an empty text.
char* CopyFolderPart(const char* path, char* out, size_t size) {
  if (path == nullptr || out == nullptr) {
    if (out != nullptr && out != path && size > 0) out[0] = 0;
    return nullptr;
  }
  if (size == 0) return out;
  size_t length = static_cast<size_t>(NamePart(path) - path);
  if (length > size - 1) length = size - 1;
  // memmove, since out may be path itself.
  memmove(out, path, length);
  out[length] = 0;
  return out;
}

const char* FindExtension(const char* path) {
  if (path == nullptr) return nullptr;
  return strrchr(path, '.');
}

bool ReplaceExtension(char* path, const char* extension) {
  if (path == nullptr) return false;
  if (extension == nullptr) extension = "";
  char* dot = FindExtension(path);
  if (dot != nullptr) {
    size_t offset = static_cast<size_t>(dot - path);
    if (offset < kPathSize) {
      TextCopy(dot, extension, kPathSize - offset);
    } else {
      *dot = 0;
    }
  } else if (*extension != 0) {
    TextAppend(path, extension, kPathSize);
  }
  return true;
}

// Shortens the path in place by one level: "C:\a\b" becomes "C:\a", then "C:\", and then the
// result is false. RootOf relies on that false to end its loop.
bool StripLastComponent(char* path) {
  if (path == nullptr) return false;
  char* p = path;
  if (*p == '\\') {
    ++p;
    if (*p == '\\') ++p;
  }
  char* cut = p;
  while (*p != 0) {
    if (*p == '\\') {
      cut = p;
      p = const_cast<char*>(NextChar(p));
    } else if (*p == ':') {
      cut = p + 1;
      // The backslash after a drive's colon belongs to the root and is kept.
      if (*cut == '\\') ++cut;
      p = cut;
    } else {
      p = const_cast<char*>(NextChar(p));
    }
  }
  if (*cut == 0) return false;
  *cut = 0;
  return true;
}

bool IsRootPath(const char* path) {
  if (path == nullptr || *path == 0) return false;
  if (path[0] == '\\') {
    if (path[1] == 0) return true;
    if (path[1] != '\\') return false;
    int more = 0;
    for (const char* p = path + 2; *p != 0; p = NextChar(p)) {
      if (*p == '\\') ++more;
    }
    // One more backslash separates server and share, so "\\srv\share" is a root and
    // "\\srv\share\x", with two, is not.
    return more <= 1;
  }
  return path[1] == ':' && path[2] == '\\' && path[3] == 0;
}

// Strips levels from a copy until a root is left. A relative path such as "docs\a" runs out first
// and gives false with an empty out.
bool RootOf(const char* path, char* out, size_t size) {
  if (path == nullptr) {
    TextCopy(out, "", size);
    return false;
  }
  char copy[kPathSize];
  TextCopy(copy, path, sizeof(copy));
  while (!IsRootPath(copy)) {
    if (!StripLastComponent(copy)) {
      TextCopy(out, "", size);
      return false;
    }
  }
  TextCopy(out, copy, size);
  return true;
}

char* StripRoot(const char* path, char* out, size_t size) {
  if (path == nullptr) return TextCopy(out, "", size);
  char root[kPathSize];
  // The result can be ignored: without a root the text is empty and the whole path is returned.
  // "C:\a\b" gives "a\b", but "\\srv\share\x" gives "\x", as a share root has no final backslash.
  RootOf(path, root, sizeof(root));
  return TextCopy(out, path + strlen(root), size);
}

// Offset of the k-th backslash, or the text's length when there are fewer: in "C:\a\b", k = 2
// gives 4 and k = 3 gives 6.
size_t NthBackslash(const char* path, int k) {
  if (path == nullptr || k < 1) return 0;
  const char* p = path;
  for (; *p != 0; p = NextChar(p)) {
    if (*p == '\\' && --k <= 0) break;
  }
  return static_cast<size_t>(p - path);
}

bool MakePath(const char* folder) {
  if (folder == nullptr) return false;
  if (IsDirectory(folder)) return true;
  size_t length = strlen(folder);
  // Never create the drive root or the server and share of a UNC path. A relative path has no such
  // prefix, so its first component is created too.
  int k;
  if (HasDoubleBackslash(folder)) {
    // In "\\srv\share\a\b" the fifth backslash ends the prefix "\\srv\share\a", the first folder
    // that may be created.
    k = 5;
  } else if (folder[0] == '\\' || (folder[0] != 0 && folder[1] == ':')) {
    k = 2;
  } else {
    k = 1;
  }
  for (;; ++k) {
    size_t end = NthBackslash(folder, k);
    // A prefix cut to fit the buffer would create a folder of the wrong name.
    if (end >= kPathSize) return false;
    char prefix[kPathSize];
    memcpy(prefix, folder, end);
    prefix[end] = 0;
    // Levels that exist are passed over. When one cannot be made, those created before it remain.
    if (!IsDirectory(prefix) && !MakeDirectory(prefix)) return false;
    if (end >= length) return true;
  }
}

bool EnsureFolder(const char* folder) {
  if (folder == nullptr) return false;
  // No folder part: the file goes into the current folder, which exists.
  if (*folder == 0) return true;
  char copy[kPathSize];
  TextCopy(copy, folder, sizeof(copy));
  RemoveBackslash(copy);
  return MakePath(copy);
}

FileHandle CreateForWrite(const char* path) {
  if (path == nullptr) return InvalidFile();
  char folder[kPathSize];
  CopyFolderPart(path, folder, sizeof(folder));
  if (!EnsureFolder(folder)) return InvalidFile();
  // A link is removed first, so that the data goes into a new file at this path and not into the
  // link's target.
  if (IsSymbolicLink(path)) {
    if (!FileDelete(path)) return InvalidFile();
  } else if (FileExists(path)) {
    ClearAttributes(path);
  }
  return FileOpen(path, "wb");
}

// Tests each prefix that ends before a backslash at offset from or later. With "out\a\b.txt" and
// from 4 that is "out\a" alone; the last component is not tested.
bool PassesThroughLink(const char* path, size_t from) {
  if (path == nullptr) return false;
  size_t length = strlen(path);
  for (const char* p = path + (from < length ? from : length); *p != 0; p = NextChar(p)) {
    if (*p != '\\' || p == path) continue;
    char prefix[kPathSize];
    size_t end = static_cast<size_t>(p - path);
    if (end >= kPathSize) return false;
    memcpy(prefix, path, end);
    prefix[end] = 0;
    if (IsSymbolicLink(prefix)) return true;
  }
  return false;
}

namespace {

uint32_t g_tempState = 0;

// A small generator seeded once from the clock; names only need to differ, not to be unpredictable.
uint32_t NextTempNumber() {
  if (g_tempState == 0) {
    uint64_t now = FileTimeValue(CurrentUtcFileTime());
    // The low bit keeps the state from being 0, which means unseeded here and which xorshift could
    // never leave.
    g_tempState = static_cast<uint32_t>(now ^ (now >> 32)) | 1;
  }
  // xorshift32
  uint32_t x = g_tempState;
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  g_tempState = x;
  return x % 100000000u;  // at most 8 digits
}

}  // namespace

// Only the folder part of folderPath counts, so "C:\tmp\x.tka" and "C:\tmp\" both lead to names in
// C:\tmp. The file is not created, just found absent.
bool MakeTempName(const char* folderPath, const char* extension, char* out, size_t size) {
  char folder[kPathSize];
  CopyFolderPart(folderPath, folder, sizeof(folder));
  AddBackslash(folder);
  char candidate[kPathSize];
  // A folder so long that every candidate is cut to the same existing name must not hang the caller.
  for (int attempt = 0; attempt < 10000; ++attempt) {
    TextFormat(candidate, sizeof(candidate), "%s%u%s", folder, NextTempNumber(),
               extension != nullptr ? extension : "");
    if (!FileExists(candidate)) {
      TextCopy(out, candidate, size);
      return true;
    }
  }
  TextCopy(out, "", size);
  return false;
}

// Compares bytes, with regard to case. The test for "*" and "*.*" is repeated on what is left of
// the pattern, so a closing "*" also matches nothing, and "*.*" matches names without a dot.
bool WildcardMatch(const char* name, const char* pattern) {
  if (name == nullptr || pattern == nullptr) return false;
  for (;;) {
    if (strcmp(pattern, "*.*") == 0 || strcmp(pattern, "*") == 0) return true;
    if (*pattern == 0) return *name == 0;
    if (*pattern == '*') {
      // The character after '*' is taken literally, even another '*'.
      char c = pattern[1];
      for (const char* n = name; *n != 0; ++n) {
        // Each place where c occurs is tried in turn: for "*.txt" and "a.b.txt" the first dot
        // fails on "b.txt" and the second succeeds. pattern + 2 stays within the text, since a
        // lone "*" has returned above.
        if ((*n == c || c == '?') && WildcardMatch(n + 1, pattern + 2)) return true;
      }
      return false;
    }
    if (*name == 0) return false;
    if (*pattern != '?' && *pattern != *name) return false;
    ++name;
    ++pattern;
  }
}

}  // namespace tka
