// Signed archives end to end: the packer signs with a certified signer, List verifies. Tampering, records
// made by hand, other master keys and the options that forgive a failure. Needs libcrypto for the private
// keys, so it runs where the packer can sign (the Linux build).
#include <gtest/gtest.h>

#ifdef TKA_HAVE_OPENSSL

#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>

#include <memory>
#include <string>
#include <vector>

#include "archive/tka_archive.h"
#include "archive/authenticity_check.h"
#include "crypto/master_key.h"
#include "packer/archive_writer.h"
#include "packer/header_encryption.h"
#include "packer/signing.h"
#include "packer/stored_stream.h"
#include "platform/path.h"
#include "tests/archive_builder.h"

#include <openssl/evp.h>

namespace tka {
namespace {

// Holds a byte outside ASCII, so the comparisons also show that the name passes through
// certificate and summary unchanged. The hex escape ends at the "r"; a letter from a to f in that
// place would be read as part of it.
const char kSignerName[] = "Test Signer \xC4rger GmbH";  // ANSI, as names are stored
// The private half certifies the suite's signer; the public half below is what the reader needs to
// accept that certificate.
const std::string kDevMasterKey = std::string(TKA_TEST_KEYS) + "/dev-master.key";
const std::string kDevMasterPub = std::string(TKA_TEST_KEYS) + "/../../keys/dev-master.pub";

using tka_test::Noise;

// A file that cannot be opened gives the same empty result as an empty file.
std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::vector<uint8_t> out;
  FileHandle file = FileOpen(path.c_str(), "rb");
  if (file == InvalidFile()) return out;
  out.resize(static_cast<size_t>(FileSize(file)));
  if (!out.empty()) FileRead(file, out.data(), static_cast<uint32_t>(out.size()));
  FileClose(file);
  return out;
}

// Overwrites bytes in place and leaves the rest of the file as it is. This relies on FileOpen's
// mode "a" writing where the seek put it, unlike append mode in C, which writes at the end.
void WriteBytes(const std::string& path, uint64_t offset, const std::vector<uint8_t>& bytes) {
  FileHandle file = FileOpen(path.c_str(), "a");
  ASSERT_NE(InvalidFile(), file);
  ASSERT_GE(FileSeek(file, static_cast<int64_t>(offset), SeekBegin), 0);
  ASSERT_EQ(bytes.size(), FileWrite(file, bytes.data(), static_cast<uint32_t>(bytes.size())));
  FileClose(file);
}

// Mode "wb" drops the old contents first, so a shorter replacement leaves no tail of the longer
// file behind. The cut-short cases depend on that.
void ReplaceFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  FileHandle file = FileOpen(path.c_str(), "wb");
  ASSERT_NE(InvalidFile(), file);
  ASSERT_EQ(bytes.size(), FileWrite(file, bytes.data(), static_cast<uint32_t>(bytes.size())));
  FileClose(file);
}

// Inverts one bit of the byte, so a second call at the same offset restores it; the tests use the
// pair to change and repair an archive.
void FlipByte(const std::string& path, uint64_t offset) {
  FileHandle file = FileOpen(path.c_str(), "a");
  ASSERT_NE(InvalidFile(), file);
  uint8_t byte = 0;
  ASSERT_GE(FileSeek(file, static_cast<int64_t>(offset), SeekBegin), 0);
  ASSERT_EQ(1u, FileRead(file, &byte, 1));
  byte ^= 0x10;
  // Reading moved the position on by one byte, so it has to be set back before writing.
  ASSERT_GE(FileSeek(file, static_cast<int64_t>(offset), SeekBegin), 0);
  ASSERT_EQ(1u, FileWrite(file, &byte, 1));
  FileClose(file);
}

// Hashes only the first length bytes and returns the digest in its true size: 16 bytes for MD5, 32
// for SHA-256, 64 for SHA-512. The check is an EXPECT because ASSERT cannot be used in a function
// that returns a value.
std::vector<uint8_t> Digest(const EVP_MD* md, const std::vector<uint8_t>& bytes, size_t length) {
  std::vector<uint8_t> out(EVP_MAX_MD_SIZE);
  unsigned size = 0;
  EXPECT_EQ(1, EVP_Digest(bytes.data(), length, out.data(), &size, md, nullptr));
  out.resize(size);
  return out;
}

// What one List (as the self-extractor's pre-check runs it) reports.
struct ListOutcome {
  ResultCode code = Ok;
  ArchiveInfo info = {};
  uint64_t recordPosition = 0;
  std::vector<uint32_t> totalsModes;
  uint64_t hashTotal = 0;
  uint32_t progressCalls = 0;
  uint32_t lastPercent = 0;
  int cancelAfter = -1;  // progress calls answered 1 before the answer 0
};

// Puts the 64-bit total together from its halves: high 1 and low 0 make 4294967296. Each mode is
// recorded, so a test can tell that the hashing total was the only one announced.
int OnTotals(void* user, uint32_t low, uint32_t high, uint32_t mode) {
  ListOutcome* outcome = static_cast<ListOutcome*>(user);
  outcome->totalsModes.push_back(mode);
  if (mode == kTotalsAuthenticityHash) outcome->hashTotal = (static_cast<uint64_t>(high) << 32) | low;
  return 1;
}

const char kHeaderPassword[] = "sesame";

// Registered for each ListArchive call, so archives with plain and with encrypted headers go
// through the same helper.
int OnArchivePassword(void*, const char*, char* answer, const char*) {
  strcpy(answer, kHeaderPassword);
  return 1;
}

// With cancelAfter 1 the first call finds a count of 0, raises it to 1 and answers 1; the second
// finds 1 and answers 0. The default -1 never cancels. The percentage is noted before the
// decision, so it includes the refused call.
int OnProgress(void* user, uint32_t percent, uint32_t) {
  ListOutcome* outcome = static_cast<ListOutcome*>(user);
  outcome->lastPercent = percent;
  if (outcome->cancelAfter >= 0 && outcome->progressCalls == static_cast<uint32_t>(outcome->cancelAfter)) return 0;
  outcome->progressCalls++;
  return 1;
}

