/*
 * Helpers with which tests wait, change process-wide state for a while, end programs and handle
 * whole files. The scoped classes share one pattern: the constructor remembers the present value
 * and changes it, the destructor puts it back. Objects on the same variable or limit must
 * therefore end in the reverse order of their making, or an older value comes back too early.
 */
#include "tests/support/TestSupport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QThread>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tarvix::test {

bool WaitUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!pred()) {
    // One more look after the deadline counts a condition that came true during the last sleep.
    if (std::chrono::steady_clock::now() >= deadline) return pred();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(2);
  }
  return true;
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : m_name(name) {
  // A variable set to an empty text counts as present and comes back empty, not unset. Its text is
  // copied because setenv may invalidate what getenv returned.
  if (const char* old = std::getenv(name)) {
    m_had = true;
    m_old = old;
  }
  if (value)
    setenv(name, value, 1);
  else
    unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
  if (m_had)
    setenv(m_name.c_str(), m_old.c_str(), 1);
  else
    unsetenv(m_name.c_str());
}

// The folder is declared before both variables, so it exists when their paths are made and is
// removed only after they are restored.
IsolatedConfig::IsolatedConfig()
    : m_config("XDG_CONFIG_HOME", m_dir.filePath("config").toLocal8Bit().constData()),
      m_runtime("XDG_RUNTIME_DIR", m_dir.filePath("run").toLocal8Bit().constData()) {
  QDir().mkpath(m_dir.filePath("config"));
  QDir().mkpath(m_dir.filePath("run"));
  QFile::setPermissions(m_dir.filePath("run"), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                   QFileDevice::ExeOwner);
}

DescriptorShortage::DescriptorShortage() {
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  m_oldSoft = limit.rlim_cur;
  // The lowest free descriptor number as the limit: nothing new fits under it.
  const int probe = open("/dev/null", O_RDONLY | O_CLOEXEC);
  // With descriptors 0 to 9 open the probe gets 10, and a limit of 10 allows numbers up to 9, all
  // taken. Closing one of those during the shortage makes room for a new one.
  close(probe);
  limit.rlim_cur = static_cast<rlim_t>(probe);
  setrlimit(RLIMIT_NOFILE, &limit);
}

DescriptorShortage::~DescriptorShortage() {
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = m_oldSoft;
  setrlimit(RLIMIT_NOFILE, &limit);
}

// By default SIGXFSZ would end the process at the first write past the limit; ignored, it lets the
// write fail with EFBIG.
FileSizeLimit::FileSizeLimit(unsigned long bytes) : m_signal(std::signal(SIGXFSZ, SIG_IGN)) {
  rlimit limit{};
  getrlimit(RLIMIT_FSIZE, &limit);
  m_oldSoft = limit.rlim_cur;
  limit.rlim_cur = static_cast<rlim_t>(bytes);
  setrlimit(RLIMIT_FSIZE, &limit);
}

FileSizeLimit::~FileSizeLimit() {
  rlimit limit{};
  getrlimit(RLIMIT_FSIZE, &limit);
  limit.rlim_cur = m_oldSoft;
  setrlimit(RLIMIT_FSIZE, &limit);
  std::signal(SIGXFSZ, m_signal);
}

bool ConnectLoopback(int socket, int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

std::chrono::nanoseconds ProcessCpuTime() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

void StopProcess(QProcess& process) {
  if (process.state() == QProcess::NotRunning)
    return;
  process.terminate();
  if (!process.waitForFinished(10000))
    process.kill();
  // Also waits after a kill, so that the process is normally collected before the caller goes on.
  process.waitForFinished(10000);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + path);
  out << bytes;
}

}  // namespace tarvix::test
