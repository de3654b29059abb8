// KeyCommand: `tka keygen NAME` (NAME.key and NAME.pub) and `tka certify --master MASTER.key SIGNER.pub
// "Signer name" SIGNER.crt`, the files `tka a --sign NAME` needs (NAME.key and NAME.crt).
#ifndef TKA_CLI_KEY_COMMAND_H
#define TKA_CLI_KEY_COMMAND_H

#include <stdint.h>

#include "cli/command_line.h"
#include "platform/result_code.h"

namespace tka {

class KeyCommand {
 public:
  explicit KeyCommand(const CommandLine& line) : line_(line) {}
  // The run's ResultCode (0 on success); failures are reported on stderr.
  ResultCode Run();

 private:
  ResultCode RunKeygen();
  ResultCode RunCertify();

  const CommandLine& line_;
};

}  // namespace tka

#endif