// The target takes its path from path.c_str(). A temporary string may be passed only if the target
// is used within the same full expression, as the check of the missing file does.
AuthenticityTarget Target(const std::string& path, uint64_t position, bool headersEncrypted = false,
                          const char* headerPassword = "") {
  AuthenticityTarget target;
  target.archivePath = path.c_str();
  target.recordPosition = position;
  target.headersEncrypted = headersEncrypted;
  target.headerPassword = headerPassword;
  return target;
}

// The defaults describe a strict run: a null masterKey leaves the reader's built-in key in place,
// and both forgiving options are off.
struct ListSettings {
  const RsaPublicKey* masterKey = nullptr;
  uint32_t ignoreAuthenticityFailure = 0;
  uint32_t continueOnError = 0;
  int cancelAfter = -1;
};

// Runs one complete pass with a reader of its own: callbacks and key, then Open, options, List and
// Close. No state carries over from one call to the next, so a test can list the same file before
// and after a change.
ListOutcome ListArchive(const std::string& path, const ListSettings& settings = ListSettings()) {
  ListOutcome outcome;
  outcome.cancelAfter = settings.cancelAfter;
  TkaArchive reader;
  ExtractCallbacks callbacks;
  // Callbacks not assigned below stay null, and so do their user pointers; OnArchivePassword does
  // not look at its own.
  memset(&callbacks, 0, sizeof(callbacks));
  callbacks.onTotals = OnTotals;
  callbacks.onTotalsUser = &outcome;
  callbacks.onProgress = OnProgress;
  callbacks.onProgressUser = &outcome;
  callbacks.onArchivePassword = OnArchivePassword;
  reader.SetCallbacks(&callbacks);
  if (settings.masterKey != nullptr) reader.SetMasterKey(*settings.masterKey);
  outcome.code = reader.Open(path.c_str());
  // If Open fails, code holds its result and the other fields keep their zero values; nothing was
  // listed.
  if (outcome.code != Ok) return outcome;
  ExtractOptions options;
  memset(&options, 0, sizeof(options));
  options.size = sizeof(options);
  options.ignoreAuthenticityFailure = settings.ignoreAuthenticityFailure;
  options.continueOnError = settings.continueOnError;
  reader.SetOptions(kExtractOptionsType, &options);
  PatternList* patterns = reader.NewList(kPatternListKind);
  EntryList* entries = reader.NewList(kEntryListKind);
  reader.AddPattern(patterns, "/");
  reader.List(patterns, nullptr, nullptr, entries, &outcome.info);
  // Result and record position are taken from the reader before Close, while they still belong to
  // this List.
  outcome.code = reader.LastResult();
  outcome.recordPosition = reader.Blocks().authenticityPosition;
  reader.FreeList(patterns);
  reader.FreeList(entries);
  reader.Close();
  return outcome;
}

// Supplies packed, signed archives and the means to damage or replace their records. The keys are
// made once and shared; the archives belong to a single test, are noted in written_ and are
// deleted after it.
class ArchiveAuthenticity : public ::testing::Test {
 protected:
  // Keys are slow to make: one signer and one foreign master for the whole suite.
  static void SetUpTestSuite() {
    char temp[kPathSize];
    ASSERT_TRUE(GetTempFolder(temp, sizeof(temp)));
    char name[kPathSize];
    // MakeTempName only proposes a name, and making the folder fails if somebody else took it
    // meanwhile. Up to 100 names are tried; the first folder made fills root_ and ends the loop.
    for (int i = 0; i < 100 && root_.empty(); ++i) {
      ASSERT_TRUE(MakeTempName(temp, ".tks", name, sizeof(name)));
      if (MakeDirectory(name)) root_ = name;
    }
    ASSERT_FALSE(root_.empty());
    std::string error;
    ASSERT_TRUE(GenerateKeyPair(Path("signer.key"), Path("signer.pub"), &error)) << error;
    ASSERT_TRUE(CertifySigner(kDevMasterKey, Path("signer.pub"), kSignerName, Path("signer.crt"), &error)) << error;
    ASSERT_TRUE(GenerateKeyPair(Path("other.key"), Path("other.pub"), &error)) << error;
    // foreign.crt certifies the same signer key as signer.crt but under another master. Archives
    // signed with either differ in who vouches for the key, not in the key that signs.
    ASSERT_TRUE(CertifySigner(Path("other.key"), Path("signer.pub"), "Elsewhere", Path("foreign.crt"), &error))
        << error;
  }
  static void TearDownTestSuite() {
    // The folder can be removed only when it is empty: the key files go here, while each test's
    // archives have already gone in its TearDown.
    for (const char* file : {"signer.key", "signer.pub", "signer.crt", "other.key", "other.pub", "foreign.crt"}) {
      FileDelete(Path(file).c_str());
    }
    RemoveFolder(root_.c_str());
  }
  void SetUp() override {
    RsaPublicKey dev;
    ASSERT_TRUE(ReadRsaPublicKeyFile(kDevMasterPub.c_str(), &dev));
    // A build with its own master key verifies these archives only after SetMasterKey.
    builtInIsDev_ = memcmp(&dev, &BuiltInMasterKey(), sizeof(dev)) == 0;
    // Only the address is taken, so it does not matter that devKey_ is filled on the next line.
    devSettings_.masterKey = builtInIsDev_ ? nullptr : &devKey_;
    devKey_ = dev;
  }
  // A name may stand in the list several times, for instance content.bin after two calls of Pack.
  // Deleting it again does nothing, and the result is not looked at.
  void TearDown() override {
    for (const std::string& path : written_) FileDelete(path.c_str());
  }

  // Paths use a backslash also in the Linux build, as the platform layer's functions expect. A
  // path handed directly to a system call has to be converted first.
  static std::string Path(const std::string& name) { return root_ + "\\" + name; }

