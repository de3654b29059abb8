// NameSelection: which entries (or which found files, for tka a) the patterns of a command line select.
//
// The rules, the same for every command:
// - A pattern is a name with the wildcards '*' (any run of characters within one name) and '?' (one
//   character); "*" and "*.*" match every name, with or without a dot. '/' and '\' both separate names.
// - A pattern without a separator is matched against the name of each entry at any depth: "*.txt"
//   selects docs\a.txt as well as a.txt, "a.txt" selects every a.txt.
// - A pattern with a separator is matched from the top of the archive: "docs/*.txt" selects docs\a.txt,
//   not docs\old\b.txt and not other\docs\c.txt. A leading "./" or "/" is dropped.
// - A pattern that selects a folder selects everything below it.
// - Names are compared as Windows compares them: without regard to case (Windows-1252 letters included).
// - An entry is selected when an include pattern selects it (or none was given) and no exclude pattern
//   (-x) does. "@FILE" stands for the patterns in FILE, one per line (UTF-8; empty lines and lines that
//   begin with '#' are skipped).
#ifndef TKA_CLI_SELECTION_H
#define TKA_CLI_SELECTION_H

#include <stddef.h>

#include <string>
#include <vector>

namespace tka {

class NameSelection {
 public:
  // Patterns as typed (UTF-8), "@FILE" read here. False with a message when a list file cannot be read
  // or a pattern has characters that Windows-1252 cannot hold.
  bool SetIncludes(const std::vector<std::string>& typed, std::string* error);
  bool SetExcludes(const std::vector<std::string>& typed, std::string* error);

  // Whether there is anything to decide: without patterns every entry is selected.
  bool SelectsAll() const { return includes_.empty() && excludes_.empty(); }
  // Whether an entry name (ANSI, either separator; a folder may end with one) is selected. Marks the
  // include patterns that selected it.
  bool Selects(const std::string& ansiName);
  // The include patterns as typed that have selected nothing so far.
  std::vector<std::string> Unmatched() const;

  // Arguments with each "@FILE" replaced by the lines of FILE (for tka a's paths). False with a message
  // when a list file cannot be read.
  static bool ExpandListFiles(const std::vector<std::string>& typed, std::vector<std::string>* out,
                              std::string* error);

  // The matching of one name against one wildcard pattern, both upper-cased, without separators.
  static bool WildcardMatches(const char* name, const char* pattern);

 private:
  struct Pattern {
    std::string typed;
    std::vector<std::string> parts;  // upper-cased, ANSI
    bool anchored = false;           // had a separator: matched from the top
    bool matched = false;
  };
  static bool Expand(const std::vector<std::string>& typed, std::vector<Pattern>* out, std::string* error);
  static bool Matches(const Pattern& pattern, const std::vector<std::string>& parts);

  std::vector<Pattern> includes_;
  std::vector<Pattern> excludes_;
};

}  // namespace tka

#endif
