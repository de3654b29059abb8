// Entry names as stored -> names safe to put below a destination folder.
//
// After ProcessEntryName a name has no drive or UNC root, no leading separator, no ".." part and no
// character Windows refuses in a file name (after its first character), so appending it to a folder
// never leaves that folder.
#include <string.h>

#include "archive/tka_archive.h"
#include "platform/path.h"
#include "platform/text.h"

namespace tka {

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

void DeleteChars(char* at, size_t count) { memmove(at, at + count, strlen(at + count) + 1); }

bool IsRefusedChar(unsigned char c) {
  return (c >= 1 && c <= 31) || c == '"' || c == '*' || c == '<' || c == '>' || c == '?' || c == '|';
}

char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Whether text (length bytes) is `upper` in any letter case.
bool IsAsciiWord(const char* text, size_t length, const char* upper) {
  if (strlen(upper) != length) return false;
  for (size_t i = 0; i < length; ++i) {
    if (AsciiUpper(text[i]) != upper[i]) return false;
  }
  return true;
}

bool Put(char* out, size_t size, size_t* n, char c) {
  if (*n + 1 >= size) return false;
  out[(*n)++] = c;
  return true;
}

}  // namespace

bool IsDeviceName(const char* component, size_t length) {
  if (component == nullptr) return false;
  // Windows judges the part before the first dot (or colon), without the spaces that end it: "nul",
  // "NUL.txt", "Nul .tar.gz" and "nul..." are all the device.
  size_t base = 0;
  while (base < length && component[base] != '.' && component[base] != ':') ++base;
  while (base > 0 && component[base - 1] == ' ') --base;
  static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  for (const char* device : kDevices) {
    if (IsAsciiWord(component, base, device)) return true;
  }
  if (base != 4 || !(IsAsciiWord(component, 3, "COM") || IsAsciiWord(component, 3, "LPT"))) return false;
  // The digits 1-9 and the superscripts one, two and three of Windows-1252.
  unsigned char digit = static_cast<unsigned char>(component[3]);
  return (digit >= '1' && digit <= '9') || digit == 0xB9 || digit == 0xB2 || digit == 0xB3;
}

bool MapDeviceNames(const char* name, char* out, size_t size) {
  if (out == nullptr || size == 0) return false;
  size_t n = 0;
  bool fits = name != nullptr;
  for (const char* p = name != nullptr ? name : ""; *p != 0 && fits;) {
    const char* end = p;
    while (*end != 0 && *end != '\\') end = NextChar(end);
    if (IsDeviceName(p, static_cast<size_t>(end - p))) fits = Put(out, size, &n, '_');
    while (p < end && fits) fits = Put(out, size, &n, *p++);
    if (*end == '\\' && fits) {
      fits = Put(out, size, &n, '\\');
      p = end + 1;
    }
  }
  out[n] = 0;
  return fits;
}

bool WindowsCanCreate(const char* name) {
  if (name == nullptr) return false;
  const char* start = name;
  for (const char* p = name;; p = NextChar(p)) {
    if (*p == ':') return false;
    if (*p == '\\' || *p == 0) {
      // A component that ends in a dot or a space would lose them: Windows drops both.
      if (p > start && (p[-1] == '.' || p[-1] == ' ')) return false;
      if (*p == 0) return true;
      start = p + 1;
    }
  }
}

void ReplaceInvalidNameChars(char* text) {
  if (text == nullptr || text[0] == 0) return;
  // Refused characters are all ASCII and never trail bytes, so a byte scan is enough.
  for (char* p = text + 1; *p != 0; ++p) {
    if (IsRefusedChar(static_cast<unsigned char>(*p))) *p = '_';
  }
}

void CleanEntryName(char* name) {
  // a. ".." parts: "..\" goes as a whole, ".." after a separator (or at the start) loses its dots; the
  // search then resumes where the search that found them started.
  size_t from = 0;
  for (;;) {
    char* dots = strstr(name + from, "..");
    if (dots == nullptr) break;
    size_t at = static_cast<size_t>(dots - name);
    if (IsSeparator(dots[2])) {
      DeleteChars(dots, 3);
    } else if (at == 0 || IsSeparator(dots[-1])) {
      DeleteChars(dots, 2);
    } else {
      from = at + 2;
    }
  }
  // b, c.
  while (name[0] == '.' && IsSeparator(name[1])) DeleteChars(name, 2);
  while (IsSeparator(name[0])) DeleteChars(name, 1);
  // d.
  ReplaceInvalidNameChars(name);
  // e.
  name[kNameBufferSize - 1] = 0;
}

void ProcessEntryName(const char* raw, uint32_t length, bool oemText, bool folder, bool keepAbsolutePaths,
                      char* out) {
  char work[kNameBufferSize];
  if (length > kMaxStoredNameLength) length = kMaxStoredNameLength;
  memset(work, 0, sizeof(work));
  memcpy(work, raw, length);
  // A NUL inside the stored bytes ends the name, as it would for any text function.
  if (oemText) {
    char converted[kNameBufferSize];
    OemToAnsi(work, strlen(work), converted, sizeof(converted));
    TextCopy(work, converted, sizeof(work));
  }
  if (folder) AddBackslash(work);
  if (!keepAbsolutePaths) {
    bool unc = work[0] == '\\' && work[1] == '\\';
    bool drive = work[0] != 0 && work[1] == ':' && work[2] == '\\';
    if (unc || drive) {
      char stripped[kNameBufferSize];
      StripRoot(work, stripped, sizeof(stripped));
      TextCopy(work, stripped, sizeof(work));
    }
  }
  SlashesToBackslashes(work);
  CleanEntryName(work);
  TextCopy(out, work, kNameBufferSize);
}

}  // namespace tka
