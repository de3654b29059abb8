// The system-dependent text helpers over the Windows tables of the ANSI and OEM code pages. With UTF-8 paths
// (the tools) texts are UTF-8 paths or Windows-1252 names, whatever the system's code page: both are
// stepped byte by byte (no UTF-8 byte is a separator) and upper-cased with the 1252 rules.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "platform/common/codepage.h"
#include "platform/file.h"
#include "platform/text.h"

namespace tka {

const char* NextChar(const char* p) {
  if (Utf8Paths()) return *p != 0 ? p + 1 : p;
  return CharNextA(p);
}

const char* PrevChar(const char* start, const char* p) {
  if (Utf8Paths()) return p > start ? p - 1 : start;
  return CharPrevA(start, p);
}

void TextUpper(char* text) {
  if (text == nullptr) return;
  if (Utf8Paths()) {
    for (char* p = text; *p != 0; ++p) *p = static_cast<char>(Cp1252Upper(static_cast<uint8_t>(*p)));
    return;
  }
  CharUpperA(text);
}

int TextCompareNoCase(const char* a, const char* b) {
  if (Utf8Paths()) {
    const uint8_t* x = reinterpret_cast<const uint8_t*>(a != nullptr ? a : "");
    const uint8_t* y = reinterpret_cast<const uint8_t*>(b != nullptr ? b : "");
    for (;; ++x, ++y) {
      const int cx = Cp1252Upper(*x);
      const int cy = Cp1252Upper(*y);
      if (cx != cy) return cx < cy ? -1 : 1;
      if (cx == 0) return 0;
    }
  }
  return lstrcmpiA(a, b);
}

size_t OemToAnsi(const char* src, size_t srcLength, char* dst, size_t size) {
  if (dst == nullptr || size == 0) return 0;
  size_t n = src != nullptr ? srcLength : 0;
  if (n > size - 1) n = size - 1;
  if (n > 0) OemToCharBuffA(src, dst, static_cast<DWORD>(n));
  dst[n] = 0;
  return n;
}

size_t WideToAnsi(const uint16_t* src, size_t srcUnits, char* dst, size_t size) {
  if (dst == nullptr || size == 0) return 0;
  const WCHAR* wide = reinterpret_cast<const WCHAR*>(src);
  int units = src != nullptr ? static_cast<int>(srcUnits > 0x7FFFFFFF ? 0x7FFFFFFF : srcUnits) : 0;
  int room = static_cast<int>(size - 1 > 0x7FFFFFFF ? 0x7FFFFFFF : size - 1);
  // Missing characters become '?' rather than a look-alike ("best fit" could turn one into a separator).
  const DWORD flags = WC_NO_BEST_FIT_CHARS;
  int written = 0;
  while (units > 0) {
    written = WideCharToMultiByte(CP_ACP, flags, wide, units, dst, room, nullptr, nullptr);
    if (written > 0 || GetLastError() != ERROR_INSUFFICIENT_BUFFER) break;
    // Too long: keep the longest head that fits, never cutting a surrogate pair.
    int needed = WideCharToMultiByte(CP_ACP, flags, wide, units, nullptr, 0, nullptr, nullptr);
    int shorter = needed > room ? static_cast<int>(static_cast<int64_t>(units) * room / needed) : units - 1;
    if (shorter >= units) shorter = units - 1;
    if (shorter > 0 && wide[shorter - 1] >= 0xD800 && wide[shorter - 1] <= 0xDBFF) --shorter;
    units = shorter;
  }
  if (written < 0) written = 0;
  dst[written] = 0;
  return static_cast<size_t>(written);
}

}  // namespace tka
