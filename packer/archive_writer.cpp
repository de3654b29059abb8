/*
 * Streams blocks into the current volume and moves to a new one when the space kept before the end
 * block runs out. Create opens the first volume with a provisional archive header; AddFolder and
 * AddFile then pass through EnsureRoom, which may close a volume and open the next, so file_,
 * position_ and volumes_ can change beneath them. AddFile remembers each part it starts and
 * rewrites those headers through WriteAt once the data has ended. CloseVolume rewrites the archive
 * header, since only then is it known whether the volume is the last. A failed entry leaves its
 * files on disk until Abort or the destructor deletes them.
 */
#include "packer/archive_writer.h"

#include <stdio.h>

#include <algorithm>

#include "archive/unix_record.h"

namespace tka {

namespace {

// Size of AddFile's read buffer, and so the most that one progress call can report.
const size_t kChunkSize = 65536;
const uint64_t kUnlimited = ~static_cast<uint64_t>(0);

// The window exponent goes into bits 8 to 11, so 5 gives 0x500. An encryption value other than 1
// or 2 sets neither kind.
uint32_t EntryFlags(const EntryCoding& coding) {
  uint32_t flags = (static_cast<uint32_t>(coding.windowExponent) & 15) << 8;
  if (coding.solid) flags |= SolidEntry;
  if (coding.encryption == 1) flags |= EncryptedKind1;
  if (coding.encryption == 2) flags |= EncryptedKind2;
  return flags;
}

// Works on the plain header only: after encryption the flags no longer stand at offset 3.
void SetFlags(std::vector<uint8_t>* header, uint32_t flags) {
  BlockEncoder::SetU16(&(*header)[3], static_cast<uint16_t>(flags));
}

uint32_t FlagsOf(const std::vector<uint8_t>& header) { return header[3] | (header[4] << 8); }

}  // namespace

// Finish clears open_, so a completed archive is kept.
ArchiveWriter::~ArchiveWriter() {
  if (open_ && !finished_) Abort();
}

// Keeps the first failure, so that a later one cannot hide the cause; Create clears it. The result
// is false in every case, which lets callers return the call itself.
bool ArchiveWriter::Fail(const std::string& message, ResultCode code) {
  if (error_.empty()) {
    error_ = message;
    errorCode_ = code;
  }
  return false;
}

// "out\set.tka" with k = 2 gives "out\set.002". The number is padded to three digits but not cut,
// so 1000 gives ".1000".
std::string ArchiveWriter::VolumeName(const std::string& firstPath, uint32_t k) {
  // The file-name part: after the last separator; without one, after the first colon.
  size_t nameStart = firstPath.find_last_of("\\/");
  if (nameStart != std::string::npos) {
    ++nameStart;
  } else {
    const size_t colon = firstPath.find(':');
    nameStart = colon == std::string::npos ? 0 : colon + 1;
  }
  char extension[16];
  snprintf(extension, sizeof extension, ".%03u", k);
  const size_t dot = firstPath.rfind('.');
  // A dot before nameStart belongs to a folder: "a.b\set" becomes "a.b\set.001", not "a.001".
  if (dot != std::string::npos && dot >= nameStart) return firstPath.substr(0, dot) + extension;
  return firstPath + extension;
}

bool ArchiveWriter::ValidName(const std::string& name) {
  return !name.empty() && name.size() <= kMaxStoredNameLength && name.find('\0') == std::string::npos;
}

// Room must be reckoned with the size of this result, not of the plain block, as encryption may
// change the length.
std::vector<uint8_t> ArchiveWriter::OnDisk(const std::vector<uint8_t>& block) const {
  return options_.headerEncryptor ? options_.headerEncryptor->Encrypt(block) : block;
}

uint32_t ArchiveWriter::ArchiveFlags(bool first, bool last) const {
  uint32_t flags = 0;
  if (options_.headerEncryptor) flags |= HeadersEncrypted;
  if (options_.solid) flags |= SolidArchive;
  if (options_.signer) flags |= Signed;
  if (first && !options_.comment.empty()) flags |= HasComment;
  // A volume that is both first and last is a plain archive even when a volume size was set.
  // Create cannot know this yet and passes last = false; CloseVolume corrects the flags.
  const bool multi = options_.volumeSize != 0 && !(first && last);
  if (multi) flags |= MultiVolume;
  if (multi && last) flags |= LastVolume;
  return flags;
}

bool ArchiveWriter::Write(const void* data, size_t size) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  while (size > 0) {
    // FileWrite takes a 32-bit count, so larger blocks go out in pieces of at most 1 GiB. A short
    // write counts as a failure.
    const uint32_t ask = static_cast<uint32_t>(std::min<size_t>(size, 0x40000000u));
    const uint32_t put = FileWrite(file_, p, ask);
    if (put == kReadFailed || put != ask) return Fail("cannot write " + volumes_.back());
    p += put;
    size -= put;
    position_ += put;
  }
  return true;
}

