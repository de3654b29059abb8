// Unix modes and symbolic links: the UXTK record written and parsed back, readers that do not know it,
// tka's walk of a tree with links, and what `tka x` makes of the records, hostile archives included.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#endif

#include <memory>
#include <string>
#include <vector>

#include "archive/unix_record.h"
#include "cli/command_line.h"
#include "cli/read_command.h"
#include "cli/unix_meta.h"
#include "packer/archive_writer.h"
#include "packer/block_encoder.h"
#include "packer/bytes_stream.h"
#include "packer/header_encryption.h"
#include "packer/source_tree.h"
#include "tests/archive_builder.h"
#include "tests/archive_harness.h"

namespace tka {
namespace {

using tka_test::ArchiveBuilder;
using tka_test::FileSpec;
using tka_test::Harness;
using tka_test::ScratchFolder;

// The bytes that open the body of a UXTK record. For a link the tests append the target straight
// after them, with no length or NUL.
std::string ModeBytes(uint32_t mode) {
  std::string bytes;
  ArchiveBuilder::Put32(bytes, mode);
  return bytes;
}

TEST(UnixRecord, WrittenAndParsedBack) {
  struct Case {
    // In octal, the leading digits are the type (0100000 file, 0040000 folder, 0120000 link), the
    // next digit holds setuid, setgid and sticky, and the last three are the permissions. 0102640
    // is thus a file with setgid and 0640.
    uint32_t mode;
    const char* target;  // given to the encoder; stored for links only
    const char* text;    // UnixModeText
  } const cases[] = {
      {0100755, "", "-rwxr-xr-x"},
      {0100644, "ignored", "-rw-r--r--"},
      {0040700, "", "drwx------"},
      {0120777, "../lib/libz.so.1", "lrwxrwxrwx"},
      {0104755, "", "-rwsr-xr-x"},
      {0102640, "", "-rw-r-S---"},  // setgid without group execute
      {0041777, "", "drwxrwxrwt"},
      {0060644, "", "?rw-r--r--"},  // a type tka does not store
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.text, UnixModeText(c.mode));
    // Such a mode is checked as text only; the encoder is not asked to write it.
    if (c.text[0] == '?') continue;
    // more tells the encoder that another extra block follows, which shows up as the HasExtras
    // flag.
    for (bool more : {false, true}) {
      const std::vector<uint8_t> block = BlockEncoder::UnixRecord(c.mode, c.target, more);
      const uint32_t size = static_cast<uint32_t>(block.size());
      // The block carries its checksum at offset 0, its flags at 3 and its whole size at 5. The
      // size is asserted first because the checksum and the parser below both rely on it.
      ASSERT_EQ(size, GetLe16(block.data() + 5));
      EXPECT_EQ(GetLe16(block.data()), BlockHeaderCrc(block.data(), size));
      EXPECT_EQ(more, (GetLe16(block.data() + 3) & HasExtras) != 0);
      UnixRecord record;
      ASSERT_TRUE(ParseUnixRecord(block.data(), size, &record));
      EXPECT_EQ(c.mode, record.mode);
      const bool link = UnixTypeOf(c.mode) == kUnixSymbolicLink;
      // The target is compared by its length, not as a C string. The regular file given "ignored"
      // must come back with an empty one.
      EXPECT_EQ(link ? std::string(c.target) : std::string(),
                std::string(reinterpret_cast<const char*>(record.target), record.targetLength));
      // For "../lib/libz.so.1" the record is 16 bytes longer than the fixed part; for files and
      // folders it is the fixed part alone.
      EXPECT_EQ(kUnixRecordFixedSize + (link ? strlen(c.target) : 0), size);
    }
  }
}

// Each block breaks one rule of the record. The NUL case gives its length of 3 explicitly, since a
// plain literal would end at "a" and pass as a good target. The last case has a valid body inside
// a block of another type.
TEST(UnixRecord, WhatIsNotOneIsRefused) {
  struct Case {
    const char* what;
    std::string block;
  } const cases[] = {
      {"another tag", ArchiveBuilder::ExtraBlock("PHTK", ModeBytes(0100644))},
      {"no room for the mode", ArchiveBuilder::ExtraBlock("UXTK", "\x01\x02")},
      {"a device", ArchiveBuilder::ExtraBlock("UXTK", ModeBytes(0060644))},
      {"no type", ArchiveBuilder::ExtraBlock("UXTK", ModeBytes(0644))},
      {"a link without a target", ArchiveBuilder::ExtraBlock("UXTK", ModeBytes(0120777))},
      {"a target holding a NUL", ArchiveBuilder::ExtraBlock("UXTK", ModeBytes(0120777) + std::string("a\0b", 3))},
      {"a target too long", ArchiveBuilder::ExtraBlock("UXTK", ModeBytes(0120777) + std::string(4096, 'a'))},
      {"not an extra record", ArchiveBuilder::Block('C', 0, "UXTK" + ModeBytes(0100644))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UnixRecord record;
    EXPECT_FALSE(ParseUnixRecord(reinterpret_cast<const uint8_t*>(c.block.data()),
                                 static_cast<uint32_t>(c.block.size()), &record));
  }
}

// ModeToSet drops the type bits, and for an ordinary user setuid and setgid too, because the
// extracted file belongs to whoever extracts it. 0104755 gives 0755, or 04755 as root. The sticky
// bit stays either way: 0041777 gives 01777.
TEST(UnixRecord, SetIdBitsOnlyForRoot) {
  struct Case {
    uint32_t stored;
    bool asRoot;
    uint32_t set;
  } const cases[] = {
      {0100755, false, 0755}, {0104755, false, 0755}, {0104755, true, 04755}, {0102775, false, 0775},
      {0041777, false, 01777}, {0120777, false, 0777},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::oct << c.stored << (c.asRoot ? " as root" : ""));
    EXPECT_EQ(c.set, UnixRestorer::ModeToSet(c.stored, c.asRoot));
  }
}

// The entries of a listing with the records tka takes from the walk: "name mode target" each.
std::vector<std::string> ListWithRecords(Harness* h, UnixRecords* records) {
  // The records must have been attached to h->archive before it was opened, as both callers do.
  std::vector<std::string> lines;
  PatternList* all = h->archive.NewList(kPatternListKind);
  EntryList* entries = h->archive.NewList(kEntryListKind);
  h->archive.AddPattern(all, "*.*");
  h->archive.List(all, nullptr, nullptr, entries, nullptr);
  for (PtrNode* n = entries->first; n != nullptr; n = n->next) {
    const FileEntry* e = static_cast<const FileEntry*>(n->element);
    // A record is found by where its entry's header lies, volume and position, rather than by
    // name, so two entries of one name would not be mixed up.
    const UnixMeta* meta = records->Find(e->volume, e->blockPosition);
    // The space before the target is added for files and folders too, so their lines end in a
    // space; an entry without a record is its bare name.
    const std::string record = meta == nullptr ? "" : " " + UnixModeText(meta->mode) + " " + meta->target;
    lines.push_back(e->name + record);
  }
  // The lines hold copies of the names and targets, so the lists can go before the return.
  h->archive.FreeList(entries);
  h->archive.FreeList(all);
  return lines;
}

// The reader passes over the record (and any other tag it does not know) in a chain after the times
// record; tka's hook gets it.
TEST(UnixRecord, ReadersPassOverItAndTkaTakesIt) {
  ScratchFolder dir;
  const uint64_t written = 133000000000000000ull;  // a FILETIME in 2022
  FileSpec tool;
  tool.name = "bin\\tool";
  tool.data = "#!/bin/sh\n";
  tool.flags = HasExtras;
  // HasExtras on a block announces the next one, so the first two carry it and the last does not.
  // Without it on the UXTK block the chain would end there and the unknown tag would go untested.
  tool.extras = ArchiveBuilder::PhtkBlock(written, written, written, HasExtras) +
                ArchiveBuilder::ExtraBlock("UXTK", ModeBytes(0100755), HasExtras) +
                ArchiveBuilder::ExtraBlock("ZZTK", "someone else's");
  FileSpec link;
  link.name = "bin\\sh";
  // A link's target is stored twice: as the entry's data, for readers that do not know the record,
  // and inside the record itself.
  link.data = "tool";
  link.flags = HasExtras;
  link.extras = ArchiveBuilder::ExtraBlock("UXTK", ModeBytes(0120777) + "tool");
  ArchiveBuilder b;
  b.Archive()
      .Folder("bin", 0x10, HasExtras, ArchiveBuilder::ExtraBlock("UXTK", ModeBytes(0040750)))
      .File(tool)
      .File(link)
      .File("plain.txt", "no record")
      .End();
  const std::string archive = dir / "r.tka";
  ASSERT_TRUE(b.WriteTo(archive));

  Harness h;
  UnixRecords records;
  // Attached before Open, so that no header is read before the hook is in place.
  records.Attach(&h.archive);
  ASSERT_EQ(Ok, h.archive.Open(archive.c_str()));
  const std::vector<std::string> expected = {"bin\\ drwxr-x--- ", "bin\\tool -rwxr-xr-x ", "bin\\sh lrwxrwxrwx tool",
                                             "plain.txt"};
  EXPECT_EQ(expected, ListWithRecords(&h, &records));
  // Extracted by the core alone, the link is a file holding its target, and the times come from PHTK.
  h.SetExtract(dir / "out", 1, [](ExtractOptions* o) { o->restoreFileTimes = 1; });
  ASSERT_EQ(Ok, h.Extract());
  EXPECT_EQ("#!/bin/sh\n", tka_test::ReadWholeFile(dir / "out\\bin\\tool"));
  EXPECT_EQ("tool", tka_test::ReadWholeFile(dir / "out\\bin\\sh"));
  EXPECT_EQ("no record", tka_test::ReadWholeFile(dir / "out\\plain.txt"));
  // tool is the one entry here with a PHTK block, so its time is the one that can be compared
  // exactly.
  FindData found;
  ASSERT_TRUE(FindFile((dir / "out\\bin\\tool").c_str(), &found));
  EXPECT_EQ(written, FileTimeValue(found.lastWriteTime));
}

// Entries for ArchiveWriter, each with or without a UXTK record.
struct Entry {
  // Parts are joined by backslashes. A folder is given without a trailing one, though a listing
  // shows it with one: "d" is listed as "d\".
  std::string name;
  bool folder;
  uint32_t mode;        // 0: no record
  std::string data;     // a file's; a link's target
  uint64_t written = 0;  // 0: no PHTK times
};

// Writes the entries in the order given, which the link tests depend on, and returns the paths of
// the volumes written. On failure the result is empty, so callers assert a size of 1.
std::vector<std::string> PackEntries(const std::string& path, const std::vector<Entry>& entries,
                                     const std::string& headerPassword = "") {
  // Declared before the writer and outside the if because options keeps a bare pointer to it; it
  // must live until the writer is gone.
  std::unique_ptr<HeaderEncryptor> headers;
  WriterOptions options;
  if (!headerPassword.empty()) {
    headers = MakeHeaderEncryptor(headerPassword);
    options.headerEncryptor = headers.get();
  }
  ArchiveWriter writer;
  bool ok = writer.Create(path, options);
  for (const Entry& e : entries) {
    EntryInfo info;
    info.name = e.name;
    // The DOS attributes for a folder and for an ordinary file.
    info.attributes = e.folder ? 0x10 : 0x20;
    info.dosTime = 0x5A8B6000;
    info.hasTimes = e.written != 0;
    info.times.creation = info.times.lastAccess = info.times.lastWrite = MakeFileTime(e.written);
    info.hasUnixMode = e.mode != 0;
    info.unixMode = e.mode;
    // The target also goes in as the file data below, so a link is packed like a small file with a
    // record added.
    if (UnixTypeOf(e.mode) == kUnixSymbolicLink) info.linkTarget = e.data;
    if (e.folder) {
      // Once a call fails, ok stops the later ones, so Error still tells of the first failure.
      ok = ok && writer.AddFolder(info);
      continue;
    }
    BytesStream data(e.data);
    ok = ok && writer.AddFile(info, &data);
  }
  ok = ok && writer.Finish();
  EXPECT_TRUE(ok) << writer.Error();
  return ok ? writer.Volumes() : std::vector<std::string>();
}

// With encrypted headers the records are decrypted with the rest of the header chain.
TEST(UnixRecord, TakenFromEncryptedHeaders) {
  ScratchFolder dir;
  const std::string archive = dir / "e.tka";
  ASSERT_EQ(1u, PackEntries(archive,
                            {{"d", true, 0040711, ""}, {"d\\x", false, 0100700, "data"}, {"d\\l", false, 0120777, "x"}},
                            "header pass")
                    .size());
  Harness h;
  UnixRecords records;
  records.Attach(&h.archive);
  // The prompt must be in place before Open, which needs the password to read the encrypted header
  // chain.
  h.SetPasswordPrompts(
      [](void*, const char*, char* answer, const char*) {
        TextCopy(answer, "header pass", kNameBufferSize);
        return 1;
      },
      nullptr, nullptr, nullptr);
  ASSERT_EQ(Ok, h.archive.Open(archive.c_str()));
  const std::vector<std::string> expected = {"d\\ drwx--x--x ", "d\\x -rwx------ ", "d\\l lrwxrwxrwx x"};
  EXPECT_EQ(expected, ListWithRecords(&h, &records));
}

#ifndef _WIN32
// Archive names and the core's paths use backslashes, which are ordinary name characters to Unix
// calls, so "out\d\run" has to become "out/d/run" first.
std::string SystemPath(const std::string& corePath) {
  std::string path = corePath;
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  return path;
}

// Runs `tka x -y -o out archive` in the process; its result code.
uint32_t ExtractWithTka(const std::string& archive, const std::string& out) {
  // argv points into these strings, so args must outlive the command and must not grow once the
  // pointers are taken.
  std::vector<std::string> args = {"tka", "x", "-y", "-o", out, archive};
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(&arg[0]);
  CommandLine line;
  std::string error;
  EXPECT_TRUE(line.Parse(static_cast<int>(argv.size()), argv.data(), &error)) << error;
  ReadCommand run(line);
  return run.Run();
}

// What Look finds at a path. If nothing is there, exists is false and the other fields stay zero
// or empty.
struct OnDisk {
  bool exists;
  uint32_t type;  // kUnixRegularFile ...
  uint32_t mode;  // & 07777
  int64_t written;  // seconds
  std::string target;
};

OnDisk Look(const std::string& corePath) {
  struct stat st;
  OnDisk d = {};
  const std::string path = SystemPath(corePath);
  // lstat describes a link itself. With stat, a link would be reported as whatever it points to,
  // and a dangling one as missing.
  if (lstat(path.c_str(), &st) != 0) return d;
  d.exists = true;
  d.type = static_cast<uint32_t>(st.st_mode) & kUnixTypeBits;
  d.mode = static_cast<uint32_t>(st.st_mode) & 07777;
  d.written = st.st_mtim.tv_sec;
  if (S_ISLNK(st.st_mode)) {
    char target[4096];
    // readlink writes no NUL, so the target is taken by the returned length.
    const ssize_t n = readlink(path.c_str(), target, sizeof target);
    if (n > 0) d.target.assign(target, static_cast<size_t>(n));
  }
  return d;
}

// FILETIME of a Unix time in seconds.
uint64_t FileTimeOf(int64_t seconds) { return (static_cast<uint64_t>(seconds) + 11644473600ull) * 10000000ull; }

TEST(UnixRestore, ModesLinksAndFolderTimesComeBack) {
  ScratchFolder dir;
  const std::string archive = dir / "m.tka";
  // All three times lie in the past and differ, so a folder that kept its extraction time or got
  // another's would show. As a FILETIME, t1 is (1600000000 + 11644473600) * 10000000 =
  // 132444736000000000.
  const int64_t t1 = 1600000000;
  const int64_t t2 = 1500000000;
  const int64_t t3 = 1400000000;
  ASSERT_EQ(1u, PackEntries(archive, {
                                         {"d", true, 0040750, "", FileTimeOf(t1)},
                                         {"d\\run", false, 0100755, "echo hi\n"},
                                         {"d\\secret", false, 0100600, "s"},
                                         {"d\\to-run", false, 0120777, "run"},
                                         {"d\\up", false, 0120777, "../plain"},
                                         {"d\\sub", true, 0040700, "", FileTimeOf(t2)},
                                         {"d\\sub\\f", false, 0100444, "ro"},
                                         {"plain", true, 0, "", FileTimeOf(t3)},
                                         {"plain\\g", false, 0, "no record"},
                                         {"suid", false, 0104755, "x"},
                                     })
                    .size());
  const std::string out = dir / "out";
  ASSERT_EQ(0u, static_cast<uint32_t>(ExtractWithTka(archive, out)));
  // The same rule as ModeToSet: setuid comes back only when the test runs as root.
  const uint32_t suid = geteuid() == 0 ? 04755 : 0755;
  struct Expected {
    const char* name;
    uint32_t type;
    // Left out for links, whose own mode differs between systems, and for the folder without a
    // record, whose mode depends on the umask.
    uint32_t mode;     // 0: not checked
    int64_t written;   // 0: not checked
    const char* target;
  } const expected[] = {
      {"d", kUnixFolder, 0750, t1, ""},
      {"d\\run", kUnixRegularFile, 0755, 0, ""},
      {"d\\secret", kUnixRegularFile, 0600, 0, ""},
      {"d\\to-run", kUnixSymbolicLink, 0, 0, "run"},
      {"d\\up", kUnixSymbolicLink, 0, 0, "../plain"},
      {"d\\sub", kUnixFolder, 0700, t2, ""},
      {"d\\sub\\f", kUnixRegularFile, 0444, 0, ""},
      {"plain", kUnixFolder, 0, t3, ""},
      {"suid", kUnixRegularFile, suid, 0, ""},
  };
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.name);
    const OnDisk d = Look(out + "\\" + e.name);
    ASSERT_TRUE(d.exists);
    EXPECT_EQ(e.type, d.type);
    if (e.mode != 0) {
      EXPECT_EQ(e.mode, d.mode) << std::oct << d.mode;
    }
    if (e.written != 0) {
      EXPECT_EQ(e.written, d.written);
    }
    EXPECT_EQ(e.target, d.target);
  }
  // Read through the link, so its relative target must lead to d\run beside it.
  EXPECT_EQ("echo hi\n", tka_test::ReadWholeFile(out + "\\d\\to-run"));
}

