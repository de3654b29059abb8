// libFuzzer target: arbitrary bytes as the settings and packed data of one or two method-5 entries (the
// form is in fuzz/range_coded_input.h; the window, filter and solid settings mean nothing to this method),
// decoded through the method dispatch. Whatever the bytes, the decoder must end with a result code: no
// crash, no read or write outside its buffers and channel slots, no endless loop. make_range_coded_seeds 5
// writes valid inputs.
#include <stddef.h>
#include <stdint.h>

#include "fuzz/range_coded_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::DecodeRangeCodedInput(5, data, size, nullptr, nullptr);
  return 0;
}
