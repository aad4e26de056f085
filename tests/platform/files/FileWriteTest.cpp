/*
 * Checks that files are written, moved and created so that a failure leaves neither a half-written
 * target nor a stray file. AtomicFile and WriteFileAtomically put the new contents in place on
 * commit, MoveFile and MoveFileUnlessTaken carry a finished file to its name, and FreshFile writes
 * straight to a newly created file. Each test works in the fixture's temporary folder and often
 * lists it at the end to catch leftovers. Moves between filesystems start in /dev/shm, and their
 * tests skip that part where it cannot be used.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QTemporaryDir>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/files/FileWrite.h"
#include "tests/support/TestSupport.h"

namespace tarvix::files {
namespace {

using test::ReadFile;
using test::WriteFile;

// Turns a text into the byte vector that the write functions are given.
std::vector<std::uint8_t> Bytes(const std::string& text) {
  return {text.begin(), text.end()};
}

// Every name in a folder, hidden ones included.
std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  // A directory iterator promises no order, so the names are sorted to be comparable with a fixed
  // list.
  std::sort(names.begin(), names.end());
  return names;
}

// Follows links, so for a link it gives the mode of the target.
int Mode(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return static_cast<int>(st.st_mode & 07777);
}

// GoogleTest builds a new fixture for every test, so each one starts with an empty folder that is
// removed afterwards.
class FileWriteTest : public ::testing::Test {
 protected:
  std::string path(const std::string& name) const {
    return m_dir.path().toStdString() + "/" + name;
  }
  std::string folder() const { return m_dir.path().toStdString(); }
  QTemporaryDir m_dir;
};

TEST_F(FileWriteTest, ReplacesTheTargetWholeAndKeepsItsMode) {
  WriteFile(path("a.jpg"), "old contents");
  // A mode other than the 0644 that a new file gets under the common umask of 022, so that a kept
  // mode can be told from a default one.
  chmod(path("a.jpg").c_str(), 0640);
  WriteFileAtomically(path("a.jpg"), Bytes("new"));
  EXPECT_EQ(ReadFile(path("a.jpg")), "new");
  EXPECT_EQ(Mode(path("a.jpg")), 0640);
  EXPECT_EQ(Names(folder()), std::vector<std::string>{"a.jpg"});
}

TEST_F(FileWriteTest, ANewFileGetsTheUsersDefaultMode) {
  // The umask belongs to the whole process, so it is put back straight after the write. A new file
  // gets 0666 without the umask bits: 0666 less 022 is 0644.
  const mode_t old = umask(022);
  WriteFileAtomically(path("new.jpg"), Bytes("x"));
  umask(old);
  EXPECT_EQ(Mode(path("new.jpg")), 0644);
}

TEST_F(FileWriteTest, AnAbandonedWriteLeavesTheTargetAndNoTrace) {
  WriteFile(path("a.jpg"), "kept");
  {
    // The scope ends with bytes written but no commit, so the destructor has to discard them and
    // remove whatever was created on the way.
    AtomicFile file(path("a.jpg"));
    file.write(Bytes("half a pict"));
    // No commit: a failed encoder leaves the scope here.
  }
  EXPECT_EQ(ReadFile(path("a.jpg")), "kept");
  EXPECT_EQ(Names(folder()), std::vector<std::string>{"a.jpg"});
}

TEST_F(FileWriteTest, AFolderThatCannotTakeTheFileFailsWithTheReason) {
  try {
    WriteFileAtomically(path("missing/a.jpg"), Bytes("x"));
    FAIL() << "no error";
  } catch (const FileError& e) {
    // The message must carry both the path that was asked for and the system's reason.
    EXPECT_NE(std::string(e.what()).find("missing/a.jpg"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("No such file"), std::string::npos) << e.what();
  }
}

TEST_F(FileWriteTest, ALinkIsWrittenThroughOrReplacedAsAsked) {
  WriteFile(path("real.jpg"), "old");
  // The link's target is relative and is resolved from the folder that holds the link, not from
  // the working directory.
  ASSERT_EQ(symlink("real.jpg", path("link.jpg").c_str()), 0);

  // Follow changes the file behind the link and leaves the link standing. Replace then puts a
  // regular file in the link's place, so real.jpg still has the text of the first write.
  WriteFileAtomically(path("link.jpg"), Bytes("through"), Links::Follow);
  EXPECT_EQ(ReadFile(path("real.jpg")), "through");
  EXPECT_TRUE(std::filesystem::is_symlink(path("link.jpg")));

  WriteFileAtomically(path("link.jpg"), Bytes("replaced"), Links::Replace);
  EXPECT_FALSE(std::filesystem::is_symlink(path("link.jpg")));
  EXPECT_EQ(ReadFile(path("link.jpg")), "replaced");
  EXPECT_EQ(ReadFile(path("real.jpg")), "through");
}

TEST_F(FileWriteTest, MoveWithinAFolderRenames) {
  WriteFile(path("temp.jpg"), "picture");
  MoveFile(path("temp.jpg"), path("page.jpg"));
  EXPECT_EQ(ReadFile(path("page.jpg")), "picture");
  EXPECT_FALSE(std::filesystem::exists(path("temp.jpg")));
}

TEST_F(FileWriteTest, MoveAcrossFilesystemsKeepsTheBytesAndRemovesTheSource) {
  // A rename cannot cross filesystems, so starting on the tmpfs forces the move to copy the bytes
  // and then delete the source.
  QTemporaryDir shm("/dev/shm/tarvix-move-XXXXXX");
  if (!shm.isValid())
    GTEST_SKIP() << "no /dev/shm here";
  const std::string from = shm.path().toStdString() + "/tempc.jpg";
  // 3 << 20 is 3145728 bytes, large enough that a copy through an ordinary buffer takes many
  // rounds. The pattern runs 0, 131, 11 and so on and repeats only every 251 bytes, which fits no
  // power-of-two block, so a lost or swapped block would show.
  std::string bytes(3 << 20, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<char>(i * 131 % 251);
  WriteFile(from, bytes);

  // The test's own folder lies on the build's disk, not on the tmpfs.
  QTemporaryDir local(QDir::currentPath() + "/move-XXXXXX");
  ASSERT_TRUE(local.isValid());
  const std::string to = local.path().toStdString() + "/page.jpg";
  MoveFile(from, to);
  EXPECT_EQ(ReadFile(to), bytes);
  EXPECT_FALSE(std::filesystem::exists(from));
  // The copy must leave no intermediate file beside the result.
  EXPECT_EQ(Names(local.path().toStdString()), std::vector<std::string>{"page.jpg"});
}

TEST_F(FileWriteTest, AFailedMoveLeavesTheSourceInPlace) {
  WriteFile(path("temp.jpg"), "picture");
  // The target's folder does not exist. The source must survive this both within one filesystem
  // and, below, when the move would have to copy.
  EXPECT_THROW(MoveFile(path("temp.jpg"), path("missing/page.jpg")), FileError);
  EXPECT_EQ(ReadFile(path("temp.jpg")), "picture");

  QTemporaryDir shm("/dev/shm/tarvix-move-XXXXXX");
  if (!shm.isValid())
    GTEST_SKIP() << "no /dev/shm here";
  const std::string from = shm.path().toStdString() + "/tempc.jpg";
  WriteFile(from, "picture");
  EXPECT_THROW(MoveFile(from, path("missing/page.jpg")), FileError);
  EXPECT_EQ(ReadFile(from), "picture");
}

// A name found free may be taken by another program before the file gets there: what
// stands there then is kept, also when the move copies across filesystems.
TEST_F(FileWriteTest, UnlessTakenKeepsWhatAnotherProgramPutUnderTheName) {
  QTemporaryDir shm("/dev/shm/tarvix-move-XXXXXX");
  struct Case {
    const char* name;
    std::string from;
  };
  std::vector<Case> cases = {{"same filesystem", path("temp.jpg")}};
  // Without /dev/shm the test is not skipped; the case within one filesystem still runs.
  if (shm.isValid())
    cases.push_back({"another filesystem", shm.path().toStdString() + "/tempc.jpg"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(c.from, "picture");
    WriteFile(path("page.jpg"), "another program's");
    // A taken name is an ordinary result, false and not an exception, and both files keep their
    // contents. That is why the same source can be moved to a free name next.
    EXPECT_FALSE(MoveFileUnlessTaken(c.from, path("page.jpg")));
    EXPECT_EQ(ReadFile(path("page.jpg")), "another program's");
    EXPECT_EQ(ReadFile(c.from), "picture");

    EXPECT_TRUE(MoveFileUnlessTaken(c.from, path("page_1.jpg")));
    EXPECT_EQ(ReadFile(path("page_1.jpg")), "picture");
    EXPECT_FALSE(std::filesystem::exists(c.from));
    // Frees the name for the next case, whose second move would otherwise be refused.
    std::filesystem::remove(path("page_1.jpg"));
  }

  AtomicFile taken(path("page.jpg"));
  taken.write(Bytes("picture"));
  // The same rule for a file being written: a refused commit leaves the other program's file
  // alone.
  EXPECT_FALSE(taken.commitUnlessTaken());
  AtomicFile free(path("page_2.jpg"));
  free.write(Bytes("picture"));
  EXPECT_TRUE(free.commitUnlessTaken());
  EXPECT_EQ(ReadFile(path("page.jpg")), "another program's");
  EXPECT_EQ(ReadFile(path("page_2.jpg")), "picture");
  // Both objects are still alive here, so a refused commit has already removed its temporary file
  // without waiting for the destructor.
  EXPECT_EQ(Names(folder()), (std::vector<std::string>{"page.jpg", "page_2.jpg"}));
}

TEST_F(FileWriteTest, AFreshFileReplacesWhatStoodUnderItsNameWithoutFollowingALink) {
  WriteFile(path("elsewhere.jpg"), "keep");
  // The old file is longer than the four new bytes, so any part of it left behind would show. In
  // the second round the link leads to elsewhere.jpg, which must stay untouched.
  for (const bool planted : {false, true}) {
    SCOPED_TRACE(planted ? "a link stood there" : "an old file stood there");
    if (planted)
      ASSERT_EQ(symlink("elsewhere.jpg", path("tempc.jpg").c_str()), 0);
    else
      WriteFile(path("tempc.jpg"), "an older download, longer than the new one");
    FreshFile file(path("tempc.jpg"));
    EXPECT_FALSE(std::filesystem::is_symlink(path("tempc.jpg")));
    EXPECT_EQ(ReadFile(path("tempc.jpg")), "");  // created empty before anything is written
    file.write("ab", 2);
    file.write("cd", 2);
    // Read before close(), so written bytes must reach the file at once and not wait in a buffer
    // of the program.
    EXPECT_EQ(ReadFile(path("tempc.jpg")), "abcd");  // written as the bytes come
    file.close();
    EXPECT_EQ(ReadFile(path("elsewhere.jpg")), "keep");
    // Clears the name, since symlink() in the next round fails if it exists.
    std::filesystem::remove(path("tempc.jpg"));
  }
}

TEST_F(FileWriteTest, AFreshFileThatCannotBeCreatedNamesItAndTheReason) {
  std::filesystem::create_directory(path("tempc.jpg"));  // a folder is not removed
  try {
    FreshFile file(path("tempc.jpg"));
    ADD_FAILURE() << "created";
  } catch (const FileError& e) {
    // "File exists" is the system's text for EEXIST: creation insists on a new file and does not
    // open what is there.
    EXPECT_NE(std::string(e.what()).find("tempc.jpg: File exists"), std::string::npos) << e.what();
  }
  // A missing parent folder is an error too; it is not created on the way.
  EXPECT_THROW(FreshFile(path("missing/tempc.jpg")), FileError);
}

}  // namespace
}  // namespace tarvix::files
