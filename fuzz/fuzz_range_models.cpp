// libFuzzer target: arbitrary bytes as the packed data of a range-coded stretch, decoded through every
// model. The first bytes are a script (model parameters and the order of the steps), the rest the packed
// data, read through the bit reader as the real decoders read it. Whatever the bytes, decoding must end
// with no crash, no endless loop and no access outside the models' arrays. A damaged step is followed by
// a few more, as a decoder finishing its current step would take them.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "codec/bit_model.h"
#include "codec/byte_context_model.h"
#include "codec/byte_source.h"
#include "codec/decode_host.h"
#include "codec/frequency_model.h"
#include "codec/nibble_byte_model.h"
#include "codec/packed_input.h"
#include "codec/range_decoder.h"

namespace {

const size_t kScript = 16;
const int kSteps = 6000;
const int kStepsAfterDamage = 4;

struct Models {
  tka::BitModel bits;
  tka::NibbleByteModel nibble;
  tka::ByteContextModel context;
  Models() {
    if (!bits.Create(8, 1023) || !nibble.Create(4, 2048) || !context.Create(1, 511)) abort();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kScript) return 0;
  static Models* models = new Models();
  const uint8_t* script = data;
  tka::DecodeHost host;
  tka::MemorySource source(data + kScript, size - kScript);
  source.StartEntry(size - kScript);
  tka::PackedInput input(&host, &source);
  if (!input.Init()) abort();
  input.Start();
  tka::RangeDecoder decoder(&input, &host);

  // Any alphabet up to 300 symbols, increments up to 32, limits from below the starting total up.
  tka::InlineFrequencyModel<300> frequency;
  uint32_t count = 1 + ((script[0] | (script[1] << 8)) % 300);
  uint32_t increment = 1 + script[2] % 32;
  uint32_t limit = 1 + (script[3] | (script[4] << 8));
  if (!frequency.Create(count, increment, limit)) abort();
  tka::BitModel bit;
  if (!bit.Create(1 + script[5] % 16, 1 + (script[6] | (script[7] << 8)) % 4096)) abort();
  models->bits.Reset();
  models->nibble.Reset();
  // Resetting all 256 contexts would cost more than the decoding: reset those the last input used.
  static bool used[tka::ByteContextModel::kContexts];
  for (uint32_t c = 0; c < tka::ByteContextModel::kContexts; ++c) {
    if (used[c]) models->context.models[c].Reset();
    used[c] = false;
  }

  decoder.Start();
  uint32_t previous = 0;
  int after = 0;
  // Past the end of the data the stretch reads zeros: a few steps there are enough.
  const size_t payload = size - kScript;
  const int steps = payload > kSteps / 16 ? kSteps : 64 + static_cast<int>(payload) * 16;
  for (int step = 0; step < steps; ++step) {
    if (host.result != 0 && ++after > kStepsAfterDamage) break;
    uint32_t op = script[8 + step % 8] >> ((step / 8) % 2 * 4);
    uint32_t value = 0;
    switch (op % 8) {
      case 0:
      case 1:
        value = frequency.DecodeSymbol(decoder);
        if (value >= count) abort();
        break;
      case 2:
        value = bit.DecodeBit(decoder) | models->bits.DecodeBit(decoder);
        if (value > 1) abort();
        break;
      case 3:
        value = decoder.DirectBits(static_cast<int>(op >> 3) * 4 + step % 4);
        break;
      case 4:
        value = models->nibble.DecodeByte(decoder);
        break;
      case 5:
        used[previous & 0xFF] = true;
        value = models->context.DecodeByte(decoder, previous);
        break;
      case 6: {
        // The PPM method's way: divide, then remove a range inside the total, then normalise.
        uint32_t total = 1 + (op >> 3) * 255;
        uint32_t v = decoder.Scale(total);
        if (v < total) {
          decoder.Remove(v, v + 1);
          decoder.Normalize();
        } else {
          decoder.Fail();
        }
        break;
      }
      default:
        if (step % 64 == 7) frequency.Reset();
        value = frequency.DecodeSymbol(decoder);
        break;
    }
    if (value > 0xFF && op % 8 >= 4 && op % 8 <= 5) abort();
    previous = value;
  }
  return 0;
}
