/*
 * Base part of the archive object: it owns the header buffer, the archive comment and a private
 * copy of the extra option data, and holds the state of one run. Open allocates the header buffer,
 * SetOptions and SetCallbacks copy in what the caller supplies, and Close or Reset releases what
 * belongs to the archive. Most methods report failure through the shared result field, so callers
 * look there after a call. The list helpers build lists that know how to free their own elements.
 */
#include <stdlib.h>
#include <string.h>

#include "archive/tka_archive.h"
#include "platform/file.h"
#include "platform/path.h"
#include "platform/text.h"

namespace tka {

namespace {

// Pairs with the malloc in AddPattern; the two must change together.
void ReleasePattern(void* element) { free(element); }
void ReleaseEntry(void* element) { FreeFileEntry(static_cast<FileEntry*>(element)); }

}  // namespace

ArchiveHandler::ArchiveHandler() {
  archiveComment = nullptr;
  archiveExtraData = nullptr;
  headerBuffer = nullptr;
  memset(&callbacks, 0, sizeof(callbacks));
  ClearRunState();
  // Set here because ClearRunState leaves it alone, so the value survives Reset and Close.
  // FindFirstEntry replaces it with 32 << n, for example 128 for n = 2.
  dictionaryKiB = 32;
}

// Destruction releases nothing: callers Close first.
ArchiveHandler::~ArchiveHandler() {}

// With freeObject true the object must have come from new, and no member may be used after the
// call.
void ArchiveHandler::Destroy(bool freeObject) {
  if (freeObject) delete this;
}

// Clears everything bound to an archive. Owned blocks must have been freed before.
void ArchiveHandler::ClearRunState() {
  destination[0] = 0;
  stripPrefix[0] = 0;
  extraText[0] = 0;
  folderTextA[0] = 0;
  folderTextB[0] = 0;
  // The handles are overwritten, not closed, so open files must be closed before this runs.
  archiveFile = InvalidFile();
  outputFile = InvalidFile();
  result = Ok;
  entryEncryption = 0;
  continuesInNext = false;
  noWrite = false;
  expectedCrc = 0;
  memset(&streamState, 0, sizeof(streamState));
  memset(&volumes, 0, sizeof(volumes));
  memset(&blocks, 0, sizeof(blocks));
  memset(&traits, 0, sizeof(traits));
  memset(&passwords, 0, sizeof(passwords));
  memset(&selection, 0, sizeof(selection));
  memset(&walk, 0, sizeof(walk));
  memset(&authenticitySummary, 0, sizeof(authenticitySummary));
  archiveComment = nullptr;
  archiveCommentLength = 0;
  memset(&archiveOptions, 0, sizeof(archiveOptions));
  archiveExtraData = nullptr;
  memset(&extractOptions, 0, sizeof(extractOptions));
}

// Pointer and length are reset together, which makes a second call harmless: free accepts null.
void ArchiveHandler::FreeArchiveComment() {
  free(archiveComment);
  archiveComment = nullptr;
  archiveCommentLength = 0;
}

// What Reset and Close share: the blocks owned for the archive, then everything bound to it. The
// header buffer, the callbacks and the dictionary size are left to the caller.
void ArchiveHandler::ReleaseArchive() {
  FreeArchiveComment();
  free(archiveExtraData);
  archiveExtraData = nullptr;
  // Has to come last: it sets the owned pointers to null without freeing them, so running it
  // earlier would leak both blocks.
  ClearRunState();
}

// Keeps the header buffer for the next Open; forgets the callbacks.
void ArchiveHandler::Reset() {
  ReleaseArchive();
  memset(&callbacks, 0, sizeof(callbacks));
}

ResultCode ArchiveHandler::Open(const char* path) {
  memset(&selection.filter, 0, sizeof(selection.filter));
  selection.requiredAttributes = 0;
  selection.active = false;
  // After Reset the buffer is still there and is reused; after Close it is null and is allocated
  // again.
  if (headerBuffer == nullptr) {
    headerBuffer = static_cast<uint8_t*>(malloc(kHeaderBufferSize));
    if (headerBuffer == nullptr) {
      result = OutOfMemory;
      return result;
    }
  }
  return Ok;
}

// Frees the header buffer; keeps the callbacks for the next Open.
void ArchiveHandler::Close() {
  free(headerBuffer);
  headerBuffer = nullptr;
  ReleaseArchive();
}

// A record starts with its own size as a 32-bit number, and both type and size must match before
// anything is copied. A mismatch gives BadArgument, while type 0 or a null record is ignored and
// leaves result as it was.
void ArchiveHandler::SetOptions(uint32_t type, const void* record) {
  if (type == 0 || record == nullptr) return;
  uint32_t size;
  memcpy(&size, record, sizeof(size));
  if (type == kArchiveOptionsType && size == sizeof(ArchiveOptions)) {
    memcpy(&archiveOptions, record, sizeof(archiveOptions));
    // A private copy of kArchiveOptionsExtraSize bytes is taken, so the caller's block must be at
    // least that long. With a null extraData an earlier copy stays in place.
    if (archiveOptions.extraData != nullptr) {
      free(archiveExtraData);
      archiveExtraData = malloc(kArchiveOptionsExtraSize);
      if (archiveExtraData == nullptr) {
        result = OutOfMemory;
        return;
      }
      memcpy(archiveExtraData, archiveOptions.extraData, kArchiveOptionsExtraSize);
    }
  } else if (type == kExtractOptionsType && size == sizeof(ExtractOptions)) {
    memcpy(&extractOptions, record, sizeof(extractOptions));
    // The caller's arrays may be filled to the last byte. They are terminated before AddBackslash
    // treats the destination as a string.
    extractOptions.destination[sizeof(extractOptions.destination) - 1] = 0;
    extractOptions.stripPrefix[sizeof(extractOptions.stripPrefix) - 1] = 0;
    extractOptions.extraText[sizeof(extractOptions.extraText) - 1] = 0;
    AddBackslash(extractOptions.destination);
  } else {
    result = BadArgument;
  }
}

void ArchiveHandler::List(PatternList*, PatternList*, const SelectionFilter*, EntryList*, ArchiveInfo*) {
  result = NotSupported;
}

void ArchiveHandler::Extract(PatternList*, PatternList*, const SelectionFilter*) { result = NotSupported; }

void ArchiveHandler::Test() { result = NotSupported; }

// The table is copied whole, so the caller's own may go away afterwards. Null keeps the present
// callbacks.
void ArchiveHandler::SetCallbacks(const ExtractCallbacks* table) {
  if (table != nullptr) memcpy(&callbacks, table, sizeof(callbacks));
}

// The kind fixes the release function for the life of the list, so elements of another kind must
// not be appended to it.
PtrList* ArchiveHandler::NewList(uint32_t kind) {
  ReleaseFn release;
  if (kind == kPatternListKind) {
    release = ReleasePattern;
  } else if (kind == kEntryListKind) {
    release = ReleaseEntry;
  } else {
    result = BadArgument;
    return nullptr;
  }
  PtrList* list = PtrListCreate(release);
  if (list == nullptr) result = OutOfMemory;
  return list;
}

// Stores a copy, so the text stays with the caller. The list must be of the pattern kind, since
// its release function has to match malloc.
bool ArchiveHandler::AddPattern(PtrList* list, const char* text) {
  if (list == nullptr || text == nullptr) {
    result = BadArgument;
    return false;
  }
  size_t length = strlen(text);
  char* copy = static_cast<char*>(malloc(length + 1));
  if (copy == nullptr) {
    result = OutOfMemory;
    return false;
  }
  memcpy(copy, text, length + 1);
  if (PtrListAppend(list, copy) == nullptr) {
    // The list takes ownership when the append succeeds; until then the copy has to be freed here.
    free(copy);
    result = OutOfMemory;
    return false;
  }
  return true;
}

void ArchiveHandler::FreeList(PtrList* list) { PtrListRelease(list); }

TkaReaderBase::TkaReaderBase() {}
TkaReaderBase::~TkaReaderBase() {}

}  // namespace tka
