/*
 * Checks crc32Update against known values, then compares one call over a long buffer with
 * BitwiseCrc, a reference that works bit by bit, and with the same buffer fed in pieces.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/crc32.h"

namespace tka {
namespace {

uint32_t BitwiseCrc(uint32_t crc, const std::vector<uint8_t>& data) {
  for (uint8_t byte : data) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return crc;
}

TEST(PlatformCrc32, KnownVectors) {
  // The register keeps no final inversion: the usual CRC-32 is its complement.
  EXPECT_EQ(~0xCBF43926u, crc32Update(0xFFFFFFFFu, "123456789", 9));
  // A block header stores the low 16 bits of the register.
  EXPECT_EQ(0xBE3Du, crc32Update(0xFFFFFFFFu, "abc", 3) & 0xFFFF);
  // No bytes leave the register as it was, even with a null pointer.
  EXPECT_EQ(0x12345678u, crc32Update(0x12345678u, nullptr, 0));
  EXPECT_EQ(0u, crc32Update(0, "\0\0\0\0", 4));
}

TEST(PlatformCrc32, PiecewiseEqualsWholeAndBitwiseDefinition) {
  std::vector<uint8_t> data(4099);
  uint32_t seed = 1;
  for (uint8_t& byte : data) {
    seed = seed * 1103515245u + 12345u;
    byte = static_cast<uint8_t>(seed >> 16);
  }
  uint32_t whole = crc32Update(0xFFFFFFFFu, data.data(), data.size());
  EXPECT_EQ(BitwiseCrc(0xFFFFFFFFu, data), whole);
  uint32_t pieces = 0xFFFFFFFFu;
  size_t at = 0;
  // Piece lengths run 1, 4, 13, 40 and so on; the eighth, 3280, is cut to the 2463 bytes left.
  for (size_t step = 1; at < data.size(); step = step * 3 + 1) {
    size_t n = std::min(step, data.size() - at);
    pieces = crc32Update(pieces, data.data() + at, n);
    at += n;
  }
  EXPECT_EQ(whole, pieces);
}

}  // namespace
}  // namespace tka
