// Encrypted headers and encrypted entry data: writer -> reader round trips, the password prompts with
// their retries and the ends of those retries, hand-made headers and keys checked against the standard
// digests (the decryption of entry data by the archive's source: archive_source_test).
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "crypto/aes.h"
#include "crypto/password_keys.h"
#include "packer/archive_writer.h"
#include "packer/encrypted_stream.h"
#include "packer/header_encryption.h"
#include "platform/crc32.h"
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

using tka_test::Noise;

// Method 0 from memory.
class MemoryStream : public PackedStream {
 public:
  explicit MemoryStream(const std::string& data) : data_(data) {}
  EntryCoding Coding() const override { return EntryCoding(); }
  uint64_t ExpectedUnpackedSize() const override { return data_.size(); }
  uint64_t MaxPackedSize() const override { return data_.size(); }
  size_t Read(uint8_t* out, size_t capacity) override {
    // Odd-sized pieces, so the encryptor has to carry bytes between reads.
    size_t n = std::min(std::min(capacity, data_.size() - at_), static_cast<size_t>(1000));
    memcpy(out, data_.data() + at_, n);
    crc_ = crc32Update(crc_, out, n);
    at_ += n;
    return n;
  }
  bool Failed() const override { return false; }
  std::string Error() const override { return ""; }
  uint32_t Crc() const override { return crc_; }
  uint64_t UnpackedSize() const override { return at_; }

 private:
  std::string data_;
  size_t at_ = 0;
  uint32_t crc_ = 0xFFFFFFFFu;
};

struct Item {
  std::string name;
  std::string data;
  std::string comment;
  bool folder = false;
};

struct PackSettings {
  uint32_t kind = 0;               // data encryption of every file
  std::string filePassword;
  bool encryptHeaders = false;
  std::string headerPassword;
  std::string comment;
  uint64_t volumeSize = 0;
};

// Writes the items with ArchiveWriter; the volumes' paths, or nothing on failure.
std::vector<std::string> Pack(const std::string& path, const std::vector<Item>& items, const PackSettings& s) {
  std::unique_ptr<HeaderEncryptor> headers;
  WriterOptions options;
  options.comment = s.comment;
  options.volumeSize = s.volumeSize;
  if (s.encryptHeaders) {
    headers = MakeHeaderEncryptor(s.headerPassword);
    options.headerEncryptor = headers.get();
  }
  ArchiveWriter writer;
  bool ok = writer.Create(path, options);
  for (const Item& item : items) {
    EntryInfo info;
    info.name = item.name;
    info.attributes = item.folder ? 0x10 : 0x20;
    info.dosTime = 0x5A8B6000;
    info.comment = item.comment;
    if (item.folder) {
      ok = ok && writer.AddFolder(info);
      continue;
    }
    std::unique_ptr<PackedStream> data(new MemoryStream(item.data));
    if (s.kind != 0) data = EncryptPackedStream(std::move(data), s.kind, s.filePassword);
    ok = ok && data != nullptr && writer.AddFile(info, data.get());
  }
  ok = ok && writer.Finish();
  EXPECT_TRUE(ok) << writer.Error();
  return ok ? writer.Volumes() : std::vector<std::string>();
}

// Answers password prompts from a list, recording what each prompt was given. When the list runs out it
// refuses, or repeats its last answer when `repeatLast` is set (up to a limit, so a loop shows as a
// failure instead of a hang).
struct Prompter {
  explicit Prompter(std::vector<std::string> list = {}, bool repeat = false)
      : answers(std::move(list)), repeatLast(repeat) {}

  std::vector<std::string> answers;
  bool repeatLast;
  std::vector<std::string> previous;
  std::vector<std::string> subjects;

