/*
 * Turns the words after `tka` into a checked CommandLine and builds the help text, both from the
 * same tables of commands and options. Parse finds the command, then looks up each option in
 * kOptions and lets that row's function check and store the value in the object. Options may stand
 * in any order, so whatever depends on two of them is checked after the last argument has been
 * read. Usage walks the same rows, so a new row is parsed and shown in the help without further
 * code. Parse stops at the first error and leaves its message in *error; the fields set until then
 * keep their values.
 */
#include "cli/command_line.h"

#include <string.h>

namespace tka {

namespace {

// The commands: the first word after `tka`.
struct CommandRow {
  const char* names;     // "help|-h|...": the first is shown in the help, the others are aliases
  // OptionRow::commands is made of these same letters, so a new command accepts no option until
  // its letter is added to the rows it should share.
  char letter;           // CommandLine::command
  const char* synopsis;  // the usage line after "tka "
  const char* help;
};

// The order here is the order in the help. Parse compares the first word with every alias as a
// whole, with regard to case.
const CommandRow kCommands[] = {
    {"a", 'a', "a [options] ARCHIVE PATH...", "create an archive, or add to an existing one;\nfolders are recursed"},
    {"l", 'l', "l [options] ARCHIVE [PATTERN...]", "list the entries and the archive summary"},
    {"t", 't', "t [options] ARCHIVE [PATTERN...]", "test every entry (or those matching a pattern)"},
    {"x", 'x', "x [-o DIR] [-y] [options] ARCHIVE [PATTERN...]",
     "extract (all entries, or those matching a pattern)"},
    {"e", 'e', "e [-o DIR] [-y] [options] ARCHIVE [PATTERN...]",
     "extract without paths, all into one folder"},
    {"keygen", 'k', "keygen NAME", "make a key pair: NAME.key (private), NAME.pub"},
    {"certify", 'c', "certify --master MASTER.key SIGNER.pub \"Signer name\" SIGNER.crt",
     "certify a signer's key with a master key"},
    {"help|-h|--help|-?", 'h', "help", "show this text"},
    {"u", 'u', "u [options] ARCHIVE PATH...",
     "add new files, replace entries whose file is\nnewer or of another size, keep the rest"},
    {"d", 'd', "d [options] ARCHIVE PATTERN...", "delete the entries matching (a folder with\nits contents)"},
};

// The groups of options in the help text, in this order.
enum Section { kForCreate, kSfxSettings, kForExtract, kForCreateAndExtract, kSecurity, kSynopsisOnly, kOutput };

struct SectionRow {
  const char* title;   // nullptr: the options are shown in the commands' usage lines instead
  const char* footer;  // text after the section's options, or nullptr
};

// Row i belongs to the Section whose value is i: Usage turns the index into a Section to pick the
// options. A section added to the enum therefore needs its row at the same place here, or the
// options after it appear under the wrong title.
const SectionRow kSections[] = {
    {"options for a:", nullptr},
    {"self-extractor settings (with --sfx):", nullptr},
    {"options for x and e:", nullptr},
    {"options for a, x and e:", nullptr},
    {"passwords and signatures:", "  Without a password on the command line, l, t and x ask on the terminal.\n"},
    {nullptr, nullptr},
    {"output:", nullptr},
};

enum ValueKind {
  kNoValue,        // a switch; a value given as --name=value is ignored
  kValue,          // --name=value, --name value, and for a short first name also -nVALUE
  // The next argument is not taken as the value: in "--sfx setup.exe", setup.exe is a positional
  // argument, here the archive's name if it comes first.
  kOptionalValue,  // only as --name=value; empty when not given
};

// Stores a checked value in the command line; false with a message when the value is refused.
// `choice` is the index of the value among the option's choices (-1 without choices).
using ApplyOption = bool (*)(CommandLine& line, const std::string& value, int choice, std::string* error);

struct OptionRow {
  // The order of the names matters: Parse takes a value attached to a short name only when that
  // name is the first. "-m5" works because -m leads its row; "-v10m" is an unknown option because
  // -v comes second there, so it has to be "-v 10m".
  const char* names;     // "--name|-n": the main name, then aliases; the help shows them all
  const char* commands;  // the letters of the commands it applies to
  ValueKind kind;
  const char* argument;  // the value's placeholder in the help
  // Parse checks the value against this list before it calls apply, so the functions of rows with
  // choices can rely on a valid index and a value that is one of the words.
  const char* choices;   // "a|b|c": the only values taken; nullptr for any
  const char* refusal;   // the message for a value outside the choices; nullptr: "NAME takes a, b or c"
  Section section;
  const char* help;      // lines after the first are indented under it
  ApplyOption apply;
};

// Within a section the help keeps the order of the rows, though a section's rows need not be
// adjacent. apply runs for each time an option is typed, so for most plain values the last one
// counts.
const OptionRow kOptions[] = {
    {"-m|--method", "au", kValue, "auto|0..7", "0|1|2|3|4|5|6|7|auto", "method must be auto or a number from 0 to 7",
     kForCreate,
     "auto (default) picks for each file: the text model for text, the\n"
     "range-coded LZ with the fitting filter for code, images and other\n"
     "data, the multimedia method for WAV samples where it packs smaller,\n"
     "and stores files that are already compressed; files under 1 MiB go\n"
     "through one solid run (see --solid, --no-solid). Or one method for\n"
     "all: 0 stores, 1 (fastest) to 4 (smallest) LZ with prefix codes, 7\n"
     "range-coded LZ (smaller, slower), 6 the text model (as slow to\n"
     "extract as to pack), 5 WAV samples (other files get 3)",
     [](CommandLine& line, const std::string&, int choice, std::string*) {
       // The numbers 0 to 7 stand first in the list, so the index is the method number itself: "7"
       // is stored as 7. Reordering the choices would change the method that is chosen.
       line.method = choice;  // "auto" is the ninth choice: kAutoMethod
       // An explicit auto counts as not given, even after an earlier -m with a number.
       line.methodGiven = choice != static_cast<int>(kAutoMethod);
       return true;
     }},
    {"--window", "au", kValue, "SIZE", nullptr, nullptr, kForCreate,
     "LZ window, a power of two from 32k to 8m, for -m 7 and auto to 1g\n"
     "(default: the file's size, at most 8m, for -m 7 and auto 64m); the\n"
     "self-extractor needs twice this much memory",
     [](CommandLine& line, const std::string& value, int, std::string* error) {
       uint64_t& window = line.window;
       // A power of two shares no bit with the number below it: 64k passes, while 48k (49152)
       // leaves 32768 and is refused. The limit is 1g for every method here, because -m may still
       // follow; Parse applies the 8m limit of the other methods at the end.
       if (!CommandLine::ParseSize(value, &window) || window < 32768 || window > (1u << 30) ||
           (window & (window - 1)) != 0) {
         *error = "bad window size \"" + value + "\" (a power of two from 32k to 8m, for -m 7 and auto to 1g)";
         return false;
       }
       return true;
     }},
    {"--solid", "au", kNoValue, nullptr, nullptr, nullptr, kForCreate,
     "one window (for -m 6 one model) across all files, with -m auto of any\n"
     "size: similar files pack much better, but a file can only be\n"
     "extracted after the ones before it",
     [](CommandLine& line, const std::string&, int, std::string*) {
       line.solid = true;
       line.solidGiven = "--solid";
       return true;
     }},
    {"--no-solid", "au", kNoValue, nullptr, nullptr, nullptr, kForCreate,
     "-m auto: every file on its own, none in a solid run",
     [](CommandLine& line, const std::string&, int, std::string*) {
       line.noSolid = true;
       // --solid overwrites this name and --no-solid only fills an empty one, so when both are
       // typed it reads "--solid" in either order.
       if (line.solidGiven.empty()) line.solidGiven = "--no-solid";
       return true;
     }},
    {"-j|--threads", "aud", kValue, "N", nullptr, nullptr, kForCreate,
     "pack up to N files at once (default: one per core); a solid run\n"
     "is packed by one thread",
     [](CommandLine& line, const std::string& value, int, std::string* error) {
       uint64_t threads = 0;
       // The last character must be a digit because ParseSize would take "4k" as 4096. Zero needs
       // no test of its own: ParseSize refuses it.
       if (value.empty() || value.back() < '0' || value.back() > '9' || !CommandLine::ParseSize(value, &threads) ||
           threads > 64) {
         *error = "bad thread count \"" + value + "\" (a number from 1 to 64)";
         return false;
       }
       line.threads = static_cast<uint32_t>(threads);
       return true;
     }},
    {"--filter", "au", kValue, "auto|none|x86|delta|pixel", "auto|none|x86|delta|pixel", nullptr, kForCreate,
     "transforms before packing: x86 code, sample data, 24-bit BMP pixels;\n"
     "auto (default) picks them by the file's contents",
     [](CommandLine& line, const std::string& value, int, std::string*) {
       // Kept as the word, so that an empty string still means the option was not given; Parse
       // lets "none" pass with -m 0 but not the others.
       line.filter = value;
       return true;
     }},
    {"--order", "au", kValue, "2..64", nullptr, nullptr, kForCreate,
     "-m 6: the model's order, the bytes of context it predicts from\n"
     "(default: 20 for text, 8 for other files)",
     [](CommandLine& line, const std::string& value, int, std::string* error) {
       // A plain number: no unit letter (ParseSize would take one).
       uint64_t order = 0;
       if (value.empty() || value.back() < '0' || value.back() > '9' || !CommandLine::ParseSize(value, &order) ||
           order < 2 || order > 64) {
         *error = "bad order \"" + value + "\" (a number from 2 to 64)";
         return false;
       }
       line.ppmOrder = static_cast<uint32_t>(order);
       // Keeps the first of --order and --mem that was typed, for the message when the method
       // turns out not to be 6.
       if (line.ppmOptionGiven.empty()) line.ppmOptionGiven = "--order";
       return true;
     }},
    {"--mem", "au", kValue, "MiB", nullptr, nullptr, kForCreate,
     "-m 6: the model's memory in MiB, 1 to 1023 (\"256\" or \"256m\"); default:\n"
     "what the model can fill, 1.25 x order bytes per byte of text, 1.5 x\n"
     "order of other data (a solid run: of all its files), at most 256;\n"
     "the self-extractor needs as much",
     [](CommandLine& line, const std::string& value, int, std::string* error) {
       // MiB: a plain number counts as one with "m" after it; any size must come to whole MiB.
       const bool plain = !value.empty() && value.back() >= '0' && value.back() <= '9';
       uint64_t bytes = 0;
       // "256" becomes "256m", which is 268435456 bytes and gives 256 after the shift. "1024k" is
       // taken as 1 MiB, while "1536k" leaves 524288 in the low 20 bits and is refused below. Text
       // that is no size gives 0, which the lower limit refuses.
       const uint64_t mib = CommandLine::ParseSize(plain ? value + "m" : value, &bytes) ? bytes >> 20 : 0;
       if ((bytes & ((1u << 20) - 1)) != 0 || mib < 1 || mib > 1023) {
         *error = "bad model memory \"" + value + "\" (MiB from 1 to 1023, as 256 or 256m)";
         return false;
       }
       line.ppmMemoryMiB = static_cast<uint32_t>(mib);
       if (line.ppmOptionGiven.empty()) line.ppmOptionGiven = "--mem";
       return true;
     }},
    {"--volume-size|-v", "aud", kValue, "SIZE", nullptr, nullptr, kForCreate,
     "split into volumes of SIZE bytes (suffixes k, m, g): ARCHIVE,\n"
     "then NAME.001, NAME.002, ... beside it",
     [](CommandLine& line, const std::string& value, int, std::string* error) {
       // ParseSize writes to volumeSize only on success. Beyond refusing zero, no smallest size is
       // checked here.
       if (CommandLine::ParseSize(value, &line.volumeSize)) return true;
       *error = "bad volume size \"" + value + "\" (a number with an optional k, m or g)";
       return false;
     }},
    {"--comment", "aud", kValue, "TEXT", nullptr, nullptr, kForCreate, "archive comment",
     [](CommandLine& line, const std::string& value, int, std::string*) {
       line.comment = value;
       // The assignment yields true, which is also the answer that the value was accepted; several
       // rows below do the same. The flag tells an empty comment from no --comment at all.
       return line.commentGiven = true;
     }},
    {"--sfx", "a", kOptionalValue, "STUB", nullptr, nullptr, kForCreate,
     "write a self-extractor: the stub (default: tkasfx.exe beside tka,\n"
     "else ../win32/ or ../win64/ from it), its settings, the archive",
     [](CommandLine& line, const std::string& value, int, std::string*) {
       // Empty for a plain --sfx, so it is the flag and not this string that says whether a
       // self-extractor is wanted.
       line.sfxStub = value;
       return line.sfx = true;
     }},

    {"--lang", "a", kValue, "de|en|FILE", nullptr, nullptr, kSfxSettings,
     "language texts (lang/de.lng, lang/en.lng, or an INI file); default en",
     [](CommandLine& line, const std::string& value, int, std::string* error) {
       if (value.empty()) {
         *error = "--lang takes de, en or a file";
         return false;
       }
       line.sfxLanguage = value;
       return true;
     }},
    {"--title", "a", kValue, "TEXT", nullptr, nullptr, kSfxSettings, "caption of the start-up notice",
     [](CommandLine& line, const std::string& value, int, std::string*) {
       line.sfxTitle = value;
       return true;
     }},
    {"--notice", "a", kValue, "TEXT", nullptr, nullptr, kSfxSettings, "start-up notice shown before anything else",
     [](CommandLine& line, const std::string& value, int, std::string*) {
       line.sfxNotice = value;
       return true;
     }},
    {"--notice-style", "a", kValue, "0..3", "0|1|2|3", nullptr, kSfxSettings, "buttons and icon of the notice",
     [](CommandLine& line, const std::string&, int choice, std::string*) {
       line.sfxNoticeStyle = static_cast<uint32_t>(choice);
       return true;
     }},
    {"--about", "a", kValue, "TEXT", nullptr, nullptr, kSfxSettings, "put in front of the Info text",
     [](CommandLine& line, const std::string& value, int, std::string*) {
       line.sfxAbout = value;
       return true;
     }},
    {"--dest", "a", kValue, "TEXT", nullptr, nullptr, kSfxSettings,
     "destination folder; may begin with %Programs%, %CommonFiles%,\n"
     "%AppData%, %LocalAppData%, %Documents%, %System%, %Windows%, %Temp%",
     [](CommandLine& line, const std::string& value, int, std::string*) {
       line.sfxDestination = value;
       return true;
     }},
    {"--run", "a", kValue, "\"PROG|PARAMS\"", nullptr, nullptr, kSfxSettings,
     "program to start after extraction, relative to the destination",
     [](CommandLine& line, const std::string& value, int, std::string*) {
       line.sfxRun = value;
       return true;
     }},
    {"--overwrite", "a", kNoValue, nullptr, nullptr, nullptr, kSfxSettings, "replace existing files without asking",
     [](CommandLine& line, const std::string&, int, std::string*) { return line.sfxOverwrite = true; }},
    {"--unattended", "a", kNoValue, nullptr, nullptr, nullptr, kSfxSettings,
     "no dialog: extract straight into the destination",
     [](CommandLine& line, const std::string&, int, std::string*) { return line.sfxUnattended = true; }},
    {"--mode", "a", kValue, "0|2", "0|2", nullptr, kSfxSettings,
     "start-up mode; 2 takes the program from --alt-command",
     [](CommandLine& line, const std::string& value, int, std::string*) {
       // Taken from the digit and not from the index, since the choices have a gap: "2" has index
       // 1. The check of the choices guarantees that there is a first character.
       line.sfxMode = static_cast<uint32_t>(value[0] - '0');
       return true;
     }},
    {"--alt-command", "a", kValue, "TEXT", nullptr, nullptr, kSfxSettings, "the program (and |parameters) of mode 2",
     [](CommandLine& line, const std::string& value, int, std::string*) {
       line.sfxAltCommand = value;
       return true;
     }},

    {"-o|--output", "xe", kValue, "DIR", nullptr, nullptr, kForExtract,
     "extract into DIR (default: the current folder)",
     [](CommandLine& line, const std::string& value, int, std::string*) {
       line.outputFolder = value;
       return true;
     }},

    {"--existing", "xe", kValue, "ask|replace|skip|rename|newer", "ask|replace|skip|rename|newer", nullptr,
     kForExtract,
     "files that exist: ask (default; without a terminal: skip), replace\n"
     "(-aoa, as -y), skip (-aos), rename the new one to NAME_1.EXT (-aou),\n"
     "newer: replace only with a newer entry (-aon)",
     [](CommandLine& line, const std::string& value, int, std::string*) {
       line.existing = value;
       // Sets the same flag as -y, so the two spellings (and -aoa, which Parse rewrites to this
       // option) have the same effect on it.
       if (value == "replace") line.replaceAll = true;
       return true;
     }},

    {"-so|--stdout", "xe", kNoValue, nullptr, nullptr, nullptr, kForExtract,
     "write the selected files' contents to standard output, in archive\n"
     "order, instead of to files (messages go to standard error)",
     [](CommandLine& line, const std::string&, int, std::string*) { return line.toStdout = true; }},
    {"-si|--stdin", "a", kValue, "NAME", nullptr, nullptr, kForCreate,
     "store standard input as the file NAME (also -siNAME); no paths needed",
     [](CommandLine& line, const std::string& value, int, std::string* error) {
       // Parse rewrites "-siNAME" to "--stdin=NAME", so -si alone arrives here as an empty value
       // and is refused; it does not take the next argument.
       if (value.empty()) {
         *error = "-si needs the name to store standard input under: -siNAME or --stdin NAME";
         return false;
       }
       line.stdinName = value;
       return true;
     }},

    {"-x|--exclude", "altxeud", kValue, "PATTERN", nullptr, nullptr, kForCreateAndExtract,
     "leave out what PATTERN selects, also for l and t (repeatable; @FILE\n"
     "reads patterns from FILE, one per line); PATTERN without a / matches\n"
     "names at any depth, with one from the top; without regard to case",
     [](CommandLine& line, const std::string& value, int, std::string* error) {
       if (value.empty()) {
         *error = "-x needs a pattern";
         return false;
       }
       // The patterns add up in the order typed. An @FILE is stored as it stands and not opened
       // here.
       line.excludes.push_back(value);
       return true;
     }},

    {"-y|--yes", "axe", kNoValue, nullptr, nullptr, nullptr, kForCreateAndExtract,
     "a: start a new archive, replacing an existing file of the archive's\n"
     "name (or its first volume) without asking; without -y, a adds to an\n"
     "existing archive (replacing entries of the same name) and refuses\n"
     "to replace another file; x, e: replace existing files without asking",
     [](CommandLine& line, const std::string&, int, std::string*) { return line.replaceAll = true; }},

    {"-p|--password", "altxeud", kValue, "P", nullptr, nullptr, kSecurity,
     "a, u: encrypt the data of the files added; l, t, x: the files'\n"
     "password (u, d: to pack again what follows a change in a solid run);\n"
     "also -pP, and -p alone asks on the terminal",
     [](CommandLine& line, const std::string& value, int, std::string*) {
       // Reached with a password in hand: -p alone is dealt with in Parse and sets passwordAsk
       // instead. An empty value, as in "--password=", still counts as given.
       line.password = value;
       return line.passwordGiven = true;
     }},
    {"--header-password", "altxeud", kValue, "P", nullptr, nullptr, kSecurity,
     "a: encrypt every header after the archive header (names, sizes,\n"
     "comments); l, t, x, u, d: the password of those headers (u and d\n"
     "write them encrypted again)",
     [](CommandLine& line, const std::string& value, int, std::string*) {
       line.headerPassword = value;
       return line.headerPasswordGiven = true;
     }},
    {"-hp|--password-all", "altxeud", kValue, "P", nullptr, nullptr, kSecurity,
     "both passwords at once: a encrypts the data and the headers; also\n"
     "-hpP, and -hp alone asks on the terminal",
     [](CommandLine& line, const std::string& value, int, std::string*) {
       // A later -p or --header-password replaces just its own half: "-hpA -pB" ends with B for
       // the data and A for the headers.
       line.password = line.headerPassword = value;
       return line.passwordGiven = line.headerPasswordGiven = true;
     }},
    {"--password-file", "altxeud", kValue, "FILE", nullptr, nullptr, kSecurity,
     "the first line of FILE as both passwords, unless one is given",
     [](CommandLine& line, const std::string& value, int, std::string* error) {
       if (value.empty()) {
         *error = "--password-file needs a file";
         return false;
       }
       // Only the name is stored. Parse and EncryptionKind already count it as a password, before
       // the file has been read.
       line.passwordFile = value;
       return true;
     }},
    {"--encrypt", "au", kValue, "aes128|aes256", "aes128|aes256", nullptr, kSecurity,
     "a: the cipher of the files' data (default with a password: aes256)",
     [](CommandLine& line, const std::string& value, int, std::string*) {
       line.encrypt = value;
       return true;
     }},
    {"--sign", "aud", kValue, "NAME", nullptr, nullptr, kSecurity,
     "a, u, d: sign with NAME.key and NAME.crt (with --sfx: the whole\n"
     "program); u and d remove the signature of a signed archive without it",
     [](CommandLine& line, const std::string& value, int, std::string* error) {
       if (value.empty()) {
         *error = "--sign needs a name (NAME.key and NAME.crt are used)";
         return false;
       }
       line.signName = value;
       return true;
     }},
    // The choices in the order of the digest selectors.
    {"--digest", "aud", kValue, "sha512|sha256|md5", "sha512|sha256|md5", nullptr, kSecurity,
     "a, u, d: the digest that is signed (default sha512)",
     [](CommandLine& line, const std::string&, int choice, std::string*) {
       line.digestSelector = static_cast<uint16_t>(choice);
       return line.digestGiven = true;
     }},
    {"--ignore-authenticity", "ltxe", kNoValue, nullptr, nullptr, nullptr, kSecurity,
     "l, t, x: go on after a failed signature check",
     [](CommandLine& line, const std::string&, int, std::string*) { return line.ignoreAuthenticity = true; }},
    {"--master-key", "ltxe", kValue, "FILE", nullptr, nullptr, kSecurity,
     "l, t, x: check signers against this master key (258-byte .pub)",
     [](CommandLine& line, const std::string& value, int, std::string*) {
       line.masterKeyFile = value;
       return true;
     }},

    {"--master", "c", kValue, "MASTER.key", nullptr, nullptr, kSynopsisOnly, "the master's private key",
     [](CommandLine& line, const std::string& value, int, std::string*) {
       line.masterPrivateFile = value;
       return true;
     }},

    {"-l|--follow-links", "a", kNoValue, nullptr, nullptr, nullptr, kForCreate,
     "follow symbolic links: store what they lead to (a loop back into a\n"
     "folder is left out). Without -l, tka on Linux stores links as links\n"
     "(their target's text as data, a file where Windows extracts them);\n"
     "it records every entry's Unix mode, which tka x on Linux restores\n"
     "(setuid and setgid only when run as root)",
     [](CommandLine& line, const std::string&, int, std::string*) {
       line.followLinks = true;
       return true;
     }},

    {"--no-unix", "au", kNoValue, nullptr, nullptr, nullptr, kForCreate,
     "store what tka on Windows stores: no Unix modes, and links followed\n"
     "as with -l",
     [](CommandLine& line, const std::string&, int, std::string*) {
       // followLinks keeps its value, so the two options can still be told apart afterwards.
       line.noUnix = true;
       return true;
     }},

    {"-q|--quiet", "altxeud", kNoValue, nullptr, nullptr, nullptr, kOutput,
     "no progress bar and no summary; warnings and errors still go to\n"
     "stderr (l prints its listing all the same)",
     [](CommandLine& line, const std::string&, int, std::string*) { return line.quiet = true; }},
    {"-bb|--verbose", "atxeu", kNoValue, nullptr, nullptr, nullptr, kOutput,
     "a line for each file: a and u with its method and packed size, t\n"
     "with its result, x and e with the path it is extracted to",
     [](CommandLine& line, const std::string&, int, std::string*) { return line.verbose = true; }},
    {"-slt|--technical", "l", kNoValue, nullptr, nullptr, nullptr, kOutput,
     "l: a \"Key = Value\" block for each entry, then one for the archive;\n"
     "times in full (UTC, 100 ns) where the archive holds them",
     [](CommandLine& line, const std::string&, int, std::string*) { return line.technical = true; }},
    {"--json", "l", kNoValue, nullptr, nullptr, nullptr, kOutput,
     "l: one JSON document (UTF-8, names with '/'): {\"archive\": {...},\n"
     "\"entries\": [...], \"warnings\": [...], \"error\": null or {...}}",
     [](CommandLine& line, const std::string&, int, std::string*) { return line.json = true; }},
};

const char kClosing[] =
    "Volume sets are read from their first file; self-extractors can be listed, tested and\n"
    "extracted like archives. Control characters in names and comments are shown as \\xNN.\n"
    "Ctrl-C cancels: the file being written is deleted (a second Ctrl-C ends at once).\n"
    "Exit codes: 0 success; 1 done with warnings on stderr (an archive that ends early, a missing\n"
    "volume, a pattern that matched nothing, existing files skipped, entries placed under another\n"
    "name, files left out of a new archive or stored under a substitute name); 2 fatal errors\n"
    "without a code of their own (a bad command line, a wrong password, a failed signature ...);\n"
    "3 not an archive, 4 damaged data, 5 file error, 6 write error, 7 out of memory, 9 cancelled\n"
    "(also Ctrl-C). The self-extractor keeps its own codes (8 where tka gives 2).\n";

// The help's columns: where a command's and an option's description begins.
const size_t kCommandColumn = 45;
const size_t kOptionColumn = 26;

// The index of `word` in the list "a|b|c", or -1.
int IndexIn(const char* list, const std::string& word) {
  // Only whole items match: "u" in "a|s|u|n" gives 2, while "-s" does not match "-so" because the
  // lengths differ. The lists in this file have no empty item, so an empty word gives -1, which is
  // how "--filter=" is refused. Case counts.
  int index = 0;
  for (const char* p = list;; ++index) {
    // The last item has no bar after it; the null pointer then selects strlen for its length and
    // ends the search if it does not match.
    const char* end = strchr(p, '|');
    const size_t length = end != nullptr ? static_cast<size_t>(end - p) : strlen(p);
    if (word.size() == length && word.compare(0, length, p, length) == 0) return index;
    if (end == nullptr) return -1;
    p = end + 1;
  }
}

std::string FirstName(const char* names) {
  const char* end = strchr(names, '|');
  return end != nullptr ? std::string(names, end) : std::string(names);
}

// The pointer leads into the constant table and stays valid for the whole run. If two rows shared
// a name, the first would hide the second.
const OptionRow* FindOption(const std::string& name) {
  for (const OptionRow& row : kOptions) {
    if (IndexIn(row.names, name) >= 0) return &row;
  }
  return nullptr;
}

// "NAME takes a, b or c".
std::string ChoicesRefused(const OptionRow& row) {
  std::string text = FirstName(row.names) + " takes ";
  for (const char* p = row.choices; *p != 0; ++p) {
    if (*p != '|') {
      text += *p;
    } else {
      // A bar with another one after it becomes a comma, the last one "or": "0|2" reads "--mode
      // takes 0 or 2", and the digests read "sha512, sha256 or md5".
      text += strchr(p + 1, '|') != nullptr ? ", " : " or ";
    }
  }
  return text;
}

// One entry of the help: the label, then the description from `column` on (below the label when it is
// too long), each further line of the description indented to the column.
void AppendHelpRow(std::string* text, const std::string& label, const char* help, size_t column) {
  *text += label;
  // "  --window SIZE" has 15 characters and gets 11 spaces to reach column 26. The label of
  // --existing has 42, so its description starts on the next line. A label that exactly fills the
  // column also moves the description down, as no space would be left between them.
  if (label.size() < column) {
    text->append(column - label.size(), ' ');
  } else {
    *text += '\n';
    text->append(column, ' ');
  }
  for (const char* p = help; *p != 0; ++p) {
    *text += *p;
    // The closing line break is added after the loop, so a help text must not end with one of its
    // own, or a line of blanks would follow it.
    if (*p == '\n') text->append(column, ' ');
  }
  *text += '\n';
}

}  // namespace

std::string CommandLine::Usage() {
  std::string text = "usage:\n";
  for (const CommandRow& row : kCommands) {
    AppendHelpRow(&text, std::string("  tka ") + row.synopsis, row.help, kCommandColumn);
  }
  text += '\n';
  // All of kOptions is searched for each section, which is why --follow-links can stand near the
  // end of the table and still be shown among the options for a.
  for (size_t section = 0; section < sizeof(kSections) / sizeof(kSections[0]); ++section) {
    // This passes over kSynopsisOnly: --master is explained by the usage line of certify.
    if (kSections[section].title == nullptr) continue;
    text += kSections[section].title;
    text += '\n';
    for (const OptionRow& row : kOptions) {
      if (row.section != static_cast<Section>(section)) continue;
      std::string label = "  ";
      for (const char* p = row.names; *p != 0; ++p) label += *p != '|' ? std::string(1, *p) : std::string(", ");
      // Switches have a null argument, so it may be added to the text only for the two kinds that
      // take a value.
      if (row.kind == kValue) label += std::string(" ") + row.argument;
      if (row.kind == kOptionalValue) label += std::string("[=") + row.argument + "]";
      AppendHelpRow(&text, label, row.help, kOptionColumn);
    }
    if (kSections[section].footer != nullptr) text += kSections[section].footer;
  }
  text += kClosing;
  return text;
}

// Takes decimal digits, then optionally k, m or g in either case, then optionally a b: "64k" and
// "64kb" both give 65536, while "64b", "-1" and "1.5m" are refused. The result lies between 1 and
// 2^62, and *bytes is left alone on failure.
bool CommandLine::ParseSize(const std::string& text, uint64_t* bytes) {
  if (text.empty()) return false;
  uint64_t value = 0;
  size_t i = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    // Tested before the multiplication: a value of at most 2^62 / 10 gives at most 2^62 + 9 with
    // its next digit, which fits in 64 bits. The exact limit is applied after the unit is known.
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
  // Anything left over, such as the second k in "4kk", makes the text invalid. The limit is
  // shifted down instead of the value up, so the comparison cannot overflow: with g the largest
  // value is 2^32. Refusing zero lets callers use 0 for "not given", as Parse does with window.
  if (i != text.size() || value == 0 || value > ((1ull << 62) >> shift)) return false;
  *bytes = value << shift;
  return true;
}

// On false the object may be partly filled and should not be acted on. When several things are
// wrong, the message is for the first check that fails: arguments in the order typed, then the
// operands, then the combinations.
bool CommandLine::Parse(int argc, char** argv, std::string* error) {
  if (argc < 2) {
    *error = "no command given";
    return false;
  }
  const std::string name = argv[1];
  const CommandRow* found = nullptr;
  for (const CommandRow& row : kCommands) {
    if (IndexIn(row.names, name) >= 0) found = &row;
  }
  if (found == nullptr) {
    *error = "unknown command \"" + name + "\"";
    return false;
  }
  command = found->letter;
  // The arguments after help are not looked at, so even an unknown option there is no error.
  if (command == 'h') return true;

  std::vector<std::string> positional;
  bool optionsEnded = false;
  for (int i = 2; i < argc; ++i) {
    const std::string typed = argv[i];
    // A lone "-", an empty argument and everything after "--" are positional, which is how a file
    // whose name begins with a dash can be given. Options and positional arguments may be mixed
    // freely before that.
    if (optionsEnded || typed.size() < 2 || typed[0] != '-') {
      positional.push_back(typed);
      continue;
    }
    if (typed == "--") {
      optionsEnded = true;
      continue;
    }
    // The forms 7z and rar users type: -p and -hp alone ask, -pP and -hpP give the password, -aoX the
    // handling of existing files.
    std::string translated;
    // Must come before the lookup: the rows for -p and -hp take a value, so "x -p a.tka" would
    // otherwise use the archive's name as the password.
    if (typed == "-p" || typed == "-hp") {
      // The lookup's check of the command is skipped by this path, so the letters are repeated
      // here and have to be kept equal to those in the rows of -p and -hp.
      if (strchr("altxeud", command) == nullptr) {
        *error = "option " + typed + " does not apply to \"tka " + name + "\"";
        return false;
      }
      passwordAsk = true;
      // Once set it stays set: a -p after -hp does not take the question for the header password
      // back.
      headerPasswordAsk = headerPasswordAsk || typed == "-hp";
      continue;
    }
    // The attached form below splits after two characters and would look for "-h" here, and "-s"
    // for the next line. Rewritten, "-hpa=b" becomes "--password-all=a=b", which is cut at the
    // first equals sign and keeps "a=b" whole.
    if (typed.compare(0, 3, "-hp") == 0) translated = "--password-all=" + typed.substr(3);
    if (typed.compare(0, 3, "-si") == 0) translated = "--stdin=" + typed.substr(3);
    // Exactly one letter must follow. "-ao" and longer words are not rewritten and end as unknown
    // options.
    if (typed.size() == 4 && typed.compare(0, 3, "-ao") == 0) {
      // The index follows the order of the letters (a 0, s 1, u 2, n 3), and the words chosen
      // below must keep to it.
      const int mode = IndexIn("a|s|u|n", typed.substr(3));
      if (mode < 0) {
        *error = "unknown option " + typed + " (-aoa replaces, -aos skips, -aou renames, -aon takes newer entries)";
        return false;
      }
      translated = std::string("--existing=") + (mode == 0 ? "replace" : mode == 1 ? "skip" : mode == 2 ? "rename" : "newer");
    }
    const std::string arg = translated.empty() ? argv[i] : translated;
    // Options with a value take it from "--name=value", the next argument, or for a short first name
    // such as -m and -o from the rest of the argument ("-m0", "-odest").
    std::string option = arg;
    std::string value;
    bool hasValue = false;
    // The first equals sign counts, so a value may contain more of them. With a single dash none
    // is looked for: "-pa=b" gives the password "a=b".
    const size_t eq = arg.find('=');
    if (arg.compare(0, 2, "--") == 0 && eq != std::string::npos) {
      option = arg.substr(0, eq);
      value = arg.substr(eq + 1);
      hasValue = true;
    }
    const OptionRow* row = FindOption(option);
    // The whole word has been tried first, so "-slt", "-so" and "-bb" are found as names of their
    // own. Only then is it split: "-m7" is no name, but "-m" is, and the value is "7".
    if (row == nullptr && arg[1] != '-' && arg.size() > 2) {
      row = FindOption(arg.substr(0, 2));
      // Switches do not pass this test, so "-qy" is not read as -q with something attached, nor as
      // two switches; it is an unknown option.
      if (row != nullptr && row->kind == kValue && FirstName(row->names) == arg.substr(0, 2)) {
        option = arg.substr(0, 2);
        value = arg.substr(2);
        hasValue = true;
      } else {
        row = nullptr;
      }
    }
    if (row == nullptr) {
      *error = "unknown option " + arg;
      return false;
    }
    // With the letters "au" in its row, -m is refused after `tka l`, whatever its value.
    if (strchr(row->commands, command) == nullptr) {
      *error = "option " + option + " does not apply to \"tka " + name + "\"";
      return false;
    }
    if (row->kind == kValue && !hasValue) {
      if (i + 1 >= argc) {
        *error = "option " + option + " needs a value";
        return false;
      }
      // The next argument is taken whatever it looks like: "--comment -y" stores "-y" as the
      // comment. Moving i on keeps the loop from reading it again as an option.
      value = argv[++i];
    }
    if (row->kind == kNoValue) value.clear();
    int choice = -1;
    if (row->choices != nullptr) {
      choice = IndexIn(row->choices, value);
      if (choice < 0) {
        *error = row->refusal != nullptr ? row->refusal : ChoicesRefused(*row);
        return false;
      }
    }
    if (!row->apply(*this, value, choice, error)) return false;
    // Only remembered here, because --sfx may still follow. The first such option is kept, by its
    // name without the value, for the message after the loop.
    if (row->section == kSfxSettings && sfxSettingGiven.empty()) sfxSettingGiven = option;
  }

  // These two commands work without an archive, so they leave before the first positional argument
  // is taken as one, and the checks of option combinations below do not run for them.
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
    // All positional arguments, the first included; for the other commands the first goes to
    // archive and the operands begin with the second.
    operands = positional;
    return true;
  }
  if (positional.empty()) {
    *error = "no archive given";
    return false;
  }
  archive = positional[0];
  operands.assign(positional.begin() + 1, positional.end());
  // A name for standard input is enough to add something. Only a accepts that option, so u still
  // needs a path.
  if ((command == 'a' || command == 'u') && operands.empty() && stdinName.empty()) {
    *error = "nothing to add: give the files and folders after the archive";
    return false;
  }
  // Without a pattern l, t, x and e take all entries, but d must be told which ones.
  if (command == 'd' && operands.empty()) {
    *error = "nothing to delete: give the entries (patterns) after the archive";
    return false;
  }
  if (!sfx && !sfxSettingGiven.empty()) {
    *error = "option " + sfxSettingGiven + " is a self-extractor setting: it needs --sfx";
    return false;
  }
  // Any source of the data password will do, even one that is still to be asked for or read. A
  // header password alone does not, since the cipher chosen here is that of the files' data.
  if (!encrypt.empty() && !passwordGiven && !passwordAsk && passwordFile.empty()) {
    *error = "--encrypt needs a password (-p, --password or --password-file)";
    return false;
  }
  const bool packs = command == 'a' || command == 'u';
  // A window of 0 means that none was given. "--filter none" is let through, as it asks for
  // nothing that storing cannot do. If several of these were typed, the message names --solid
  // before --window, and --window before --filter.
  if (packs && method == 0 && (solid || window != 0 || (!filter.empty() && filter != "none"))) {
    *error = std::string(solid ? "--solid" : window != 0 ? "--window" : "--filter") +
             " applies to the compressing methods, not to -m 0";
    return false;
  }
  if (packs && solid && noSolid) {
    *error = "--solid and --no-solid exclude each other";
    return false;
  }
  if (packs && noSolid && method != static_cast<int>(kAutoMethod)) {
    *error = "--no-solid applies to -m auto (the other methods pack each file on its own without --solid)";
    return false;
  }
  // This also refuses --order and --mem with auto, although auto uses the text model for some
  // files: the settings are accepted only where -m 6 is typed.
  if (packs && method != 6 && !ppmOptionGiven.empty()) {
    *error = ppmOptionGiven + " sets the text model: it needs -m 6";
    return false;
  }
  if (packs && method == 6 && window != 0) {
    *error = "--window applies to the LZ methods; -m 6 takes --mem";
    return false;
  }
  // "-m 3 --window 16m" has passed the check in the option's row and is stopped here, 8m being
  // 8388608 bytes. Methods 0 and 6 with a window have already been refused above.
  if (packs && method != 7 && method != static_cast<int>(kAutoMethod) && window > (8u << 20)) {
    *error = "a window above 8m needs -m 7 or -m auto";
    return false;
  }
  if (technical && json) {
    *error = "-slt and --json exclude each other";
    return false;
  }
  if (quiet && verbose) {
    *error = "-q and -bb exclude each other";
    return false;
  }
  if (digestGiven && signName.empty()) {
    *error = "--digest chooses the digest of a signature: it needs --sign";
    return false;
  }
  return true;
}

// 0 means that no file data is encrypted, 1 AES-128, 2 AES-256. The answer is 0 for every command
// but a and u, where a password serves to read or repack what exists, and also when only a header
// password was given. Without --encrypt a password leads to 2. It can be called before the
// password itself is known, since a pending question or a password file counts.
uint32_t CommandLine::EncryptionKind() const {
  if ((command != 'a' && command != 'u') || (!passwordGiven && !passwordAsk && passwordFile.empty())) return 0;
  return encrypt == "aes128" ? 1 : 2;
}

}  // namespace tka
