// File and folder primitives shared by the stub, the reader and the tools.
//
// Dependencies: none beyond <stdint.h>/<stddef.h>.
// Interface: one-letter open modes, 64-bit positions, -1 (or the invalid handle) on failure; nothing throws.
//
// Two implementations stand behind this header:
//  - win32/file_win32.cpp over the ANSI Win32 API;
//  - posix/file_posix.cpp, so the whole core also runs natively on Linux. There the core still speaks
//    Windows-1252 backslash paths; the layer turns every "\" into "/" when it calls the system, and the
//    folders it reports (temporary, current, program) come back with backslashes ("\tmp\"). Handles
//    carry the descriptor + 1, so a zeroed handle is never standard input. Mapping of Win32 notions:
//      names              -> the system's names are UTF-8. With UTF-8 paths (Utf8Paths, below) paths and
//                            names are the system's bytes and only the separators change. With ANSI
//                            paths, every path handed to the system is converted
//                            from Windows-1252 to UTF-8 (each of the 256 bytes has a form; the five
//                            bytes 1252 leaves unassigned become the C1 controls of the same value):
//                            "Gr\xFC\xDFe.txt" is "Gr\xC3\xBC\xC3\x9Fe.txt" on disk. Names and paths
//                            read back are converted from UTF-8 to Windows-1252. A listed name that is
//                            not valid UTF-8 or holds a character 1252 lacks is still reported by
//                            ListFolder and FindFile, with '?' for each such character or bad byte and
//                            reserved1 = kNameNotAnsi: that name does not lead back to it, its
//                            system name does (see below). A folder of the process that cannot be converted is
//                            reported as unknown (false). A path's UTF-8 form may be longer than its
//                            271 characters; the system's own limit (PATH_MAX) applies to it.
//      read-only (0x01)   files: set = all write permission bits removed; cleared = owner write added;
//                         reported when the owner has no write permission. Folders: neither set nor
//                         reported (on Windows it does not stop files being added, here it would).
//      hidden (0x02), system (0x04), normal (0x80) -> accepted and ignored when set, never reported;
//      directory (0x10)   <-> the file type (S_ISDIR); never settable;
//      archive (0x20)     -> reported for everything that is not a folder;
//      file times         -> access and write = atime and mtime, set to the nanosecond with futimens;
//                            creation cannot be set and is reported as the write time.
//      local time         -> the zone's rules at the date in question (mktime/localtime_r), whereas
//                            Windows applies the bias in force now.
//      sharing modes      -> not enforced; opening a folder as a file fails, as on Windows.
//      FindFile           -> a name without wildcards is looked up as it stands (case-sensitive, as the
//                            file system is); wildcards in the last component are matched with
//                            WildcardMatch after upper-casing both sides (case-insensitive, as on
//                            Windows; "*.*" matches names without a dot). "." and ".." are never
//                            returned; the first match is whichever the folder lists first.
//      ListFolder         -> lstat: a symbolic link is listed as itself, so walks never loop.
//      system names       -> a core path that begins with kSystemPathPrefix ("\\?\", as Windows
//                            spells a path it must not parse) holds after it a path as the system
//                            spells it: its bytes, "/" separated, reach the system unconverted, and
//                            FindFile takes its last component as it stands (no wildcards). With
//                            ListSystemFolder, which gives each entry's own name beside its FindData,
//                            this reaches the names Windows-1252 cannot hold.
#ifndef TKA_PLATFORM_FILE_H
#define TKA_PLATFORM_FILE_H

#include <stddef.h>
#include <stdint.h>

