// The names and messages of the result codes, apart from the rules (result_code.cpp): only the tools
// print them, and the self-extractor links none of this table.
#include "platform/result_code.h"

namespace tka {

namespace {

// One row of the table. Both texts are string literals, so the pointers handed out stay valid for
// the whole run and must not be freed.
struct CodeText {
  ResultCode code;
  const char* name;
  const char* message;
};

// Rows are found by their code, not by position, so their order is free. Messages may repeat:
// ForeignNotAnArchive and NotAnArchive both say "not an archive", and only the name tells them
// apart.
const CodeText kCodes[] = {
    {Ok, "Ok", "success"},
    {Cancelled, "Cancelled", "cancelled"},
    {FileError, "FileError", "cannot open, read or create a file"},
    {OutOfMemory, "OutOfMemory", "out of memory"},
    {WriteError, "WriteError", "write error"},
    {ForeignFileError, "ForeignFileError", "file error"},
    {RunFailed, "RunFailed", "the program cannot be started"},
    {BadArgument, "BadArgument", "invalid argument"},
    {ForeignFileError2, "ForeignFileError2", "file error"},
    {UnsupportedMethod, "UnsupportedMethod", "unsupported compression method"},
    {WouldOverwriteArchive, "WouldOverwriteArchive", "the entry would overwrite the archive itself"},
    {WrongPassword, "WrongPassword", "wrong password"},
    {CrcError, "CrcError", "CRC error"},
    {UnsupportedVersion, "UnsupportedVersion", "unsupported archive version or encryption"},
    {NotSupported, "NotSupported", "operation not supported"},
    {BadData, "BadData", "damaged data"},
    {ForeignNotAnArchive, "ForeignNotAnArchive", "not an archive"},
    {NotAnArchive, "NotAnArchive", "not an archive"},
    {NoHeaderEncryptionKind, "NoHeaderEncryptionKind", "header encryption needs an encryption kind"},
    {AuthenticityMalformed, "AuthenticityMalformed", "malformed authenticity record"},
    {AuthenticityFailed, "AuthenticityFailed", "authenticity check failed"},
    {AuthenticityBufferTooSmall, "AuthenticityBufferTooSmall", "signature block too long"},
    {AuthenticityDecodeFailed, "AuthenticityDecodeFailed", "signature block cannot be processed"},
    {MissingPreviousVolume, "MissingPreviousVolume", "the previous volume is needed"},
    {NoVolumeCallback, "NoVolumeCallback", "next volume missing"},
};

// A linear scan that returns the first match, so a second row for the same code would never be
// reached. Null means that the code has no row; both callers test for it.
const CodeText* Find(ResultCode code) {
  for (const CodeText& c : kCodes) {
    if (c.code == code) return &c;
  }
  return nullptr;
}

}  // namespace

// Never null: a code without a row gives "Unknown", so the result can be printed unchecked.
const char* ResultCodeName(ResultCode code) {
  const CodeText* c = Find(code);
  return c ? c->name : "Unknown";
}

// Same lookup, with "error" as the message for a code without a row.
const char* ResultCodeMessage(ResultCode code) {
  const CodeText* c = Find(code);
  return c ? c->message : "error";
}

}  // namespace tka
