// KeyCommand: `tka keygen NAME` (NAME.key and NAME.pub) and `tka certify --master MASTER.key SIGNER.pub
// "Signer name" SIGNER.crt`, the files `tka a --sign NAME` needs (NAME.key and NAME.crt).
#ifndef TKA_CLI_KEY_COMMAND_H
#define TKA_CLI_KEY_COMMAND_H

#include <stdint.h>

#include "cli/command_line.h"

namespace tka {

class KeyCommand {
 public:
  explicit KeyCommand(const CommandLine& line) : line_(line) {}
  // The run's ResultCode (0 on success); failures are reported on stderr.
  uint32_t Run();

 private:
  uint32_t RunKeygen();
  uint32_t RunCertify();

  const CommandLine& line_;
};

}  // namespace tka

#endif
