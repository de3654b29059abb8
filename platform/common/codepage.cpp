/*
 * Converts text between Windows-1252, UTF-8 and UTF-16, and maps code page 850 bytes to Unicode,
 * with the code point as the common middle form. The string converters stop before a character
 * that does not fit whole and end their output with a NUL. Three of them return false when
 * something was replaced or cut; AnsiToUtf8 returns only a length, which its caller can compare
 * with AnsiUtf8Length. The tables are constant and nothing is kept between calls.
 */
#include "platform/common/codepage.h"

#include <stddef.h>
#include <string.h>

#include "platform/text.h"

namespace tka {

namespace {

// Bytes 0x80..0x9F of Windows-1252; 0xA0..0xFF are Latin-1 unchanged.
const uint16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Bytes 0x80..0xFF of code page 850.
const uint16_t kCp850High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00F8, 0x00A3, 0x00D8, 0x00D7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x00AE, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x00C1, 0x00C2, 0x00C0,
    0x00A9, 0x2563, 0x2551, 0x2557, 0x255D, 0x00A2, 0x00A5, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x00E3, 0x00C3,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x00A4,
    0x00F0, 0x00D0, 0x00CA, 0x00CB, 0x00C8, 0x0131, 0x00CD, 0x00CE,
    0x00CF, 0x2518, 0x250C, 0x2588, 0x2584, 0x00A6, 0x00CC, 0x2580,
    0x00D3, 0x00DF, 0x00D4, 0x00D2, 0x00F5, 0x00D5, 0x00B5, 0x00FE,
    0x00DE, 0x00DA, 0x00DB, 0x00D9, 0x00FD, 0x00DD, 0x00AF, 0x00B4,
    0x00AD, 0x00B1, 0x2017, 0x00BE, 0x00B6, 0x00A7, 0x00F7, 0x00B8,
    0x00B0, 0x00A8, 0x00B7, 0x00B9, 0x00B3, 0x00B2, 0x25A0, 0x00A0,
};

}  // namespace

uint32_t Cp1252ToUnicode(uint8_t c) {
  if (c >= 0x80 && c < 0xA0) return kCp1252High[c - 0x80];
  return c;
}

bool UnicodeToCp1252(uint32_t u, uint8_t* c) {
  // 0x80..0x9F is left to the table: U+0081 is found there as itself, while U+0080 has no entry
  // and fails.
  if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
    *c = static_cast<uint8_t>(u);
    return true;
  }
  for (int i = 0; i < 32; ++i) {
    // The index gives the byte back: U+20AC at 0 becomes 0x80, U+0178 at 31 becomes 0x9F.
    if (kCp1252High[i] == u) {
      *c = static_cast<uint8_t>(0x80 + i);
      return true;
    }
  }
  return false;
}

uint8_t Cp1252Upper(uint8_t c) {
  if (c >= 'a' && c <= 'z') return static_cast<uint8_t>(c - 0x20);
  // 0xF7 is the division sign and has no upper case. 0xFF is kept out because subtracting 0x20
  // would give 0xDF, the sharp s; its capital lies at 0x9F.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<uint8_t>(c - 0x20);
  switch (c) {
    case 0x9A: return 0x8A;  // s caron
    case 0x9C: return 0x8C;  // oe
    case 0x9E: return 0x8E;  // z caron
    case 0xFF: return 0x9F;  // y diaeresis
    default: return c;
  }
}

uint32_t Cp850ToUnicode(uint8_t c) { return c < 0x80 ? c : kCp850High[c - 0x80]; }

// Decodes the character at the start of text, reading at most n bytes, and returns how many it
// took. 0 means empty, cut off or malformed input, and *code is then not to be used.
size_t DecodeUtf8(const uint8_t* text, size_t n, uint32_t* code) {
  if (n == 0) return 0;
  const uint8_t c = text[0];
  // Lead bytes 0x80..0xC1 and 0xF5..0xFF get length 0: they are continuation bytes, could only
  // start an overlong form, or lead past U+10FFFF.
  size_t length = c < 0x80 ? 1 : c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
  uint32_t u = length == 1 ? c : length == 2 ? c & 0x1F : length == 3 ? c & 0x0F : c & 0x07;
  for (size_t k = 1; k < length; ++k) {
    if (k >= n || (text[k] & 0xC0) != 0x80) return 0;
    u = (u << 6) | (text[k] & 0x3F);
  }
  // Overlong forms and surrogates are refused: E0 80 80 would give 0, and ED A0 80 would give
  // 0xD800.
  if (length == 3 && (u < 0x800 || (u >= 0xD800 && u <= 0xDFFF))) return 0;
  if (length == 4 && (u < 0x10000 || u > 0x10FFFF)) return 0;
  *code = u;
  return length;
}

