// Path texts: ANSI strings in 272-byte buffers, backslash separated, with the exact split, join, root and
// wildcard rules the reader and the stub rely on. Path operations never allocate; every output is bounded
// and terminated. Scans step with NextChar/PrevChar so double-byte characters are never split.
#ifndef TKA_PLATFORM_PATH_H
#define TKA_PLATFORM_PATH_H

#include <stddef.h>

#include "platform/file.h"

namespace tka {

const size_t kPathSize = 272;  // at most 271 characters

char* AddBackslash(char* path);     // nothing for null or a text of 272+ characters
char* RemoveBackslash(char* path);  // keeps the backslash of "C:\"
void SlashesToBackslashes(char* text);
const char* NamePart(const char* path);
inline char* NamePart(char* path) { return const_cast<char*>(NamePart(static_cast<const char*>(path))); }
char* CopyNamePart(const char* path, char* out, size_t size);
char* CopyFolderPart(const char* path, char* out, size_t size);  // path and out may be the same buffer
const char* FindExtension(const char* path);
inline char* FindExtension(char* path) {
  return const_cast<char*>(FindExtension(static_cast<const char*>(path)));
}
bool ReplaceExtension(char* path, const char* extension);  // path buffer holds 272 bytes
bool StripLastComponent(char* path);
bool IsRootPath(const char* path);
bool RootOf(const char* path, char* out, size_t size);
char* StripRoot(const char* path, char* out, size_t size);
size_t NthBackslash(const char* path, int k);
bool MakePath(const char* folder);
bool EnsureFolder(const char* folder);
// Whether a folder named on path after its first `from` characters is a symbolic link: each prefix that
// ends before a backslash at or after `from` is looked at (a trailing backslash makes the last component
// one of them). Folders that do not exist yet are no links.
bool PassesThroughLink(const char* path, size_t from);
// Creates or truncates a file for writing; a symbolic link in its place is replaced, never written through.
FileHandle CreateForWrite(const char* path);
bool MakeTempName(const char* folderPath, const char* extension, char* out, size_t size);
bool WildcardMatch(const char* name, const char* pattern);  // bytes compared exactly

}  // namespace tka

#endif
