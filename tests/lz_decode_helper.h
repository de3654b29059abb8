// Packed data of methods 1-4 through the real decoder: one non-solid entry run by the method dispatch.
#ifndef TKA_TESTS_LZ_DECODE_HELPER_H
#define TKA_TESTS_LZ_DECODE_HELPER_H

#include <gtest/gtest.h>

#include <stdint.h>

#include <string>
#include <vector>

#include "archive/file_entry.h"
#include "codec/method_dispatch.h"
#include "codec/packed_input.h"
#include "tests/archive_builder.h"

namespace tka_test {

// The entry's result code; the bytes that reached the output file go to `written`.
inline uint32_t DecodeLzEntry(const std::vector<uint8_t>& packed, const std::string& expected, uint32_t method,
                              uint32_t exponent, std::string* written) {
  using namespace tka;
  ScratchFolder dir;
  std::string bytes(packed.begin(), packed.end());
  EXPECT_TRUE(ArchiveBuilder::WriteFile(dir / "packed.bin", bytes));
  DecodeHost host;
  host.archiveFile = FileOpen((dir / "packed.bin").c_str(), "rb");
  PackedInput input(&host);
  EXPECT_TRUE(input.Init());
  MethodDispatch dispatch;
  dispatch.Init();
  const std::string out = dir / "out.bin";
  host.outputFile = FileOpen(out.c_str(), "wb");
  FileEntry entry;
  char name[kNameBufferSize] = "t";
  entry.name = name;
  ClearFileEntry(&entry);
  entry.versionNeeded = 20;
  entry.method = method;
  entry.flags = exponent << 8;
  entry.packedSize = packed.size();
  entry.unpackedSize = expected.size();
  entry.storedCrc = DataCrc(expected);
  DecodeEntry(dispatch, host, input, entry);
  FileClose(host.outputFile);
  dispatch.ReleaseDecoders();
  FileClose(host.archiveFile);
  *written = ReadWholeFile(out);
  return host.result;
}

}  // namespace tka_test

#endif
