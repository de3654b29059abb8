// libFuzzer target: arbitrary bytes as the settings and packed data of one or two method-7 entries (the
// form is in fuzz/range_coded_input.h), decoded through the method dispatch. Whatever the bytes, the decoder
// must end with a result code: no crash, no read or write outside its buffers, no endless loop.
// make_range_coded_seeds 7 writes valid inputs.
#include <stddef.h>
#include <stdint.h>

#include "fuzz/range_coded_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::DecodeRangeCodedInput(7, data, size, nullptr, nullptr);
  return 0;
}
