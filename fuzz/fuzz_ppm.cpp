// libFuzzer target: arbitrary bytes as the settings and packed data of one or two method-6 entries (the
// form is in fuzz/range_coded_input.h), decoded through the method dispatch. Whatever the bytes, the
// decoder must end with a result code: no crash, no read or write outside its model memory or buffers, no
// endless loop. A stream may ask for up to 1023 MiB of model memory; blocks above 64 MiB are refused
// here (the decoder then reports OutOfMemory), so that the target keeps within the run's memory limit.
// make_range_coded_seeds 6 writes valid inputs.
#include <stddef.h>
#include <stdint.h>

#include "fuzz/range_coded_input.h"
#include "platform/memory.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static tka::MemoryFaults largeBlocks = {(64u << 20) + 1, 0, 0, 0};
  tka::SetMemoryFaults(&largeBlocks);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::DecodeRangeCodedInput(6, data, size, nullptr, nullptr);
  return 0;
}
