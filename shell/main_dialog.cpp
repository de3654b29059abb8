// States of the dialog: opened (texts set, bar hidden) -> optional start-up notice (declined: cancelled)
// -> optional pre-check (failure: cancelled with the result) -> idle -> extracting, inside the start
// button's handler, where only the message pumping of the callbacks keeps Cancel alive -> closed. The run
// then ends in FinishDialogRun.
#include "shell/main_dialog.h"

#include <windows.h>

#include <commctrl.h>
#include <shlobj.h>
#include <string.h>

#include "archive/tka_archive.h"
#include "platform/path.h"
#include "platform/result_code.h"
#include "platform/text.h"
#include "resources/resource_ids.h"
#include "shell/extraction.h"
#include "shell/message_catalogue.h"
#include "shell/prompts.h"
#include "shell/sfx_session.h"
#include "shell/unattended_run.h"

namespace tka {

namespace {

const size_t kAboutSize = 4096;

// Selects the start folder once the picker is up; data is the path.
int CALLBACK BrowseCallback(HWND picker, UINT message, LPARAM, LPARAM data) {
  // TRUE says that data is a path string; FALSE would mean an item list.
  if (message == BFFM_INITIALIZED) SendMessageA(picker, BFFM_SETSELECTIONA, TRUE, data);
  return 0;
}

void ShowAbout(HWND dialog) {
  char text[kAboutSize] = "";
  if (Config.aboutText[0] != 0) {
    TextCopy(text, Config.aboutText, sizeof text);
    TextAppend(text, "\n\n", sizeof text);
  }
  TextAppend(text, Catalogue[kTextAbout], sizeof text);
  MessageBoxA(dialog, text, Catalogue[kTextInformationCaption], MB_OK | MB_ICONINFORMATION);
}

// Starts from Config.destination, not from what was typed in the field. The choice goes into the
// field only, where StartExtraction reads it.
void Browse(HWND dialog) {
  char path[kPathSize];
  TextCopy(path, Config.destination, sizeof path);
  RemoveBackslash(path);
  if (BrowseForDestination(dialog, path, Catalogue[kTextBrowseTitle])) SetDlgItemTextA(dialog, IDC_DESTINATION, path);
}

// Draws into a memory bitmap and copies it to the screen in one step, so no half-drawn state
// shows. Percentage and text are those ProgressBarProc stored at the last WM_SETTEXT. BeginPaint
// and EndPaint must stay paired: they mark the area as painted, and without them WM_PAINT would
// keep coming.
void PaintProgress(HWND control) {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(control, &paint);
  RECT client;
  GetClientRect(control, &client);
  HDC memory = CreateCompatibleDC(dc);
  HBITMAP bitmap = CreateCompatibleBitmap(dc, client.right, client.bottom);
  HGDIOBJ oldBitmap = SelectObject(memory, bitmap);
  HBRUSH bar = CreateSolidBrush(GetSysColor(COLOR_HIGHLIGHT));
  HBRUSH back = CreateSolidBrush(GetSysColor(COLOR_HIGHLIGHTTEXT));
  HGDIOBJ oldFont = SelectObject(memory, GetStockObject(ANSI_VAR_FONT));
  SetBkMode(memory, TRANSPARENT);

  RECT inside = client;
  // BF_ADJUST shrinks inside to the area within the edge, so the fills below leave the border
  // alone.
  DrawEdge(memory, &inside, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
  FillRect(memory, &inside, back);
  // For a control 300 pixels wide with a 2-pixel edge, inside.right is 298, and 25 percent gives
  // 7450 / 100 = 74.
  const int split = Session.progressPercent * inside.right / 100;
  RECT filled = {inside.left, inside.top, split, inside.bottom};
  RECT rest = {split, inside.top, inside.right, inside.bottom};
  FillRect(memory, &filled, bar);

  // The same text twice, each clipped to one side of the split, so the part over the bar is inverted.
  // No prefix processing: the text holds a file name.
  const UINT format = DT_SINGLELINE | DT_CENTER | DT_VCENTER | DT_NOPREFIX;
  HRGN region = CreateRectRgnIndirect(&filled);
  // The device context takes a copy of the region. One region object therefore serves both passes,
  // but it must be selected again after it is reshaped.
  SelectClipRgn(memory, region);
  SetTextColor(memory, GetSysColor(COLOR_HIGHLIGHTTEXT));
  DrawTextA(memory, Session.progressText, -1, &client, format);
  SetRectRgn(region, rest.left, rest.top, rest.right, rest.bottom);
  SelectClipRgn(memory, region);
  SetTextColor(memory, GetSysColor(COLOR_HIGHLIGHT));
  DrawTextA(memory, Session.progressText, -1, &client, format);
  SelectClipRgn(memory, nullptr);
  DeleteObject(region);

  BitBlt(dc, 0, 0, client.right, client.bottom, memory, 0, 0, SRCCOPY);
  // The old objects go back first, because a bitmap or font still selected into a device context
  // must not be deleted.
  SelectObject(memory, oldFont);
  SelectObject(memory, oldBitmap);
  DeleteObject(bar);
  DeleteObject(back);
  DeleteObject(bitmap);
  DeleteDC(memory);
  EndPaint(control, &paint);
}

}  // namespace

// DialogBoxParamA returns only after EndDialog. Its value is ignored: the outcome travels in
// Session, as result and cancelRequested.
int RunMainDialog() {
  InitCommonControls();
  DialogBoxParamA(Session.instance, MAKEINTRESOURCEA(IDD_MAIN), nullptr, MainDialogProc, 0);
  return FinishDialogRun();
}

INT_PTR CALLBACK MainDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      // RunPrecheck and StartExtraction take their window from here, so it must be set before
      // either can run.
      Session.mainDialog = dialog;
      InitMainDialog(dialog);
      SendMessageA(dialog, WM_SETICON, ICON_BIG,
                   reinterpret_cast<LPARAM>(LoadIconA(Session.instance, MAKEINTRESOURCEA(IDI_PROGRAM))));
      if (Session.noticePending) {
        // Posted instead of called, so that WM_INITDIALOG finishes before a box appears. With a
        // notice pending, the pre-check is left to NoticeMessage, which posts it once the notice
        // is accepted.
        PostMessageA(dialog, NoticeMessage, 0, 0);
      } else if (Session.smallHost) {
        PostMessageA(dialog, PrecheckMessage, 0, 0);
      }
      return TRUE;
    case NoticeMessage:
      if (!ShowNotice()) {
        // Declining takes the same way as the Cancel button, so cancelRequested is set in one
        // place.
        PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
      } else if (Session.smallHost) {
        PostMessageA(dialog, PrecheckMessage, 0, 0);
      }
      return TRUE;
    case PrecheckMessage:
      Session.result = RunPrecheck();
      // Session.result keeps the failure while the dialog closes as cancelled.
      if (Session.result != Ok) PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
      return TRUE;
    case WM_COMMAND:
      // The whole parameter: only clicks (notification 0) match.
      switch (wParam) {
        case IDOK:
          // Returns only when the whole run is over. The dialog then closes whatever happened,
          // with any failure in Session.result.
          StartExtraction();
          EndDialog(dialog, IDOK);
          return TRUE;
        case IDCANCEL:
          // Can arrive from pumped messages while StartExtraction is still on the stack. EndDialog
          // only marks the dialog for closing, so the controls still exist when that call goes on.
          Session.cancelRequested = true;
          EndDialog(dialog, IDCANCEL);
          return TRUE;
        case IDHELP:
          MessageBoxA(dialog, Catalogue[kTextHelp], Catalogue[kTextHelpCaption], MB_OK | MB_ICONINFORMATION);
          return TRUE;
        case IDC_BROWSE:
          Browse(dialog);
          return TRUE;
        case IDC_INFO:
          ShowAbout(dialog);
          return TRUE;
      }
      return FALSE;
  }
  return FALSE;
}

