// Checks the PPM model against an independent implementation through one-entry ZIP archives of method 98
// (the same model, variant I revision 1, with the coder published beside it):
//   ppm_zip_check decode ARCHIVE.zip OUT [DATA]
//                                            decodes the entry with our model; the end marker must follow.
//                                            DATA receives the entry's coded bytes.
//   ppm_zip_check encode IN ORDER MIB ARCHIVE.zip
//                                            writes IN as such an entry, coded by our model
// The entry data: two little-endian property bytes (order - 1 in bits 0-3, memory MiB - 1 in bits 4-11,
// restoration method in bits 12-15), then the range-coded symbols, the end marker and the flush.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "codec/ppm_model.h"
#include "packer/ppm_symbol_encoder.h"
#include "platform/crc32.h"
#include "tests/ppm_reference_coder.h"

namespace {

const uint32_t kMethodPpm = 98;

// Appends to out rather than replacing its contents, so callers pass an empty vector.
bool ReadFile(const char* path, std::vector<uint8_t>* out) {
  FILE* f = fopen(path, "rb");
  if (f == nullptr) return false;
  uint8_t buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof(buffer), f)) > 0) out->insert(out->end(), buffer, buffer + n);
  fclose(f);
  return true;
}

bool WriteFile(const char* path, const std::vector<uint8_t>& bytes) {
  FILE* f = fopen(path, "wb");
  if (f == nullptr) return false;
  const bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose comes first in the condition so that the file is closed even after a short write; its
  // result counts too, because buffered bytes may fail to reach the disk only then.
  return fclose(f) == 0 && ok;
}

// Reads n bytes, at most 4, as a little-endian number by starting from the highest byte: 62 00
// gives 0x0062, or 98. The caller must keep at + n within b.
uint32_t Get(const std::vector<uint8_t>& b, size_t at, int n) {
  uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | b[at + i];
  return v;
}

