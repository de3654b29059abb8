// ArchiveWriter: writes a TKA archive, or a volume set, block by block.
//
// Layout of every volume: [leading data, first volume only] archive header · [archive comment, first
// volume only] · folder and file entries · [authenticity record, last volume only] · end block.
// An entry is its header, its extra records (PHTK times, UXTK Unix mode), its comment and its packed data. A file whose
// packed data does not fit into the current volume is split: the part in the earlier volume carries
// ContinuesInNext, the first entry of the next volume is the continuation (ContinuedFromPrevious, same
// name and times). Every part holds the whole file's CRC and unpacked size and its own packed size; no
// part ever holds zero packed bytes of a non-empty file, because readers end a part at zero.
//
// With encrypted headers every block after the archive header is stored in its encrypted form and every
// length above means the length on disk.
//
// Headers are written with provisional sizes and CRC and rewritten once the entry's data is complete
// (earlier volumes are reopened for that), so producers need not know their sizes in advance; only the
// header form (LargeSizes) is chosen beforehand, from the producer's expected sizes.
//
// Dependencies: platform/file.h for every file access, packer/block_encoder.h, packer/packed_stream.h.
// Interface: Create -> AddFolder/AddFile ... -> Finish; Abort deletes whatever was written. Every call
// returns false on failure and leaves a message in Error().
#ifndef TKA_PACKER_ARCHIVE_WRITER_H
#define TKA_PACKER_ARCHIVE_WRITER_H

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include "packer/block_encoder.h"
#include "packer/packed_stream.h"
#include "platform/file.h"
#include "platform/result_code.h"

namespace tka {

// Makes the authenticity record of a finished archive. Finish calls it once, after the last entry, with
// the last volume written up to the record's place; the record covers that file from offset 0.
class RecordSigner {
 public:
  virtual ~RecordSigner() {}
  virtual size_t RecordSize() const = 0;  // bytes the record will take, to keep room for it
  virtual bool MakeRecord(const std::string& volumePath, uint64_t coveredSize,
                          std::vector<uint8_t>* record, std::string* error) = 0;
};

// Turns one plain header into its encrypted form on disk: a u16 length L and L bytes of ciphertext. The
// same plain size must always give the same L, because headers are rewritten in place once their entry's
// sizes are known. Every block after the archive header goes through it.
class HeaderEncryptor {
 public:
  virtual ~HeaderEncryptor() {}
  virtual std::vector<uint8_t> Encrypt(const std::vector<uint8_t>& plainHeader) = 0;
};

struct WriterOptions {
  uint64_t volumeSize = 0;           // 0: one file of any size; else the largest size of each volume
  std::string comment;               // archive comment, ANSI; empty: none
  bool solid = false;                // sets SolidArchive; the producers decide which entries are solid
  std::vector<uint8_t> leadingData;  // written before the archive in the first volume (a stub)
  RecordSigner* signer = nullptr;    // sets Signed; Finish appends the record
  HeaderEncryptor* headerEncryptor = nullptr;  // sets HeadersEncrypted
  // Called after every chunk of packed data written; false cancels the entry (and the archive).
  std::function<bool(uint64_t bytes)> progress;
};

// One entry as the archive stores it.
struct EntryInfo {
  std::string name;       // ANSI, backslash separated, relative; a folder name without trailing backslash
  uint32_t attributes = 0;
  uint32_t dosTime = 0;   // local MS-DOS date (high half) and time (low half)
  bool hasTimes = false;  // write a PHTK record with times (UTC)
  EntryTimes times = {};
  std::string comment;    // ANSI; empty: none
  // Unix systems: a UXTK record with the mode (archive/unix_record.h) and, for a symbolic link (whose
  // data is then the target's text), the target.
  bool hasUnixMode = false;
  uint32_t unixMode = 0;
  std::string linkTarget;
};

class ArchiveWriter {
 public:
  ArchiveWriter() = default;
  ~ArchiveWriter();  // an unfinished archive is aborted
  ArchiveWriter(const ArchiveWriter&) = delete;
  ArchiveWriter& operator=(const ArchiveWriter&) = delete;

  bool Create(const std::string& path, const WriterOptions& options);
  bool AddFolder(const EntryInfo& entry);
  bool AddFile(const EntryInfo& entry, PackedStream* data);
  bool Finish();
  void Abort();  // closes and deletes every volume written so far

  const std::string& Error() const { return error_; }
  // The kind of the failure as a ResultCode: FileError (a source could not be read), WriteError,
  // BadArgument (an entry or option the format cannot hold), Cancelled.
  ResultCode ErrorCode() const { return errorCode_; }
  const std::vector<std::string>& Volumes() const { return volumes_; }
  uint64_t ArchiveStart() const { return options_.leadingData.size(); }

  // The name the reader looks for after k volumes past the first: the first volume's name with its
  // extension replaced (or, without one, extended) by ".001", ".002", ... ".1000".
  static std::string VolumeName(const std::string& firstPath, uint32_t k);
  // Whether a name can be stored: not empty, at most 270 bytes, no NUL.
  static bool ValidName(const std::string& name);

 private:
  struct PartRecord {
    size_t volume;                // index into volumes_
    uint64_t offset;              // of the file header in that volume
    std::vector<uint8_t> header;  // the plain file header
    size_t diskSize;              // its length on disk
    uint64_t packedSize;
  };

  bool Fail(const std::string& message, ResultCode code = WriteError);
  bool CloseVolume(bool last);
  bool Write(const void* data, size_t size);
  bool WriteAt(size_t volume, uint64_t offset, const std::vector<uint8_t>& bytes);
  uint64_t Room() const;  // bytes that still fit before the end block; ~0 without volumes
  bool EnsureRoom(uint64_t needed);
  uint32_t ArchiveFlags(bool first, bool last) const;
  std::vector<uint8_t> ExtrasAndComment(const EntryInfo& entry, bool withComment) const;
  std::vector<uint8_t> OnDisk(const std::vector<uint8_t>& block) const;  // plain, or encrypted headers

  WriterOptions options_;
  std::string error_;
  ResultCode errorCode_ = Ok;
  std::vector<std::string> volumes_;
  FileHandle file_ = InvalidFile();
  uint64_t position_ = 0;       // in the current volume
  uint64_t volumeStart_ = 0;    // archive header offset in the current volume
  uint64_t endBlockSize_ = 0;   // the end block's length on disk
  bool open_ = false;
  bool finished_ = false;
  std::vector<uint8_t> buffer_;
};

}  // namespace tka

#endif
