#pragma once

#include <QTemporaryDir>

class QProcess;
#include <chrono>
#include <functional>
#include <ostream>
#include <string>

// A QString in a failed check reads as its text (found by argument-dependent lookup, so
// beside QString, in the global namespace).
inline void PrintTo(const QString& text, std::ostream* out) {
  *out << '"' << text.toStdString() << '"';
}

namespace tarvix::test {

// Runs the Qt event loop of the calling thread until pred() holds or the time is up;
// returns pred()'s last value.
bool WaitUntil(const std::function<bool()>& pred,
               std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Sets an environment variable for the lifetime of the object, then restores it.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value);  // value nullptr unsets
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string m_name;
  bool m_had = false;
  std::string m_old;
};

// A fresh XDG_CONFIG_HOME (and XDG_RUNTIME_DIR) for the lifetime of the object, so
// settings and instance locks of a test never meet the user's.
class IsolatedConfig {
 public:
  IsolatedConfig();
  std::string path() const { return m_dir.path().toStdString(); }

 private:
  QTemporaryDir m_dir;
  ScopedEnv m_config;
  ScopedEnv m_runtime;
};

// Lowers this process's descriptor limit for the lifetime of the object so that the next
// descriptor it asks for is refused (EMFILE), whichever thread asks; restores it after.
class DescriptorShortage {
 public:
  DescriptorShortage();
  ~DescriptorShortage();
  DescriptorShortage(const DescriptorShortage&) = delete;
  DescriptorShortage& operator=(const DescriptorShortage&) = delete;

 private:
  unsigned long m_oldSoft = 0;
};

// Files of this process stop growing past `bytes` (a full disk, as far as a writer can
// tell), for the lifetime of the object.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(unsigned long bytes);
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  unsigned long m_oldSoft = 0;
  void (*m_signal)(int) = nullptr;
};

// Connects a TCP socket made earlier to 127.0.0.1:port, so that connecting needs no new
// descriptor (as under a DescriptorShortage). True when connected.
bool ConnectLoopback(int socket, int port);

// The CPU time this process has used so far, all threads together.
std::chrono::nanoseconds ProcessCpuTime();

// Ends a started program as the system would (SIGTERM), killing it when it does not end
// within 10 s.
void StopProcess(QProcess& process);

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);

}  // namespace tarvix::test
