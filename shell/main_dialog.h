// The main dialog (resource 5001): destination, the two check boxes, Info and Help, the pre-check with
// its signature notice, and the extraction from the start button under a progress bar drawn here.
#ifndef TKA_SHELL_MAIN_DIALOG_H
#define TKA_SHELL_MAIN_DIALOG_H

#include <windows.h>

#include <stddef.h>
#include <stdint.h>

#include "platform/result_code.h"

namespace tka {

// Posted by the dialog to itself (both parameters 0).
const UINT NoticeMessage = WM_APP;
const UINT PrecheckMessage = WM_APP + 1;

// Shows the dialog until it closes, then ends the run: the failure message or the summary; the exit code.
int RunMainDialog();
INT_PTR CALLBACK MainDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

void InitMainDialog(HWND dialog);
// Opens the archive once before extracting, so that a signature is shown or a failed authenticity check
// asked about. 0 when the run may go on.
ResultCode RunPrecheck();
// The start button: pre-check, destination, extraction, then the program when asked for.
void StartExtraction();
// The folder picker; path holds the start folder (272 bytes) and receives the choice. False on cancel.
bool BrowseForDestination(HWND owner, char* path, const char* title);
// Window procedure of control 1050. WM_SETTEXT carries the percentage in wParam and a name (or null) in
// lParam.
LRESULT CALLBACK ProgressBarProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam);
// The long form of a path, in place, where the system offers GetLongPathNameA.
void ToLongPath(char* path, size_t size);
// Places window over parent (the desktop when null), kept on the screen.
void CenterWindow(HWND window, HWND parent);

}  // namespace tka

#endif
