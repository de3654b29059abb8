// The tka command line: sizes, commands, options (the reserved ones included) and their errors.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "cli/command_line.h"

namespace tka {
namespace {

// Takes the arguments by value because argv needs writable strings. The program name goes in
// before the pointers are taken, since an insertion afterwards would move the strings. The strings
// die on return, so whatever the tests read from line later must not point into argv. No null
// pointer ends the array; the parser has to go by the count.
bool ParseArgs(std::vector<std::string> args, CommandLine* line, std::string* error) {
  args.insert(args.begin(), "tka");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(&a[0]);
  return line->Parse(static_cast<int>(argv.size()), argv.data(), error);
}

TEST(CliCommandLine, Sizes) {
  // Units are powers of 1024 in either case, with an optional b: 3kb is 3 * 1024 = 3072. Zero,
  // signs, fractions and inner spaces are refused. 4294967297 is 2^32 + 1, which would pass for 1g
  // if the count were cut to 32 bits; its product, 2^62 + 2^30, would still fit in 64 bits, so the
  // refusal does not depend on overflow there. 4194304g is 2^22 * 2^30 = 2^52 and passes.
  struct Case {
    const char* text;
    bool ok;
    uint64_t bytes;
  } const cases[] = {
      {"12345", true, 12345},        {"64k", true, 65536},          {"64K", true, 65536},
      {"10m", true, 10485760},       {"2g", true, 2147483648ull},   {"3kb", true, 3072},
      {"1", true, 1},                {"0", false, 0},               {"", false, 0},
      {"k", false, 0},               {"12q", false, 0},             {"1.5m", false, 0},
      {"-1", false, 0},              {"10 m", false, 0},            {"99999999999999999999", false, 0},
      {"4294967297g", false, 0},     {"4194304g", true, 1ull << 52},
  };
  for (const Case& c : cases) {
    uint64_t bytes = 0;
    EXPECT_EQ(c.ok, CommandLine::ParseSize(c.text, &bytes)) << c.text;
    // The result is compared only on success; what a refused text leaves in it is not laid down
    // here.
    if (c.ok) {
      EXPECT_EQ(c.bytes, bytes) << c.text;
    }
  }
}

// The first word that is neither the command nor an option or its value is the archive, and the
// rest are operands in the order typed. Options may stand before or after the archive.
TEST(CliCommandLine, CommandsOperandsAndOptions) {
  CommandLine line;
  std::string error;
  ASSERT_TRUE(ParseArgs(
      {"a", "-m", "0", "--volume-size", "100k", "--comment", "hi there", "out.tka", "docs", "x.txt"}, &line,
      &error))
      << error;
  EXPECT_EQ('a', line.command);
  EXPECT_EQ("out.tka", line.archive);
  EXPECT_EQ((std::vector<std::string>{"docs", "x.txt"}), line.operands);
  EXPECT_EQ(102400u, line.volumeSize);
  EXPECT_TRUE(line.commentGiven);
  EXPECT_EQ("hi there", line.comment);

  // A fresh object for each parse, so that no value from the one before can satisfy a check.
  line = CommandLine();
  // After "--" a leading dash no longer makes an option, so a file called -odd-name can be added.
  ASSERT_TRUE(ParseArgs({"a", "out.tka", "-m0", "--volume-size=1m", "--", "-odd-name"}, &line, &error)) << error;
  EXPECT_EQ(1048576u, line.volumeSize);
  EXPECT_EQ((std::vector<std::string>{"-odd-name"}), line.operands);

  line = CommandLine();
  ASSERT_TRUE(ParseArgs({"x", "-y", "-o", "dest dir", "a.tka", "docs\\*", "*.txt"}, &line, &error)) << error;
  EXPECT_TRUE(line.replaceAll);
  EXPECT_EQ("dest dir", line.outputFolder);
  EXPECT_EQ((std::vector<std::string>{"docs\\*", "*.txt"}), line.operands);

  line = CommandLine();
  // A short option may have its value attached: -odest means the same as -o dest.
  ASSERT_TRUE(ParseArgs({"x", "-odest", "a.tka"}, &line, &error)) << error;
  EXPECT_EQ("dest", line.outputFolder);

  line = CommandLine();
  // help is complete without an archive, unlike the commands that work on one.
  ASSERT_TRUE(ParseArgs({"help"}, &line, &error));
  EXPECT_EQ('h', line.command);
}

TEST(CliCommandLine, CompressionOptions) {
  // Method 8 stands for the automatic choice. methodGiven stays false even when "-m auto" is
  // typed, so it tells whether a particular method was asked for, not whether the option was
  // present. A window or thread count of 0 means that none was given.
  struct Case {
    std::vector<std::string> args;
    int method;
    uint64_t window;
    bool methodGiven;
    uint32_t threads;
  } const cases[] = {
      {{"a", "o.tka", "f"}, 8, 0, false, 0},  // chosen per file by default, on every core
      {{"a", "-m", "auto", "--window", "16m", "-j", "3", "o.tka", "f"}, 8, 16u << 20, false, 3},
      {{"a", "--no-solid", "--threads=1", "o.tka", "f"}, 8, 0, false, 1},
      {{"a", "-m4", "--solid", "--window", "8m", "--filter", "x86", "o.tka", "f"}, 4, 8u << 20, true, 0},
      {{"a", "-m", "1", "--window=32k", "o.tka", "f"}, 1, 32768, true, 0},
      {{"a", "-m", "0", "--filter", "none", "o.tka", "f"}, 0, 0, true, 0},
      {{"a", "-m", "5", "o.tka", "f"}, 5, 0, true, 0},
      {{"a", "-m7", "o.tka", "f"}, 7, 0, true, 0},
      {{"a", "-m7", "--window", "1g", "o.tka", "f"}, 7, 1u << 30, true, 0},
      {{"a", "-m", "6", "o.tka", "f"}, 6, 0, true, 0},
  };
  for (const Case& c : cases) {
    CommandLine line;
    std::string error;
    ASSERT_TRUE(ParseArgs(c.args, &line, &error)) << error;
    EXPECT_EQ(c.method, line.method) << c.args[1];
    EXPECT_EQ(c.window, line.window) << c.args[1];
    EXPECT_EQ(c.methodGiven, line.methodGiven) << c.args[1];
    EXPECT_EQ(c.threads, line.threads) << c.args[1];
  }
  // Windows the distance codes cannot use, settings that mean nothing when storing, thread counts out of
  // range, and the solid switches against each other or without the automatic choice.
  const std::vector<std::vector<std::string>> refused = {
      {"a", "-m3", "--window", "16m", "o.tka", "f"}, {"a", "--window", "16k", "o.tka", "f"},
      {"a", "-j", "0", "o.tka", "f"}, {"a", "-j", "65", "o.tka", "f"}, {"a", "-j2k", "o.tka", "f"},
      {"a", "--solid", "--no-solid", "o.tka", "f"}, {"a", "-m7", "--no-solid", "o.tka", "f"},
      {"a", "--window", "100k", "o.tka", "f"},  {"a", "-m0", "--solid", "o.tka", "f"},
      {"a", "-m0", "--filter", "x86", "o.tka", "f"}, {"a", "--filter", "zip", "o.tka", "f"},
      {"a", "-m7", "--window", "2g", "o.tka", "f"},
  };
  // Each of these breaks a rule that depends on a range or on another option. The 16m window
  // refused with -m3 passes with the automatic choice, and 100k is refused although both smaller
  // and larger windows pass elsewhere.
  for (const auto& args : refused) {
    CommandLine line;
    std::string error;
    EXPECT_FALSE(ParseArgs(args, &line, &error)) << args[1] << " " << args[2];
    EXPECT_FALSE(error.empty());
  }
}

// The text model's order and memory: their ranges, the memory's unit, and that they go with -m 6 only.
TEST(CliCommandLine, TextModelOptions) {
  // An order or memory of 0 means it was not given. The order runs from 2 to 64. Memory is a count
  // of MiB from 1 to 1023, with or without a unit, so 1g is just too much at 1024 MiB and 512k is
  // less than one. The row with --mem ahead of "-m 6" shows that the pairing can be judged only
  // once the whole line is read. A window is refused with this method, while --solid is accepted.
  struct Case {
    std::vector<std::string> args;
    bool ok;
    uint32_t order;
    uint32_t memoryMiB;
  } const cases[] = {
      {{"a", "-m6", "o.tka", "f"}, true, 0, 0},  // both chosen from the files
      {{"a", "-m6", "--order", "2", "--mem", "1", "o.tka", "f"}, true, 2, 1},
      {{"a", "-m6", "--order=64", "--mem=1023m", "o.tka", "f"}, true, 64, 1023},
      {{"a", "--mem", "256MB", "-m", "6", "--solid", "o.tka", "f"}, true, 0, 256},
      {{"a", "-m6", "--order", "1", "o.tka", "f"}, false, 0, 0},
      {{"a", "-m6", "--order", "65", "o.tka", "f"}, false, 0, 0},
      {{"a", "-m6", "--order", "8x", "o.tka", "f"}, false, 0, 0},
      {{"a", "-m6", "--mem", "0", "o.tka", "f"}, false, 0, 0},
      {{"a", "-m6", "--mem", "1024", "o.tka", "f"}, false, 0, 0},
      {{"a", "-m6", "--mem", "1g", "o.tka", "f"}, false, 0, 0},
      {{"a", "-m6", "--mem", "512k", "o.tka", "f"}, false, 0, 0},
      {{"a", "-m6", "--mem", "99999999999", "o.tka", "f"}, false, 0, 0},
      {{"a", "--order", "8", "o.tka", "f"}, false, 0, 0},  // the default method has no model
      {{"a", "-m7", "--mem", "16", "o.tka", "f"}, false, 0, 0},
      {{"a", "-m0", "--order", "8", "o.tka", "f"}, false, 0, 0},
      {{"a", "-m6", "--window", "1m", "o.tka", "f"}, false, 0, 0},
      {{"x", "--order", "8", "o.tka"}, false, 0, 0},
  };
  for (const Case& c : cases) {
    CommandLine line;
    std::string error;
    const bool ok = ParseArgs(c.args, &line, &error);
    std::string shown;
    for (const std::string& a : c.args) shown += a + " ";
    // Stops at the first wrong verdict, since the checks below depend on whether the line was
    // accepted.
    ASSERT_EQ(c.ok, ok) << shown << error;
    if (ok) {
      EXPECT_EQ(c.order, line.ppmOrder) << shown;
      EXPECT_EQ(c.memoryMiB, line.ppmMemoryMiB) << shown;
    } else {
      EXPECT_FALSE(error.empty()) << shown;
    }
  }
}

TEST(CliCommandLine, PasswordsChooseTheCipher) {
  // Kind 2 is aes256, the default once there is a password for the data, and 1 is aes128. A header
  // password alone gives 0, because it leaves the file data unencrypted. No pw.txt is created
  // here: parsing must succeed without the file being there.
  struct Case {
    std::vector<std::string> args;
    uint32_t kind;  // EncryptionKind
  } const cases[] = {
      {{"a", "--password", "p", "o.tka", "f"}, 2},
      {{"a", "--password=p", "--encrypt", "aes128", "o.tka", "f"}, 1},
      {{"a", "--encrypt=aes256", "--password", "p", "o.tka", "f"}, 2},
      {{"a", "--password-file", "pw.txt", "o.tka", "f"}, 2},
      {{"a", "--header-password", "h", "o.tka", "f"}, 0},  // headers only
      {{"a", "o.tka", "f"}, 0},
      {{"x", "--password", "p", "o.tka"}, 0},  // reading: the password answers, it encrypts nothing
  };
  for (const Case& c : cases) {
    CommandLine line;
    std::string error;
    ASSERT_TRUE(ParseArgs(c.args, &line, &error)) << error;
    EXPECT_EQ(c.kind, line.EncryptionKind()) << c.args[1];
  }

  CommandLine line;
  std::string error;
  ASSERT_TRUE(ParseArgs({"t", "--password", "", "--header-password", "h h", "--password-file", "f.txt",
                         "--ignore-authenticity", "--master-key", "other.pub", "o.tka"},
                        &line, &error))
      << error;
  // An empty password still counts as given, so code must test this flag and not whether the
  // string is empty.
  EXPECT_TRUE(line.passwordGiven);
  EXPECT_EQ("", line.password);
  EXPECT_EQ("h h", line.headerPassword);
  EXPECT_EQ("f.txt", line.passwordFile);
  EXPECT_TRUE(line.ignoreAuthenticity);
  EXPECT_EQ("other.pub", line.masterKeyFile);
}

TEST(CliCommandLine, SigningAndKeyCommands) {
  // The selector is 0 for sha512, which is also the default, 1 for sha256 and 2 for md5. The last
  // row puts --digest ahead of --sign: the need for --sign must not depend on the order.
  struct Case {
    std::vector<std::string> args;
    uint16_t digest;
  } const digests[] = {
      {{"a", "--sign", "me", "o.tka", "f"}, 0},
      {{"a", "--sign", "me", "--digest", "sha512", "o.tka", "f"}, 0},
      {{"a", "--sign", "me", "--digest=sha256", "o.tka", "f"}, 1},
      {{"a", "--digest", "md5", "--sign", "me", "o.tka", "f"}, 2},
  };
  for (const Case& c : digests) {
    CommandLine line;
    std::string error;
    ASSERT_TRUE(ParseArgs(c.args, &line, &error)) << error;
    EXPECT_EQ("me", line.signName);
    EXPECT_EQ(c.digest, line.digestSelector);
  }

  CommandLine line;
  std::string error;
  ASSERT_TRUE(ParseArgs({"keygen", "keys/signer"}, &line, &error)) << error;
  EXPECT_EQ('k', line.command);
  // keygen works on no archive, so its name stays among the operands instead of being taken as the
  // archive path.
  EXPECT_EQ((std::vector<std::string>{"keys/signer"}), line.operands);
  EXPECT_EQ("", line.archive);

  line = CommandLine();
  ASSERT_TRUE(ParseArgs({"certify", "s.pub", "--master", "m.key", "Jane Doe", "s.crt"}, &line, &error)) << error;
  EXPECT_EQ('c', line.command);
  EXPECT_EQ("m.key", line.masterPrivateFile);
  // Taking out --master and its value leaves the three operands in order: public key, name,
  // certificate.
  EXPECT_EQ((std::vector<std::string>{"s.pub", "Jane Doe", "s.crt"}), line.operands);
}

// The help is made from the parser's table: every option it shows parses, aliases included, and no line
// runs past the others.
TEST(CliCommandLine, HelpShowsTheOptionsTheParserTakes) {
  const std::string help = CommandLine::Usage();
  std::istringstream lines(help);
  std::string text;
  int options = 0;
  while (std::getline(lines, text)) {
    EXPECT_LE(text.size(), 96u) << text;  // as wide as the widest option rows
    // Option rows begin with two spaces and a dash; headings and other help lines are skipped.
    if (text.compare(0, 3, "  -") != 0) continue;
    // "  -m, --method 0..4   text": each name before the value must be an option of some command.
    std::istringstream names(text.substr(2, text.find("  ", 2) - 2));
    std::string name;
    while (std::getline(names, name, ',')) {
      // Splitting "-m, --method 0..4" at the comma leaves a space before --method; this drops it,
      // and the next line cuts off the value, leaving the bare name.
      name = name.substr(name.find_first_not_of(' '));
      name = name.substr(0, name.find_first_of(" ["));
      bool known = false;
      // An option belongs to certain commands only, so each name is tried with several, and one
      // that knows it is enough.
      for (const char* command : {"a", "l", "t", "x", "certify"}) {
        CommandLine line;
        std::string error;
        // The result is ignored on purpose. "v" serves as a value if the option takes one and as a
        // plain operand otherwise, so many of these lines fail for other reasons; only the
        // "unknown option" message counts against the name.
        ParseArgs({command, name, "v", "o.tka", "f"}, &line, &error);
        known = known || error.find("unknown option") == std::string::npos;
      }
      EXPECT_TRUE(known) << name;
    }
    ++options;
  }
  // Guards the loop itself: if the layout of the help changed and no row matched, the checks above
  // would pass without having tested anything.
  EXPECT_GT(options, 20);
  for (const char* alias : {"--method", "-v", "--output", "--yes"}) {
    EXPECT_NE(std::string::npos, help.find(alias)) << alias;
  }
}

TEST(CliCommandLine, MistakesAreRefusedWithAMessage) {
  // Each line has one fault, and most are fine in another setting. 8 is the number the parser
  // keeps for the automatic choice, yet typing it is refused; only the word auto selects it. A
  // header password does not satisfy --encrypt, which needs a password for the data.
  const std::vector<std::vector<std::string>> cases = {
      {},                                      // no command
      {"q", "a.tka"},                          // unknown command
      {"a", "a.tka"},                          // nothing to add
      {"l"},                                   // no archive
      {"a", "--volume-size", "12q", "a", "f"},  // bad size
      {"a", "--volume-size"},                  // value missing
      {"a", "-m", "8", "a", "f"},              // no such method
      {"x", "-m", "0", "a.tka"},               // option of another command
      {"l", "-y", "a.tka"},
      {"a", "--encrypt", "des", "a", "f"},
      {"a", "--filter", "zip", "a", "f"},
      {"x", "--bogus", "a.tka"},
      {"a", "--encrypt", "aes128", "a", "f"},                   // no password to encrypt with
      {"a", "--header-password", "h", "--encrypt", "aes128", "a", "f"},
      {"a", "--digest", "sha256", "a", "f"},                    // a digest without --sign
      {"a", "--sign", "me", "--digest", "sha1", "a", "f"},
      {"a", "--sign", "", "a", "f"},
      {"x", "--sign", "me", "a.tka"},                           // signing is for a
      {"x", "--encrypt", "aes256", "a.tka"},
      {"a", "--ignore-authenticity", "a", "f"},                 // checking is for l, t, x
      {"a", "--master-key", "m.pub", "a", "f"},
      {"l", "--password-file", "", "a.tka"},
      {"keygen"},                                               // keygen NAME
      {"keygen", "a", "b"},
      {"keygen", "--password", "p", "a"},
      {"certify", "s.pub", "Name", "s.crt"},                    // no --master
      {"certify", "--master", "m.key", "s.pub", "s.crt"},       // no name
      {"x", "--master", "m.key", "a.tka"},
  };
  for (const std::vector<std::string>& args : cases) {
    CommandLine line;
    std::string error;
    // The first case has no arguments, so args[0] may be used as a label only after this check.
    EXPECT_FALSE(ParseArgs(args, &line, &error)) << (args.empty() ? "" : args[0]);
    EXPECT_FALSE(error.empty());
  }
}

}  // namespace
}  // namespace tka

