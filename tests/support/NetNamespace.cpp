/*
 * Builds throwaway networks by running the ip tool through a shell, and moves threads into them
 * with setns(). Each namespace is found again by its generated name, both on command lines and as
 * a file under /var/run/netns. Failures of the set-up commands end up in ok() or in a false
 * result, not in exceptions.
 */
#include "tests/support/NetNamespace.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <thread>

namespace tarvix::test {
namespace {

int Run(const std::string& command) {
  const int status = std::system((command + " >/dev/null 2>&1").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string NextName(const char* prefix) {
  // One counter serves all prefixes, and the process id keeps test programs running at the same
  // time apart.
  static std::atomic<int> counter{0};
  return std::string(prefix) + std::to_string(getpid()) + "x" + std::to_string(counter++);
}

}  // namespace

bool NetNamespace::available() {
  // Probed once per process by really adding a namespace, since root alone may not be enough, for
  // instance in a restricted container.
  static const bool ok = [] {
    if (geteuid() != 0)
      return false;
    const std::string probe = NextName("tvxprobe");
    if (Run("ip netns add " + probe) != 0)
      return false;
    Run("ip netns delete " + probe);
    return true;
  }();
  return ok;
}

NetNamespace::NetNamespace() : m_name(NextName("tvx")) {
  m_ok = Run("ip netns add " + m_name) == 0 && Run("ip -n " + m_name + " link set lo up") == 0;
}

NetNamespace::~NetNamespace() {
  Run("ip netns delete " + m_name);
}

int NetNamespace::exec(const std::string& command) const {
  // The command sits inside single quotes, so it must not contain one itself.
  return Run("ip netns exec " + m_name + " sh -c '" + command + "'");
}

QStringList NetNamespace::execPrefix() const {
  return {"ip", "netns", "exec", QString::fromStdString(m_name)};
}

void NetNamespace::runInside(const std::function<void()>& fn) const {
  // setns() changes only the calling thread, so a short-lived thread leaves the caller's network
  // alone. The join also keeps the captured references valid.
  std::thread worker([&] {
    const int fd = open(("/var/run/netns/" + m_name).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      setns(fd, CLONE_NEWNET);
      close(fd);
    }
    fn();
  });
  worker.join();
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

bool ConnectVeth(const NetNamespace& a, const std::string& addressA, const NetNamespace& b,
                 const std::string& addressB) {
  // Drops "tvx" from the name: tvx12345x0 gives veth12345x0. Linux allows interface names of at
  // most 15 characters, hence the cuts below.
  const std::string ifA = "veth" + a.name().substr(3);
  const std::string ifB = "veth" + b.name().substr(3);
  return Run("ip link add " + ifA.substr(0, 15) + " netns " + a.name() + " type veth peer name " +
             ifB.substr(0, 15) + " netns " + b.name()) == 0 &&
         Run("ip -n " + a.name() + " addr add " + addressA + "/24 dev " + ifA.substr(0, 15)) == 0 &&
         Run("ip -n " + b.name() + " addr add " + addressB + "/24 dev " + ifB.substr(0, 15)) == 0 &&
         Run("ip -n " + a.name() + " link set " + ifA.substr(0, 15) + " up") == 0 &&
         Run("ip -n " + b.name() + " link set " + ifB.substr(0, 15) + " up") == 0 &&
         Run("ip -n " + a.name() + " route add default dev " + ifA.substr(0, 15)) == 0 &&
         Run("ip -n " + b.name() + " route add default dev " + ifB.substr(0, 15)) == 0;
}

}  // namespace tarvix::test