void InitMainDialog(HWND dialog) {
  SetItemText(dialog, IDC_INSTRUCTION, kTextInstruction);
  SetItemText(dialog, IDC_DESTINATION_LABEL, kTextDestinationLabel);
  SetItemText(dialog, IDC_BROWSE, kTextBrowseButton);
  SetItemText(dialog, IDC_OVERWRITE_ALL, kTextOverwriteCheck);
  // This raw text is provisional: below it is either replaced by the formatted one with the
  // program's name, or the box is hidden.
  SetItemText(dialog, IDC_RUN_PROGRAM, kTextRunCheck);
  SetItemText(dialog, IDOK, kTextStartButton);
  SetItemText(dialog, IDCANCEL, kTextCancelButton);
  SetItemText(dialog, IDC_INFO, kTextInfoButton);
  SetItemText(dialog, IDHELP, kTextHelpButton);
  CenterWindow(dialog, nullptr);

  char text[kPathSize];
  FormatCatalogue(kTextMainTitle, text, sizeof text, NamePart(Session.ownPath));
  SetWindowTextA(dialog, text);

  HWND progress = GetDlgItem(dialog, IDC_PROGRESS);
  // From here on, setting this control's text means reporting progress; see ProgressBarProc.
  Session.progressPrevious = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrA(progress, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(ProgressBarProc)));
  // Must follow the assignment above, since hiding sends messages that ProgressBarProc forwards
  // through progressPrevious.
  ShowWindow(progress, SW_HIDE);

  if (Config.destination[0] != 0) {
    ToLongPath(Config.destination, sizeof Config.destination);
    SetDlgItemTextA(dialog, IDC_DESTINATION, Config.destination);
  }
  if (Config.runCommand[0] != 0) {
    char name[kPathSize];
    CopyNamePart(Config.runCommand, name, sizeof name);
    FormatCatalogue(kTextRunCheck, text, sizeof text, name);
    SetDlgItemTextA(dialog, IDC_RUN_PROGRAM, text);
    CheckDlgButton(dialog, IDC_RUN_PROGRAM, BST_CHECKED);
  } else {
    ShowWindow(GetDlgItem(dialog, IDC_RUN_PROGRAM), SW_HIDE);
  }
  // The box is offered, already ticked, only when the configuration allows overwriting, so the
  // user can still withdraw it. When it is hidden, StartExtraction does not read it.
  if (Config.overwriteWithoutAsking != 0) {
    CheckDlgButton(dialog, IDC_OVERWRITE_ALL, BST_CHECKED);
  } else {
    ShowWindow(GetDlgItem(dialog, IDC_OVERWRITE_ALL), SW_HIDE);
  }
}

