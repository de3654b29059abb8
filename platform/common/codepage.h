// Tables for the code pages the system meets outside Windows' own conversions: Windows-1252 (the ANSI code
// page of the tools and of every non-Windows build) and code page 850 (OEM names written on such systems).
#ifndef TKA_PLATFORM_COMMON_CODEPAGE_H
#define TKA_PLATFORM_COMMON_CODEPAGE_H

#include <stddef.h>
#include <stdint.h>

namespace tka {

// Windows-1252 byte to Unicode. The five bytes 1252 leaves unassigned map to the C1 controls of the same
// value, as the system's own conversion does, so every byte survives a round trip.
uint32_t Cp1252ToUnicode(uint8_t c);
// Unicode to Windows-1252; false when the code page lacks the character.
bool UnicodeToCp1252(uint32_t u, uint8_t* c);
// Upper-casing with the rules of the system's tables for Windows-1252.
uint8_t Cp1252Upper(uint8_t c);
// The length of the UTF-8 form of a Windows-1252 text.
size_t AnsiUtf8Length(const char* src);
// Code page 850 byte to Unicode.
uint32_t Cp850ToUnicode(uint8_t c);

}  // namespace tka

#endif
