/*
 * Keeps the bit reader's buffer filled from the source. Init must succeed before Start, which
 * loads the whole buffer; SkipBits then calls Refill once wordIndex reaches kRefillWord and
 * reloads the window itself.
 */
#include "codec/packed_input.h"

#include <string.h>

#include "platform/memory.h"

namespace tka {

PackedInput::PackedInput(DecodeHost* owner, ByteSource* bytes)
    : window(0), bitOffset(0), wordIndex(0), host(owner), source(bytes), buffer(nullptr), refills(0), filler(0), dataBytes(0) {}

PackedInput::~PackedInput() { AlignedFree(buffer); }

bool PackedInput::Init() {
  if (buffer == nullptr) buffer = static_cast<uint8_t*>(AlignedAlloc(kBufferSize));
  if (buffer == nullptr) return false;
  memset(buffer, 0, kBufferSize);
  return true;
}

void PackedInput::Fill(uint8_t* at, uint32_t n) {
  int32_t got = source->Read(at, n);
  uint32_t filled = got > 0 ? static_cast<uint32_t>(got) : 0;
  // Only data that joins the data already there counts: after a full buffer Refill leaves 32,
  // matching buffer + 32, but after a short read it leaves less.
  if (dataBytes == static_cast<uint32_t>(at - buffer)) dataBytes += filled;
  if (filled == n) return;
  // A short read: the entry's data has ended (or the archive has, or a volume change failed).
  memset(at + filled, 0, n - filled);
  filler += n - filled;
  if (filler > kFillerLimit && host->result == 0) host->result = BadData;
}

void PackedInput::Start() {
  refills = 0;
  filler = 0;
  dataBytes = 0;
  Fill(buffer, kBufferSize);
  bitOffset = 0;
  wordIndex = 0;
  window = LoadBitWindow(buffer, wordIndex, bitOffset);
}

void PackedInput::Refill() {
  memcpy(buffer, buffer + 4 * kRefillWord, 32);
  dataBytes = dataBytes > 4 * kRefillWord ? dataBytes - 4 * kRefillWord : 0;
  ++refills;
  Fill(buffer + 32, kRefillSize);
  // A skip may end inside the carried words: index 4090 becomes 2.
  wordIndex -= kRefillWord;
}

}  // namespace tka