// Leaves path unchanged when the function is missing, the call fails or the result does not fit.
// The module handle is only borrowed and needs no release.
void ToLongPath(char* path, size_t size) {
  typedef DWORD(WINAPI * LongPathFn)(LPCSTR, LPSTR, DWORD);
  HMODULE kernel = GetModuleHandleA("kernel32.dll");
  if (kernel == nullptr) return;
  const LongPathFn longPath =
      reinterpret_cast<LongPathFn>(reinterpret_cast<void*>(GetProcAddress(kernel, "GetLongPathNameA")));
  if (longPath == nullptr) return;
  char converted[kPathSize] = "";
  const DWORD length = longPath(path, converted, sizeof converted);
  // The call returns 0 on failure, for instance for a path that does not exist, and the size
  // needed when the buffer is too small: 300 against 272 bytes leaves path as it was.
  if (length != 0 && length < sizeof converted) TextCopy(path, converted, size);
}

ResultCode RunPrecheck() {
  // Set once a signature has been shown, so that the start button does not show it a second time
  // after the start-up pre-check.
  if (Session.precheckDone) return Ok;
  TkaArchive& archive = *Session.archive;
  // No entry name matches "/": the walk, the authenticity check and the summary happen, nothing else.
  PatternList* patterns;
  ResultCode r = OpenOwnArchive("/", &patterns);
  if (r != Ok) return r;
  EntryList* entries = archive.NewList(kEntryListKind);
  ArchiveInfo info;
  // Zeroed so that verified reads as 0 if the listing fills in nothing.
  memset(&info, 0, sizeof info);
  archive.List(patterns, nullptr, nullptr, entries, &info);
  // Taken before the cleanup, so that the listing's own result is the one reported.
  r = archive.LastResult();
  archive.FreeList(patterns);
  archive.FreeList(entries);
  archive.Close();
  if (r != Ok) {
    // Only a failed authenticity check can be overruled, by answering Yes; any other failure goes
    // back to the caller as it is.
    if (r == AuthenticityFailed &&
        MessageBoxA(Session.mainDialog, Catalogue[kTextAuthenticityQuestion], Catalogue[kTextInformationCaption],
                    MB_YESNO | MB_ICONINFORMATION) == IDYES) {
      r = Ok;
    }
    return r;
  }
  // Without a verified signature there is nothing to show. precheckDone stays false, so a later
  // call opens the archive again.
  if (info.authenticity.verified == 0) return Ok;

  FILETIME utc;
  utc.dwLowDateTime = info.authenticity.signedTime.low;
  utc.dwHighDateTime = info.authenticity.signedTime.high;
  FILETIME local;
  SYSTEMTIME fields;
  char date[kPathSize] = "";
  char time[kPathSize] = "";
  // The signing time is shown in the user's time zone. If a conversion fails, date and time stay
  // empty strings, which the format below can still take.
  if (FileTimeToLocalFileTime(&utc, &local) && FileTimeToSystemTime(&local, &fields)) {
    GetDateFormatA(LOCALE_USER_DEFAULT, DATE_LONGDATE, &fields, nullptr, date, sizeof date);
    GetTimeFormatA(LOCALE_USER_DEFAULT, 0, &fields, nullptr, time, sizeof time);
  }
  // The name is formatted as a text, so it must end inside its array.
  info.authenticity.signerName[sizeof info.authenticity.signerName - 1] = 0;
  // Entry 34 was loaded only if it held four "%s"; the arguments must keep this order: program,
  // date, time, signer.
  FormatCatalogue(kTextSignatureNotice, Session.signatureText, sizeof Session.signatureText, NamePart(Session.ownPath),
                  date, time, info.authenticity.signerName);
  ShowSignature();
  Session.precheckDone = true;
  return Ok;
}

