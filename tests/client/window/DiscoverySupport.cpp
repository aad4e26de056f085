#include "tests/client/window/DiscoverySupport.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <chrono>
#include <cstdlib>

#include <QTableWidget>

#include "client/window/TSearchF.h"
#include "common/Protocol.h"
#include "platform/net/Socket.h"
#include "platform/registry/Registry.h"
#include "tests/support/TestSupport.h"

namespace tarvix::test {
namespace {

using namespace std::chrono_literals;

bool Run(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts)
    pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

SearchRows Rows(const client::TSearchF& search) {
  SearchRows rows;
  for (int row = 0; row < search.NextGrid1->rowCount(); ++row)
    rows.emplace_back(search.NextGrid1->item(row, 0)->text(),
                      search.NextGrid1->item(row, 1)->text());
  return rows;
}

bool WaitForRows(const client::TSearchF& search, int count, std::chrono::milliseconds timeout) {
  WaitUntil([&] { return search.NextGrid1->rowCount() >= count; }, timeout);
  return search.NextGrid1->rowCount() == count;
}

bool SearchUntilRows(client::TSearchF& search, int count) {
  for (int tries = 0; tries < 20 && search.NextGrid1->rowCount() < count; ++tries) {
    search.Timer1Timer();
    WaitUntil([&] { return search.NextGrid1->rowCount() >= count; }, 500ms);
  }
  return search.NextGrid1->rowCount() == count;
}

InsideNamespace::InsideNamespace(const NetNamespace& ns)
    : m_home(::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC)) {
  const int target = ::open(("/var/run/netns/" + ns.name()).c_str(), O_RDONLY | O_CLOEXEC);
  m_ok = m_home >= 0 && target >= 0 && ::setns(target, CLONE_NEWNET) == 0;
  if (target >= 0)
    ::close(target);
}

InsideNamespace::~InsideNamespace() {
  if (m_ok && ::setns(m_home, CLONE_NEWNET) != 0)
    std::abort();  // the tests after this one would run in the wrong network
  if (m_home >= 0)
    ::close(m_home);
}

BridgedNetwork::BridgedNetwork() {
  const std::string in = "ip -n " + m_client.name() + " ";
  m_ok = m_client.ok() && Run(in + "link add br0 type bridge") &&
         Run(in + "addr add " + ClientAddress + "/24 dev br0") && Run(in + "link set br0 up") &&
         Run(in + "route add default dev br0");
}

const NetNamespace* BridgedNetwork::addHost(const std::string& address) {
  auto host = std::make_unique<NetNamespace>();
  const std::string port = "port" + std::to_string(m_hosts.size());
  const std::string inClient = "ip -n " + m_client.name() + " ";
  const std::string inHost = "ip -n " + host->name() + " ";
  const bool joined = host->ok() &&
                      Run("ip link add eth0 netns " + host->name() + " type veth peer name " +
                          port + " netns " + m_client.name()) &&
                      Run(inClient + "link set " + port + " master br0") &&
                      Run(inClient + "link set " + port + " up") &&
                      Run(inHost + "addr add " + address + "/24 dev eth0") &&
                      Run(inHost + "link set eth0 up") &&
                      Run(inHost + "route add default dev eth0");
  if (!joined)
    return nullptr;
  m_hosts.push_back(std::move(host));
  return m_hosts.back().get();
}

ServerProgram::ServerProgram(const NetNamespace& ns, const std::string& description) {
  const QString config = m_home.filePath("config");
  const QString runtime = m_home.filePath("run");
  QDir().mkpath(config);
  QDir().mkpath(runtime);
  QFile::setPermissions(runtime,
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  {
    const ScopedEnv home("XDG_CONFIG_HOME", config.toLocal8Bit().constData());
    registry::Registry settings(registry::RootKey::HKEY_LOCAL_MACHINE);
    settings.openKey("\\SOFTWARE\\Ostrel\\TarvixServer", true);
    settings.writeString("Scanner", "Tarvix Sample Scanner");
    settings.writeString("Description", description);
    settings.writeString("AutoStart", "1");
    settings.closeKey();
  }

  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("XDG_CONFIG_HOME", config);
  env.insert("XDG_RUNTIME_DIR", runtime);
  env.remove("TARVIX_SOURCES_DIR");  // the sample scanner shipped beside the program
  env.insert("TARVIX_SANE", "off");  // SANE's stock configuration probes the network
  std::vector<std::string> variables;
  for (const QString& variable : env.toStringList())
    variables.push_back(variable.toStdString());
  std::vector<std::string> words;
  for (const QString& word : ns.execPrefix())
    words.push_back(word.toStdString());
  words.push_back(TARVIX_SERVER_EXE);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorsFile().c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<char*> argv = Pointers(words);
  std::vector<char*> envp = Pointers(variables);
  if (posix_spawnp(&m_pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
    m_pid = -1;
  posix_spawn_file_actions_destroy(&actions);
}

ServerProgram::~ServerProgram() {
  if (!running())
    return;
  askToEnd();
  if (!WaitUntil([&] { return !running(); }, 10s)) {
    ::kill(m_pid, SIGKILL);
    ::waitpid(m_pid, nullptr, 0);
  }
}

void ServerProgram::askToEnd() {
  if (running())
    ::kill(m_pid, SIGTERM);
}

bool ServerProgram::running() {
  if (m_pid > 0 && ::waitpid(m_pid, nullptr, WNOHANG) == m_pid)
    m_pid = -1;
  return m_pid > 0;
}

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

std::string ServerProgram::errors() {
  try {
    return ReadFile(errorsFile());
  } catch (const std::exception&) {
    return {};
  }
}

std::string ServerProgram::errorsFile() const {
  return m_home.filePath("stderr").toStdString();
}

}  // namespace tarvix::test
