// Arbitrary bytes into an identified session with announced channels: dispatch, reports and
// the data path must survive anything an instrument (or line noise) can send.
#include <cstdint>
#include <memory>
#include <string>

#include "link/DeviceSession.h"
#include "link/TransportLink.h"

namespace {

class NullLink : public zivra::TransportLink {
  public:
    bool send(const std::string&) override { return true; }
    bool isOpen() const override { return true; }
    bool isLan() const override { return false; }
};

std::shared_ptr<zivra::DeviceSession> makeSession() {
    auto session = std::make_shared<zivra::DeviceSession>(zivra::DeviceKey{L"usb", L"fuzz"},
                                                          std::make_shared<NullLink>());
    session->setOpenLink([] { return true; });
    session->startIdentify();
    const std::string setup =
        R"({"A":3,"I":1,"CHAMOUNT":3})"
        R"({"M":4,"P":27,"S":0,"ChType":1}{"M":4,"P":27,"S":1,"ChType":6}{"M":4,"P":27,"S":2,"ChType":1})"
        R"({"M":4,"P":36,"S":0,"VAcc":500,"Zero":2048}{"M":4,"P":36,"S":1,"VAcc":120,"Zero":100})";
    session->onBytes(setup.data(), setup.size());
    return session;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // One session for the whole run: its state carries over between inputs like a long stream.
    static const auto session = makeSession();
    session->onBytes(reinterpret_cast<const char*>(data), size);
    // Close any object the input left open so the next input starts fresh more often.
    session->onBytes("\"}}}", 4);
    const auto snapshot = session->channelSnapshot();
    for (const auto& c : snapshot) {
        if (c.samples.size() > 100000)
            __builtin_trap();
    }
    session->stepRange(static_cast<std::int32_t>(size % 3), size % 2 == 0);
    return 0;
}
