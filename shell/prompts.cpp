/*
 * Answers the archive reader's calls while it works through an archive: names and progress go to
 * the main window, while passwords, overwrite decisions and the next volume's folder come from
 * modal dialogs. A callback puts what its dialog shows into Session, the dialog procedure reads it
 * there and writes typed text back, and the callback turns the outcome into its return value or a
 * copy in the reader's buffer. Each callback tests Session.cancelRequested first, so a cancelled
 * run opens no further question. Counts, remembered passwords and the replace-all choice stay in
 * Session between calls.
 */
#include "shell/prompts.h"

#include <windows.h>

#include <shellapi.h>
#include <string.h>

#include "archive/tka_archive.h"
#include "platform/path.h"
#include "platform/text.h"
#include "resources/resource_ids.h"
#include "shell/extraction.h"
#include "shell/main_dialog.h"
#include "shell/message_catalogue.h"
#include "shell/sfx_session.h"

namespace tka {

namespace {

// The reader takes passwords of at most 249 characters.
const size_t kPasswordLimit = 250;
// FormatMessageA output of the overwrite question.
const DWORD kMessageOutput = 260;
// Room for the whole formatted text before it is cut to the caller's size; a long file name then
// costs the end of the text and not all of it.
const DWORD kMessageRoom = 2048;
// Icon of the overwrite question in the system's shell library.
const int kShellOverwriteIcon = 146;

// The overwrite question open at the moment (FormatSizeDate writes into it).
HWND overwriteDialog;

// A prompt from the resources, owned by the main dialog. -1 when it cannot be shown.
INT_PTR ShowPrompt(int id, DLGPROC procedure, LPARAM parameter) {
  // The call returns only when the dialog has closed, with the value given to EndDialog. Callers
  // compare it with the button they accept, so a failure counts as a refusal.
  return DialogBoxParamA(Session.instance, MAKEINTRESOURCEA(id), Session.mainDialog, procedure, parameter);
}

// A FormatMessageA text with an argument array, cut to size - 1 characters (the system refuses a text
// that does not fit rather than cutting it). A catalogue text that would read other arguments than those
// given is shown as it stands.
void FormatInserts(char* out, DWORD size, const char* format, const char* kinds, DWORD_PTR* arguments) {
  char whole[kMessageRoom];
  if (!MessageFitsArguments(format, kinds) ||
      FormatMessageA(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ARGUMENT_ARRAY, format, 0, 0, whole,
                     sizeof whole, reinterpret_cast<va_list*>(arguments)) == 0) {
    TextCopy(out, format, size);
    return;
  }
  TextCopy(out, whole, size);
}

// lParam: 0 file password, 1 archive password.
INT_PTR CALLBACK PasswordDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  // Reads the flag that WM_INITDIALOG stores below. It is still 0 while that message itself is
  // handled, so the value is of use only from the button messages on.
  const bool archive = GetWindowLongPtrA(dialog, DWLP_USER) != 0;
  switch (message) {
    case WM_INITDIALOG: {
      SetWindowLongPtrA(dialog, DWLP_USER, lParam);
      SetWindowTextA(dialog, Catalogue[kTextPasswordTitle]);
      SetItemText(dialog, IDOK, kTextOkButton);
      SetItemText(dialog, IDCANCEL, kTextCancelButton);
      SetItemText(dialog, IDC_PASSWORD_LABEL, kTextPasswordLabel);
      char text[544];
      // Tests lParam and not archive, which was read before the flag was stored.
      if (lParam != 0) {
        FormatCatalogue(kTextArchivePassword, text, sizeof text, Session.archivePasswordFile);
      } else {
        FormatCatalogue(kTextFilePassword, text, sizeof text, Session.filePasswordFile);
      }
      SetDlgItemTextA(dialog, IDC_PASSWORD_PROMPT, text);
      CenterWindow(dialog, Session.mainDialog);
      return TRUE;
    }
    case WM_COMMAND:
      if (wParam == IDOK) {
        char* password = archive ? Session.archivePassword : Session.filePassword;
        // The text goes straight into Session, where the callback that opened the dialog reads it
        // after IDOK. On Cancel nothing is written and the password stays empty, as the callback
        // left it.
        GetDlgItemTextA(dialog, IDC_PASSWORD, password, kPathSize);
        EndDialog(dialog, IDOK);
        return TRUE;
      }
      if (wParam == IDCANCEL) {
        EndDialog(dialog, IDCANCEL);
        return TRUE;
      }
      return FALSE;
  }
  return FALSE;
}

// Session.volumeFolder is both the folder offered and the answer: OK overwrites it with the typed
// text, Cancel leaves it alone. OnNextVolume keeps its own copy of the offer for that reason.
INT_PTR CALLBACK NextVolumeDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      SetWindowTextA(dialog, Catalogue[kTextVolumeTitle]);
      SetItemText(dialog, IDOK, kTextOkButton);
      SetItemText(dialog, IDCANCEL, kTextCancelButton);
      SetDlgItemTextA(dialog, IDC_VOLUME_PROMPT, Session.volumePrompt);
      SetDlgItemTextA(dialog, IDC_VOLUME_FOLDER, Session.volumeFolder);
      CenterWindow(dialog, Session.mainDialog);
      return TRUE;
    case WM_COMMAND:
      if (wParam == IDOK) {
        GetDlgItemTextA(dialog, IDC_VOLUME_FOLDER, Session.volumeFolder, sizeof Session.volumeFolder);
        EndDialog(dialog, IDOK);
        return TRUE;
      }
      if (wParam == IDCANCEL) {
        EndDialog(dialog, IDCANCEL);
        return TRUE;
      }
      return FALSE;
  }
  return FALSE;
}

