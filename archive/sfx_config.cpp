/*
 * Finds, reads, measures and writes the self-extractor's configuration block. Reader, fit check,
 * size and writer all loop over kSfxSettings, which keeps order, kind and limit of the settings
 * the same on both sides. Once a header is found, the source must be moved past the header and the
 * language text before ReadSfxSettings runs, because that function begins directly with the first
 * setting.
 */
#include "archive/sfx_config.h"

#include <string.h>

namespace tka {

namespace {

const uint8_t kMagic[6] = {'T', 'K', '5', 'S', 'F', 'X'};

uint32_t GetLe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

void PutLe32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

uint32_t* ValueField(SfxConfig* c, const SfxSetting& s) {
  return reinterpret_cast<uint32_t*>(reinterpret_cast<char*>(c) + s.offset);
}
const uint32_t* ValueField(const SfxConfig& c, const SfxSetting& s) {
  return reinterpret_cast<const uint32_t*>(reinterpret_cast<const char*>(&c) + s.offset);
}
char* TextField(SfxConfig* c, const SfxSetting& s) { return reinterpret_cast<char*>(c) + s.offset; }
const char* TextField(const SfxConfig& c, const SfxSetting& s) {
  return reinterpret_cast<const char*>(&c) + s.offset;
}

// Stops at the limit, so a field without a terminator is not read beyond it.
size_t BoundedLength(const char* text, size_t limit) {
  size_t n = 0;
  while (n < limit && text[n] != 0) ++n;
  return n;
}

// Reads exactly count bytes; false at the end of the source.
bool ReadExactly(SfxReadFn read, void* user, void* buffer, uint32_t count) {
  return count == 0 || read(user, buffer, count) == count;
}

}  // namespace

#define TKA_SFX_VALUE(field) {false, offsetof(SfxConfig, field), 0}
#define TKA_SFX_TEXT(field, limit) {true, offsetof(SfxConfig, field), limit}
// Row order is the stored order, so moving a row changes the format. Each text limit is smaller
// than its array, leaving room for the terminator: 4095 in the 4096 bytes of noticeText.
const SfxSetting kSfxSettings[kSfxSettingCount] = {
    TKA_SFX_VALUE(mode),
    TKA_SFX_VALUE(reserved1),
    TKA_SFX_VALUE(reserved2),
    TKA_SFX_TEXT(noticeTitle, kSfxTextLimit),
    TKA_SFX_TEXT(noticeText, kSfxNoticeLimit),
    TKA_SFX_VALUE(noticeStyle),
    TKA_SFX_TEXT(aboutText, kSfxTextLimit),
    TKA_SFX_TEXT(destination, kSfxTextLimit),
    TKA_SFX_TEXT(runCommand, kSfxTextLimit),
    TKA_SFX_VALUE(overwriteWithoutAsking),
    TKA_SFX_VALUE(unattended),
    TKA_SFX_TEXT(reservedText1, kSfxTextLimit),
    TKA_SFX_TEXT(altCommand, kSfxTextLimit),
    TKA_SFX_TEXT(altCommand2, kSfxTextLimit),
    TKA_SFX_TEXT(reservedText2, kSfxTextLimit),
    TKA_SFX_VALUE(reserved3),
    TKA_SFX_VALUE(reserved4),
};
#undef TKA_SFX_VALUE
#undef TKA_SFX_TEXT

bool IsSfxConfigHeader(const uint8_t* p, uint32_t* textLength) {
  if (memcmp(p, kMagic, sizeof kMagic) != 0) return false;
  if (GetLe32(p + 6) != kSfxSignature || GetLe32(p + 10) < kSfxVersion) return false;
  const uint32_t n = GetLe32(p + 14);
  if (n < 1 || n > kSfxMaxLanguageText) return false;
  *textLength = n;
  return true;
}

int64_t FindSfxConfigHeader(const uint8_t* bytes, size_t length, uint32_t* textLength) {
  // Adding on the left avoids a wrap for short input: length 18 gives no pass, length 19 tries
  // position 0 only.
  for (size_t i = 0; i + kSfxHeaderSize + 1 <= length; ++i) {
    if (IsSfxConfigHeader(bytes + i, textLength)) return static_cast<int64_t>(i);
  }
  return -1;
}

void ReadSfxSettings(SfxReadFn read, void* user, SfxConfig* config) {
  for (const SfxSetting& s : kSfxSettings) {
    uint8_t word[4];
    if (!ReadExactly(read, user, word, 4)) return;
    const uint32_t length = GetLe32(word);
    if (!s.isText) {
      *ValueField(config, s) = length;
      continue;
    }
    const uint32_t kept = length > s.limit ? s.limit : length;
    char* text = TextField(config, s);
    const uint32_t got = kept == 0 ? 0 : read(user, text, kept);
    // A failed read returns 0xFFFFFFFF, which is above kept, so the text becomes empty instead of
    // being terminated out of bounds. A short read of 3 bytes keeps those 3.
    text[got <= kept ? got : 0] = 0;
    if (got != kept) return;
    // Skips the tail of an overlong text in pieces: length 600 with limit 255 leaves 345 bytes,
    // read as 256 and 89.
    for (uint32_t left = length - kept; left > 0;) {
      uint8_t scratch[256];
      const uint32_t step = left < sizeof scratch ? left : static_cast<uint32_t>(sizeof scratch);
      if (!ReadExactly(read, user, scratch, step)) return;
      left -= step;
    }
  }
}

bool SfxSettingsFit(const SfxConfig& config) {
  for (const SfxSetting& s : kSfxSettings) {
    // Looking one byte past the limit separates a text of 255 bytes, which fits, from one of 256,
    // which does not.
    if (s.isText && BoundedLength(TextField(config, s), s.limit + 1) > s.limit) return false;
  }
  return true;
}

size_t SfxConfigBlockSize(uint32_t textLength, const SfxConfig& config) {
  size_t size = kSfxHeaderSize + textLength;
  for (const SfxSetting& s : kSfxSettings) {
    size += 4;
    if (s.isText) size += BoundedLength(TextField(config, s), s.limit);
  }
  return size;
}

size_t WriteSfxConfigBlock(const char* text, uint32_t textLength, const SfxConfig& config, uint8_t* out,
                           size_t size) {
  const size_t total = SfxConfigBlockSize(textLength, config);
  // Nothing is written before this check. A block takes at least 86 bytes (18 + 17 * 4), so 0 is
  // never a written size.
  if (size < total) return 0;
  uint8_t* p = out;
  memcpy(p, kMagic, sizeof kMagic);
  PutLe32(p + 6, kSfxSignature);
  PutLe32(p + 10, kSfxVersion);
  PutLe32(p + 14, textLength);
  p += kSfxHeaderSize;
  memcpy(p, text, textLength);
  p += textLength;
  for (const SfxSetting& s : kSfxSettings) {
    if (!s.isText) {
      PutLe32(p, *ValueField(config, s));
      p += 4;
      continue;
    }
    const char* field = TextField(config, s);
    // Must be the same bounded length that SfxConfigBlockSize counted, or the writes would not end
    // at total.
    const uint32_t length = static_cast<uint32_t>(BoundedLength(field, s.limit));
    PutLe32(p, length);
    memcpy(p + 4, field, length);
    p += 4 + length;
  }
  return total;
}

}  // namespace tka
