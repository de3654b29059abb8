/*
 * Turns a result code into a name, a message or a process exit code. Name and message come from
 * one table searched from the top, while the exit code comes from a separate switch, so a new code
 * has to be considered in both places. A code that either one lacks gets a fallback value, not an
 * error.
 */
#include "archive/result_code.h"

namespace tka {

namespace {

struct CodeText {
  uint32_t code;
  const char* name;
  const char* message;
};

const CodeText kCodes[] = {
    {Ok, "Ok", "success"},
    {Cancelled, "Cancelled", "cancelled"},
    {FileError, "FileError", "cannot open, read or create a file"},
    {OutOfMemory, "OutOfMemory", "out of memory"},
    {WriteError, "WriteError", "write error"},
    {RunFailed, "RunFailed", "the program cannot be started"},
    {BadArgument, "BadArgument", "invalid argument"},
    {UnsupportedMethod, "UnsupportedMethod", "unsupported compression method"},
    {WouldOverwriteArchive, "WouldOverwriteArchive", "the entry would overwrite the archive itself"},
    {WrongPassword, "WrongPassword", "wrong password"},
    {CrcError, "CrcError", "CRC error"},
    {UnsupportedVersion, "UnsupportedVersion", "unsupported archive version or encryption"},
    {NotSupported, "NotSupported", "operation not supported"},
    {BadData, "BadData", "damaged data"},
    {NotAnArchive, "NotAnArchive", "not an archive"},
    {NoHeaderEncryptionKind, "NoHeaderEncryptionKind", "header encryption needs an encryption kind"},
    {AuthenticityMalformed, "AuthenticityMalformed", "malformed authenticity record"},
    {AuthenticityFailed, "AuthenticityFailed", "authenticity check failed"},
    {AuthenticityBufferTooSmall, "AuthenticityBufferTooSmall", "signature block too long"},
    {AuthenticityDecodeFailed, "AuthenticityDecodeFailed", "signature block cannot be processed"},
    {MissingPreviousVolume, "MissingPreviousVolume", "the previous volume is needed"},
    {NoVolumeCallback, "NoVolumeCallback", "next volume missing"},
};

// The pointer leads into the static table and stays valid for the whole run; null means the code
// is not listed, which both callers turn into their fallback text.
const CodeText* Find(uint32_t code) {
  for (const CodeText& c : kCodes) {
    if (c.code == code) return &c;
  }
  return nullptr;
}

}  // namespace

const char* ResultCodeName(uint32_t code) {
  const CodeText* c = Find(code);
  return c ? c->name : "Unknown";
}

const char* ResultCodeMessage(uint32_t code) {
  const CodeText* c = Find(code);
  return c ? c->message : "error";
}

int ExitCodeFor(uint32_t code) {
  switch (code) {
    case 0:
      return 0;
    case 28001:
      return 9;
    case 28002:
    // 28005 and 28009 have no enumerator in ResultCode and are matched by number only, as is 28082
    // below.
    case 28005:
    case 28009:
      return 5;
    case 28003:
      return 7;
    case 28004:
      return 6;
    case 28048:
    case 28063:
    case 28080:
      return 4;
    case 28082:
    case 28089:
      return 3;
    // Distinct failures meet here: WrongPassword (28062) and AuthenticityFailed (28118) both end
    // as 8.
    default:
      return 8;
  }
}

}  // namespace tka
