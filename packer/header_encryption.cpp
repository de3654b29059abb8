#include "packer/header_encryption.h"

#include <string.h>

#include "crypto/password_keys.h"
#include "platform/memory.h"

namespace tka {

namespace {

class BlowfishHeaderEncryptor : public HeaderEncryptor {
 public:
  explicit BlowfishHeaderEncryptor(const std::string& password) {
    DeriveHeaderKey(&key_, password.data(), password.size());
  }
  ~BlowfishHeaderEncryptor() override { SecureWipe(&key_, sizeof(key_)); }

  std::vector<uint8_t> Encrypt(const std::vector<uint8_t>& plainHeader) override {
    // Block headers are at most a few KiB (a comment block is the largest), far below the u16 limit.
    const size_t length = (plainHeader.size() + 7) & ~static_cast<size_t>(7);
    std::vector<uint8_t> out(2 + length, 0);
    out[0] = static_cast<uint8_t>(length);
    out[1] = static_cast<uint8_t>(length >> 8);
    if (!plainHeader.empty()) memcpy(out.data() + 2, plainHeader.data(), plainHeader.size());
    EncryptHeaderBytes(out.data() + 2, length, key_);
    return out;
  }

 private:
  HeaderKey key_;
};

}  // namespace

std::unique_ptr<HeaderEncryptor> MakeHeaderEncryptor(const std::string& ansiPassword) {
  return std::unique_ptr<HeaderEncryptor>(new BlowfishHeaderEncryptor(ansiPassword));
}

}  // namespace tka
