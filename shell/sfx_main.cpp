// Process entry of the self-extractor: start-up -> configuration -> dialog or unattended run -> exit code.
#include <windows.h>

#include "platform/file.h"
#include "platform/path.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  char programPath[tka::kPathSize];
  if (!tka::GetProgramPath(programPath, sizeof programPath)) return -1;
  tka::FileHandle self = tka::FileOpen(programPath, "rb");
  if (self == tka::InvalidFile()) return -1;
  tka::FileClose(self);
  return 0;
}