// Fills the question from Session.existingFile and Session.incomingFile. The window handle and the
// two size formats must be stored before FormatSizeDate is called, because it takes them from
// there and not from its parameters.
void InitOverwriteDialog(HWND dialog) {
  overwriteDialog = dialog;
  SetWindowTextA(dialog, Catalogue[kTextOverwriteTitle]);
  SetItemText(dialog, IDOK, kTextOkButton);
  SetItemText(dialog, IDNO, kTextSkipButton);
  SetItemText(dialog, IDCANCEL, kTextCancelButton);
  SetItemText(dialog, IDC_REPLACE_ALL, kTextReplaceAllButton);
  TextCopy(Session.bytesFormat, Catalogue[kTextSizeInBytes], sizeof Session.bytesFormat);
  TextCopy(Session.kbFormat, Catalogue[kTextSizeInKb], sizeof Session.kbFormat);
  SHFILEINFOA file;
  memset(&file, 0, sizeof file);
  // With SHGFI_USEFILEATTRIBUTES the shell picks the icon by the name alone and does not look for
  // the file. Both controls get the same handle, so it must be destroyed once, not twice.
  if (SHGetFileInfoA(Session.existingFile.name, 0, &file, sizeof file, SHGFI_ICON | SHGFI_USEFILEATTRIBUTES) &&
      file.hIcon != nullptr) {
    SendDlgItemMessageA(dialog, IDC_EXISTING_ICON, STM_SETICON, reinterpret_cast<WPARAM>(file.hIcon), 0);
    SendDlgItemMessageA(dialog, IDC_INCOMING_ICON, STM_SETICON, reinterpret_cast<WPARAM>(file.hIcon), 0);
  }
  SetItemText(dialog, IDC_EXISTING_LABEL, kTextExistingLabel);
  SetItemText(dialog, IDC_INCOMING_LABEL, kTextIncomingLabel);
  char heading[kPathSize];
  char format[kPathSize];
  TextCopy(format, Catalogue[kTextOverwriteHeading], sizeof format);
  DWORD_PTR arguments[1] = {reinterpret_cast<DWORD_PTR>(Session.existingFile.name)};
  // A size of 261 leaves room for 260 characters and the terminating zero. The "s" says that the
  // one argument is a string.
  FormatInserts(heading, kMessageOutput + 1, format, "s", arguments);
  SetDlgItemTextA(dialog, IDC_OVERWRITE_HEADING, heading);
  FormatSizeDate(IDC_EXISTING_INFO, &Session.existingFile);
  FormatSizeDate(IDC_INCOMING_INFO, &Session.incomingFile);
  HMODULE shell = LoadLibraryA("SHELL32.DLL");
  if (shell != nullptr) {
    // LoadIconA returns a shared icon, which must not be destroyed; WM_DESTROY therefore frees
    // only the file type's icon. Without the library or the icon the control is left as it is.
    HICON icon = LoadIconA(shell, MAKEINTRESOURCEA(kShellOverwriteIcon));
    if (icon != nullptr) {
      SendDlgItemMessageA(dialog, IDC_OVERWRITE_ICON, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
    }
    FreeLibrary(shell);
  }
  CenterWindow(dialog, Session.mainDialog);
}

INT_PTR CALLBACK OverwriteDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      InitOverwriteDialog(dialog);
      return TRUE;
    case WM_COMMAND:
      // The button's id is itself the dialog's result; OnOverwrite translates it into the reader's
      // answer.
      if (wParam == IDOK || wParam == IDCANCEL || wParam == IDNO || wParam == IDC_REPLACE_ALL) {
        EndDialog(dialog, static_cast<INT_PTR>(wParam));
        return TRUE;
      }
      return FALSE;
    case WM_DESTROY: {
      // The file type's icon was made for this question.
      HICON icon = reinterpret_cast<HICON>(SendDlgItemMessageA(dialog, IDC_EXISTING_ICON, STM_GETICON, 0, 0));
      if (icon != nullptr) DestroyIcon(icon);
      overwriteDialog = nullptr;
      return FALSE;
    }
  }
  return FALSE;
}

