/*
 * Bounded copying, appending and printf-style formatting, where text is cut to fit and terminated
 * whenever the buffer exists and has a nonzero size. TextFormat gathers its arguments for
 * TextFormatV, which parses each '%' specification into a Field and lets PutText or PutNumber
 * write through a Sink. The Sink alone tracks the output position and drops what does not fit, so
 * those writers need no bounds checks of their own.
 */
#include "platform/text.h"

#include <string.h>

namespace tka {

size_t TextLength(const char* text) { return text == nullptr ? 0 : strlen(text); }

char* TextCopy(char* dst, const char* src, size_t size) {
  if (dst == nullptr || size == 0) return dst;
  size_t n = 0;
  if (src != nullptr) {
    while (n + 1 < size && src[n] != 0) ++n;
    // memmove: callers copy a tail of a buffer onto its own start.
    memmove(dst, src, n);
  }
  dst[n] = 0;
  return dst;
}

// size is the whole buffer, not the room left: with size 8 and "abc" in dst, TextCopy gets 5 bytes
// and adds at most 4 characters.
char* TextAppend(char* dst, const char* src, size_t size) {
  if (dst == nullptr || size == 0) return dst;
  size_t used = 0;
  while (used < size && dst[used] != 0) ++used;
  if (used == size) {
    dst[size - 1] = 0;
    return dst;
  }
  TextCopy(dst + used, src, size - used);
  return dst;
}

namespace {

// Output cursor: counts what fits, drops the rest, leaves room for the NUL.
struct Sink {
  char* dst;
  size_t size;
  size_t used;

  // With size 4 at most three characters are stored and used stops at 3, which keeps the final
  // terminator in TextFormatV inside the buffer.
  void Put(char c) {
    if (used + 1 < size) dst[used++] = c;
  }
  void Repeat(char c, int count) {
    for (int i = 0; i < count; ++i) Put(c);
  }
};

struct Field {
  bool left;
  bool zero;
  int width;
  int precision;  // -1 when absent
};

// Precision cuts the text before width pads it: "%-5.2s" with "abc" gives "ab" and three spaces.
void PutText(Sink* sink, const Field& field, const char* text) {
  if (text == nullptr) text = "(null)";
  int length = 0;
  while (text[length] != 0 && (field.precision < 0 || length < field.precision)) ++length;
  int pad = field.width > length ? field.width - length : 0;
  if (!field.left) sink->Repeat(' ', pad);
  for (int i = 0; i < length; ++i) sink->Put(text[i]);
  if (field.left) sink->Repeat(' ', pad);
}

void PutNumber(Sink* sink, const Field& field, uint64_t value, bool negative, unsigned base, bool upper) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  char buffer[24];
  int length = 0;
  // As in C, a zero precision prints no digits for the value 0.
  while (value != 0 || (length == 0 && field.precision != 0)) {
    buffer[length++] = digits[value % base];
    value /= base;
  }
  // "%8.5d" with -42: two digits, three precision zeros and the sign make a body of 6, so two
  // spaces go in front of "-00042".
  int precisionZeros = field.precision > length ? field.precision - length : 0;
  int body = length + precisionZeros + (negative ? 1 : 0);
  int pad = field.width > body ? field.width - body : 0;
  // As in C: '0' pads after the sign, and is ignored with '-' or an explicit precision.
  bool zeroPad = field.zero && !field.left && field.precision < 0;
  if (!field.left && !zeroPad) sink->Repeat(' ', pad);
  if (negative) sink->Put('-');
  if (zeroPad) sink->Repeat('0', pad);
  sink->Repeat('0', precisionZeros);
  while (length > 0) sink->Put(buffer[--length]);
  if (field.left) sink->Repeat(' ', pad);
}

}  // namespace

size_t TextFormatV(char* dst, size_t size, const char* format, va_list args) {
  if (dst == nullptr || size == 0) return 0;
  Sink sink = {dst, size, 0};
  const char* p = format != nullptr ? format : "";
  while (*p != 0) {
    if (*p != '%') {
      sink.Put(*p++);
      continue;
    }
    // Remembers the '%' so that an incomplete or unknown specification can be copied out whole.
    const char* start = p++;
    // Width and precision take no more digits once they reach 10000, so neither exceeds 99999 and
    // the int arithmetic cannot overflow.
    Field field = {false, false, 0, -1};
    for (;; ++p) {
      if (*p == '-') {
        field.left = true;
      } else if (*p == '0') {
        field.zero = true;
      } else {
        break;
      }
    }
    while (*p >= '0' && *p <= '9' && field.width < 10000) field.width = field.width * 10 + (*p++ - '0');
    if (*p == '.') {
      ++p;
      field.precision = 0;
      while (*p >= '0' && *p <= '9' && field.precision < 10000) field.precision = field.precision * 10 + (*p++ - '0');
    }
    bool wide = false;
    if (p[0] == 'l' && p[1] == 'l') {
      wide = true;
      p += 2;
    } else if (p[0] == 'I' && p[1] == '6' && p[2] == '4') {
      wide = true;
      p += 3;
    } else if (p[0] == 'l') {
      ++p;  // long is 32 bits on the system this format comes from
    }
    char conversion = *p;
    if (conversion == 0) {
      // A lone '%' at the end is printed as it stands.
      while (start < p) sink.Put(*start++);
      break;
    }
    ++p;
    switch (conversion) {
      case '%':
        sink.Put('%');
        break;
      case 'c': {
        int pad = field.width > 1 ? field.width - 1 : 0;
        if (!field.left) sink.Repeat(' ', pad);
        sink.Put(static_cast<char>(va_arg(args, int)));
        if (field.left) sink.Repeat(' ', pad);
        break;
      }
      case 's':
        PutText(&sink, field, va_arg(args, const char*));
        break;
      case 'd':
      case 'i': {
        // Without ll or I64 a 32-bit argument is fetched; a prefix that does not match the
        // argument passed would misread it and those after it.
        int64_t value = wide ? va_arg(args, int64_t) : va_arg(args, int32_t);
        bool negative = value < 0;
        // Negating as unsigned keeps the lowest int64_t defined, as its magnitude does not fit the
        // signed type.
        uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
        PutNumber(&sink, field, magnitude, negative, 10, false);
        break;
      }
      case 'u':
      case 'x':
      case 'X': {
        uint64_t value = wide ? va_arg(args, uint64_t) : va_arg(args, uint32_t);
        PutNumber(&sink, field, value, false, conversion == 'u' ? 10 : 16, conversion == 'X');
        break;
      }
      default:
        // Unknown conversions are copied, so a stray '%' in a message stays visible.
        while (start < p) sink.Put(*start++);
        break;
    }
  }
  dst[sink.used] = 0;
  // Unlike snprintf, this counts the characters stored, not those the full text would need.
  return sink.used;
}

size_t TextFormat(char* dst, size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  size_t written = TextFormatV(dst, size, format, args);
  va_end(args);
  return written;
}

}  // namespace tka