void StartExtraction() {
  HWND dialog = Session.mainDialog;
  Session.result = RunPrecheck();
  // Leaves before any control is changed; the caller closes the dialog.
  if (Session.result != Ok) return;
  char destination[kPathSize] = "";
  GetDlgItemTextA(dialog, IDC_DESTINATION, destination, sizeof destination);
  // An empty field means the folder of the running program.
  if (destination[0] == 0) CopyFolderPart(Session.ownPath, destination, sizeof destination);
  TextCopy(Config.destination, destination, sizeof Config.destination);
  if (Config.overwriteWithoutAsking != 0) {
    Session.overwriteAll = IsDlgButtonChecked(dialog, IDC_OVERWRITE_ALL) == BST_CHECKED;
  }
  // The run pumps messages, so a second click on the start button would otherwise begin another
  // extraction inside this one. Cancel stays enabled.
  EnableWindow(GetDlgItem(dialog, IDOK), FALSE);
  EnableWindow(GetDlgItem(dialog, IDHELP), FALSE);
  EnableWindow(GetDlgItem(dialog, IDC_INFO), FALSE);
  EnableWindow(GetDlgItem(dialog, IDC_OVERWRITE_ALL), FALSE);
  ShowWindow(GetDlgItem(dialog, IDC_PROGRESS), SW_SHOW);
  Session.result = ExtractAll(destination);
  // The program starts only after full success. Its box is read now, not before the run, so the
  // user can change it during the extraction.
  if (Session.result == Ok && Config.runCommand[0] != 0 &&
      IsDlgButtonChecked(dialog, IDC_RUN_PROGRAM) == BST_CHECKED) {
    EnableWindow(GetDlgItem(dialog, IDC_RUN_PROGRAM), FALSE);
    StartProgram(destination);
  }
}

