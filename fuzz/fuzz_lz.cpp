// libFuzzer target: arbitrary bytes as the packed data of a method 1-4 entry, decoded through the method
// dispatch (output stage and CRC verdict included), then once more as a solid entry continuing the
// window. Whatever the bytes, the decoder must end with a result code: no crash, no read or write outside
// its buffers, no endless loop.
//
// Input: byte 0 = method (bits 0-1), window exponent (bits 2-5, taken modulo 10: 32 KiB to 16 MiB),
// a solid second entry (bit 6), a filter header at the start of the packed data (bit 7); bytes 1-3 =
// unpacked size - 1 (little-endian, 18 bits: at most 256 KiB); the rest is the packed data.
#include <stdint.h>
#include <string.h>

#include "codec/byte_source.h"
#include "codec/decode_host.h"
#include "codec/entry_params.h"
#include "codec/method_dispatch.h"
#include "codec/packed_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const uint8_t* packed = data + 4;
  const uint32_t packedSize = static_cast<uint32_t>(size - 4);

  tka::DecodeHost host;
  host.noWrite = true;
  tka::MemorySource source(packed, packedSize);
  tka::PackedInput input(&host, &source);
  tka::MethodDispatch dispatch;
  dispatch.Init();
  if (input.Init()) {
    tka::EntryParams entry;
    memset(&entry, 0, sizeof(entry));
    entry.versionNeeded = tka::kDecoderVersion;
    entry.method = 1 + (data[0] & 3);
    entry.windowSize = 32768u << (((data[0] >> 2) & 15) % 10);
    entry.packedSize = packedSize;
    entry.filterHeader = data[0] >> 7;
    entry.unpackedSize = (data[1] | (data[2] << 8) | ((data[3] & 0x03) << 16)) + 1;
    entry.storedCrc = 0;
    tka::DecodeEntry(dispatch, host, input, entry);
    if (data[0] & 0x40) {
      // The same bytes again as a solid entry: the window, position and mark carry over.
      source.Rewind();
      host.result = tka::Ok;
      entry.solid = true;
      tka::DecodeEntry(dispatch, host, input, entry);
    }
  }
  dispatch.ReleaseDecoders();
  dispatch.ReleaseStoredBuffer();
  return 0;
}
