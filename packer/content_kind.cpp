#include "packer/content_kind.h"

#include <math.h>
#include <string.h>

namespace tka {

namespace {

struct Signature {
  size_t offset;
  size_t length;
  const char* bytes;
};

// Leading bytes of formats whose contents are compressed throughout. Containers that may hold stored
// members (tar, ISO) and uncompressed media (WAV, BMP, TIFF) are not among them.
const Signature kSignatures[] = {
    {0, 2, "\x1F\x8B"},                      // gzip
    {0, 3, "BZh"},                           // bzip2
    {0, 6, "\xFD" "7zXZ\x00"},               // xz
    {0, 4, "\x28\xB5\x2F\xFD"},              // zstd
    {0, 4, "LZIP"},                          // lzip
    {0, 4, "\x04\x22\x4D\x18"},              // lz4
    {0, 2, "\x1F\x9D"},                      // compress
    {0, 4, "PK\x03\x04"},                    // ZIP, and the formats built on it (jar, docx, odt, apk)
    {0, 6, "7z\xBC\xAF\x27\x1C"},            // 7z
    {0, 4, "Rar!"},                          // RAR
    {0, 4, "MSCF"},                          // cabinet
    {0, 3, "\xFF\xD8\xFF"},                  // JPEG
    {0, 8, "\x89PNG\r\n\x1A\n"},             // PNG
    {0, 4, "GIF8"},                          // GIF
    {8, 4, "WEBP"},                          // WebP (RIFF....WEBP)
    {0, 3, "ID3"},                           // MP3 with a tag
    {0, 4, "OggS"},                          // Ogg
    {0, 4, "fLaC"},                          // FLAC
    {4, 4, "ftyp"},                          // MP4, M4A, MOV, HEIC
    {0, 4, "\x1A\x45\xDF\xA3"},              // Matroska, WebM
};

// Bits per byte of the bytes' order-0 entropy.
double Entropy(const uint8_t* data, size_t size) {
  uint32_t counts[256] = {0};
  for (size_t i = 0; i < size; ++i) ++counts[data[i]];
  double bits = 0;
  for (uint32_t c : counts) {
    if (c != 0) bits += c * log2(static_cast<double>(size) / c);
  }
  return bits / static_cast<double>(size);
}

}  // namespace

bool LooksCompressed(const uint8_t* data, size_t size) {
  for (const Signature& s : kSignatures) {
    if (size >= s.offset + s.length && memcmp(data + s.offset, s.bytes, s.length) == 0) return true;
  }
  // An MP3 stream without a tag starts with a frame header: eleven set bits, then MPEG version 1 or 2
  // layer III.
  if (size >= 4 && data[0] == 0xFF && (data[1] & 0xF6) == 0xF2 && (data[2] & 0xF0) != 0xF0) return true;
  // Anything else, by four stretches of 16 KiB spread over the file: random-looking bytes all through.
  const size_t kStretch = 16384;
  if (size < 4096) return false;
  const size_t stretches = size < 4 * kStretch ? 1 : 4;
  for (size_t i = 0; i < stretches; ++i) {
    const size_t length = size < kStretch ? size : kStretch;
    const size_t start = stretches == 1 ? 0 : (size - length) / (stretches - 1) * i;
    // Random bytes show 7.95 bits per byte or more in 4 KiB, 7.987 or more in 16 KiB.
    const double threshold = length >= kStretch ? 7.98 : 7.93;
    if (Entropy(data + start, length) < threshold) return false;
  }
  return true;
}

}  // namespace tka
