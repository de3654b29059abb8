// The built-in master key (its value comes from the generated source) and key record files.
#include "crypto/master_key.h"

#include "platform/file.h"

namespace tka {

extern const RsaPublicKey kBuiltInMasterKey;

const RsaPublicKey& BuiltInMasterKey() { return kBuiltInMasterKey; }

bool ReadRsaPublicKeyFile(const char* path, RsaPublicKey* key) {
  FileHandle file = FileOpen(path, "rb");
  if (file == InvalidFile()) return false;
  RsaPublicKey record;
  bool ok = FileSize(file) == static_cast<int64_t>(sizeof(record)) &&
            FileRead(file, &record, sizeof(record)) == sizeof(record);
  FileClose(file);
  if (!ok) return false;
  uint32_t bits = static_cast<uint32_t>(record.bits[0]) | (static_cast<uint32_t>(record.bits[1]) << 8);
  if (bits == 0 || bits > 1024) return false;
  *key = record;
  return true;
}

}  // namespace tka
