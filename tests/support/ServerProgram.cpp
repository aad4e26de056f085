/*
 * Runs a private copy of the built server inside a network namespace and looks after the process
 * until it is gone. A start copies the program's folder, builds the environment and the command
 * line, and spawns the child with its standard error going to a file that errors() reads back. The
 * process id is the state the other methods share: it is above 0 only while a child is still to be
 * collected. Both running() and kill() collect an ended child through reap(), which clears the id
 * and keeps the exit status.
 */
#include "tests/support/ServerProgram.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <filesystem>

#include "common/Protocol.h"
#include "platform/net/Socket.h"
#include "platform/registry/Registry.h"
#include "tests/support/TestSupport.h"

namespace tarvix::test {
namespace {

using namespace std::chrono_literals;

constexpr const char* kSettingsKey = "\\SOFTWARE\\Ostrel\\TarvixServer";

// The pointers lead into the strings themselves, so `texts` must outlive the result and stay
// unchanged meanwhile. The closing null ends the list for exec: two words give three pointers.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts)
    pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// The fixed values go in before the entries of `start`, so an entry wins over them: TARVIX_SANE
// without a value ends up unset, not "off".
std::vector<std::string> Environment(const ServerHome& home, const ServerStart& start) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("XDG_CONFIG_HOME", QString::fromStdString(home.configFolder()));
  env.insert("XDG_RUNTIME_DIR", QString::fromStdString(home.runtimeFolder()));
  env.remove("TARVIX_SOURCES_DIR");
  env.insert("TARVIX_SANE", "off");
  for (const auto& [name, value] : start.environment) {
    if (value)
      env.insert(QString::fromStdString(name), QString::fromStdString(*value));
    else
      env.remove(QString::fromStdString(name));
  }
  std::vector<std::string> variables;
  for (const QString& variable : env.toStringList())
    variables.push_back(variable.toStdString());
  return variables;
}

// Copies the built program's folder but for the scans stored there into `to`: the program
// (linked where the file system allows), its web page and its sample scanner.
bool CopyProgramFolder(const std::filesystem::path& to) {
  namespace fs = std::filesystem;
  const fs::path program(TARVIX_SERVER_EXE);
  const fs::path from = program.parent_path();
  std::error_code error;
  fs::create_hard_link(program, to / program.filename(), error);
  if (error && !fs::copy_file(program, to / program.filename(), error))
    return false;
  for (const char* folder : {"docroot", "sources"}) {
    fs::create_directories(to / folder, error);
    for (const fs::directory_entry& entry : fs::directory_iterator(from / folder, error)) {
      // Only a tmp directly inside docroot or sources is left out; one deeper down is copied along
      // with its folder.
      if (entry.path().filename() != "tmp")
        fs::copy(entry.path(), to / folder / entry.path().filename(), fs::copy_options::recursive,
                 error);
      if (error)
        return false;
    }
    // A folder that cannot be listed gives the loop no rounds, so only `error` tells of it here.
    if (error)
      return false;
  }
  return true;
}

std::vector<std::string> CommandLine(const NetNamespace& ns, const ServerStart& start,
                                     const std::string& program) {
  std::vector<std::string> words;
  for (const QString& word : ns.execPrefix())
    words.push_back(word.toStdString());
  if (start.descriptorLimit > 0) {
    // The shell sets the limit and then becomes the program.
    words.insert(
        words.end(),
        {"sh", "-c", "ulimit -n " + std::to_string(start.descriptorLimit) + " && exec \"$0\""});
  }
  // After sh -c this word becomes the shell's $0, so the path is never parsed as shell text and
  // may hold spaces. The exec keeps the process id, so signals meant for the server do not stop at
  // a shell.
  words.push_back(program);
  return words;
}

}  // namespace

