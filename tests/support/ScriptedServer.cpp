/*
 * Answers connections on a loopback port from its own thread, one at a time: read a line, record
 * it, ask the script, send the answer. The recorded requests are shared with the test under
 * m_mutex. A held answer therefore delays the next accept.
 */
#include "tests/support/ScriptedServer.h"

#include <array>
#include <memory>

namespace tarvix::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

ScriptedServer::Script InTurn(std::vector<ScriptedServer::Answer> answers) {
  // Shared, so copies of the returned function advance the same position.
  auto next = std::make_shared<std::size_t>(0);
  return [answers = std::move(answers), next](const std::string&) {
    if (answers.empty())
      return ScriptedServer::Answer{};
    // The last answer repeats: with two answers, the third request gets index min(2, 1) = 1.
    const std::size_t index = std::min(*next, answers.size() - 1);
    ++*next;
    return answers[index];
  };
}

}  // namespace

ScriptedServer::ScriptedServer(Script script)
    : m_script(std::move(script)), m_listener("127.0.0.1", 0), m_thread([this] { serve(); }) {}

ScriptedServer::ScriptedServer(std::vector<Answer> answers) : ScriptedServer(InTurn(answers)) {}

ScriptedServer::~ScriptedServer() {
  // The first flag ends the accept loop, the second a held answer. Both must be set before the
  // join, which still waits for a read or custom answer in progress.
  m_stop = true;
  m_release = true;
  m_thread.join();
}

std::vector<std::string> ScriptedServer::requests() const {
  std::lock_guard<std::mutex> hold(m_mutex);
  return m_requests;
}

void ScriptedServer::serve() {
  const auto limit = Clock::now() + 60s;
  while (!m_stop && Clock::now() < limit) {
    std::optional<netio::TcpConnection> connection = m_listener.accept(20ms);
    if (!connection)
      continue;
    const netio::LineRead request = connection->readLine(10s, 1 << 20);
    {
      // Released before answering, so requests() does not block while an answer is held.
      std::lock_guard<std::mutex> hold(m_mutex);
      m_requests.push_back(request.line);
    }
    answer(*connection, m_script(request.line));
  }
}

void ScriptedServer::answer(netio::TcpConnection& connection, const Answer& answer) {
  if (answer.custom) {
    answer.custom(connection);
    return;
  }
  connection.writeAll(answer.bytes);
  if (answer.hold) {
    // Until the peer closes: it reads as readable with nothing to read.
    std::array<std::uint8_t, 256> sink{};
    const auto limit = Clock::now() + 30s;
    while (!m_release && Clock::now() < limit) {
      const netio::ChunkRead read = connection.readChunk(sink, Clock::now() + 20ms);
      if (read.status == netio::ChunkRead::Status::Closed ||
          read.status == netio::ChunkRead::Status::Failed)
        break;
    }
  }
  if (answer.reset)
    connection.abort();
}

}  // namespace tarvix::test
