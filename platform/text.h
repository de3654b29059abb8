// Text helpers: bounded copies and formatting that always terminate, the system's character stepping and
// upper-casing for the ANSI code page, and code-page conversions.
//
// On Windows NextChar/PrevChar/TextUpper/TextCompareNoCase use the system's tables for the ANSI code page;
// elsewhere the ANSI code page is Windows-1252 (single-byte), the OEM code page 850.
#ifndef TKA_PLATFORM_TEXT_H
#define TKA_PLATFORM_TEXT_H

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

// <windows.h> defines OemToAnsi as a macro for OemToCharA; include this header after it.
#ifdef OemToAnsi
#undef OemToAnsi
#endif

namespace tka {

size_t TextLength(const char* text);  // 0 for null
// Copies at most size-1 bytes and terminates; nothing happens when size is 0. Returns dst.
char* TextCopy(char* dst, const char* src, size_t size);
// Appends within a buffer of size bytes holding a terminated text; truncates and terminates.
char* TextAppend(char* dst, const char* src, size_t size);

// A small printf of our own, identical on every platform and free of the C library's differences:
//   %%, %c, %s, %d, %i, %u, %x, %X with optional '-', '0', width and precision (for %s: maximum bytes);
//   length modifiers l (32-bit, as on Windows) and ll / I64 (64-bit).
// Writes at most size-1 bytes and terminates; returns the number of bytes written (not counting NUL).
// A null %s argument prints "(null)".
size_t TextFormat(char* dst, size_t size, const char* format, ...);
size_t TextFormatV(char* dst, size_t size, const char* format, va_list args);

const char* NextChar(const char* p);                     // never steps past the terminating NUL
const char* PrevChar(const char* start, const char* p);  // never before start
void TextUpper(char* text);                              // in place, with the ANSI code page's rules
int TextCompareNoCase(const char* a, const char* b);     // <0, 0, >0

// Conversions into ANSI (bounded, terminated; return the length written). Characters the ANSI code page
// lacks become '?'.
size_t OemToAnsi(const char* src, size_t srcLength, char* dst, size_t size);
size_t WideToAnsi(const uint16_t* src, size_t srcUnits, char* dst, size_t size);
// UTF-8 <-> Windows-1252, for tools that talk to a UTF-8 terminal or file system.
// Utf8ToAnsi returns false (and writes what it could, '?' for each such character) when a character has
// no Windows-1252 form, a sequence is not valid UTF-8, or the output had to be cut.
bool Utf8ToAnsi(const char* src, char* dst, size_t size);
size_t AnsiToUtf8(const char* src, char* dst, size_t size);
// UTF-8 <-> UTF-16, both terminated; dstSize counts bytes or units with the terminator. Each malformed UTF-8
// sequence (as DecodeUtf8 tells) and each unpaired surrogate becomes U+FFFD, and the output is cut between
// characters, never inside one; either makes the result false. Utf8ToWide returns the units written
// through *written when that is not null, WideToUtf8 the bytes.
bool Utf8ToWide(const char* src, uint16_t* dst, size_t dstSize, size_t* written = nullptr);
bool WideToUtf8(const uint16_t* src, size_t srcUnits, char* dst, size_t dstSize, size_t* written = nullptr);
// The UTF-8 sequence at text[0] of the n bytes there: its length (1 to 4) with its code point in *code, or
// 0 when it is malformed (a stray or cut sequence, an overlong form, a surrogate, beyond U+10FFFF).
size_t DecodeUtf8(const uint8_t* text, size_t n, uint32_t* code);

}  // namespace tka

#endif