// There is nothing to decide here: OK and Cancel both just close the dialog, Cancel being what Esc
// and the close box send.
INT_PTR CALLBACK SignatureDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      SetWindowTextA(dialog, Catalogue[kTextSignatureTitle]);
      SetItemText(dialog, IDOK, kTextOkButton);
      SetDlgItemTextA(dialog, IDC_SIGNATURE_TEXT, Session.signatureText);
      CenterWindow(dialog, Session.mainDialog);
      return TRUE;
    case WM_COMMAND:
      if (wParam == IDOK || wParam == IDCANCEL) {
        EndDialog(dialog, static_cast<INT_PTR>(wParam));
        return TRUE;
      }
      return FALSE;
  }
  return FALSE;
}

}  // namespace

// Counts the entry and keeps its name for OnProgress. FinishDialogRun later builds the summary
// from the two counts.
int OnEntryStart(void*, const char* name, const char*) {
  if (Session.cancelRequested) return 0;
  ++Session.entryCount;
  // The reader puts a name Windows takes for a device under "_" + the name; the summary counts them.
  char placed[kPathSize];
  // One leading backslash is dropped, so "\docs\con.txt" is looked up and compared as
  // "docs\con.txt". An entry counts as renamed only if the mapping succeeds and gives a different
  // text.
  const char* entry = name[0] == '\\' ? name + 1 : name;
  if (MapDeviceNames(entry, placed, sizeof placed) && strcmp(placed, entry) != 0) ++Session.renamedCount;
  CopyNamePart(name, Session.currentName, sizeof Session.currentName);
  return 1;
}

// Messages are pumped before and after the update, so the window repaints and takes clicks while
// the reader holds the thread. A cancel request raised by that pumping is answered at the next
// callback, not by this one.
int OnProgress(void*, uint32_t percent, uint32_t) {
  if (Session.cancelRequested) return 0;
  PumpMessages();
  // No window in an unattended run: the message then goes nowhere.
  HWND bar = Session.mainDialog != nullptr ? GetDlgItem(Session.mainDialog, IDC_PROGRESS) : nullptr;
  // WM_SETTEXT normally leaves wParam unused; here it carries the percentage to the control's
  // replaced window procedure, beside the name in lParam.
  if (bar != nullptr) SendMessageA(bar, WM_SETTEXT, percent, reinterpret_cast<LPARAM>(Session.currentName));
  PumpMessages();
  return 1;
}

// One password serves file after file. With "abc" stored, a call whose previous is null is
// answered "abc" without a prompt; a repeated call with previous "abc" clears it and asks.
int OnFilePassword(void*, const char* previous, char* answer, const char* fileName) {
  if (Session.cancelRequested) return 0;
  // Asked again with the stored password: it was wrong.
  if (Session.filePassword[0] == 0 || strcmp(Session.filePassword, previous != nullptr ? previous : "") == 0) {
    // Cleared before the prompt, so that after a Cancel no rejected password is left to be offered
    // again.
    Session.filePassword[0] = 0;
    CopyNamePart(fileName, Session.filePasswordFile, sizeof Session.filePasswordFile);
    // A prompt that cannot be shown refuses: an empty password would only be asked for again.
    if (ShowPrompt(IDD_FILE_PASSWORD, PasswordDialogProc, 0) != IDOK) return 0;
  }
  TextCopy(answer, Session.filePassword, kPasswordLimit);
  return 1;
}

// Unlike OnFilePassword this does not look at the previous password. It asks at each call until
// archivePasswordKnown is set, which does not happen here.
int OnArchivePassword(void*, const char*, char* answer, const char* fileName) {
  if (Session.cancelRequested) return 0;
  if (!Session.archivePasswordKnown) {
    Session.archivePassword[0] = 0;
    CopyNamePart(fileName, Session.archivePasswordFile, sizeof Session.archivePasswordFile);
    if (ShowPrompt(IDD_ARCHIVE_PASSWORD, PasswordDialogProc, 1) != IDOK) return 0;
  }
  TextCopy(answer, Session.archivePassword, kPasswordLimit);
  return 1;
}

