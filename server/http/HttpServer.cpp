#include "server/http/HttpServer.h"

#include <httplib.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

namespace tarvix::server::http {
namespace {

constexpr std::size_t kSendChunk = 64 * 1024;

// httplib's default is a pool of a few threads, so a few slow clients would hold up all
// others. This queue gives every connection a thread of its own. The threads are
// detached and free their own stacks: the accept loop only starts them and never waits
// for one to exit, which would serialise every connection behind it. shutdown waits
// until the last one has finished its connection.
class ThreadPerConnection : public httplib::TaskQueue {
 public:
  ThreadPerConnection() {
    ::pthread_attr_init(&m_detached);
    ::pthread_attr_setdetachstate(&m_detached, PTHREAD_CREATE_DETACHED);
  }
  ~ThreadPerConnection() override {
    shutdown();
    ::pthread_attr_destroy(&m_detached);
  }
  ThreadPerConnection(const ThreadPerConnection&) = delete;
  ThreadPerConnection& operator=(const ThreadPerConnection&) = delete;

  void enqueue(std::function<void()> fn) override {
    {
      std::lock_guard<std::mutex> hold(m_mutex);
      ++m_running;
    }
    auto task = std::make_unique<Task>(Task{this, std::move(fn)});
    pthread_t thread;
    if (::pthread_create(&thread, &m_detached, &ThreadPerConnection::run, task.get()) == 0) {
      task.release();  // the thread owns it now
      return;
    }
    // No thread to be had: serve the connection here rather than leak its socket.
    finish(std::move(task));
  }

  void shutdown() override {
    std::unique_lock<std::mutex> hold(m_mutex);
    m_idle.wait(hold, [this] { return m_running == 0; });
  }

 private:
  struct Task {
    ThreadPerConnection* queue;
    std::function<void()> fn;
  };

  static void* run(void* arg) {
    finish(std::unique_ptr<Task>(static_cast<Task*>(arg)));
    return nullptr;
  }

  // Serves the connection, then counts it done. The queue is not touched after the
  // unlock, so shutdown may return and destroy it at once.
  static void finish(std::unique_ptr<Task> task) {
    task->fn();
    ThreadPerConnection* queue = task->queue;
    task.reset();
    std::lock_guard<std::mutex> hold(queue->m_mutex);
    if (--queue->m_running == 0)
      queue->m_idle.notify_all();
  }

  pthread_attr_t m_detached;
  std::mutex m_mutex;
  std::condition_variable m_idle;
  std::size_t m_running = 0;
};

void ApplyReply(HttpReply reply, httplib::Response& res) {
  res.status = 200;
  switch (reply.kind) {
    case HttpReply::Kind::Empty:
      res.set_header("Content-Type", "text/html");
      break;
    case HttpReply::Kind::Body:
      res.set_content(reply.body, reply.contentType);
      break;
    case HttpReply::Kind::File: {
      const std::shared_ptr<OpenFile> file = reply.file;
      res.set_content_provider(
          static_cast<std::size_t>(file->size()), reply.contentType,
          [file](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            std::vector<char> buffer(std::min(length, kSendChunk));
            const ssize_t n =
                ::pread(file->fd(), buffer.data(), buffer.size(), static_cast<off_t>(offset));
            // A file that shrank while it is sent ends the connection early.
            if (n <= 0)
              return false;
            return sink.write(buffer.data(), static_cast<std::size_t>(n));
          });
      break;
    }
  }
}

}  // namespace

std::string QueryOfTarget(const std::string& target) {
  const std::size_t mark = target.find('?');
  return mark == std::string::npos ? std::string() : target.substr(mark + 1);
}

HttpServer::HttpServer(Handler handler) : m_handler(std::move(handler)) {}

HttpServer::~HttpServer() {
  stop();
}

HttpServer::StartResult HttpServer::start(int port, const std::string& address) {
  stop();
  if (port < 0 || port > 65535)
    return {false, "Port out of range: " + std::to_string(port)};

  auto server = std::make_unique<httplib::Server>();
  // httplib takes ownership of the queue it is handed and deletes it when it stops.
  server->new_task_queue = [] { return new ThreadPerConnection; };
  server->set_keep_alive_max_count(1);
  // SO_REUSEADDR alone: a restart finds its port free of old connections, but a port
  // another program listens on still refuses the bind.
  auto listening = std::make_shared<int>(-1);
  server->set_socket_options([listening](socket_t sock) {
    int on = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    *listening = sock;
  });
  const auto route = [this](const httplib::Request& req, httplib::Response& res) {
    ApplyReply(m_handler({req.path, QueryOfTarget(req.target), req.remote_addr}), res);
  };
  // [\s\S]: "." of std::regex would not match a decoded line break in the path.
  server->Get(R"([\s\S]*)", route);
  server->Post(R"([\s\S]*)", route);
  server->set_exception_handler(
      [](const httplib::Request&, httplib::Response& res, std::exception_ptr ep) {
        std::string message = "Unknown exception";
        try {
          std::rethrow_exception(ep);
        } catch (const std::exception& e) {
          message = e.what();
        } catch (...) {
        }
        res.status = 500;  // without it httplib answers 200
        res.set_content(message, "text/html");
      });

  int bound = port;
  errno = 0;
  if (port == 0) {
    bound = server->bind_to_any_port(address);
    if (bound <= 0)
      bound = -1;
  } else if (!server->bind_to_port(address, port)) {
    bound = -1;
  }
  if (bound < 0) {
    const int error = errno;
    return {false, "Cannot listen on port " + std::to_string(port) +
                       (error ? std::string(": ") + std::strerror(error) : std::string())};
  }

  // httplib listens with a backlog of 5, so a few browsers connecting at once would
  // wait for SYN retransmits; a second listen() only widens the queue.
  if (*listening >= 0)
    ::listen(*listening, SOMAXCONN);

  httplib::Server* raw = server.get();
  auto finished = std::make_shared<std::atomic<bool>>(false);
  m_listener = std::thread([raw, finished] {
    raw->listen_after_bind();
    finished->store(true);
  });
  // stop() before the listen loop has begun would be lost, so wait for it to run.
  while (!raw->is_running() && !finished->load())
    std::this_thread::yield();
  if (finished->load() && !raw->is_running()) {
    m_listener.join();
    return {false, "Cannot listen on port " + std::to_string(port)};
  }
  m_server = std::move(server);
  m_port = bound;
  return {true, {}};
}

void HttpServer::stop() {
  if (!m_server)
    return;
  m_server->stop();
  if (m_listener.joinable())
    m_listener.join();
  m_server.reset();
  m_port = 0;
}

}  // namespace tarvix::server::http
