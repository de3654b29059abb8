// Console: what `tka` says and asks on the terminal. Texts inside archives are Windows-1252; what the tool
// prints and what it takes from the command line or the user (paths, patterns, comments, passwords) is
// UTF-8 on every system (tka.exe turns its UTF-16 command line into UTF-8 at start), and archive texts are
// converted at this boundary. Paths are the platform layer's: UTF-8 once the tool has switched it to
// UTF-8 paths (tka_main.cpp), else ANSI (ToPath, FromPath). On Windows, what goes to a console is written
// as UTF-16, so every character shows whatever the console's code page; redirected output is UTF-8.
#ifndef TKA_CLI_CONSOLE_H
#define TKA_CLI_CONSOLE_H

#include <stdint.h>
#include <stdio.h>

#include <string>

#include "cli/threads.h"

#include "platform/result_code.h"

namespace tka {

class Console {
 public:
  static bool InputIsTerminal();
  // Standard output and input as bytes, without the C library's text translation on Windows (-so, -si).
  static void BinaryStdout();
  static void BinaryStdin();
  static bool ErrorIsTerminal();
  // Whether terminal and command-line texts are UTF-8 (and converted to and from Windows-1252).
  static bool Utf8System();

  // A path the user gave (UTF-8) as the platform layer takes it; false when it cannot (ANSI paths only).
  static bool ToPath(const std::string& typed, std::string* path);
  // A path of the platform layer for the terminal (before Escape).
  static std::string FromPath(const std::string& path);

  // The one way out to the terminal, for UTF-8 text: to stdout or stderr.
  static void Write(FILE* stream, const std::string& text);
  static void Print(const char* format, ...)
#ifdef __GNUC__
      __attribute__((format(printf, 1, 2)))
#endif
      ;

  // An ANSI text for the terminal.
  static std::string FromAnsi(const std::string& ansi);
  // A text from the user for the archive; false when Windows-1252 cannot hold it.
  static bool ToAnsi(const std::string& text, std::string* ansi);

  // Terminal text made harmless: every control character (C0, DEL, and C1, which the five bytes
  // Windows-1252 leaves unassigned turn into) is shown as \xNN with its code, so that a name or comment
  // from an archive can neither move the cursor nor retitle the window. utf8: the text is UTF-8 (bytes
  // that are not valid UTF-8 are shown as \xNN as well); else Windows-1252. keepLineBreaks keeps "\n"
  // (dropping a "\r" before it), for comments of several lines.
  static std::string Escape(const std::string& text, bool utf8, bool keepLineBreaks = false);
  // An ANSI text from an archive for the terminal: FromAnsi, then Escape.
  static std::string Show(const std::string& ansi, bool keepLineBreaks = false);

  // The one-line failure report: "tka: ARCHIVE: ENTRY: message (CODE)"; empty parts are left out, and
  // a code of 0 prints no number. Both print terminal text through Escape.
  static void Failure(const std::string& archive, const std::string& entry, const std::string& message,
                      ResultCode code);
  static void Warning(const std::string& text);  // "tka: text" on stderr

  // Terminal questions (the caller checks InputIsTerminal first). Empty at end of input.
  static std::string AskLine(const std::string& prompt);
  static std::string AskPassword(const std::string& prompt);  // without echo
};

// Ctrl-C (and SIGTERM; on Windows Ctrl-C, Ctrl-Break and closing the console) as a cancel: the handler
// only raises a flag, which the callbacks turn into Cancelled at their next call, so the reader and
// the writer stop their usual way and delete the file they were writing. A second Ctrl-C ends the
// process at once.
class Interrupt {
 public:
  static void Install();
  static bool Requested();
  static void Request();  // what the handler does; for tests
  static void Clear();    // for tests
};

// A one-line progress bar on stderr, drawn only when stderr is a terminal.
class ProgressBar {
 public:
  ProgressBar();
  ~ProgressBar();
  // Safe to call from several threads.
  void AddTotal(uint64_t bytes);
  void Restart(uint64_t total, const std::string& item);  // a new phase: counts from 0 to total
  void SetItem(const std::string& name);
  void Advance(uint64_t bytes);
  void Clear();  // removes the bar before other output
  void Silence();  // never draws from now on (-q)

 private:
  void Draw();
  void ClearHeld();
  Lock lock_;
  bool enabled_;
  bool drawn_ = false;
  uint64_t total_ = 0;
  uint64_t done_ = 0;
  int lastPercent_ = -1;
  std::string item_;
  std::string lastItem_;
};

}  // namespace tka

#endif