int OnOverwrite(void*, const FindData* existing, const FindData* incoming) {
  if (Session.cancelRequested) return CancelAll;
  if (Session.overwriteAll) return Replace;
  // The dialog procedure gets no parameter, so both records are copied to where
  // InitOverwriteDialog and FormatSizeDate read them.
  Session.existingFile = *existing;
  Session.incomingFile = *incoming;
  switch (ShowPrompt(IDD_OVERWRITE, OverwriteDialogProc, 0)) {
    case IDOK:
      return Replace;
    case IDNO:
      return Skip;
    case IDC_REPLACE_ALL:
      Session.overwriteAll = true;
      return Replace;
  }
  // Cancel, or a question that could not be shown.
  return CancelAll;
}

// On entry path names the volume wanted; on success it holds only the folder to look in, completed
// by CompleteVolumeFolder. After a Cancel path is unchanged.
int OnNextVolume(void*, char* path, uint32_t, uint32_t medium, uint32_t) {
  if (Session.cancelRequested) return 0;
  PumpMessages();
  CopyFolderPart(path, Session.volumeFolder, sizeof Session.volumeFolder);
  char start[kPathSize];
  // Kept apart because the dialog overwrites Session.volumeFolder; an emptied field falls back to
  // this folder.
  TextCopy(start, Session.volumeFolder, sizeof start);
  FormatCatalogue(kTextVolumePrompt, Session.volumePrompt, sizeof Session.volumePrompt, medium, start);
  if (ShowPrompt(IDD_NEXT_VOLUME, NextVolumeDialogProc, 0) != IDOK) return 0;
  CompleteVolumeFolder(Session.volumeFolder, start);
  TextCopy(path, Session.volumeFolder, kPathSize);
  return 1;
}

// The steps build on each other: an empty folder with start "D:\sets" becomes "D:\sets" and passes
// both length tests, while "E" grows to three characters at once and so skips the last step.
void CompleteVolumeFolder(char* folder, const char* start) {
  if (TextCompareNoCase(folder, start) == 0) return;
  if (folder[0] == 0) TextAppend(folder, start, kPathSize);
  if (TextLength(folder) == 1) TextAppend(folder, ":\\", kPathSize);
  if (TextLength(folder) == 2) TextAppend(folder, "\\", kPathSize);
}

bool ShowNotice() {
  char caption[kPathSize];
  // An empty configured title falls back to the catalogue's caption.
  TextCopy(caption, Config.noticeTitle[0] != 0 ? Config.noticeTitle : Catalogue[kTextNoticeCaption], sizeof caption);
  UINT style;
  switch (Config.noticeStyle) {
    case 0: style = MB_OK | MB_ICONINFORMATION; break;
    case 1: style = MB_YESNO | MB_ICONQUESTION; break;
    case 2: style = MB_OKCANCEL | MB_ICONINFORMATION; break;
    default: style = MB_OK; break;
  }
  const int answer = MessageBoxA(Session.mainDialog, Config.noticeText, caption, style);
  // One test covers all styles, as each shows either OK or Yes. No, Cancel and a box that could
  // not be shown (0) give false.
  return answer == IDOK || answer == IDYES;
}

void ShowSignature() { ShowPrompt(IDD_SIGNATURE, SignatureDialogProc, 0); }

void FormatSizeDate(int id, const FindData* record) {
  FILETIME written;
  written.dwLowDateTime = record->lastWriteTime.low;
  written.dwHighDateTime = record->lastWriteTime.high;
  FILETIME local;
  SYSTEMTIME fields;
  char date[101] = "";
  char time[101] = "";
  // File times are UTC and are shown in local time. If a conversion fails, date and time stay
  // empty and the size is still shown.
  if (FileTimeToLocalFileTime(&written, &local) && FileTimeToSystemTime(&local, &fields)) {
    GetDateFormatA(LOCALE_USER_DEFAULT, DATE_LONGDATE, &fields, nullptr, date, sizeof date);
    GetTimeFormatA(LOCALE_USER_DEFAULT, TIME_FORCE24HOURFORMAT, &fields, nullptr, time, sizeof time);
  }
  const uint64_t size = (static_cast<uint64_t>(record->sizeHigh) << 32) | record->sizeLow;
  // From 1024 bytes on the size is in whole KB, rounded down: 1023 is shown as 1023 bytes, 1536 as
  // 1 KB.
  const bool kb = size >= 1024;
  const char* format = kb ? Session.kbFormat : Session.bytesFormat;
  DWORD_PTR arguments[3] = {reinterpret_cast<DWORD_PTR>(date), reinterpret_cast<DWORD_PTR>(time),
                            static_cast<DWORD_PTR>(static_cast<int32_t>(kb ? size / 1024 : size))};
  char text[kMessageOutput + 1];
  // "ssd" must match the order of arguments: date, time, then the number.
  FormatInserts(text, sizeof text, format, "ssd", arguments);
  SetDlgItemTextA(overwriteDialog, id, text);
}

}  // namespace tka
