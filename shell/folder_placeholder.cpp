/*
 * Turns a destination that begins with a %Name% token into a real path. ExpandFolderPlaceholder
 * finds the token in a table and gives its folder number to ResolveFolder, which asks the shell
 * first and falls back to registry values and the system's directory calls. The rest of the
 * destination is then joined to that folder. Nothing is kept between calls: results go into the
 * caller's buffers.
 */
#include "shell/folder_placeholder.h"

#include <shlobj.h>

#include <string.h>

#include "platform/file.h"
#include "platform/path.h"
#include "platform/text.h"

namespace tka {

namespace {

// text includes both percent signs, since its length is what gets skipped in the destination;
// folder goes to ResolveFolder unchanged.
struct Placeholder {
  const char* text;
  int folder;
};

// Tried in this order; the first that begins the destination wins.
const Placeholder kPlaceholders[] = {
    {"%Programs%", CSIDL_PROGRAM_FILES},      {"%CommonFiles%", CSIDL_PROGRAM_FILES_COMMON},
    {"%AppData%", CSIDL_APPDATA},             {"%LocalAppData%", CSIDL_LOCAL_APPDATA},
    {"%Documents%", CSIDL_PERSONAL},          {"%System%", CSIDL_SYSTEM},
    {"%Windows%", CSIDL_WINDOWS},             {"%Temp%", kTempFolderNumber},
};

const char kMachineKey[] = "Software\\Microsoft\\Windows\\CurrentVersion";
// Its value "Personal" names the documents folder.
const char kUserKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

// Writes out only on success, so after a failure ResolveFolder goes on with an out that is still
// empty.
bool FromShell(int folder, char* out, size_t size) {
  IMalloc* allocator = nullptr;
  if (SHGetMalloc(&allocator) != S_OK || allocator == nullptr) return false;
  LPITEMIDLIST items = nullptr;
  char path[MAX_PATH + 1] = "";
  bool found = false;
  if (SHGetSpecialFolderLocation(nullptr, folder, &items) == S_OK && items != nullptr) {
    found = SHGetPathFromIDListA(items, path) != FALSE;
  }
  // The item list belongs to the shell's allocator, so it is freed there, before that allocator is
  // released, even when it had no file system path.
  if (items != nullptr) allocator->Free(items);
  allocator->Release();
  if (found) TextCopy(out, path, size);
  return found;
}

}  // namespace

bool ReadRegistryText(HKEY root, const char* key, const char* value, const char* defaultText, char* out,
                      size_t size) {
  if (out == nullptr || size == 0) return false;
  out[0] = 0;
  if (key == nullptr) return false;
  HKEY handle;
  bool read = false;
  if (RegOpenKeyExA(root, key, 0, KEY_QUERY_VALUE, &handle) == ERROR_SUCCESS) {
    DWORD length = 0;
    // Only asks whether the value exists; the length is then replaced by the room in out, less one
    // byte for the terminator.
    if (RegQueryValueExA(handle, value, nullptr, nullptr, nullptr, &length) == ERROR_SUCCESS) {
      length = static_cast<DWORD>(size - 1);
      read = RegQueryValueExA(handle, value, nullptr, nullptr, reinterpret_cast<BYTE*>(out), &length) ==
             ERROR_SUCCESS;
      // Registry text may be stored without its terminator: 16 bytes read into a 261-byte buffer
      // put the zero at out[16].
      out[read && length < size ? length : size - 1] = 0;
    }
    RegCloseKey(handle);
  }
  if (!read && defaultText != nullptr) TextCopy(out, defaultText, size);
  return read;
}

bool ResolveFolder(int folder, char* out, size_t size) {
  // Not a CSIDL number, so it must be caught before the shell is asked.
  if (folder == kTempFolderNumber) return GetTempFolder(out, size);
  if (out == nullptr || size == 0) return false;
  out[0] = 0;
  if (FromShell(folder, out, size)) return true;
  // Default for the registry fallbacks: when a value cannot be read, the folder becomes the
  // Windows directory.
  char windows[MAX_PATH + 1] = "";
  GetWindowsDirectoryA(windows, sizeof windows);
  char text[MAX_PATH + 1];
  switch (folder) {
    case CSIDL_PROGRAM_FILES:
    case CSIDL_PROGRAM_FILES_COMMON:
      ReadRegistryText(HKEY_LOCAL_MACHINE, kMachineKey,
                       folder == CSIDL_PROGRAM_FILES ? "ProgramFilesDir" : "CommonFilesDir", windows, text,
                       sizeof text);
      TextCopy(out, text, size);
      return true;
    case CSIDL_APPDATA:
    case CSIDL_LOCAL_APPDATA:
    case CSIDL_PERSONAL: {
      const char* name = folder == CSIDL_APPDATA ? "AppData"
                         : folder == CSIDL_LOCAL_APPDATA ? "Local AppData" : "Personal";
      ReadRegistryText(HKEY_CURRENT_USER, kUserKey, name, windows, text, sizeof text);
      TextCopy(out, text, size);
      return true;
    }
    case CSIDL_SYSTEM:
      GetSystemDirectoryA(text, sizeof text);
      TextCopy(out, text, size);
      return out[0] != 0;
    case CSIDL_WINDOWS:
      TextCopy(out, windows, size);
      return out[0] != 0;
    default:
      return false;
  }
}

bool ExpandFolderPlaceholder(const char* text, char* out) {
  if (text[0] == 0) return true;
  char upper[kPathSize];
  // Both sides are compared in upper case, so "%appdata%\Tool" matches; only copies change, and
  // the rest keeps its case.
  TextCopy(upper, text, sizeof upper);
  TextUpper(upper);
  const Placeholder* match = nullptr;
  for (const Placeholder& p : kPlaceholders) {
    char name[32];
    TextCopy(name, p.text, sizeof name);
    TextUpper(name);
    if (strncmp(upper, name, TextLength(name)) == 0) {
      match = &p;
      break;
    }
  }
  if (match == nullptr) {
    if (out != text) TextCopy(out, text, kPathSize);
    return true;
  }
  char folder[kPathSize];
  if (!ResolveFolder(match->folder, folder, sizeof folder)) return false;
  // With "%Windows%\App" the token's 9 characters and the backslash are skipped, leaving "App".
  const char* rest = text + TextLength(match->text);
  while (*rest == '\\') ++rest;
  AddBackslash(folder);
  TextAppend(folder, rest, sizeof folder);
  // Built in a local buffer first, because out may be the same buffer as text.
  TextCopy(out, folder, kPathSize);
  return true;
}

}  // namespace tka