  // A signed archive with a stub before it, so the digest has to start at the file's first byte.
  std::vector<std::string> Pack(const std::string& name, uint16_t selector, const std::string& certificate,
                                uint64_t volumeSize = 0, HeaderEncryptor* headerEncryptor = nullptr) {
    std::string error;
    std::unique_ptr<RecordSigner> signer = MakeCertificateSigner(Path("signer.key"), Path(certificate), selector, &error);
    EXPECT_NE(nullptr, signer) << error;
    // EXPECT does not leave the function, so the missing signer has to be caught before it is
    // used. Callers see an empty volume list.
    if (signer == nullptr) return {};
    // 150000 bytes are enough to fill several volumes of 50000, and they put offset 70000 well
    // inside the packed data, behind the 3000 bytes of the stub.
    const std::string content = Noise(150000, 7);
    const std::string source = Path("content.bin");
    FileHandle file = FileOpen(source.c_str(), "wb");
    EXPECT_EQ(content.size(), FileWrite(file, content.data(), static_cast<uint32_t>(content.size())));
    FileClose(file);
    written_.push_back(source);

    WriterOptions options;
    options.volumeSize = volumeSize;
    // The writer gets a bare pointer; signer keeps ownership and must live until Finish has run.
    options.signer = signer.get();
    options.leadingData.assign(3000, 0x4D);
    options.headerEncryptor = headerEncryptor;
    ArchiveWriter writer;
    EXPECT_TRUE(writer.Create(Path(name), options)) << writer.Error();
    EntryInfo entry;
    entry.name = "data\\content.bin";
    entry.attributes = kAttrArchive;
    entry.dosTime = 0x5A8F6000;
    StoredStream data(source);
    EXPECT_TRUE(data.Open());
    EXPECT_TRUE(writer.AddFile(entry, &data)) << writer.Error();
    EXPECT_TRUE(writer.Finish()) << writer.Error();
    // All volumes are noted for deletion, not just the first one named by the caller.
    for (const std::string& v : writer.Volumes()) written_.push_back(v);
    return writer.Volumes();
  }

  // Replaces the record of a single-volume archive by one made here: digest area, signing time and the
  // payload length are the caller's.
  void PutRecord(const std::string& path, uint16_t selector, const std::vector<uint8_t>& payload,
                 const std::string& certificate = "signer.crt") {
    const std::vector<uint8_t> bytes = ReadBytes(path);
    // In an archive with plain headers the record stands directly before the end block, and both
    // have fixed sizes, so its position is counted back from the end of the file.
    const uint64_t position = bytes.size() - kAuthenticityRecordSize - kEndBlockSize;
    std::vector<uint8_t> signature;
    std::string error;
    // The payload is signed as given and not hashed first, which lets a test sign a wrong digest
    // or a wrong length. The signature is then genuine, and a refusal can come only from the
    // contents.
    ASSERT_TRUE(SignRawData(Path("signer.key"), payload.data(), payload.size(), &signature, &error)) << error;
    WriteBytes(path, position, AuthenticityRecordBytes(selector, ReadBytes(Path(certificate)), signature));
  }

  // Digest area and signing time over a single-volume archive's bytes up to its record.
  static std::vector<uint8_t> Payload(const std::string& path, const EVP_MD* md, size_t digestBytes,
                                      uint64_t covered = 0) {
    const std::vector<uint8_t> bytes = ReadBytes(path);
    // Zero stands for everything before the record of a plain archive. With encrypted headers the
    // caller passes the position, as the stored record has another length there.
    if (covered == 0) covered = bytes.size() - kAuthenticityRecordSize - kEndBlockSize;
    std::vector<uint8_t> payload = Digest(md, bytes, covered);
    // The first resize cuts or keeps the digest, the second fills up to 64 bytes. SHA-256 gives 32
    // digest bytes and 32 of filler, SHA-512 fills the area alone; with the time the payload has
    // 68 bytes.
    payload.resize(digestBytes);
    payload.resize(64, 0xEE);  // whatever lies beyond the digest is not looked at
    // 2024-06-15 12:30:00 in DOS form: year since 1980, month and day in the upper half, hours and
    // minutes in the lower, seconds zero. The value is 0x58CF63C0, and the loop stores it low byte
    // first as C0 63 CF 58.
    const uint32_t dosTime = (((2024u - 1980) << 25) | (6u << 21) | (15u << 16)) | (12u << 11) | (30u << 5);
    for (int i = 0; i < 4; ++i) payload.push_back(static_cast<uint8_t>(dosTime >> (8 * i)));
    return payload;
  }

  static std::string root_;
  bool builtInIsDev_ = true;
  RsaPublicKey devKey_;
  ListSettings devSettings_;
  std::vector<std::string> written_;
};

std::string ArchiveAuthenticity::root_;

// Covers the three digests in a single file and one of them over a volume set. It checks the
// summary as well as the verdict: signer name, signing time, announced total and final percentage.
TEST_F(ArchiveAuthenticity, SignedArchiveVerifiesWithEveryDigest) {
  const struct {
    uint16_t selector;
    uint64_t volumeSize;
  } cases[] = {{kDigestSha512, 0}, {kDigestSha256, 0}, {kDigestMd5, 0}, {kDigestSha512, 50000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "selector " << c.selector << ", volumes of " << c.volumeSize);
    // Taken before packing, so that the signing time can be bounded from both sides.
    const uint64_t before = FileTimeValue(CurrentUtcFileTime());
    std::vector<std::string> volumes = Pack("signed.tka", c.selector, "signer.crt", c.volumeSize);
    ASSERT_FALSE(volumes.empty());
    // Both directions are checked: a volume size must split the archive, and without one there
    // must be a single file.
    EXPECT_EQ(c.volumeSize != 0, volumes.size() > 1);
    ListOutcome outcome = ListArchive(volumes.front(), devSettings_);
    ASSERT_EQ(Ok, outcome.code) << ResultCodeName(outcome.code);
    EXPECT_EQ(1u, outcome.info.authenticity.verified);
    EXPECT_STREQ(kSignerName, outcome.info.authenticity.signerName);
    // DOS times have two-second steps.
    const uint64_t signedAt = FileTimeValue(outcome.info.authenticity.signedTime);
    // File times count steps of 100 ns, so 20000000 is two seconds. Without that allowance a
    // signing time rounded down to an even second could lie before the start.
    EXPECT_GE(signedAt + 20000000ull, before);
    EXPECT_LE(signedAt, FileTimeValue(CurrentUtcFileTime()) + 20000000ull);
    // The hashing announces its total (the last volume up to the record) and ends at 100 percent.
    EXPECT_EQ(std::vector<uint32_t>{kTotalsAuthenticityHash}, outcome.totalsModes);
    // In a volume set only the last volume is hashed, from its first byte to its record, so the
    // total is compared with that file and not with the sum of the set.
    EXPECT_EQ(ReadBytes(volumes.back()).size() - kAuthenticityRecordSize - kEndBlockSize, outcome.hashTotal);
    EXPECT_EQ(100u, outcome.lastPercent);
    EXPECT_GE(outcome.progressCalls, 1u);
  }
}

