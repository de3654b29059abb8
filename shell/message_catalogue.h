// MessageCatalogue: the 74 language texts of the shell, read at start-up from the INI text stored in the
// configuration block. Every text the user sees comes from here, by index.
#ifndef TKA_SHELL_MESSAGE_CATALOGUE_H
#define TKA_SHELL_MESSAGE_CATALOGUE_H

#include <stddef.h>

namespace tka {

const int kCatalogueSize = 74;

struct MessageCatalogue {
  char* text[kCatalogueSize];  // heap copies, kept for the life of the process
  const char* operator[](int index) const { return text[index]; }
};

extern MessageCatalogue Catalogue;

// Loads every text from the INI file at path: [description] key 0 and [data] keys 0..73, none empty;
// entry 34 must hold exactly four "%s". False on the first failure.
bool LoadMessageCatalogue(const char* path);
// "\n" becomes CR LF and "\t" a tab, in place; every other backslash stays.
void UnescapeText(char* text);
// Every '%' directly followed by 's'.
int CountStringPlaceholders(const char* text);

// Whether a printf-style format reads no argument but those listed in kinds, in that order: 's' a text,
// 'u' a 32-bit number. It may read fewer. Follows the conversions of TextFormat exactly.
bool FormatFitsArguments(const char* format, const char* kinds);
// Whether a FormatMessageA text with an argument array reads no argument but those listed in kinds ('s' a
// text, 'd' a 32-bit number), each insert %1..%99 by its number. An insert without "!...!" reads a text.
bool MessageFitsArguments(const char* format, const char* kinds);
// Catalogue[index] formatted with the arguments that index is used with (12, 13, 24, 25, 28, 34, 43, 44,
// 52). A text that would read other arguments is copied as it stands instead of being formatted.
size_t FormatCatalogue(char* dst, size_t size, int index, ...);

}  // namespace tka

#endif
