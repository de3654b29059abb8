// file.h over the ANSI Win32 API, or with UTF-8 paths (Utf8Paths, never in the self-extractor) over the
// wide one: each path is converted to UTF-16 at the call and each name or path handed back to UTF-8.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <stddef.h>
#include <string.h>

#include "platform/file.h"
#include "platform/file_fault.h"
#include "platform/text.h"

namespace tka {

// FindFile lets the system write straight into a FindData, and ListFolder hands the system's
// record to the visitor as one, both by cast. A difference in size or offsets would corrupt memory
// or misread names, so it stops the build instead.
static_assert(sizeof(FindData) == sizeof(WIN32_FIND_DATAA), "FindData mirrors WIN32_FIND_DATAA");
static_assert(offsetof(FindData, name) == offsetof(WIN32_FIND_DATAA, cFileName), "FindData layout");
static_assert(offsetof(FindData, sizeLow) == offsetof(WIN32_FIND_DATAA, nFileSizeLow), "FindData layout");
static_assert(sizeof(FileTime) == sizeof(FILETIME), "FileTime mirrors FILETIME");

namespace {

// For the functions that return 0 on success and an error code otherwise. Call it straight after
// the failing call, before another system call can replace the thread's last error.
uint32_t ErrorCode() {
  DWORD error = GetLastError();
  // A failure must never read as success.
  return error != 0 ? error : ERROR_INVALID_PARAMETER;
}

// A null pointer stays null, which SetFileTime takes as "leave this time as it is"; SetFileTimes
// and SetPathTimes rely on that for times the caller omits.
const FILETIME* AsSystem(const FileTime* t) { return reinterpret_cast<const FILETIME*>(t); }

#ifndef TKA_ANSI_PATHS
// A UTF-8 path as the wide functions take it. Room for paths beyond MAX_PATH, which the system refuses
// itself; false (with the system's error for a bad name) when it is not UTF-8 or longer still.
const size_t kWideSize = 1024;
// out must have room for kWideSize units, so the longest path that converts is 1023 units and the
// terminator. The error set here lets callers report a bad name just like a failed system call.
bool ToWide(const char* path, WCHAR* out) {
  if (path != nullptr && Utf8ToWide(path, reinterpret_cast<uint16_t*>(out), kWideSize)) return true;
  SetLastError(ERROR_INVALID_NAME);
  return false;
}

// False also when the name holds an unpaired surrogate: the U+FFFD put in its place would no
// longer name the same file.
bool FromWide(const WCHAR* wide, char* out, size_t size) {
  return WideToUtf8(reinterpret_cast<const uint16_t*>(wide), lstrlenW(wide), out, size);
}

// A wide find record as FindData; false when the name's UTF-8 form does not fit.
bool FromWideFind(const WIN32_FIND_DATAW& wide, FindData* out) {
  // Fields not assigned below must read as zero, not as leftovers from the caller's stack.
  memset(out, 0, sizeof(*out));
  out->attributes = wide.dwFileAttributes;
  out->creationTime = MakeFileTime((static_cast<uint64_t>(wide.ftCreationTime.dwHighDateTime) << 32) |
                                   wide.ftCreationTime.dwLowDateTime);
  out->lastAccessTime = MakeFileTime((static_cast<uint64_t>(wide.ftLastAccessTime.dwHighDateTime) << 32) |
                                     wide.ftLastAccessTime.dwLowDateTime);
  out->lastWriteTime = MakeFileTime((static_cast<uint64_t>(wide.ftLastWriteTime.dwHighDateTime) << 32) |
                                    wide.ftLastWriteTime.dwLowDateTime);
  out->sizeHigh = wide.nFileSizeHigh;
  out->sizeLow = wide.nFileSizeLow;
  out->reserved0 = wide.dwReserved0;
  // The result is ignored on purpose: the entry is usable without its short name, so only the long
  // name decides success.
  FromWide(wide.cAlternateFileName, out->alternateName, sizeof(out->alternateName));
  return FromWide(wide.cFileName, out->name, sizeof(out->name));
}
#endif

// Judges the length a folder query returned: false (and an empty text) when the path was absent or cut.
bool Returned(DWORD length, char* out, size_t size) {
  // The ANSI calls return the length without the terminator when the text fits, and at least the
  // buffer size when it does not: with 260 bytes, 259 fits and 260 means cut. The wide branches
  // pass a length in UTF-16 units after the UTF-8 form has fitted; that form never has fewer bytes
  // than units, so the test holds for them too.
  if (length == 0 || length >= size) {
    if (out != nullptr && size > 0) out[0] = 0;
    return false;
  }
  return true;
}

}  // namespace

// Only the first letter of mode counts, so "rb" opens as "r" does. 'r', 'a' and 'v' need an
// existing file and keep its contents; 'w' and 'b' create the file or empty an existing one. 'a'
// does not move to the end: like the others it starts at position 0, and the caller seeks.
FileHandle FileOpen(const char* path, const char* mode) {
  if (mode == nullptr) return InvalidFile();
  DWORD access;
  DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
  DWORD disposition;
  switch (mode[0]) {
    case 'r':
      access = GENERIC_READ;
      disposition = OPEN_EXISTING;
      break;
    case 'w':
      access = GENERIC_WRITE;
      // While this handle is open others may read the file but not open it for writing; the open
      // also fails if someone already holds it for writing.
      share = FILE_SHARE_READ;
      disposition = CREATE_ALWAYS;
      break;
    case 'a':
      access = GENERIC_READ | GENERIC_WRITE;
      disposition = OPEN_EXISTING;
      break;
    case 'b':
      access = GENERIC_READ | GENERIC_WRITE;
      disposition = CREATE_ALWAYS;
      break;
    case 'v':
      access = GENERIC_WRITE;
      share = FILE_SHARE_READ;
      disposition = OPEN_EXISTING;
      break;
    default:
      return InvalidFile();
  }
  // The simulated failure comes before CreateFile, so a file that 'w' or 'b' would have emptied
  // keeps its contents. The error code is set as a real failure would set it.
  if (FileFaultsActive() && FaultOpen(path)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return InvalidFile();
  }
  HANDLE file;
#ifndef TKA_ANSI_PATHS
  // The else below governs the CreateFileA statement after the #endif. With TKA_ANSI_PATHS
  // defined, that statement stands alone and runs unconditionally, so nothing may be put between
  // them.
  if (Utf8Paths()) {
    WCHAR wide[kWideSize];
    file = ToWide(path, wide)
               ? CreateFileW(wide, access, share, nullptr, disposition, FILE_ATTRIBUTE_ARCHIVE, nullptr)
               : INVALID_HANDLE_VALUE;
  } else
#endif
    file = CreateFileA(path, access, share, nullptr, disposition, FILE_ATTRIBUTE_ARCHIVE, nullptr);
  if (FileFaultsActive() && file != INVALID_HANDLE_VALUE) NoteOpened(path, file);
  return file;
}

bool FileClose(FileHandle file) {
  // Told before the handle is closed, because the system may give the same handle value to the
  // next file opened.
  if (FileFaultsActive()) NoteClosed(file);
  return CloseHandle(file) != 0;
}

// Returns the new position from the start of the file, or -1. The origin goes to the system
// unchanged, so the Seek constants must equal FILE_BEGIN, FILE_CURRENT and FILE_END.
int64_t FileSeek(FileHandle file, int64_t distance, int origin) {
  if (origin < SeekBegin || origin > SeekEnd) return -1;
  // The shift keeps the sign, so a move backwards works: -1 becomes high -1 and low 0xFFFFFFFF. On
  // return high holds the upper half of the new position; high 1 and low 5 make 4294967301.
  LONG high = static_cast<LONG>(distance >> 32);
  // A low part of all ones is a valid position; only the error code tells a failure.
  SetLastError(NO_ERROR);
  DWORD low = SetFilePointer(file, static_cast<LONG>(static_cast<uint32_t>(distance)), &high,
                             static_cast<DWORD>(origin));
  if (low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) return -1;
  return static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32) | low);
}

