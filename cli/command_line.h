// CommandLine: the parsed arguments of one `tka` run.
//
//   tka a [options] ARCHIVE PATH...
//   tka a --sfx[=STUB] [settings] SETUP.exe PATH...
//   tka l [options] ARCHIVE
//   tka t [options] ARCHIVE
//   tka x [-o DIR] [-y] [options] ARCHIVE [PATTERN...]
//
// Options may stand anywhere after the command; "--" ends them. Options of later features parse now,
// so scripts can use the final names, and are refused when used ("not available yet").
#ifndef TKA_CLI_COMMAND_LINE_H
#define TKA_CLI_COMMAND_LINE_H

#include <stdint.h>

#include <string>
#include <vector>

namespace tka {

struct CommandLine {
  char command = 0;  // 'a', 'l', 't', 'x'; 'h' for help
  std::string archive;
  std::vector<std::string> operands;  // paths for a, patterns for x

  int method = 0;
  bool methodGiven = false;
  uint64_t volumeSize = 0;
  bool commentGiven = false;
  std::string comment;
  std::string outputFolder;  // x: -o DIR
  bool replaceAll = false;   // x: -y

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

  // Reserved for later features.
  bool passwordGiven = false;
  std::string password;
  bool headerPasswordGiven = false;
  std::string headerPassword;
  std::string encrypt;  // aes128 | aes256
  std::string signKey;
  bool solid = false;
  uint64_t window = 0;
  std::string filter;  // auto | none | x86 | delta | pixel

  // False with a one-line message in error.
  bool Parse(int argc, char** argv, std::string* error);
  // The first option given that this build cannot carry out yet, or empty.
  std::string UnavailableOption() const;

  // "64k", "10m", "1g", "12345": bytes. False for anything else, for 0 and for sizes past 2^62.
  static bool ParseSize(const std::string& text, uint64_t* bytes);
  static const char* Usage();
};

}  // namespace tka

#endif
