// Start-up: finds the configuration block inside the program file, loads the message catalogue from its
// language text, reads the 17 settings and derives what the rest of the shell needs.
#ifndef TKA_SHELL_CONFIG_READER_H
#define TKA_SHELL_CONFIG_READER_H

#include <stddef.h>

namespace tka {

// Start-up failures, each with a built-in bilingual message; the code is the process exit code.
enum StartupError : int {
  kStartupNoMemory = 7,
  kStartupNoBlock = -1,
  kStartupNoTemp = 5,
  kStartupNoLanguage = -2,
};

// 0 when the catalogue and the settings are loaded; otherwise a StartupError, after its message.
int ReadConfigBlock();
// Shows the built-in message of a StartupError; returns the code.
int ShowStartupError(int code);
// Cuts "program|parameters" at the first '|', in place; the parameters go to a 272-byte buffer. Without
// a '|' nothing changes.
void SplitRunCommand(char* command, char* parameters);

}  // namespace tka

#endif
