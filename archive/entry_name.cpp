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

}  // namespace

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
