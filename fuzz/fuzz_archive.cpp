// libFuzzer target: an archive from a temporary file, opened, listed with its summary, and tested.
// Whatever the bytes, the reader must end with a result code: no crash, no leak, no endless loop.
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "archive/tka_archive.h"
#include "platform/file.h"
#include "platform/path.h"
#include "platform/text.h"

namespace {

char g_path[tka::kPathSize];

void MakePath() {
  if (g_path[0] != 0) return;
  char folder[tka::kPathSize];
  tka::GetTempFolder(folder, sizeof(folder));
  tka::TextFormat(g_path, sizeof(g_path), "%sfuzz-archive-%u.tka", folder, static_cast<unsigned>(getpid()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MakePath();
  tka::FileHandle f = tka::FileOpen(g_path, "wb");
  if (f == tka::InvalidFile()) return 0;
  if (size > 0) tka::FileWrite(f, data, static_cast<uint32_t>(size));
  tka::FileClose(f);

  tka::TkaArchive archive;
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
  tester.Open(g_path);
  tester.Test();
  tester.Close();
  return 0;
}
