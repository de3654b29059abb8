// Hand-assembled TKA archives for the reader's tests: blocks with correct header checksums, written
// byte by byte from the format's tables (independently of the packer), and a scratch folder per test.
#ifndef TKA_TESTS_ARCHIVE_BUILDER_H
#define TKA_TESTS_ARCHIVE_BUILDER_H

#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "platform/crc32.h"
#include "platform/file.h"
#include "platform/path.h"
#include "platform/text.h"

namespace tka_test {

// Bytes that do not compress, the same for the same seed.
inline std::string Noise(size_t size, uint32_t seed) {
  std::string out(size, 0);
  for (size_t i = 0; i < size; ++i) {
    seed = seed * 1103515245u + 12345u;
    // Bits 23 to 30 of the generator become the byte; the low bits of such a generator repeat
    // after short cycles and would give a pattern.
    out[i] = static_cast<char>(seed >> 23);
  }
  return out;
}

inline uint32_t DataCrc(const std::string& data) {
  // The running value starts at all ones, and no final step is applied here to what crc32Update
  // returns.
  return tka::crc32Update(0xFFFFFFFFu, data.data(), data.size());
}

// Only name and data need setting for a plain stored file; FileHeaderBlock derives the checksum
// and both sizes from data unless the matching Given switch is on.
struct FileSpec {
  std::string name;
  std::string data;          // stored (method 0) bytes
  uint32_t flags = 0;
  uint32_t method = 0;
  uint32_t filterHeader = 0;  // non-zero: the packed data starts with a filter header
  uint32_t version = 20;
  uint32_t attributes = 0x20;
  uint32_t dosTime = 0x5A8B6000;  // 2025-04-11 12:00:00
  // A separate switch, because 0 is itself a value a test may want to put into the header.
  bool crcGiven = false;
  uint32_t crc = 0;
  bool sizesGiven = false;
  uint64_t packedSize = 0;
  uint64_t unpackedSize = 0;
  std::string extras;         // whole extra-record blocks placed after the header (set HasExtras yourself)
  std::string comment;        // whole comment block placed after the extras (set HasComment yourself)
};

class ArchiveBuilder {
 public:
  // The archive so far, in call order; the chained calls append here through Raw, and WriteTo
  // saves it unchanged.
  std::string bytes;

  // Low byte first, whatever the host's byte order: 0x1234 gives 34 12. Bits above 16 are dropped.
  static void Put16(std::string& s, uint32_t v) {
    s.push_back(static_cast<char>(v));
    s.push_back(static_cast<char>(v >> 8));
  }
  static void Put32(std::string& s, uint32_t v) {
    Put16(s, v & 0xFFFF);
    Put16(s, v >> 16);
  }
  static void Put64(std::string& s, uint64_t v) {
    Put32(s, static_cast<uint32_t>(v));
    Put32(s, static_cast<uint32_t>(v >> 32));
  }

  // One block header with its body (the bytes after the 7-byte header); size and checksum filled in.
  static std::string Block(char type, uint32_t flags, const std::string& body) {
    std::string h;
    // Placeholder for the checksum, which can be computed only once the rest of the block is in
    // place.
    Put16(h, 0);
    h.push_back(type);
    Put16(h, flags);
    // The size counts the 7 header bytes too, and 16 bits hold it only for bodies up to 65528
    // bytes.
    Put16(h, static_cast<uint32_t>(7 + body.size()));
    h += body;
    // The sum skips its own two bytes and keeps the low 16 bits of the CRC. For End() it covers
    // five bytes: 'S', 00 00 for the flags and 07 00 for the size.
    uint16_t crc = static_cast<uint16_t>(tka::crc32Update(0xFFFFFFFFu, h.data() + 2, h.size() - 2));
    h[0] = static_cast<char>(crc);
    h[1] = static_cast<char>(crc >> 8);
    return h;
  }

  static std::string ArchiveHeaderBlock(uint32_t flags) {
    std::string body = "-tka-";
    body.push_back(0x0B);
    body.append(12, '\0');
    return Block('R', flags, body);
  }

  static std::string CommentBlock(const std::string& text, uint32_t flags = 0) {
    return Block('C', flags, std::string(6, '\0') + text);
  }

  static std::string ExtraBlock(const char* tag, const std::string& content, uint32_t flags = 0) {
    // Exactly four tag bytes are copied without looking for a terminator, so tag must point to at
    // least four.
    return Block('I', flags, std::string(tag, 4) + content);
  }