// Draws the border of what the signature covers: all bytes before the record, including the stub,
// but not the end block behind it.
TEST_F(ArchiveAuthenticity, ChangedBytesBeforeTheRecordFailAndAfterItDoNot) {
  const std::vector<std::string> volumes = Pack("signed.tka", kDigestSha512, "signer.crt");
  ASSERT_EQ(1u, volumes.size());
  const std::string path = volumes.front();
  const uint64_t size = ReadBytes(path).size();
  const uint64_t record = size - kAuthenticityRecordSize - kEndBlockSize;

  // The end block is not covered.
  FlipByte(path, size - 1);
  EXPECT_EQ(Ok, ListArchive(path, devSettings_).code);
  FlipByte(path, size - 1);

  // The stub, the packed data, and the last covered byte (the data's end).
  for (uint64_t offset : {uint64_t(0), uint64_t(2999), uint64_t(70000), record - 1}) {
    SCOPED_TRACE(offset);
    // Each round changes one byte and puts it back at the end, so a failure can be traced to that
    // offset alone. Offset 2999 is the last byte of the stub.
    FlipByte(path, offset);
    ListOutcome outcome = ListArchive(path, devSettings_);
    EXPECT_EQ(AuthenticityFailed, outcome.code);
    EXPECT_EQ(0u, outcome.info.authenticity.verified);
    FlipByte(path, offset);
  }
  EXPECT_EQ(Ok, ListArchive(path, devSettings_).code);

  // Either option forgives the failure, but nothing is reported as verified.
  FlipByte(path, 70000);
  for (int which = 0; which < 2; ++which) {
    // A fresh copy for each round keeps the options apart: round 0 sets only
    // ignoreAuthenticityFailure, round 1 only continueOnError.
    ListSettings settings = devSettings_;
    (which == 0 ? settings.ignoreAuthenticityFailure : settings.continueOnError) = 1;
    ListOutcome outcome = ListArchive(path, settings);
    EXPECT_EQ(Ok, outcome.code);
    EXPECT_EQ(0u, outcome.info.authenticity.verified);
  }
}

TEST_F(ArchiveAuthenticity, RecordsMadeByHand) {
  const std::vector<std::string> volumes = Pack("signed.tka", kDigestSha512, "signer.crt");
  ASSERT_EQ(1u, volumes.size());
  const std::string path = volumes.front();

  // SHA-256 compares 32 bytes; the other 32 of the digest area may hold anything.
  PutRecord(path, kDigestSha256, Payload(path, EVP_sha256(), 32));
  ListOutcome outcome = ListArchive(path, devSettings_);
  EXPECT_EQ(Ok, outcome.code) << ResultCodeName(outcome.code);
  EXPECT_EQ(1u, outcome.info.authenticity.verified);

  // A payload of 67 bytes is malformed, although its digest matches.
  std::vector<uint8_t> short_ = Payload(path, EVP_sha512(), 64);
  // Takes off the last byte of the signing time: 64 digest bytes and 4 time bytes become 67. The
  // digest itself is still complete and correct.
  short_.pop_back();
  PutRecord(path, kDigestSha512, short_);
  EXPECT_EQ(AuthenticityMalformed, ListArchive(path, devSettings_).code);

  // The digest of the wrong selector does not match.
  PutRecord(path, kDigestSha512, Payload(path, EVP_sha256(), 32));
  // The record announces SHA-512 but holds a SHA-256 digest and filler. It is well formed, so the
  // verdict is a failed comparison and not a malformed record.
  EXPECT_EQ(AuthenticityFailed, ListArchive(path, devSettings_).code);

}

