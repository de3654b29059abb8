// Passwords: the file and header passwords of one run, from the command line or a password file, in the
// form the archive hashes (Windows-1252 bytes, as the self-extractor gets them from its prompt).
#ifndef TKA_CLI_PASSWORDS_H
#define TKA_CLI_PASSWORDS_H

#include <string>

#include "cli/command_line.h"

namespace tka {

class Passwords {
 public:
  Passwords() = default;
  ~Passwords();  // the copies are wiped
  Passwords(const Passwords&) = delete;
  Passwords& operator=(const Passwords&) = delete;

  // Takes --password and --header-password, and fills the one not given from --password-file. False with a
  // message (never the password) when the file cannot be read or a password cannot be used.
  bool Resolve(const CommandLine& line, std::string* error);

  bool fileGiven = false;
  std::string file;    // ANSI
  bool headerGiven = false;
  std::string header;  // ANSI

  // The most the reader's 272-byte password buffers hold.
  static const size_t kMaxLength = 271;

  // A typed password in the archive's form: false with a message when Windows-1252 cannot hold it or it
  // is too long. what names it in the message ("the password").
  static bool ToArchiveForm(const std::string& typed, const std::string& what, std::string* ansi,
                            std::string* error);
  // Overwrites the text's bytes with zeros in a way the compiler keeps.
  static void Wipe(std::string* text);
};

}  // namespace tka

#endif