ServerHome::ServerHome(const std::string& description) {
  QDir().mkpath(QString::fromStdString(configFolder()));
  const QString runtime = QString::fromStdString(runtimeFolder());
  QDir().mkpath(runtime);
  // The XDG specification wants the runtime folder open to its owner alone.
  QFile::setPermissions(runtime,
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  setSetting("Scanner", kSampleScanner);
  setSetting("Description", description);
  setSetting("AutoStart", "1");
}

// The variable changes for the whole test process until the call returns, so no other thread
// should use the environment meanwhile. A failure marks the test as failed but lets it go on.
void ServerHome::setSetting(const std::string& name, const std::string& value) {
  // The settings files follow XDG_CONFIG_HOME.
  const ScopedEnv home("XDG_CONFIG_HOME", configFolder().c_str());
  registry::Registry settings(registry::RootKey::HKEY_LOCAL_MACHINE);
  if (!settings.openKey(kSettingsKey, true) || !settings.writeString(name, value))
    ADD_FAILURE() << "cannot store the server's setting " << name;
  settings.closeKey();
}

std::string ServerHome::configFolder() const {
  return m_dir.filePath("config").toStdString();
}

std::string ServerHome::runtimeFolder() const {
  return m_dir.filePath("run").toStdString();
}

// The home is kept in the object because its temporary folder is deleted with it, and the child
// uses that folder long after the constructor has returned.
ServerProgram::ServerProgram(const NetNamespace& ns, const std::string& description)
    : m_ownHome(std::make_unique<ServerHome>(description)) {
  spawn(ns, *m_ownHome, {});
}

// The home stays the caller's and has to outlive the program, whose settings and lock are in its
// folders.
ServerProgram::ServerProgram(const NetNamespace& ns, const ServerHome& home,
                             const ServerStart& start) {
  spawn(ns, home, start);
}

void ServerProgram::spawn(const NetNamespace& ns, const ServerHome& home,
                          const ServerStart& start) {
  // A copy of the program in a folder of its own, its web page and sample scanner beside
  // it, so that the scans it stores are its own: servers started side by side from the
  // build's folder would share its docroot/tmp, where two scans started in one millisecond
  // get one name. Beside the build's folder rather than in the temporary one, which may
  // forbid running programs.
  const std::filesystem::path built = TARVIX_SERVER_EXE;
  m_programFolder = std::make_unique<QTemporaryDir>(
      QString::fromStdString((built.parent_path().parent_path() / "server-XXXXXX").string()));
  const std::filesystem::path folder = m_programFolder->path().toStdString();
  if (!m_programFolder->isValid() || !CopyProgramFolder(folder)) {
    ADD_FAILURE() << "cannot copy the server's folder to " << folder;
    // m_pid is still -1 here, so running() is false and ending the object does nothing.
    return;
  }
  const std::string program = (folder / built.filename()).string();
  std::vector<std::string> variables = Environment(home, start);
  std::vector<std::string> words = CommandLine(ns, start, program);
  const std::string errorsFile = m_output.filePath("stderr").toStdString();

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorsFile.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<char*> argv = Pointers(words);
  std::vector<char*> envp = Pointers(variables);
  // Success means only that the first word of the line was started; if the server itself cannot
  // be, the child exits and running() turns false. After a failure the id is unspecified, so it
  // goes back to -1 lest a later signal reach some other process.
  if (posix_spawnp(&m_pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) {
    m_pid = -1;
    ADD_FAILURE() << "cannot start " << program;
  }
  posix_spawn_file_actions_destroy(&actions);
}

// The program ends before the members are destroyed, so its temporary folders are not removed
// under it.
ServerProgram::~ServerProgram() {
  end();
}

// With WNOHANG, waitpid returns 0 while the child runs and its id once it has ended, so asking
// also collects it. exitCode() therefore stays empty until this method or kill() has noticed the
// end.
bool ServerProgram::running() {
  int status = 0;
  if (m_pid > 0 && ::waitpid(m_pid, &status, WNOHANG) == m_pid)
    reap(status);
  return m_pid > 0;
}

void ServerProgram::reap(int status) {
  m_pid = -1;
  if (WIFEXITED(status))
    m_exitCode = WEXITSTATUS(status);
}

// The wait also stops when the program has died, so the last running() tells the two outcomes
// apart: a server that exits at once gives false without using up the 30 s.
bool ServerProgram::waitUntilServing(const std::string& address) {
  return WaitUntil(
             [&] {
               try {
                 netio::connectTcp(address, protocol::CommandPort, 1s);
                 return true;
               } catch (const netio::NetError&) {
                 return !running();  // no use waiting
               }
             },
             30s) &&
         running();
}

std::string ServerProgram::errors() const {
  try {
    return ReadFile(m_output.filePath("stderr").toStdString());
  } catch (const std::exception&) {
    // After a start that failed before the spawn there is no file, which reads as no errors.
    return {};
  }
}

void ServerProgram::askToEnd() {
  // running() first drops the id of a program that has ended; kill() with -1 would signal every
  // process the test may signal.
  if (running())
    ::kill(m_pid, SIGTERM);
}

bool ServerProgram::waitForEnd(std::chrono::milliseconds timeout) {
  return WaitUntil([&] { return !running(); }, timeout);
}

void ServerProgram::end() {
  askToEnd();
  if (!waitForEnd(10s))
    kill();
}

void ServerProgram::kill() {
  if (!running())
    return;
  ::kill(m_pid, SIGKILL);
  int status = 0;
  // This wait has no time limit, as SIGKILL cannot be caught or ignored. A program ended this way
  // leaves the exit code empty.
  if (::waitpid(m_pid, &status, 0) == m_pid)
    reap(status);
}

bool SanitizerReported(const std::string& errors) {
  // The first text matches names such as AddressSanitizer and ThreadSanitizer, the second the form
  // in which UndefinedBehaviorSanitizer words its findings.
  return errors.find("Sanitizer") != std::string::npos ||
         errors.find("runtime error:") != std::string::npos;
}

}  // namespace tarvix::test
