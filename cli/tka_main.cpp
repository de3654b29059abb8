// tka: creates, lists, tests and extracts TKA archives (volume sets and self-extractors included).
// Every run ends with ExitCodeFor of its final ResultCode; a failure is one line on stderr.
#include <stdio.h>

#include <string>

#include "archive/result_code.h"
#include "cli/command_line.h"
#include "cli/console.h"
#include "cli/create_command.h"
#include "cli/key_command.h"
#include "cli/read_command.h"

int main(int argc, char** argv) {
  using namespace tka;
  CommandLine line;
  std::string error;
  if (!line.Parse(argc, argv, &error)) {
    Console::Failure("", "", error + " (\"tka help\" shows the usage)", BadArgument);
    return ExitCodeFor(BadArgument);
  }
  if (line.command == 'h') {
    fputs(CommandLine::Usage(), stdout);
    return 0;
  }
  const std::string unavailable = line.UnavailableOption();
  if (!unavailable.empty()) {
    Console::Failure(line.archive, "", unavailable + ": not available yet", NotSupported);
    return ExitCodeFor(NotSupported);
  }
  uint32_t code;
  if (line.command == 'a') {
    code = CreateCommand(line).Run();
  } else if (line.command == 'k' || line.command == 'c') {
    code = KeyCommand(line).Run();
  } else {
    ReadCommand command(line);
    code = command.Run();
  }
  fflush(stdout);
  return ExitCodeFor(code);
}
