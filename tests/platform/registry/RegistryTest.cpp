#include "platform/registry/Registry.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QtGlobal>
#include <functional>
#include <string>

#include "platform/registry/Autostart.h"
#include "tests/support/TestSupport.h"

namespace tarvix::registry {
namespace {

const char kServerKey[] = "\\SOFTWARE\\Ostrel\\TarvixServer";
const char kRunKey[] = "\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// Collects what the code under test says through qWarning.
class Warnings {
 public:
  Warnings() : m_previous(qInstallMessageHandler(&Warnings::record)) { lines().clear(); }
  ~Warnings() { qInstallMessageHandler(m_previous); }
  static QStringList& lines() {
    static QStringList said;
    return said;
  }
  int count(const QString& part) const { return static_cast<int>(lines().filter(part).size()); }

 private:
  static void record(QtMsgType, const QMessageLogContext&, const QString& text) {
    lines().push_back(text);
  }
  QtMessageHandler m_previous;
};

class RegistryTest : public ::testing::Test {
 protected:
  test::IsolatedConfig config;
  Registry reg{RootKey::HKEY_LOCAL_MACHINE};

  std::string autostartFile(const std::string& name) const {
    return config.path() + "/config/autostart/" + name + ".desktop";
  }
  static std::string storeFile() { return Registry::storageFile(RootKey::HKEY_LOCAL_MACHINE); }
};

TEST_F(RegistryTest, ValuesSurviveReopeningAndAnotherAccessor) {
  ASSERT_TRUE(reg.openKey(kServerKey, true));
  EXPECT_TRUE(reg.writeString("Description", "Office"));
  EXPECT_TRUE(reg.writeString("WebPort", "8080"));
  EXPECT_TRUE(reg.writeString("WebPort", "8081"));  // overwrite
  reg.closeKey();

  Registry other(RootKey::HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(other.openKey(kServerKey, false));
  EXPECT_EQ(other.readString("Description"), "Office");
  EXPECT_EQ(other.readString("WebPort"), "8081");
  EXPECT_EQ(other.currentPath(), kServerKey);

  // The roots are separate stores.
  Registry user(RootKey::HKEY_CURRENT_USER);
  EXPECT_FALSE(user.openKey(kServerKey, false));
  EXPECT_NE(Registry::storageFile(RootKey::HKEY_CURRENT_USER),
            Registry::storageFile(RootKey::HKEY_LOCAL_MACHINE));
}

TEST_F(RegistryTest, KeyPathsAndValueNamesIgnoreCase) {
  ASSERT_TRUE(reg.openKey(kServerKey, true));
  ASSERT_TRUE(reg.writeString("WebClient", "1"));
  ASSERT_TRUE(reg.writeString("WEBCLIENT", "0"));  // the same value
  reg.closeKey();

  ASSERT_TRUE(reg.openKey("\\software\\OSTREL\\tarvixserver\\", false));
  EXPECT_EQ(reg.readString("webclient"), "0");
  EXPECT_TRUE(reg.valueExists("WebClient"));
  EXPECT_EQ(reg.currentPath(), kServerKey);  // the first spelling is kept

  const std::string file = test::ReadFile(Registry::storageFile(RootKey::HKEY_LOCAL_MACHINE));
  EXPECT_NE(file.find("\"WebClient\"=\"0\""), std::string::npos) << file;
  EXPECT_EQ(file.find("WEBCLIENT"), std::string::npos) << file;
}

TEST_F(RegistryTest, MissingKeysAndValues) {
  EXPECT_FALSE(reg.openKey(kServerKey, false));
  EXPECT_FALSE(reg.hasOpenKey());
  EXPECT_EQ(reg.readString("Description"), "");
  EXPECT_FALSE(reg.writeString("Description", "x"));  // no key open
  EXPECT_FALSE(QFileInfo::exists(
      QString::fromStdString(Registry::storageFile(RootKey::HKEY_LOCAL_MACHINE))));

  ASSERT_TRUE(reg.openKey(kServerKey, true));
  EXPECT_EQ(reg.readString("Description"), "");
  EXPECT_FALSE(reg.valueExists("Description"));
  EXPECT_FALSE(reg.deleteValue("Description"));
  ASSERT_TRUE(reg.writeString("Description", "x"));
  EXPECT_TRUE(reg.deleteValue("description"));
  EXPECT_FALSE(reg.valueExists("Description"));
  EXPECT_EQ(reg.readString("Description"), "");
  // A key created as a child makes its parents exist too.
  EXPECT_TRUE(reg.keyExists("\\SOFTWARE\\Ostrel"));
}

TEST_F(RegistryTest, RelativePathsOpenBelowTheOpenKey) {
  ASSERT_TRUE(reg.openKey("\\SOFTWARE\\Ostrel", true));
  ASSERT_TRUE(reg.openKey("Tarvix\\RecentFiles", true));
  EXPECT_EQ(reg.currentPath(), "\\SOFTWARE\\Ostrel\\Tarvix\\RecentFiles");
}

TEST_F(RegistryTest, DeleteKeyTakesValuesAndSubkeysButNotNeighbours) {
  ASSERT_TRUE(reg.openKey("\\SOFTWARE\\Ostrel\\Tarvix\\RecentFiles", true));
  ASSERT_TRUE(reg.writeString("0", "/a.jpg"));
  ASSERT_TRUE(reg.openKey("\\SOFTWARE\\Ostrel\\Tarvix", false));
  ASSERT_TRUE(reg.writeString("Language", "English"));
  ASSERT_TRUE(reg.openKey("\\SOFTWARE\\Ostrel\\TarvixServer", true));  // shares the prefix
  ASSERT_TRUE(reg.writeString("Scanner", "S"));
  ASSERT_TRUE(reg.openKey("\\SOFTWARE\\Ostrel\\Tarvix", false));

  EXPECT_TRUE(reg.deleteKey("\\software\\ostrel\\tarvix"));
  EXPECT_FALSE(reg.hasOpenKey());  // the open key went with it
  EXPECT_FALSE(reg.keyExists("\\SOFTWARE\\Ostrel\\Tarvix"));
  EXPECT_FALSE(reg.keyExists("\\SOFTWARE\\Ostrel\\Tarvix\\RecentFiles"));
  ASSERT_TRUE(reg.openKey("\\SOFTWARE\\Ostrel\\TarvixServer", false));
  EXPECT_EQ(reg.readString("Scanner"), "S");
  EXPECT_FALSE(reg.deleteKey("\\SOFTWARE\\Ostrel\\Tarvix"));  // already gone

  // Re-created, the key starts empty.
  ASSERT_TRUE(reg.openKey("\\SOFTWARE\\Ostrel\\Tarvix", true));
  EXPECT_FALSE(reg.valueExists("Language"));
}

TEST_F(RegistryTest, WriteToAKeyDeletedByAnotherAccessorFails) {
  ASSERT_TRUE(reg.openKey(kServerKey, true));
  Registry other(RootKey::HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(other.deleteKey(kServerKey));
  EXPECT_FALSE(reg.writeString("Description", "x"));
  EXPECT_FALSE(reg.keyExists(kServerKey));  // and it was not brought back
}

TEST_F(RegistryTest, EveryByteSurvivesInNamesValuesAndKeys) {
  std::string all;
  for (int c = 1; c < 256; ++c)
    all += static_cast<char>(c);
  const std::string nasty = std::string("a\0b", 3) + "\"=\\x41]\n[\\K]\r\n" + all;
  const std::string keyPath = std::string("\\K]%41\n[x]") + "\\" + "\xff\xfe" + "%";
  ASSERT_TRUE(reg.openKey(keyPath, true));
  ASSERT_TRUE(reg.writeString(nasty, nasty));
  ASSERT_TRUE(reg.writeString("", "default value"));
  ASSERT_TRUE(reg.writeString("next", "after"));
  reg.closeKey();

  const std::string file = test::ReadFile(Registry::storageFile(RootKey::HKEY_LOCAL_MACHINE));
  EXPECT_EQ(file.find('\0'), std::string::npos);
  EXPECT_EQ(file.find('\r'), std::string::npos);

  Registry other(RootKey::HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(other.openKey(keyPath, false));
  EXPECT_EQ(other.readString(nasty), nasty);
  EXPECT_EQ(other.readString(""), "default value");
  EXPECT_EQ(other.readString("next"), "after");
  EXPECT_FALSE(other.valueExists("K"));  // no line of the value became a key or value
}

TEST_F(RegistryTest, FileIsReplacedWholeAndALeftoverPartialWriteIsHarmless) {
  ASSERT_TRUE(reg.openKey(kServerKey, true));
  ASSERT_TRUE(reg.writeString("Description", "old"));
  const std::string file = Registry::storageFile(RootKey::HKEY_LOCAL_MACHINE);
  // A crash during a write leaves at most a temporary file beside the real one; the real
  // one still holds the last complete state, and no temporary file stays after a write.
  test::WriteFile(file + ".XyZ123", "[\\SOFTWARE\\Ostrel\\TarvixServer]\n\"Descr");
  Registry other(RootKey::HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(other.openKey(kServerKey, false));
  EXPECT_EQ(other.readString("Description"), "old");

  ASSERT_TRUE(reg.writeString("Description", "new"));
  const QStringList left =
      QDir(QFileInfo(QString::fromStdString(file)).path()).entryList(QDir::Files | QDir::Hidden);
  for (const QString& name : left)
    EXPECT_TRUE(name.endsWith(".reg") || name.endsWith(".lock") || name.endsWith(".XyZ123"))
        << name.toStdString();
  ASSERT_TRUE(other.openKey(kServerKey, false));  // read afresh on open
  EXPECT_EQ(other.readString("Description"), "new");
}

// Runs `body` where the settings file cannot be read: as root (who reads every file) in a
// child process of another user, else here. Returns body's result.
int WithoutReadAccess(const std::string& file, const std::function<int()>& body) {
  chmod(file.c_str(), 0);
  if (geteuid() != 0)
    return body();
  // The other user needs a way into the folders; the file itself stays root's, mode 0.
  for (QDir dir = QFileInfo(QString::fromStdString(file)).dir();
       dir.path() != QDir::tempPath() && dir.path() != "/"; dir.cdUp())
    chmod(dir.path().toLocal8Bit().constData(), 0777);
  const pid_t child = fork();
  if (child == 0) {
    const bool dropped = setgid(65534) == 0 && setuid(65534) == 0;
    _exit(dropped ? body() : 99);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 98;
}

TEST_F(RegistryTest, AFileThatCannotBeReadIsNeverReplaced) {
  ASSERT_TRUE(reg.openKey(kServerKey, true));
  ASSERT_TRUE(reg.writeString("Description", "Office"));
  reg.closeKey();
  const std::string before = test::ReadFile(storeFile());

  // Every access fails, nothing is written, and the reason is said once.
  const int failures = WithoutReadAccess(storeFile(), [] {
    Warnings warnings;
    Registry blind(RootKey::HKEY_LOCAL_MACHINE);
    int wrong = 0;
    wrong += blind.openKey(kServerKey, false) ? 1 : 0;
    wrong += blind.openKey(kServerKey, true) ? 2 : 0;
    wrong += blind.openKey("\\SOFTWARE\\Other", true) ? 4 : 0;
    wrong += blind.keyExists(kServerKey) ? 8 : 0;
    wrong += blind.deleteKey(kServerKey) ? 16 : 0;
    wrong += warnings.count("cannot be read") == 1 ? 0 : 32;
    return wrong;
  });
  EXPECT_EQ(failures, 0);
  chmod(storeFile().c_str(), 0600);
  EXPECT_EQ(test::ReadFile(storeFile()), before);
}

TEST_F(RegistryTest, CrLfLinesReadLikeLf) {
  QDir().mkpath(QFileInfo(QString::fromStdString(storeFile())).path());
  test::WriteFile(storeFile(),
                  "; edited elsewhere\r\n[\\SOFTWARE\\Ostrel\\TarvixServer]\r\n"
                  "\"Description\"=\"Office\"\r\n\"WebPort\"=\"8080\"\r\n");
  ASSERT_TRUE(reg.openKey(kServerKey, false));
  EXPECT_EQ(reg.readString("Description"), "Office");
  ASSERT_TRUE(reg.writeString("AutoStart", "1"));
  Registry other(RootKey::HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(other.openKey(kServerKey, false));
  EXPECT_EQ(other.readString("Description"), "Office");
  EXPECT_EQ(other.readString("WebPort"), "8080");
  EXPECT_EQ(other.readString("AutoStart"), "1");
}

// A key line without its "]" starts no key: the values after it belong to nobody until
// the next good key line, and every line that cannot be read survives a rewrite where it
// stood, after being reported once.
TEST_F(RegistryTest, BrokenLinesLandUnderNoKeyAndAreKeptWordForWord) {
  QDir().mkpath(QFileInfo(QString::fromStdString(storeFile())).path());
  const std::string broken[] = {"[\\SOFTWARE\\Ostrel\\Tarvix", "\"Language\"=\"Magyar\"",
                                "not a line of this format", "\"Scanner\"=\"unterminated"};
  test::WriteFile(storeFile(), "[\\SOFTWARE\\Ostrel\\TarvixServer]\n\"Description\"=\"Office\"\n" +
                                   broken[0] + "\n" + broken[1] + "\n; a note\n" + broken[2] +
                                   "\n[\\SOFTWARE\\Ostrel\\Other]\n\"Name\"=\"x\"\n" + broken[3] +
                                   "\n");
  Warnings warnings;
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(reg.openKey(kServerKey, false));
    EXPECT_FALSE(reg.valueExists("Language"));  // not the key it was written under
  }
  EXPECT_FALSE(reg.keyExists("\\SOFTWARE\\Ostrel\\Tarvix"));
  ASSERT_TRUE(reg.writeString("Description", "Lab"));
  ASSERT_TRUE(reg.openKey("\\SOFTWARE\\Ostrel\\Other", false));
  EXPECT_EQ(reg.readString("Name"), "x");
  ASSERT_TRUE(reg.writeString("Added", "y"));
  ASSERT_TRUE(reg.openKey(kServerKey, false));  // read again, the last line now one further

  for (const std::string& line : broken)
    EXPECT_EQ(warnings.count(QString::fromStdString(line)), 1) << line;
  EXPECT_EQ(test::ReadFile(storeFile()),
            "[\\SOFTWARE\\Ostrel\\TarvixServer]\n\"Description\"=\"Lab\"\n" + broken[0] + "\n" +
                broken[1] + "\n; a note\n" + broken[2] +
                "\n[\\SOFTWARE\\Ostrel\\Other]\n\"Name\"=\"x\"\n\"Added\"=\"y\"\n" + broken[3] +
                "\n[\\]\n[\\SOFTWARE]\n[\\SOFTWARE\\Ostrel]\n");
}

TEST_F(RegistryTest, ValuesOfOtherWritersAreKept) {
  Registry a(RootKey::HKEY_LOCAL_MACHINE);
  Registry b(RootKey::HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(a.openKey(kServerKey, true));
  ASSERT_TRUE(b.openKey(kServerKey, true));
  ASSERT_TRUE(a.writeString("Description", "d"));
  ASSERT_TRUE(b.writeString("WebPort", "81"));  // b opened before a wrote
  ASSERT_TRUE(a.openKey(kServerKey, false));
  EXPECT_EQ(a.readString("Description"), "d");
  EXPECT_EQ(a.readString("WebPort"), "81");
}

TEST_F(RegistryTest, RunValueIsAnAutostartEntry) {
  // Without the autostart folder the key does not exist, as Windows' Run key might not.
  EXPECT_FALSE(reg.openKey(kRunKey, false));
  ASSERT_TRUE(reg.openKey(kRunKey, true));
  reg.closeKey();
  ASSERT_TRUE(reg.openKey("\\SOFTWARE\\MICROSOFT\\windows\\CurrentVersion\\Run", false));

  const std::string value = "\"/opt/my scans/it's \"odd\" $HOME `x` 100%\\bin/TarvixServer\"";
  ASSERT_TRUE(reg.writeString("TarvixServer", value));
  EXPECT_TRUE(reg.valueExists("tarvixserver"));
  EXPECT_EQ(reg.readString("TarvixServer"), value);

  const std::string entry = test::ReadFile(autostartFile("TarvixServer"));
  EXPECT_NE(entry.find("[Desktop Entry]\n"), std::string::npos);
  EXPECT_NE(entry.find("\nType=Application\n"), std::string::npos);
  EXPECT_NE(entry.find("\nName=TarvixServer\n"), std::string::npos);
  // Quoted as the desktop entry rules say: "\" "`" "$" escaped inside the quotes, "%"
  // doubled, and then the backslashes escaped once more for the string type.
  EXPECT_NE(entry.find("\nExec=\"/opt/my scans/it's \\\\\"odd\\\\\" \\\\$HOME \\\\`x\\\\` "
                       "100%%\\\\\\\\bin/TarvixServer\"\n"),
            std::string::npos)
      << entry;

  // The same value under the other root is the same file.
  Registry user(RootKey::HKEY_CURRENT_USER);
  ASSERT_TRUE(user.openKey(kRunKey, false));
  EXPECT_EQ(user.readString("TarvixServer"), value);

  EXPECT_TRUE(reg.deleteValue("TarvixServer"));
  EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(autostartFile("TarvixServer"))));
  EXPECT_FALSE(reg.valueExists("TarvixServer"));
  EXPECT_EQ(reg.readString("TarvixServer"), "");
  EXPECT_FALSE(reg.deleteValue("TarvixServer"));
  EXPECT_FALSE(reg.deleteKey(kRunKey));  // other programs' entries live there too
}

TEST_F(RegistryTest, RunValuesOfOtherFormsAndUnsafeNames) {
  ASSERT_TRUE(reg.openKey(kRunKey, true));
  const struct {
    std::string value;
  } cases[] = {{"/usr/bin/plain"}, {"\"\""}, {"\"/a b\" --flag"}, {"/path with blank"}};
  for (const auto& c : cases) {
    ASSERT_TRUE(reg.writeString("Other", c.value));
    EXPECT_EQ(reg.readString("Other"), c.value);
  }
  // An entry another program wrote reads as its quoted arguments.
  test::WriteFile(autostartFile("foreign"),
                  "[Desktop Entry]\nType=Application\nExec=/usr/bin/foo \"a b\" c\n");
  EXPECT_EQ(reg.readString("Foreign"), "\"/usr/bin/foo\" \"a b\" \"c\"");

  for (const std::string name : {"", ".", "..", "../escape", "a/b"}) {
    EXPECT_FALSE(reg.writeString(name, "\"/x\"")) << name;
    EXPECT_EQ(reg.readString(name), "") << name;
  }
  EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(config.path() + "/config/escape.desktop")));
}

TEST(AutostartEntry, AnEntryTheDesktopSwitchedOffHoldsNoValue) {
  const std::string ours = DesktopEntryForValue("TarvixServer", "\"/opt/t/TarvixServer\"");
  ASSERT_EQ(ValueFromDesktopEntry(ours), "\"/opt/t/TarvixServer\"");
  const struct {
    const char* line;
    bool enabled;
  } cases[] = {{"Hidden=true", false},
               {"Hidden=false", true},
               {"X-GNOME-Autostart-enabled=false", false},
               {"X-GNOME-Autostart-enabled=true", true}};
  for (const auto& c : cases) {
    EXPECT_EQ(ValueFromDesktopEntry(ours + c.line + "\n").has_value(), c.enabled) << c.line;
    // Only the main group counts.
    EXPECT_TRUE(ValueFromDesktopEntry(ours + "[Desktop Action x]\n" + c.line + "\n")) << c.line;
  }
  // A later line of the same key wins, as the desktop reads it.
  EXPECT_FALSE(ValueFromDesktopEntry(ours + "X-GNOME-Autostart-enabled=false\n"));
}

TEST(AutostartExec, SplitUndoesQuote) {
  for (const std::string arg : {"plain", "with blank", "q\"uote", "back\\slash", "$x", "", "100%",
                                "tab\there", "new\nline"}) {
    const auto args = SplitExec(QuoteExecArgument(arg));
    ASSERT_TRUE(args.has_value()) << arg;
    ASSERT_EQ(args->size(), 1u) << arg;
    EXPECT_EQ(args->front(), arg);
  }
  EXPECT_FALSE(SplitExec("\"open").has_value());
}

}  // namespace
}  // namespace tarvix::registry
