// file.h over POSIX. The core speaks Windows-1252 backslash paths; they become UTF-8 "/" paths only here,
// at the system calls, and names and paths handed back to the core (listings, temp, current and program
// folders) come as Windows-1252 with backslashes. With UTF-8 paths (Utf8Paths) only the separators change.
#include "platform/file.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "platform/common/codepage.h"
#include "platform/file_fault.h"
#include "platform/path.h"
#include "platform/text.h"

static_assert(sizeof(off_t) == 8, "64-bit file offsets required");
// File times run to 2107 (DOS) and beyond (exact times): a 32-bit time_t ends in 2038. 32-bit builds
// define _TIME_BITS=64.
static_assert(sizeof(time_t) == 8, "64-bit time_t required");

namespace tka {

namespace {

const uint64_t kTicksPerSecond = 10000000;
const int64_t kEpochDifference = 11644473600;  // seconds from 1601-01-01 to 1970-01-01

// Handles carry fd + 1, so a zeroed handle never refers to standard input.
int Descriptor(FileHandle file) { return static_cast<int>(reinterpret_cast<intptr_t>(file)) - 1; }
FileHandle HandleOf(int fd) { return reinterpret_cast<FileHandle>(static_cast<intptr_t>(fd) + 1); }

// A core path that carries the system's own spelling after kSystemPathPrefix, or null.
const char* SystemSpelling(const char* path) {
  const size_t prefix = sizeof(kSystemPathPrefix) - 1;
  return path != nullptr && strncmp(path, kSystemPathPrefix, prefix) == 0 ? path + prefix : nullptr;
}

// The one way a core path (ANSI, backslashes) reaches the system: each Windows-1252 character becomes
// its UTF-8 form and each "\" a "/"; a system spelling is taken as it stands. The first length bytes
// only; out holds PATH_MAX bytes, enough for the UTF-8 form of any 271-character core path.
bool SystemPath(const char* path, size_t length, char* out) {
  if (path == nullptr) {
    errno = EINVAL;
    return false;
  }
  size_t n = 0;
  if (const char* system = SystemSpelling(path)) {
    for (size_t i = static_cast<size_t>(system - path); i < length && path[i] != 0; ++i) {
      if (n + 1 >= PATH_MAX) {
        errno = ENAMETOOLONG;
        return false;
      }
      out[n++] = path[i];
    }
    out[n] = 0;
    return true;
  }
  const bool utf8 = Utf8Paths();
  for (size_t i = 0; i < length && path[i] != 0; ++i) {
    if (utf8) {
      if (n + 1 >= PATH_MAX) {
        errno = ENAMETOOLONG;
        return false;
      }
      out[n++] = path[i] == '\\' ? '/' : path[i];
      continue;
    }
    uint32_t u = path[i] == '\\' ? '/' : Cp1252ToUnicode(static_cast<uint8_t>(path[i]));
    char bytes[3];
    size_t count;
    if (u < 0x80) {
      bytes[0] = static_cast<char>(u);
      count = 1;
    } else if (u < 0x800) {
      bytes[0] = static_cast<char>(0xC0 | (u >> 6));
      bytes[1] = static_cast<char>(0x80 | (u & 0x3F));
      count = 2;
    } else {
      bytes[0] = static_cast<char>(0xE0 | (u >> 12));
      bytes[1] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
      bytes[2] = static_cast<char>(0x80 | (u & 0x3F));
      count = 3;
    }
    if (n + count >= PATH_MAX) {
      errno = ENAMETOOLONG;
      return false;
    }
    memcpy(out + n, bytes, count);
    n += count;
  }
  out[n] = 0;
  return true;
}

bool SystemPath(const char* path, char* out) { return SystemPath(path, static_cast<size_t>(-1), out); }

// A system path handed back to the core: Windows-1252 with backslashes. False (out empty) when the
// path does not fit or has a character the code page lacks: a path with '?' in it would name
// something else.
bool CorePath(const char* path, char* out, size_t size) {
  if (out == nullptr || size == 0) return false;
  if (Utf8Paths()) {
    if (strlen(path) >= size) {
      out[0] = 0;
      return false;
    }
    strcpy(out, path);
  } else if (!Utf8ToAnsi(path, out, size)) {
    out[0] = 0;
    return false;
  }
  for (char* p = out; *p != 0; ++p) {
    if (*p == '/') *p = '\\';
  }
  return true;
}

uint32_t ErrorCode() { return errno != 0 ? static_cast<uint32_t>(errno) : static_cast<uint32_t>(EIO); }

FileTime FromTimespec(const struct timespec& t) {
  int64_t seconds = static_cast<int64_t>(t.tv_sec) + kEpochDifference;
  if (seconds < 0) return MakeFileTime(0);
  return MakeFileTime(static_cast<uint64_t>(seconds) * kTicksPerSecond + static_cast<uint64_t>(t.tv_nsec) / 100);
}

struct timespec ToTimespec(FileTime t) {
  uint64_t value = FileTimeValue(t);
  struct timespec result;
  result.tv_sec = static_cast<time_t>(static_cast<int64_t>(value / kTicksPerSecond) - kEpochDifference);
  result.tv_nsec = static_cast<long>((value % kTicksPerSecond) * 100);
  return result;
}

uint32_t AttributesOf(const struct stat& st) {
  // Folders never report read-only: on Windows that bit does not stop files being added to a folder,
  // so it is not mapped onto a folder's write permission either.
  if (S_ISDIR(st.st_mode)) return kAttrDirectory;
  uint32_t attributes = kAttrArchive;
  if ((st.st_mode & S_IWUSR) == 0) attributes |= kAttrReadOnly;
  return attributes;
}

// name: the core's own (ANSI) name when systemName is false, else a name as the system lists it (UTF-8),
// converted here; one the code page cannot hold keeps '?' in place of what does not convert and is
// marked with kNameNotAnsi.
void FillFindData(const struct stat& st, const char* name, bool systemName, FindData* out) {
  memset(out, 0, sizeof(*out));
  out->attributes = AttributesOf(st);
  // No settable creation time here: the modification time stands in for it.
  out->creationTime = FromTimespec(st.st_mtim);
  out->lastAccessTime = FromTimespec(st.st_atim);
  out->lastWriteTime = FromTimespec(st.st_mtim);
  uint64_t size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size);
  out->sizeHigh = static_cast<uint32_t>(size >> 32);
  out->sizeLow = static_cast<uint32_t>(size);
  if (!systemName || Utf8Paths()) {
    TextCopy(out->name, name, sizeof(out->name));
  } else if (!Utf8ToAnsi(name, out->name, sizeof(out->name))) {
    out->reserved1 = kNameNotAnsi;
  }
}

bool HasWildcards(const char* name) { return strchr(name, '*') != nullptr || strchr(name, '?') != nullptr; }

// Civil date <-> days since 1970-01-01 (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  unsigned yoe = static_cast<unsigned>(y - era * 400);
  unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int64_t* year, unsigned* month, unsigned* day) {
  z += 719468;
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  unsigned doe = static_cast<unsigned>(z - era * 146097);
  unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  unsigned mp = (5 * doy + 2) / 153;
  *day = doy - (153 * mp + 2) / 5 + 1;
  *month = mp < 10 ? mp + 3 : mp - 9;
  *year = static_cast<int64_t>(yoe) + era * 400 + (*month <= 2);
}

