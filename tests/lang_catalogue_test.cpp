// The language catalogues shipped in lang/: every self-extractor built with one of them must pass the stub's
// load check and must never hand the formatting code a text that asks for arguments it does not pass.
#include <gtest/gtest.h>

#include <ctype.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "platform/text.h"

namespace tka {
namespace {

const int kEntries = 74;
const size_t kValueLimit = 2047;  // what the stub's INI read keeps of a value

// The repository's lang/ folder, beside tests/ (the build names tests/keys as an absolute path; the
// compiler's spelling of this file's own path may be relative to the build folder).
std::string LangPath(const char* name) { return std::string(TKA_TEST_KEYS) + "/../../lang/" + name; }

bool ReadWholeFile(const std::string& path, std::string* text) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return false;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) text->append(buffer, n);
  fclose(f);
  return true;
}

std::string Trim(const std::string& s) {
  size_t begin = s.find_first_not_of(" \t");
  if (begin == std::string::npos) return std::string();
  return s.substr(begin, s.find_last_not_of(" \t") - begin + 1);
}

// A plain INI reader with the system reader's rules that matter here: blanks around key and value are
// dropped, the first of two equal keys wins. Repeated keys and lines that are neither section nor key are
// recorded so the test can refuse them.
struct IniFile {
  std::map<std::string, std::map<std::string, std::string>> sections;
  std::vector<std::string> problems;
};

IniFile ParseIni(const std::string& text) {
  IniFile ini;
  std::string section;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string trimmed = Trim(line);
    if (trimmed.empty()) continue;
    if (trimmed.front() == '[' && trimmed.back() == ']') {
      section = trimmed.substr(1, trimmed.size() - 2);
      ini.sections[section];
      continue;
    }
    size_t eq = line.find('=');
    if (eq == std::string::npos || section.empty()) {
      ini.problems.push_back("stray line: " + line);
      continue;
    }
    std::string key = Trim(line.substr(0, eq));
    auto& keys = ini.sections[section];
    if (keys.count(key)) {
      ini.problems.push_back("repeated key [" + section + "] " + key);
      continue;
    }
    keys[key] = Trim(line.substr(eq + 1));
  }
  return ini;
}

// The arguments a printf-style text reads, in order: 's' a text, 'u' a 32-bit unsigned number (with or
// without the 32-bit "l"); anything else, a '*' or a 64-bit length among them, gives '?'.
std::string PrintfKinds(const std::string& text) {
  std::string kinds;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') continue;
    if (++i >= text.size()) {
      kinds += '?';
      break;
    }
    if (text[i] == '%') continue;
    bool odd = false;
    while (i < text.size() && strchr("-+ #0", text[i])) ++i;
    while (i < text.size() && (isdigit(static_cast<unsigned char>(text[i])) || text[i] == '.')) ++i;
    std::string length;
    while (i < text.size() && strchr("hlLqjztI*", text[i])) length += text[i++];
    if (length != "" && length != "l") odd = true;
    char conversion = i < text.size() ? text[i] : 0;
    if (!odd && conversion == 's' && length.empty()) {
      kinds += 's';
    } else if (!odd && conversion == 'u') {
      kinds += 'u';
    } else {
      kinds += '?';
    }
  }
  return kinds;
}

// The inserts of a message-insert text (%1, %2, %3!d!), sorted; other escapes of that syntax are kept as
// they stand so that a stray one shows up in the comparison.
std::vector<std::string> MessageInserts(const std::string& text) {
  std::vector<std::string> inserts;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') continue;
    size_t start = i + 1, end = start;
    if (start < text.size() && text[start] == '%') {
      i = start;
      continue;
    }
    while (end < text.size() && isdigit(static_cast<unsigned char>(text[end]))) ++end;
    if (end == start) {
      end = std::min(start + 1, text.size());  // %n, %t and the like
    } else if (end < text.size() && text[end] == '!') {
      size_t close = text.find('!', end + 1);
      end = close == std::string::npos ? text.size() : close + 1;
    }
    inserts.push_back(text.substr(start, end - start));
    i = end - 1;
  }
  std::sort(inserts.begin(), inserts.end());
  return inserts;
}

// What each entry is formatted with (or, for the entries this program never shows, the placeholders the
// console variant fills). Entries not listed are shown as they stand and hold no placeholder.
const std::map<int, std::string>& PrintfEntries() {
  static const std::map<int, std::string> entries = {
      {12, "s"},  {13, "su"}, {24, "s"},  {25, "s"},  {28, "us"},       {29, "s"},    {34, "ssss"},
      {43, "s"},  {44, "us"}, {46, "uuu"}, {52, "s"}, {55, "su"},       {56, "su"},   {57, "s"},
      {58, "ssssssss"},       {61, "s"},  {62, "s"},  {63, "us"},       {70, "ssss"}, {72, "ss"},
      {73, "s"}};
  return entries;
}

