// A sick disk under extraction and testing: short writes, a full disk, read errors, a file that ends
// early, a volume that cannot be opened or has gone. Every run ends with its code, removes the file it
// was writing, keeps the files finished before it and writes nothing outside the destination.
#include <gtest/gtest.h>

#include <errno.h>
#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

#include <algorithm>
#include <string>
#include <vector>

#include "packer/archive_writer.h"
#include "packer/lz_stream.h"
#include "packer/stored_stream.h"
#include "platform/file_fault.h"
#include "tests/archive_builder.h"
#include "tests/archive_harness.h"

namespace tka {
namespace {

using tka_test::ArchiveBuilder;
using tka_test::Harness;
using tka_test::ReadWholeFile;
using tka_test::ScratchFolder;
using tka_test::Tree;
using Names = std::vector<std::string>;

// Installs a plan for one scope, so a failed assertion never leaves it behind.
struct PlanScope {
  explicit PlanScope(FileFaults* plan) { SetFileFaults(plan); }
  ~PlanScope() { SetFileFaults(nullptr); }
};

uint32_t SystemError() {
#ifdef _WIN32
  return GetLastError();
#else
  return static_cast<uint32_t>(errno);
#endif
}

// Words in random order: packs to about a third with the LZ methods.
std::string Words(size_t n, uint32_t seed) {
  static const char* const kWords[] = {"disk ", "full ", "of ", "files ", "that ", "end ", "early, ",
                                       "a ", "volume ", "gone\n", "read ", "error ", "and ", "short "};
  std::string s;
  while (s.size() < n) {
    seed = seed * 1664525u + 1013904223u;
    s += kWords[(seed >> 16) % (sizeof(kWords) / sizeof(kWords[0]))];
  }
  s.resize(n);
  return s;
}

TEST(PlatformFaultTest, PlannedFaultsHitTheNamedFileOnly) {
  ScratchFolder dir;
  const std::string watched = dir / "Watched.bin";
  const std::string other = dir / "other.bin";
  const std::string data(1000, 'x');
  ASSERT_TRUE(ArchiveBuilder::WriteFile(other, data));

  FileFaults plan;
  ClearFileFaults(&plan);
  plan.name = "WATCHED.BIN";  // without regard to case
  plan.writeNumber = 2;
  plan.writeFault = kDiskFull;
  {
    PlanScope scope(&plan);
    FileHandle f = FileOpen(watched.c_str(), "wb");
    FileHandle o = FileOpen(other.c_str(), "ab");
    ASSERT_NE(InvalidFile(), f);
    ASSERT_NE(InvalidFile(), o);
    EXPECT_EQ(100u, FileWrite(f, data.data(), 100));
    EXPECT_EQ(kReadFailed, FileWrite(f, data.data(), 100));  // half stored, then the disk is full
#ifdef _WIN32
    EXPECT_EQ(static_cast<uint32_t>(ERROR_DISK_FULL), SystemError());
#else
    EXPECT_EQ(static_cast<uint32_t>(ENOSPC), SystemError());
#endif
    EXPECT_EQ(kReadFailed, FileWrite(f, data.data(), 10));  // and stays full
    EXPECT_EQ(10u, FileWrite(o, data.data(), 10));          // for the watched file only
    FileClose(f);
    FileClose(o);
  }
  EXPECT_EQ(150u, ReadWholeFile(watched).size());
  EXPECT_EQ(3u, plan.writes);
  EXPECT_EQ(2u, plan.injected);

  // A short write once; reads that fetch one offset; the second open of the file fails.
  ClearFileFaults(&plan);
  plan.writeNumber = 1;
  plan.writeFault = kShortWrite;
  plan.readNumber = 1;
  plan.readFault = kShortRead;
  plan.readOffset = 500;
  plan.openNumber = 2;
  {
    PlanScope scope(&plan);
    FileHandle f = FileOpen(other.c_str(), "wb");
    ASSERT_NE(InvalidFile(), f);
    EXPECT_EQ(50u, FileWrite(f, data.data(), 101));
    EXPECT_EQ(1000u, FileWrite(f, data.data(), 1000));
    FileClose(f);
    EXPECT_EQ(InvalidFile(), FileOpen(other.c_str(), "rb"));
    f = FileOpen(other.c_str(), "rb");
    ASSERT_NE(InvalidFile(), f);
    char buffer[1000];
    EXPECT_EQ(400u, FileRead(f, buffer, 400));  // does not fetch byte 500
    EXPECT_EQ(200u, FileRead(f, buffer, 400));  // does: half, and the file "ends" there
    EXPECT_EQ(0u, FileRead(f, buffer, 400));
    FileClose(f);
  }
  EXPECT_EQ(1u, plan.reads);  // only reads that fetch byte 500 count
  EXPECT_EQ(3u, plan.opens);

  ClearFileFaults(&plan);
  plan.readNumber = 2;
  plan.readFault = kReadError;
  {
    PlanScope scope(&plan);
    FileHandle f = FileOpen(other.c_str(), "rb");
    ASSERT_NE(InvalidFile(), f);
    char buffer[16];
    EXPECT_EQ(16u, FileRead(f, buffer, 16));
    EXPECT_EQ(kReadFailed, FileRead(f, buffer, 16));
    EXPECT_EQ(kReadFailed, FileRead(f, buffer, 16));
    FileClose(f);
  }
  // Without a plan nothing fails.
  FileHandle f = FileOpen(other.c_str(), "rb");
  char buffer[16];
  EXPECT_EQ(16u, FileRead(f, buffer, 16));
  FileClose(f);
}

enum SampleKind { kSingle, kSeveral, kVolumes };

struct Member {
  std::string name;
  std::string data;
  uint32_t method;  // 0 stored, else the LZ level (32 KiB window)
};

// Where one file header lies in a volume written by ArchiveWriter (plain headers, no extras).
struct Place {
  uint64_t header = 0;
  uint32_t headerSize = 0;
  uint64_t packedSize = 0;
};

Place Locate(const std::string& volume, const std::string& name) {
  const std::string b = ReadWholeFile(volume);
  auto u16 = [&b](size_t at) { return static_cast<uint32_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8); };
  auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
  size_t at = u16(5);  // after the archive header at 0
  while (at + 7 <= b.size()) {
    const uint32_t size = u16(at + 5);
    if (b[at + 2] != 'D') {
      at += size;
      continue;
    }
    EXPECT_EQ(0u, u16(at + 3) & (HasExtras | LargeSizes | HasComment));
    const uint32_t packed = u32(at + kFilePackedSizeOffset);
    if (b.compare(at + kFileHeaderFixedSize, u16(at + kFileNameLengthOffset), name) == 0) {
      Place p;
      p.header = at;
      p.headerSize = size;
      p.packedSize = packed;
      return p;
    }
    at += size + packed;
  }
  ADD_FAILURE() << name << " not in " << volume;
  return Place();
}

// An archive or volume set written by the writer, and an empty destination beside it.
struct Sample {
  ScratchFolder dir;
  std::vector<Member> members;
  std::vector<std::string> volumes;
  std::string out;

