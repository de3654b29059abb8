#include "codec/bit_model.h"

namespace tka {

// The coding steps stay in the header: they sit on method 7's innermost loop.
bool BitModel::Create(uint32_t bitIncrement, uint32_t totalLimit) {
  increment = bitIncrement;
  limit = totalLimit;
  Reset();
  return increment != 0;
}

}  // namespace tka
