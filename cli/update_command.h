// UpdateCommand: `tka u` (add new files, replace changed ones), `tka d` (delete entries) and `tka a` on an
// existing archive (add, replacing entries of the same name): an existing archive changed into a new one.
//
// The entries that stay are copied as their packed bytes, never decoded, except in a solid run: a solid
// entry continues the state its method's decoder was left in by the entry before it that used that
// decoder, so after the first entry of such a chain that is deleted or replaced, the rest of the chain is
// decoded (into a temporary folder) and packed again with the files added. The new archive is written beside the old one and replaces it (every volume) only once it
// is complete; a failure or Ctrl-C leaves the old archive as it was.
#ifndef TKA_CLI_UPDATE_COMMAND_H
#define TKA_CLI_UPDATE_COMMAND_H

#include <stdint.h>

#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/passwords.h"
#include "platform/result_code.h"

namespace tka {

class UpdateCommand {
 public:
  explicit UpdateCommand(const CommandLine& line) : line_(line) {}
  ~UpdateCommand() { Passwords::Wipe(&headerPassword_); }
  // The run's ResultCode (0 on success); failures are reported on stderr.
  ResultCode Run();
  // Files kept at their old entry because they could not be read, patterns that matched nothing, a
  // signature removed: tka then exits with 1.
  int Warnings() const { return warnings_; }

  // Whether the archive named on the command line exists as a TKA archive (its first file).
  static bool ArchiveExists(const CommandLine& line);

  struct OldEntry;

 private:
  class Walker;
  ResultCode ReadOldArchive(const std::string& ansiArchive, std::vector<OldEntry>* entries);
  int AnswerHeaderPassword(const char* previous, char* answer, const char* fileName);
  static int OnHeaderPassword(void* user, const char* previous, char* answer, const char* fileName);
  static int OnFilePassword(void* user, const char* previous, char* answer, const char* fileName);
  static int OnProgress(void* user, uint32_t percent, uint32_t bytes);
  ResultCode Unpack(const std::string& ansiArchive, const std::vector<std::string>& names,
                    const std::string& folder);
  void Warn(const std::string& text);

  const CommandLine& line_;
  int warnings_ = 0;
  Passwords passwords_;
  std::string headerPassword_;  // ANSI: the one that opened the old archive's headers
  bool passwordRefused_ = false;
  bool headersEncrypted_ = false;
  bool signed_ = false;
  std::vector<uint8_t> leadingData_;
  std::string comment_;
  uint32_t volumeCount_ = 0;
};

}  // namespace tka

#endif
