// Process entry of the self-extractor: start-up -> configuration -> dialog or unattended run -> exit code.
// The stub reads no command line.
#include <windows.h>

#include <string.h>

#include "archive/tka_archive.h"
#include "platform/file.h"
#include "platform/path.h"
#include "shell/config_reader.h"
#include "shell/main_dialog.h"
#include "shell/message_catalogue.h"
#include "shell/sfx_session.h"
#include "shell/unattended_run.h"

namespace {

// The one archive object of the process; every archive operation goes through it.
tka::TkaArchive archive;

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
  return RunMainDialog();
}
