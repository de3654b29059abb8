/*
 * Collects Unix metadata while an archive is read and applies it to extracted entries. The
 * archive's hook feeds UnixRecords::Take, which files each record under volume and header
 * position, where Find looks it up again. UnixRestorer expects Start, then Written for each entry,
 * then Finish. It holds at most one file back until Settle, and keeps all folders until Finish.
 * Failures to set a mode or make a link become lines in problems_ and do not stop the run.
 */
#include "cli/unix_meta.h"

#ifndef _WIN32
#include <unistd.h>
#endif

#include "archive/unix_record.h"
#include "platform/file.h"
#include "platform/path.h"

namespace tka {

// The type letter takes index 0, so the execute letters of owner, group and others sit at 3, 6 and
// 9. For a regular file with mode 04755 the loop gives "-rwxr-xr-x"; the set-uid bit over a set
// owner execute bit then makes it "-rwsr-xr-x".
std::string UnixModeText(uint32_t mode) {
  const uint32_t type = UnixTypeOf(mode);
  std::string text = type == kUnixRegularFile ? "-" : type == kUnixFolder ? "d" : type == kUnixSymbolicLink ? "l" : "?";
  const char letters[] = "rwxrwxrwx";
  for (int i = 0; i < 9; ++i) text += (mode & (0400u >> i)) ? letters[i] : '-';
  // Set-id and sticky bits take the place of an execute bit: lower case over a set one.
  if (mode & 04000) text[3] = (mode & 0100) ? 's' : 'S';
  if (mode & 02000) text[6] = (mode & 010) ? 's' : 'S';
  if (mode & 01000) text[9] = (mode & 01) ? 't' : 'T';
  return text;
}

// The hook keeps a bare pointer to this object, so it must neither move nor be destroyed while the
// archive can still call it.
void UnixRecords::Attach(TkaArchive* archive) {
  archive_ = archive;
  archive->SetExtraRecordHook(Take, this);
}

// The pointer leads into the map and stays valid as further records are added, since map nodes do
// not move.
const UnixMeta* UnixRecords::Find(uint32_t volume, uint64_t position) const {
  const auto found = records_.find(std::make_pair(volume, position));
  return found == records_.end() ? nullptr : &found->second;
}

const UnixMeta* UnixRecords::FindEntryInHand() const {
  const FileEntry* entry = archive_ != nullptr ? archive_->EntryInHand() : nullptr;
  return entry == nullptr ? nullptr : Find(archive_->Volumes().counter, entry->blockPosition);
}

// Static because the hook takes a plain function; user carries the object. The key is the same
// pair FindEntryInHand builds. Records that belong to no entry or do not parse are passed over,
// and meeting an entry again overwrites its record.
void UnixRecords::Take(void* user, const FileEntry& entry, const uint8_t* record, uint32_t size) {
  UnixRecords* self = static_cast<UnixRecords*>(user);
  UnixRecord parsed;
  if (self->archive_ == nullptr || !entry.isEntry || !ParseUnixRecord(record, size, &parsed)) return;
  UnixMeta& meta = self->records_[std::make_pair(self->archive_->Volumes().counter, entry.blockPosition)];
  meta.mode = parsed.mode;
  meta.target.assign(reinterpret_cast<const char*>(parsed.target), parsed.targetLength);
}

// For example, a stored 04755 becomes 0755 unless tka runs as root.
uint32_t UnixRestorer::ModeToSet(uint32_t stored, bool asRoot) {
  uint32_t bits = stored & kUnixPermissionBits;
  if (!asRoot) bits &= ~static_cast<uint32_t>(kUnixSetIdBits);
  return bits;
}

void UnixRestorer::Start(const std::string& destination) {
  destination_ = destination;
#ifndef _WIN32
  asRoot_ = geteuid() == 0;
#endif
  pending_ = false;
  folders_.clear();
  problems_.clear();
}

// Without full file times, the one DOS time serves for all three. Its high half is the date and
// its low half the time, both local: 0x5A216000 is 2025-01-01 12:00 before the conversion to UTC.
// If that fails, the times stay zero, which Finish takes as unknown.
UnixRestorer::Times UnixRestorer::TimesOf(const FileEntry& entry) {
  Times times = {};
  if (entry.hasFileTimes) {
    times.creation = entry.creationTimeUtc;
    times.access = entry.lastAccessTimeUtc;
    times.write = entry.lastWriteTimeUtc;
    return times;
  }
  FileTime local;
  FileTime utc;
  if (DosTimeToFileTime(static_cast<uint16_t>(entry.dosTime >> 16), static_cast<uint16_t>(entry.dosTime), &local) &&
      LocalFileTimeToUtc(local, &utc)) {
    times.creation = times.access = times.write = utc;
  }
  return times;
}

// For a path that begins with the destination, the destination's length is passed along, so that
// links the user's own destination runs through do not count. Other paths are examined from their
// start.
bool UnixRestorer::Reachable(const std::string& path) const {
  const bool inside = path.compare(0, destination_.size(), destination_) == 0;
  return !PassesThroughLink(path.c_str(), inside ? destination_.size() : 0);
}

void UnixRestorer::Written(const FileEntry& entry, const UnixMeta* meta, const std::string& outputPath) {
  // file_ has room for one file only, so the previous one must be finished before it is
  // overwritten.
  Settle();
  Pending item;
  item.path = outputPath;
  while (item.path.size() > 1 && item.path.back() == '\\') item.path.pop_back();
  item.name = entry.name;
  while (!item.name.empty() && item.name.back() == '\\') item.name.pop_back();
  item.times = TimesOf(entry);
  if (meta != nullptr) {
    item.hasMode = true;
    item.mode = ModeToSet(meta->mode, asRoot_);
  }
  // Folders are kept even without a record, since their times still need restoring.
  if (IsFolderEntry(entry)) {
    folders_.push_back(item);
    return;
  }
#ifndef _WIN32
  if (meta == nullptr) return;
  item.link = UnixTypeOf(meta->mode) == kUnixSymbolicLink;
  item.target = meta->target;
  file_ = item;
  pending_ = true;
#endif
}

void UnixRestorer::Settle() {
  if (!pending_) return;
  // Cleared before the work, so that a file is tried once even when one of the early returns below
  // is taken.
  pending_ = false;
#ifndef _WIN32
  const Pending& f = file_;
  // What the core has just written, and nothing else: a regular file reached through no link.
  UnixStatus status;
  if (!Reachable(f.path) || !GetUnixStatus(f.path.c_str(), false, &status) ||
      UnixTypeOf(status.mode) != kUnixRegularFile) {
    problems_.push_back(f.name + ": no longer the file extracted; its mode or link is not restored");
    return;
  }
  if (!f.link) {
    if (!SetUnixMode(f.path.c_str(), f.mode)) problems_.push_back(f.name + ": cannot set its mode");
    return;
  }
  // A symbolic link cannot be created over an existing name, so the file has to go first.
  if (!FileDelete(f.path.c_str())) {
    problems_.push_back(f.name + ": cannot replace the file by the symbolic link it stands for");
    return;
  }
  if (!MakeSymbolicLink(f.target.data(), f.target.size(), f.path.c_str())) {
    problems_.push_back(f.name + ": cannot create the symbolic link");
    return;
  }
  // The new link starts with the current time, so the entry's stored times are set on it again.
  SetPathTimes(f.path.c_str(), nullptr, &f.times.access, &f.times.write);
#endif
}

void UnixRestorer::Finish() {
  // The last file has no following entry to settle it. It must also come before the folders, as
  // replacing it by a link changes its folder's times.
  Settle();
  // Innermost first: the folders came in the archive's order, each before its contents.
  for (auto it = folders_.rbegin(); it != folders_.rend(); ++it) {
    // The folder's own name counts: one replaced by a link is left alone.
    if (!Reachable(it->path + "\\")) continue;
#ifndef _WIN32
    // Working from the inside matters here: if docs lost its search permission first, docs\old
    // could no longer be reached.
    if (it->hasMode && !SetUnixMode(it->path.c_str(), it->mode)) {
      problems_.push_back(it->name + ": cannot set its mode");
    }
#endif
    if (FileTimeValue(it->times.write) != 0) {
      SetPathTimes(it->path.c_str(), &it->times.creation, &it->times.access, &it->times.write);
    }
  }
  // A repeated Finish then finds nothing left to do.
  folders_.clear();
}

}  // namespace tka
