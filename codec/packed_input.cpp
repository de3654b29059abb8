#include "codec/packed_input.h"

#include <string.h>

#include "platform/memory.h"

namespace tka {

PackedInput::PackedInput(DecodeHost* owner)
    : window(0), bitOffset(0), wordIndex(0), host(owner), buffer(nullptr), refills(0), filler(0) {
  memset(&key, 0, sizeof(key));
}

PackedInput::~PackedInput() {
  SecureWipe(&key, sizeof(key));
  AlignedFree(buffer);
}

bool PackedInput::SetDataKey(const char* password, size_t length, uint32_t kind) {
  SecureWipe(&key, sizeof(key));
  return DeriveDataKey(&key, password, length, kind);
}

// ECB over ceil(delivered / 16) blocks. The last, partial block takes the rest of its 16 bytes from the
// caller's buffer, as long as the caller gave room for them; otherwise it is decrypted in a copy, so
// nothing past `room` is touched.
void PackedInput::Decrypt(uint8_t* bytes, uint32_t delivered, uint32_t room) {
  uint32_t whole = delivered & ~15u;
  if (whole > 0) DecryptData(bytes, whole, key);
  uint32_t tail = delivered - whole;
  if (tail == 0) return;
  if (room - whole >= 16) {
    DecryptData(bytes + whole, tail, key);
    return;
  }
  uint8_t block[16];
  memset(block, 0, sizeof(block));
  memcpy(block, bytes + whole, tail);
  DecryptData(block, tail, key);
  memcpy(bytes + whole, block, tail);
}

bool PackedInput::Init() {
  if (buffer == nullptr) buffer = static_cast<uint8_t*>(AlignedAlloc(kBufferSize));
  if (buffer == nullptr) return false;
  memset(buffer, 0, kBufferSize);
  return true;
}

int32_t PackedInput::Read(void* destination, uint32_t n) {
  uint8_t* out = static_cast<uint8_t*>(destination);
  const uint32_t room = n;
  StreamState& s = host->streamState;
  uint32_t delivered = 0;
  while (n > 0) {
    uint32_t k = s.packedLeft <= 0 ? 0 : s.packedLeft > static_cast<int64_t>(n) ? n : static_cast<uint32_t>(s.packedLeft);
    uint32_t got = 0;
    if (k > 0) {
      got = FileRead(host->archiveFile, out + delivered, k);
      if (got == kReadFailed) {
        host->result = FileError;
        return -1;
      }
    }
    s.packedLeft -= got;
    delivered += got;
    n -= got;
    if (!host->continuesInNext) break;
    if (s.packedLeft != 0) break;
    if (!host->SwitchVolume()) return -1;
  }
  if (host->entryEncryption != 0 && delivered > 0) {
    if (host->entryEncryption == 1 || host->entryEncryption == 2) {
      Decrypt(out, delivered, room);
    } else {
      host->result = UnsupportedVersion;
    }
  }
  return static_cast<int32_t>(delivered);
}

void PackedInput::Fill(uint8_t* at, uint32_t n) {
  int32_t got = Read(at, n);
  uint32_t filled = got > 0 ? static_cast<uint32_t>(got) : 0;
  if (filled == n) return;
  // A short read: the entry's data has ended (or the archive has, or a volume change failed).
  memset(at + filled, 0, n - filled);
  filler += n - filled;
  if (filler > kFillerLimit && host->result == 0) host->result = BadData;
}

void PackedInput::Start() {
  refills = 0;
  filler = 0;
  Fill(buffer, kBufferSize);
  bitOffset = 0;
  wordIndex = 0;
  LoadWindow();
}

void PackedInput::Refill() {
  memcpy(buffer, buffer + 4 * kRefillWord, 32);
  ++refills;
  Fill(buffer + 32, kRefillSize);
  wordIndex -= kRefillWord;
}

}  // namespace tka
