// SfxConfig and the byte layout of the configuration block that sits between the self-extractor stub and
// its archive. The stub reads it (shell/), `tka` writes it (cli/), both through the definitions here.
//
// Block layout (u32 little-endian):
//   "TK5SFX" · u32 110798 · u32 version (5 or more) · u32 N (1..65535) · N bytes of language text ·
//   the 17 settings in the order of kSfxSettings: u32 values, and texts stored as u32 length + bytes.
// The stub looks for the block byte by byte from file offset 50000, in a window of at most 1 MiB.
//
// Dependencies: none beyond <stdint.h>/<stddef.h>. Nothing here allocates.
#ifndef TKA_ARCHIVE_SFX_CONFIG_H
#define TKA_ARCHIVE_SFX_CONFIG_H

#include <stddef.h>
#include <stdint.h>

namespace tka {

const uint32_t kSfxSignature = 110798;
const uint32_t kSfxVersion = 5;              // written; readers take 5 or more
const uint32_t kSfxHeaderSize = 18;          // magic, signature, version, text length
const uint32_t kSfxMaxLanguageText = 65535;
const uint64_t kSfxSearchStart = 50000;      // the stub is padded to at least this size
const uint32_t kSfxSearchWindow = 1048576;
const uint32_t kSfxTextLimit = 255;          // kept bytes of every text setting but the notice
const uint32_t kSfxNoticeLimit = 4095;

enum SfxMode : uint32_t {
  kSfxModeNormal = 0,
  kSfxModeAltCommand = 2,
};

struct SfxConfig {
  uint32_t mode;
  uint32_t reserved1;
  uint32_t reserved2;
  char noticeTitle[256];
  char noticeText[4096];
  uint32_t noticeStyle;
  char aboutText[256];
  char destination[272];
  char runCommand[272];
  uint32_t overwriteWithoutAsking;
  uint32_t unattended;
  char reservedText1[256];
  char altCommand[272];
  char altCommand2[272];
  char reservedText2[256];
  uint32_t reserved3;
  uint32_t reserved4;
};

// One setting of the block: a u32 value or a text, where it lives in SfxConfig and how many bytes of a
// text are kept. (Small fields: the table is part of the stub.)
struct SfxSetting {
  bool isText;
  uint16_t offset;
  uint16_t limit;
};
const int kSfxSettingCount = 17;
extern const SfxSetting kSfxSettings[kSfxSettingCount];

// Whether the bytes at p (at least kSfxHeaderSize of them) start a valid block; N goes to textLength.
bool IsSfxConfigHeader(const uint8_t* p, uint32_t* textLength);
// First block header in bytes[0..length): positions 0 .. length-19, so a header needs one byte after it.
// -1 when there is none.
int64_t FindSfxConfigHeader(const uint8_t* bytes, size_t length, uint32_t* textLength);

// Reads the settings from a byte source that returns the count it read (fewer at its end, or
// 0xFFFFFFFF on failure). Settings the source ends before stay as they are (zero in a zeroed record).
// A text longer than its limit keeps the first `limit` bytes and the rest is skipped, so the settings
// after it are read from their own place.
typedef uint32_t (*SfxReadFn)(void* user, void* buffer, uint32_t count);
void ReadSfxSettings(SfxReadFn read, void* user, SfxConfig* config);

// The whole block for a language text and a record; texts longer than their limits are not stored
// (SfxSettingsFit tells). WriteSfxConfigBlock returns the bytes written, 0 when out is too small.
bool SfxSettingsFit(const SfxConfig& config);
size_t SfxConfigBlockSize(uint32_t textLength, const SfxConfig& config);
size_t WriteSfxConfigBlock(const char* text, uint32_t textLength, const SfxConfig& config, uint8_t* out,
                           size_t size);

}  // namespace tka

#endif
