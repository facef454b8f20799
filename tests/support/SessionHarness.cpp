/*
 * Helpers for `DeviceSession` tests. They pack sample codes into data messages, connect a
 * session's open and close callbacks to a `FakeTransport`, and build `SessionHarness`, which owns
 * both objects and counts the session's callbacks. Callbacks record into shared event state, and
 * the wait methods block on it with deadlines. `identify` and `announceChannels` feed scripted
 * messages in the order a session test expects: identity first, then the channel announcements.
 */
#include "SessionHarness.h"

#include <gtest/gtest.h>

#include "common/Base64.h"

namespace zivra::test {

SessionTiming fastTiming() {
    SessionTiming t;
    t.identifySliceMs = 5;
    // 5 ms slices times 8 slices gives 40 ms.
    t.identifySlices = 8;  // 40 ms between identity queries
    t.keepAliveMs = 150;
    return t;
}

// Packs each pair of 12-bit codes into 3 bytes. For {0xABC, 0x123} the bytes are 0xBC, 0x3A (low
// nibble of the second code above the high nibble of the first) and 0x12. An odd count is padded
// with a zero code, and the bytes are then base64-encoded.
std::string packCodes(const std::vector<std::uint16_t>& codes) {
    std::string bytes;
    for (std::size_t i = 0; i < codes.size(); i += 2) {
        const std::uint16_t c0 = codes[i] & 0x0FFF;
        const std::uint16_t c1 = (i + 1 < codes.size() ? codes[i + 1] : 0) & 0x0FFF;
        bytes.push_back(static_cast<char>(c0 & 0xFF));
        bytes.push_back(static_cast<char>(((c1 & 0x0F) << 4) | (c0 >> 8)));
        bytes.push_back(static_cast<char>(c1 >> 4));
    }
    return base64Encode(bytes);
}

std::string dataChunk(const std::vector<std::uint16_t>& codes) {
    return R"({"D":")" + packCodes(codes) + R"("})";
}

void wireFakeLink(DeviceSession& session, const std::shared_ptr<FakeTransport>& transport) {
    // The callbacks hold only a weak pointer, so the session keeps no ownership of the transport;
    // once the transport is gone, opening returns false and closing does nothing.
    std::weak_ptr<FakeTransport> weakTransport = transport;
    session.setOpenLink([weakTransport] {
        auto t = weakTransport.lock();
        return t && t->open();
    });
    session.setCloseLink([weakTransport] {
        if (auto t = weakTransport.lock())
            t->close();
    });
}

SessionHarness::SessionHarness(bool lan, SessionTiming timing)
    : transport(std::make_shared<FakeTransport>(lan)),
      session(std::make_shared<DeviceSession>(DeviceKey{L"usb", L"USB\\VID_0483&PID_5740\\TEST"},
                                              transport, timing)) {
    wireFakeLink(*session, transport);
    // The callbacks capture copies of `events_` and `counts_` rather than `this`.
    auto events = events_;
    auto counts = counts_;
    session->setOnStateChanged([events, counts](DeviceSession& s) {
        // The state is read outside `update`, so the session is not queried while the event state
        // is being changed.
        const SessionState state = s.state();
        events->update([&] {
            ++counts->state;
            counts->states.push_back(state);
        });
    });
    session->setOnData(
        [events, counts](DeviceSession&) { events->update([&] { ++counts->data; }); });
    session->setOnBootLoaderMessage([events, counts](const std::string& text) {
        events->update([&] { counts->bootLoader.push_back(text); });
    });
}

SessionHarness::~SessionHarness() {
    if (session) {
        // The session is stopped and waited for before it is released, so no callback runs into a
        // half-destroyed harness.
        stopAndWait();
        session.reset();
    }
}

bool SessionHarness::waitForState(SessionState state, std::chrono::milliseconds timeout) {
    // The state is checked once more after a timed-out wait, so a state reached without a final
    // event notification still counts.
    return events_->waitFor([&] { return session->state() == state; }, timeout) ||
           session->state() == state;
}

bool SessionHarness::waitForDataCalls(int n, std::chrono::milliseconds timeout) {
    return events_->waitFor([&] { return counts_->data >= n; }, timeout);
}

int SessionHarness::dataCalls() {
    return events_->read<int>([&] { return counts_->data; });
}

int SessionHarness::stateCalls() {
    return events_->read<int>([&] { return counts_->state; });
}

std::vector<std::string> SessionHarness::bootLoaderMessages() {
    return events_->read<std::vector<std::string>>([&] { return counts_->bootLoader; });
}

void SessionHarness::identify(const std::string& identityJson) {
    session->startIdentify();
    session->requestStartup();
    // `ASSERT_TRUE` returns from this function on failure, so no identity is fed after a missing
    // query.
    ASSERT_TRUE(transport->waitForWrites(1, 10s)) << "no identity query was written";
    EXPECT_EQ(transport->texts().front(), R"({"M":5,"P":26})");
    feed(identityJson);
    ASSERT_TRUE(waitForState(SessionState::Ready)) << "session did not become Ready";
}

void SessionHarness::announceChannels(const std::vector<int>& types, std::int32_t gain,
                                      std::int32_t zero, std::int32_t mvPerDiv) {
    // One type message per entry, indexed by position.
    for (std::size_t i = 0; i < types.size(); ++i) {
        feed(R"({"M":4,"P":27,"S":)" + std::to_string(i) + R"(,"ChType":)" +
             std::to_string(types[i]) + "}");
    }
    int active = 0;
    // Entries of type 6 are not counted; gain, zero and volts-per-division go to indices 0 through
    // active-1. For types {1,6,1}, three type messages are sent, then messages for S 0 and S 1
    // only.
    for (const int t : types)
        active += t != 6;
    for (int i = 0; i < active; ++i) {
        feed(R"({"M":4,"P":36,"S":)" + std::to_string(i) + R"(,"VAcc":)" + std::to_string(gain) +
             R"(,"Zero":)" + std::to_string(zero) + "}");
        feed(R"({"M":4,"P":5,"S":)" + std::to_string(i) + R"(,"VDIVV":)" +
             std::to_string(mvPerDiv) + "}");
    }
}

bool SessionHarness::stopAndWait(std::uint32_t ms) {
    // Returns whatever `waitStopped` reports within ms milliseconds.
    session->stop();
    return session->waitStopped(ms);
}

}  // namespace zivra::test