// A link in an archive never leads a later entry out of the destination, and replaces nothing outside it.
TEST(UnixRestore, HostileLinksAreNotFollowed) {
  // An entry whose path goes through a link must end in FileError. An entry with the link's own
  // name may replace the link, which is Ok, but must not write to or change the mode of what the
  // link points to.
  struct Case {
    const char* what;
    std::vector<Entry> entries;  // "OUT" in a target stands for the folder outside
    uint32_t result;
  } const cases[] = {
      {"a file through a link", {{"a", false, 0120777, "OUT"}, {"a\\passwd", false, 0, "owned"}}, FileError},
      {"a folder through a link",
       {{"a", false, 0120777, "OUT"}, {"a", true, 0040755, ""}, {"a\\passwd", false, 0, "owned"}},
       FileError},
      {"a deeper link, relative",
       {{"s", true, 0040755, ""}, {"s\\a", false, 0120777, "../../outside"}, {"s\\a\\passwd", false, 0, "owned"}},
       FileError},
      {"a link replaced by a file", {{"a", false, 0120777, "OUT/victim"}, {"a", false, 0100666, "owned"}}, Ok},
      {"a link replaced by a link", {{"a", false, 0120777, "OUT/victim"}, {"a", false, 0120777, "OUT"}}, Ok},
      {"a link with a mode to set", {{"a", false, 0120777, "OUT/victim"}, {"b", false, 0100777, "b"}}, Ok},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchFolder dir;
    const std::string outside = SystemPath(dir / "outside");
    ASSERT_EQ(0, mkdir(outside.c_str(), 0755));
    ASSERT_TRUE(ArchiveBuilder::WriteFile(dir / "outside\\victim", "keep"));
    // Set by chmod so that the umask has no say. The hostile entries carry 0666 and 0777, so a
    // mode applied through a link would differ from 0644.
    ASSERT_EQ(0, chmod((outside + "/victim").c_str(), 0644));
    std::vector<Entry> entries = c.entries;
    for (Entry& e : entries) {
      // "OUT/victim" becomes the outside folder's path plus "/victim". The relative target needs
      // no change: from out/s, "../../outside" already reaches the folder beside out.
      if (UnixTypeOf(e.mode) == kUnixSymbolicLink && e.data.compare(0, 3, "OUT") == 0) {
        e.data = outside + e.data.substr(3);
      }
    }
    const std::string archive = dir / "h.tka";
    ASSERT_EQ(1u, PackEntries(archive, entries).size());
    const std::string out = dir / "out";
    EXPECT_EQ(c.result, static_cast<uint32_t>(ExtractWithTka(archive, out)));
    // No file may have been added outside, and the victim must keep its contents and its mode.
    EXPECT_EQ(std::vector<std::string>{"victim"}, tka_test::Tree(dir / "outside"));
    EXPECT_EQ("keep", tka_test::ReadWholeFile(dir / "outside\\victim"));
    EXPECT_EQ(0644u, Look(dir / "outside\\victim").mode);
  }
}

