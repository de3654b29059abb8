// Process entry of the self-extractor: start-up -> configuration -> dialog or unattended run -> exit code.
// The stub reads no command line.
#include <windows.h>

#include <string.h>

#include "archive/tka_archive.h"
#include "platform/file.h"
#include "platform/path.h"
#include "platform/text.h"
#include "shell/config_reader.h"
#include "shell/extraction.h"
#include "shell/message_catalogue.h"
#include "shell/sfx_session.h"
#include "shell/unattended_run.h"

namespace {

// The one archive object of the process; every archive operation goes through it.
tka::TkaArchive archive;

// Stands in for the main dialog until its resources exist: one question with the instruction text,
// then the extraction into the configured folder.
int RunWithoutDialog() {
  using namespace tka;
  char title[kPathSize];
  FormatCatalogue(title, sizeof title, 52, NamePart(Session.ownPath));
  if (MessageBoxA(nullptr, Catalogue[14], title, MB_OKCANCEL | MB_ICONINFORMATION) != IDOK) {
    Session.cancelRequested = true;
    return FinishDialogRun();
  }
  Session.result = ExtractAll(Config.destination);
  if (Session.result == Ok && Config.runCommand[0] != 0) StartProgram(Config.destination);
  return FinishDialogRun();
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  using namespace tka;
  memset(&Session, 0, sizeof Session);
  Session.instance = instance;
  Session.archive = &archive;
  GetProgramPath(Session.ownPath, sizeof Session.ownPath);
  const int startup = ReadConfigBlock();
  if (startup != 0) return startup;
  if (Config.unattended != 0) return RunUnattended();
  return RunWithoutDialog();
}
