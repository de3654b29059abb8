// Volume sets: a file split over three volumes, listings with a missing volume, the next-volume prompt,
// and reading that starts in a later volume.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/archive_builder.h"
#include "tests/archive_harness.h"

namespace tka {
namespace {

using tka_test::ArchiveBuilder;
using tka_test::FileSpec;
using tka_test::Harness;
using tka_test::ReadWholeFile;
using tka_test::ScratchFolder;
using tka_test::Tree;
using Names = std::vector<std::string>;

// Builds a three-volume set on disk, with a.txt whole in the first volume, big.bin running through
// all three and z.txt whole in the last. Each test makes its own set, so it may damage, move or
// delete volumes freely.
struct VolumeSet {
  ScratchFolder dir;
  std::string whole;
  std::string first, second, third, out;

  VolumeSet() {
    // The pattern repeats every 23 bytes, and neither 70000 nor 100 is a multiple of that, so
    // leaving out either of the first two parts shifts what follows.
    for (int i = 0; i < 150000; ++i) whole.push_back(static_cast<char>('a' + i % 23));
    // Parts of 70000, 100 (shorter than one refill) and the rest.
    std::string parts[3] = {whole.substr(0, 70000), whole.substr(70000, 100), whole.substr(70100)};
    // The middle part carries both flags, since it has a neighbour on each side.
    uint32_t partFlags[3] = {ContinuesInNext, ContinuedFromPrevious | ContinuesInNext, ContinuedFromPrevious};
    ArchiveBuilder v[3];
    for (int i = 0; i < 3; ++i) {
      v[i].Archive(MultiVolume | (i == 2 ? static_cast<uint32_t>(LastVolume) : 0u));
      if (i == 0) v[i].File("a.txt", "first volume");
      FileSpec f;
      f.name = "big.bin";
      f.data = parts[i];
      f.flags = partFlags[i];
      // Each part gives its own packed size but the size and CRC of the whole file: the middle one
      // says 100 packed and 150000 unpacked.
      f.sizesGiven = true;
      f.packedSize = parts[i].size();
      f.unpackedSize = whole.size();
      f.crcGiven = true;
      f.crc = tka_test::DataCrc(whole);
      v[i].File(f);
      if (i == 2) v[i].File("z.txt", "last volume");
      v[i].End();
    }
    first = dir / "set.exe";
    second = dir / "set.001";
    third = dir / "set.002";
    out = dir / "out";
    EXPECT_TRUE(v[0].WriteTo(first));
    EXPECT_TRUE(v[1].WriteTo(second));
    EXPECT_TRUE(v[2].WriteTo(third));
    EXPECT_TRUE(MakeDirectory(out.c_str()));
  }

