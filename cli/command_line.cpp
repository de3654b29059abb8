#include "cli/command_line.h"

#include <string.h>

namespace tka {

const char* CommandLine::Usage() {
  return "usage:\n"
         "  tka a [options] ARCHIVE PATH...            create an archive; folders are recursed\n"
         "  tka l [options] ARCHIVE                    list the entries and the archive summary\n"
         "  tka t [options] ARCHIVE                    test every entry\n"
         "  tka x [-o DIR] [-y] [options] ARCHIVE [PATTERN...]\n"
         "                                             extract (all entries, or those matching a pattern)\n"
         "  tka keygen NAME                            make a key pair: NAME.key (private), NAME.pub\n"
         "  tka certify --master MASTER.key SIGNER.pub \"Signer name\" SIGNER.crt\n"
         "                                             certify a signer's key with a master key\n"
         "  tka help                                   show this text\n"
         "\n"
         "options for a:\n"
         "  -m 0..4                 method: 0 stores the files as they are, 1 (fastest) to 4 (smallest)\n"
         "                          compress; default 3\n"
         "  --window SIZE           LZ window, a power of two from 32k to 8m (default: the file's size,\n"
         "                          at most 8m); the self-extractor needs twice this much memory\n"
         "  --solid                 one window across all files: small similar files pack much better,\n"
         "                          but a file can only be extracted after the ones before it\n"
         "  --filter auto|none|x86|delta|pixel   transforms before packing: x86 code, sample data,\n"
         "                          24-bit BMP pixels; auto (default) picks them by the file's contents\n"
         "  --volume-size SIZE      split into volumes of SIZE bytes (suffixes k, m, g): ARCHIVE,\n"
         "                          then NAME.001, NAME.002, ... beside it\n"
         "  --comment TEXT          archive comment\n"
         "  -y                      replace an existing file of the archive's name (or its first volume)\n"
         "                          without asking; without a terminal it is refused otherwise\n"
         "  --sfx[=STUB]            write a self-extractor: the stub (default: tkasfx.exe beside tka,\n"
         "                          else ../win32/ or ../win64/ from it), its settings, the archive\n"
         "self-extractor settings (with --sfx):\n"
         "  --lang de|en|FILE       language texts (lang/de.lng, lang/en.lng, or an INI file); default en\n"
         "  --title TEXT            caption of the start-up notice\n"
         "  --notice TEXT           start-up notice shown before anything else\n"
         "  --notice-style 0..3     buttons and icon of the notice\n"
         "  --about TEXT            put in front of the Info text\n"
         "  --dest TEXT             destination folder; may begin with %Programs%, %CommonFiles%,\n"
         "                          %AppData%, %LocalAppData%, %Documents%, %System%, %Windows%, %Temp%\n"
         "  --run \"PROG|PARAMS\"     program to start after extraction, relative to the destination\n"
         "  --overwrite             replace existing files without asking\n"
         "  --unattended            no dialog: extract straight into the destination\n"
         "  --mode 0|2              start-up mode; 2 takes the program from --alt-command\n"
         "  --alt-command TEXT      the program (and |parameters) of mode 2\n"
         "options for x:\n"
         "  -o DIR                  extract into DIR (default: the current folder)\n"
         "  -y                      replace existing files without asking\n"
         "passwords and signatures:\n"
         "  --password P            a: encrypt the files' data; l, t, x: the files' password\n"
         "  --header-password P     a: encrypt every header after the archive header (names, sizes,\n"
         "                          comments); l, t, x: the password of those headers\n"
         "  --password-file FILE    the first line of FILE as both passwords, unless one is given\n"
         "  --encrypt aes128|aes256 a: the cipher of the files' data (default with a password: aes256)\n"
         "  --sign NAME             a: sign with NAME.key and NAME.crt (with --sfx: the whole program)\n"
         "  --digest sha512|sha256|md5   a: the digest that is signed (default sha512)\n"
         "  --ignore-authenticity   l, t, x: go on after a failed signature check\n"
         "  --master-key FILE       l, t, x: check signers against this master key (258-byte .pub)\n"
         "  Without a password on the command line, l, t and x ask on the terminal.\n"
         "reserved for later versions (accepted by the parser, refused when used):\n"
         "  -m 5, -m 6, -m 7\n"
         "\n"
         "Volume sets are read from their first file; self-extractors can be listed, tested and\n"
         "extracted like archives. Control characters in names and comments are shown as \\xNN.\n"
         "Ctrl-C cancels: the file being written is deleted (a second Ctrl-C ends at once).\n"
         "Exit codes: 0 success; 1 done with warnings on stderr (an archive that ends early, a missing\n"
         "volume, a pattern that matched nothing, existing files skipped, entries placed under another\n"
         "name, files left out of a new archive or stored under a substitute name); 3 not an archive, 4 damaged data, 5 file error, 6 write error, 7 out of memory,\n"
         "8 other failures, 9 cancelled (also Ctrl-C).\n";
}

bool CommandLine::ParseSize(const std::string& text, uint64_t* bytes) {
  if (text.empty()) return false;
  uint64_t value = 0;
  size_t i = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    if (value > (1ull << 62) / 10) return false;
    value = value * 10 + static_cast<uint64_t>(text[i] - '0');
  }
  if (i == 0) return false;
  unsigned shift = 0;
  if (i < text.size()) {
    switch (text[i]) {
      case 'k': case 'K': shift = 10; break;
      case 'm': case 'M': shift = 20; break;
      case 'g': case 'G': shift = 30; break;
      default: return false;
    }
    ++i;
    if (i < text.size() && (text[i] == 'b' || text[i] == 'B')) ++i;
  }
  if (i != text.size() || value == 0 || value > ((1ull << 62) >> shift)) return false;
  *bytes = value << shift;
  return true;
}

