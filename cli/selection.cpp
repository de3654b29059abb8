/*
 * Decides which entries a run works on, from include and exclude patterns given directly or
 * through "@" list files. SetIncludes and SetExcludes turn the typed text into upper-cased lists
 * of path names, and Selects splits each entry name the same way and compares them name by name,
 * so case and slash direction don't matter. Selects also marks the includes that matched, so
 * Unmatched means something only after the entries have gone through Selects.
 */
#include "cli/selection.h"

#include <stdio.h>
#include <string.h>

#include "cli/console.h"
#include "platform/file.h"
#include "platform/text.h"

namespace tka {

namespace {

// The names of a path, upper-cased; "." and empty names dropped.
std::vector<std::string> SplitUpper(const std::string& ansi) {
  std::vector<std::string> parts;
  std::string part;
  for (size_t i = 0; i <= ansi.size(); ++i) {
    // A made-up separator past the end flushes the last name, so "a\b" gives A and B without a
    // separate step.
    const char c = i < ansi.size() ? ansi[i] : '/';
    if (c != '/' && c != '\\') {
      part += c;
      continue;
    }
    if (!part.empty() && part != ".") {
      std::vector<char> upper(part.begin(), part.end());
      upper.push_back(0);
      TextUpper(upper.data());
      parts.push_back(upper.data());
    }
    part.clear();
  }
  return parts;
}

// The lines of a list file; false when it cannot be read.
bool ReadListFile(const std::string& typedPath, std::vector<std::string>* lines) {
  std::string path;
  if (!Console::ToPath(typedPath, &path)) return false;
  FileHandle file = FileOpen(path.c_str(), "r");
  if (file == InvalidFile()) return false;
  std::string contents;
  uint8_t buffer[4096];
  bool ok = true;
  for (;;) {
    const uint32_t got = FileRead(file, buffer, sizeof buffer);
    if (got == 0) break;
    if (got == kReadFailed) {
      ok = false;
      break;
    }
    contents.append(reinterpret_cast<const char*>(buffer), got);
  }
  FileClose(file);
  std::string line;
  bool first = true;
  for (size_t at = 0;; ++at) {
    // The cast keeps byte 0xFF from turning into -1 and being taken for EOF. EOF also ends a last
    // line that has no newline.
    const int c = at < contents.size() ? static_cast<unsigned char>(contents[at]) : EOF;
    if (c == EOF || c == '\n') {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (first && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);  // a UTF-8 byte order mark
      first = false;
      // Lines go out as they stand, so one starting with "@" is a pattern and not another list
      // file.
      if (!line.empty() && line[0] != '#') lines->push_back(line);
      line.clear();
      if (c == EOF) break;
      continue;
    }
    line += static_cast<char>(c);
  }
  return ok;
}

}  // namespace

// Compares case-sensitively, so callers pass both sides upper-cased.
bool NameSelection::WildcardMatches(const char* name, const char* pattern) {
  // Greedy with one point of return: the latest '*' and where the name stood when it was met.
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*name != 0) {
    if (*pattern == '*') {
      star = pattern++;
      resume = name;
    } else if (*pattern == '?' || *pattern == *name) {
      ++pattern;
      ++name;
    } else if (star != nullptr) {
      // Let the star take one more character and retry. "*AB" on "AAB" fails at the second A,
      // resumes there and then matches.
      pattern = star + 1;
      name = ++resume;
    } else {
      return false;
    }
  }
  while (*pattern == '*') ++pattern;
  // "*.*" takes names without a dot too, as on Windows.
  if (strcmp(pattern, ".*") == 0 && star != nullptr) return true;
  return *pattern == 0;
}

bool NameSelection::ExpandListFiles(const std::vector<std::string>& typed, std::vector<std::string>* out,
                                    std::string* error) {
  for (const std::string& text : typed) {
    // A lone "@" is an ordinary pattern.
    if (text.size() > 1 && text[0] == '@') {
      if (!ReadListFile(text.substr(1), out)) {
        *error = "cannot read the list file " + text.substr(1);
        return false;
      }
    } else {
      out->push_back(text);
    }
  }
  return true;
}

bool NameSelection::Expand(const std::vector<std::string>& typed, std::vector<Pattern>* out, std::string* error) {
  std::vector<std::string> all;
  if (!ExpandListFiles(typed, &all, error)) return false;
  for (const std::string& text : all) {
    std::string ansi;
    if (!Console::ToAnsi(text, &ansi)) {
      *error = "the pattern \"" + text + "\" has characters that Windows-1252 cannot hold";
      return false;
    }
    Pattern pattern;
    pattern.typed = text;
    size_t start = 0;
    while (ansi.compare(start, 2, "./") == 0 || ansi.compare(start, 2, ".\\") == 0) start += 2;
    // A separator or a leading "./" ties the pattern to the archive's root: "./a" matches only a
    // top-level A, while "a" matches that name at any depth.
    pattern.anchored = start > 0 || ansi.find_first_of("/\\", start) != std::string::npos;
    pattern.parts = SplitUpper(ansi.substr(start));
    // An empty pattern, "." or "./" has no names left and selects everything; Matches relies on
    // parts[0] existing.
    if (pattern.parts.empty()) pattern.parts.push_back("*");
    // "name/" and "name/*" mean the folder and what is below it, as "name" does.
    if (pattern.parts.size() > 1 && (pattern.parts.back() == "*" || pattern.parts.back() == "*.*"))
      pattern.parts.pop_back();
    out->push_back(pattern);
  }
  return true;
}

bool NameSelection::SetIncludes(const std::vector<std::string>& typed, std::string* error) {
  includes_.clear();
  return Expand(typed, &includes_, error);
}

bool NameSelection::SetExcludes(const std::vector<std::string>& typed, std::string* error) {
  excludes_.clear();
  return Expand(typed, &excludes_, error);
}

// Whether the pattern selects the entry with these names, or a folder above it.
bool NameSelection::Matches(const Pattern& pattern, const std::vector<std::string>& parts) {
  // Extra names in the entry are ignored, so DOCS/OLD also takes DOCS/OLD/A.TXT.
  if (pattern.anchored) {
    if (parts.size() < pattern.parts.size()) return false;
    for (size_t i = 0; i < pattern.parts.size(); ++i) {
      if (!WildcardMatches(parts[i].c_str(), pattern.parts[i].c_str())) return false;
    }
    return true;
  }
  // Without a separator the pattern has exactly one name, tried against every folder and the
  // entry's own name.
  for (const std::string& part : parts) {
    if (WildcardMatches(part.c_str(), pattern.parts[0].c_str())) return true;
  }
  return false;
}

bool NameSelection::Selects(const std::string& ansiName) {
  const std::vector<std::string> parts = SplitUpper(ansiName);
  // Excludes win and return before any include is marked, so an include whose only matches are
  // excluded counts as unmatched.
  for (const Pattern& pattern : excludes_) {
    if (Matches(pattern, parts)) return false;
  }
  if (includes_.empty()) return true;
  bool selected = false;
  // No early exit, since each include that matches must be marked.
  for (Pattern& pattern : includes_) {
    if (Matches(pattern, parts)) {
      pattern.matched = true;
      selected = true;
    }
  }
  return selected;
}

std::vector<std::string> NameSelection::Unmatched() const {
  std::vector<std::string> left;
  for (const Pattern& pattern : includes_) {
    if (!pattern.matched) left.push_back(pattern.typed);
  }
  return left;
}

}  // namespace tka
