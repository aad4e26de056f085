/*
 * Checks how a picture gets a name that replaces nothing. MakeUniqueFileName returns the wanted
 * path if it is free, otherwise the first free numbered one, and it just looks without reserving.
 * PlaceUnderUniqueName closes the gap between looking and writing: it hands the found name to a
 * callback, which reports whether the file could be placed, and searches again if not. The tests
 * work on real folders, because links and folders also occupy names.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <QTemporaryDir>
#include <filesystem>
#include <string>
#include <vector>

#include "client/core/UniqueFileName.h"
#include "platform/files/FileWrite.h"
#include "tests/support/TestSupport.h"

namespace tarvix::client {
namespace {

// Names made in a fresh folder: "name" a file, "name/" a folder, "name@" a dangling link.
void Make(const std::string& folder, const std::string& entry) {
  // The last character selects the kind, so an entry must not be empty. The slash may stay in the
  // path; the "@" has to be cut off.
  if (entry.back() == '/') {
    std::filesystem::create_directories(folder + "/" + entry);
  } else if (entry.back() == '@') {
    // The link's target is absent, so a check that follows links would call the name free; the
    // link itself must count as taken.
    const std::string link = folder + "/" + entry.substr(0, entry.size() - 1);
    ASSERT_EQ(::symlink((folder + "/nowhere").c_str(), link.c_str()), 0) << link;
  } else {
    test::WriteFile(folder + "/" + entry, "x");
  }
}

TEST(MakeUniqueFileName, NumbersAfterTheDestination) {
  struct Case {
    const char* name;
    std::vector<std::string> existing;
    std::string target;    // relative to the case's folder
    std::string expected;  // likewise
  };
  // A numbered name is the file name up to its first dot, then _N.jpg: "report.2024.jpeg" gives
  // "report_1.jpg". Dots in the folder part do not count. The number is searched upward from 1
  // each time, so a gap is filled: with page.jpg and page_2.jpg present the result is page_1.jpg.
  // A free target is returned unchanged, even without an extension.
  const Case cases[] = {
      {"nothing there", {}, "page.jpg", "page.jpg"},
      {"nothing there, other extension", {}, "new.png", "new.png"},
      {"nothing there, no extension", {}, "page", "page"},
      {"file there", {"page.jpg"}, "page.jpg", "page_1.jpg"},
      {"first numbers taken", {"page.jpg", "page_1.jpg"}, "page.jpg", "page_2.jpg"},
      {"folder under the name", {"page/"}, "page", "page_1.jpg"},
      {"folder under a candidate", {"page.jpg", "page_1.jpg/"}, "page.jpg", "page_2.jpg"},
      {"dangling link", {"page.jpg@"}, "page.jpg", "page_1.jpg"},
      {"several dots", {"report.2024.jpeg"}, "report.2024.jpeg", "report_1.jpg"},
      {"extension always .jpg", {"PAGE.JPG"}, "PAGE.JPG", "PAGE_1.jpg"},
      {"dots in the folder", {"v1.2/", "v1.2/x"}, "v1.2/x", "v1.2/x_1.jpg"},
      {"freed number taken again", {"page.jpg", "page_2.jpg"}, "page.jpg", "page_1.jpg"},
      {"past 9",
       {"p.jpg", "p_1.jpg", "p_2.jpg", "p_3.jpg", "p_4.jpg", "p_5.jpg", "p_6.jpg", "p_7.jpg",
        "p_8.jpg", "p_9.jpg"},
       "p.jpg",
       "p_10.jpg"},
      {"no pattern: absent target", {"scan1.jpg"}, "sc*n?.jpg", "sc*n?.jpg"},
      {"no pattern: candidates", {"sc*n?.jpg", "scXnY_1.jpg"}, "sc*n?.jpg", "sc*n?_1.jpg"},
  };
  QTemporaryDir root;
  ASSERT_TRUE(root.isValid());
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own numbered folder, so files of one case cannot occupy names in another.
    const std::string folder = root.path().toStdString() + "/" + std::to_string(index++);
    std::filesystem::create_directories(folder);
    // Entries are made in the listed order, so "v1.2/" exists before "v1.2/x" is written into it.
    for (const std::string& entry : c.existing)
      Make(folder, entry);
    EXPECT_EQ(MakeUniqueFileName(folder + "/" + c.target), folder + "/" + c.expected);
  }
}

TEST(MakeUniqueFileName, BareNameIsNumberedWithoutFolder) {
  QTemporaryDir root;
  ASSERT_TRUE(root.isValid());
  // The working directory belongs to the whole process, so it is put back before the result is
  // checked and before the temporary folder is removed.
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(root.path().toStdString());
  test::WriteFile("page.jpg", "x");
  const std::string name = MakeUniqueFileName("page.jpg");
  std::filesystem::current_path(previous);
  EXPECT_EQ(name, "page_1.jpg");
}

TEST(MakeUniqueFileName, CreatesNothing) {
  QTemporaryDir root;
  ASSERT_TRUE(root.isValid());
  const std::string target = root.path().toStdString() + "/page.jpg";
  test::WriteFile(target, "x");
  // Two calls in a row agree because the first leaves no file behind; a returned name is therefore
  // free only until someone else takes it.
  EXPECT_EQ(MakeUniqueFileName(target), MakeUniqueFileName(target));
  EXPECT_FALSE(std::filesystem::exists(root.path().toStdString() + "/page_1.jpg"));
}

// Another program takes the name found free just before the picture gets there: its file
// is kept and the picture goes under the next free name; names that keep being taken end
// in an error, not in a loop.
TEST(PlaceUnderUniqueName, ANameTakenMeanwhileIsKeptAndTheNextFreeOneUsed) {
  QTemporaryDir root;
  ASSERT_TRUE(root.isValid());
  const std::string folder = root.path().toStdString();
  const std::string picture = folder + "/temp.jpg";
  test::WriteFile(picture, "picture");
  int calls = 0;
  // On the first call page.jpg is free, gets occupied by the other file, and the move returns
  // false. The second search finds page_1.jpg, the move succeeds, and that name is returned.
  const std::string name = PlaceUnderUniqueName(folder + "/page.jpg", [&](const std::string& free) {
    if (++calls == 1)
      test::WriteFile(free, "another program's");
    return files::MoveFileUnlessTaken(picture, free);
  });
  EXPECT_EQ(name, folder + "/page_1.jpg");
  EXPECT_EQ(test::ReadFile(folder + "/page.jpg"), "another program's");
  EXPECT_EQ(test::ReadFile(name), "picture");

  // A callback that refuses every name stands for names that keep being taken; the search gives up
  // with a FileError.
  EXPECT_THROW(PlaceUnderUniqueName(folder + "/page.jpg", [](const std::string&) { return false; }),
               files::FileError);
}

}  // namespace
}  // namespace tarvix::client