// Splits a FILETIME into whole seconds since 1970 (floor) and the remaining ticks.
void SplitFileTime(FileTime t, int64_t* seconds, uint64_t* ticks) {
  uint64_t value = FileTimeValue(t);
  *seconds = static_cast<int64_t>(value / kTicksPerSecond) - kEpochDifference;
  *ticks = value % kTicksPerSecond;
}

bool JoinFileTime(int64_t seconds, uint64_t ticks, FileTime* out) {
  int64_t since1601 = seconds + kEpochDifference;
  if (since1601 < 0) return false;
  *out = MakeFileTime(static_cast<uint64_t>(since1601) * kTicksPerSecond + ticks);
  return true;
}

int DaysInMonth(int64_t year, unsigned month) {
  static const unsigned char kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0)) return 29;
  return kDays[month - 1];
}

}  // namespace

FileHandle FileOpen(const char* path, const char* mode) {
  if (mode == nullptr) return InvalidFile();
  int flags;
  switch (mode[0]) {
    case 'r': flags = O_RDONLY; break;
    case 'w': flags = O_WRONLY | O_CREAT | O_TRUNC; break;
    case 'a': flags = O_RDWR; break;
    case 'b': flags = O_RDWR | O_CREAT | O_TRUNC; break;
    case 'v': flags = O_WRONLY; break;
    default: return InvalidFile();
  }
  if (FileFaultsActive() && FaultOpen(path)) {
    errno = ENOENT;
    return InvalidFile();
  }
  char system[PATH_MAX];
  if (!SystemPath(path, system)) return InvalidFile();
  int fd = open(system, flags | O_CLOEXEC, 0666);
  if (fd < 0) return InvalidFile();
  // Opening a folder as a file fails on Windows; keep it so.
  struct stat st;
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    close(fd);
    errno = EISDIR;
    return InvalidFile();
  }
  if (FileFaultsActive()) NoteOpened(path, HandleOf(fd));
  return HandleOf(fd);
}