  static std::string PhtkBlock(uint64_t creation, uint64_t access, uint64_t write, uint32_t flags = 0) {
    std::string c;
    Put64(c, creation);
    Put64(c, access);
    Put64(c, write);
    return ExtraBlock("PHTK", c, flags);
  }

  // Builds the header alone; File appends the data. With a name of 5 bytes the block takes 40
  // bytes, or 48 when the high size halves are present.
  static std::string FileHeaderBlock(const FileSpec& f) {
    // Given sizes change only what the header claims, not the data that follows, so a few bytes
    // can pose as a file of several gigabytes.
    uint64_t packed = f.sizesGiven ? f.packedSize : f.data.size();
    uint64_t unpacked = f.sizesGiven ? f.unpackedSize : f.data.size();
    uint32_t flags = f.flags;
    // The flag and the two extra fields must go together, since they shift the name. A size of
    // 0x100000005 sets 0x80 and is split into low 5 and high 1; setting 0x80 by hand on a small
    // file writes zero high halves.
    bool large = (flags & 0x80) != 0 || (packed >> 32) != 0 || (unpacked >> 32) != 0;
    if (large) flags |= 0x80;
    std::string body;
    // One byte is stored, so only the low 8 bits of filterHeader count. The trailing numbers are
    // offsets from the start of the block.
    body.push_back(static_cast<char>(f.filterHeader));  // 7
    body.append(2, '\0');    // 8
    body.push_back(20);      // 10: info byte
    body.push_back(static_cast<char>(f.version));
    body.push_back(static_cast<char>(f.method));
    Put32(body, f.crcGiven ? f.crc : DataCrc(f.data));
    Put32(body, f.attributes);
    Put32(body, f.dosTime);
    Put32(body, static_cast<uint32_t>(packed));
    Put32(body, static_cast<uint32_t>(unpacked));
    if (large) {
      Put32(body, static_cast<uint32_t>(packed >> 32));
      Put32(body, static_cast<uint32_t>(unpacked >> 32));
    }
    Put16(body, static_cast<uint32_t>(f.name.size()));
    body += f.name;
    return Block('D', flags, body);
  }

  ArchiveBuilder& Raw(const std::string& s) {
    bytes += s;
    return *this;
  }
  ArchiveBuilder& Archive(uint32_t flags = 0) { return Raw(ArchiveHeaderBlock(flags)); }
  // Extras, comment and data lie outside the header block, so its size and checksum do not cover
  // them.
  ArchiveBuilder& File(const FileSpec& f) { return Raw(FileHeaderBlock(f) + f.extras + f.comment + f.data); }
  ArchiveBuilder& File(const std::string& name, const std::string& data, uint32_t flags = 0) {
    FileSpec f;
    f.name = name;
    f.data = data;
    f.flags = flags;
    return File(f);
  }
  ArchiveBuilder& Folder(const std::string& name, uint32_t attributes = 0x10, uint32_t flags = 0,
                         const std::string& trailer = "") {
    std::string body;
    Put32(body, attributes);
    Put16(body, static_cast<uint32_t>(name.size()));
    body += name;
    // The trailer follows the finished block and is not counted in its size or checksum.
    return Raw(Block('V', flags, body) + trailer);
  }
  ArchiveBuilder& Span(uint64_t countA, uint64_t countB, uint32_t value) {
    std::string body(5, '\0');
    Put32(body, value);
    // countB precedes countA in the block, the reverse of the parameter order.
    Put64(body, countB);
    Put64(body, countA);
    Raw(Block('X', 0, body));
    // The payload follows the block and is built in memory in full: countA 1 and countB 3 give 512
    // + 6 = 518 bytes.
    return Raw(std::string(static_cast<size_t>(512 * countA + 2 * countB), 'x'));
  }
  ArchiveBuilder& End() { return Raw(Block('S', 0, "")); }

  bool WriteTo(const std::string& path) const { return WriteFile(path, bytes); }