// Marked as signed and no whole record to check is a failed check: the record removed or cut short, the
// archive ending before it, or a Signed flag without any record. Forgiven, the walk's own outcome stands,
// as for an archive that is not signed.
TEST_F(ArchiveAuthenticity, SignedArchiveWithoutItsRecordFails) {
  std::unique_ptr<HeaderEncryptor> encryptor = MakeHeaderEncryptor(kHeaderPassword);
  const std::vector<uint8_t> plain = ReadBytes(Pack("plain.tka", kDigestSha512, "signer.crt").front());
  const std::vector<uint8_t> hidden =
      ReadBytes(Pack("hidden.tka", kDigestSha256, "signer.crt", 0, encryptor.get()).front());
  // Packed with volumes of 50000 bytes. The record stands in the last volume, so the set's cases
  // change that file and start the reader at the first.
  const std::vector<std::string> set = Pack("set.tka", kDigestSha512, "signer.crt", 50000);
  ASSERT_GT(set.size(), 1u);
  const std::vector<uint8_t> lastVolume = ReadBytes(set.back());

  // The same content without a signer, then marked as signed in its archive header.
  std::vector<uint8_t> flagged;
  {
    WriterOptions options;
    options.leadingData.assign(3000, 0x4D);
    ArchiveWriter writer;
    ASSERT_TRUE(writer.Create(Path("flagged.tka"), options)) << writer.Error();
    written_.push_back(Path("flagged.tka"));
    EntryInfo entry;
    entry.name = "content.bin";
    StoredStream data(Path("content.bin"));
    ASSERT_TRUE(data.Open());
    ASSERT_TRUE(writer.AddFile(entry, &data)) << writer.Error();
    ASSERT_TRUE(writer.Finish()) << writer.Error();
    flagged = ReadBytes(Path("flagged.tka"));
    // The archive header begins right behind the 3000 bytes of leading data. Its first two bytes
    // are the checksum, the third is the type tested below, and its size stands at offset 5.
    uint8_t* header = flagged.data() + 3000;
    ASSERT_EQ('R', header[2]);
    // Sets the flag in the high byte of the 16-bit flags. The checksum has to be computed again
    // afterwards, or the header would count as damaged before the missing record could matter.
    header[4] |= Signed >> 8;
    const uint16_t checksum = BlockHeaderCrc(header, GetLe16(header + 5));
    header[0] = static_cast<uint8_t>(checksum);
    header[1] = static_cast<uint8_t>(checksum >> 8);
  }

  const size_t plainRecord = plain.size() - kAuthenticityRecordSize - kEndBlockSize;
  // The stored length of an encrypted record differs from the plain size, so its position comes
  // from a successful walk and not from counting back from the end.
  const size_t hiddenRecord = ListArchive(Path("hidden.tka"), devSettings_).recordPosition;
  ASSERT_GT(hiddenRecord, 0u);
  const size_t volumeRecord = lastVolume.size() - kAuthenticityRecordSize - kEndBlockSize;
  // The length must not exceed the size of bytes, since the iterators are not checked.
  auto cut = [](const std::vector<uint8_t>& bytes, size_t length) {
    return std::vector<uint8_t>(bytes.begin(), bytes.begin() + length);
  };
  // Joins the bytes before the record directly to the end block, so the walk finds an archive that
  // is complete in form and merely lacks its record.
  std::vector<uint8_t> spliced = cut(plain, plainRecord);
  spliced.insert(spliced.end(), plain.end() - kEndBlockSize, plain.end());

  // Two verdicts for each case, strict and forgiving. A record that is gone altogether leaves a
  // walk that ends normally, so forgiving gives Ok; a record cut in the middle makes the walk
  // itself fail with FileError, which the option does not forgive. In the encrypted cases
  // hiddenRecord + 1 leaves half of the two-byte length, and hiddenRecord + 102 leaves the length
  // and 100 bytes.
  const struct {
    const char* what;
    const std::vector<uint8_t> bytes;
    bool lastOfSet;     // replaces the set's last volume instead of being a single archive
    ResultCode code;    // the check's verdict
    uint32_t forgiven;  // with ignoreAuthenticityFailure
  } cases[] = {
      {"whole", plain, false, Ok, Ok},
      {"end block cut off", cut(plain, plainRecord + kAuthenticityRecordSize), false, Ok, Ok},
      {"record and end block removed", cut(plain, plainRecord), false, AuthenticityFailed, Ok},
      {"record removed, end block kept", spliced, false, AuthenticityFailed, Ok},
      {"record cut after 1 byte", cut(plain, plainRecord + 1), false, AuthenticityFailed, FileError},
      {"record cut after 6 bytes", cut(plain, plainRecord + 6), false, AuthenticityFailed, FileError},
      {"record cut after 7 bytes", cut(plain, plainRecord + 7), false, AuthenticityFailed, FileError},
      {"record cut after 300 bytes", cut(plain, plainRecord + 300), false, AuthenticityFailed, FileError},
      {"record cut after 519 bytes", cut(plain, plainRecord + 519), false, AuthenticityFailed, FileError},
      {"archive ends in the packed data", cut(plain, 70000), false, AuthenticityFailed, Ok},
      {"Signed flag, no record", flagged, false, AuthenticityFailed, Ok},
      {"encrypted: whole", hidden, false, Ok, Ok},
      {"encrypted: record removed", cut(hidden, hiddenRecord), false, AuthenticityFailed, Ok},
      {"encrypted: cut in its length", cut(hidden, hiddenRecord + 1), false, AuthenticityFailed, FileError},
      {"encrypted: cut after 100 bytes", cut(hidden, hiddenRecord + 102), false, AuthenticityFailed, FileError},
      {"volume set: whole", lastVolume, true, Ok, Ok},
      {"volume set: record removed", cut(lastVolume, volumeRecord), true, AuthenticityFailed, Ok},
      {"volume set: record cut", cut(lastVolume, volumeRecord + 200), true, AuthenticityFailed, FileError},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = c.lastOfSet ? set.back() : Path("case.tka");
    ReplaceFile(path, c.bytes);
    if (!c.lastOfSet) written_.push_back(path);
    // A set is opened at its first volume although the changed file is its last.
    const std::string first = c.lastOfSet ? set.front() : path;
    ListOutcome outcome = ListArchive(first, devSettings_);
    EXPECT_EQ(c.code, outcome.code) << ResultCodeName(outcome.code);
    EXPECT_EQ(c.code == Ok ? 1u : 0u, outcome.info.authenticity.verified);
    ListSettings forgiving = devSettings_;
    forgiving.ignoreAuthenticityFailure = 1;
    outcome = ListArchive(first, forgiving);
    EXPECT_EQ(c.forgiven, outcome.code) << ResultCodeName(outcome.code);
    // The same expectation as in the strict pass: forgiving changes the result code but never
    // turns an unchecked archive into a verified one.
    EXPECT_EQ(c.code == Ok ? 1u : 0u, outcome.info.authenticity.verified);
  }
  ReplaceFile(set.back(), lastVolume);
}

// An unknown selector keeps the digest chosen before; opening an archive starts again at MD5.
TEST_F(ArchiveAuthenticity, TheDigestChoiceStartsAgainAtEveryOpen) {
  const std::string path = Pack("signed.tka", kDigestSha256, "signer.crt").front();
  TkaArchive reader;
  if (!builtInIsDev_) reader.SetMasterKey(devKey_);
  PatternList* patterns = reader.NewList(kPatternListKind);
  reader.AddPattern(patterns, "/");
  // Lists with the shared reader and returns the result. It sets reader.result back to Ok, so a
  // failure expected in one call does not carry over into the next.
  auto list = [&]() {
    EntryList* entries = reader.NewList(kEntryListKind);
    reader.List(patterns, nullptr, nullptr, entries, nullptr);
    reader.FreeList(entries);
    const ResultCode code = reader.LastResult();
    reader.result = Ok;
    return code;
  };
  ASSERT_EQ(Ok, reader.Open(path.c_str()));
  EXPECT_EQ(Ok, list());
  // Replaces the record while the reader has the archive open. Selector 7 is the unknown one. The
  // digest covers only bytes before the record, so writing the record does not make it stale.
  PutRecord(path, 7, Payload(path, EVP_sha256(), 32));
  EXPECT_EQ(Ok, list()) << "SHA-256 is still selected";
  reader.Close();
  ASSERT_EQ(Ok, reader.Open(path.c_str()));
  EXPECT_EQ(AuthenticityFailed, list()) << "MD5 after Open";
  // Again the unknown selector, now with an MD5 digest: it verifies only because the second Open
  // went back to MD5.
  PutRecord(path, 7, Payload(path, EVP_md5(), 16));
  EXPECT_EQ(Ok, list());
  EXPECT_EQ(1u, reader.Authenticity().verified);
  reader.Close();
  reader.FreeList(patterns);
}

