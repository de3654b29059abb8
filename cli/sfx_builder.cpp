/*
 * Puts together everything that precedes the archive in a self-extractor. Build loads the stub and
 * the language file whole, brings the texts to Windows-1252, fills an SfxConfig from the command
 * line and lays out stub, zero padding and configuration block in one buffer. A failing step
 * stores its message through Fail and ends the build with false. The result counts only when Build
 * returns true, because its last check runs on the buffer already filled.
 */
#include "cli/sfx_builder.h"

#include <string.h>

#include "archive/file_entry.h"
#include "archive/sfx_config.h"
#include "cli/console.h"
#include "platform/file.h"
#include "platform/path.h"
#include "platform/text.h"

namespace tka {

namespace {

// Succeeds only when the whole file has been read; an empty file gives an empty vector and true.
// Sizes of 1 GiB and more are refused, so the casts to size_t and uint32_t lose nothing. After a
// failure the vector may hold part of the file.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* bytes) {
  FileHandle file = FileOpen(path.c_str(), "rb");
  if (file == InvalidFile()) return false;
  const int64_t size = FileSize(file);
  bool ok = size >= 0 && size < (1 << 30);
  if (ok) {
    bytes->resize(static_cast<size_t>(size));
    size_t done = 0;
    while (ok && done < bytes->size()) {
      // A read may return fewer bytes than asked for, so the loop continues from done. Zero bytes
      // before the expected end, as when the file has shrunk meanwhile, counts as failure instead
      // of looping forever.
      const uint32_t got = FileRead(file, bytes->data() + done, static_cast<uint32_t>(bytes->size() - done));
      ok = got != 0 && got != kReadFailed;
      // kReadFailed is a marker and not a count, so done advances only after a good read.
      done += ok ? got : 0;
    }
  }
  FileClose(file);
  return ok;
}

// The result ends with a backslash, so callers can append a relative name directly. It is empty
// when the program's path cannot be had.
std::string ToolFolder() {
  char path[kPathSize];
  if (!GetProgramPath(path, sizeof path)) return std::string();
  CopyFolderPart(path, path, sizeof path);
  AddBackslash(path);
  return path;
}

// Checks that each lead byte is followed by as many continuation bytes as it announces. This tells
// UTF-8 from Windows-1252: an accented letter stored as 0xE9 before "a" asks for two continuation
// bytes, "a" is none, and the text counts as not UTF-8. Empty and plain ASCII texts pass.
bool IsUtf8(const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    const uint8_t c = static_cast<uint8_t>(text[i]);
    // The value 4 marks a byte that cannot begin a character: a stray continuation byte (0x80 to
    // 0xBF) or 0xF8 and above.
    const size_t more = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : 4;
    // A sequence cut off by the end of the text fails here, before the loop below could read past
    // it: a final 0xC3 has 1 byte left and more is 1.
    if (more == 4 || text.size() - i <= more) return false;
    for (size_t k = 1; k <= more; ++k) {
      if ((static_cast<uint8_t>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    i += more + 1;
  }
  return true;
}

}  // namespace

std::string SfxBuilder::DefaultStub() {
  const std::string folder = ToolFolder();
  if (folder.empty()) return std::string();
  // The order is the precedence: a stub beside the tool wins over those in the sibling folders.
  for (const char* candidate : {"tkasfx.exe", "..\\win32\\tkasfx.exe", "..\\win64\\tkasfx.exe"}) {
    const std::string path = folder + candidate;
    if (FileExists(path.c_str()) && !IsDirectory(path.c_str())) return path;
  }
  return std::string();
}

std::string SfxBuilder::LanguageFile(const std::string& name) {
  const std::string folder = ToolFolder();
  for (const char* up : {"", "..\\", "..\\..\\"}) {
    const std::string path = folder + up + "lang\\" + name + ".lng";
    if (FileExists(path.c_str())) return path;
  }
  return std::string();
}

bool SfxBuilder::LanguageToAnsi(const std::vector<uint8_t>& file, std::string* ansi) {
  std::string text(file.begin(), file.end());
  const bool bom = text.compare(0, 3, "\xEF\xBB\xBF") == 0;
  if (bom) text.erase(0, 3);
  // A byte order mark settles that the text is UTF-8, so only files without one are examined.
  if (!bom && !IsUtf8(text)) {
    *ansi = text;
    return true;
  }
  // UTF-8 text holds no NUL but at its end; the converter works on terminated texts.
  if (text.find('\0') != std::string::npos) return false;
  // No Windows-1252 character takes more bytes than its UTF-8 form, so the input's length plus the
  // terminator is enough room.
  std::vector<char> out(text.size() + 1);
  if (!Utf8ToAnsi(text.c_str(), out.data(), out.size())) return false;
  *ansi = out.data();
  return true;
}

// Copies one option's text into a fixed field of the configuration. The field must have room for
// limit + 1 bytes, since a text of exactly limit bytes is still followed by its terminator. The
// limit applies to the converted text: an umlaut typed as two UTF-8 bytes counts as one.
bool SfxBuilder::Setting(const std::string& name, const std::string& text, char* field, uint32_t limit) {
  std::string ansi;
  if (!Console::ToAnsi(text, &ansi)) return Fail(name + ": has characters that Windows-1252 cannot hold");
  // An embedded NUL is refused because a reader of the terminated field would see the text end
  // there.
  if (ansi.size() > limit || ansi.find('\0') != std::string::npos) {
    return Fail(name + ": at most " + std::to_string(limit) + " bytes");
  }
  memcpy(field, ansi.data(), ansi.size());
  field[ansi.size()] = 0;
  return true;
}

bool SfxBuilder::Build(std::vector<uint8_t>* leadingData) {
  std::string stubPath;
  if (!Console::ToPath(line_.sfxStub, &stubPath)) return Fail("the stub's name has characters Windows-1252 lacks");
  if (stubPath.empty()) {
    stubPath = DefaultStub();
    if (stubPath.empty()) {
      return Fail("no stub tkasfx.exe beside the tool nor in ../win32/ or ../win64/ from it; name one with --sfx=STUB");
    }
  }
  std::vector<uint8_t> stub;
  if (!ReadWholeFile(stubPath, &stub)) return Fail("cannot read the stub " + Console::FromPath(stubPath));
  if (stub.size() < 2 || stub[0] != 'M' || stub[1] != 'Z') return Fail(Console::FromPath(stubPath) + " is not a Windows program");

  const std::string language = line_.sfxLanguage.empty() ? "en" : line_.sfxLanguage;
  std::string languagePath;
  if (!Console::ToPath(language, &languagePath)) return Fail("the language file's name has characters Windows-1252 lacks");
  // Only the exact names "de" and "en" are looked up in the lang folders; anything else is a path
  // as typed, so "./de" names a file in the current folder.
  if (language == "de" || language == "en") {
    languagePath = LanguageFile(language);
    if (languagePath.empty()) return Fail("no lang/" + language + ".lng beside the tool or above it");
  }
  std::vector<uint8_t> languageFile;
  if (!ReadWholeFile(languagePath, &languageFile)) return Fail("cannot read the language file " + Console::FromPath(languagePath));
  std::string text;
  if (!LanguageToAnsi(languageFile, &text)) {
    return Fail(Console::FromPath(languagePath) + ": has characters that Windows-1252 cannot hold");
  }
  if (text.empty() || text.size() > kSfxMaxLanguageText) {
    return Fail(Console::FromPath(languagePath) + ": the language text must hold 1 to 65535 bytes, not " +
                std::to_string(text.size()));
  }

  SfxConfig config;
  // Clears the unused tails of the text fields too, so no leftover stack bytes remain in the
  // structure.
  memset(&config, 0, sizeof config);
  config.mode = line_.sfxMode;
  config.noticeStyle = line_.sfxNoticeStyle;
  config.overwriteWithoutAsking = line_.sfxOverwrite ? 1 : 0;
  config.unattended = line_.sfxUnattended ? 1 : 0;
  // The chain stops at the first setting that fails, so Error() names that one.
  if (!Setting("--title", line_.sfxTitle, config.noticeTitle, kSfxTextLimit) ||
      !Setting("--notice", line_.sfxNotice, config.noticeText, kSfxNoticeLimit) ||
      !Setting("--about", line_.sfxAbout, config.aboutText, kSfxTextLimit) ||
      !Setting("--dest", line_.sfxDestination, config.destination, kSfxTextLimit) ||
      !Setting("--run", line_.sfxRun, config.runCommand, kSfxTextLimit) ||
      !Setting("--alt-command", line_.sfxAltCommand, config.altCommand, kSfxTextLimit)) {
    return false;
  }

  // The block starts right after the stub, but never before kSfxSearchStart, where the search for
  // it begins. A shorter stub leaves a gap between the two.
  const size_t blockStart = stub.size() > kSfxSearchStart ? stub.size() : static_cast<size_t>(kSfxSearchStart);
  const uint32_t textLength = static_cast<uint32_t>(text.size());
  const size_t blockSize = SfxConfigBlockSize(textLength, config);
  // Readers look for the archive header only within the first 256 KiB.
  const size_t archiveLimit = kScanLimit - kArchiveHeaderSize;
  // The archive follows the block directly, so this sum is the archive's offset. Landing exactly
  // on the limit is allowed: the whole header still fits into the scanned range.
  if (blockStart + blockSize > archiveLimit) {
    return Fail("the stub (" + std::to_string(stub.size()) + " bytes), the language text and the settings (" +
                std::to_string(blockSize) + " bytes) leave no room: the archive must start within the first " +
                std::to_string(archiveLimit) + " bytes");
  }
  // Filling with zeros also makes the padding between a short stub and the block.
  leadingData->assign(blockStart + blockSize, 0);
  memcpy(leadingData->data(), stub.data(), stub.size());
  WriteSfxConfigBlock(text.data(), textLength, config, leadingData->data() + blockStart, blockSize);
  // A stub that already carries a block (an existing self-extractor) would have its own found first.
  uint32_t found = 0;
  // Searches the finished bytes from the same start as above. The first hit must be the block just
  // written; its offset counts from kSfxSearchStart, hence the subtraction in the comparison.
  const int64_t first = FindSfxConfigHeader(leadingData->data() + kSfxSearchStart,
                                            leadingData->size() - kSfxSearchStart, &found);
  if (first != static_cast<int64_t>(blockStart - kSfxSearchStart)) {
    return Fail(Console::FromPath(stubPath) + " holds a configuration block already: give a plain stub");
  }
  return true;
}

}  // namespace tka