bool FileClose(FileHandle file) {
  if (FileFaultsActive()) NoteClosed(file);
  return close(Descriptor(file)) == 0;
}

int64_t FileSeek(FileHandle file, int64_t distance, int origin) {
  int whence;
  switch (origin) {
    case SeekBegin: whence = SEEK_SET; break;
    case SeekCurrent: whence = SEEK_CUR; break;
    case SeekEnd: whence = SEEK_END; break;
    default: return -1;
  }
  off_t position = lseek(Descriptor(file), static_cast<off_t>(distance), whence);
  return position < 0 ? -1 : static_cast<int64_t>(position);
}

int64_t FileSize(FileHandle file) {
  struct stat st;
  if (fstat(Descriptor(file), &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

uint32_t FileRead(FileHandle file, void* buffer, uint32_t count) {
  // Like ReadFile on a disk file: the whole count unless the end comes first.
  FileFault fault = kNoFault;
  if (FileFaultsActive()) count = FaultTransfer(false, file, count, &fault);
  if (fault == kReadError) {
    errno = EIO;
    return kReadFailed;
  }
  char* p = static_cast<char*>(buffer);
  uint32_t done = 0;
  while (done < count) {
    ssize_t n = read(Descriptor(file), p + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return done > 0 ? done : kReadFailed;
    }
    if (n == 0) break;
    done += static_cast<uint32_t>(n);
  }
  return done;
}

uint32_t FileWrite(FileHandle file, const void* buffer, uint32_t count) {
  FileFault fault = kNoFault;
  if (FileFaultsActive()) count = FaultTransfer(true, file, count, &fault);
  const char* p = static_cast<const char*>(buffer);
  uint32_t done = 0;
  while (done < count) {
    ssize_t n = write(Descriptor(file), p + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return kReadFailed;
    }
    if (n == 0) return kReadFailed;
    done += static_cast<uint32_t>(n);
  }
  if (fault == kDiskFull) {
    errno = ENOSPC;
    return kReadFailed;
  }
  return done;
}

bool FileDelete(const char* path) {
  char system[PATH_MAX];
  return SystemPath(path, system) && unlink(system) == 0;
}

uint32_t GetAttributes(const char* path) {
  char system[PATH_MAX];
  struct stat st;
  if (!SystemPath(path, system) || stat(system, &st) != 0) return kInvalidAttributes;
  return AttributesOf(st);
}

uint32_t SetAttributes(const char* path, uint32_t attrs) {
  char system[PATH_MAX];
  struct stat st;
  if (!SystemPath(path, system) || stat(system, &st) != 0) return ErrorCode();
  if (S_ISDIR(st.st_mode)) return 0;
  mode_t mode = st.st_mode & 07777;
  mode_t wanted = mode;
  if (attrs & kAttrReadOnly) {
    wanted &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
  } else {
    wanted |= S_IWUSR;
  }
  if (wanted != mode && chmod(system, wanted) != 0) return ErrorCode();
  return 0;
}

uint32_t SetFileDosTime(FileHandle file, uint16_t dosDate, uint16_t dosTime) {
  FileTime local;
  FileTime utc;
  if (!DosTimeToFileTime(dosDate, dosTime, &local) || !LocalFileTimeToUtc(local, &utc)) return EINVAL;
  return SetFileTimes(file, &utc, &utc, &utc);
}

uint32_t SetFileTimes(FileHandle file, const FileTime* creation, const FileTime* access,
                      const FileTime* write) {
  // The creation time cannot be set here; FindFile reports the write time in its place.
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1] = times[0];
  if (access != nullptr) times[0] = ToTimespec(*access);
  if (write != nullptr) times[1] = ToTimespec(*write);
  if (access == nullptr && write == nullptr) return 0;
  return futimens(Descriptor(file), times) == 0 ? 0 : ErrorCode();
}

bool FindFile(const char* path, FindData* out) {
  if (path == nullptr || out == nullptr) return false;
  struct stat st;
  if (const char* system = SystemSpelling(path)) {
    const char* slash = strrchr(system, '/');
    const char* name = slash != nullptr ? slash + 1 : system;
    if (*name == 0 || stat(system, &st) != 0) return false;
    FillFindData(st, name, true, out);
    return true;
  }
  const char* name = NamePart(path);
  if (*name == 0) return false;
  if (!HasWildcards(name)) {
    // Exact names are looked up as the file system spells them.
    char system[PATH_MAX];
    if (!SystemPath(path, system) || stat(system, &st) != 0) return false;
    FillFindData(st, name, false, out);
    return true;
  }
  // Wildcards: scan the folder, matching without regard to case as the Windows system does.
  char folder[PATH_MAX];
  if (!SystemPath(path, static_cast<size_t>(name - path), folder)) return false;
  const size_t folderLength = strlen(folder);
  char pattern[kPathSize];
  TextCopy(pattern, name, sizeof(pattern));
  TextUpper(pattern);
  DIR* dir = opendir(folderLength == 0 ? "." : folder);
  if (dir == nullptr) return false;
  bool found = false;
  while (struct dirent* entry = readdir(dir)) {
    if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) continue;
    char upper[kPathSize];
    if (Utf8Paths()) {
      TextCopy(upper, entry->d_name, sizeof(upper));
    } else {
      Utf8ToAnsi(entry->d_name, upper, sizeof(upper));
    }
    TextUpper(upper);
    if (!WildcardMatch(upper, pattern)) continue;
    char full[PATH_MAX];
    if (folderLength + strlen(entry->d_name) + 1 > sizeof(full)) continue;
    memcpy(full, folder, folderLength);
    strcpy(full + folderLength, entry->d_name);
    if (stat(full, &st) != 0 && lstat(full, &st) != 0) continue;
    FillFindData(st, entry->d_name, true, out);
    found = true;
    break;
  }
  closedir(dir);
  return found;
}

bool GetFileIdentity(const char* path, FileIdentity* out) {
  char system[PATH_MAX];
  struct stat st;
  if (out == nullptr || !SystemPath(path, system) || lstat(system, &st) != 0) return false;
  out->volume = static_cast<uint64_t>(st.st_dev);
  out->index = static_cast<uint64_t>(st.st_ino);
  return true;
}

bool GetHandleIdentity(FileHandle file, FileIdentity* out) {
  struct stat st;
  if (out == nullptr || fstat(Descriptor(file), &st) != 0) return false;
  out->volume = static_cast<uint64_t>(st.st_dev);
  out->index = static_cast<uint64_t>(st.st_ino);
  return true;
}

bool IsSymbolicLink(const char* path) {
  char system[PATH_MAX];
  struct stat st;
  return SystemPath(path, system) && lstat(system, &st) == 0 && S_ISLNK(st.st_mode);
}

bool MakeDirectory(const char* path) {
  char system[PATH_MAX];
  return SystemPath(path, system) && mkdir(system, 0777) == 0;
}

bool FileMove(const char* from, const char* to) {
  char systemFrom[PATH_MAX];
  char systemTo[PATH_MAX];
  return SystemPath(from, systemFrom) && SystemPath(to, systemTo) && rename(systemFrom, systemTo) == 0;
}

bool RemoveFolder(const char* path) {
  char system[PATH_MAX];
  return SystemPath(path, system) && rmdir(system) == 0;
}

bool ListFolder(const char* folder, FolderVisitor visit, void* user) {
  if (visit == nullptr) return false;
  struct Forward {
    FolderVisitor visit;
    void* user;
    static bool Call(void* forward, const char*, const FindData& entry) {
      const Forward* f = static_cast<const Forward*>(forward);
      return f->visit(f->user, entry);
    }
  } forward{visit, user};
  return ListSystemFolder(folder, Forward::Call, &forward);
}

bool ListSystemFolder(const char* folder, SystemFolderVisitor visit, void* user) {
  char system[PATH_MAX];
  if (visit == nullptr || !SystemPath(folder, system)) return false;
  size_t length = strlen(system);
  if (length == 0) {
    strcpy(system, ".");
    length = 1;
  }
  DIR* dir = opendir(system);
  if (dir == nullptr) return false;
  if (system[length - 1] != '/') {
    system[length++] = '/';
    system[length] = 0;
  }
  while (struct dirent* entry = readdir(dir)) {
    if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) continue;
    size_t nameLength = strlen(entry->d_name);
    if (length + nameLength + 1 > sizeof(system)) continue;
    memcpy(system + length, entry->d_name, nameLength + 1);
    // lstat: a link to a folder is listed as a file, so walks never loop.
    struct stat st;
    if (lstat(system, &st) != 0) continue;
    FindData data;
    FillFindData(st, entry->d_name, true, &data);
    if (!visit(user, entry->d_name, data)) break;
  }
  closedir(dir);
  return true;
}