  static int Answer(void* user, const char* previousText, char* answer, const char* fileName) {
    Prompter* p = static_cast<Prompter*>(user);
    p->previous.push_back(previousText);
    p->subjects.push_back(fileName);
    size_t asked = p->previous.size();
    if (asked > 50) return 0;
    std::string text;
    if (asked <= p->answers.size()) {
      text = p->answers[asked - 1];
    } else if (p->repeatLast && !p->answers.empty()) {
      text = p->answers.back();
    } else {
      return 0;
    }
    TextCopy(answer, text.c_str(), kNameBufferSize);
    return 1;
  }
  size_t Count() const { return previous.size(); }
};

struct EncryptedCase : ::testing::Test {
  ScratchFolder dir;
  std::string archivePath = dir / "secret.tka";
  std::string out = dir / "out";
  Prompter archivePrompts;
  Prompter filePrompts;
  Harness h;

  void SetUp() override {
    ASSERT_TRUE(MakeDirectory(out.c_str()));
    h.SetPasswordPrompts(Prompter::Answer, &archivePrompts, Prompter::Answer, &filePrompts);
  }

  uint32_t OpenAndExtract(const std::string& path) {
    h.archive.Open(path.c_str());
    if (h.archive.LastResult() != Ok) return h.archive.LastResult();
    h.SetExtract(out);
    return h.Extract();
  }
};

std::vector<Item> SampleItems() {
  return {
      {"docs", "", "folder comment", true},
      {"docs\\empty.txt", "", "", false},
      {"docs\\one.txt", "x", "", false},
      {"docs\\block.bin", Noise(16, 1), "", false},
      {"docs\\odd.bin", Noise(17, 2), "a file's comment", false},
      {"big.bin", Noise(70001, 3), "", false},  // more than one 65536-byte read of the stored copy
  };
}

TEST_F(EncryptedCase, RoundTripsEveryCombinationOfDataAndHeaderEncryption) {
  struct Case {
    uint32_t kind;
    bool headers;
    const char* filePassword;
  } cases[] = {
      {1, false, "file pass"}, {2, false, "file pass"}, {0, true, ""},
      {1, true, "file pass"},  {2, true, "\xE9t\xE9"},  {1, false, ""}, {2, false, ""},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << " headers " << c.headers << " password \""
                                    << c.filePassword << "\"");
    std::string path = dir / ("case" + std::to_string(n) + ".tka");
    std::string target = dir / ("out" + std::to_string(n++));
    ASSERT_TRUE(MakeDirectory(target.c_str()));
    PackSettings s;
    s.kind = c.kind;
    s.filePassword = c.filePassword;
    s.encryptHeaders = c.headers;
    s.headerPassword = "header pass";
    s.comment = "the archive's comment";
    std::vector<Item> items = SampleItems();
    ASSERT_EQ(1u, Pack(path, items, s).size());

    Prompter headerAnswers({"header pass"});
    Prompter fileAnswers({c.filePassword}, /*repeat=*/true);
    Harness reader;
    reader.SetPasswordPrompts(Prompter::Answer, &headerAnswers, Prompter::Answer, &fileAnswers);
    ASSERT_EQ(Ok, reader.archive.Open(path.c_str()));
    ASSERT_EQ(Ok, reader.archive.LastResult());
    ASSERT_NE(nullptr, reader.archive.ArchiveComment());
    EXPECT_EQ("the archive's comment", std::string(reader.archive.ArchiveComment()));

    ArchiveInfo info;
    EntryList* entries = reader.archive.NewList(kEntryListKind);
    PatternList* all = reader.archive.NewList(kPatternListKind);
    reader.archive.AddPattern(all, "*.*");
    reader.archive.List(all, nullptr, nullptr, entries, &info);
    EXPECT_EQ(Ok, reader.archive.LastResult());
    std::vector<std::string> comments;
    for (PtrNode* node = entries->first; node != nullptr; node = node->next) {
      const FileEntry* e = static_cast<const FileEntry*>(node->element);
      if (e->comment != nullptr) comments.push_back(std::string(e->name) + ": " + e->comment);
      if (!IsFolderEntry(*e)) {
        EXPECT_EQ(c.kind, e->encryption) << e->name;
      }
    }
    reader.archive.FreeList(entries);
    reader.archive.FreeList(all);
    EXPECT_EQ((Names{"docs\\: folder comment", "docs\\odd.bin: a file's comment"}), comments);
    EXPECT_EQ(c.headers ? 1u : 0u, info.headersEncrypted);

    reader.SetExtract(target);
    ASSERT_EQ(Ok, reader.Extract());
    EXPECT_EQ((Names{"big.bin", "docs\\", "docs\\block.bin", "docs\\empty.txt", "docs\\odd.bin", "docs\\one.txt"}),
              Tree(target));
    for (const Item& item : items) {
      if (!item.folder) {
        EXPECT_EQ(item.data, ReadWholeFile(target + "\\" + item.name)) << item.name;
      }
    }
    reader.archive.Test();
    EXPECT_EQ(Ok, reader.archive.LastResult());

    // The archive password is asked once, at Open, and serves every later header.
    EXPECT_EQ(c.headers ? 1u : 0u, headerAnswers.Count());
    if (c.headers) {
      EXPECT_EQ("case" + std::to_string(n - 1) + ".tka", headerAnswers.subjects[0]);
    }
    if (c.kind == 0) {
      EXPECT_EQ(0u, fileAnswers.Count());
    } else if (c.filePassword[0] != 0) {
      // One prompt: the password serves the later entries and the Test run.
      EXPECT_EQ(1u, fileAnswers.Count());
    }
  }
}