int64_t FileSize(FileHandle file) {
  DWORD high = 0;
  // A file of 4294967295 bytes has a low half equal to INVALID_FILE_SIZE. Clearing the error first
  // keeps a stale code from turning that size into a failure.
  SetLastError(NO_ERROR);
  DWORD low = GetFileSize(file, &high);
  if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) return -1;
  return static_cast<int64_t>((static_cast<uint64_t>(high) << 32) | low);
}

// Returns the bytes read, which may be fewer than count and are 0 at the end of the file;
// kReadFailed alone means an error.
uint32_t FileRead(FileHandle file, void* buffer, uint32_t count) {
  FileFault fault = kNoFault;
  if (FileFaultsActive()) count = FaultTransfer(false, file, count, &fault);
  if (fault == kReadError) {
    SetLastError(ERROR_READ_FAULT);
    return kReadFailed;
  }
  DWORD done = 0;
  if (!ReadFile(file, buffer, count, &done, nullptr)) return kReadFailed;
  return done;
}

// Failure is kReadFailed here too. A smaller number than count can come back without an error, so
// callers compare the result with what they asked for.
uint32_t FileWrite(FileHandle file, const void* buffer, uint32_t count) {
  FileFault fault = kNoFault;
  if (FileFaultsActive()) count = FaultTransfer(true, file, count, &fault);
  DWORD done = 0;
  if (!WriteFile(file, buffer, count, &done, nullptr)) return kReadFailed;
  // The count FaultTransfer left is written before the failure is reported, as on a real disk that
  // fills up part-way through a write.
  if (fault == kDiskFull) {
    SetLastError(ERROR_DISK_FULL);
    return kReadFailed;
  }
  return done;
}

