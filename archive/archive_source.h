// The packed data of the entry being extracted or tested, as the archive holds it: read from the archive
// file, continued in the next volume where the entry is split, and decrypted with the entry's data key.
//
// An encrypted entry's data is decrypted per Read, over the whole run delivered (bytes from several
// volumes included), so cipher blocks stay aligned to the start of the entry's packed data.
#ifndef TKA_ARCHIVE_ARCHIVE_SOURCE_H
#define TKA_ARCHIVE_ARCHIVE_SOURCE_H

#include <stddef.h>
#include <stdint.h>

#include "archive/file_entry.h"
#include "codec/byte_source.h"
#include "codec/entry_params.h"
#include "crypto/password_keys.h"

namespace tka {

class TkaArchive;

class ArchiveSource final : public ByteSource {
 public:
  explicit ArchiveSource(TkaArchive* archive);
  ~ArchiveSource();  // wipes the key

  // The data key of the next encrypted entry (kind 1 or 2); false for any other kind.
  bool SetDataKey(const char* password, size_t length, uint32_t kind);

  // Reads no more than the part has left; at the end of a part that continues, moves to the next volume
  // (TkaArchive::SwitchVolume) and reads on there. Decrypts what it delivers when the archive's
  // entryEncryption says so.
  int32_t Read(void* destination, uint32_t n) override;

 private:
  void Decrypt(uint8_t* bytes, uint32_t delivered, uint32_t room);

  TkaArchive* archive;
  DataKey key;
};

// The decoders' view of an entry.
EntryParams EntryParamsOf(const FileEntry& entry);

}  // namespace tka

#endif