  explicit Sample(SampleKind kind) {
    WriterOptions options;
    if (kind == kSingle) {
      members = {{"one.txt", Words(200000, 1), 0}};
    } else if (kind == kSeveral) {
      members = {{"a.txt", Words(1000, 2), 0}, {"b.txt", Words(300000, 3), 1}, {"c.txt", Words(70000, 4), 0}};
    } else {
      members = {{"a.txt", Words(1000, 5), 0}, {"big.txt", Words(400000, 6), 2}, {"z.txt", Words(3000, 7), 0}};
      options.volumeSize = 24000;
    }
    const std::string src = dir / "src";
    EXPECT_TRUE(MakeDirectory(src.c_str()));
    ArchiveWriter writer;
    EXPECT_TRUE(writer.Create(dir / "set.exe", options)) << writer.Error();
    for (const Member& m : members) {
      const std::string path = src + "\\" + m.name;
      EXPECT_TRUE(ArchiveBuilder::WriteFile(path, m.data));
      EntryInfo entry;
      entry.name = m.name;
      entry.attributes = kAttrArchive;
      entry.dosTime = 0x5A8B6000;
      if (m.method == 0) {
        StoredStream data(path);
        EXPECT_TRUE(data.Open());
        EXPECT_TRUE(writer.AddFile(entry, &data)) << writer.Error();
      } else {
        LzStream data(path, m.method, 0, FilterChoice::kNone);
        EXPECT_TRUE(data.Open()) << data.Error();
        EXPECT_EQ(m.method, data.Coding().method);
        EXPECT_TRUE(writer.AddFile(entry, &data)) << writer.Error();
      }
    }
    EXPECT_TRUE(writer.Finish()) << writer.Error();
    volumes = writer.Volumes();
    if (kind == kVolumes) {
      // big.txt runs from the first volume through the second and third into a later one.
      EXPECT_LE(4u, volumes.size());
      for (size_t v = 1; v < volumes.size() && v < 4; ++v) Locate(volumes[v], "big.txt");
    }
    out = dir / "out";
    EXPECT_TRUE(MakeDirectory(out.c_str()));
  }