bool FileDelete(const char* path) {
#ifndef TKA_ANSI_PATHS
  if (Utf8Paths()) {
    WCHAR wide[kWideSize];
    return ToWide(path, wide) && DeleteFileW(wide) != 0;
  }
#endif
  return DeleteFileA(path) != 0;
}

uint32_t GetAttributes(const char* path) {
#ifndef TKA_ANSI_PATHS
  if (Utf8Paths()) {
    WCHAR wide[kWideSize];
    if (!ToWide(path, wide)) return kInvalidAttributes;
    return GetFileAttributesW(wide);
  }
#endif
  return GetFileAttributesA(path);
}

uint32_t SetAttributes(const char* path, uint32_t attrs) {
#ifndef TKA_ANSI_PATHS
  if (Utf8Paths()) {
    WCHAR wide[kWideSize];
    // The && binds tighter than the ?:, so a failed conversion and a failed system call both end
    // in ErrorCode().
    return ToWide(path, wide) && SetFileAttributesW(wide, attrs) ? 0 : ErrorCode();
  }
#endif
  return SetFileAttributesA(path, attrs) ? 0 : ErrorCode();
}

// An existing target file is replaced. Copying is not allowed as a fallback, so a move to another
// volume fails.
bool FileMove(const char* from, const char* to) {
#ifndef TKA_ANSI_PATHS
  if (Utf8Paths()) {
    WCHAR wideFrom[kWideSize];
    WCHAR wideTo[kWideSize];
    return ToWide(from, wideFrom) && ToWide(to, wideTo) &&
           MoveFileExW(wideFrom, wideTo, MOVEFILE_REPLACE_EXISTING) != 0;
  }
#endif
  return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING) != 0;
}

uint32_t SetFileDosTime(FileHandle file, uint16_t dosDate, uint16_t dosTime) {
  FILETIME local;
  FILETIME utc;
  // DOS stamps are local time, while the file system takes UTC, hence the two conversions. The
  // chain stops at the first failure, so ErrorCode() tells of that step. All three times of the
  // file get the same value; date 0x0021 with time 0 is 1 January 1980, midnight local time.
  if (!DosDateTimeToFileTime(dosDate, dosTime, &local) || !LocalFileTimeToFileTime(&local, &utc) ||
      !SetFileTime(file, &utc, &utc, &utc)) {
    return ErrorCode();
  }
  return 0;
}

uint32_t SetFileTimes(FileHandle file, const FileTime* creation, const FileTime* access,
                      const FileTime* write) {
  return SetFileTime(file, AsSystem(creation), AsSystem(access), AsSystem(write)) ? 0 : ErrorCode();
}

// A path with wildcards yields its first match. The search handle is needed for one record only
// and must be closed with FindClose, not CloseHandle.
bool FindFile(const char* path, FindData* out) {
  if (path == nullptr || out == nullptr) return false;
#ifndef TKA_ANSI_PATHS
  if (Utf8Paths()) {
    WCHAR wide[kWideSize];
    WIN32_FIND_DATAW data;
    if (!ToWide(path, wide)) return false;
    HANDLE search = FindFirstFileW(wide, &data);
    if (search == INVALID_HANDLE_VALUE) return false;
    FindClose(search);
    return FromWideFind(data, out);
  }
#endif
  HANDLE search = FindFirstFileA(path, reinterpret_cast<WIN32_FIND_DATAA*>(out));
  if (search == INVALID_HANDLE_VALUE) return false;
  FindClose(search);
  return true;
}