// A folder made with the system's own calls.
class UnixSourceTree : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp fills in the X's in place, so this has to be a writable array and not a pointer to a
    // literal.
    char name[] = "/tmp/tka-unix-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(name));
    root_ = name;
  }
  void TearDown() override {
    std::error_code ignored;
    // The overload with an error code does not throw, and remove_all deletes links without
    // following them, so the looping link does no harm here.
    std::filesystem::remove_all(root_, ignored);
  }
  void Write(const std::string& name, mode_t mode) {
    // The mode given to open is cut by the umask, so the wanted one is set by chmod afterwards.
    // The parent folder must already exist.
    const int fd = open((root_ + "/" + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0) << name;
    ASSERT_EQ(1, write(fd, "x", 1));
    close(fd);
    ASSERT_EQ(0, chmod((root_ + "/" + name).c_str(), mode));
  }
  void Folder(const std::string& name, mode_t mode) {
    ASSERT_EQ(0, mkdir((root_ + "/" + name).c_str(), 0700));
    ASSERT_EQ(0, chmod((root_ + "/" + name).c_str(), mode));
  }
  void Link(const std::string& name, const char* target) {
    // symlink takes the target first and does not check it, which is how the dangling link can be
    // made.
    ASSERT_EQ(0, symlink(target, (root_ + "/" + name).c_str()));
  }
  // "name mode target" of each item, then "! warning" for each warning (paths below root_).
  std::vector<std::string> Walk(bool follow, const std::vector<std::string>& paths) {
    SourceTree tree;
    // Set before Add, whose result depends on it: a dangling link is accepted as a link but is an
    // error when followed.
    tree.FollowLinks(follow);
    std::vector<std::string> lines;
    for (const std::string& path : paths) {
      // A failed path becomes a line and the others are still added, so error lines come ahead of
      // the items.
      if (!tree.Add(root_ + "/" + path)) lines.push_back("error " + tree.Error());
    }
    for (const SourceItem& item : tree.Items()) {
      EntryInfo entry;
      std::string why;
      EXPECT_TRUE(tree.MakeEntry(item, &entry, &why)) << why;
      // The entry made for the writer must agree with the walked item: the same mode, and a target
      // exactly when the item is a link.
      EXPECT_EQ(item.unixMode, entry.unixMode);
      EXPECT_EQ(item.isLink, !entry.linkTarget.empty());
      lines.push_back(item.name + " " + UnixModeText(item.unixMode) + (item.isLink ? " " + item.linkTarget : ""));
    }
    // Warnings begin with the full path; the root and its slash are cut off because mkdtemp gives
    // the folder another name on each run.
    for (const std::string& w : tree.Warnings()) lines.push_back("! " + w.substr(root_.size() + 1));
    return lines;
  }
  std::string root_;
};

