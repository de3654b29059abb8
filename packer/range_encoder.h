// The encoder of the carry-less range coder the decoders read (top 2^24, bottom 2^16), with the coding
// side of each adaptive model. The models are the decoder's own classes: coding a symbol takes its
// cumulative range from the model and then calls the model's Update, so both sides adapt by one definition.
//
// Dependencies: the models in codec/.
// Interface: code symbols, then Flush once at the end of the range-coded stretch. Bytes are appended in
// stream order, the order in which the decoder takes them from its bit reader; WordOrder turns a stretch
// that starts on a word boundary into file order.
#ifndef TKA_PACKER_RANGE_ENCODER_H
#define TKA_PACKER_RANGE_ENCODER_H

#include <stdint.h>

#include <vector>

#include "codec/bit_model.h"
#include "codec/byte_context_model.h"
#include "codec/frequency_model.h"
#include "codec/nibble_byte_model.h"
#include "codec/range_decoder.h"

namespace tka {

class RangeEncoder {
 public:
  // The decoder's bounds, which the encoder must share to the bit.
  static const uint32_t kTop = RangeDecoder::kTop;
  static const uint32_t kBottom = RangeDecoder::kBottom;

  explicit RangeEncoder(std::vector<uint8_t>* output);

  void Start();  // a new stretch: Low 0, Range 0xFFFFFFFF
  // The symbol whose cumulative range is [start, start + size) out of total.
  void Encode(uint32_t start, uint32_t size, uint32_t total) {
    range /= total;
    low += start * range;
    range *= size;
    Normalize();
  }
  // As Encode, with Range / total already worked out by the caller (from a table of reciprocals, say).
  void EncodeUnit(uint32_t start, uint32_t size, uint32_t unit) {
    range = unit;
    low += start * range;
    range *= size;
    Normalize();
  }
  void DirectBits(uint32_t value, int n);  // the low n bits of value, most significant first
  void Flush();                            // the four bytes that pin the decoder's code inside the range

  void EncodeSymbol(FrequencyModel& model, uint32_t symbol) {
    Encode(model.Cumulative(symbol), model.freq[symbol], model.total);
    model.Update(symbol);
  }
  void EncodeBit(BitModel& model, uint32_t bit) {
    if (bit == 0) {
      Encode(0, model.f0, model.total);
    } else {
      Encode(model.f0, model.f1, model.total);
    }
    model.Update(bit);
  }
  void EncodeByte(NibbleByteModel& model, uint32_t byte) {
    const uint32_t high = (byte / NibbleByteModel::kSymbols) % NibbleByteModel::kSymbols;
    EncodeSymbol(model.High(), high);
    EncodeSymbol(model.Low(high), byte % NibbleByteModel::kSymbols);
  }
  void EncodeByte(ByteContextModel& model, uint32_t context, uint32_t byte) {
    EncodeByte(model.Context(context), byte);
  }

  // Stream bytes b0 b1 b2 b3 ... as stored in the file: each group of four reversed (the bit reader takes
  // 32-bit little-endian words from the top byte down), the last group padded with zeros.
  static std::vector<uint8_t> WordOrder(const std::vector<uint8_t>& stream);

  uint32_t low;
  uint32_t range;

 private:
  void Normalize() {
    for (;;) {
      if ((low ^ (low + range)) >= kTop) {
        if (range >= kBottom) return;
        // Mirrors the decoder: end the range on the next 2^16 boundary so the top byte settles.
        range = (0u - low) & (kBottom - 1);
      }
      out->push_back(static_cast<uint8_t>(low >> 24));
      low <<= 8;
      range <<= 8;
    }
  }

  std::vector<uint8_t>* out;
};

}  // namespace tka

#endif