// Overwrites bytes already written, so the new ones must have the same length as the old.
// position_ stays as it is.
bool ArchiveWriter::WriteAt(size_t volume, uint64_t offset, const std::vector<uint8_t>& bytes) {
  const uint32_t size = static_cast<uint32_t>(bytes.size());
  // The current volume is changed through its open handle, which must then go back to position_,
  // or the next Write would land in the middle of the file.
  if (volume + 1 == volumes_.size() && file_ != InvalidFile()) {
    const bool ok = FileSeek(file_, static_cast<int64_t>(offset), SeekBegin) >= 0 &&
                    FileWrite(file_, bytes.data(), size) == size &&
                    FileSeek(file_, static_cast<int64_t>(position_), SeekBegin) >= 0;
    return ok ? true : Fail("cannot update " + volumes_[volume]);
  }
  // An earlier volume: open it again without truncating it.
  FileHandle file = FileOpen(volumes_[volume].c_str(), "v");
  if (file == InvalidFile()) return Fail("cannot reopen " + volumes_[volume], FileError);
  const bool ok = FileSeek(file, static_cast<int64_t>(offset), SeekBegin) >= 0 &&
                  FileWrite(file, bytes.data(), size) == size;
  FileClose(file);
  return ok ? true : Fail("cannot update " + volumes_[volume]);
}

bool ArchiveWriter::Create(const std::string& path, const WriterOptions& options) {
  if (open_) return Fail("an archive is already being written", BadArgument);
  options_ = options;
  error_.clear();
  errorCode_ = Ok;
  if (options_.comment.size() > kMaxCommentText)
    return Fail("the comment is longer than 8179 bytes", BadArgument);
  // Must be set before the first call of Room, which subtracts it.
  endBlockSize_ = OnDisk(BlockEncoder::EndBlock()).size();
  if (options_.volumeSize != 0) {
    uint64_t minimum = options_.leadingData.size() + kArchiveHeaderSize + endBlockSize_;
    if (!options_.comment.empty()) minimum += OnDisk(BlockEncoder::CommentBlock(options_.comment)).size();
    // Equality is refused too, since it would leave no byte for an entry.
    if (options_.volumeSize <= minimum) return Fail("the volume size is too small", BadArgument);
  }
  buffer_.resize(kChunkSize);
  volumes_.clear();
  volumes_.push_back(path);
  file_ = FileOpen(path.c_str(), "w");
  if (file_ == InvalidFile()) {
    // The path was not created here, so it must not stay in the list of files that Abort deletes.
    volumes_.clear();
    return Fail("cannot create " + path, FileError);
  }
  // Set before the first write, so that the destructor removes the file if one of the writes below
  // fails.
  open_ = true;
  finished_ = false;
  position_ = 0;
  if (!options_.leadingData.empty() && !Write(options_.leadingData.data(), options_.leadingData.size()))
    return false;
  // Leading data shifts the archive header, and CloseVolume needs this offset to rewrite it.
  volumeStart_ = position_;
  const std::vector<uint8_t> header = BlockEncoder::ArchiveHeader(ArchiveFlags(true, false));
  if (!Write(header.data(), header.size())) return false;
  if (!options_.comment.empty()) {
    const std::vector<uint8_t> comment = OnDisk(BlockEncoder::CommentBlock(options_.comment));
    if (!Write(comment.data(), comment.size())) return false;
  }
  return true;
}

uint64_t ArchiveWriter::Room() const {
  if (options_.volumeSize == 0) return kUnlimited;
  const uint64_t used = position_ + endBlockSize_;
  // With a volume size of 1000, position_ 900 and an end block of 20 bytes, 80 bytes remain. The
  // comparison keeps the unsigned subtraction from wrapping.
  return used >= options_.volumeSize ? 0 : options_.volumeSize - used;
}

bool ArchiveWriter::CloseVolume(bool last) {
  const bool first = volumes_.size() == 1;
  // Must come before signing, because the record covers the archive header as well.
  if (!WriteAt(volumes_.size() - 1, volumeStart_, BlockEncoder::ArchiveHeader(ArchiveFlags(first, last))))
    return false;
  if (last && options_.signer) {
    // The record covers the finished volume from offset 0 up to the record itself.
    std::vector<uint8_t> record;
    std::string why;
    if (!options_.signer->MakeRecord(volumes_.back(), position_, &record, &why))
      return Fail(why.empty() ? "cannot sign the archive" : why, BadArgument);
    record = OnDisk(record);
    if (!Write(record.data(), record.size())) return false;
  }
  const std::vector<uint8_t> end = OnDisk(BlockEncoder::EndBlock());
  if (!Write(end.data(), end.size())) return false;
  const bool closed = FileClose(file_);
  // Cleared even when closing failed, so that Abort does not close the handle again.
  file_ = InvalidFile();
  return closed ? true : Fail("cannot close " + volumes_.back());
}

