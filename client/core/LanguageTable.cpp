/*
 * Turns a language name into a table of keyed texts and answers lookups in it. A load copies the
 * named section out of the language file and, when nothing came of that, takes the whole English
 * table compiled in here, so one table never mixes the two. After that the lines stay as loaded
 * and each lookup walks them in order.
 */
#include "client/core/LanguageTable.h"

#include "client/core/ProfileFile.h"
#include "platform/text/Ascii.h"

namespace tarvix::client {

// Both sides are lowered on every call, so "M021" finds "m021" without an index that would have to
// be kept in step with m_lines.
std::string LanguageTable::text(std::string_view key) const {
  const std::string wanted = text::LowerCaseAscii(key);
  for (const Line& line : m_lines)
    if (text::LowerCaseAscii(line.key) == wanted)
      return line.text;
  return {};
}

LanguageTable BuiltInEnglish() {
  return LanguageTable({
      {"m001", "Preview"},
      {"m002", "Scanning"},
      {"m003", "Quick save of selection from preview"},
      {"m004", "Destination files"},
      {"m005", "Saved pictures"},
      {"m006", "Select a TWAIN source"},
      {"m007", "Remove target"},
      {"m008", "Select new target"},
      {"m009", "Delete the saved picture"},
      {"m010", "Colour"},
      {"m011", "Grey"},
      {"m012", "Unselect all"},
      {"m013", "Resolution ( DPI )"},
      {"m014", "Local scanner"},
      {"m015", "Remote scanner"},
      {"m016", "Select a scanner"},
      {"m017", "IP address of the remote PC"},
      {"m018", "OK"},
      {"m019", "Cancel"},
      {"m020", "Remote scanner is busy"},
      {"m021", "Error occured"},
      {"m022", "No connection with the remote PC"},
      {"m023", "Not connected"},
      {"m024", "Select a file name"},
      {"m025", "Twain is not installed"},
      {"m026", "Language"},
      {"m027", "Select a language"},
      {"m028", "About"},
      {"m029", "Searching for Servers"},
      {"m030", "Select"},
      {"m031", "IP address"},
      {"m032", "Description"},
      {"m033", "Searching.."},
      {"m034", "A server side error occurred"},
      {"m035", "Directory does not exist"},
      {"m037", "Rotate left"},
      {"m038", "Rotate right"},
      {"m039", "Copy to clipboard"},
      {"m040", "Full page scan and printing"},
      {"m041", "Printing"},
  });
}

LoadedLanguage LoadLanguageTable(const std::string& name, const std::string& languageFile) {
  std::vector<LanguageTable::Line> lines;
  if (!name.empty()) {
    // The entries are taken by non-const reference so that their strings can be moved into the
    // lines.
    for (ProfileFile::Entry& entry : ProfileFile::load(languageFile).entries(name))
      lines.push_back({std::move(entry.key), std::move(entry.text)});
  }
  // The fallback is all or nothing: a section holding only m018 counts as a language, and looking
  // up m019 in it gives "".
  if (lines.empty())
    return {BuiltInEnglish(), true};
  return {LanguageTable(std::move(lines)), false};
}

std::vector<std::string> LanguageNames(const std::string& languageFile) {
  return ProfileFile::load(languageFile).sectionNames();
}

}  // namespace tarvix::client
