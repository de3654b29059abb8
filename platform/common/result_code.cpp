/*
 * Maps result codes to exit codes, several sharing one value, and holds the fixed sets that
 * override a CRC verdict or stop a run.
 */
#include "platform/result_code.h"

namespace tka {

int ExitCodeFor(ResultCode code) {
  switch (code) {
    case Ok:
      return 0;
    case Cancelled:
      return 9;
    case FileError:
    case ForeignFileError:
    case ForeignFileError2:
      return 5;
    case OutOfMemory:
      return 7;
    case WriteError:
      return 6;
    case UnsupportedMethod:
    case CrcError:
    case BadData:
      return 4;
    case ForeignNotAnArchive:
    case NotAnArchive:
      return 3;
    // Codes without a case, WrongPassword for one, exit with 8.
    default:
      return 8;
  }
}

bool OutranksCrcVerdict(ResultCode code) {
  return code == Cancelled || code == OutOfMemory || code == WriteError || code == FileError ||
         code == NoVolumeCallback || code == NotAnArchive || code == NotSupported;
}

// Narrower than OutranksCrcVerdict: FileError, for example, is absent here.
bool EndsRunDespiteContinueOnError(ResultCode code) {
  return code == Cancelled || code == OutOfMemory || code == WriteError;
}

}  // namespace tka