void Put(std::vector<uint8_t>* b, uint32_t v, int n) {
  for (int i = 0; i < n; ++i) b->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The initial value and the final inversion are both applied here, which gives the CRC-32 form
// that ZIP headers store.
uint32_t Crc(const std::vector<uint8_t>& data) {
  return tka::crc32Update(0xFFFFFFFFu, data.data(), data.size()) ^ 0xFFFFFFFFu;
}

// Returns the exit status 1, so callers can report and leave in one statement.
int Fail(const char* what) {
  fprintf(stderr, "ppm_zip_check: %s\n", what);
  return 1;
}

int Decode(const char* zipPath, const char* outPath, const char* dataPath) {
  std::vector<uint8_t> zip;
  if (!ReadFile(zipPath, &zip) || zip.size() < 22) return Fail("cannot read the archive");
  // The end record takes 22 bytes when it has no comment, so the search starts at the last
  // possible place and moves back over an archive comment.
  size_t end = zip.size() - 22;
  while (end > 0 && Get(zip, end, 4) != 0x06054b50u) --end;
  // The signature is tested again because the search also stops at offset 0 without a match.
  if (Get(zip, end, 4) != 0x06054b50u || Get(zip, end + 10, 2) != 1) return Fail("not a one-entry archive");
  const size_t cd = Get(zip, end + 16, 4);
  if (Get(zip, cd, 4) != 0x02014b50u) return Fail("no central directory");
  // The sizes and CRC come from the central directory, since a local header may hold zeros there
  // when a data descriptor follows the data.
  const uint32_t method = Get(zip, cd + 10, 2);
  const uint32_t crc = Get(zip, cd + 16, 4);
  const size_t packed = Get(zip, cd + 20, 4);
  const size_t unpacked = Get(zip, cd + 24, 4);
  const size_t local = Get(zip, cd + 42, 4);
  if (method != kMethodPpm) return Fail("the entry's method is not 98");
  // The name and extra lengths are read from the local header, as its extra field may differ from
  // the central one. With local = 0, a 5-byte name and no extra field, the data starts at 35.
  const size_t data = local + 30 + Get(zip, local + 26, 2) + Get(zip, local + 28, 2);
  if (data + packed > zip.size() || packed < 2) return Fail("entry data out of the archive");

  // For example, 0x00F7 gives order 7 + 1 = 8 and memory 15 + 1 = 16 MiB, with restoration 0.
  const uint32_t props = Get(zip, data, 2);
  const uint32_t order = (props & 15) + 1;
  const uint32_t memoryMiB = ((props >> 4) & 0xFF) + 1;
  const uint32_t restoration = props >> 12;
  printf("order %u, memory %u MiB, restoration %u, packed %zu, unpacked %zu\n", order, memoryMiB, restoration,
         packed, unpacked);
  if (restoration != 0) return Fail("only restoration by restart is ours");
  // The saved bytes include the two property bytes, and they are written before decoding, so they
  // are available even if decoding fails.
  if (dataPath != nullptr &&
      !WriteFile(dataPath, std::vector<uint8_t>(zip.begin() + data, zip.begin() + data + packed))) {
    return Fail("cannot write the entry data");
  }

  tka::PpmModel model;
  // The 8-bit field limits memory to 256 MiB, so the shift gives at most 2^28 and fits 32 bits.
  if (!model.Reserve(memoryMiB << 20)) return Fail("no memory for the model");
  model.Start(order);
  // The coder starts after the property bytes; the earlier check that packed is at least 2 keeps
  // this subtraction from wrapping.
  tka_test::ReferenceDecoder coder(zip.data() + data + 2, packed - 2);
  std::vector<uint8_t> out(unpacked);
  for (size_t i = 0; i < unpacked; ++i) {
    const int symbol = model.DecodeSymbol(coder);
    if (symbol < 0) {
      fprintf(stderr, "at byte %zu: %d\n", i, symbol);
      return Fail("the stream ended before its size");
    }
    out[i] = static_cast<uint8_t>(symbol);
  }
  // One more symbol is decoded past the known size, and it must be -1. For an empty entry it is
  // the first symbol read.
  const int marker = model.DecodeSymbol(coder);
  // The output is written before the CRC and marker checks, so it can be examined when either
  // fails.
  if (!WriteFile(outPath, out)) return Fail("cannot write the output");
  if (Crc(out) != crc) return Fail("CRC mismatch");
  if (marker != -1) return Fail("no end marker after the data");
  printf("decoded, CRC %08x, end marker found, %zu of %zu packed bytes read\n", crc, coder.Consumed(), packed - 2);
  return 0;
}

int Encode(const char* inPath, uint32_t order, uint32_t memoryMiB, const char* zipPath) {
  std::vector<uint8_t> in;
  if (!ReadFile(inPath, &in)) return Fail("cannot read the input");
  // These limits also keep order - 1 within 4 bits and memory - 1 within 8 bits. Text that atoi
  // turns into 0 is refused here, as are negative numbers, which become huge when cast to
  // unsigned.
  if (order < 2 || order > 16 || memoryMiB < 1 || memoryMiB > 256) return Fail("order 2-16, memory 1-256 MiB");
  std::vector<uint8_t> packed;
  const uint32_t props = (order - 1) | ((memoryMiB - 1) << 4);
  Put(&packed, props, 2);
  tka::PpmModel model;
  if (!model.Reserve(memoryMiB << 20)) return Fail("no memory for the model");
  model.Start(order);
  // The coder appends to packed, right behind the property bytes.
  tka_test::ReferenceEncoder coder(&packed);
  for (uint8_t byte : in) {
    if (!tka::EncodePpmSymbol(model, coder, byte)) return Fail("the model cannot code a byte");
  }
  // Symbol -1 is the end marker that Decode expects after the data. The flush must follow it and
  // precede the headers, which record packed.size().
  tka::EncodePpmSymbol(model, coder, -1);
  coder.Flush();

  std::string name = inPath;
  const size_t slash = name.find_last_of('/');
  if (slash != std::string::npos) name = name.substr(slash + 1);
  const uint32_t crc = Crc(in);
  std::vector<uint8_t> zip;
  // Writes the 26 bytes that the local and central headers share, from the version needed to the
  // extra length. With the 4-byte signature they make up the whole 30-byte fixed part of the local
  // header.
  auto common = [&](std::vector<uint8_t>* b) {
    Put(b, 63, 2);  // version needed
    Put(b, 0, 2);   // flags
    Put(b, kMethodPpm, 2);
    Put(b, 0, 2);  // time
    Put(b, 0x21, 2);  // date: 1980-01-01
    Put(b, crc, 4);
    Put(b, static_cast<uint32_t>(packed.size()), 4);
    Put(b, static_cast<uint32_t>(in.size()), 4);
    Put(b, static_cast<uint32_t>(name.size()), 2);
    Put(b, 0, 2);  // extra
  };
  Put(&zip, 0x04034b50u, 4);
  common(&zip);
  zip.insert(zip.end(), name.begin(), name.end());
  zip.insert(zip.end(), packed.begin(), packed.end());
  const uint32_t cd = static_cast<uint32_t>(zip.size());
  Put(&zip, 0x02014b50u, 4);
  Put(&zip, 63, 2);  // made by
  common(&zip);
  Put(&zip, 0, 2);  // comment
  Put(&zip, 0, 2);  // disk
  Put(&zip, 0, 2);  // internal attributes
  Put(&zip, 0, 4);  // external attributes
  // The only entry starts the archive, so its offset is 0.
  Put(&zip, 0, 4);  // local header offset
  zip.insert(zip.end(), name.begin(), name.end());
  const uint32_t cdSize = static_cast<uint32_t>(zip.size()) - cd;
  Put(&zip, 0x06054b50u, 4);
  // Covers two 2-byte fields at once, both disk numbers.
  Put(&zip, 0, 4);
  // The entry count is stored twice, for this disk and for the whole archive; Decode checks the
  // second.
  Put(&zip, 1, 2);
  Put(&zip, 1, 2);
  Put(&zip, cdSize, 4);
  Put(&zip, cd, 4);
  // With no archive comment the end record is exactly 22 bytes, so Decode finds it at its first
  // probe.
  Put(&zip, 0, 2);
  if (!WriteFile(zipPath, zip)) return Fail("cannot write the archive");
  printf("encoded %zu bytes into %zu\n", in.size(), packed.size());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if ((argc == 4 || argc == 5) && strcmp(argv[1], "decode") == 0) {
    return Decode(argv[2], argv[3], argc == 5 ? argv[4] : nullptr);
  }
  if (argc == 6 && strcmp(argv[1], "encode") == 0) {
    return Encode(argv[2], static_cast<uint32_t>(atoi(argv[3])), static_cast<uint32_t>(atoi(argv[4])), argv[5]);
  }
  fprintf(stderr, "usage: ppm_zip_check decode ARCHIVE.zip OUT [DATA] | encode IN ORDER MIB ARCHIVE.zip\n");
  return 2;
}