// Several Lists in one Open: each checks the record of its own walk, and a failed check does not leave the
// summary of an earlier success standing.
TEST_F(ArchiveAuthenticity, RepeatedListsInOneOpen) {
  const std::vector<std::string> volumes = Pack("set.tka", kDigestSha256, "signer.crt", 50000);
  // More than two volumes, so that a List has to cross several borders and the next one has to
  // return to the first volume.
  ASSERT_GT(volumes.size(), 2u);
  TkaArchive reader;
  if (!builtInIsDev_) reader.SetMasterKey(devKey_);
  ASSERT_EQ(Ok, reader.Open(volumes.front().c_str()));
  PatternList* patterns = reader.NewList(kPatternListKind);
  reader.AddPattern(patterns, "/");
  ArchiveInfo info;
  // The second round uses the same reader and the same info, so anything the first walk left
  // behind would show here.
  for (int round = 0; round < 2; ++round) {
    EntryList* entries = reader.NewList(kEntryListKind);
    reader.List(patterns, nullptr, nullptr, entries, &info);
    EXPECT_EQ(Ok, reader.LastResult()) << "round " << round << ": " << ResultCodeName(reader.LastResult());
    EXPECT_EQ(1u, info.authenticity.verified);
    reader.FreeList(entries);
  }
  // Offset 100 of the last volume lies before its record and is covered by the digest. Damage in
  // an earlier volume would not reach the hash, which runs over the last one only.
  FlipByte(volumes.back(), 100);
  ExtractOptions options;
  memset(&options, 0, sizeof(options));
  options.size = sizeof(options);
  options.ignoreAuthenticityFailure = 1;
  reader.SetOptions(kExtractOptionsType, &options);
  EntryList* entries = reader.NewList(kEntryListKind);
  reader.List(patterns, nullptr, nullptr, entries, &info);
  EXPECT_EQ(Ok, reader.LastResult());
  EXPECT_EQ(0u, info.authenticity.verified);
  // Separates the two ways to a verified of 0: the walk did meet the record, and the check of it
  // failed.
  EXPECT_TRUE(reader.Blocks().authenticitySeen);
  reader.FreeList(entries);
  reader.FreeList(patterns);
  reader.Close();
}

// A certificate counts only under the master key that issued it. The test tries both archives
// against the wrong master and the foreign one against its own.
TEST_F(ArchiveAuthenticity, OtherMasterKeys) {
  const std::string foreign = Pack("foreign.tka", kDigestSha512, "foreign.crt").front();
  EXPECT_EQ(AuthenticityDecodeFailed, ListArchive(foreign, devSettings_).code);
  // Not forgiven by the options: only a digest mismatch is.
  ListSettings ignoring = devSettings_;
  ignoring.ignoreAuthenticityFailure = 1;
  EXPECT_EQ(AuthenticityDecodeFailed, ListArchive(foreign, ignoring).code);

  RsaPublicKey other;
  ASSERT_TRUE(ReadRsaPublicKeyFile(Path("other.pub").c_str(), &other));
  ListSettings otherMaster;
  // Only a pointer is kept in the settings, so other has to outlive each ListArchive call that
  // uses them.
  otherMaster.masterKey = &other;
  ListOutcome outcome = ListArchive(foreign, otherMaster);
  EXPECT_EQ(Ok, outcome.code) << ResultCodeName(outcome.code);
  EXPECT_STREQ("Elsewhere", outcome.info.authenticity.signerName);

  const std::string ours = Pack("ours.tka", kDigestSha512, "signer.crt").front();
  // The counter-check: SetMasterKey replaces the earlier key and does not add to it.
  EXPECT_EQ(AuthenticityDecodeFailed, ListArchive(ours, otherMaster).code);

  // Set after Open, the key applies to the checker already made.
  TkaArchive reader;
  ASSERT_EQ(Ok, reader.Open(foreign.c_str()));
  reader.SetMasterKey(other);
  PatternList* patterns = reader.NewList(kPatternListKind);
  EntryList* entries = reader.NewList(kEntryListKind);
  reader.AddPattern(patterns, "/");
  reader.List(patterns, nullptr, nullptr, entries, nullptr);
  EXPECT_EQ(Ok, reader.LastResult()) << ResultCodeName(reader.LastResult());
  reader.FreeList(patterns);
  reader.FreeList(entries);
  reader.Close();
}

