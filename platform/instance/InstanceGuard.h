#pragma once

#include <QObject>
#include <QString>
#include <memory>
#include <optional>
#include <string>

class QLocalServer;

namespace tarvix::instance {

// The folder that holds the instance locks and activation sockets: $XDG_RUNTIME_DIR when
// set, else the private folder env::PrivateTmpFolder(tmpRoot), <tmpRoot>/tarvix-<uid>;
// nullopt, with the reason in *error, when that folder is refused. Any thread.
std::optional<std::string> InstanceFolder(const std::string& tmpRoot = "/tmp",
                                          std::string* error = nullptr);

// Keeps a program to one running instance. The first instance holds a lock file named
// after the mutex name (flock, for its lifetime) and listens on a local socket named
// after the message name in the same folder; a later start finds the lock taken,
// connects to that socket to ask the first to come to the front, and ends.
// Create, use and destroy on the main thread, after the application object exists.
class InstanceGuard : public QObject {
  Q_OBJECT

 public:
  // mutexName e.g. "MutexTarvix", messageName e.g. "Tarvix".
  InstanceGuard(QString mutexName, QString messageName, QObject* parent = nullptr);
  ~InstanceGuard() override;
  InstanceGuard(const InstanceGuard&) = delete;
  InstanceGuard& operator=(const InstanceGuard&) = delete;

  // true: this is the running instance now; the lock is held and activations arrive as
  // activationRequested(). false: another instance runs, or no lock could be made (which
  // counts the same); the running one, if any, has been asked to come to the front.
  bool acquire();

  // Stops listening and gives up the lock (also done by the destructor).
  void release();

  bool isPrimary() const { return m_lockFd >= 0; }

  // Full paths of the lock file and the socket, once acquire() has found the folder.
  QString lockPath() const { return m_lockPath; }
  QString socketPath() const { return m_socketPath; }

 Q_SIGNALS:
  // A later start asked this instance to come to the front. Main thread. May come more
  // than once; acting on it again must do no harm.
  void activationRequested();

 private:
  void signalRunningInstance() const;
  void onNewConnection();

  QString m_mutexName;
  QString m_messageName;
  QString m_lockPath;
  QString m_socketPath;
  int m_lockFd = -1;
  std::unique_ptr<QLocalServer> m_server;
};

}  // namespace tarvix::instance