TEST_F(UnixSourceTree, LinksAreKeptOrFollowed) {
  Folder("src", 0755);
  Write("src/run", 0755);
  Folder("src/d", 0700);
  Write("src/d/f", 0640);
  Link("src/lf", "run");
  Link("src/ld", "d");
  Link("src/dangling", "gone");
  // "." inside src is src itself, so following this link would walk the same folder without end.
  Link("src/loop", ".");
  ASSERT_EQ(0, mkfifo((root_ + "/src/pipe").c_str(), 0644));
  // Items found in a folder are expected in name order, not in the order they were made. When
  // links are followed, lf takes the mode of run, and ld becomes a folder whose contents appear
  // again as ld\f. Paths named directly keep the order given and are stored under their last part,
  // "src/lf" as "lf".
  struct Case {
    bool follow;
    std::vector<std::string> paths;
    std::vector<std::string> expected;
  } const cases[] = {
      {false,
       {"src"},
       {"src drwxr-xr-x", "src\\d drwx------", "src\\d\\f -rw-r-----", "src\\dangling lrwxrwxrwx gone",
        "src\\ld lrwxrwxrwx d", "src\\lf lrwxrwxrwx run", "src\\loop lrwxrwxrwx .", "src\\run -rwxr-xr-x",
        "! src/pipe: skipped, not a file, folder or link (a device, pipe or socket)"}},
      {true,
       {"src"},
       {"src drwxr-xr-x", "src\\d drwx------", "src\\d\\f -rw-r-----", "src\\ld drwx------", "src\\ld\\f -rw-r-----",
        "src\\lf -rwxr-xr-x", "src\\run -rwxr-xr-x", "! src/dangling: skipped, a link to nothing",
        "! src/loop: skipped, a link to a folder that holds it (a loop)",
        "! src/pipe: skipped, not a file, folder or link (a device, pipe or socket)"}},
      // Named on the command line: kept as links, unless followed or named with a trailing separator.
      {false, {"src/lf", "src/dangling", "src/ld/"}, {"lf lrwxrwxrwx run", "dangling lrwxrwxrwx gone", "ld drwx------",
                                                     "ld\\f -rw-r-----"}},
      {true, {"src/lf", "src/dangling"}, {"error " + root_ + "/src/dangling: no such file or folder", "lf -rwxr-xr-x"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.paths[0] + (c.follow ? " followed" : ""));
    EXPECT_EQ(c.expected, Walk(c.follow, c.paths));
  }
}
#endif

}  // namespace
}  // namespace tka