bool DosTimeToFileTime(uint16_t dosDate, uint16_t dosTime, FileTime* local) {
  int64_t year = 1980 + (dosDate >> 9);
  unsigned month = (dosDate >> 5) & 0x0F;
  unsigned day = dosDate & 0x1F;
  unsigned hour = dosTime >> 11;
  unsigned minute = (dosTime >> 5) & 0x3F;
  unsigned second = (dosTime & 0x1F) * 2;
  if (local == nullptr || month < 1 || month > 12 || day < 1 || static_cast<int>(day) > DaysInMonth(year, month) ||
      hour > 23 || minute > 59 || second > 59) {
    return false;
  }
  int64_t seconds = DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
  return JoinFileTime(seconds, 0, local);
}

bool FileTimeToDosTime(FileTime local, uint16_t* dosDate, uint16_t* dosTime) {
  int64_t seconds;
  uint64_t ticks;
  SplitFileTime(local, &seconds, &ticks);
  int64_t days = seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
  int64_t rest = seconds - days * 86400;
  int64_t year;
  unsigned month;
  unsigned day;
  CivilFromDays(days, &year, &month, &day);
  if (year < 1980 || year > 2107 || dosDate == nullptr || dosTime == nullptr) return false;
  *dosDate = static_cast<uint16_t>(((year - 1980) << 9) | (month << 5) | day);
  *dosTime = static_cast<uint16_t>(((rest / 3600) << 11) | (((rest / 60) % 60) << 5) | ((rest % 60) / 2));
  return true;
}

