/*
 * Passes decoded bytes to the output and the CRC and reports progress; write failures and
 * cancelling are left in result.
 */
#include "codec/decode_host.h"

#include <string.h>

#include "platform/crc32.h"

namespace tka {

DecodeHost::DecodeHost()
    : result(Ok), outputFile(InvalidFile()), noWrite(false), continuesInNext(false), expectedCrc(0) {
  memset(&streamState, 0, sizeof(streamState));
}

bool DecodeHost::ReportProgress() {
  int64_t total = streamState.unpackedSize;
  int64_t percent = 0;
  if (total != 0) {
    // Sizes come from the archive; keep the product within 64 bits.
    int64_t done = static_cast<int64_t>(streamState.bytesDone);
    // Too large for the product, the count is divided by a hundredth of the total, at least 1 to
    // avoid dividing by zero.
    percent = done <= INT64_MAX / 100 ? done * 100 / total : done / (total / 100 == 0 ? 1 : total / 100);
    if (percent > 100) percent = 100;
    if (percent < 0) percent = 0;
  }
  if (CallProgress(static_cast<uint32_t>(percent), streamState.lastChunk) == 1) return true;
  result = Cancelled;
  return false;
}

void DecodeHost::Deliver(const uint8_t* bytes, uint32_t n) {
  if (n == 0) return;
  if (!noWrite && !WriteOutput(bytes, n)) {
    result = WriteError;
    return;
  }
  // Not reached after a failed write, but reached with noWrite.
  streamState.runningCrc = crc32Update(streamState.runningCrc, bytes, n);
}

}  // namespace tka
