/*
 * Gathers a run's file and header passwords and turns them into the Windows-1252 bytes the archive
 * works with. Resolve takes the command line first, then the first line of the password file, and
 * for an add command told to ask, the terminal; a later source fills just what the earlier ones
 * left open. Candidates pass through ToArchiveForm, which checks characters and length. Wipe
 * zeroes a text before clearing it, and the destructor applies it to both stored passwords.
 */
#include "cli/passwords.h"

#include "cli/console.h"
#include "platform/file.h"

namespace tka {

namespace {

// The first line of a file (a path as typed), without its line end. False when it cannot be read.
bool ReadFirstLine(const std::string& typedPath, std::string* line) {
  std::string path;
  if (!Console::ToPath(typedPath, &path)) return false;
  FileHandle file = FileOpen(path.c_str(), "r");
  if (file == InvalidFile()) return false;
  line->clear();
  char buffer[512];
  bool ended = false;
  bool failed = false;
  while (!ended) {
    const uint32_t got = FileRead(file, buffer, sizeof buffer);
    // An error after some bytes were read still returns false, so a partly read line is not taken
    // as the password.
    if (got == kReadFailed) failed = true;
    if (got == 0 || got == kReadFailed) break;
    for (uint32_t i = 0; i < got && !ended; ++i) {
      if (buffer[i] == '\n') {
        ended = true;
      } else {
        *line += buffer[i];
      }
    }
  }
  // The buffer can hold the password and bytes beyond its line; writes through a volatile pointer
  // are not dropped as dead stores.
  volatile char* wipe = buffer;
  for (size_t i = 0; i < sizeof buffer; ++i) wipe[i] = 0;
  FileClose(file);
  // For CRLF files: "abc\r\n" gives "abc". Trailing spaces stay part of the password.
  if (!line->empty() && line->back() == '\r') line->pop_back();
  return !failed;
}

}  // namespace

Passwords::~Passwords() {
  Wipe(&file);
  Wipe(&header);
}

void Passwords::Wipe(std::string* text) {
  // Also valid for an empty string, where the loop does nothing. The zeroing has to precede
  // clear(), which sets size() to 0.
  volatile char* bytes = &(*text)[0];
  for (size_t i = 0; i < text->size(); ++i) bytes[i] = 0;
  text->clear();
}

bool Passwords::ToArchiveForm(const std::string& typed, const std::string& what, std::string* ansi,
                              std::string* error) {
  if (!Console::ToAnsi(typed, ansi)) {
    Wipe(ansi);
    *error = what + " has characters that Windows-1252 cannot hold (the self-extractor could not take it)";
    return false;
  }
  // Counts converted bytes: 271 pass, 272 are refused.
  if (ansi->size() > kMaxLength) {
    Wipe(ansi);
    *error = what + " is longer than 271 characters";
    return false;
  }
  return true;
}

bool Passwords::Resolve(const CommandLine& line, std::string* error) {
  std::string fromFile;
  const bool haveFile = !line.passwordFile.empty();
  if (haveFile && !ReadFirstLine(line.passwordFile, &fromFile)) {
    *error = "cannot read the password file " + line.passwordFile;
    return false;
  }
  bool ok = true;
  if (line.passwordGiven || haveFile) {
    fileGiven = true;
    ok = ToArchiveForm(line.passwordGiven ? line.password : fromFile, "the password", &file, error);
  }
  // Testing ok first keeps the message of a failed file password. With --password a and a file
  // holding b, file becomes a and header b.
  if (ok && (line.headerPasswordGiven || haveFile)) {
    headerGiven = true;
    ok = ToArchiveForm(line.headerPasswordGiven ? line.headerPassword : fromFile, "the header password",
                       &header, error);
  }
  Wipe(&fromFile);
  // tka a -p: typed on the terminal, twice, for the data (and with -hp the headers too) where no other
  // source gave one. The readers ask by themselves when they meet an encrypted entry.
  if (ok && line.command == 'a' && line.passwordAsk && !(fileGiven && (headerGiven || !line.headerPasswordAsk))) {
    if (!Console::InputIsTerminal()) {
      *error = "-p asks for the password on a terminal; without one give -pPASSWORD or --password-file";
      return false;
    }
    std::string typed = Console::AskPassword("Password: ");
    std::string again = Console::AskPassword("Password again: ");
    std::string ansi;
    if (typed != again) {
      *error = "the passwords typed differ";
      ok = false;
    } else {
      ok = ToArchiveForm(typed, "the password", &ansi, error);
    }
    Wipe(&typed);
    Wipe(&again);
    // One typed password can serve both uses, but never replaces one already given.
    if (ok && !fileGiven) {
      fileGiven = true;
      file = ansi;
    }
    if (ok && line.headerPasswordAsk && !headerGiven) {
      headerGiven = true;
      header = ansi;
    }
    Wipe(&ansi);
  }
  return ok;
}

}  // namespace tka