  static bool WriteFile(const std::string& path, const std::string& data) {
    tka::FileHandle f = tka::FileOpen(path.c_str(), "wb");
    if (f == tka::InvalidFile()) return false;
    // Empty data skips the write and counts as success, leaving an empty file.
    bool ok = data.empty() || tka::FileWrite(f, data.data(), static_cast<uint32_t>(data.size())) == data.size();
    tka::FileClose(f);
    return ok;
  }
};

inline std::string ReadWholeFile(const std::string& path, bool* ok = nullptr) {
  std::string data;
  tka::FileHandle f = tka::FileOpen(path.c_str(), "rb");
  // Lets the caller tell a file that could not be opened from an empty one, as both return an
  // empty string.
  if (ok != nullptr) *ok = f != tka::InvalidFile();
  if (f == tka::InvalidFile()) return data;
  char buffer[65536];
  for (;;) {
    uint32_t got = tka::FileRead(f, buffer, sizeof(buffer));
    // The failure value must be caught before the append, which would otherwise take it for a
    // length.
    if (got == 0 || got == tka::kReadFailed) break;
    data.append(buffer, got);
  }
  tka::FileClose(f);
  return data;
}

// A fresh folder below the temporary folder, removed with everything in it at the end of the test.
class ScratchFolder {
 public:
  ScratchFolder() {
    char temp[tka::kPathSize];
    tka::GetTempFolder(temp, sizeof(temp));
    // Shared by all instances in the process and raised on every attempt, so a name already in use
    // is followed by a different one.
    static unsigned counter = 0;
    for (;;) {
      char name[tka::kPathSize];
      // No separator is added after the temporary folder, so temp has to end with one.
      tka::TextFormat(name, sizeof(name), "%stka-reader-%u-%u", temp, static_cast<unsigned>(Salt()), ++counter);
      if (!tka::FindFile(name, &found_) && tka::MakeDirectory(name)) {
        path_ = name;
        break;
      }
    }
  }
  ~ScratchFolder() { RemoveTree(path_); }
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "\\" + name; }

  // Deletes depth first: files, then subfolders by recursion, then the folder itself, which must
  // be empty by then.
  static void RemoveTree(const std::string& folder) {
    std::vector<std::string> files;
    std::vector<std::string> folders;
    // The callback captures nothing, so both lists reach it through the user pointer.
    struct Collect {
      std::vector<std::string>* files;
      std::vector<std::string>* folders;
    } collect = {&files, &folders};
    tka::ListFolder(
        folder.c_str(),
        [](void* user, const tka::FindData& entry) {
          Collect* c = static_cast<Collect*>(user);
          if (entry.attributes & tka::kAttrDirectory) {
            c->folders->push_back(entry.name);
          } else {
            c->files->push_back(entry.name);
          }
          return true;
        },
        &collect);
    // Deleting starts only after the listing has ended, so the enumeration never runs over a
    // folder that is changing.
    for (const std::string& f : files) {
      std::string p = folder + "\\" + f;
      // A read-only attribute set by a test would make Windows refuse the deletion.
      tka::ClearAttributes(p.c_str());
      tka::FileDelete(p.c_str());
    }
    for (const std::string& d : folders) RemoveTree(folder + "\\" + d);
    tka::ClearAttributes(folder.c_str());
    tka::RemoveFolder(folder.c_str());
  }

  // Names of everything below a folder, relative, folders with a trailing backslash, sorted.
  static void Collect(const std::string& folder, const std::string& prefix, std::vector<std::string>* out) {
    struct State {
      std::vector<std::string> names;
      std::vector<std::string> folders;
    } state;
    tka::ListFolder(
        folder.c_str(),
        [](void* user, const tka::FindData& entry) {
          State* s = static_cast<State*>(user);
          if (entry.attributes & tka::kAttrDirectory) {
            s->folders.push_back(entry.name);
          } else {
            s->names.push_back(entry.name);
          }
          return true;
        },
        &state);
    for (const std::string& n : state.names) out->push_back(prefix + n);
    // Each subfolder is followed directly by its contents: a.txt beside sub holding b.txt gives
    // a.txt, sub\, sub\b.txt. Results are appended, so out keeps what it already held.
    for (const std::string& d : state.folders) {
      out->push_back(prefix + d + "\\");
      Collect(folder + "\\" + d, prefix + d + "\\", out);
    }
  }

 private:
  static unsigned Salt() {
    tka::FileTime t = tka::CurrentUtcFileTime();
    // Folding both halves of the time together makes names differ between runs, while the counter
    // separates folders within one run.
    return t.low ^ t.high;
  }
  tka::FindData found_;
  std::string path_;
};

}  // namespace tka_test

#endif
