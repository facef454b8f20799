#pragma once
// Private networks for tests that bind the client's fixed UDP ports: every host of a lab is a
// network namespace of its own, joined to the lab's switch (a bridge in one more namespace)
// with the addresses the test gives it. Traffic stays inside the lab; tests running in
// parallel each have their own lab, so the fixed ports never clash.
//
// Needs root and the ip program. Threads: construction, addHost and destruction on the test
// thread. Enter switches only the calling thread: sockets, threads and child processes it
// creates meanwhile live in that host's namespace, and stay there after it switches back.
// Plain POSIX, no project code.

#include <string>
#include <vector>

namespace zivra::test {

class NetLab {
  public:
    // Empty when labs can be built here, else why not.
    static std::string unavailableReason();

    NetLab();
    ~NetLab();
    NetLab(const NetLab&) = delete;
    NetLab& operator=(const NetLab&) = delete;

    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }

    // A host NAME with interface eth0 on the switch carrying the CIDR addresses
    // ("10.77.0.2/24"), and its loopback up. False (and error()) on failure.
    bool addHost(const std::string& name, const std::vector<std::string>& cidrs);
    std::string namespaceOf(const std::string& name) const;

    // Runs `ip ARGS...` inside host NAME (e.g. to add a route); false on failure.
    bool ipIn(const std::string& name, const std::vector<std::string>& args);

    class Enter {
      public:
        Enter(const NetLab& lab, const std::string& host);
        ~Enter();
        Enter(const Enter&) = delete;
        Enter& operator=(const Enter&) = delete;
        bool ok() const { return ok_; }

      private:
        int home_ = -1;
        bool ok_ = false;
    };

  private:
    bool run(const std::vector<std::string>& args);

    std::string prefix_;
    std::string switch_;
    std::vector<std::string> namespaces_;
    int ports_ = 0;
    std::string error_;
};

}  // namespace zivra::test
