// The reflected CRC-32 (polynomial 0xEDB88320). Callers run it without pre- or post-inversion: entry data
// starts the register at 0xFFFFFFFF and keeps the final register; block headers keep its low 16 bits.
#ifndef TKA_PLATFORM_CRC32_H
#define TKA_PLATFORM_CRC32_H

#include <stddef.h>
#include <stdint.h>

namespace tka {

uint32_t crc32Update(uint32_t crc, const void* data, size_t length);

}  // namespace tka

#endif