const std::map<int, std::vector<std::string>>& MessageEntries() {
  static const std::map<int, std::vector<std::string>> entries = {
      {17, {"1"}}, {20, {"1", "2", "3!d!"}}, {21, {"1", "2", "3!d!"}}};
  return entries;
}

int CountStringPlaceholders(const std::string& text) {
  int count = 0;
  for (size_t i = 0; i + 1 < text.size(); ++i) count += text[i] == '%' && text[i + 1] == 's';
  return count;
}

TEST(LangCatalogueHelpers, PrintfKinds) {
  struct Case {
    const char* text;
    const char* kinds;
  } cases[] = {
      {"plain", ""},          {"%s: %lu done", "su"}, {"100%% of %s", "s"}, {"%%s", ""},
      {"%-20s|%5u", "su"},    {"%d", "?"},            {"%*s", "?"},         {"%llu", "?"},
      {"%I64u", "?"},         {"%ls", "?"},           {"%S", "?"},          {"ends in %", "?"},
      {"%n", "?"},            {"%.10s", "s"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.kinds, PrintfKinds(c.text)) << c.text;
}

TEST(LangCatalogueHelpers, MessageInserts) {
  EXPECT_EQ((std::vector<std::string>{"1", "2", "3!d!"}), MessageInserts("%3!d! KB\\nam %1, %2"));
  EXPECT_EQ((std::vector<std::string>{"1", "4"}), MessageInserts("'%1' %4 100%%"));
  EXPECT_EQ((std::vector<std::string>{"1!s!", "n"}), MessageInserts("%1!s!%n"));
}

class LangCatalogue : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    std::string path = LangPath(GetParam());
    ASSERT_TRUE(ReadWholeFile(path, &raw_)) << "cannot read " << path;
    ini_ = ParseIni(raw_);
  }

  std::string raw_;
  IniFile ini_;
};

TEST_P(LangCatalogue, AllEntriesPresentAndWellFormed) {
  EXPECT_TRUE(ini_.problems.empty()) << (ini_.problems.empty() ? "" : ini_.problems.front());
  ASSERT_TRUE(ini_.sections.count("description"));
  ASSERT_TRUE(ini_.sections.count("data"));
  EXPECT_FALSE(ini_.sections["description"]["0"].empty());
  auto& data = ini_.sections["data"];
  for (int i = 0; i < kEntries; ++i) {
    std::string key = std::to_string(i);
    ASSERT_TRUE(data.count(key)) << "missing entry " << i;
    const std::string& value = data[key];
    EXPECT_FALSE(value.empty()) << "empty entry " << i;
    // The system's INI reader strips a pair of enclosing quotes.
    EXPECT_FALSE(value.size() >= 2 && value.front() == '"' && value.back() == '"') << "entry " << i;
  }
}

TEST_P(LangCatalogue, ConvertsToWindows1252) {
  // The whole file, so a byte-order mark or a stray character outside the values is caught too.
  std::vector<char> converted(raw_.size() + 1);
  EXPECT_TRUE(Utf8ToAnsi(raw_.c_str(), converted.data(), converted.size()));
  for (const auto& section : ini_.sections) {
    for (const auto& entry : section.second) {
      char value[kValueLimit + 1];
      EXPECT_TRUE(Utf8ToAnsi(entry.second.c_str(), value, sizeof value))
          << "[" << section.first << "] " << entry.first << " does not convert or is longer than " << kValueLimit;
    }
  }
}

TEST_P(LangCatalogue, SignatureEntryHoldsFourTexts) {
  EXPECT_EQ(4, CountStringPlaceholders(ini_.sections["data"]["34"]));
}

TEST_P(LangCatalogue, PlaceholdersMatchTheirArguments) {
  auto& data = ini_.sections["data"];
  for (int i = 0; i < kEntries; ++i) {
    const std::string& value = data[std::to_string(i)];
    auto printfEntry = PrintfEntries().find(i);
    auto messageEntry = MessageEntries().find(i);
    if (messageEntry != MessageEntries().end()) {
      EXPECT_EQ(messageEntry->second, MessageInserts(value)) << "entry " << i << ": " << value;
    } else if (printfEntry != PrintfEntries().end()) {
      EXPECT_EQ(printfEntry->second, PrintfKinds(value)) << "entry " << i << ": " << value;
    } else {
      EXPECT_EQ(std::string::npos, value.find('%')) << "entry " << i << ": " << value;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Shipped, LangCatalogue, ::testing::Values("de.lng", "en.lng"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param, 2);
                         });

}  // namespace
}  // namespace tka
