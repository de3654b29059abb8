/*
 * Makes the key and certificate files used to sign archives. Run first checks that the signing
 * library can be used, then branches on the command letter. Both branches turn the typed names
 * into platform paths before they touch a file, report a failure through Fail, and remove output
 * of a failed attempt that was not there before.
 */
#include "cli/key_command.h"

#include <stdio.h>

#include <string>

#include "cli/console.h"
#include "packer/signing.h"
#include "platform/file.h"
#include "platform/result_code.h"

namespace tka {

namespace {

const char kNotAnsi[] = "the path has characters that Windows-1252 cannot hold";

// Failure without an archive: "tka: WHAT: message (CODE)".
ResultCode Fail(const std::string& what, const std::string& message, ResultCode code) {
  Console::Failure(what, "", message, code);
  return code;
}

}  // namespace

ResultCode KeyCommand::Run() {
  if (!SigningAvailable()) {
    return Fail("", "signing needs OpenSSL's libcrypto, which this tka cannot use", NotSupported);
  }
  // Every command letter other than 'k' goes to RunCertify, so the caller must pass only these two
  // commands here.
  return line_.command == 'k' ? RunKeygen() : RunCertify();
}

ResultCode KeyCommand::RunKeygen() {
  const std::string& name = line_.operands[0];
  std::string ansi;
  if (!Console::ToPath(name, &ansi)) return Fail(name, kNotAnsi, BadArgument);
  const std::string privatePath = ansi + ".key";
  const std::string publicPath = ansi + ".pub";
  // A private key is never replaced: whatever it signed or certified would lose its key.
  for (const std::string& path : {privatePath, publicPath}) {
    if (FileExists(path.c_str())) return Fail(Console::FromPath(path), "exists already; not replaced", BadArgument);
  }
  std::string error;
  if (!GenerateKeyPair(privatePath, publicPath, &error)) {
    // The loop above found neither file present, so this removes what a failed attempt may have
    // left, such as a private key without its public half.
    FileDelete(privatePath.c_str());
    FileDelete(publicPath.c_str());
    return Fail(name, Console::FromAnsi(error), FileError);
  }
  Console::Print("%s.key: private key (keep it secret)\n%s.pub: public key record\n", name.c_str(), name.c_str());
  return Ok;
}

ResultCode KeyCommand::RunCertify() {
  // The operands are, in order, the signer's public key, the signer's name and the certificate to
  // write; all three must be present, as they are indexed unchecked.
  const std::string& certificate = line_.operands[2];
  std::string master, signer, name, output;
  if (!Console::ToPath(line_.masterPrivateFile, &master) || !Console::ToPath(line_.operands[0], &signer) ||
      !Console::ToPath(certificate, &output)) {
    return Fail(certificate, kNotAnsi, BadArgument);
  }
  if (!Console::ToAnsi(line_.operands[1], &name)) {
    return Fail(certificate, "the signer's name has characters that Windows-1252 cannot hold", BadArgument);
  }
  // Measured after conversion to Windows-1252, where a character is one byte, so size() counts
  // characters.
  if (name.empty() || name.size() > kMaxSignerNameLength) {
    return Fail(certificate, "the signer's name must have 1 to " + std::to_string(kMaxSignerNameLength) +
                " characters", BadArgument);
  }
  std::string error;
  // Unlike a key, a certificate may be written over; this remembers whether one was there, so that
  // a failure does not delete the user's earlier file.
  const bool existed = FileExists(output.c_str());
  if (!CertifySigner(master, signer, name, output, &error)) {
    if (!existed) FileDelete(output.c_str());  // no half-written certificate left behind
    return Fail(certificate, Console::FromAnsi(error), FileError);
  }
  Console::Print("%s: certificate of \"%s\"\n", certificate.c_str(), line_.operands[1].c_str());
  return Ok;
}

}  // namespace tka
