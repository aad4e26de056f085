#include <gtest/gtest.h>

#include <QCoreApplication>
#include <optional>
#include <string>

#include "platform/env/Environment.h"
#include "tests/support/TestSupport.h"

namespace tarvix::env {
namespace {

using test::ScopedEnv;

TEST(ReadEnvVar, ValueOrEmpty) {
  {
    ScopedEnv unset("TARVIX_TEST_VAR", nullptr);
    EXPECT_EQ(ReadEnvVar("TARVIX_TEST_VAR"), "");
  }
  {
    ScopedEnv empty("TARVIX_TEST_VAR", "");
    EXPECT_EQ(ReadEnvVar("TARVIX_TEST_VAR"), "");
  }
  // Longer than any fixed buffer would hold: the whole value comes back.
  const std::string longValue(300, 'x');
  ScopedEnv set("TARVIX_TEST_VAR", longValue.c_str());
  EXPECT_EQ(ReadEnvVar("TARVIX_TEST_VAR"), longValue);
}

TEST(ProgramFolder, IsTheFolderOfTheRunningProgram) {
  const std::string folder = ProgramFolder();
  EXPECT_EQ(folder, QCoreApplication::applicationDirPath().toStdString());
  ASSERT_FALSE(folder.empty());
  EXPECT_NE(folder.back(), '/');
}

TEST(TempFolder, FirstSetVariableWins) {
  struct Case {
    const char* temp;
    const char* TEMP;
    const char* tmp;
    const char* TMP;
    const char* TMPDIR;
    std::optional<std::string> folder;  // nullopt: the program folder
  };
  const Case cases[] = {
      {nullptr, nullptr, nullptr, nullptr, nullptr, std::nullopt},
      {"/t/a", "/t/b", "/t/c", "/t/d", "/t/e", "/t/a"},
      {nullptr, nullptr, "/t/c", nullptr, nullptr, "/t/c"},
      {nullptr, "/t/b", "/t/c", nullptr, nullptr, "/t/b"},
      {nullptr, nullptr, nullptr, "/t/d", "/t/e", "/t/d"},
      {nullptr, nullptr, nullptr, nullptr, "/t/e", "/t/e"},
      {"", "", "/t/c", nullptr, nullptr, "/t/c"},  // an empty value counts as unset
      {"", "", "", "", "", std::nullopt},
      {"/t/a/", nullptr, nullptr, nullptr, nullptr, "/t/a/"},
  };
  for (const Case& c : cases) {
    ScopedEnv e1("temp", c.temp), e2("TEMP", c.TEMP), e3("tmp", c.tmp), e4("TMP", c.TMP),
        e5("TMPDIR", c.TMPDIR);
    const std::string want = c.folder.value_or(ProgramFolder());
    EXPECT_EQ(TempFolder(), want);
    EXPECT_EQ(TempFilePath("pv.jpg"), want + "/pv.jpg");
  }
}

TEST(TempFolder, TrailingSlashIsKept) {
  ScopedEnv temp("temp", "/var/tmp/");
  EXPECT_EQ(TempFilePath("tempc.jpg"), "/var/tmp//tempc.jpg");
}

TEST(TempFolder, ProgramFolderWhenNothingIsSet) {
  ScopedEnv e1("temp", nullptr), e2("TEMP", nullptr), e3("tmp", nullptr), e4("TMP", nullptr),
      e5("TMPDIR", nullptr);
  EXPECT_EQ(TempFilePath("pv.jpg"), ProgramFolder() + "/pv.jpg");
}

}  // namespace
}  // namespace tarvix::env
