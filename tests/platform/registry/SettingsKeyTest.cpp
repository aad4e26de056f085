/*
 * Exercises SettingsKey, which reads, writes and replaces the values of one registry key through a
 * Registry accessor it shares with others, and the Registry calls beneath it. The tests point that
 * accessor at a different root from the one given to SettingsKey and look at the results partly
 * through a second Registry. The last test calls Registry::replaceKey directly and follows what
 * happens to the accessor's open key.
 */
#include "platform/registry/SettingsKey.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/TestSupport.h"

namespace tarvix::registry {
namespace {

const char kClientKey[] = "\\SOFTWARE\\Ostrel\\Tarvix";
const char kServerKey[] = "\\SOFTWARE\\Ostrel\\TarvixServer";
// A child of kClientKey, which lets a test check that replacing the child leaves its parent alone.
const char kRecentKey[] = "\\SOFTWARE\\Ostrel\\Tarvix\\RecentFiles";

class SettingsKeyTest : public ::testing::Test {
 protected:
  // Declared before reg, so it is constructed first and outlives it in each test.
  test::IsolatedConfig config;
  // Left at the other root on purpose: every access sets its own.
  Registry reg{RootKey::HKEY_LOCAL_MACHINE};
};

TEST_F(SettingsKeyTest, TheClientCreatesItsKeyAlsoToRead) {
  SettingsKey settings(reg, RootKey::HKEY_CURRENT_USER, kClientKey, SettingsKey::OnRead::CreateKey);
  // Under CreateKey the read itself makes the key, so only the value is absent: that gives an
  // empty string, not nullopt.
  EXPECT_EQ(settings.read("Language"), "");
  EXPECT_TRUE(Registry(RootKey::HKEY_CURRENT_USER).keyExists(kClientKey));
  // The accessor is shared, so an operation has to close the key it opened.
  EXPECT_FALSE(reg.hasOpenKey());

  EXPECT_TRUE(settings.write("Scanner", "local"));
  EXPECT_EQ(settings.read("Scanner"), "local");
  EXPECT_TRUE(settings.contains("Scanner"));
  EXPECT_FALSE(settings.contains("Remote"));
  EXPECT_FALSE(reg.hasOpenKey());
  EXPECT_FALSE(Registry(RootKey::HKEY_LOCAL_MACHINE).keyExists(kClientKey));
}

TEST_F(SettingsKeyTest, TheServerReadsWithoutCreatingAndCanTellAMissingKey) {
  SettingsKey settings(reg, RootKey::HKEY_LOCAL_MACHINE, kServerKey,
                       SettingsKey::OnRead::KeepMissing);
  reg.setRootKey(RootKey::HKEY_CURRENT_USER);
  EXPECT_EQ(settings.read("WebPort"), std::nullopt);
  EXPECT_FALSE(settings.contains("WebPort"));
  // Asked after read() and contains(), so neither may have created the key under KeepMissing.
  EXPECT_FALSE(settings.exists());

  EXPECT_TRUE(settings.write("Scanner", "Flatbed"));
  EXPECT_TRUE(settings.exists());
  EXPECT_EQ(settings.read("WebPort"), "");  // the key now exists without the value
  EXPECT_EQ(settings.read("Scanner"), "Flatbed");
  EXPECT_FALSE(reg.hasOpenKey());
}

TEST_F(SettingsKeyTest, ReplaceAllLeavesExactlyTheNewValues) {
  Registry user(RootKey::HKEY_CURRENT_USER);
  ASSERT_TRUE(user.openKey(kRecentKey, true));
  for (const char* name : {"F0", "F1", "F2", "F3"})
    ASSERT_TRUE(user.writeString(name, std::string("old ") + name));
  ASSERT_TRUE(user.openKey(std::string(kRecentKey) + "\\Stray", true));
  ASSERT_TRUE(user.writeString("x", "y"));
  user.closeKey();

  SettingsKey recent(reg, RootKey::HKEY_CURRENT_USER, kRecentKey, SettingsKey::OnRead::KeepMissing);
  // Of four values and a subkey, F0 gets new text, F1 stays with empty text, and F2, F3 and Stray
  // go.
  EXPECT_TRUE(recent.replaceAll({{"F0", "/scans/a.jpg"}, {"F1", ""}}));
  EXPECT_EQ(recent.read("F0"), "/scans/a.jpg");
  // Only contains() tells an empty value from an absent one; read() gives "" for both while the
  // key exists.
  EXPECT_TRUE(recent.contains("F1"));
  EXPECT_EQ(recent.read("F1"), "");
  EXPECT_FALSE(recent.contains("F2"));
  EXPECT_FALSE(recent.contains("F3"));
  EXPECT_FALSE(user.keyExists(std::string(kRecentKey) + "\\Stray"));
  // The key above keeps its own values.
  SettingsKey client(reg, RootKey::HKEY_CURRENT_USER, kClientKey, SettingsKey::OnRead::KeepMissing);
  // "" means the parent key still exists without this value; nullopt would mean it was removed
  // along with its child.
  EXPECT_EQ(client.read("Language"), "");

  // An empty list leaves the key, empty; a missing key is made.
  EXPECT_TRUE(recent.replaceAll({}));
  EXPECT_TRUE(user.keyExists(kRecentKey));
  EXPECT_FALSE(recent.contains("F0"));
  ASSERT_TRUE(user.deleteKey(kRecentKey));
  EXPECT_TRUE(recent.replaceAll({{"F0", "b.jpg"}}));
  EXPECT_EQ(recent.read("F0"), "b.jpg");
}

TEST_F(SettingsKeyTest, ReplacingAKeyKeepsAnAccessorOnItUpToDate) {
  Registry user(RootKey::HKEY_CURRENT_USER);
  ASSERT_TRUE(user.openKey(kRecentKey, true));
  ASSERT_TRUE(user.writeString("F0", "old"));
  // The later of two entries for the same name wins, and the accessor stays usable on the replaced
  // key without another openKey().
  ASSERT_TRUE(user.replaceKey(kRecentKey, {{"F0", "new"}, {"f0", "newer"}}));
  EXPECT_TRUE(user.hasOpenKey());
  EXPECT_EQ(user.readString("F0"), "newer");  // names compare without case

  ASSERT_TRUE(user.openKey(std::string(kRecentKey) + "\\Sub", true));
  ASSERT_TRUE(user.replaceKey(kRecentKey, {}));
  EXPECT_FALSE(user.hasOpenKey());  // its key is gone

  // Replacing wipes what a key holds, so the root itself and the system's autostart key are
  // refused.
  EXPECT_FALSE(user.replaceKey("\\", {}));
  EXPECT_FALSE(user.replaceKey("\\Software\\Microsoft\\Windows\\CurrentVersion\\Run", {}));
}

}  // namespace
}  // namespace tarvix::registry