namespace tka {

typedef void* FileHandle;
// All bits set, as the system's invalid handle value.
inline FileHandle InvalidFile() { return reinterpret_cast<FileHandle>(~static_cast<uintptr_t>(0)); }

enum SeekOrigin { SeekBegin = 0, SeekCurrent = 1, SeekEnd = 2 };

// Win32 attribute bits used throughout the system.
enum : uint32_t {
  kAttrReadOnly = 0x01,
  kAttrHidden = 0x02,
  kAttrSystem = 0x04,
  kAttrDirectory = 0x10,
  kAttrArchive = 0x20,
  kAttrNormal = 0x80,
  kInvalidAttributes = 0xFFFFFFFFu,
};

const uint32_t kReadFailed = 0xFFFFFFFFu;  // FileRead/FileWrite failure value

// A FILETIME: 100-ns intervals since 1601-01-01, split as the system stores it.
struct FileTime {
  uint32_t low;
  uint32_t high;
};
inline uint64_t FileTimeValue(FileTime t) { return (static_cast<uint64_t>(t.high) << 32) | t.low; }
inline FileTime MakeFileTime(uint64_t v) {
  FileTime t;
  t.low = static_cast<uint32_t>(v);
  t.high = static_cast<uint32_t>(v >> 32);
  return t;
}

// FindData::reserved1 of a name the system holds but Windows-1252 cannot (POSIX only; never set on
// Windows, whose ANSI interface does its own conversion).
const uint32_t kNameNotAnsi = 0x3F3F3F3Fu;

// Same layout as the system's ANSI find-data record (WIN32_FIND_DATAA, 320 bytes).
struct FindData {
  uint32_t attributes;
  FileTime creationTime;
  FileTime lastAccessTime;
  FileTime lastWriteTime;
  uint32_t sizeHigh;
  uint32_t sizeLow;
  uint32_t reserved0;
  uint32_t reserved1;  // kNameNotAnsi: name holds '?' for what the code page lacks (see above)
  char name[260];
  char alternateName[14];
};

FileHandle FileOpen(const char* path, const char* mode);
bool FileClose(FileHandle file);
int64_t FileSeek(FileHandle file, int64_t distance, int origin);
int64_t FileSize(FileHandle file);
int64_t FileTell(FileHandle file);
uint32_t FileRead(FileHandle file, void* buffer, uint32_t count);         // 0 at end, kReadFailed on error
// Reads until count bytes are in or the file ends or fails: the count read (fewer tells which, not why).
uint32_t FileReadUpTo(FileHandle file, void* buffer, uint32_t count);
uint32_t FileWrite(FileHandle file, const void* buffer, uint32_t count);  // kReadFailed on error
bool FileDelete(const char* path);

uint32_t GetAttributes(const char* path);                 // kInvalidAttributes when unreadable
uint32_t SetAttributes(const char* path, uint32_t attrs);  // 0 or the system's error code
uint32_t ClearAttributes(const char* path);                // archive attribute alone
// DOS date/time taken as local time; creation, access and write all get that instant.
uint32_t SetFileDosTime(FileHandle file, uint16_t dosDate, uint16_t dosTime);
// Times in UTC; a null pointer leaves that time as it is. 0 or the system's error code.
uint32_t SetFileTimes(FileHandle file, const FileTime* creation, const FileTime* access,
                      const FileTime* write);

// Which file a path or an open handle refers to: the volume and the file's index on it (Windows), the
// device and inode (POSIX). Two spellings name the same file exactly when their identities are equal,
// whatever the text says (letter case, trailing dots, short names, hard links).
struct FileIdentity {
  uint64_t volume;
  uint64_t index;
};
inline bool SameFile(const FileIdentity& a, const FileIdentity& b) {
  return a.volume == b.volume && a.index == b.index;
}
// False when nothing is there. POSIX: a symbolic link is a file of its own and is not followed.
bool GetFileIdentity(const char* path, FileIdentity* out);
bool GetHandleIdentity(FileHandle file, FileIdentity* out);
// Whether the path's last component is a symbolic link itself (never followed). Always false on Windows.
bool IsSymbolicLink(const char* path);

bool FindFile(const char* path, FindData* out);
bool FileExists(const char* path);
bool IsDirectory(const char* path);
bool MakeDirectory(const char* path);
bool RemoveFolder(const char* path);     // empty folders only; for tools and tests

// Calls visit for every entry of a folder except "." and ".."; stops early when visit returns false.
// False when the folder cannot be read.
typedef bool (*FolderVisitor)(void* user, const FindData& entry);
bool ListFolder(const char* folder, FolderVisitor visit, void* user);

#ifndef _WIN32
const char kSystemPathPrefix[] = "\\\\?\\";
// ListFolder with each entry's name as the system holds it (bytes as on disk) beside its FindData.
typedef bool (*SystemFolderVisitor)(void* user, const char* systemName, const FindData& entry);
bool ListSystemFolder(const char* folder, SystemFolderVisitor visit, void* user);
#endif

// The encoding of paths. The self-extractor's paths are ANSI throughout, as the system's ANSI functions
// take them (TKA_ANSI_PATHS: the switch below does not exist there). The tools switch to UTF-8 paths once
// at start, before any other call: then every path the layer takes or gives is UTF-8 (Windows converts to
// and from UTF-16 and calls the wide functions; POSIX hands the bytes to the system as they are), names
// in FindData are UTF-8, and paths may hold any character. Names inside archives stay Windows-1252:
// NameToPath and PathToName are the one place where the two meet.
#ifdef TKA_ANSI_PATHS
inline bool Utf8Paths() { return false; }
#else
bool Utf8Paths();
void SetUtf8Paths(bool utf8);
#endif
// An entry name (Windows-1252) as a path component; false when out (terminated) had to be cut.
bool NameToPath(const char* name, char* out, size_t size);
// A name as a path spells it as an entry name (Windows-1252); false when the code page lacks one of its
// characters (written as '?'), the UTF-8 is malformed, or out had to be cut.
bool PathToName(const char* path, char* out, size_t size);
// Renames a file, replacing one of the new name; for the tools.
bool FileMove(const char* from, const char* to);

// Time conversions with the system's rules (local time zone and daylight saving included).
bool DosTimeToFileTime(uint16_t dosDate, uint16_t dosTime, FileTime* local);
bool FileTimeToDosTime(FileTime local, uint16_t* dosDate, uint16_t* dosTime);
bool LocalFileTimeToUtc(FileTime local, FileTime* utc);
bool UtcFileTimeToLocal(FileTime utc, FileTime* local);
FileTime CurrentUtcFileTime();

// Folders of the running process. Each writes an ANSI path into out (bounded, terminated) and returns
// false when the system cannot tell.
bool GetTempFolder(char* out, size_t size);     // with a trailing backslash
bool GetCurrentFolder(char* out, size_t size);  // no trailing backslash
bool SetCurrentFolder(const char* path);
bool GetProgramPath(char* out, size_t size);    // the running program's file

// The times of a file or folder named by its path, for what cannot be opened as a file (folders, links):
// UTC, a null pointer leaves that time as it is; a symbolic link is changed itself, never followed.
// 0 or the system's error code.
uint32_t SetPathTimes(const char* path, const FileTime* creation, const FileTime* access, const FileTime* write);

#ifndef _WIN32
// Unix file modes and symbolic links, which Windows archives do not describe.
struct UnixStatus {
  uint32_t mode;           // st_mode: the permission bits and the file type (0170000: 0100000 a file,
                           // 0040000 a folder, 0120000 a symbolic link, as on every Unix system)
  uint64_t size;           // a link's: its target's length
  FileTime lastAccessTime;  // UTC
  FileTime lastWriteTime;
  FileIdentity identity;
};
// What path names; a symbolic link itself unless follow. False when nothing is there.
bool GetUnixStatus(const char* path, bool follow, UnixStatus* out);
// A symbolic link's target as the system holds it, bytes not terminated: their count, or -1 when path is
// not a link or the target needs more than size bytes.
int64_t ReadLinkTarget(const char* path, char* out, size_t size);
// A new symbolic link at path leading to target (length bytes, no NUL among them); false when anything
// is at path already.
bool MakeSymbolicLink(const char* target, size_t length, const char* path);
// The permission bits (mode & 07777) of a file or folder. A symbolic link is never followed: false.
bool SetUnixMode(const char* path, uint32_t mode);
#endif

}  // namespace tka

#endif
