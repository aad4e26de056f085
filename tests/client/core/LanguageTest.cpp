/*
 * Covers the way from a language file to the texts on screen: parsing the profile format, looking
 * texts up by key, and choosing between a section of the file and the built-in English table. The
 * parser tests work on strings in memory, while the loading tests write a real file into a
 * temporary directory. The choice is made for a whole table, so a section with a single entry is
 * used as it is and gets no English texts mixed in.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "client/core/LanguageTable.h"
#include "client/core/ProfileFile.h"
#include "tests/support/TestSupport.h"

namespace tarvix::client {
namespace {

using Entries = std::vector<ProfileFile::Entry>;

// Reduces entries to key and text, in file order, so that they compare with plain pairs.
std::vector<std::pair<std::string, std::string>> Pairs(const Entries& entries) {
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const ProfileFile::Entry& e : entries)
    pairs.emplace_back(e.key, e.text);
  return pairs;
}

TEST(ProfileFile, ReadsEntriesByTheProfileRules) {
  struct Case {
    const char* name;
    std::string line;  // one line of the section [s]
    std::string key, text;
  };
  // Blanks are trimmed before quotes are removed, so blanks inside the quotes survive. One
  // matching pair is taken off and no more, which is how a translator can keep a leading blank or
  // a literal quote.
  const Case cases[] = {
      {"plain", "m001=Preview", "m001", "Preview"},
      {"blanks around key and text", "  m001 \t=  Pre view \t", "m001", "Pre view"},
      {"capital key kept", "M001=Preview", "M001", "Preview"},
      {"double quotes removed", "m001=\"  Preview \"", "m001", "  Preview "},
      {"single quotes removed", "m001='Preview'", "m001", "Preview"},
      {"only one pair removed", "m001=\"\"Preview\"\"", "m001", "\"Preview\""},
      {"unmatched quote kept", "m001=\"Preview", "m001", "\"Preview"},
      {"quotes of two kinds kept", "m001=\"Preview'", "m001", "\"Preview'"},
      {"a quote inside kept", "m003=l'aperçu", "m003", "l'aperçu"},
      {"the first = splits", "m001=a=b", "m001", "a=b"},
      {"empty text", "m001=", "m001", ""},
      {"CR LF", "m001=Preview\r", "m001", "Preview"},
  };
  for (const Case& c : cases) {
    const ProfileFile profile = ProfileFile::parse("[s]\n" + c.line + "\n");
    EXPECT_EQ(Pairs(profile.entries("s")),
              (std::vector<std::pair<std::string, std::string>>{{c.key, c.text}}))
        << c.name;
  }
}

TEST(ProfileFile, LinesThatAreNoEntries) {
  // The second line is no section header because of the bytes before its bracket, so the section
  // starts at the third line. Of the lines after that, only the one with a key before its equals
  // sign becomes an entry.
  const ProfileFile profile = ProfileFile::parse(
      "m000=before any section\n"
      "\xEF\xBB\xBF[s]\n"  // not at the start of the file: a plain line
      "[s]\n"
      "; m001=a comment\n"
      "no equals sign\n"
      "=no key\n"
      "\n"
      "m002=kept\n");
  EXPECT_EQ(Pairs(profile.entries("s")),
            (std::vector<std::pair<std::string, std::string>>{{"m002", "kept"}}));
  EXPECT_EQ(profile.sectionNames(), std::vector<std::string>{"s"});
}

TEST(ProfileFile, SectionsInFileOrderWithoutRegardToCase) {
  // A byte order mark is skipped at the very start, and blanks inside the brackets are trimmed.
  // The nameless section is not listed, yet it still ends the one before it, so its m001 does not
  // turn up under Deutsch.
  const ProfileFile profile = ProfileFile::parse(
      "\xEF\xBB\xBF[ english ]\r\nm001=Preview\r\n"
      "[Deutsch]\nm001=Vorschau\n"
      "[]\nm001=nameless\n"
      "[ENGLISH]\nm001=second english\n"
      "[empty]\n");
  // The later ENGLISH counts as a repeat of english: it is neither listed again nor merged into
  // the first.
  EXPECT_EQ(profile.sectionNames(), (std::vector<std::string>{"english", "Deutsch", "empty"}));
  // The first section of a name is the one read.
  EXPECT_EQ(Pairs(profile.entries("English")),
            (std::vector<std::pair<std::string, std::string>>{{"m001", "Preview"}}));
  EXPECT_EQ(Pairs(profile.entries("deutsch")),
            (std::vector<std::pair<std::string, std::string>>{{"m001", "Vorschau"}}));
  EXPECT_TRUE(profile.entries("empty").empty());
  EXPECT_TRUE(profile.entries("missing").empty());
}

TEST(ProfileFile, LongTextsAreCutWithoutSplittingACharacter) {
  // The limit counts bytes, not characters. A text of exactly the limit stays whole, and one byte
  // more is cut off.
  const std::string exact(kMaxProfileText, 'a');
  EXPECT_EQ(ProfileFile::parse("[s]\nk=" + exact + "\n").entries("s")[0].text, exact);
  EXPECT_EQ(ProfileFile::parse("[s]\nk=" + exact + "b\n").entries("s")[0].text, exact);
  // A two-byte character that would end at byte 2048 is left out whole.
  const std::string text = std::string(kMaxProfileText - 1, 'a') + "é";
  EXPECT_EQ(ProfileFile::parse("[s]\nk=" + text + "\n").entries("s")[0].text,
            std::string(kMaxProfileText - 1, 'a'));
}

TEST(ProfileFile, AFileThatCannotBeReadIsEmpty) {
  EXPECT_TRUE(ProfileFile::load("/nonexistent/languages.ini").sectionNames().empty());
}

TEST(LanguageTable, LookupTakesTheFirstKeyWithoutRegardToCase) {
  // Two keys that differ in case alone are both kept as lines, and the lookup returns the earlier
  // one. An empty text and a missing key look the same to the caller.
  const LanguageTable table({{"M001", "first"}, {"m001", "second"}, {"m002", ""}});
  EXPECT_EQ(table.text("m001"), "first");
  EXPECT_EQ(table.text("M001"), "first");
  EXPECT_EQ(table.text("m002"), "");
  EXPECT_EQ(table.text("m003"), "");  // missing: empty, never English
  EXPECT_EQ(LanguageTable().text("m001"), "");
}

TEST(LanguageTable, TheBuiltInEnglishTable) {
  const LanguageTable english = BuiltInEnglish();
  ASSERT_EQ(english.lines().size(), 40u);
  // Forty lines run from m001 to m041 with one number left out, so the counter jumps from 35 to
  // 37. Comparing by position also pins the order of the table.
  int number = 1;
  for (const LanguageTable::Line& line : english.lines()) {
    if (number == 36)
      ++number;  // there is no m036
    char key[16];
    std::snprintf(key, sizeof key, "m%03d", number++);
    EXPECT_EQ(line.key, key);
    EXPECT_FALSE(line.text.empty()) << key;
  }
  EXPECT_EQ(english.text("m013"), "Resolution ( DPI )");
  EXPECT_EQ(english.text("m021"), "Error occured");
  EXPECT_EQ(english.text("m033"), "Searching..");
  EXPECT_EQ(english.text("m041"), "Printing");
}

class LoadLanguageTest : public ::testing::Test {
 protected:
  // Each call overwrites the same languages.ini, so a test that needs two different files cannot
  // get them from here.
  std::string file(const std::string& contents) {
    const std::string path = m_dir.filePath("languages.ini").toStdString();
    test::WriteFile(path, contents);
    return path;
  }
  QTemporaryDir m_dir;
};

TEST_F(LoadLanguageTest, ASectionIsUsedWithTheKeysItHas) {
  const std::string path = file("[magyar]\nm001=Előnézet\n[other]\nm002=x\n");
  const LoadedLanguage loaded = LoadLanguageTable("MAGYAR", path);
  EXPECT_FALSE(loaded.builtIn);
  EXPECT_EQ(loaded.table.lines(), (std::vector<LanguageTable::Line>{{"m001", "Előnézet"}}));
  // The key exists in another section and in the built-in table, yet it reads as empty: gaps in a
  // chosen section are not filled.
  EXPECT_EQ(loaded.table.text("m002"), "");
}

TEST_F(LoadLanguageTest, NothingToReadGivesTheBuiltInTable) {
  // The empty section holds nothing but a comment line, which is no entry, so it counts as nothing
  // to read.
  const std::string path = file("[magyar]\nm001=Előnézet\n[empty]\n; m001=comment\n");
  struct Case {
    const char* name;
    std::string language, path;
  };
  const Case cases[] = {
      {"no name", "", path},
      {"no such section", "klingon", path},
      {"an empty section", "empty", path},
      {"no file", "magyar", m_dir.filePath("missing.ini").toStdString()},
  };
  for (const Case& c : cases) {
    const LoadedLanguage loaded = LoadLanguageTable(c.language, c.path);
    EXPECT_TRUE(loaded.builtIn) << c.name;
    // Comparing the lines as well as the flag shows that the table itself was replaced.
    EXPECT_EQ(loaded.table.lines(), BuiltInEnglish().lines()) << c.name;
  }
}

TEST_F(LoadLanguageTest, LanguageNamesInFileOrder) {
  // Sections without entries are listed too, although loading one of them would give the built-in
  // table.
  EXPECT_EQ(LanguageNames(file("[english]\n[deutsch]\nm001=x\n[français]\n")),
            (std::vector<std::string>{"english", "deutsch", "français"}));
  EXPECT_TRUE(LanguageNames(m_dir.filePath("missing.ini").toStdString()).empty());
}

}  // namespace
}  // namespace tarvix::client
