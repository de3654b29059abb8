/*
 * Loads the shell's numbered texts from an INI file and gives them out by index, plain or
 * formatted. LoadMessageCatalogue has to succeed before any lookup, since entries are null until
 * loaded. The formats come from that file and variable arguments carry no types, so
 * FormatCatalogue compares a format with its entry's expected arguments before using it.
 * MessageFitsArguments does the same comparison for FormatMessageA texts.
 */
#include "shell/message_catalogue.h"

#include <windows.h>

#include <stdarg.h>
#include <stdlib.h>
#include <string.h>

#include "platform/text.h"

namespace tka {

MessageCatalogue Catalogue;

namespace {

// Longer values are cut to 2047 characters when read.
const size_t kValueSize = 2048;

// The arguments each formatted entry is filled with, in order ('s' text, 'u' 32-bit number).
struct FormatArguments {
  // An entry missing from the table counts as taking no arguments.
  CatalogueText index;
  const char* kinds;
};
const FormatArguments kFormatArguments[] = {
    {kTextRunCheck, "s"},        {kTextSummary, "su"},      {kTextFilePassword, "s"},
    {kTextArchivePassword, "s"}, {kTextVolumePrompt, "us"}, {kTextSignatureNotice, "ssss"},
    {kTextRunFailed, "s"},       {kTextOtherError, "us"},   {kTextWarningsSummary, "uuu"},
    {kTextMainTitle, "s"},
};

}  // namespace

bool LoadMessageCatalogue(const char* path) {
  char value[kValueSize];
  // The empty default makes a missing file, section or key look like an empty value, so one test
  // covers them all.
  GetPrivateProfileStringA("description", "0", "", value, sizeof value, path);
  if (value[0] == 0) return false;
  for (int i = 0; i < kCatalogueSize; ++i) {
    // Room for any int: 11 characters at most, and the terminator.
    char key[12];
    TextFormat(key, sizeof key, "%d", i);
    GetPrivateProfileStringA("data", key, "", value, sizeof value, path);
    const size_t length = TextLength(value);
    if (length == 0) return false;
    char* copy = static_cast<char*>(malloc(length + 1));
    if (copy == nullptr) return false;
    memcpy(copy, value, length + 1);
    // Entries stored before a later failure remain in the catalogue.
    Catalogue.text[i] = copy;
    UnescapeText(copy);
  }
  return CountStringPlaceholders(Catalogue[kTextSignatureNotice]) == 4;
}

// Works in place because each escape of two characters yields two or one, so out never overtakes
// in.
void UnescapeText(char* text) {
  char* out = text;
  for (const char* in = text; *in != 0;) {
    if (in[0] == '\\' && in[1] == 'n') {
      *out++ = '\r';
      *out++ = '\n';
      in += 2;
    } else if (in[0] == '\\' && in[1] == 't') {
      *out++ = '\t';
      in += 2;
    } else {
      *out++ = *in++;
    }
  }
  *out = 0;
}

int CountStringPlaceholders(const char* text) {
  int count = 0;
  for (const char* p = text; *p != 0; ++p) {
    if (p[0] == '%' && p[1] == 's') ++count;
  }
  return count;
}

// Walks the format and kinds side by side: "%s: %lu" fits "su", while "%lu: %s" fails at its first
// conversion.
bool FormatFitsArguments(const char* format, const char* kinds) {
  const char* next = kinds;
  for (const char* p = format; *p != 0;) {
    if (*p++ != '%') continue;
    while (*p == '-' || *p == '0') ++p;
    while (*p >= '0' && *p <= '9') ++p;
    if (*p == '.') {
      ++p;
      while (*p >= '0' && *p <= '9') ++p;
    }
    bool wide = false;
    if (p[0] == 'l' && p[1] == 'l') {
      wide = true;
      p += 2;
    } else if (p[0] == 'I' && p[1] == '6' && p[2] == '4') {
      wide = true;
      p += 3;
    } else if (p[0] == 'l') {
      // A single l changes nothing, as long has 32 bits on Windows.
      ++p;
    }
    const char conversion = *p;
    if (conversion == 0) break;  // printed as it stands
    ++p;
    char wanted;
    switch (conversion) {
      case 's':
        wanted = 's';
        break;
      case 'c':
      case 'd':
      case 'i':
      case 'u':
      case 'x':
      case 'X':
        if (wide) return false;  // would read 64 bits of a 32-bit argument
        wanted = 'u';
        break;
      default:
        continue;  // "%%" and unknown conversions read nothing
    }
    // When kinds is used up, next stands on its terminator, which matches no conversion, so a
    // surplus conversion fails here too.
    if (*next != wanted) return false;
    ++next;
  }
  return true;
}

// Inserts name their argument by number, so they may come in any order or repeat. With kinds
// "ssd", "%3!d!" is accepted and "%1!d!" refused.
bool MessageFitsArguments(const char* format, const char* kinds) {
  const size_t count = TextLength(kinds);
  for (const char* p = format; *p != 0;) {
    if (*p++ != '%') continue;
    if (*p < '1' || *p > '9') {
      if (*p != 0) ++p;  // an escape such as %% or %n, or %0
      continue;
    }
    size_t number = static_cast<size_t>(*p++ - '0');
    // At most two digits belong to the number: "%123" is insert 12 followed by a "3".
    if (*p >= '0' && *p <= '9') number = number * 10 + static_cast<size_t>(*p++ - '0');
    // A larger number would read past the end of the argument array.
    if (number > count) return false;
    const char kind = kinds[number - 1];
    if (*p != '!') {
      if (kind != 's') return false;
      continue;
    }
    ++p;
    while (*p == '-' || *p == '+' || *p == '#' || *p == ' ' || *p == '.' || (*p >= '0' && *p <= '9')) ++p;
    const bool sized = p[0] == 'l' || p[0] == 'h';
    if (sized) ++p;
    const char conversion = *p;
    if (conversion == 0 || p[1] != '!') return false;  // widths from arguments, 64-bit sizes, no end
    p += 2;
    if (kind == 's' ? conversion != 's' || sized  // %1!ls! would read a wide text
                    : !(conversion == 'd' || conversion == 'i' || conversion == 'u' || conversion == 'x' ||
                        conversion == 'X' || conversion == 'c')) {
      return false;
    }
  }
  return true;
}

size_t FormatCatalogue(CatalogueText index, char* dst, size_t size, ...) {
  const char* text = Catalogue[index];
  const char* kinds = "";
  for (const FormatArguments& f : kFormatArguments) {
    if (f.index == index) kinds = f.kinds;
  }
  // On a mismatch the arguments are not touched: the user sees the raw text, conversions included,
  // cut to size.
  if (!FormatFitsArguments(text, kinds)) {
    TextCopy(dst, text, size);
    return TextLength(dst);
  }
  va_list args;
  va_start(args, size);
  const size_t written = TextFormatV(dst, size, text, args);
  va_end(args);
  return written;
}

void SetItemText(HWND dialog, int id, CatalogueText index) { SetDlgItemTextA(dialog, id, Catalogue[index]); }

}  // namespace tka
