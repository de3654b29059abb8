// Utf8Renamer: after an extraction on a system whose file names are UTF-8, gives the files and folders
// the reader created under their Windows-1252 names their UTF-8 names. Deepest paths go first, so every
// parent still has the name its children were created under; a UTF-8 item that already exists is merged
// into (folders) or replaced only when the user asked for replacing (files).
#ifndef TKA_CLI_UTF8_RENAMER_H
#define TKA_CLI_UTF8_RENAMER_H

#include <set>
#include <string>
#include <vector>

namespace tka {

class Utf8Renamer {
 public:
  // destination: the folder the reader extracted into, as it formed the output paths (ANSI text).
  Utf8Renamer(const std::string& destination, bool replaceExisting);

  // An output path the reader wrote (file or folder), as the reader formed it.
  void Add(const std::string& outputPath);
  // Renames what was added; notes about files kept go to Warnings().
  void Finish();
  const std::vector<std::string>& Warnings() const { return warnings_; }

 private:
  void Move(const std::string& from, const std::string& to);

  std::string destination_;  // with "/" separators and a trailing "/"
  bool replaceExisting_;
  std::set<std::string> relative_;  // components below the destination whose last part is not ASCII
  std::vector<std::string> warnings_;
};

}  // namespace tka

#endif
