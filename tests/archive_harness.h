// An archive object with callbacks that record what the reader reports and answer as a test asks.
#ifndef TKA_TESTS_ARCHIVE_HARNESS_H
#define TKA_TESTS_ARCHIVE_HARNESS_H

#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "archive/tka_archive.h"
#include "tests/archive_builder.h"

namespace tka_test {

// Drives a TkaArchive through its callbacks without a user: the constructor registers captureless
// lambdas, and the archive hands back the harness address as their user pointer, so what they see
// lands in the vectors and their replies come from the answer fields. A test sets those fields,
// opens the archive, calls SetExtract before Extract, and then compares the vectors with what it
// expects. Because the callbacks hold that raw address, a Harness must stay where it was built and
// not be copied or moved. Extract and List build their pattern lists from the archive's own list
// services and free them before returning.
struct Harness {
  tka::TkaArchive archive;
  std::vector<std::string> started;                 // names given to OnEntryStart
  std::vector<std::pair<std::string, uint32_t>> done;  // OnEntryDone: name, result
  std::vector<uint32_t> totalsModes;
  std::vector<uint64_t> totals;
  std::vector<std::string> overwriteAsked;
  std::vector<uint32_t> volumeMedia;
  int overwriteAnswer = tka::Replace;
  int entryDoneAnswer = 1;
  std::vector<std::string> volumeFolders;  // answers to OnNextVolume, in order; then refuse

  Harness() {
    tka::ExtractCallbacks cb;
    // Zeroing leaves the callbacks not assigned below, among them both password prompts, as null
    // pointers instead of stack garbage.
    memset(&cb, 0, sizeof(cb));
    cb.onTotals = [](void* u, uint32_t low, uint32_t high, uint32_t mode) {
      Harness* h = static_cast<Harness*>(u);
      // The total arrives as two 32-bit halves; the high one is widened before the shift, since
      // shifting a 32-bit value by 32 is undefined. With low 5 and high 1 the result is
      // 4294967301.
      h->totals.push_back(low | (static_cast<uint64_t>(high) << 32));
      h->totalsModes.push_back(mode);
      return 0;
    };
    cb.onTotalsUser = this;
    cb.onEntryStart = [](void* u, const char* name, const char*) {
      static_cast<Harness*>(u)->started.push_back(name);
      return 1;
    };
    cb.onEntryStartUser = this;
    cb.onEntryDone = [](void* u, const char* name, const char*, uint32_t, uint32_t, uint32_t, uint32_t,
                        uint32_t, tka::ResultCode result) {
      Harness* h = static_cast<Harness*>(u);
      h->done.push_back(std::make_pair(std::string(name), result));
      return h->entryDoneAnswer;
    };
    cb.onEntryDoneUser = this;
    cb.onOverwrite = [](void* u, const tka::FindData*, const tka::FindData* incoming) {
      Harness* h = static_cast<Harness*>(u);
      h->overwriteAsked.push_back(incoming->name);
      return h->overwriteAnswer;
    };
    cb.onOverwriteUser = this;
    cb.onNextVolume = [](void* u, char* path, uint32_t, uint32_t medium, uint32_t) {
      Harness* h = static_cast<Harness*>(u);
      h->volumeMedia.push_back(medium);
      // Returning 0 refuses the volume, which also ends the requests of a test that queued fewer
      // folders than the reader asks for.
      if (h->volumeFolders.empty()) return 0;
      tka::TextCopy(path, h->volumeFolders.front().c_str(), tka::kNameBufferSize);
      // Dropping the answer just given makes the next request take the following folder.
      h->volumeFolders.erase(h->volumeFolders.begin());
      return 1;
    };
    cb.onNextVolumeUser = this;
    archive.SetCallbacks(&cb);
  }
  ~Harness() { archive.Close(); }

  // Installs password prompts beside the harness's own callbacks; a null prompt leaves that question
  // unanswered.
  void SetPasswordPrompts(tka::OnPasswordFn archivePrompt, void* archiveUser, tka::OnPasswordFn filePrompt,
                          void* fileUser) {
    // Starts from the callbacks already installed, because SetCallbacks receives a whole structure
    // and a blank one would drop the recording lambdas.
    tka::ExtractCallbacks cb = archive.Callbacks();
    cb.onArchivePassword = archivePrompt;
    cb.onArchivePasswordUser = archiveUser;
    cb.onFilePassword = filePrompt;
    cb.onFilePasswordUser = fileUser;
    archive.SetCallbacks(&cb);
  }

  void SetExtract(const std::string& destination, uint32_t usePaths = 1,
                  void (*tweak)(tka::ExtractOptions*) = nullptr) {
    tka::ExtractOptions o;
    memset(&o, 0, sizeof(o));
    // SetOptions answers a wrong size with BadArgument and leaves the destination unset, so this
    // must match the structure exactly.
    o.size = sizeof(o);
    o.usePaths = usePaths;
    tka::TextCopy(o.destination, destination.c_str(), sizeof(o.destination));
    o.ignoreAuthenticityFailure = 1;
    // The tweak runs last and can therefore override any default set above, including the
    // destination.
    if (tweak != nullptr) tweak(&o);
    archive.SetOptions(tka::kExtractOptionsType, &o);
  }

  uint32_t Extract(const std::vector<std::string>& patterns = {"*.*"}, const std::vector<std::string>& excludes = {}) {
    tka::PtrList* inc = archive.NewList(tka::kPatternListKind);
    for (const std::string& p : patterns) archive.AddPattern(inc, p.c_str());
    // With no excludes the list stays null, and FreeList accepts that null below.
    tka::PtrList* exc = nullptr;
    if (!excludes.empty()) {
      exc = archive.NewList(tka::kPatternListKind);
      for (const std::string& p : excludes) archive.AddPattern(exc, p.c_str());
    }
    archive.Extract(inc, exc, nullptr);
    archive.FreeList(inc);
    archive.FreeList(exc);
    return archive.LastResult();
  }

  // Names listed with "*.*" (or the given pattern); info filled when asked.
  std::vector<std::string> List(tka::ArchiveInfo* info = nullptr, const char* pattern = "*.*",
                                std::vector<uint64_t>* packedSizes = nullptr) {
    tka::PtrList* inc = archive.NewList(tka::kPatternListKind);
    archive.AddPattern(inc, pattern);
    tka::PtrList* entries = archive.NewList(tka::kEntryListKind);
    archive.List(inc, nullptr, nullptr, entries, info);
    std::vector<std::string> names;
    for (tka::PtrNode* n = entries->first; n != nullptr; n = n->next) {
      const tka::FileEntry* e = static_cast<const tka::FileEntry*>(n->element);
      // The name is copied into a string here because the list that owns the entries is freed
      // before the return.
      names.push_back(e->name);
      if (packedSizes != nullptr) packedSizes->push_back(e->packedSize);
    }
    archive.FreeList(entries);
    archive.FreeList(inc);
    return names;
  }
};

inline std::vector<std::string> Tree(const std::string& folder) {
  std::vector<std::string> names;
  ScratchFolder::Collect(folder, "", &names);
  // Sorting makes the result independent of the order in which the file system returns names.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace tka_test

#endif