TEST_F(EncryptedCase, SplitInTheMiddleOfACipherBlockDecryptsAcrossTheVolumes) {
  // Plain headers, so the part sizes can be read from the volumes. First volume: archive header (25),
  // file header (35 + 7), 1000 bytes of data, end block (7): 1000 is not a multiple of 16.
  for (uint32_t kind : {1u, 2u}) {
    SCOPED_TRACE(kind);
    ScratchFolder sets;
    std::string path = sets / "set.tka";
    std::string target = sets / "out";
    ASSERT_TRUE(MakeDirectory(target.c_str()));
    std::string data = Noise(5000, 7 + kind);
    PackSettings s;
    s.kind = kind;
    s.filePassword = "split";
    s.volumeSize = 25 + 42 + 1000 + 7;
    std::vector<std::string> volumes = Pack(path, {{"big.bin", data, "", false}}, s);
    ASSERT_GE(volumes.size(), 3u);
    std::string first = ReadWholeFile(volumes[0]);
    ASSERT_GT(first.size(), 54u);
    uint32_t firstPart = static_cast<uint8_t>(first[50]) | (static_cast<uint8_t>(first[51]) << 8);
    EXPECT_EQ(1000u, firstPart);

    Prompter answers({"split"});
    Harness reader;
    reader.SetPasswordPrompts(nullptr, nullptr, Prompter::Answer, &answers);
    ASSERT_EQ(Ok, reader.archive.Open(path.c_str()));
    reader.SetExtract(target);
    ASSERT_EQ(Ok, reader.Extract());
    EXPECT_EQ(data, ReadWholeFile(target + "\\big.bin"));
    EXPECT_EQ(1u, answers.Count());
  }
}

TEST_F(EncryptedCase, WrongThenRightArchivePasswordReadsTheBlockAgain) {
  PackSettings s;
  s.encryptHeaders = true;
  s.headerPassword = "right";
  ASSERT_EQ(1u, Pack(archivePath, {{"a.txt", "alpha", "", false}, {"b.txt", "beta", "", false}}, s).size());
  archivePrompts.answers = {"wrong", "right"};
  ASSERT_EQ(Ok, OpenAndExtract(archivePath));
  EXPECT_EQ((Names{"", "wrong"}), archivePrompts.previous);
  EXPECT_EQ("alpha", ReadWholeFile(out + "\\a.txt"));
  EXPECT_EQ("beta", ReadWholeFile(out + "\\b.txt"));
}