bool Utf8ToAnsi(const char* src, char* dst, size_t size) {
  // With no room even for the NUL, only an empty text counts as converted.
  if (dst == nullptr || size == 0) return src == nullptr || *src == 0;
  size_t out = 0;
  bool complete = true;
  if (src == nullptr) src = "";
  const uint8_t* p = reinterpret_cast<const uint8_t*>(src);
  while (*p != 0) {
    // Decode one character; a malformed sequence counts as one unconvertible character.
    uint32_t u = *p;
    int extra = 0;
    uint32_t minimum = 0;
    if (u >= 0xF0 && u <= 0xF4) {
      extra = 3, u &= 0x07, minimum = 0x10000;
    } else if (u >= 0xE0 && u <= 0xEF) {
      extra = 2, u &= 0x0F, minimum = 0x800;
    } else if (u >= 0xC2 && u <= 0xDF) {
      extra = 1, u &= 0x1F, minimum = 0x80;
    } else if (u >= 0x80) {
      extra = -1;
    }
    size_t used = 1;
    if (extra > 0) {
      for (int i = 1; i <= extra; ++i) {
        // The terminating NUL is not a continuation byte either, so a sequence cut off by the end
        // of the text stops here and nothing behind it is read.
        if ((p[i] & 0xC0) != 0x80) {
          extra = -1;
          break;
        }
        u = (u << 6) | (p[i] & 0x3F);
        ++used;
      }
      if (extra > 0 && (u < minimum || u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF))) extra = -1;
    }
    // Only the bytes accepted so far are skipped; the byte that broke a sequence starts the next
    // character. E2 82 41 becomes "?A".
    p += used;
    uint8_t c = '?';
    if (extra < 0 || !UnicodeToCp1252(u, &c)) {
      complete = false;
      c = '?';
    }
    if (out + 1 >= size) {
      complete = false;
      break;
    }
    dst[out++] = static_cast<char>(c);
  }
  dst[out] = 0;
  return complete;
}

// Returns the bytes written without the NUL. A cut text is not reported in any other way.
size_t AnsiToUtf8(const char* src, char* dst, size_t size) {
  if (dst == nullptr || size == 0) return 0;
  size_t out = 0;
  if (src != nullptr) {
    for (const uint8_t* p = reinterpret_cast<const uint8_t*>(src); *p != 0; ++p) {
      uint32_t u = Cp1252ToUnicode(*p);
      // Three bytes are enough, as the highest code point in the table is U+2122. Byte 0x80
      // becomes U+20AC and then E2 82 AC.
      char bytes[3];
      size_t n;
      if (u < 0x80) {
        bytes[0] = static_cast<char>(u);
        n = 1;
      } else if (u < 0x800) {
        bytes[0] = static_cast<char>(0xC0 | (u >> 6));
        bytes[1] = static_cast<char>(0x80 | (u & 0x3F));
        n = 2;
      } else {
        bytes[0] = static_cast<char>(0xE0 | (u >> 12));
        bytes[1] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        bytes[2] = static_cast<char>(0x80 | (u & 0x3F));
        n = 3;
      }
      // Truncate between characters, never inside one.
      if (out + n >= size) break;
      for (size_t i = 0; i < n; ++i) dst[out++] = bytes[i];
    }
  }
  dst[out] = 0;
  return out;
}

