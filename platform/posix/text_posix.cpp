// The system-dependent text helpers outside Windows: the ANSI code page is Windows-1252 (one byte per
// character) and the OEM code page is 850.
#include "platform/text.h"

#include "platform/common/codepage.h"

namespace tka {

// At the terminator it returns p itself, so a scan that steps once too often stays inside the
// text.
const char* NextChar(const char* p) { return *p != 0 ? p + 1 : p; }

const char* PrevChar(const char* start, const char* p) { return p > start ? p - 1 : start; }

void TextUpper(char* text) {
  if (text == nullptr) return;
  // The uint8_t cast keeps bytes from 0x80 up from turning negative where char is signed.
  for (char* p = text; *p != 0; ++p) *p = static_cast<char>(Cp1252Upper(static_cast<uint8_t>(*p)));
}

int TextCompareNoCase(const char* a, const char* b) {
  const uint8_t* x = reinterpret_cast<const uint8_t*>(a != nullptr ? a : "");
  const uint8_t* y = reinterpret_cast<const uint8_t*>(b != nullptr ? b : "");
  for (;; ++x, ++y) {
    int cx = Cp1252Upper(*x);
    int cy = Cp1252Upper(*y);
    if (cx != cy) return cx < cy ? -1 : 1;
    // Reached only with cx equal to cy, so a zero here means both texts ended together.
    if (cx == 0) return 0;
  }
}

size_t OemToAnsi(const char* src, size_t srcLength, char* dst, size_t size) {
  if (dst == nullptr || size == 0) return 0;
  size_t n = 0;
  // One index serves both buffers because each byte yields one byte; n + 1 < size reserves the
  // terminator, so size 4 takes at most 3 characters.
  for (; src != nullptr && n < srcLength && n + 1 < size; ++n) {
    uint8_t c = '?';
    if (!UnicodeToCp1252(Cp850ToUnicode(static_cast<uint8_t>(src[n])), &c)) c = '?';
    dst[n] = static_cast<char>(c);
  }
  dst[n] = 0;
  return n;
}

size_t WideToAnsi(const uint16_t* src, size_t srcUnits, char* dst, size_t size) {
  if (dst == nullptr || size == 0) return 0;
  size_t n = 0;
  for (size_t i = 0; src != nullptr && i < srcUnits && n + 1 < size; ++i) {
    uint32_t u = src[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < srcUnits && src[i + 1] >= 0xDC00 && src[i + 1] <= 0xDFFF) {
      // A surrogate pair becomes one code point and so one output byte: D83D DE00 gives 0x10000 +
      // 0xF400 + 0x200 = 0x1F600.
      u = 0x10000 + ((u - 0xD800) << 10) + (src[i + 1] - 0xDC00);
      ++i;
    }
    uint8_t c = '?';
    if (!UnicodeToCp1252(u, &c)) c = '?';
    dst[n++] = static_cast<char>(c);
  }
  dst[n] = 0;
  return n;
}

}  // namespace tka
