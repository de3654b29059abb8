// libFuzzer target: an archive from a temporary file, opened, listed with its summary (and its signature
// checked), tested, and extracted into a fresh folder; both password prompts answer "fuzz". Whatever the
// bytes, the reader must end with a result code: no crash, no leak, no endless loop, and nothing written
// beside the destination folder.
#include <ftw.h>
#include <stdint.h>
#include <stdlib.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "archive/tka_archive.h"
#include "platform/file.h"
#include "platform/path.h"
#include "platform/text.h"

namespace {

char g_path[tka::kPathSize];
char g_outer[tka::kPathSize];        // holds only the destination below
char g_destination[tka::kPathSize];  // g_outer\dest\

void MakePath() {
  if (g_path[0] != 0) return;
  char folder[tka::kPathSize];
  tka::GetTempFolder(folder, sizeof(folder));
  tka::TextFormat(g_path, sizeof(g_path), "%sfuzz-archive-%u.tka", folder, static_cast<unsigned>(getpid()));
  tka::TextFormat(g_outer, sizeof(g_outer), "%sfuzz-out-%u", folder, static_cast<unsigned>(getpid()));
  tka::TextFormat(g_destination, sizeof(g_destination), "%s\\dest\\", g_outer);
}

int RemoveOne(const char* path, const struct stat*, int, struct FTW*) {
  chmod(path, 0700);
  return remove(path);
}

void RemoveTree(const char* ansiPath) {
  char posix[tka::kPathSize];
  tka::TextCopy(posix, ansiPath, sizeof(posix));
  for (char* p = posix; *p != 0; ++p) {
    if (*p == '\\') *p = '/';
  }
  nftw(posix, RemoveOne, 16, FTW_DEPTH | FTW_PHYS);
}

// The outer folder must hold the destination and nothing else.
bool OnlyDestinationBeside(void* count, const tka::FindData& entry) {
  if (strcmp(entry.name, "dest") != 0) {
    fprintf(stderr, "written outside the destination: %s\n", entry.name);
    abort();
  }
  ++*static_cast<int*>(count);
  return true;
}

int AlwaysReplace(void*, const tka::FindData*, const tka::FindData*) { return tka::Replace; }

// Both password prompts answer the seeds' password, as a front end holding a remembered password does. A
// reader that keeps asking after the answer failed would never end: count the prompts of one input.
int g_prompts = 0;
int AnswerPassword(void*, const char*, char* answer, const char*) {
  if (++g_prompts > 1000) {
    fprintf(stderr, "the reader keeps asking for a password\n");
    abort();
  }
  tka::TextCopy(answer, "fuzz", tka::kNameBufferSize);
  return 1;
}

void InstallCallbacks(tka::TkaArchive* archive, tka::ExtractCallbacks* callbacks) {
  memset(callbacks, 0, sizeof(*callbacks));
  callbacks->onOverwrite = AlwaysReplace;
  callbacks->onFilePassword = AnswerPassword;
  callbacks->onArchivePassword = AnswerPassword;
  archive->SetCallbacks(callbacks);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MakePath();
  tka::FileHandle f = tka::FileOpen(g_path, "wb");
  if (f == tka::InvalidFile()) return 0;
  if (size > 0) tka::FileWrite(f, data, static_cast<uint32_t>(size));
  tka::FileClose(f);

  g_prompts = 0;
  tka::ExtractCallbacks callbacks;
  tka::TkaArchive archive;
  InstallCallbacks(&archive, &callbacks);
  archive.Open(g_path);
  tka::PtrList* patterns = archive.NewList(tka::kPatternListKind);
  archive.AddPattern(patterns, "*.*");
  tka::PtrList* entries = archive.NewList(tka::kEntryListKind);
  tka::ArchiveInfo info;
  archive.List(patterns, nullptr, nullptr, entries, &info);
  archive.FreeList(entries);
  archive.FreeList(patterns);
  archive.Close();

  tka::TkaArchive tester;
  InstallCallbacks(&tester, &callbacks);
  tester.Open(g_path);
  tester.Test();
  tester.Close();

  RemoveTree(g_outer);
  tka::MakePath(g_destination);
  tka::TkaArchive extractor;
  InstallCallbacks(&extractor, &callbacks);
  extractor.Open(g_path);
  tka::ExtractOptions options;
  memset(&options, 0, sizeof(options));
  options.size = sizeof(options);
  options.usePaths = 1;
  options.continueOnError = 1;
  options.restoreFileTimes = 1;
  tka::TextCopy(options.destination, g_destination, sizeof(options.destination));
  extractor.SetOptions(tka::kExtractOptionsType, &options);
  tka::PtrList* all = extractor.NewList(tka::kPatternListKind);
  extractor.AddPattern(all, "*.*");
  extractor.Extract(all, nullptr, nullptr);
  extractor.FreeList(all);
  extractor.Close();
  int seen = 0;
  tka::ListFolder(g_outer, OnlyDestinationBeside, &seen);
  return 0;
}
