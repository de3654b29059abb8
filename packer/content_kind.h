// What the default method needs to know about a file before it packs it: whether the bytes are already
// compressed (by their format's signature, or by bytes that look random), so that no time is spent on
// them.
#ifndef TKA_PACKER_CONTENT_KIND_H
#define TKA_PACKER_CONTENT_KIND_H

#include <stddef.h>
#include <stdint.h>

namespace tka {

// True for files in a compressed format (gzip, bzip2, xz, zstd, lzip, lz4, ZIP and its kin, 7z, RAR, CAB,
// JPEG, PNG, GIF, WebP, MP3, Ogg, FLAC, MP4 and friends) and for data of 4 KiB or more whose bytes are as
// evenly spread as random bytes in a sample. A TKA archive or any other file is packed as usual.
bool LooksCompressed(const uint8_t* data, size_t size);

}  // namespace tka

#endif
