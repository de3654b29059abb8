// How a run ends: the unattended run, starting the configured program afterwards, the final message of a
// dialog run and the process exit code (ExitCodeFor, platform/result_code.h).
#ifndef TKA_SHELL_UNATTENDED_RUN_H
#define TKA_SHELL_UNATTENDED_RUN_H

namespace tka {

// Extracts into the configured destination without any window, starts the program, returns the exit
// code. No message is shown.
int RunUnattended();
// Unattended variant: runs destination\program with the destination as current folder.
void StartProgram();
// Dialog variant: runs the program from its own folder below the destination the extraction used.
void StartProgram(const char* destination);
// The message for Session.result; returns its exit code.
int ShowResultMessage();
// After the main dialog has closed: the failure message, or the summary, and the exit code.
int FinishDialogRun();

}  // namespace tka

#endif