// The record's own form, checked before anything is hashed. The checker is driven directly, because
// the block walk refuses most of these records before it would run.
TEST_F(ArchiveAuthenticity, MalformedRecords) {
  const std::string path = Pack("signed.tka", kDigestSha512, "signer.crt").front();
  const std::vector<uint8_t> original = ReadBytes(path);
  const uint64_t position = original.size() - kAuthenticityRecordSize - kEndBlockSize;
  // Each row changes one byte of an intact record. The first leaves the checksum wrong on purpose;
  // the others have it computed again, otherwise the checksum would be refused first and the field
  // under test never reached. Offsets 8 and 392 are the first bytes of the certificate and
  // signature blocks, where 0xFF makes the number too large for its modulus.
  const struct {
    const char* what;
    size_t offset;
    uint8_t value;
    bool fixChecksum;
    ResultCode code;
  } cases[] = {
      {"checksum", 1, 0x00, false, AuthenticityFailed},
      {"type", 2, 'B', true, AuthenticityMalformed},
      {"size", 5, 0x07, true, AuthenticityMalformed},
      {"version", 7, 10, true, AuthenticityMalformed},
      {"certificate block not below the master modulus", 8, 0xFF, true, AuthenticityDecodeFailed},
      {"signature block not below the signer's modulus", 392, 0xFF, true, AuthenticityDecodeFailed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Copied from the untouched bytes each time, so the changes of earlier rows do not pile up in
    // the file.
    std::vector<uint8_t> record(original.begin() + position, original.begin() + position + kAuthenticityRecordSize);
    record[c.offset] = c.value;
    if (c.fixChecksum) {
      const uint16_t checksum = BlockHeaderCrc(record.data(), kAuthenticityRecordSize);
      record[0] = static_cast<uint8_t>(checksum);
      record[1] = static_cast<uint8_t>(checksum >> 8);
    }
    WriteBytes(path, position, record);
    // A new checker for each row, so no row depends on what the one before left in it.
    AuthenticityChecker checker(builtInIsDev_ ? BuiltInMasterKey() : devKey_);
    AuthenticitySummary summary;
    memset(&summary, 0, sizeof(summary));
    summary.verified = 1;  // as an earlier check left it
    const ResultCode code = checker.Check(Target(path, position), nullptr, &summary);
    EXPECT_EQ(c.code, code) << ResultCodeName(code);
    EXPECT_EQ(0u, summary.verified);
  }
  // Writes the whole archive back over itself. The length never changed, so this restores the file
  // exactly.
  WriteBytes(path, 0, original);

  // A record cut short by the end of the file, and a file that is not there.
  AuthenticityChecker checker(devKey_);
  AuthenticitySummary summary;
  EXPECT_EQ(AuthenticityFailed, checker.Check(Target(path, original.size() - 100), nullptr, &summary));
  EXPECT_EQ(FileError, checker.Check(Target(Path("missing.tka"), position), nullptr, &summary));
}

TEST_F(ArchiveAuthenticity, CancelDuringHashingKeepsTheEntryCounters) {
  const std::string path = Pack("signed.tka", kDigestSha512, "signer.crt").front();
  ListSettings settings = devSettings_;
  // The first progress call is answered 1 and the second 0, so the cancel arrives in the middle of
  // the hashing and not before it starts.
  settings.cancelAfter = 1;
  ListOutcome outcome = ListArchive(path, settings);
  EXPECT_EQ(Cancelled, outcome.code);
  EXPECT_EQ(0u, outcome.info.authenticity.verified);

  // The hashing counts with counters of its own: the entry loop's come back after a check.
  TkaArchive reader;
  if (!builtInIsDev_) reader.SetMasterKey(devKey_);
  ASSERT_EQ(Ok, reader.Open(path.c_str()));
  // Arbitrary values planted before the List, each different, so that a counter that was reset or
  // mixed up with another shows in the comparisons below.
  reader.streamState.bytesDone = 1234;
  reader.streamState.unpackedSize = 5678;
  reader.streamState.lastChunk = 9;
  PatternList* patterns = reader.NewList(kPatternListKind);
  EntryList* entries = reader.NewList(kEntryListKind);
  reader.AddPattern(patterns, "/");
  ArchiveInfo info;
  reader.List(patterns, nullptr, nullptr, entries, &info);
  EXPECT_EQ(Ok, reader.LastResult()) << ResultCodeName(reader.LastResult());
  EXPECT_EQ(1u, info.authenticity.verified);
  EXPECT_EQ(1234u, reader.streamState.bytesDone);
  EXPECT_EQ(5678, reader.streamState.unpackedSize);
  EXPECT_EQ(9u, reader.streamState.lastChunk);
  reader.FreeList(patterns);
  reader.FreeList(entries);
  reader.Close();
}

// Driven directly, the checker announces the bytes it will hash, reports every piece, and stops with the
// first answer that is not Ok.
TEST_F(ArchiveAuthenticity, TheCheckerReportsItsHashingAndStopsWhenTold) {
  const std::string path = Pack("signed.tka", kDigestSha512, "signer.crt").front();
  const uint64_t position = ReadBytes(path).size() - kAuthenticityRecordSize - kEndBlockSize;
  // Adds up what the checker reports and can stop it at a chosen call.
  struct Counting : AuthenticityProgress {
    uint64_t total = 0;
    uint64_t hashed = 0;
    int calls = 0;
    int stopAt = -1;
    void HashTotal(uint64_t bytes) override { total = bytes; }
    ResultCode Hashed(uint32_t bytes) override {
      hashed += bytes;
      // calls is raised before the comparison, so stopAt 1 cancels at the first piece, while -1
      // never matches.
      return ++calls == stopAt ? Cancelled : Ok;
    }
  };
  AuthenticityChecker checker(builtInIsDev_ ? BuiltInMasterKey() : devKey_);
  AuthenticitySummary summary;
  Counting all;
  EXPECT_EQ(Ok, checker.Check(Target(path, position), &all, &summary));
  // The record's position is also the number of bytes before it, so announced and hashed totals
  // must both equal it.
  EXPECT_EQ(position, all.total);
  EXPECT_EQ(position, all.hashed);
  // With a single piece the stop after the first call below would prove nothing.
  EXPECT_GT(all.calls, 1);
  EXPECT_EQ(1u, summary.verified);
  EXPECT_STREQ(kSignerName, summary.signerName);

  Counting stopped;
  stopped.stopAt = 1;
  // The same checker and summary as before: verified has to fall from 1 back to 0 when the check
  // is cancelled.
  EXPECT_EQ(Cancelled, checker.Check(Target(path, position), &stopped, &summary));
  EXPECT_EQ(1, stopped.calls);
  EXPECT_EQ(0u, summary.verified);
}

// The record holds local time; the summary holds UTC.
TEST_F(ArchiveAuthenticity, SigningTimeIsConvertedFromLocalTime) {
  const std::string path = Pack("signed.tka", kDigestSha512, "signer.crt").front();
  PutRecord(path, kDigestSha512, Payload(path, EVP_sha512(), 64));
  const char* saved = getenv("TZ");
  // Copied into a string because setenv may invalidate the text that getenv returned.
  const std::string savedZone = saved != nullptr ? saved : "";
  uint64_t times[2];
  // The sign in a TZ value runs against common usage: "XYZ-3" is ahead of UTC. The record's 12:30
  // is then 09:30 UTC, so the second time is the smaller one by three hours.
  const char* zones[2] = {"UTC0", "XYZ-3"};  // 3 hours east of UTC
  for (int i = 0; i < 2; ++i) {
    setenv("TZ", zones[i], 1);
    tzset();
    ListOutcome outcome = ListArchive(path, devSettings_);
    // An EXPECT and not an ASSERT: leaving the test here would skip the code that restores the
    // process's time zone for the tests after it.
    EXPECT_EQ(Ok, outcome.code);
    times[i] = FileTimeValue(outcome.info.authenticity.signedTime);
  }
  if (saved != nullptr) {
    setenv("TZ", savedZone.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
  EXPECT_EQ(times[0] - times[1], 3ull * 3600 * 10000000);
  // 2024-06-15 12:30:00 UTC
  EXPECT_EQ(133629282000000000ull, times[0]);
}

// Exercises the upper limit of the name, one character below the length that
// RefusesWhatACertificateCannotHold expects to be turned down.
TEST_F(ArchiveAuthenticity, LongestSignerNameFits) {
  const std::string name(kMaxSignerNameLength, 'N');
  std::string error;
  ASSERT_TRUE(CertifySigner(kDevMasterKey, Path("signer.pub"), name, Path("long.crt"), &error)) << error;
  written_.push_back(Path("long.crt"));
  ListOutcome outcome = ListArchive(Pack("long.tka", kDigestMd5, "long.crt").front(), devSettings_);
  EXPECT_EQ(Ok, outcome.code) << ResultCodeName(outcome.code);
  EXPECT_EQ(name, outcome.info.authenticity.signerName);
}

// With encrypted headers the record is a u16 length L and L encrypted bytes, opened with the password
// that opened the other headers.
TEST_F(ArchiveAuthenticity, EncryptedRecord) {
  std::unique_ptr<HeaderEncryptor> encryptor = MakeHeaderEncryptor(kHeaderPassword);
  const std::string path = Pack("hidden.tka", kDigestSha256, "signer.crt", 0, encryptor.get()).front();
  ListOutcome outcome = ListArchive(path, devSettings_);
  // Has to hold for the rest to make sense, since recordPosition from this outcome places the
  // replacement records below.
  ASSERT_EQ(Ok, outcome.code) << ResultCodeName(outcome.code);
  EXPECT_EQ(1u, outcome.info.headersEncrypted);
  EXPECT_EQ(1u, outcome.info.authenticity.verified);
  EXPECT_STREQ(kSignerName, outcome.info.authenticity.signerName);
  FlipByte(path, 70000);
  EXPECT_EQ(AuthenticityFailed, ListArchive(path, devSettings_).code);
  FlipByte(path, 70000);

  // Records padded to L bytes: up to 4096 are read, longer ones are refused.
  const std::vector<uint8_t> original = ReadBytes(path);
  const uint64_t position = outcome.recordPosition;
  // The length field counts only the encrypted bytes and not itself, which is why the tail starts
  // at position + 2 + storedLength.
  const size_t storedLength = GetLe16(original.data() + position);
  ASSERT_GE(storedLength, kAuthenticityRecordSize);
  const std::vector<uint8_t> tail(original.begin() + position + 2 + storedLength, original.end());
  std::vector<uint8_t> signature;
  std::string error;
  // The position is passed explicitly because counting back from the end would use the plain
  // record's size.
  const std::vector<uint8_t> payload = Payload(path, EVP_sha256(), 32, position);
  ASSERT_TRUE(SignRawData(Path("signer.key"), payload.data(), payload.size(), &signature, &error)) << error;
  const std::vector<uint8_t> record = AuthenticityRecordBytes(kDigestSha256, ReadBytes(Path("signer.crt")), signature);
  for (size_t length : {size_t{4096}, size_t{4104}}) {
    SCOPED_TRACE(length);
    std::vector<uint8_t> plain = record;
    // Padding changes only what lies in the record, behind the hashed bytes, so the same signed
    // payload fits both lengths.
    plain.resize(length, 0);
    std::vector<uint8_t> file(original.begin(), original.begin() + position);
    const std::vector<uint8_t> stored = encryptor->Encrypt(plain);
    // Confirms that encrypting kept the length, so the reader really meets 4096 and 4104 in the
    // length field.
    ASSERT_EQ(length, GetLe16(stored.data()));
    file.insert(file.end(), stored.begin(), stored.end());
    file.insert(file.end(), tail.begin(), tail.end());
    ReplaceFile(path, file);
    EXPECT_EQ(length <= 4096 ? Ok : AuthenticityMalformed, ListArchive(path, devSettings_).code);
  }

  // Shorter than a record: refused before anything is decrypted.
  std::vector<uint8_t> file(original.begin(), original.begin() + position);
  file.push_back(0x07);
  file.push_back(0x02);  // 519
  // The two bytes before are the length, low byte first: 0x0207 is 519. The filler is no encrypted
  // record, and as many bytes follow as the length promises, so only the length can be the reason
  // for refusing.
  file.resize(file.size() + 519, 0x33);
  ReplaceFile(path, file);
  AuthenticityChecker checker(devKey_);
  AuthenticitySummary summary;
  EXPECT_EQ(AuthenticityMalformed, checker.Check(Target(path, position, true, kHeaderPassword), nullptr, &summary));
}

// A private key is a secret: nobody but its owner may read it, even where it replaces an open file.
TEST_F(ArchiveAuthenticity, PrivateKeysAreReadableByTheirOwnerOnly) {
  const std::string key = Path("fresh.key");
  FileHandle old = FileOpen(key.c_str(), "wb");
  ASSERT_NE(InvalidFile(), old);
  FileClose(old);
  written_.push_back(key);
  written_.push_back(Path("fresh.pub"));
  std::string posix = key;
  for (char& c : posix) {
    if (c == '\\') c = '/';
  }
  // The file already exists and is readable by everybody. Opening an existing file keeps its
  // permissions, so this is the case where a mode given only at creation would have no effect.
  ASSERT_EQ(0, chmod(posix.c_str(), 0644));
  std::string error;
  ASSERT_TRUE(GenerateKeyPair(key, Path("fresh.pub"), &error)) << error;
  struct stat status;
  ASSERT_EQ(0, stat(posix.c_str(), &status));
  // The mask removes the file type bits and leaves the permissions.
  EXPECT_EQ(0600u, status.st_mode & 0777u);
}

// Needs no key files, so it runs without the fixture. The names given do not exist, and the error
// text shows that the overlong signer name is refused before the keys are read. The last two calls
// pass digest selectors outside the known ones.
TEST(PackerSigning, RefusesWhatACertificateCannotHold) {
  std::string error;
  EXPECT_FALSE(CertifySigner("nowhere.key", "nowhere.pub", std::string(kMaxSignerNameLength + 1, 'n'), "x.crt", &error));
  EXPECT_NE(std::string::npos, error.find("signer name"));
  EXPECT_FALSE(CertifySigner("nowhere.key", "nowhere.pub", "", "x.crt", &error));
  EXPECT_EQ(nullptr, MakeCertificateSigner("nowhere.key", "nowhere.crt", 3, &error));
  EXPECT_EQ(nullptr, MakeCertificateSigner("nowhere.key", "nowhere.crt", 0, &error));
}

}  // namespace
}  // namespace tka

#endif  // TKA_HAVE_OPENSSL
