#include "platform/instance/InstanceGuard.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QLocalServer>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QThread>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/env/Environment.h"

namespace tarvix::instance {
namespace {

Q_LOGGING_CATEGORY(lcInstance, "tarvix.instance")

// A second start that finds the lock taken may come in the moment before the first has
// begun to listen; it tries a few times before it gives up.
constexpr int kConnectAttempts = 20;
constexpr int kConnectRetryMs = 50;
constexpr int kConnectTimeoutMs = 1000;

}  // namespace

std::optional<std::string> InstanceFolder(const std::string& tmpRoot, std::string* error) {
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime)
    return std::string(runtime);
  return env::PrivateTmpFolder(tmpRoot, error);
}

InstanceGuard::InstanceGuard(QString mutexName, QString messageName, QObject* parent)
    : QObject(parent), m_mutexName(std::move(mutexName)), m_messageName(std::move(messageName)) {}

InstanceGuard::~InstanceGuard() {
  release();
}

bool InstanceGuard::acquire() {
  if (isPrimary())
    return true;
  std::string error;
  const std::optional<std::string> folder = InstanceFolder("/tmp", &error);
  if (!folder) {
    qCWarning(lcInstance, "cannot use the instance folder: %s", error.c_str());
    return false;
  }
  const QString base = QString::fromStdString(*folder) + '/';
  m_lockPath = base + m_mutexName;
  m_socketPath = base + m_messageName;

  const QByteArray lockFile = m_lockPath.toLocal8Bit();
  const int fd = open(lockFile.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    // Counted as a running instance, as when the lock is taken.
    qCWarning(lcInstance, "cannot create the lock %s: %s", lockFile.constData(),
              std::strerror(errno));
    signalRunningInstance();
    return false;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    signalRunningInstance();
    return false;
  }
  m_lockFd = fd;

  // Whatever socket is left lies there from an instance that died without cleaning up:
  // only the lock holder may remove it.
  QLocalServer::removeServer(m_socketPath);
  m_server = std::make_unique<QLocalServer>();
  m_server->setSocketOptions(QLocalServer::UserAccessOption);
  connect(m_server.get(), &QLocalServer::newConnection, this, &InstanceGuard::onNewConnection);
  if (!m_server->listen(m_socketPath))
    qCWarning(lcInstance, "cannot listen on %s: %s; a second start will not reach this one",
              qPrintable(m_socketPath), qPrintable(m_server->errorString()));
  return true;
}

void InstanceGuard::release() {
  if (m_server) {
    m_server->close();  // removes the socket file, while the lock is still held
    m_server.reset();
  }
  if (m_lockFd >= 0) {
    close(m_lockFd);
    m_lockFd = -1;
  }
}

void InstanceGuard::signalRunningInstance() const {
  for (int attempt = 0; attempt < kConnectAttempts; ++attempt) {
    QLocalSocket socket;
    socket.connectToServer(m_socketPath);
    if (socket.waitForConnected(kConnectTimeoutMs)) {
      socket.disconnectFromServer();
      return;
    }
    if (socket.error() != QLocalSocket::ServerNotFoundError &&
        socket.error() != QLocalSocket::ConnectionRefusedError)
      return;
    QThread::msleep(kConnectRetryMs);
  }
}

void InstanceGuard::onNewConnection() {
  bool any = false;
  while (QLocalSocket* socket = m_server->nextPendingConnection()) {
    socket->abort();
    socket->deleteLater();
    any = true;
  }
  if (!any)
    return;
  qCInfo(lcInstance, "%s: activation requested by a second start", qPrintable(m_messageName));
  Q_EMIT activationRequested();
}

}  // namespace tarvix::instance
