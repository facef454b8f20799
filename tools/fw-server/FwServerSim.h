#pragma once
// zivra-fwserver's event loop: one thread polls stdin (commands), the signal descriptor and the
// UDP socket, and answers every request datagram through the FwServerEngine.

#include <memory>
#include <string>
#include <vector>

#include "FwCatalog.h"
#include "FwServerEngine.h"
#include "SimSignals.h"

namespace zivra::fwsim {

struct FwSimOptions {
    std::string host = "127.0.0.1";
    int port = 0;  // 0: any free port, printed as "UDP <port>"
    std::string key = "00000000000000000000000000000000";
    std::uint32_t seed = 1;
    std::vector<std::string> faults;  // commands run before serving
    bool verbose = false;
    bool readStdin = true;
    bool help = false;
};

// Parses argv; images go straight into catalog. False with a one-line reason on error.
bool parseFwSimOptions(int argc, const char* const* argv, FwSimOptions& out, FwCatalog& catalog,
                       std::string& error);
std::string fwSimUsage();

class FwServerSim {
  public:
    FwServerSim(FwSimOptions options, FwCatalog catalog);
    ~FwServerSim();
    FwServerSim(const FwServerSim&) = delete;
    FwServerSim& operator=(const FwServerSim&) = delete;

    int run();

  private:
    bool setUp();
    void loopOnce();
    void readSocket();
    void readStdin();
    void handleCommandLine(const std::string& line);
    void emit(const std::string& line) const;

    FwSimOptions options_;
    FwCatalog catalog_;
    FwServerEngine engine_;
    int fd_ = -1;
    sim::TermSignals signals_;
    bool stdinOpen_ = false;
    bool quit_ = false;
    std::string stdinBuffer_;
};

}  // namespace zivra::fwsim
