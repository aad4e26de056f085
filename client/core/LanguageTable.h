#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarvix::client {

// The language file beside the program, and the name of the built-in table.
inline constexpr const char* kLanguageFileName = "languages.ini";
inline constexpr const char* kEnglish = "english";

// The texts of the current language: key and text pairs in the order they were read.
// Every message, hint, caption and column header is looked up here each time it is
// shown. Main thread.
class LanguageTable {
 public:
  struct Line {
    std::string key;
    std::string text;
    bool operator==(const Line&) const = default;
  };

  LanguageTable() = default;
  explicit LanguageTable(std::vector<Line> lines) : m_lines(std::move(lines)) {}

  // The text of the first line whose key equals `key` without regard to letter case;
  // "" when there is none. A key missing from a language gives "", never the English
  // text.
  std::string text(std::string_view key) const;

  const std::vector<Line>& lines() const { return m_lines; }
  bool empty() const { return m_lines.empty(); }

 private:
  std::vector<Line> m_lines;
};

// The built-in English table, m001 to m041 (there is no m036).
LanguageTable BuiltInEnglish();

struct LoadedLanguage {
  LanguageTable table;
  // The section gave nothing (no name, no file, no such section, an empty section), so
  // the table is the built-in English one: the language becomes "english".
  bool builtIn = false;
};

// The table for the language `name`: every entry of that section of the language file
// at `languageFile`, in file order, or the built-in English table when that gives none.
LoadedLanguage LoadLanguageTable(const std::string& name, const std::string& languageFile);

// The section names of the language file in file order; none without a file.
std::vector<std::string> LanguageNames(const std::string& languageFile);

}  // namespace tarvix::client