bool LocalFileTimeToUtc(FileTime local, FileTime* utc) {
  // The zone's rules at that date, daylight saving included (mktime decides).
  int64_t seconds;
  uint64_t ticks;
  SplitFileTime(local, &seconds, &ticks);
  int64_t days = seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
  int64_t rest = seconds - days * 86400;
  int64_t year;
  unsigned month;
  unsigned day;
  CivilFromDays(days, &year, &month, &day);
  if (utc == nullptr || year < 1601 || year > 30000) return false;
  struct tm fields;
  memset(&fields, 0, sizeof(fields));
  fields.tm_year = static_cast<int>(year - 1900);
  fields.tm_mon = static_cast<int>(month - 1);
  fields.tm_mday = static_cast<int>(day);
  fields.tm_hour = static_cast<int>(rest / 3600);
  fields.tm_min = static_cast<int>((rest / 60) % 60);
  fields.tm_sec = static_cast<int>(rest % 60);
  fields.tm_isdst = -1;
  fields.tm_wday = -1;  // stays -1 only when mktime fails
  time_t result = mktime(&fields);
  if (result == static_cast<time_t>(-1) && fields.tm_wday == -1) return false;
  return JoinFileTime(static_cast<int64_t>(result), ticks, utc);
}

bool UtcFileTimeToLocal(FileTime utc, FileTime* local) {
  int64_t seconds;
  uint64_t ticks;
  SplitFileTime(utc, &seconds, &ticks);
  time_t t = static_cast<time_t>(seconds);
  struct tm fields;
  if (local == nullptr || localtime_r(&t, &fields) == nullptr) return false;
  int64_t localSeconds = DaysFromCivil(static_cast<int64_t>(fields.tm_year) + 1900,
                                       static_cast<unsigned>(fields.tm_mon + 1),
                                       static_cast<unsigned>(fields.tm_mday)) *
                             86400 +
                         fields.tm_hour * 3600 + fields.tm_min * 60 + fields.tm_sec;
  return JoinFileTime(localSeconds, ticks, local);
}

