#pragma once
// A DeviceSession over a FakeTransport, wired the way its owner wires it, with every callback
// recorded so tests can wait for states and frames.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "FakeTransport.h"
#include "Waiter.h"
#include "link/DeviceSession.h"

namespace zivra::test {

using namespace std::chrono_literals;

// Short protocol times so identification and keep-alive tests finish quickly; pacing keeps its
// real 20 ms.
SessionTiming fastTiming();

// Installs openLink/closeLink that open and close the fake link, observing it weakly as the
// program's own wiring does.
void wireFakeLink(DeviceSession& session, const std::shared_ptr<FakeTransport>& transport);

// Packs 12-bit codes two per 3 bytes and base64-encodes them (an odd count is padded with 0).
std::string packCodes(const std::vector<std::uint16_t>& codes);
std::string dataChunk(const std::vector<std::uint16_t>& codes);

class SessionHarness {
  public:
    explicit SessionHarness(bool lan = false, SessionTiming timing = fastTiming());
    ~SessionHarness();

    void feed(std::string_view text) { session->onBytes(text.data(), text.size()); }

    bool waitForState(SessionState state, std::chrono::milliseconds timeout = 10s);
    bool waitForDataCalls(int n, std::chrono::milliseconds timeout = 10s);
    int dataCalls();
    int stateCalls();
    std::vector<std::string> bootLoaderMessages();

    // startIdentify + requestStartup, answers the first identity query with identityJson and
    // waits for Ready.
    void identify(
        const std::string& identityJson =
            R"({"A":3,"B":105,"CHAMOUNT":2,"CHECKONLINE":true,"I":4711,"M":4,"N":"Scope","P":26})");
    // Reports channel types, then calibration (gain, zero) and ranges for every active channel.
    void announceChannels(const std::vector<int>& types, std::int32_t gain = 500,
                          std::int32_t zero = 2048, std::int32_t mvPerDiv = 1000);

    // Stops the session and waits for its stop sequence.
    bool stopAndWait(std::uint32_t ms = 5000);

    std::shared_ptr<FakeTransport> transport;
    std::shared_ptr<DeviceSession> session;

  private:
    std::shared_ptr<Waiter> events_ = std::make_shared<Waiter>();
    struct Counts {
        int state = 0;
        int data = 0;
        std::vector<SessionState> states;
        std::vector<std::string> bootLoader;
    };
    std::shared_ptr<Counts> counts_ = std::make_shared<Counts>();
};

}  // namespace zivra::test
