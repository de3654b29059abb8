/*
 * Pulls packed bytes from an inner stream, encrypts them in whole 16-byte blocks and hands them
 * out in whatever amounts the caller asks for. Data moves from chunk_ through pending_ to ready_:
 * Refill fills ready_ and Read drains it. EncryptPackedStream sets the key before it returns the
 * stream, so reading needs no further setup.
 */
#include "packer/encrypted_stream.h"

#include <stddef.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "crypto/password_keys.h"
#include "platform/memory.h"

namespace tka {

namespace {

const size_t kCipherBlock = 16;
const size_t kChunk = 65536;  // a multiple of the cipher block

class EncryptedStream : public PackedStream {
 public:
  EncryptedStream(std::unique_ptr<PackedStream> inner, uint32_t kind) : inner_(std::move(inner)), kind_(kind) {
    memset(&key_, 0, sizeof(key_));
  }
  // Runs also when SetKey failed and the stream was never handed out.
  ~EncryptedStream() override { SecureWipe(&key_, sizeof(key_)); }

  bool SetKey(const std::string& password) {
    return DeriveDataEncryptionKey(&key_, password.data(), password.size(), kind_);
  }

  EntryCoding Coding() const override {
    EntryCoding coding = inner_->Coding();
    coding.encryption = static_cast<uint8_t>(kind_);
    return coding;
  }
  uint64_t ExpectedUnpackedSize() const override { return inner_->ExpectedUnpackedSize(); }
  uint64_t MaxPackedSize() const override {
    const uint64_t size = inner_->MaxPackedSize();
    // Rounds up to a multiple of 16: 33 becomes 48, while 32 stays 32.
    const uint64_t padded = (size + kCipherBlock - 1) & ~static_cast<uint64_t>(kCipherBlock - 1);
    // Close to the top of the 64-bit range the addition wraps to a small number; the unrounded
    // size is returned then.
    return padded < size ? size : padded;
  }

  size_t Read(uint8_t* out, size_t capacity) override {
    size_t given = 0;
    while (given < capacity) {
      // ready_ is refilled only when drained, since Refill clears it. A short count means the
      // inner stream ended or failed.
      if (readyAt_ == ready_.size() && !Refill()) break;
      const size_t n = std::min(capacity - given, ready_.size() - readyAt_);
      memcpy(out + given, ready_.data() + readyAt_, n);
      readyAt_ += n;
      given += n;
    }
    return given;
  }
  bool Failed() const override { return inner_->Failed(); }
  std::string Error() const override { return inner_->Error(); }
  uint32_t Crc() const override { return inner_->Crc(); }
  uint64_t UnpackedSize() const override { return inner_->UnpackedSize(); }

 private:
  // Encrypts the next whole blocks into ready_. Bytes short of a block wait for the next inner read; at
  // the end of the inner data they are padded with zeros. False when nothing more comes.
  bool Refill() {
    ready_.clear();
    readyAt_ = 0;
    while (ready_.empty() && !ended_) {
      chunk_.resize(kChunk);
      const size_t got = inner_->Read(chunk_.data(), chunk_.size());
      if (got == 0) {
        ended_ = true;
        // After an inner failure the leftover bytes are not padded, so a broken stream gets no
        // false final block. Data that ends on a block boundary gets no extra block either.
        if (inner_->Failed() || pending_.empty()) break;
        // Five leftover bytes become 16, eleven of them zero.
        pending_.resize((pending_.size() + kCipherBlock - 1) / kCipherBlock * kCipherBlock, 0);
      } else {
        pending_.insert(pending_.end(), chunk_.begin(), chunk_.begin() + static_cast<std::ptrdiff_t>(got));
      }
      const size_t whole = pending_.size() / kCipherBlock * kCipherBlock;
      // A read of 10 bytes may not complete a block; the loop then reads again, because an empty
      // ready_ would pass for the end.
      if (whole == 0) continue;
      // With 100 bytes pending, 96 are encrypted and 4 wait.
      ready_.assign(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(whole));
      pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(whole));
      EncryptData(ready_.data(), ready_.size(), key_);
    }
    return !ready_.empty();
  }

  std::unique_ptr<PackedStream> inner_;
  uint32_t kind_;
  DataKey key_;
  std::vector<uint8_t> chunk_;    // one read of the inner stream
  std::vector<uint8_t> pending_;  // plain bytes not yet a whole block
  std::vector<uint8_t> ready_;    // ciphertext not yet handed out
  size_t readyAt_ = 0;
  bool ended_ = false;
};

}  // namespace

std::unique_ptr<PackedStream> EncryptPackedStream(std::unique_ptr<PackedStream> inner, uint32_t kind,
                                                  const std::string& ansiPassword) {
  // The inner stream belongs to this call from the start, so a null result destroys it too.
  if (!inner || (kind != 1 && kind != 2)) return nullptr;
  std::unique_ptr<EncryptedStream> stream(new EncryptedStream(std::move(inner), kind));
  if (!stream->SetKey(ansiPassword)) return nullptr;
  return std::unique_ptr<PackedStream>(stream.release());
}

}  // namespace tka
