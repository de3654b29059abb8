#include "cli/console.h"

#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <termios.h>
#include <unistd.h>
#endif

#include <vector>

#include "platform/file.h"
#include "platform/text.h"

namespace tka {

#ifdef _WIN32
namespace {
// A console, not merely a character device: the NUL device counts as one for _isatty.
bool IsConsole(DWORD which) {
  DWORD mode;
  return GetConsoleMode(GetStdHandle(which), &mode) != 0;
}
}  // namespace
#endif

void Console::BinaryStdout() {
#ifdef _WIN32
  fflush(stdout);
  _setmode(_fileno(stdout), _O_BINARY);
#else
  // A reader that goes away (| head) makes the write fail instead of ending the process, so the
  // temporary files are cleaned up.
  signal(SIGPIPE, SIG_IGN);
#endif
}

void Console::BinaryStdin() {
#ifdef _WIN32
  _setmode(_fileno(stdin), _O_BINARY);
#endif
}

bool Console::InputIsTerminal() {
#ifdef _WIN32
  return IsConsole(STD_INPUT_HANDLE);
#else
  return isatty(STDIN_FILENO) != 0;
#endif
}

bool Console::ErrorIsTerminal() {
#ifdef _WIN32
  return IsConsole(STD_ERROR_HANDLE);
#else
  return isatty(STDERR_FILENO) != 0;
#endif
}

bool Console::Utf8System() { return true; }

bool Console::ToPath(const std::string& typed, std::string* path) {
  if (!Utf8Paths()) return ToAnsi(typed, path);
  *path = typed;
  return true;
}

std::string Console::FromPath(const std::string& path) { return Utf8Paths() ? path : FromAnsi(path); }

void Console::Write(FILE* stream, const std::string& text) {
#ifdef _WIN32
  HANDLE handle = GetStdHandle(stream == stderr ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
  DWORD mode;
  if ((stream == stdout || stream == stderr) && GetConsoleMode(handle, &mode)) {
    // A console shows UTF-16 as it is; bytes would go through its code page.
    fflush(stream);
    std::vector<uint16_t> wide(text.size() + 1);
    size_t units = 0;
    Utf8ToWide(text.c_str(), wide.data(), wide.size(), &units);
    for (size_t done = 0; done < units;) {
      DWORD written = 0;
      const DWORD chunk = static_cast<DWORD>(units - done > 8192 ? 8192 : units - done);
      if (!WriteConsoleW(handle, reinterpret_cast<const wchar_t*>(wide.data()) + done, chunk, &written, nullptr) ||
          written == 0) {
        break;
      }
      done += written;
    }
    return;
  }
#endif
  fwrite(text.data(), 1, text.size(), stream);
}

void Console::Print(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  const int length = vsnprintf(nullptr, 0, format, args);
  va_end(args);
  if (length > 0) {
    std::vector<char> text(static_cast<size_t>(length) + 1);
    vsnprintf(text.data(), text.size(), format, again);
    Write(stdout, std::string(text.data(), static_cast<size_t>(length)));
  }
  va_end(again);
}

std::string Console::FromAnsi(const std::string& ansi) {
  if (!Utf8System()) return ansi;
  std::vector<char> out(ansi.size() * 3 + 1);
  AnsiToUtf8(ansi.c_str(), out.data(), out.size());
  return out.data();
}

bool Console::ToAnsi(const std::string& text, std::string* ansi) {
  if (!Utf8System()) {
    *ansi = text;
    return true;
  }
  std::vector<char> out(text.size() + 1);
  const bool ok = Utf8ToAnsi(text.c_str(), out.data(), out.size());
  *ansi = out.data();
  return ok;
}

std::string Console::Escape(const std::string& text, bool utf8, bool keepLineBreaks) {
  std::string out;
  out.reserve(text.size());
  auto escaped = [&out](uint32_t code) {
    static const char kHex[] = "0123456789abcdef";
    out += "\\x";
    out += kHex[(code >> 4) & 15];
    out += kHex[code & 15];
  };
  const size_t n = text.size();
  for (size_t i = 0; i < n;) {
    const uint8_t c = static_cast<uint8_t>(text[i]);
    if (keepLineBreaks && (c == '\n' || (c == '\r' && i + 1 < n && text[i + 1] == '\n'))) {
      if (c == '\n') out += '\n';
      ++i;
      continue;
    }
    if (c < 0x20 || c == 0x7F) {
      escaped(c);
      ++i;
      continue;
    }
    if (!utf8) {
      // The unassigned bytes of Windows-1252 are the C1 controls of the same value on a console.
      if (c == 0x81 || c == 0x8D || c == 0x8F || c == 0x90 || c == 0x9D) {
        escaped(c);
      } else {
        out += static_cast<char>(c);
      }
      ++i;
      continue;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    // One UTF-8 sequence, checked whole: a malformed one is shown byte by byte.
    uint32_t code = 0;
    const size_t length = DecodeUtf8(reinterpret_cast<const uint8_t*>(text.data()) + i, n - i, &code);
    if (length == 0) {
      escaped(c);
      ++i;
    } else if (code < 0xA0) {
      escaped(code);  // C1
      i += length;
    } else {
      out.append(text, i, length);
      i += length;
    }
  }
  return out;
}

std::string Console::Show(const std::string& ansi, bool keepLineBreaks) {
  return Escape(FromAnsi(ansi), Utf8System(), keepLineBreaks);
}

void Console::Failure(const std::string& archive, const std::string& entry, const std::string& message,
                      ResultCode code) {
  std::string line = "tka: ";
  if (!archive.empty()) line += archive + ": ";
  if (!entry.empty()) line += entry + ": ";
  line += message;
  if (code != 0) line += " (" + std::to_string(code) + ")";
  Write(stderr, Escape(line, Utf8System()) + "\n");
  fflush(stderr);
}

void Console::Warning(const std::string& text) {
  Write(stderr, "tka: " + Escape(text, Utf8System()) + "\n");
  fflush(stderr);
}

#ifdef _WIN32
namespace {
// A line typed on the console, read as UTF-16 (the console's code page aside) and given as UTF-8; echo
// stays as the mode has it. Ends at the line end or at the end of input.
std::string ReadConsoleLine(HANDLE input) {
  std::wstring wide;
  wchar_t chunk[256];
  DWORD got = 0;
  while (ReadConsoleW(input, chunk, 256, &got, nullptr) && got > 0) {
    wide.append(chunk, got);
    if (wide.back() == L'\n') break;
  }
  SecureZeroMemory(chunk, sizeof chunk);
  while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r')) wide.pop_back();
  std::string line;
  if (!wide.empty()) {
    std::vector<char> utf8(wide.size() * 3 + 1);
    size_t bytes = 0;
    WideToUtf8(reinterpret_cast<const uint16_t*>(wide.data()), wide.size(), utf8.data(), utf8.size(), &bytes);
    line.assign(utf8.data(), bytes);
    SecureZeroMemory(utf8.data(), utf8.size());
    SecureZeroMemory(&wide[0], wide.size() * sizeof(wchar_t));
  }
  return line;
}
}  // namespace
#endif

std::string Console::AskLine(const std::string& prompt) {
  Write(stderr, prompt);
  fflush(stderr);
#ifdef _WIN32
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode;
  if (GetConsoleMode(input, &mode)) return ReadConsoleLine(input);
#endif
  std::string line;
  int c;
  while ((c = fgetc(stdin)) != EOF && c != '\n') {
    if (c != '\r') line += static_cast<char>(c);
  }
  return line;
}

std::string Console::AskPassword(const std::string& prompt) {
  Write(stderr, prompt);
  fflush(stderr);
  std::string line;
#ifdef _WIN32
  // The console's own line editing without echo; read as UTF-16 (the console's input code page is the
  // OEM one) and given as UTF-8, which Passwords turns into the archive's form.
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  DWORD saved = 0;
  GetConsoleMode(input, &saved);
  SetConsoleMode(input, (saved & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) | ENABLE_LINE_INPUT |
                            ENABLE_PROCESSED_INPUT);
  line = ReadConsoleLine(input);
  SetConsoleMode(input, saved);
#else
  struct termios saved;
  const bool terminal = tcgetattr(STDIN_FILENO, &saved) == 0;
  if (terminal) {
    struct termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  int c;
  while ((c = fgetc(stdin)) != EOF && c != '\n') line += static_cast<char>(c);
  if (terminal) tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
#endif
  Write(stderr, "\n");
  return line;
}

namespace {
volatile sig_atomic_t interrupted = 0;

#ifdef _WIN32
BOOL WINAPI OnConsoleControl(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
  if (interrupted && event != CTRL_CLOSE_EVENT) return FALSE;  // the second one: the default, which ends us
  interrupted = 1;
  // Closing the console ends the process when this returns: give the run a moment to clean up.
  if (event == CTRL_CLOSE_EVENT) Sleep(2000);
  return TRUE;
}
#else
void OnSignal(int) { interrupted = 1; }
#endif
}  // namespace

void Interrupt::Install() {
#ifdef _WIN32
  SetConsoleCtrlHandler(OnConsoleControl, TRUE);
#else
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  // Once only (a second signal ends the process), and without SA_RESTART: a prompt waiting for input
  // returns at once and counts as refused.
  action.sa_flags = SA_RESETHAND;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
#endif
}

bool Interrupt::Requested() { return interrupted != 0; }
void Interrupt::Request() { interrupted = 1; }
void Interrupt::Clear() { interrupted = 0; }

ProgressBar::ProgressBar() : enabled_(Console::ErrorIsTerminal()) {}

ProgressBar::~ProgressBar() { Clear(); }

void ProgressBar::Silence() {
  Clear();
  Held held(lock_);
  enabled_ = false;
}

void ProgressBar::AddTotal(uint64_t bytes) {
  Held held(lock_);
  total_ += bytes;
}

void ProgressBar::SetItem(const std::string& name) {
  Held held(lock_);
  item_ = name;
}

void ProgressBar::Advance(uint64_t bytes) {
  Held held(lock_);
  done_ += bytes;
  Draw();
}

void ProgressBar::Draw() {
  if (!enabled_) return;
  int percent = 0;
  if (total_ > 0) percent = static_cast<int>((done_ >= total_ ? total_ : done_) * 100 / total_);
  if (percent == lastPercent_ && item_ == lastItem_) return;
  lastPercent_ = percent;
  lastItem_ = item_;
  const int width = 30;
  const int filled = percent * width / 100;
  std::string bar(static_cast<size_t>(filled), '#');
  bar.append(static_cast<size_t>(width - filled), '.');
  std::string name = Console::Escape(item_, Console::Utf8System());
  // 40 characters (not bytes), the end of a longer name after "...".
  auto characters = [](const std::string& text) {
    size_t count = 0;
    for (char c : text) count += (static_cast<uint8_t>(c) & 0xC0) != 0x80 ? 1 : 0;
    return count;
  };
  size_t shown = characters(name);
  if (shown > 40) {
    size_t from = 0;
    for (; shown > 37; --shown) {
      do ++from;
      while (from < name.size() && (static_cast<uint8_t>(name[from]) & 0xC0) == 0x80);
    }
    name = "..." + name.substr(from);
    shown = 40;
  }
  name.append(40 - shown, ' ');
  char head[64];
  snprintf(head, sizeof head, "\r[%s] %3d%% ", bar.c_str(), percent);
  Console::Write(stderr, head + name);
  fflush(stderr);
  drawn_ = true;
}

void ProgressBar::Restart(uint64_t total, const std::string& item) {
  Held held(lock_);
  ClearHeld();
  total_ = total;
  done_ = 0;
  item_ = item;
}

void ProgressBar::Clear() {
  Held held(lock_);
  ClearHeld();
}

void ProgressBar::ClearHeld() {
  if (!enabled_ || !drawn_) return;
  Console::Write(stderr, "\r" + std::string(79, ' ') + "\r");
  fflush(stderr);
  drawn_ = false;
  lastPercent_ = -1;
}

}  // namespace tka
