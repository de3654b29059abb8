// CreateCommand: `tka a`, from the paths on the command line to a finished archive or volume set.
#ifndef TKA_CLI_CREATE_COMMAND_H
#define TKA_CLI_CREATE_COMMAND_H

#include <stdint.h>

#include "cli/command_line.h"

namespace tka {

class CreateCommand {
 public:
  explicit CreateCommand(const CommandLine& line) : line_(line) {}
  // The run's ResultCode (0 on success); failures are reported on stderr.
  uint32_t Run();

 private:
  const CommandLine& line_;
};

}  // namespace tka

#endif