// Callers pass the size of everything that must stay together in one volume. After a success,
// position_ may be in a new volume.
bool ArchiveWriter::EnsureRoom(uint64_t needed) {
  if (Room() >= needed) return true;
  if (!CloseVolume(false)) return false;
  // Taken before the new name is added: with one volume in the list, the second gets ".001".
  const std::string path = VolumeName(volumes_.front(), static_cast<uint32_t>(volumes_.size()));
  volumes_.push_back(path);
  file_ = FileOpen(path.c_str(), "w");
  if (file_ == InvalidFile()) return Fail("cannot create " + path, FileError);
  position_ = 0;
  volumeStart_ = 0;
  const std::vector<uint8_t> header = BlockEncoder::ArchiveHeader(ArchiveFlags(false, false));
  if (!Write(header.data(), header.size())) return false;
  // Checked once in the fresh volume; a block that does not fit here would not fit in any later
  // one.
  if (Room() < needed) return Fail("the volume size is too small for an entry", BadArgument);
  return true;
}

// Each record is encrypted as a block of its own. Continuation parts repeat the times and mode but
// pass withComment = false.
std::vector<uint8_t> ArchiveWriter::ExtrasAndComment(const EntryInfo& entry, bool withComment) const {
  std::vector<uint8_t> out;
  if (entry.hasTimes) out = OnDisk(BlockEncoder::TimesRecord(entry.times, entry.hasUnixMode));
  if (entry.hasUnixMode) {
    const std::vector<uint8_t> record = OnDisk(BlockEncoder::UnixRecord(entry.unixMode, entry.linkTarget, false));
    out.insert(out.end(), record.begin(), record.end());
  }
  if (withComment && !entry.comment.empty()) {
    const std::vector<uint8_t> comment = OnDisk(BlockEncoder::CommentBlock(entry.comment));
    out.insert(out.end(), comment.begin(), comment.end());
  }
  return out;
}

bool ArchiveWriter::AddFolder(const EntryInfo& entry) {
  if (!open_ || finished_) return Fail("the archive is not open for writing", BadArgument);
  // "docs\" is stored as "docs"; a name of backslashes alone becomes empty and is refused below.
  std::string name = entry.name;
  while (!name.empty() && name.back() == '\\') name.pop_back();
  if (!ValidName(name)) return Fail("cannot store the name \"" + entry.name + "\"", BadArgument);
  if (entry.comment.size() > kMaxCommentText)
    return Fail("the comment is longer than 8179 bytes", BadArgument);
  uint32_t flags = 0;
  if (entry.hasTimes || entry.hasUnixMode) flags |= HasExtras;
  if (!entry.comment.empty()) flags |= HasComment;
  // Header, extras and comment are joined and written in one piece, so a folder entry is never
  // split between volumes.
  std::vector<uint8_t> block = OnDisk(BlockEncoder::FolderHeader(flags, entry.attributes, name));
  const std::vector<uint8_t> extras = ExtrasAndComment(entry, true);
  block.insert(block.end(), extras.begin(), extras.end());
  if (!EnsureRoom(block.size())) return false;
  return Write(block.data(), block.size());
}

