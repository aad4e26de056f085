/*
 * Turns ini text into an ordered list of sections and answers queries from that list. load() reads
 * the whole file into memory and hands it to parse(), which consumes the text line by line and
 * adds each entry to the section opened last. Sections that share a name stay separate in the
 * list; both queries scan from the front, so the first one decides the spelling and the entries
 * returned.
 */
#include "client/core/ProfileFile.h"

#include <fstream>
#include <iterator>

#include "platform/text/Ascii.h"

namespace tarvix::client {
namespace {

std::string_view TrimBlanks(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos)
    return {};
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && text::LowerCaseAscii(a) == text::LowerCaseAscii(b);
}

std::string EntryText(std::string_view raw) {
  std::string_view value = TrimBlanks(raw);
  // The size check keeps a lone quotation mark from serving as both ends of a pair. Blanks inside
  // the quotes survive, because trimming came first.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front())
    value = value.substr(1, value.size() - 2);
  // Cutting comes last, so removed blanks and quotes do not count towards the limit.
  return std::string(text::CutUtf8(value, kMaxProfileText));
}

}  // namespace

ProfileFile ProfileFile::parse(std::string_view contents) {
  if (contents.substr(0, 3) == "\xEF\xBB\xBF")
    contents.remove_prefix(3);  // a UTF-8 byte order mark, as editors write one
  ProfileFile profile;
  Section* current = nullptr;
  while (!contents.empty()) {
    const auto end = contents.find('\n');
    std::string_view line = TrimBlanks(contents.substr(0, end));
    contents = end == std::string_view::npos ? std::string_view{} : contents.substr(end + 1);
    // load() reads in binary, so a CRLF line still ends in "\r" here. Blanks before it become
    // trailing only once it is gone, hence the second trim.
    if (!line.empty() && line.back() == '\r')
      line = TrimBlanks(line.substr(0, line.size() - 1));
    if (line.empty() || line.front() == ';')
      continue;
    if (line.front() == '[') {
      const auto close = line.find(']');
      // Without a "]" the name runs to the end of the line; with one, whatever follows it is
      // ignored. For "[ab]" close is 3, which gives a length of 2.
      const std::string_view name =
          TrimBlanks(line.substr(1, close == line.npos ? line.npos : close - 1));
      profile.m_sections.push_back({std::string(name), {}});
      // push_back may move the sections in memory, so the pointer is taken afresh after each one.
      current = &profile.m_sections.back();
      continue;
    }
    const auto equals = line.find('=');
    if (current == nullptr || equals == std::string_view::npos)
      continue;
    const std::string_view key = TrimBlanks(line.substr(0, equals));
    if (!key.empty())
      current->entries.push_back({std::string(key), EntryText(line.substr(equals + 1))});
  }
  return profile;
}

ProfileFile ProfileFile::load(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file)
    return {};
  const std::string contents{std::istreambuf_iterator<char>(file), {}};
  return parse(contents);
}

std::vector<std::string> ProfileFile::sectionNames() const {
  std::vector<std::string> names;
  for (const Section& section : m_sections) {
    bool seen = section.name.empty();  // "[]" names no language
    for (const std::string& name : names)
      seen = seen || SameName(name, section.name);
    if (!seen)
      names.push_back(section.name);
  }
  return names;
}

std::vector<ProfileFile::Entry> ProfileFile::entries(std::string_view section) const {
  for (const Section& s : m_sections)
    if (SameName(s.name, section))
      return s.entries;
  return {};
}

}  // namespace tarvix::client
