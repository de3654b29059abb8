#include "cli/console.h"

#include <stdio.h>
#include <string.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <termios.h>
#include <unistd.h>
#endif

#include <vector>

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

bool Console::Utf8System() {
#ifdef _WIN32
  return false;
#else
  return true;
#endif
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

void Console::Failure(const std::string& archive, const std::string& entry, const std::string& message,
                      uint32_t code) {
  std::string line = "tka: ";
  if (!archive.empty()) line += archive + ": ";
  if (!entry.empty()) line += entry + ": ";
  line += message;
  if (code != 0) line += " (" + std::to_string(code) + ")";
  fprintf(stderr, "%s\n", line.c_str());
  fflush(stderr);
}

void Console::Warning(const std::string& text) {
  fprintf(stderr, "tka: %s\n", text.c_str());
  fflush(stderr);
}

std::string Console::AskLine(const std::string& prompt) {
  fprintf(stderr, "%s", prompt.c_str());
  fflush(stderr);
  std::string line;
  int c;
  while ((c = fgetc(stdin)) != EOF && c != '\n') {
    if (c != '\r') line += static_cast<char>(c);
  }
  return line;
}

std::string Console::AskPassword(const std::string& prompt) {
  fprintf(stderr, "%s", prompt.c_str());
  fflush(stderr);
  std::string line;
#ifdef _WIN32
  // The console's own line editing without echo; read as UTF-16 and given in the ANSI code page, because
  // the console's input code page is the OEM one and the archive hashes what a dialog would have got.
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  DWORD saved = 0;
  GetConsoleMode(input, &saved);
  SetConsoleMode(input, (saved & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) | ENABLE_LINE_INPUT |
                            ENABLE_PROCESSED_INPUT);
  std::wstring wide;
  wchar_t chunk[256];
  DWORD got = 0;
  while (ReadConsoleW(input, chunk, 256, &got, nullptr) && got > 0) {
    wide.append(chunk, got);
    if (wide.back() == L'\n') break;
  }
  SetConsoleMode(input, saved);
  while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r')) wide.pop_back();
  if (!wide.empty()) {
    const int size = WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                         nullptr, nullptr);
    if (size > 0) {
      line.resize(static_cast<size_t>(size));
      WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), &line[0], size, nullptr,
                          nullptr);
    }
    SecureZeroMemory(&wide[0], wide.size() * sizeof(wchar_t));
  }
  SecureZeroMemory(chunk, sizeof chunk);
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
  fprintf(stderr, "\n");
  return line;
}

ProgressBar::ProgressBar() : enabled_(Console::ErrorIsTerminal()) {}

ProgressBar::~ProgressBar() { Clear(); }

void ProgressBar::Advance(uint64_t bytes) {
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
  std::string name = item_;
  if (name.size() > 40) name = "..." + name.substr(name.size() - 37);
  fprintf(stderr, "\r[%s] %3d%% %-40s", bar.c_str(), percent, name.c_str());
  fflush(stderr);
  drawn_ = true;
}

void ProgressBar::Restart(uint64_t total, const std::string& item) {
  Clear();
  total_ = total;
  done_ = 0;
  item_ = item;
}

void ProgressBar::Clear() {
  if (!enabled_ || !drawn_) return;
  fprintf(stderr, "\r%79s\r", "");
  fflush(stderr);
  drawn_ = false;
  lastPercent_ = -1;
}

}  // namespace tka
