// ReadCommand: `tka l`, `tka t` and `tka x`, driven through the archive object and its callbacks.
#ifndef TKA_CLI_READ_COMMAND_H
#define TKA_CLI_READ_COMMAND_H

#include <stdint.h>

#include <string>
#include <vector>

#include "archive/tka_archive.h"
#include "cli/command_line.h"
#include "cli/console.h"
#include "cli/passwords.h"
#include "cli/selection.h"
#include "cli/unix_meta.h"

namespace tka {

class ReadCommand {
 public:
  explicit ReadCommand(const CommandLine& line) : line_(line) { unixRecords_.Attach(&archive_); }
  ~ReadCommand() { Passwords::Wipe(&typedHeader_); }
  // The run's ResultCode (0 on success); a failure is reported on stderr.
  ResultCode Run();
  // Warnings of a run that otherwise succeeded (printed on stderr): an archive that ends early, a
  // missing volume, patterns that matched nothing, files skipped. tka then exits with 1.
  int Warnings() const { return warnings_; }

 private:
  ResultCode RunList();
  ResultCode ListInDetail(EntryList* entries, const ArchiveInfo& info, ResultCode code, bool walkEndedEarly);
  ResultCode RunTest();
  ResultCode RunExtract();
  ResultCode CheckSignature();
  void InstallCallbacks();
  ResultCode Report(ResultCode code);
  void Warn(const std::string& text);
  void WarnAboutTheWalk(const char* what);
  int AnswerPassword(bool header, const char* previous, char* answer, const char* fileName);

  static bool SelectEntry(void* user, const char* name);
  bool MakeStreamFolder(std::string* folder);
  bool CopyToStdout(const char* path);
  void WarnAboutUnmatched();
  static int OnTotals(void* user, uint32_t totalLow, uint32_t totalHigh, uint32_t mode);
  static int OnEntryStart(void* user, const char* name, const char* outputPath);
  static int OnFilePassword(void* user, const char* previous, char* answer, const char* fileName);
  static int OnArchivePassword(void* user, const char* previous, char* answer, const char* fileName);
  static int OnProgress(void* user, uint32_t percent, uint32_t bytes);
  static std::string SizeAndTime(const FindData& data);
  bool RenameIncoming(FindData* existing);
  static int OnOverwrite(void* user, const FindData* existing, const FindData* incoming);
  static int OnNextVolume(void* user, char* path, uint32_t zero, uint32_t medium, uint32_t medium2);
  static int OnEntryDone(void* user, const char* name, const char* outputPath, uint32_t operation,
                         uint32_t unpackedLow, uint32_t unpackedHigh, uint32_t packedLow, uint32_t packedHigh,
                         ResultCode result);

  const CommandLine& line_;
  TkaArchive archive_;
  UnixRecords unixRecords_;  // what archive_ reads of the entries' Unix modes and links
  UnixRestorer restorer_;    // x: modes, links and folder times after the core's writes
  ProgressBar progress_;
  bool interactive_ = false;
  bool replaceAll_ = false;
  Passwords passwords_;
  bool passwordRefused_ = false;   // asked for a password with nobody to ask
  bool givenWasWrong_[2] = {false, false};  // the given file [0] / header [1] password was asked for again
  int repeated_[2] = {0, 0};
  std::string typedHeader_;  // the last header password typed on the terminal, ANSI
  bool reported_ = false;  // the failure was already printed
  bool skipping_ = false;  // the entry in progress was answered Skip
  uint64_t skipped_ = 0;
  std::string archivePath_;  // the archive's path, ANSI
  std::string missingVolume_;
  std::string currentEntry_;  // ANSI, without the leading backslash
  std::string currentOutput_;  // its output path, ANSI
  std::string existingMode_;
  std::string streamFolder_;  // -so: where each file is put before it is copied out
  bool streamFailed_ = false;   // --existing; "skip" after "none" at the prompt
  std::string failedEntry_;
  std::string failedReason_;  // why failedEntry_ could not be placed, when the reader said
  bool entryOpen_ = false;  // between OnEntryStart and OnEntryDone of a file
  uint64_t filesDone_ = 0;
  uint64_t foldersDone_ = 0;
  uint64_t bytesDone_ = 0;
  int warnings_ = 0;
  NameSelection selection_;  // the patterns and -x exclusions given
};

}  // namespace tka

#endif
