// libFuzzer target: arbitrary bytes as the packed data of a method 1-4 entry, decoded through the method
// dispatch (output stage and CRC verdict included), then once more as a solid entry continuing the
// window. Whatever the bytes, the decoder must end with a result code: no crash, no read or write outside
// its buffers, no endless loop.
//
// Input: byte 0 = method (bits 0-1), window exponent (bits 2-5, taken modulo 10: 32 KiB to 16 MiB),
// a solid second entry (bit 6), a filter header at the start of the packed data (bit 7); bytes 1-3 =
// unpacked size - 1 (little-endian, 18 bits: at most 256 KiB); the rest is the packed data.
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "archive/file_entry.h"
#include "codec/decode_host.h"
#include "codec/method_dispatch.h"
#include "codec/packed_input.h"
#include "platform/file.h"
#include "platform/path.h"
#include "platform/text.h"

namespace {

char g_path[tka::kPathSize];

void MakePath() {
  if (g_path[0] != 0) return;
  char folder[tka::kPathSize];
  tka::GetTempFolder(folder, sizeof(folder));
  tka::TextFormat(g_path, sizeof(g_path), "%sfuzz-lz-%u.bin", folder, static_cast<unsigned>(getpid()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  MakePath();
  const uint8_t* packed = data + 4;
  uint32_t packedSize = static_cast<uint32_t>(size - 4);
  tka::FileHandle f = tka::FileOpen(g_path, "wb");
  if (f == tka::InvalidFile()) return 0;
  if (packedSize > 0) tka::FileWrite(f, packed, packedSize);
  tka::FileClose(f);

  tka::DecodeHost host;
  host.noWrite = true;
  host.archiveFile = tka::FileOpen(g_path, "rb");
  if (host.archiveFile == tka::InvalidFile()) return 0;
  tka::PackedInput input(&host);
  tka::MethodDispatch dispatch;
  dispatch.Init();
  if (input.Init()) {
    char name[tka::kNameBufferSize] = "fuzz";
    tka::FileEntry entry;
    entry.name = name;
    tka::ClearFileEntry(&entry);
    entry.versionNeeded = tka::kVersionNeeded;
    entry.method = 1 + (data[0] & 3);
    entry.flags = ((data[0] >> 2) & 15) % 10 << 8;
    entry.packedSize = packedSize;
    entry.filterHeader = data[0] >> 7;
    entry.unpackedSize = (data[1] | (data[2] << 8) | ((data[3] & 0x03) << 16)) + 1;
    entry.storedCrc = 0;
    tka::DecodeEntry(dispatch, host, input, entry);
    if (data[0] & 0x40) {
      // The same bytes again as a solid entry: the window, position and mark carry over.
      tka::FileSeek(host.archiveFile, 0, 0);  // from the start
      host.result = 0;
      entry.flags |= tka::SolidEntry;
      tka::DecodeEntry(dispatch, host, input, entry);
    }
  }
  dispatch.ReleaseDecoders();
  dispatch.ReleaseStoredBuffer();
  tka::FileClose(host.archiveFile);
  return 0;
}
