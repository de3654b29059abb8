// tka: creates, lists, tests and extracts TKA archives (volume sets and self-extractors included).
// Every run ends with the exit code of its final ResultCode, as the self-extractor's table gives it,
// except that the failures the table leaves to its catch-all 8 (a bad command line, a wrong password, a
// failed signature ...) end with 2, the fatal-error code archivers use; a failure is one line on stderr.
// A run that succeeded with warnings (printed on stderr: an archive that ends early, a missing volume, a
// pattern that matched nothing, files skipped) exits with 1, a code no ResultCode maps to.
#include <stdio.h>

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#endif

#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/console.h"
#include "cli/create_command.h"
#include "cli/key_command.h"
#include "cli/read_command.h"
#include "cli/update_command.h"
#include "platform/file.h"
#include "platform/result_code.h"
#include "platform/text.h"

namespace {
const int kExitWarnings = 1;
const int kExitFatal = 2;

int ExitFor(tka::ResultCode code) {
  const int table = tka::ExitCodeFor(code);
  return table == 8 ? kExitFatal : table;
}
const char kTextNote[] =
    "Paths may hold any character; names inside archives are Windows-1252 (others are stored under a\n"
    "substitute). Output is UTF-8; on a Windows console tka writes UTF-16, whatever its code page.\n";
}  // namespace

int main(int argc, char** argv) {
  using namespace tka;
  // Paths are UTF-8 from here on, whatever characters they hold; names inside archives stay Windows-1252.
  SetUtf8Paths(true);
#ifdef _WIN32
  // The arguments as typed (UTF-16), in UTF-8 as on other systems; the ANSI ones lose what the code page lacks.
  std::vector<std::string> utf8Arguments;
  std::vector<char*> utf8Pointers;
  int wideCount = 0;
  if (wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &wideCount)) {
    for (int i = 0; i < wideCount; ++i) {
      const size_t units = static_cast<size_t>(lstrlenW(wide[i]));
      std::vector<char> text(units * 3 + 1);
      size_t bytes = 0;
      WideToUtf8(reinterpret_cast<const uint16_t*>(wide[i]), units, text.data(), text.size(), &bytes);
      utf8Arguments.emplace_back(text.data(), bytes);
    }
    LocalFree(wide);
    for (std::string& argument : utf8Arguments) utf8Pointers.push_back(&argument[0]);
    utf8Pointers.push_back(nullptr);
    argc = wideCount;
    argv = utf8Pointers.data();
  }
#endif
  CommandLine line;
  std::string error;
  if (!line.Parse(argc, argv, &error)) {
    Console::Failure("", "", error + " (\"tka help\" shows the usage)", BadArgument);
    return ExitFor(BadArgument);
  }
  if (line.command == 'h') {
    Console::Write(stdout, CommandLine::Usage() + kTextNote);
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