TEST_F(EncryptedCase, WrongThenRightFilePasswordRetriesTheEntry) {
  PackSettings s;
  s.kind = 2;
  s.filePassword = "right";
  ASSERT_EQ(1u, Pack(archivePath, {{"docs\\a.txt", "alpha", "", false}, {"b.txt", "beta", "", false}}, s).size());
  filePrompts.answers = {"wrong", "right"};
  ASSERT_EQ(Ok, OpenAndExtract(archivePath));
  // The retry offers the wrong text as the previous answer; the subject is the entry's file name.
  EXPECT_EQ((Names{"", "wrong"}), filePrompts.previous);
  EXPECT_EQ((Names{"a.txt", "a.txt"}), filePrompts.subjects);
  EXPECT_EQ("alpha", ReadWholeFile(out + "\\docs\\a.txt"));
  EXPECT_EQ("beta", ReadWholeFile(out + "\\b.txt"));
  ASSERT_EQ(2u, h.done.size());
  EXPECT_EQ(Ok, h.done[0].second);
}

TEST_F(EncryptedCase, RepeatingTheFailedPasswordEndsInsteadOfAskingForEver) {
  PackSettings s;
  s.kind = 1;
  s.filePassword = "right";
  s.encryptHeaders = true;
  s.headerPassword = "right";
  ASSERT_EQ(1u, Pack(archivePath, {{"a.txt", "alpha", "", false}}, s).size());

  // Headers: the first wrong answer is tried, its repetition ends the walk.
  archivePrompts.answers = {"wrong"};
  archivePrompts.repeatLast = true;
  h.archive.Open(archivePath.c_str());
  EXPECT_EQ(WrongPassword, h.archive.LastResult());
  EXPECT_EQ(2u, archivePrompts.Count());
  h.archive.Close();

  // Data: the same, for the entry's retry; the entry is reported and nothing is left on disk.
  archivePrompts = Prompter({"right"});
  filePrompts.answers = {"wrong"};
  filePrompts.repeatLast = true;
  EXPECT_EQ(WrongPassword, OpenAndExtract(archivePath));
  EXPECT_EQ(2u, filePrompts.Count());
  EXPECT_EQ((Names{"", "wrong"}), filePrompts.previous);
  ASSERT_EQ(1u, h.done.size());
  EXPECT_EQ(WrongPassword, h.done[0].second);
  EXPECT_EQ(Names{}, Tree(out));
}

TEST_F(EncryptedCase, AcceptedPasswordFailingOnALaterHeaderMeansDamage) {
  PackSettings s;
  s.encryptHeaders = true;
  s.headerPassword = "right";
  ASSERT_EQ(1u, Pack(archivePath, {{"a.txt", "alpha", "", false}, {"b.txt", "beta", "", false}}, s).size());
  // Damage the second file header: archive header (25), first header (2 + 40), 5 data bytes, then L.
  std::string bytes = ReadWholeFile(archivePath);
  ASSERT_GT(bytes.size(), 25u + 42 + 5 + 2 + 8);
  bytes[25 + 42 + 5 + 2 + 3] ^= 0x40;
  ASSERT_TRUE(ArchiveBuilder::WriteFile(archivePath, bytes));
  archivePrompts.answers = {"right"};
  archivePrompts.repeatLast = true;
  EXPECT_EQ(BadData, OpenAndExtract(archivePath));
  EXPECT_EQ("alpha", ReadWholeFile(out + "\\a.txt"));
  EXPECT_LT(archivePrompts.Count(), 10u);
}

