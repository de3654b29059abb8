// CommandLine: the parsed arguments of one `tka` run.
//
//   tka a [options] ARCHIVE PATH...
//   tka a --sfx[=STUB] [settings] SETUP.exe PATH...
//   tka l [options] ARCHIVE [PATTERN...]
//   tka t [options] ARCHIVE [PATTERN...]
//   tka x [-o DIR] [-y] [options] ARCHIVE [PATTERN...]
//   tka e [-o DIR] [-y] [options] ARCHIVE [PATTERN...]
//   tka keygen NAME
//   tka certify --master MASTER.key SIGNER.pub "Signer name" SIGNER.crt
//   tka u [options] ARCHIVE PATH...
//   tka d [options] ARCHIVE PATTERN...
//
// Options may stand anywhere after the command; "--" ends them. Options of later features parse now,
// so scripts can use the final names, and are refused when used ("not available yet"). One table in
// command_line.cpp describes every command and option; it drives both the parser and the help text.
#ifndef TKA_CLI_COMMAND_LINE_H
#define TKA_CLI_COMMAND_LINE_H

#include <stdint.h>

#include <string>
#include <vector>

#include "packer/auto_method.h"

namespace tka {

struct CommandLine {
  char command = 0;  // 'a', 'l', 't', 'x', 'e', 'u', 'd'; 'k' keygen, 'c' certify; 'h' for help
  std::string archive;                // empty for keygen and certify
  // Paths for a and u, patterns for l, t, x, e, d (see cli/selection.h); the arguments of keygen and certify.
  std::vector<std::string> operands;

  // a: 0 stores, 1..4 the LZ levels (fastest .. best), 5 WAV samples, 6 text model, 7 range-coded LZ,
  // kAutoMethod (8) one chosen per file.
  int method = static_cast<int>(kAutoMethod);
  bool methodGiven = false;  // a method other than auto
  uint64_t volumeSize = 0;
  bool commentGiven = false;
  std::string comment;
  bool noUnix = false;      // a, u --no-unix: no Unix records, links followed
  bool toStdout = false;    // x, e -so: the selected files' contents to standard output, one after another
  std::string stdinName;   // a -siNAME: standard input stored as the file NAME
  std::vector<std::string> excludes;  // -x: patterns (or @FILE) whose matches are left out
  std::string outputFolder;  // x: -o DIR
  bool replaceAll = false;   // x: -y replaces existing files; a: -y replaces an existing archive

  // a --sfx: a self-extractor (stub, configuration block, archive) and its settings.
  bool sfx = false;
  std::string sfxStub;       // empty: the stub built beside the tool
  std::string sfxLanguage;   // "de", "en" or a file; empty: "en"
  std::string sfxTitle;
  std::string sfxNotice;
  uint32_t sfxNoticeStyle = 0;
  std::string sfxAbout;
  std::string sfxDestination;
  std::string sfxRun;
  bool sfxOverwrite = false;
  bool sfxUnattended = false;
  uint32_t sfxMode = 0;
  std::string sfxAltCommand;
  std::string sfxSettingGiven;  // the first setting given, to refuse settings without --sfx

  // Passwords as typed (UTF-8 on Linux); the password file stands in for whichever is not given.
  bool passwordGiven = false;
  std::string password;
  bool headerPasswordGiven = false;
  std::string headerPassword;
  std::string passwordFile;
  // -p (and -hp) alone: a asks on the terminal, twice; l, t, x ask as they do without a password.
  bool passwordAsk = false;
  bool headerPasswordAsk = false;
  // x, e: what to do with a file that exists: ask (default on a terminal; skip without one), replace
  // (-y, -aoa), skip (-aos), rename the new file (-aou), newer (-aon: replace when the entry is newer).
  std::string existing;
  std::string encrypt;           // a: aes128 | aes256; empty with a password means aes256
  std::string signName;          // a: NAME.key and NAME.crt sign the archive
  uint16_t digestSelector = 0;   // a --digest: 0 SHA-512, 1 SHA-256, 2 MD5
  bool digestGiven = false;
  bool ignoreAuthenticity = false;  // l, t, x: a failed signature check does not stop the run
  std::string masterKeyFile;        // l, t, x: verify signers against this key record
  std::string masterPrivateFile;    // certify --master

  // a: methods 1-4.
  bool solid = false;   // one LZ window across all files
  bool noSolid = false;  // -m auto: no solid run for the small files
  std::string solidGiven;  // the first of --solid and --no-solid given
  uint32_t threads = 0;  // a -j: files packed at once; 0 one per core
  uint64_t window = 0;  // a power of two from 32 KiB to 8 MiB; 0: by the data's size
  std::string filter;   // auto | none | x86 | delta | pixel; empty means auto

  // a -m 6: the text model's order and memory; 0 chooses them from the files.
  uint32_t ppmOrder = 0;      // 2..64
  uint32_t ppmMemoryMiB = 0;  // 1..1023
  std::string ppmOptionGiven;  // the first of --order and --mem given, to refuse them without -m 6

  // a, POSIX: symbolic links are followed and what they lead to is stored (-l); else stored as links.
  bool followLinks = false;
  // What the run prints. quiet: no progress bar and no summary (warnings and failures still go to
  // stderr; `l` prints its listing). verbose: a line for each file added, tested or extracted.
  bool quiet = false;
  bool verbose = false;
  // l: the technical listing ("Key = Value" blocks) or one JSON document instead of the table.
  bool technical = false;
  bool json = false;

  // False with a one-line message in error.
  bool Parse(int argc, char** argv, std::string* error);
  // 1 AES-128 or 2 AES-256 when `tka a` encrypts entry data, else 0.
  uint32_t EncryptionKind() const;

  // "64k", "10m", "1g", "12345": bytes. False for anything else, for 0 and for sizes past 2^62.
  static bool ParseSize(const std::string& text, uint64_t* bytes);
  // The help text of `tka help`, made from the same table as the parser.
  static std::string Usage();
};

}  // namespace tka

#endif