  // Copies, then deletes the original; a failed write returns before the delete, so the volume is
  // not lost.
  void Move(const std::string& from, const std::string& to) {
    ASSERT_TRUE(ArchiveBuilder::WriteFile(to, ReadWholeFile(from)));
    ASSERT_TRUE(FileDelete(from.c_str()));
  }
};

TEST(ArchiveVolumeTest, SplitFileIsExtractedWhole) {
  VolumeSet vs;
  Harness h;
  h.archive.Open(vs.first.c_str());
  h.SetExtract(vs.out);
  ASSERT_EQ(0u, h.Extract());
  EXPECT_EQ(vs.whole, ReadWholeFile(vs.out + "\\big.bin"));
  EXPECT_EQ("last volume", ReadWholeFile(vs.out + "\\z.txt"));
  // big.bin is announced once although it comes in three parts.
  EXPECT_EQ((Names{"\\a.txt", "\\big.bin", "\\z.txt"}), h.started);
  EXPECT_EQ(3u, h.done.size());
  EXPECT_TRUE(h.volumeMedia.empty());
  for (uint32_t mode : h.totalsModes) EXPECT_EQ(static_cast<uint32_t>(kTotalsExtractVolumes), mode);
  // 12 bytes of a.txt and 150000 of big.bin. The 11 bytes of z.txt are not in this first total.
  EXPECT_EQ(static_cast<uint64_t>(12 + vs.whole.size()), h.totals[0]);

  Harness t;
  t.archive.Open(vs.first.c_str());
  t.archive.Test();
  EXPECT_EQ(0u, t.archive.LastResult());
}

// Flipping bits keeps every length as it was, so the damage shows only in the CRC, which covers
// the data of all three parts.
TEST(ArchiveVolumeTest, DamageInALaterPartIsACrcError) {
  VolumeSet vs;
  std::string third = ReadWholeFile(vs.third);
  third[third.size() - 100] ^= 0x55;  // inside big.bin's last part
  ASSERT_TRUE(ArchiveBuilder::WriteFile(vs.third, third));
  Harness h;
  h.archive.Open(vs.first.c_str());
  h.archive.Test();
  EXPECT_EQ(static_cast<uint32_t>(CrcError), h.archive.LastResult());
}

TEST(ArchiveVolumeTest, ListingMergesPartsAndStopsAtAMissingVolume) {
  VolumeSet vs;
  Harness h;
  h.archive.Open(vs.first.c_str());
  ArchiveInfo info;
  std::vector<uint64_t> packed;
  EXPECT_EQ((Names{"a.txt", "big.bin", "z.txt"}), h.List(&info, "*.*", &packed));
  // The packed sizes of the parts are added up: 70000 + 100 + 79900 = 150000.
  EXPECT_EQ(vs.whole.size(), packed[1]);
  EXPECT_EQ(1u, info.multiVolume);
  EXPECT_STREQ(vs.first.c_str(), h.archive.ArchivePath());
  EXPECT_FALSE(h.archive.VolumeMissing());
  EXPECT_FALSE(h.archive.EndBlockMissing());

  const std::string third = ReadWholeFile(vs.third);
  ASSERT_TRUE(FileDelete(vs.third.c_str()));
  Harness m;
  m.archive.Open(vs.first.c_str());
  // big.bin is still listed from the parts that are there; z.txt stands only in the deleted
  // volume.
  EXPECT_EQ((Names{"a.txt", "big.bin"}), m.List());
  EXPECT_EQ(0u, m.archive.LastResult());  // quietly, as the stub expects; a tool asks VolumeMissing()
  EXPECT_TRUE(m.archive.VolumeMissing());
  EXPECT_EQ(2u, m.archive.MissingVolume());  // the volume looked for: set.002
  EXPECT_TRUE(m.volumeMedia.empty());  // a listing never asks
  // A later complete listing does not keep the mark.
  ASSERT_TRUE(ArchiveBuilder::WriteFile(vs.third, third));
  // The same archive object lists again, so the mark from the failed listing must be cleared by
  // the new one.
  m.List();
  EXPECT_FALSE(m.archive.VolumeMissing());
}

// big.bin cannot be decoded from its middle, so extraction stops with an error and leaves no
// partial file in the output folder.
TEST(ArchiveVolumeTest, StartingInTheSecondVolumeNeedsThePrevious) {
  VolumeSet vs;
  Harness h;
  h.archive.Open(vs.second.c_str());
  h.SetExtract(vs.out);
  EXPECT_EQ(static_cast<uint32_t>(MissingPreviousVolume), h.Extract());
  EXPECT_TRUE(Tree(vs.out).empty());
}

// Takes the third volume away and checks each way the prompt can go. The media number counts from
// one, so set.002 is asked for as 3, while MissingVolume() in the listing test gives 2 for the
// same file. A wrong folder leads to the same question again, hence {3, 3}; running out of answers
// ends in Cancelled.
TEST(ArchiveVolumeTest, MissingVolumePrompts) {
  struct Case {
    bool withCallback;
    Names answers;  // "good" = the folder holding the volume, "bad" = an empty folder
    uint32_t result;
    std::vector<uint32_t> media;
  } cases[] = {
      {true, {"good"}, 0, {3}},
      {true, {"bad", "good"}, 0, {3, 3}},
      {true, {}, Cancelled, {3}},
      {false, {}, NoVolumeCallback, {}},
  };
  for (const Case& c : cases) {
    VolumeSet vs;
    std::string good = vs.dir / "moved";
    std::string bad = vs.dir / "empty";
    ASSERT_TRUE(MakeDirectory(good.c_str()));
    ASSERT_TRUE(MakeDirectory(bad.c_str()));
    vs.Move(vs.third, good + "\\set.002");
    Harness h;
    if (!c.withCallback) {
      // All callbacks null: nobody can be asked, so the result is an error of its own and no
      // request is recorded.
      ExtractCallbacks none;
      memset(&none, 0, sizeof(none));
      h.archive.SetCallbacks(&none);
    }
    // The answers are handed out in this order, one for each request.
    for (const std::string& a : c.answers) h.volumeFolders.push_back(a == "good" ? good : bad);
    h.archive.Open(vs.first.c_str());
    h.SetExtract(vs.out);
    EXPECT_EQ(c.result, h.Extract());
    EXPECT_EQ(c.media, h.volumeMedia);
    if (c.result == 0) {
      EXPECT_EQ(vs.whole, ReadWholeFile(vs.out + "\\big.bin"));
      EXPECT_EQ("last volume", ReadWholeFile(vs.out + "\\z.txt"));
    } else {
      // The interrupted file is not left behind.
      EXPECT_EQ(Names{"a.txt"}, Tree(vs.out));
    }
  }
}

}  // namespace
}  // namespace tka
