// CreateCommand: `tka a`, from the paths on the command line to a finished archive or volume set.
#ifndef TKA_CLI_CREATE_COMMAND_H
#define TKA_CLI_CREATE_COMMAND_H

#include <stdint.h>

#include <string>

#include "cli/command_line.h"
#include "platform/result_code.h"

namespace tka {

class CreateCommand {
 public:
  explicit CreateCommand(const CommandLine& line) : line_(line) {}
  // The run's ResultCode (0 on success); failures are reported on stderr.
  ResultCode Run();
  // Files and folders left out with a warning (unreadable, a name the archive cannot hold); tka then
  // exits with 1.
  int Warnings() const { return warnings_; }

 private:
  const CommandLine& line_;
  int warnings_ = 0;
  ResultCode refusal_ = Ok;

  // Whether the archive (or the first volume of a set) may be written: it does not exist, -y is given,
  // or the user says yes on the terminal. False with the refusal in refusal_.
  bool MayReplace(const std::string& ansiArchive);
  void Warn(const std::string& text);
};

}  // namespace tka

#endif