bool ArchiveWriter::AddFile(const EntryInfo& entry, PackedStream* data) {
  if (!open_ || finished_) return Fail("the archive is not open for writing", BadArgument);
  if (!ValidName(entry.name)) return Fail("cannot store the name \"" + entry.name + "\"", BadArgument);
  if (entry.comment.size() > kMaxCommentText)
    return Fail("the comment is longer than 8179 bytes", BadArgument);
  if (entry.hasUnixMode && UnixTypeOf(entry.unixMode) == kUnixSymbolicLink &&
      (entry.linkTarget.empty() || entry.linkTarget.size() > kUnixMaxTargetLength ||
       entry.linkTarget.find('\0') != std::string::npos)) {
    return Fail("cannot store the link target of \"" + entry.name + "\"", BadArgument);
  }
  const EntryCoding coding = data->Coding();
  FileHeaderFields fields;
  fields.flags = EntryFlags(coding);
  if (entry.hasTimes || entry.hasUnixMode) fields.flags |= HasExtras;
  fields.filterHeader = coding.filterHeader;
  fields.method = coding.method;
  fields.attributes = entry.attributes;
  fields.dosTime = entry.dosTime;
  fields.unpackedSize = data->ExpectedUnpackedSize();
  // The form is fixed from the largest possible packed size, because a header cannot grow when it
  // is patched later.
  fields.forceLargeSizes = BlockEncoder::NeedsLargeSizes(data->MaxPackedSize(), fields.unpackedSize);
  fields.name = entry.name;
  // Copied before HasComment is added, since only the first part carries the comment.
  const uint32_t continuationFlags = fields.flags | ContinuedFromPrevious;
  if (!entry.comment.empty()) fields.flags |= HasComment;

  std::vector<PartRecord> parts;
  // An empty file needs no data byte, so its headers may fill the volume exactly.
  const uint64_t minData = data->MaxPackedSize() > 0 ? 1 : 0;
  // Starts a part: its header, times and (first part only) comment, with room for at least one byte.
  auto startPart = [&](bool first) -> bool {
    FileHeaderFields partFields = fields;
    if (!first) partFields.flags = continuationFlags;
    const std::vector<uint8_t> header = BlockEncoder::FileHeader(partFields);
    const std::vector<uint8_t> disk = OnDisk(header);
    const std::vector<uint8_t> extras = ExtrasAndComment(entry, first);
    if (!EnsureRoom(disk.size() + extras.size() + minData)) return false;
    // Recorded after EnsureRoom, which may have changed both the volume and position_, and before
    // Write moves past the header.
    parts.push_back(PartRecord{volumes_.size() - 1, position_, header, disk.size(), 0});
    return Write(disk.data(), disk.size()) && Write(extras.data(), extras.size());
  };
  if (!startPart(true)) return false;

  size_t pending = 0;
  size_t pendingAt = 0;
  for (;;) {
    // Refilled only when used up, so bytes left over at the end of a volume go into the next part.
    if (pending == 0) {
      pending = data->Read(buffer_.data(), buffer_.size());
      pendingAt = 0;
      if (pending == 0) {
        if (data->Failed()) return Fail(data->Error(), FileError);
        break;
      }
    }
    // Reached only with data in hand, so a file that ends exactly at the volume's end gets no
    // empty continuation.
    if (Room() == 0) {
      // More data and a full volume: this part continues in the next one.
      SetFlags(&parts.back().header, FlagsOf(parts.back().header) | ContinuesInNext);
      if (!startPart(false)) return false;
    }
    // With 65536 bytes pending and room for 1000, this part takes 1000 and the next pass starts a
    // new part for the other 64536.
    const size_t n = static_cast<size_t>(std::min<uint64_t>(pending, Room()));
    if (!Write(buffer_.data() + pendingAt, n)) return false;
    pending -= n;
    pendingAt += n;
    parts.back().packedSize += n;
    if (options_.progress && !options_.progress(n)) return Fail("cancelled", Cancelled);
  }

  const uint64_t unpacked = data->UnpackedSize();
  const uint32_t crc = data->Crc();
  // The CRC and sizes are final only after the last read. This pass also brings the
  // ContinuesInNext flags to disk, which until now were set only in memory.
  for (PartRecord& part : parts) {
    if (!BlockEncoder::PatchFileHeader(&part.header, crc, part.packedSize, unpacked))
      return Fail("the file grew past 4 GiB while it was read", FileError);
    const std::vector<uint8_t> disk = OnDisk(part.header);
    // A longer header would overwrite the extras or data behind it, and a shorter one would leave
    // old bytes between.
    if (disk.size() != part.diskSize) return Fail("the header encryption changed a header's length", BadArgument);
    if (!WriteAt(part.volume, part.offset, disk)) return false;
  }
  return true;
}

bool ArchiveWriter::Finish() {
  if (!open_ || finished_) return Fail("the archive is not open for writing", BadArgument);
  if (options_.signer) {
    // Encrypts a dummy record of zeros just to learn its length on disk. Room must be made before
    // CloseVolume, which does not check for it; this may open a volume that holds no entry.
    const uint64_t recordSize = OnDisk(std::vector<uint8_t>(options_.signer->RecordSize(), 0)).size();
    if (!EnsureRoom(recordSize)) return false;
  }
  if (!CloseVolume(true)) return false;
  finished_ = true;
  open_ = false;
  return true;
}

// volumes_ is kept after Finish, so a call then deletes the finished archive too.
void ArchiveWriter::Abort() {
  if (file_ != InvalidFile()) FileClose(file_);
  file_ = InvalidFile();
  for (const std::string& path : volumes_) FileDelete(path.c_str());
  volumes_.clear();
  open_ = false;
  finished_ = false;
}

}  // namespace tka