// The look-ahead for the run's totals meets the damaged header first; refusing the prompt it puts ends
// the run there instead of being asked a second time by the walk that follows.
TEST_F(EncryptedCase, RefusalDuringTheTotalsLookAheadEndsTheRun) {
  PackSettings s;
  s.encryptHeaders = true;
  s.headerPassword = "right";
  ASSERT_EQ(1u, Pack(archivePath, {{"a.txt", "alpha", "", false}, {"b.txt", "beta", "", false}}, s).size());
  std::string bytes = ReadWholeFile(archivePath);
  bytes[25 + 42 + 5 + 2 + 3] ^= 0x40;
  ASSERT_TRUE(ArchiveBuilder::WriteFile(archivePath, bytes));
  archivePrompts.answers = {"right"};  // then refuses
  EXPECT_EQ(Cancelled, OpenAndExtract(archivePath));
  EXPECT_EQ(2u, archivePrompts.Count());
  ASSERT_EQ(1u, h.totals.size());
}

TEST_F(EncryptedCase, RefusedOrMissingPromptsCancel) {
  PackSettings s;
  s.kind = 1;
  s.filePassword = "right";
  ASSERT_EQ(1u, Pack(archivePath, {{"a.txt", "alpha", "", false}}, s).size());
  std::string headersPath = dir / "headers.tka";
  s.kind = 0;
  s.encryptHeaders = true;
  s.headerPassword = "right";
  s.comment = "Open reads it first and the first entry after it";
  ASSERT_EQ(1u, Pack(headersPath, {{"a.txt", "alpha", "", false}}, s).size());

  struct Case {
    bool headers;
    bool missing;  // no callback at all instead of a refusal
  } cases[] = {{false, false}, {false, true}, {true, false}, {true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "headers " << c.headers << " missing " << c.missing);
    Harness reader;
    Prompter refuse;
    OnPasswordFn prompt = c.missing ? static_cast<OnPasswordFn>(nullptr) : &Prompter::Answer;
    reader.SetPasswordPrompts(prompt, &refuse, prompt, &refuse);
    reader.archive.Open((c.headers ? headersPath : archivePath).c_str());
    if (c.headers) {
      // One refusal ends it: the walk after the comment does not ask again.
      EXPECT_EQ(Cancelled, reader.archive.LastResult());
      EXPECT_EQ(c.missing ? 0u : 1u, refuse.Count());
      continue;
    }
    ASSERT_EQ(Ok, reader.archive.LastResult());
    reader.SetExtract(out);
    EXPECT_EQ(Cancelled, reader.Extract());
    EXPECT_EQ(Names{}, Tree(out)) << "the output file made for the entry is removed";
    EXPECT_EQ(c.missing ? 0u : 1u, refuse.Count());
  }
}

// One plain header encrypted by hand: `stored` ciphertext bytes of the header padded with zeros.
std::string EncryptedHeader(const std::string& plain, size_t stored, const char* password) {
  std::string padded = plain;
  padded.resize((std::max(plain.size(), stored) + 7) / 8 * 8, '\0');
  HeaderKey key;
  DeriveHeaderKey(&key, password, strlen(password));
  EncryptHeaderBytes(reinterpret_cast<uint8_t*>(&padded[0]), padded.size(), key);
  std::string out;
  ArchiveBuilder::Put16(out, static_cast<uint32_t>(stored));
  return out + padded.substr(0, stored);
}

TEST_F(EncryptedCase, StoredLengthNotAMultipleOfEightIsDecryptedInWholeBlocks) {
  FileSpec f;
  f.name = "abcde";  // 35 + 5 = 40 bytes: L = 43 leaves a last block with three bytes on disk
  f.data = "the data after an odd-length header";
  std::string header = ArchiveBuilder::FileHeaderBlock(f);
  ASSERT_EQ(40u, header.size());
  ArchiveBuilder b;
  b.Archive(HeadersEncrypted)
      .Raw(EncryptedHeader(header, 43, "pw"))
      .Raw(f.data)
      .Raw(EncryptedHeader(ArchiveBuilder::Block('S', 0, ""), 8, "pw"));
  ASSERT_TRUE(b.WriteTo(archivePath));
  archivePrompts.answers = {"pw"};
  ASSERT_EQ(Ok, OpenAndExtract(archivePath));
  EXPECT_EQ(f.data, ReadWholeFile(out + "\\abcde"));
  EXPECT_EQ(1u, archivePrompts.Count());
}