bool GetHandleIdentity(FileHandle file, FileIdentity* out) {
  BY_HANDLE_FILE_INFORMATION info;
  if (out == nullptr || !GetFileInformationByHandle(file, &info)) return false;
  out->volume = info.dwVolumeSerialNumber;
  // Equal volume and index mean the same file, however the two paths were spelled. High 2 and low
  // 5 give 0x200000005.
  out->index = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return true;
}

bool GetFileIdentity(const char* path, FileIdentity* out) {
  if (path == nullptr || out == nullptr) return false;
  // No access asked and every sharing allowed: this opens files in use (the running program, an open
  // archive) and folders, and never changes them. The system resolves the name as any open would.
  const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  HANDLE file;
#ifndef TKA_ANSI_PATHS
  if (Utf8Paths()) {
    WCHAR wide[kWideSize];
    // Without FILE_FLAG_BACKUP_SEMANTICS the system refuses to open a folder.
    file = ToWide(path, wide)
               ? CreateFileW(wide, 0, share, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)
               : INVALID_HANDLE_VALUE;
  } else
#endif
    file = CreateFileA(path, 0, share, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const bool known = GetHandleIdentity(file, out);
  CloseHandle(file);
  return known;
}

bool IsSymbolicLink(const char*) { return false; }

// Creates only the last folder of the path: the parent must exist, and a folder already there
// gives false.
bool MakeDirectory(const char* path) {
#ifndef TKA_ANSI_PATHS
  if (Utf8Paths()) {
    WCHAR wide[kWideSize];
    return ToWide(path, wide) && CreateDirectoryW(wide, nullptr) != 0;
  }
#endif
  return CreateDirectoryA(path, nullptr) != 0;
}

bool RemoveFolder(const char* path) {
#ifndef TKA_ANSI_PATHS
  if (Utf8Paths()) {
    WCHAR wide[kWideSize];
    return ToWide(path, wide) && RemoveDirectoryW(wide) != 0;
  }
#endif
  return RemoveDirectoryA(path) != 0;
}

// Visits the entries in the order the system returns them. True means the folder could be listed,
// even when the visitor stopped early by returning false.
bool ListFolder(const char* folder, FolderVisitor visit, void* user) {
  if (folder == nullptr || visit == nullptr) return false;
  char pattern[MAX_PATH + 4];
  size_t length = TextLength(folder);
  // The three bytes are for a backslash, the '*' and the terminator, so with 264 bytes the longest
  // folder is 261.
  if (length + 3 > sizeof(pattern)) return false;
  TextCopy(pattern, folder, sizeof(pattern));
  // PrevChar steps over a whole character, since in double-byte code pages a second byte can equal
  // a backslash. "C:\a" becomes "C:\a\*"; "C:" becomes "C:*", the current folder of that drive,
  // and an empty text becomes "*", the current folder.
  if (length > 0 && *PrevChar(pattern, pattern + length) != '\\' && pattern[length - 1] != ':') {
    TextAppend(pattern, "\\", sizeof(pattern));
  }
  TextAppend(pattern, "*", sizeof(pattern));
#ifndef TKA_ANSI_PATHS
  if (Utf8Paths()) {
    WCHAR wide[kWideSize];
    WIN32_FIND_DATAW data;
    if (!ToWide(pattern, wide)) return false;
    HANDLE search = FindFirstFileW(wide, &data);
    // Nothing matching is an empty listing and counts as success, as in a drive root without
    // entries. A folder that does not exist gives another error and so false.
    if (search == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
    do {
      const WCHAR* name = data.cFileName;
      // In a do-while loop continue goes to the condition, so the next record is still fetched.
      if (name[0] == L'.' && (name[1] == 0 || (name[1] == L'.' && name[2] == 0))) continue;
      FindData entry;
      // A name whose UTF-8 form outgrows the record cannot be named by any path here: left out.
      if (!FromWideFind(data, &entry)) continue;
      if (!visit(user, entry)) break;
    } while (FindNextFileW(search, &data));
    FindClose(search);
    return true;
  }
#endif
  WIN32_FIND_DATAA data;
  HANDLE search = FindFirstFileA(pattern, &data);
  if (search == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
  do {
    const char* name = data.cFileName;
    if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
    // The visitor sees the search record itself, which the next FindNextFileA overwrites; it must
    // copy what it wants to keep.
    if (!visit(user, *reinterpret_cast<const FindData*>(&data))) break;
  } while (FindNextFileA(search, &data));
  FindClose(search);
  return true;
}

bool DosTimeToFileTime(uint16_t dosDate, uint16_t dosTime, FileTime* local) {
  return local != nullptr && DosDateTimeToFileTime(dosDate, dosTime, reinterpret_cast<FILETIME*>(local));
}

// The outputs are written only on success. DOS stamps begin in 1980 and count in steps of two
// seconds, so earlier times fail and odd seconds are not kept.
bool FileTimeToDosTime(FileTime local, uint16_t* dosDate, uint16_t* dosTime) {
  WORD date;
  WORD time;
  if (dosDate == nullptr || dosTime == nullptr || !FileTimeToDosDateTime(AsSystem(&local), &date, &time)) {
    return false;
  }
  *dosDate = date;
  *dosTime = time;
  return true;
}

// The system applies the time-zone offset in force now, not the one on the converted date; the
// same holds for UtcFileTimeToLocal.
bool LocalFileTimeToUtc(FileTime local, FileTime* utc) {
  return utc != nullptr && LocalFileTimeToFileTime(AsSystem(&local), reinterpret_cast<FILETIME*>(utc));
}

bool UtcFileTimeToLocal(FileTime utc, FileTime* local) {
  return local != nullptr && FileTimeToLocalFileTime(AsSystem(&utc), reinterpret_cast<FILETIME*>(local));
}

FileTime CurrentUtcFileTime() {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  return MakeFileTime((static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime);
}

bool GetTempFolder(char* out, size_t size) {
  if (out == nullptr || size == 0) return false;
#ifndef TKA_ANSI_PATHS
  if (Utf8Paths()) {
    WCHAR wide[kWideSize];
    const DWORD length = GetTempPathW(kWideSize, wide);
    // Each failure is turned into length 0, so Returned also empties a path that FromWide had to
    // cut.
    return Returned(length < kWideSize && length > 0 && FromWide(wide, out, size) ? length : 0, out, size);
  }
#endif
  return Returned(GetTempPathA(static_cast<DWORD>(size), out), out, size);
}

bool GetCurrentFolder(char* out, size_t size) {
  if (out == nullptr || size == 0) return false;
#ifndef TKA_ANSI_PATHS
  if (Utf8Paths()) {
    WCHAR wide[kWideSize];
    const DWORD length = GetCurrentDirectoryW(kWideSize, wide);
    return Returned(length < kWideSize && length > 0 && FromWide(wide, out, size) ? length : 0, out, size);
  }
#endif
  return Returned(GetCurrentDirectoryA(static_cast<DWORD>(size), out), out, size);
}

// The current folder belongs to the whole process, so this changes how relative paths resolve in
// every thread.
bool SetCurrentFolder(const char* path) {
#ifndef TKA_ANSI_PATHS
  if (Utf8Paths()) {
    WCHAR wide[kWideSize];
    return ToWide(path, wide) && SetCurrentDirectoryW(wide) != 0;
  }
#endif
  return SetCurrentDirectoryA(path) != 0;
}

bool GetProgramPath(char* out, size_t size) {
  if (out == nullptr || size == 0) return false;
#ifndef TKA_ANSI_PATHS
  if (Utf8Paths()) {
    WCHAR wide[kWideSize];
    const DWORD length = GetModuleFileNameW(nullptr, wide, kWideSize);
    return Returned(length < kWideSize && length > 0 && FromWide(wide, out, size) ? length : 0, out, size);
  }
#endif
  // The system fills the whole buffer, unterminated on old versions, when the path does not fit.
  DWORD length = GetModuleFileNameA(nullptr, out, static_cast<DWORD>(size));
  if (length >= size) out[size - 1] = 0;
  return Returned(length, out, size);
}

uint32_t SetPathTimes(const char* path, const FileTime* creation, const FileTime* access, const FileTime* write) {
  // Backup semantics open folders; a reparse point (a link) is opened itself.
  HANDLE file = CreateFileA(path, FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                            nullptr);
  if (file == INVALID_HANDLE_VALUE) return ErrorCode();
  const bool ok = SetFileTime(file, AsSystem(creation), AsSystem(access), AsSystem(write)) != 0;
  // The code is taken before CloseHandle, which could replace the last error.
  const uint32_t code = ok ? 0 : ErrorCode();
  CloseHandle(file);
  return code;
}

}  // namespace tka