namespace tka {
namespace {

// The forms users of other archivers type: -pP, -p alone, -hpP, -aoX, -x with its pattern attached.
TEST(CliCommandLine, FormsOtherArchiversUse) {
  // -p with text attached gives the password, and -p alone asks for it. -hp does the same for the
  // data and the headers together, unlike --header-password, which sets only the headers' one.
  // Everything after -hp belongs to the password, so the = in "se=cret" is kept. The last letter
  // of -aoa, -aos, -aou and -aon picks replace, skip, rename or newer, and only reading commands
  // take it.
  struct Case {
    std::vector<std::string> args;
    bool ok;
    const char* password;  // nullptr: none given
    const char* headerPassword;
    bool ask;
    bool askHeader;
    const char* existing;
  } const cases[] = {
      {{"x", "-psecret", "a.tka"}, true, "secret", nullptr, false, false, ""},
      {{"x", "-p", "a.tka"}, true, nullptr, nullptr, true, false, ""},
      {{"a", "-hp", "a.tka", "f"}, true, nullptr, nullptr, true, true, ""},
      {{"a", "-hpse=cret", "a.tka", "f"}, true, "se=cret", "se=cret", false, false, ""},
      {{"t", "--password-all", "pw", "a.tka"}, true, "pw", "pw", false, false, ""},
      {{"x", "-aoa", "a.tka"}, true, nullptr, nullptr, false, false, "replace"},
      {{"e", "-aos", "a.tka"}, true, nullptr, nullptr, false, false, "skip"},
      {{"x", "-aou", "a.tka"}, true, nullptr, nullptr, false, false, "rename"},
      {{"x", "-aon", "a.tka"}, true, nullptr, nullptr, false, false, "newer"},
      {{"x", "--existing", "ask", "a.tka"}, true, nullptr, nullptr, false, false, "ask"},
      {{"x", "-aot", "a.tka"}, false, nullptr, nullptr, false, false, ""},
      {{"x", "--existing", "maybe", "a.tka"}, false, nullptr, nullptr, false, false, ""},
      {{"a", "-aoa", "a.tka", "f"}, false, nullptr, nullptr, false, false, ""},
      {{"keygen", "-p", "k"}, false, nullptr, nullptr, false, false, ""},
      // -p alone is enough for --encrypt: the password comes from the terminal.
      {{"a", "-p", "--encrypt", "aes128", "a.tka", "f"}, true, nullptr, nullptr, true, false, ""},
  };
  for (const Case& c : cases) {
    CommandLine line;
    std::string error;
    std::string label;
    for (const std::string& a : c.args) label += a + " ";
    ASSERT_EQ(c.ok, ParseArgs(c.args, &line, &error)) << label << error;
    if (!c.ok) {
      EXPECT_FALSE(error.empty()) << label;
      // Nothing is checked in the fields after a refused line, as parsing may have stopped
      // anywhere.
      continue;
    }
    // The flag stays false when the password is still to be asked for; passwordAsk carries that
    // case.
    EXPECT_EQ(c.password != nullptr, line.passwordGiven) << label;
    if (c.password != nullptr) {
      EXPECT_EQ(c.password, line.password) << label;
    }
    EXPECT_EQ(c.headerPassword != nullptr, line.headerPasswordGiven) << label;
    if (c.headerPassword != nullptr) {
      EXPECT_EQ(c.headerPassword, line.headerPassword) << label;
    }
    EXPECT_EQ(c.ask, line.passwordAsk) << label;
    EXPECT_EQ(c.askHeader, line.headerPasswordAsk) << label;
    EXPECT_EQ(c.existing, line.existing) << label;
    // -aoa has to set the same switch as -y, and the other choices must leave it off.
    EXPECT_EQ(line.existing == "replace", line.replaceAll) << label;
  }
  CommandLine line;
  std::string error;
  // The bare x is the command and -x the exclude option. Repeated patterns add up in order
  // whichever form is used, and "@list" is kept as typed, not opened here.
  ASSERT_TRUE(ParseArgs({"x", "-x*.txt", "--exclude", "@list", "a.tka", "docs"}, &line, &error)) << error;
  EXPECT_EQ((std::vector<std::string>{"*.txt", "@list"}), line.excludes);
  EXPECT_EQ(std::vector<std::string>{"docs"}, line.operands);
}

}  // namespace
}  // namespace tka