FileTime CurrentUtcFileTime() {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return FromTimespec(now);
}

bool GetTempFolder(char* out, size_t size) {
  const char* folder = getenv("TMPDIR");
  char check[PATH_MAX];
  // A TMPDIR the core could not name (not absolute, too long, not Windows-1252) gives way to /tmp.
  if (folder == nullptr || folder[0] != '/' || strlen(folder) + 2 > PATH_MAX ||
      (!Utf8Paths() && !Utf8ToAnsi(folder, check, sizeof(check)))) {
    folder = "/tmp";
  }
  char system[PATH_MAX];
  strcpy(system, folder);
  size_t length = strlen(system);
  if (system[length - 1] != '/') strcpy(system + length, "/");
  return CorePath(system, out, size);
}

bool GetCurrentFolder(char* out, size_t size) {
  char system[PATH_MAX];
  if (getcwd(system, sizeof(system)) == nullptr) {
    if (out != nullptr && size > 0) out[0] = 0;
    return false;
  }
  return CorePath(system, out, size);
}

bool SetCurrentFolder(const char* path) {
  char system[PATH_MAX];
  return SystemPath(path, system) && chdir(system) == 0;
}

bool GetProgramPath(char* out, size_t size) {
  char system[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", system, sizeof(system) - 1);
  if (n <= 0) {
    if (out != nullptr && size > 0) out[0] = 0;
    return false;
  }
  system[n] = 0;
  return CorePath(system, out, size);
}

uint32_t SetPathTimes(const char* path, const FileTime* creation, const FileTime* access, const FileTime* write) {
  (void)creation;  // cannot be set here, as with SetFileTimes
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1] = times[0];
  if (access != nullptr) times[0] = ToTimespec(*access);
  if (write != nullptr) times[1] = ToTimespec(*write);
  char system[PATH_MAX];
  if (!SystemPath(path, system)) return ErrorCode();
  return utimensat(AT_FDCWD, system, times, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : ErrorCode();
}

bool GetUnixStatus(const char* path, bool follow, UnixStatus* out) {
  char system[PATH_MAX];
  struct stat st;
  if (out == nullptr || !SystemPath(path, system)) return false;
  if ((follow ? stat(system, &st) : lstat(system, &st)) != 0) return false;
  out->mode = static_cast<uint32_t>(st.st_mode);
  out->size = static_cast<uint64_t>(st.st_size);
  out->lastAccessTime = FromTimespec(st.st_atim);
  out->lastWriteTime = FromTimespec(st.st_mtim);
  out->identity.volume = static_cast<uint64_t>(st.st_dev);
  out->identity.index = static_cast<uint64_t>(st.st_ino);
  return true;
}

int64_t ReadLinkTarget(const char* path, char* out, size_t size) {
  char system[PATH_MAX];
  if (out == nullptr || !SystemPath(path, system)) return -1;
  const ssize_t n = readlink(system, out, size);
  // A target that fills the buffer may have been cut.
  if (n < 0 || static_cast<size_t>(n) >= size) return -1;
  return static_cast<int64_t>(n);
}

bool MakeSymbolicLink(const char* target, size_t length, const char* path) {
  char system[PATH_MAX];
  if (target == nullptr || length >= PATH_MAX || memchr(target, 0, length) != nullptr || !SystemPath(path, system)) {
    return false;
  }
  char text[PATH_MAX];
  memcpy(text, target, length);
  text[length] = 0;
  return symlink(text, system) == 0;
}

bool SetUnixMode(const char* path, uint32_t mode) {
  char system[PATH_MAX];
  if (!SystemPath(path, system)) return false;
  const mode_t bits = static_cast<mode_t>(mode & 07777);
  // Through a descriptor opened without following a link: what is changed is what was checked.
  const int fd = open(system, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) {
    struct stat st;
    const bool ok = fstat(fd, &st) == 0 && (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) && fchmod(fd, bits) == 0;
    close(fd);
    return ok;
  }
  if (errno != EACCES) return false;  // ELOOP: a link
  // Not readable (a mode set before): the name is checked, then changed.
  struct stat st;
  if (lstat(system, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) return false;
  return chmod(system, bits) == 0;
}

}  // namespace tka