bool BrowseForDestination(HWND owner, char* path, const char* title) {
  BROWSEINFOA info;
  memset(&info, 0, sizeof info);
  info.hwndOwner = owner;
  info.lpszTitle = title;
  info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
  info.lpfn = BrowseCallback;
  // Reaches BrowseCallback as data. The picker is modal, so the caller's buffer outlives its use
  // there.
  info.lParam = reinterpret_cast<LPARAM>(path);
  LPITEMIDLIST chosen = SHBrowseForFolderA(&info);
  // On cancel, path still holds the start folder.
  if (chosen == nullptr) return false;
  char folder[MAX_PATH] = "";
  SHGetPathFromIDListA(chosen, folder);
  // The picker's item list is the caller's to free.
  CoTaskMemFree(chosen);
  TextCopy(path, folder, kPathSize);
  return true;
}

// Replaces the control's painting and text handling; other messages go to the procedure saved by
// InitMainDialog. A WM_SETTEXT with wParam 42 and the name "a.txt" stores "a.txt (42 %)", and with
// a null name "42 %".
LRESULT CALLBACK ProgressBarProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_ERASEBKGND:
      // Claims the background as erased: PaintProgress covers the whole area, and erasing first
      // would flicker.
      return 1;
    case WM_SETTEXT: {
      Session.progressPercent = static_cast<int32_t>(wParam);
      const char* name = reinterpret_cast<const char*>(lParam);
      const long percent = Session.progressPercent;
      if (name != nullptr) {
        TextFormat(Session.progressText, sizeof Session.progressText, "%s (%ld %%)", name, percent);
      } else {
        TextFormat(Session.progressText, sizeof Session.progressText, "%ld %%", percent);
      }
      InvalidateRect(control, nullptr, FALSE);
      // Paints at once, because the thread is busy extracting and the queued WM_PAINT could wait
      // long.
      UpdateWindow(control);
      return 1;
    }
    case WM_PAINT:
      PaintProgress(control);
      return 1;
  }
  return CallWindowProcA(Session.progressPrevious, control, message, wParam, lParam);
}

void CenterWindow(HWND window, HWND parent) {
  RECT own;
  RECT over;
  GetWindowRect(window, &own);
  if (parent != nullptr) {
    GetWindowRect(parent, &over);
  } else {
    GetWindowRect(GetDesktopWindow(), &over);
  }
  const int width = own.right - own.left;
  const int height = own.bottom - own.top;
  // Over an area from 0 to 1024, a window 400 wide gets x = 312.
  int x = over.left + (over.right - over.left - width) / 2;
  int y = over.top + (over.bottom - over.top - height) / 2;
  const int maxX = GetSystemMetrics(SM_CXSCREEN) - width;
  const int maxY = GetSystemMetrics(SM_CYSCREEN) - height;
  // Tests the smaller of x and maxX, so a window wider than the screen also goes to 0: 900 on an
  // 800-pixel screen makes maxX -100. Otherwise x is held to at most maxX, 500 becoming 400 when
  // maxX is 400.
  if ((x < maxX ? x : maxX) < 0) {
    x = 0;
  } else if (x > maxX) {
    x = maxX;
  }
  if ((y < maxY ? y : maxY) < 0) {
    y = 0;
  } else if (y > maxY) {
    y = maxY;
  }
  // The flags make the zero size and the null window order be ignored; only the position changes.
  SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace tka
