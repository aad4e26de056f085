#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvix::client {

// The longest text a profile entry gives, in bytes; a longer one is cut where no UTF-8
// character is split.
inline constexpr std::size_t kMaxProfileText = 2047;

// A profile file ("ini") read by the rules of the Windows profile functions: "[name]"
// starts a section, "key=text" lines fill it, ";" starts a comment line. Section and key
// names compare without regard to letter case; blanks around names and texts are
// dropped, and so is one pair of quotation marks (" or ') around a text. Lines before
// the first section, and lines without "=" or without a key, are not entries. Pure
// apart from load(); any thread.
class ProfileFile {
 public:
  struct Entry {
    std::string key;
    std::string text;
  };

  ProfileFile() = default;
  static ProfileFile parse(std::string_view contents);
  // Reads the file; one that cannot be read is an empty profile.
  static ProfileFile load(const std::string& path);

  // Every section name in the order of the file, each once, spelled as it first stands.
  std::vector<std::string> sectionNames() const;
  // The entries of the first section named `section`, in the order of the file; none
  // when there is no such section.
  std::vector<Entry> entries(std::string_view section) const;

 private:
  struct Section {
    std::string name;
    std::vector<Entry> entries;
  };
  std::vector<Section> m_sections;
};

}  // namespace tarvix::client
