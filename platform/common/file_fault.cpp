// The fault plan's bookkeeping, shared by both implementations of the file primitives. Built everywhere;
// where the seam is compiled out nothing refers to it and the linker drops it.
#include "platform/file_fault.h"

#include <string.h>

#include "platform/path.h"
#include "platform/text.h"

namespace tka {

FileFaults* ActiveFileFaults = nullptr;

namespace {

bool Watched(const FileFaults* plan, const char* path) {
  return plan->name == nullptr || (path != nullptr && TextCompareNoCase(NamePart(path), plan->name) == 0);
}

bool Counted(const FileFaults* plan, FileHandle file) { return plan->name == nullptr || file == plan->file; }

// Whether a read of count bytes from the file's current position fetches the byte at offset.
bool Fetches(FileHandle file, uint32_t count, int64_t offset) {
  int64_t at = FileTell(file);
  return at >= 0 && offset >= at && offset - at < static_cast<int64_t>(count);
}

}  // namespace

void ClearFileFaults(FileFaults* plan) {
  memset(plan, 0, sizeof(*plan));
  plan->readOffset = -1;
  plan->file = InvalidFile();
}

void SetFileFaults(FileFaults* plan) {
  if (plan != nullptr) {
    plan->writes = plan->reads = plan->opens = plan->injected = 0;
    plan->writeBroken = plan->readBroken = false;
    plan->file = InvalidFile();
  }
  ActiveFileFaults = plan;
}

bool FaultOpen(const char* path) {
  FileFaults* plan = ActiveFileFaults;
  if (!Watched(plan, path) || ++plan->opens != plan->openNumber) return false;
  ++plan->injected;
  return true;
}

void NoteOpened(const char* path, FileHandle file) {
  FileFaults* plan = ActiveFileFaults;
  if (plan->name != nullptr && Watched(plan, path)) plan->file = file;
}

void NoteClosed(FileHandle file) {
  FileFaults* plan = ActiveFileFaults;
  // The system may hand the same handle to the next file opened.
  if (plan->file == file) plan->file = InvalidFile();
}

uint32_t FaultTransfer(bool write, FileHandle file, uint32_t count, FileFault* fault) {
  FileFaults* plan = ActiveFileFaults;
  *fault = kNoFault;
  if (!Counted(plan, file)) return count;
  if (write) {
    ++plan->writes;
    if (plan->writeBroken) {
      *fault = kDiskFull;
      ++plan->injected;
      return 0;
    }
    if (plan->writes != plan->writeNumber || plan->writeFault == kNoFault) return count;
    *fault = plan->writeFault;
    plan->writeBroken = *fault == kDiskFull;
  } else {
    bool fetches = plan->readOffset < 0 || Fetches(file, count, plan->readOffset);
    if (fetches) ++plan->reads;
    if (plan->readBroken) {
      *fault = plan->readFault;
      ++plan->injected;
      return 0;
    }
    if (!fetches || plan->reads != plan->readNumber || plan->readFault == kNoFault) return count;
    *fault = plan->readFault;
    plan->readBroken = true;
  }
  ++plan->injected;
  return *fault == kReadError ? 0 : count / 2;
}

}  // namespace tka
