#include <gtest/gtest.h>

#include "client/core/ClientSettings.h"
#include "tests/support/TestSupport.h"

namespace tarvix::client {
namespace {

TEST(ClientSettings, EveryAccessOpensTheKeyCreatingIt) {
  test::IsolatedConfig config;
  registry::Registry reg(registry::RootKey::HKEY_CURRENT_USER);
  ASSERT_FALSE(reg.keyExists(kSettingsKey));

  ClientSettings settings;
  EXPECT_EQ(settings.read("Language"), std::optional<std::string>(""));
  EXPECT_TRUE(reg.keyExists(kSettingsKey));  // a first start leaves the key, empty

  EXPECT_TRUE(settings.write({{"Scanner", "local"}, {"Local", "Flatbed A"}}));
  EXPECT_EQ(settings.read("scanner"), std::optional<std::string>("local"));
  EXPECT_EQ(settings.read("Local"), std::optional<std::string>("Flatbed A"));
  // Written by another accessor meanwhile: read afresh.
  ASSERT_TRUE(reg.openKey(kSettingsKey, false));
  ASSERT_TRUE(reg.writeString("Remote", "10.0.0.7"));
  reg.closeKey();
  EXPECT_EQ(settings.read("Remote"), std::optional<std::string>("10.0.0.7"));
}

TEST(ClientSettings, AKeyThatCannotBeOpenedReadsNothingAndStoresNothing) {
  test::IsolatedConfig config;
  // The settings folder cannot be made: a file stands in its place.
  test::WriteFile(config.path() + "/config/tarvix", "not a folder");
  ClientSettings settings;
  EXPECT_EQ(settings.read("Language"), std::nullopt);
  EXPECT_FALSE(settings.write({{"Language", "deutsch"}}));
}

}  // namespace
}  // namespace tarvix::client