TEST_F(EncryptedCase, EmptyPasswordKeysAreTheEmptyDigestAndZeros) {
  // Keys from the standards, not from DeriveDataKey: MD5("") for kind 1, 32 zero bytes for kind 2.
  const uint8_t md5OfNothing[16] = {0xd4, 0x1d, 0x8c, 0xd9, 0x8f, 0x00, 0xb2, 0x04,
                                    0xe9, 0x80, 0x09, 0x98, 0xec, 0xf8, 0x42, 0x7e};
  const uint8_t zeros[32] = {};
  std::string plain = Noise(40, 9);
  ArchiveBuilder b;
  b.Archive();
  for (uint32_t kind : {1u, 2u}) {
    AesSchedule schedule;
    ASSERT_TRUE(AesEncryptKeySchedule(&schedule, kind == 1 ? md5OfNothing : zeros, kind == 1 ? 16 : 32));
    std::string cipher = plain;
    cipher.resize(48, '\0');
    for (size_t i = 0; i < cipher.size(); i += 16) {
      uint8_t* block = reinterpret_cast<uint8_t*>(&cipher[i]);
      ASSERT_TRUE(AesEncryptBlock(schedule, block, block));
    }
    FileSpec f;
    f.name = "kind" + std::to_string(kind) + ".bin";
    f.data = cipher;
    f.flags = kind == 1 ? EncryptedKind1 : EncryptedKind2;
    f.sizesGiven = true;
    f.packedSize = cipher.size();
    f.unpackedSize = plain.size();
    f.crcGiven = true;
    f.crc = tka_test::DataCrc(plain);
    b.File(f);
  }
  b.End();
  ASSERT_TRUE(b.WriteTo(archivePath));
  filePrompts.answers = {""};
  filePrompts.repeatLast = true;
  ASSERT_EQ(Ok, OpenAndExtract(archivePath));
  EXPECT_EQ(plain, ReadWholeFile(out + "\\kind1.bin"));
  EXPECT_EQ(plain, ReadWholeFile(out + "\\kind2.bin"));
}

TEST_F(EncryptedCase, WriterFormsAreFixed) {
  // Header form: L is the size rounded up to 8, the same for the same size.
  std::unique_ptr<HeaderEncryptor> headers = MakeHeaderEncryptor("pw");
  for (size_t size : {7u, 8u, 9u, 40u, 313u}) {
    std::vector<uint8_t> a = headers->Encrypt(std::vector<uint8_t>(size, 1));
    std::vector<uint8_t> b = headers->Encrypt(std::vector<uint8_t>(size, 2));
    size_t expected = (size + 7) / 8 * 8;
    EXPECT_EQ(2 + expected, a.size()) << size;
    EXPECT_EQ(a.size(), b.size()) << size;
    EXPECT_EQ(expected, static_cast<size_t>(a[0] | (a[1] << 8))) << size;
  }
  // Data form: padded to whole blocks, sizes and coding reported.
  std::unique_ptr<PackedStream> data = EncryptPackedStream(std::unique_ptr<PackedStream>(new MemoryStream(Noise(2001, 4))), 2, "pw");
  ASSERT_TRUE(data != nullptr);
  EXPECT_EQ(2016u, data->MaxPackedSize());
  EXPECT_EQ(2001u, data->ExpectedUnpackedSize());
  EXPECT_EQ(2, data->Coding().encryption);
  std::vector<uint8_t> buffer(4096);
  size_t total = 0;
  for (size_t got; (got = data->Read(buffer.data(), 100)) != 0;) total += got;
  EXPECT_EQ(2016u, total);
  EXPECT_EQ(2001u, data->UnpackedSize());
  EXPECT_TRUE(EncryptPackedStream(std::unique_ptr<PackedStream>(new MemoryStream("x")), 3, "pw") == nullptr);
}

}  // namespace
}  // namespace tka
