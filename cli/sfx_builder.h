// SfxBuilder: the part of a self-extractor before its archive: the stub, padded with zeros to where the
// stub starts looking, and the configuration block with the language text and the 17 settings.
#ifndef TKA_CLI_SFX_BUILDER_H
#define TKA_CLI_SFX_BUILDER_H

#include <stdint.h>

#include <string>
#include <vector>

#include "cli/command_line.h"

namespace tka {

class SfxBuilder {
 public:
  explicit SfxBuilder(const CommandLine& line) : line_(line) {}
  // The bytes to write before the archive; false with a message in Error().
  bool Build(std::vector<uint8_t>* leadingData);
  const std::string& Error() const { return error_; }

  // The stub used without --sfx=STUB: tkasfx.exe beside the tool, else in ../win32/ or ../win64/ from it
  // (the build trees keep the tool and the stubs in sibling folders). Empty when there is none.
  static std::string DefaultStub();
  // lang/NAME.lng beside the tool, or one or two folders up (the source tree's lang/ from a build tree).
  static std::string LanguageFile(const std::string& name);
  // The language text as Windows-1252: UTF-8 files (with or without a byte order mark) are converted,
  // others are taken as they stand. False when a character has no Windows-1252 form.
  static bool LanguageToAnsi(const std::vector<uint8_t>& file, std::string* ansi);

 private:
  bool Fail(const std::string& message) {
    error_ = message;
    return false;
  }
  bool Setting(const std::string& name, const std::string& text, char* field, uint32_t limit);

  const CommandLine& line_;
  std::string error_;
};

}  // namespace tka

#endif
