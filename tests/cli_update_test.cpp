// tka u, tka d and tka a on an existing archive, run in the process: what is copied stays byte for byte,
// what follows a change in a solid run is packed again, and a failed run leaves the old archive whole.
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "archive/tka_archive.h"
#include "cli/command_line.h"
#include "cli/console.h"
#include "cli/create_command.h"
#include "cli/read_command.h"
#include "cli/update_command.h"
#include "platform/file.h"
#include "platform/file_fault.h"
#include "platform/result_code.h"
#include "tests/archive_builder.h"

namespace tka {
namespace {

using tka_test::ArchiveBuilder;
using tka_test::Noise;
using tka_test::ReadWholeFile;
using tka_test::ScratchFolder;

// Runs a tka command line as the tool dispatches it.
ResultCode Tka(std::vector<std::string> args, int* warnings = nullptr) {
  args.insert(args.begin(), "tka");
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(&arg[0]);
  CommandLine line;
  std::string error;
  if (!line.Parse(static_cast<int>(argv.size()), argv.data(), &error)) {
    ADD_FAILURE() << error;
    return BadArgument;
  }
  int dummy = 0;
  int& warned = warnings != nullptr ? *warnings : dummy;
  const bool update = line.command == 'd' || ((line.command == 'u' || (line.command == 'a' && !line.replaceAll)) &&
                                              UpdateCommand::ArchiveExists(line));
  if (update) {
    UpdateCommand command(line);
    const ResultCode code = command.Run();
    warned = command.Warnings();
    return code;
  }
  if (line.command == 'a' || line.command == 'u') {
    CreateCommand command(line);
    const ResultCode code = command.Run();
    warned = command.Warnings();
    return code;
  }
  ReadCommand command(line);
  const ResultCode code = command.Run();
  warned = command.Warnings();
  return code;
}

// One file entry as listed, with its packed bytes (single-file archives only).
struct Listed {
  std::string name;
  uint32_t flags;
  uint32_t encryption;
  std::string packed;
};

std::vector<Listed> List(const std::string& archive) {
  std::vector<Listed> out;
  TkaArchive reader;
  EXPECT_EQ(0u, reader.Open(archive.c_str()));
  PatternList* all = reader.NewList(kPatternListKind);
  EntryList* entries = reader.NewList(kEntryListKind);
  reader.AddPattern(all, "*.*");
  ArchiveInfo info;
  memset(&info, 0, sizeof info);
  reader.List(all, nullptr, nullptr, entries, &info);
  EXPECT_EQ(0u, reader.LastResult());
  const std::string bytes = ReadWholeFile(archive);
  for (PtrNode* node = entries->first; node != nullptr; node = node->next) {
    const FileEntry* e = static_cast<const FileEntry*>(node->element);
    if (IsFolderEntry(*e)) continue;
    out.push_back(Listed{e->name, e->flags, e->encryption,
                         bytes.substr(static_cast<size_t>(e->blockPosition + e->headerSize),
                                      static_cast<size_t>(e->packedSize))});
  }
  reader.FreeList(all);
  reader.FreeList(entries);
  reader.Close();
  return out;
}

const Listed* Find(const std::vector<Listed>& entries, const std::string& name) {
  for (const Listed& e : entries) {
    if (e.name == name) return &e;
  }
  return nullptr;
}

// A folder src with five text files of their own sizes and a random one.
struct Sources {
  ScratchFolder dir;
  std::string src = dir / "src";
  std::string archive = dir / "a.tka";
  Sources() {
    MakeDirectory(src.c_str());
    for (char c = 'a'; c <= 'e'; ++c) Put(std::string(1, c) + ".txt", Text(c, 3000 + 700 * (c - 'a')));
    Put("z.bin", Noise(20000, 7));
  }
  static std::string Text(char c, size_t lines) {
    std::string text;
    for (size_t i = 0; i < lines; ++i) text += std::string("line ") + c + " " + std::to_string(i * 7 % 1000) + "\n";
    return text;
  }
  void Put(const std::string& name, const std::string& data) {
    ASSERT_TRUE(ArchiveBuilder::WriteFile(src + "\\" + name, data));
  }
  std::string Get(const std::string& name) { return ReadWholeFile(src + "\\" + name); }
  // Extracts the archive and compares every file of src with what came out.
  void ExpectExtractedEqual(const std::vector<std::string>& options = {}, const std::vector<std::string>& more = {}) {
    const std::string out = dir / "out";
    ASSERT_EQ(0u, Tka(concat({"x", "-y", "-o", out, archive}, options)));
    for (const std::string& name : concat({"a.txt", "b.txt", "c.txt", "d.txt", "e.txt", "z.bin"}, more)) {
      bool there = false;
      const std::string got = ReadWholeFile(out + "\\src\\" + name, &there);
      if (there) {
        EXPECT_EQ(Get(name), got) << name;
      }
    }
    ScratchFolder::RemoveTree(out);
  }
  static std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  }
};

// Every kind of entry, added to with a new file by u (no password given): each old entry's packed bytes
// come back unchanged with the same flags (encrypted ones included, copied without their password), the
// new file is there, and the whole archive tests and extracts.
TEST(CliUpdate, EntriesThatStayAreCopiedByteForByte) {
  struct Case {
    const char* what;
    std::vector<std::string> create;  // options of tka a
    std::vector<std::string> read;    // options to test and extract
  } cases[] = {
      {"automatic, with a solid run", {}, {}},
      {"stored", {"-m", "0"}, {}},
      {"one file each, level 3", {"-m", "3"}, {}},
      {"one solid run of level 2", {"-m", "2", "--solid"}, {}},
      {"the text model", {"-m", "6"}, {}},
      {"encrypted, aes128", {"--password", "pw", "--encrypt", "aes128"}, {"--password", "pw"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Sources s;
    ASSERT_EQ(0u, Tka(Sources::concat(Sources::concat({"a"}, c.create), {s.archive, s.src})));
    const std::vector<Listed> before = List(s.archive);
    ASSERT_EQ(6u, before.size());
    s.Put("new.txt", Sources::Text('n', 500));
    ASSERT_EQ(0u, Tka({"u", s.archive, s.src}));
    const std::vector<Listed> after = List(s.archive);
    ASSERT_EQ(7u, after.size());
    for (const Listed& old : before) {
      const Listed* now = Find(after, old.name);
      ASSERT_NE(nullptr, now) << old.name;
      EXPECT_EQ(old.packed, now->packed) << old.name;
      EXPECT_EQ(old.flags & ~static_cast<uint32_t>(LargeSizes), now->flags & ~static_cast<uint32_t>(LargeSizes))
          << old.name;
    }
    const Listed* added = Find(after, "src\\new.txt");
    ASSERT_NE(nullptr, added);
    EXPECT_EQ(0u, added->encryption);
    EXPECT_EQ(0u, Tka(Sources::concat({"t"}, Sources::concat(c.read, {s.archive}))));
    s.ExpectExtractedEqual(c.read);
    // Nothing changed since: nothing to do, the archive stays as it is.
    const std::string whole = ReadWholeFile(s.archive);
    EXPECT_EQ(0u, Tka({"u", s.archive, s.src}));
    EXPECT_EQ(whole, ReadWholeFile(s.archive));
  }
}

// A change inside a solid run: the entries before it are copied, the ones after it that continue the same
// decoder packed again, and the result holds exactly the files it should, whole.
TEST(CliUpdate, AChangeInASolidRunPacksTheRestOfTheRunAgain) {
  struct Case {
    const char* what;
    std::vector<std::string> create;   // options of tka a
    std::vector<std::string> command;  // the command and what follows the archive's name (SRC: the sources)
    const char* changed;               // file whose contents change before the command, or null
    std::vector<std::string> gone;     // entries no longer in the archive
    std::vector<std::string> copied;   // entries whose packed bytes stay
  } cases[] = {
      // The run's order: by kind, then name (z.bin, a.txt ... e.txt).
      {"delete from the middle", {"-m", "3", "--solid"}, {"d", "src/c.txt"}, nullptr, {"src\\c.txt"},
       {"src\\z.bin", "src\\a.txt", "src\\b.txt"}},
      {"delete the first", {"-m", "3", "--solid"}, {"d", "src/z.bin"}, nullptr, {"src\\z.bin"}, {}},
      {"delete the last", {"-m", "3", "--solid"}, {"d", "src/e.txt"}, nullptr, {"src\\e.txt"},
       {"src\\z.bin", "src\\a.txt", "src\\b.txt", "src\\c.txt", "src\\d.txt"}},
      {"delete a folder", {"-m", "3", "--solid"}, {"d", "src"}, nullptr,
       {"src\\a.txt", "src\\b.txt", "src\\c.txt", "src\\c2.txt", "src\\d.txt", "src\\e.txt", "src\\z.bin"}, {}},
      {"replace in the middle", {"-m", "3", "--solid"}, {"u", "SRC"}, "b.txt", {}, {"src\\z.bin", "src\\a.txt"}},
      {"a replaces entries of the same name", {"-m", "3", "--solid"}, {"a", "SRC"}, "d.txt", {}, {}},
      // -m auto stores the random file (c2.txt) in the middle of the run: the compressed entry after it
      // continues the one before it, across the stored one, which itself depends on nothing.
      {"a stored entry inside an automatic run", {}, {"d", "src/b.txt"}, nullptr, {"src\\b.txt"},
       {"src\\z.bin", "src\\a.txt", "src\\c2.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Sources s;
    s.Put("c2.txt", Noise(6000, 9));
    ASSERT_EQ(0u, Tka(Sources::concat(Sources::concat({"a"}, c.create), {s.archive, s.src})));
    const std::vector<Listed> before = List(s.archive);
    if (c.changed != nullptr) s.Put(c.changed, Sources::Text('x', 4321));
    std::vector<std::string> args = {c.command[0], s.archive};
    args.push_back(c.command[1] == "SRC" ? s.src : c.command[1]);
    ASSERT_EQ(0u, Tka(args));
    const std::vector<Listed> after = List(s.archive);
    EXPECT_EQ(before.size() - c.gone.size(), after.size());
    for (const std::string& name : c.gone) EXPECT_EQ(nullptr, Find(after, name)) << name;
    for (const std::string& name : c.copied) {
      ASSERT_NE(nullptr, Find(after, name)) << name;
      EXPECT_EQ(Find(before, name)->packed, Find(after, name)->packed) << name;
    }
    if (after.empty()) continue;
    EXPECT_EQ(0u, Tka({"t", s.archive}));
    s.ExpectExtractedEqual({}, {"c2.txt"});
  }
}

// A run that fails on the way (the disk fills while the new archive is written, a read of the old archive
// fails, Ctrl-C) leaves the old archive byte for byte and no temporary folder behind.
TEST(CliUpdate, AFailedRunLeavesTheOldArchiveWhole) {
  struct Case {
    const char* what;
    uint32_t writeNumber;
    uint32_t readNumber;
    bool interrupt;
    ResultCode code;  // Ok: any failure
  } cases[] = {
      {"disk full at the first write", 1, 0, false, WriteError},
      {"disk full later on", 4, 0, false, WriteError},
      {"a read of the old archive fails", 0, 6, false, Ok},
      {"a later read of the old archive fails", 0, 12, false, Ok},
      {"Ctrl-C", 0, 0, true, Cancelled},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Sources s;
    ASSERT_EQ(0u, Tka({"a", "-m", "3", s.archive, s.src}));
    const std::string whole = ReadWholeFile(s.archive);
    s.Put("new.txt", Noise(50000, 3));
    FileFaults plan;
    ClearFileFaults(&plan);
    plan.name = "a.tka";
    plan.writeNumber = c.writeNumber;
    plan.writeFault = kDiskFull;
    plan.readNumber = c.readNumber;
    plan.readFault = kReadError;
    plan.readOffset = -1;
    if (c.interrupt) Interrupt::Request();
    SetFileFaults(&plan);
    const ResultCode code = Tka({"u", s.archive, s.src});
    SetFileFaults(nullptr);
    Interrupt::Clear();
    if (c.code != Ok) {
      EXPECT_EQ(static_cast<uint32_t>(c.code), code);
    }
    EXPECT_NE(0u, code);
    EXPECT_EQ(whole, ReadWholeFile(s.archive));
    std::vector<std::string> left;
    ListFolder(
        s.dir.path().c_str(),
        [](void* user, const FindData& entry) {
          static_cast<std::vector<std::string>*>(user)->push_back(entry.name);
          return true;
        },
        &left);
    std::sort(left.begin(), left.end());
    EXPECT_EQ((std::vector<std::string>{"a.tka", "src"}), left);
  }
}

// A changed file that cannot be read is left out with a warning (exit code 1) and its old entry stays.
TEST(CliUpdate, AFileThatCannotBeReadKeepsItsOldEntry) {
  Sources s;
  ASSERT_EQ(0u, Tka({"a", "-m", "3", s.archive, s.src}));
  const std::vector<Listed> before = List(s.archive);
  s.Put("b.txt", "changed");
  s.Put("new.txt", "new");
  FileFaults plan;
  ClearFileFaults(&plan);
  // The seam watches the last part after a backslash; the folder walk joins names with the system's own
  // separator.
#ifdef _WIN32
  plan.name = "b.txt";
#else
  plan.name = "src/b.txt";
#endif
  plan.openNumber = 1;
  SetFileFaults(&plan);
  int warnings = 0;
  const ResultCode code = Tka({"u", s.archive, s.src}, &warnings);
  SetFileFaults(nullptr);
  EXPECT_EQ(0u, code);
  EXPECT_EQ(1, warnings);
  const std::vector<Listed> after = List(s.archive);
  ASSERT_NE(nullptr, Find(after, "src\\b.txt"));
  EXPECT_EQ(Find(before, "src\\b.txt")->packed, Find(after, "src\\b.txt")->packed);
  EXPECT_NE(nullptr, Find(after, "src\\new.txt"));
}

// Encrypted headers stay encrypted under the password that opened them; without it nothing is changed.
TEST(CliUpdate, EncryptedHeadersAreWrittenAgainUnderTheirPassword) {
  Sources s;
  ASSERT_EQ(0u, Tka({"a", "--header-password", "hp", s.archive, s.src}));
  const std::string whole = ReadWholeFile(s.archive);
  s.Put("new.txt", "new");
  EXPECT_EQ(static_cast<uint32_t>(Cancelled), Tka({"u", s.archive, s.src}));
  EXPECT_EQ(static_cast<uint32_t>(WrongPassword), Tka({"u", "--header-password", "wrong", s.archive, s.src}));
  EXPECT_EQ(whole, ReadWholeFile(s.archive));
  ASSERT_EQ(0u, Tka({"u", "--header-password", "hp", s.archive, s.src}));
  EXPECT_EQ(static_cast<uint32_t>(Cancelled), Tka({"t", s.archive}));
  EXPECT_EQ(0u, Tka({"t", "--header-password", "hp", s.archive}));
  s.ExpectExtractedEqual({"--header-password", "hp"});
}

// A file split over volumes is joined into one entry when the set is written again as one file, and a
// set is written as a set again with --volume-size; the old volumes past the new set's end go.
TEST(CliUpdate, VolumeSetsAreReadAndWrittenAsAsked) {
  Sources s;
  ASSERT_EQ(0u, Tka({"a", "-m", "0", "-v", "9k", s.archive, s.src}));
  const std::string volume3 = s.dir / "a.003";
  ASSERT_TRUE(FileExists(volume3.c_str()));
  s.Put("new.txt", "new");
  ASSERT_EQ(0u, Tka({"u", s.archive, s.src}));
  EXPECT_FALSE(FileExists((s.dir / "a.001").c_str()));
  EXPECT_EQ(7u, List(s.archive).size());
  EXPECT_EQ(0u, Tka({"t", s.archive}));
  s.ExpectExtractedEqual();
  ASSERT_EQ(0u, Tka({"d", "-v", "20k", s.archive, "src/new.txt"}));
  EXPECT_TRUE(FileExists((s.dir / "a.001").c_str()));
  EXPECT_EQ(0u, Tka({"t", s.archive}));
  s.ExpectExtractedEqual();
}

}  // namespace
}  // namespace tka