namespace {

// The UTF-8 form of a code point (at most U+10FFFF) into bytes; its length.
size_t EncodeUtf8(uint32_t u, char* bytes) {
  if (u < 0x80) {
    bytes[0] = static_cast<char>(u);
    return 1;
  }
  if (u < 0x800) {
    bytes[0] = static_cast<char>(0xC0 | (u >> 6));
    bytes[1] = static_cast<char>(0x80 | (u & 0x3F));
    return 2;
  }
  if (u < 0x10000) {
    bytes[0] = static_cast<char>(0xE0 | (u >> 12));
    bytes[1] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    bytes[2] = static_cast<char>(0x80 | (u & 0x3F));
    return 3;
  }
  bytes[0] = static_cast<char>(0xF0 | (u >> 18));
  bytes[1] = static_cast<char>(0x80 | ((u >> 12) & 0x3F));
  bytes[2] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
  bytes[3] = static_cast<char>(0x80 | (u & 0x3F));
  return 4;
}

// Stands in for malformed UTF-8 and for lone surrogates; either one also makes the conversion
// return false.
const uint32_t kReplacement = 0xFFFD;

}  // namespace

// dstSize and *written count 16-bit units, not bytes; *written leaves out the NUL.
bool Utf8ToWide(const char* src, uint16_t* dst, size_t dstSize, size_t* written) {
  if (written != nullptr) *written = 0;
  if (dst == nullptr || dstSize == 0) return false;
  const uint8_t* p = reinterpret_cast<const uint8_t*>(src != nullptr ? src : "");
  size_t left = strlen(reinterpret_cast<const char*>(p));
  size_t out = 0;
  bool complete = true;
  while (left > 0) {
    uint32_t u = 0;
    size_t used = DecodeUtf8(p, left, &u);
    if (used == 0) {
      // A malformed sequence: its lead byte and the continuation bytes after it count as one.
      used = 1;
      while (used < left && used < 4 && (p[used] & 0xC0) == 0x80 && (p[0] & 0xC0) == 0xC0) ++used;
      u = kReplacement;
      complete = false;
    }
    const size_t units = u >= 0x10000 ? 2 : 1;
    // Both halves of a surrogate pair and the NUL must fit, otherwise the text ends before this
    // character.
    if (out + units >= dstSize) {
      complete = false;
      break;
    }
    if (units == 2) {
      // U+1F600 less 0x10000 is 0xF600: the upper ten bits, 0x3D, give D83D and the lower ten,
      // 0x200, give DE00.
      dst[out++] = static_cast<uint16_t>(0xD800 + ((u - 0x10000) >> 10));
      dst[out++] = static_cast<uint16_t>(0xDC00 + ((u - 0x10000) & 0x3FF));
    } else {
      dst[out++] = static_cast<uint16_t>(u);
    }
    p += used;
    left -= used;
  }
  dst[out] = 0;
  if (written != nullptr) *written = out;
  return complete;
}

// The source is measured by srcUnits, not by a NUL: a zero unit inside it is written as a zero
// byte, so *written tells the true length.
bool WideToUtf8(const uint16_t* src, size_t srcUnits, char* dst, size_t dstSize, size_t* written) {
  if (written != nullptr) *written = 0;
  if (dst == nullptr || dstSize == 0) return false;
  size_t out = 0;
  bool complete = true;
  for (size_t i = 0; src != nullptr && i < srcUnits; ++i) {
    uint32_t u = src[i];
    // A high half needs a low half within srcUnits. D83D DE00 joins to U+1F600, and the extra step
    // of i takes the low half.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < srcUnits && src[i + 1] >= 0xDC00 && src[i + 1] <= 0xDFFF) {
      u = 0x10000 + ((u - 0xD800) << 10) + (src[i + 1] - 0xDC00);
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      u = kReplacement;
      complete = false;
    }
    char bytes[4];
    const size_t n = EncodeUtf8(u, bytes);
    if (out + n >= dstSize) {
      complete = false;
      break;
    }
    memcpy(dst + out, bytes, n);
    out += n;
  }
  dst[out] = 0;
  if (written != nullptr) *written = out;
  return complete;
}

// The size thresholds must stay those of AnsiToUtf8, since NameToPath takes a difference between
// the two lengths as truncation.
size_t AnsiUtf8Length(const char* src) {
  size_t length = 0;
  for (const uint8_t* p = reinterpret_cast<const uint8_t*>(src != nullptr ? src : ""); *p != 0; ++p) {
    const uint32_t u = Cp1252ToUnicode(*p);
    length += u < 0x80 ? 1 : u < 0x800 ? 2 : 3;
  }
  return length;
}

}  // namespace tka
