// tka: creates, lists, tests and extracts TKA archives (volume sets and self-extractors included).
// Every run ends with the exit code of its final ResultCode, as the self-extractor's table gives it,
// except that the failures the table leaves to its catch-all 8 (a bad command line, a wrong password, a
// failed signature ...) end with 2, the fatal-error code archivers use; a failure is one line on stderr.
// A run that succeeded with warnings (printed on stderr: an archive that ends early, a missing volume, a
// pattern that matched nothing, files skipped) exits with 1, a code no ResultCode maps to.
#include <stdio.h>

#include <string>

#include "cli/command_line.h"
#include "cli/console.h"
#include "cli/create_command.h"
#include "cli/key_command.h"
#include "cli/read_command.h"
#include "cli/update_command.h"
#include "platform/result_code.h"

namespace {
const int kExitWarnings = 1;
const int kExitFatal = 2;

int ExitFor(tka::ResultCode code) {
  const int table = tka::ExitCodeFor(code);
  return table == 8 ? kExitFatal : table;
}
}  // namespace

int main(int argc, char** argv) {
  using namespace tka;
  CommandLine line;
  std::string error;
  if (!line.Parse(argc, argv, &error)) {
    Console::Failure("", "", error + " (\"tka help\" shows the usage)", BadArgument);
    return ExitFor(BadArgument);
  }
  if (line.command == 'h') {
    fputs(CommandLine::Usage().c_str(), stdout);
    return 0;
  }
  // Ctrl-C cancels the run the reader's and writer's own way: no partial file is left behind.
  Interrupt::Install();
  ResultCode code;
  int warnings = 0;
  // a adds to an archive that exists (-y starts afresh, --sfx always does); u creates one that does not.
  const bool update = line.command == 'd' ||
                      ((line.command == 'u' || (line.command == 'a' && !line.replaceAll && !line.sfx)) &&
                       UpdateCommand::ArchiveExists(line));
  if (update) {
    UpdateCommand command(line);
    code = command.Run();
    warnings = command.Warnings();
  } else if (line.command == 'a' || line.command == 'u') {
    CreateCommand command(line);
    code = command.Run();
    warnings = command.Warnings();
  } else if (line.command == 'k' || line.command == 'c') {
    code = KeyCommand(line).Run();
  } else {
    ReadCommand command(line);
    code = command.Run();
    warnings = command.Warnings();
  }
  fflush(stdout);
  if (code == Ok && warnings > 0) return kExitWarnings;
  return ExitFor(code);
}