bool CommandLine::Parse(int argc, char** argv, std::string* error) {
  if (argc < 2) {
    *error = "no command given";
    return false;
  }
  const std::string name = argv[1];
  if (name == "help" || name == "-h" || name == "--help" || name == "-?") {
    command = 'h';
    return true;
  }
  if (name == "keygen") {
    command = 'k';
  } else if (name == "certify") {
    command = 'c';
  } else if (name.size() == 1 && strchr("altx", name[0]) != nullptr) {
    command = name[0];
  } else {
    *error = "unknown command \"" + name + "\"";
    return false;
  }

  std::vector<std::string> positional;
  bool optionsEnded = false;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      positional.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    // Options with a value take it from "--name=value", "-m0" or the next argument.
    std::string option = arg;
    std::string value;
    bool hasValue = false;
    const size_t eq = arg.find('=');
    if (arg.compare(0, 2, "--") == 0 && eq != std::string::npos) {
      option = arg.substr(0, eq);
      value = arg.substr(eq + 1);
      hasValue = true;
    } else if ((arg.compare(0, 2, "-m") == 0 || arg.compare(0, 2, "-o") == 0) && arg.size() > 2) {
      option = arg.substr(0, 2);
      value = arg.substr(2);
      hasValue = true;
    }
    auto takeValue = [&]() -> bool {
      if (hasValue) return true;
      if (i + 1 >= argc) {
        *error = "option " + option + " needs a value";
        return false;
      }
      value = argv[++i];
      return true;
    };
    auto onlyFor = [&](const char* commands) -> bool {
      if (strchr(commands, command) != nullptr) return true;
      *error = "option " + option + " does not apply to \"tka " + name + "\"";
      return false;
    };

    if (option == "-m" || option == "--method") {
      if (!onlyFor("a") || !takeValue()) return false;
      if (value.size() != 1 || value[0] < '0' || value[0] > '9') {
        *error = "method must be a number from 0 to 7";
        return false;
      }
      method = value[0] - '0';
      if (method > 7) {
        *error = "method must be a number from 0 to 7";
        return false;
      }
      methodGiven = true;
    } else if (option == "--volume-size" || option == "-v") {
      if (!onlyFor("a") || !takeValue()) return false;
      if (!ParseSize(value, &volumeSize)) {
        *error = "bad volume size \"" + value + "\" (a number with an optional k, m or g)";
        return false;
      }
    } else if (option == "--comment") {
      if (!onlyFor("a") || !takeValue()) return false;
      comment = value;
      commentGiven = true;
    } else if (option == "--sfx") {
      if (!onlyFor("a")) return false;
      sfx = true;
      sfxStub = value;
    } else if (option == "--lang" || option == "--title" || option == "--notice" || option == "--about" ||
               option == "--dest" || option == "--run" || option == "--alt-command") {
      if (!onlyFor("a") || !takeValue()) return false;
      if (value.empty() && option == "--lang") {
        *error = "--lang takes de, en or a file";
        return false;
      }
      std::string* field = option == "--lang" ? &sfxLanguage
                           : option == "--title" ? &sfxTitle
                           : option == "--notice" ? &sfxNotice
                           : option == "--about" ? &sfxAbout
                           : option == "--dest" ? &sfxDestination
                           : option == "--run" ? &sfxRun
                                               : &sfxAltCommand;
      *field = value;
      if (sfxSettingGiven.empty()) sfxSettingGiven = option;
    } else if (option == "--notice-style" || option == "--mode") {
      if (!onlyFor("a") || !takeValue()) return false;
      const bool style = option == "--notice-style";
      if (value.size() != 1 || (style ? strchr("0123", value[0]) : strchr("02", value[0])) == nullptr) {
        *error = style ? "--notice-style takes 0, 1, 2 or 3" : "--mode takes 0 or 2";
        return false;
      }
      (style ? sfxNoticeStyle : sfxMode) = static_cast<uint32_t>(value[0] - '0');
      if (sfxSettingGiven.empty()) sfxSettingGiven = option;
    } else if (option == "--overwrite" || option == "--unattended") {
      if (!onlyFor("a")) return false;
      (option == "--overwrite" ? sfxOverwrite : sfxUnattended) = true;
      if (sfxSettingGiven.empty()) sfxSettingGiven = option;
    } else if (option == "-o" || option == "--output") {
      if (!onlyFor("x") || !takeValue()) return false;
      outputFolder = value;
    } else if (option == "-y" || option == "--yes") {
      if (!onlyFor("ax")) return false;
      replaceAll = true;
    } else if (option == "--password" || option == "--header-password") {
      if (!onlyFor("altx") || !takeValue()) return false;
      const bool header = option == "--header-password";
      (header ? headerPassword : password) = value;
      (header ? headerPasswordGiven : passwordGiven) = true;
    } else if (option == "--password-file") {
      if (!onlyFor("altx") || !takeValue()) return false;
      if (value.empty()) {
        *error = "--password-file needs a file";
        return false;
      }
      passwordFile = value;
    } else if (option == "--encrypt") {
      if (!onlyFor("a") || !takeValue()) return false;
      if (value != "aes128" && value != "aes256") {
        *error = "--encrypt takes aes128 or aes256";
        return false;
      }
      encrypt = value;
    } else if (option == "--sign") {
      if (!onlyFor("a") || !takeValue()) return false;
      if (value.empty()) {
        *error = "--sign needs a name (NAME.key and NAME.crt are used)";
        return false;
      }
      signName = value;
    } else if (option == "--digest") {
      if (!onlyFor("a") || !takeValue()) return false;
      if (value == "sha512") {
        digestSelector = 0;
      } else if (value == "sha256") {
        digestSelector = 1;
      } else if (value == "md5") {
        digestSelector = 2;
      } else {
        *error = "--digest takes sha512, sha256 or md5";
        return false;
      }
      digestGiven = true;
    } else if (option == "--ignore-authenticity") {
      if (!onlyFor("ltx")) return false;
      ignoreAuthenticity = true;
    } else if (option == "--master-key") {
      if (!onlyFor("ltx") || !takeValue()) return false;
      masterKeyFile = value;
    } else if (option == "--master") {
      if (!onlyFor("c") || !takeValue()) return false;
      masterPrivateFile = value;
    } else if (option == "--solid") {
      if (!onlyFor("a")) return false;
      solid = true;
    } else if (option == "--window") {
      if (!onlyFor("a") || !takeValue()) return false;
      if (!ParseSize(value, &window) || window < 32768 || window > (8u << 20) || (window & (window - 1)) != 0) {
        *error = "bad window size \"" + value + "\" (a power of two from 32k to 8m)";
        return false;
      }
    } else if (option == "--filter") {
      if (!onlyFor("a") || !takeValue()) return false;
      if (value != "auto" && value != "none" && value != "x86" && value != "delta" && value != "pixel") {
        *error = "--filter takes auto, none, x86, delta or pixel";
        return false;
      }
      filter = value;
    } else {
      *error = "unknown option " + arg;
      return false;
    }
  }

  if (command == 'k' || command == 'c') {
    const size_t wanted = command == 'k' ? 1 : 3;
    if (positional.size() != wanted) {
      *error = command == 'k' ? "keygen takes one name: tka keygen NAME"
                              : "certify takes SIGNER.pub \"Signer name\" SIGNER.crt";
      return false;
    }
    if (command == 'c' && masterPrivateFile.empty()) {
      *error = "certify needs the master's private key: --master MASTER.key";
      return false;
    }
    operands = positional;
    return true;
  }
  if (positional.empty()) {
    *error = "no archive given";
    return false;
  }
  archive = positional[0];
  operands.assign(positional.begin() + 1, positional.end());
  if (command == 'a' && operands.empty()) {
    *error = "nothing to add: give the files and folders after the archive";
    return false;
  }
  if (!sfx && !sfxSettingGiven.empty()) {
    *error = "option " + sfxSettingGiven + " is a self-extractor setting: it needs --sfx";
    return false;
  }
  if ((command == 'l' || command == 't') && !operands.empty()) {
    *error = "unexpected argument \"" + operands[0] + "\"";
    return false;
  }
  if (!encrypt.empty() && !passwordGiven && passwordFile.empty()) {
    *error = "--encrypt needs a password (--password or --password-file)";
    return false;
  }
  if (command == 'a' && method == 0 && (solid || window != 0 || (!filter.empty() && filter != "none"))) {
    *error = std::string(solid ? "--solid" : window != 0 ? "--window" : "--filter") +
             " applies to the compressing methods (-m 1..4), not to -m 0";
    return false;
  }
  if (digestGiven && signName.empty()) {
    *error = "--digest chooses the digest of a signature: it needs --sign";
    return false;
  }
  return true;
}

uint32_t CommandLine::EncryptionKind() const {
  if (command != 'a' || (!passwordGiven && passwordFile.empty())) return 0;
  return encrypt == "aes128" ? 1 : 2;
}

std::string CommandLine::UnavailableOption() const {
  if (method > 4) return "-m " + std::to_string(method);
  return std::string();
}

}  // namespace tka
