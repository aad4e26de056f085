#pragma once

#include <QStringList>
#include <functional>
#include <string>

namespace tarvix::test {

// A network namespace that the test makes for itself (loopback up) and removes when it
// ends. Needs root and iproute2; tests skip when available() is false. Traffic inside
// never leaves the machine's sandbox, so real broadcasts and the real ports work there.
class NetNamespace {
 public:
  static bool available();

  NetNamespace();  // a unique name
  ~NetNamespace();
  NetNamespace(const NetNamespace&) = delete;
  NetNamespace& operator=(const NetNamespace&) = delete;

  const std::string& name() const { return m_name; }
  bool ok() const { return m_ok; }

  // Runs a shell command inside the namespace; returns its exit status.
  int exec(const std::string& command) const;
  // The program and arguments that start a program inside: ip netns exec NAME ...
  QStringList execPrefix() const;
  // Runs fn on a thread whose network namespace is this one: sockets made there belong
  // to it. Returns when fn has returned.
  void runInside(const std::function<void()>& fn) const;

 private:
  std::string m_name;
  bool m_ok = false;
};

// Moves the calling thread into ns for the object's lifetime, and back afterwards. The
// sockets the thread makes meanwhile belong to ns and stay there; so do threads it starts.
// This lets a window on the main thread use a network of the test's own.
class InsideNamespace {
 public:
  explicit InsideNamespace(const NetNamespace& ns);
  ~InsideNamespace();
  InsideNamespace(const InsideNamespace&) = delete;
  InsideNamespace& operator=(const InsideNamespace&) = delete;
  bool ok() const { return m_ok; }

 private:
  int m_home = -1;  // the namespace the thread came from
  bool m_ok = false;
};

// Joins two namespaces by a veth pair: addressA/24 in a, addressB/24 in b, each with a
// default route over the link, so a send to 255.255.255.255 goes out on it.
bool ConnectVeth(const NetNamespace& a, const std::string& addressA, const NetNamespace& b,
                 const std::string& addressB);

}  // namespace tarvix::test