  size_t Index(const std::string& name) const {
    for (size_t i = 0; i < members.size(); ++i) {
      if (members[i].name == name) return i;
    }
    ADD_FAILURE() << name;
    return 0;
  }

  // Everything in the scratch folder outside the destination, with its contents.
  std::vector<std::string> Outside() const {
    std::vector<std::string> seen;
    for (const std::string& n : Tree(dir.path())) {
      if (n.compare(0, 4, "out\\") == 0) continue;
      seen.push_back(n + "=" + (n.back() == '\\' ? "" : ReadWholeFile(dir / n)));
    }
    return seen;
  }
};

enum Action { kWrite, kRead, kOpenFails, kCreateFails, kVolumeGone };
// Writes: the first, a middle and the last write of the entry's output. Reads, each the last read that
// fetches the byte (the one the entry loop or the volume change makes): the entry's header, the header's
// name, the middle of its packed data; or the first read of the volume (the search for its archive header).
enum Point { kFirst, kMiddle, kLast, kHeader, kHeaderName, kData, kVolumeStart };

struct Case {
  SampleKind sample;
  const char* entry;  // the entry hit
  size_t volume;      // the volume read or gone (index into the set)
  Action action;
  FileFault fault;
  Point point;
  uint32_t code;
  bool test;  // Test meets the read faults too
};

std::string Describe(const Case& c) {
  static const char* const kSamples[] = {"single", "several", "volumes"};
  static const char* const kActions[] = {"write", "read", "open fails", "create fails", "volume gone"};
  static const char* const kPoints[] = {"first", "middle", "last", "header", "header name", "data", "volume start"};
  return std::string(kSamples[c.sample]) + " " + c.entry + " vol " + std::to_string(c.volume) + " " +
         kActions[c.action] + " fault " + std::to_string(c.fault) + " at " + kPoints[c.point];
}

// One run: extraction (or the test) with the plan installed.
uint32_t Run(Sample& s, FileFaults* plan, bool test, Harness* h) {
  h->archive.Open(s.volumes[0].c_str());
  h->SetExtract(s.out);
  PlanScope scope(plan);
  if (test) {
    h->archive.Test();
    return h->archive.LastResult();
  }
  return h->Extract();
}

void RunCase(const Case& c, bool test) {
  SCOPED_TRACE(Describe(c) + (test ? " (test)" : " (extract)"));
  Sample s(c.sample);
  const std::string volume = s.volumes[c.volume];
  const std::string volumeName = NamePart(volume.c_str());
  FileFaults plan;
  ClearFileFaults(&plan);
  if (c.action == kWrite) {
    plan.name = c.entry;
  } else if (c.action == kRead) {
    plan.name = volumeName.c_str();
    const Place p = Locate(volume, c.entry);
    plan.readOffset = c.point == kHeader       ? static_cast<int64_t>(p.header)
                      : c.point == kHeaderName ? static_cast<int64_t>(p.header + kFileHeaderFixedSize)
                      : c.point == kData       ? static_cast<int64_t>(p.header + p.headerSize + p.packedSize / 2)
                                               : 0;
  }
  // A clean run measures where the calls go.
  uint32_t calls = 0;
  {
    Harness h;
    ASSERT_EQ(0u, Run(s, &plan, test, &h));
    calls = c.action == kWrite ? plan.writes : plan.reads;
    ScratchFolder::RemoveTree(s.out);
    ASSERT_TRUE(MakeDirectory(s.out.c_str()));
  }
  ASSERT_GT(calls, 0u);
  if (c.action == kWrite) {
    plan.writeFault = c.fault;
    plan.writeNumber = c.point == kFirst ? 1 : c.point == kMiddle ? (calls + 1) / 2 : calls;
  } else if (c.action == kRead) {
    plan.readFault = c.fault;
    plan.readNumber = c.point == kVolumeStart ? 1 : calls;
  } else if (c.action == kOpenFails || c.action == kCreateFails) {
    plan.name = c.action == kOpenFails ? volumeName.c_str() : c.entry;
    plan.openNumber = 1;
  } else {
    ASSERT_TRUE(FileDelete(volume.c_str()));
  }
  const std::vector<std::string> outside = s.Outside();

  Harness h;
  EXPECT_EQ(c.code, Run(s, &plan, test, &h));
  if (c.action != kVolumeGone) {
    EXPECT_GT(plan.injected, 0u);
  }
  // The entries before the one hit are complete; nothing of it or after it is left.
  Names expected;
  const size_t hit = s.Index(c.entry);
  for (size_t i = 0; i < hit && !test; ++i) {
    expected.push_back(s.members[i].name);
    EXPECT_TRUE(ReadWholeFile(s.out + "\\" + s.members[i].name) == s.members[i].data) << s.members[i].name;
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(expected, Tree(s.out));
  EXPECT_EQ(outside, s.Outside());
  // The entry hit, when it was reported, was reported with the run's code.
  if (!h.done.empty() && h.done.back().first == c.entry) {
    EXPECT_EQ(c.code, h.done.back().second);
  }
}

TEST(ArchiveFaultTest, EachFaultEndsWithItsCodeAndLeavesOnlyCompleteFiles) {
  const Case cases[] = {
      // One stored entry, written in 64 KiB pieces.
      {kSingle, "one.txt", 0, kWrite, kShortWrite, kFirst, WriteError, false},
      {kSingle, "one.txt", 0, kWrite, kDiskFull, kMiddle, WriteError, false},
      {kSingle, "one.txt", 0, kWrite, kShortWrite, kLast, WriteError, false},
      {kSingle, "one.txt", 0, kWrite, kDiskFull, kLast, WriteError, false},
      {kSingle, "one.txt", 0, kRead, kReadError, kHeader, FileError, true},
      {kSingle, "one.txt", 0, kRead, kShortRead, kHeader, FileError, true},
      {kSingle, "one.txt", 0, kRead, kReadError, kHeaderName, FileError, true},
      {kSingle, "one.txt", 0, kRead, kShortRead, kHeaderName, FileError, true},
      {kSingle, "one.txt", 0, kRead, kReadError, kData, FileError, true},
      {kSingle, "one.txt", 0, kRead, kShortRead, kData, CrcError, true},  // the archive ends early
      {kSingle, "one.txt", 0, kRead, kReadError, kVolumeStart, FileError, true},
      // Stored, packed with a 32 KiB window (written a window at a time), stored.
      {kSeveral, "a.txt", 0, kWrite, kDiskFull, kFirst, WriteError, false},
      {kSeveral, "b.txt", 0, kWrite, kShortWrite, kFirst, WriteError, false},
      {kSeveral, "b.txt", 0, kWrite, kShortWrite, kMiddle, WriteError, false},
      {kSeveral, "b.txt", 0, kWrite, kDiskFull, kLast, WriteError, false},
      {kSeveral, "c.txt", 0, kWrite, kShortWrite, kLast, WriteError, false},
      {kSeveral, "b.txt", 0, kRead, kReadError, kHeader, FileError, true},
      {kSeveral, "b.txt", 0, kRead, kShortRead, kHeaderName, FileError, true},
      {kSeveral, "c.txt", 0, kRead, kShortRead, kHeader, FileError, true},
      {kSeveral, "b.txt", 0, kRead, kReadError, kData, FileError, true},
      {kSeveral, "b.txt", 0, kRead, kShortRead, kData, CrcError, true},
      {kSeveral, "c.txt", 0, kRead, kReadError, kData, FileError, true},
      {kSeveral, "b.txt", 0, kCreateFails, kNoFault, kFirst, FileError, false},
      // A packed file over several volumes, with a stored file before and after it.
      {kVolumes, "big.txt", 0, kWrite, kShortWrite, kFirst, WriteError, false},
      {kVolumes, "big.txt", 0, kWrite, kDiskFull, kMiddle, WriteError, false},
      {kVolumes, "big.txt", 0, kWrite, kShortWrite, kLast, WriteError, false},
      {kVolumes, "big.txt", 1, kRead, kReadError, kHeader, FileError, true},
      {kVolumes, "big.txt", 1, kRead, kShortRead, kHeaderName, FileError, true},
      {kVolumes, "big.txt", 1, kRead, kReadError, kData, FileError, true},
      {kVolumes, "big.txt", 1, kRead, kShortRead, kData, BadData, true},  // no CRC verdict on a part
      {kVolumes, "big.txt", 1, kRead, kReadError, kVolumeStart, FileError, true},
      {kVolumes, "big.txt", 1, kOpenFails, kNoFault, kFirst, FileError, true},
      {kVolumes, "big.txt", 2, kVolumeGone, kNoFault, kFirst, Cancelled, true},
  };
  for (const Case& c : cases) {
    RunCase(c, false);
    if (c.test) RunCase(c, true);
  }
}

// The next volume is there but ends before the rest of the split file: its part cannot be had, and the
// file is not left behind as if it were complete.
TEST(ArchiveFaultTest, NextVolumeWithoutThePartIsDamagedData) {
  ScratchFolder dir;
  const std::string whole(90000, 'w');
  ArchiveBuilder first;
  first.Archive(MultiVolume).File("a.txt", "before");
  tka_test::FileSpec part;
  part.name = "big.bin";
  part.data = whole.substr(0, 50000);
  part.flags = ContinuesInNext;
  part.sizesGiven = true;
  part.packedSize = part.data.size();
  part.unpackedSize = whole.size();
  part.crcGiven = true;
  part.crc = tka_test::DataCrc(whole);
  first.File(part).End();
  ArchiveBuilder second;
  second.Archive(MultiVolume | LastVolume).End();
  ASSERT_TRUE(first.WriteTo(dir / "set.exe"));
  ASSERT_TRUE(second.WriteTo(dir / "set.001"));
  const std::string out = dir / "out";
  for (bool test : {false, true}) {
    ScratchFolder::RemoveTree(out);
    ASSERT_TRUE(MakeDirectory(out.c_str()));
    Harness h;
    h.archive.Open((dir / "set.exe").c_str());
    h.SetExtract(out);
    if (test) {
      h.archive.Test();
    } else {
      h.Extract();
    }
    EXPECT_EQ(static_cast<uint32_t>(BadData), h.archive.LastResult()) << test;
    EXPECT_EQ(test ? Names{} : Names{"a.txt"}, Tree(out)) << test;
  }
}

}  // namespace
}  // namespace tka
