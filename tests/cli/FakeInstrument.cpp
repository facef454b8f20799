/*
 * Simulates an instrument on its own thread: it reads every text the session writes to the fake
 * transport, answers queries by feeding JSON replies back into the session, and streams sine
 * frames while the run state is on. Settings switch faults such as silence, missing channel
 * announcements or a link drop after the first frame. The thread starts in the constructor's last
 * initializer, after all other members, because thread_ is declared last. The destructor's join
 * may wait up to one 50 ms idle poll. running_, dropped_ and framesSent_ are plain fields, touched
 * only from this thread.
 */
#include "FakeInstrument.h"

#include <chrono>
#include <cmath>
#include <vector>

#include "SessionHarness.h"
#include "link/MessageCodec.h"

namespace zivra::test {

FakeInstrument::FakeInstrument(std::shared_ptr<FakeTransport> transport,
                               std::weak_ptr<DeviceSession> session, Settings settings)
    : transport_(std::move(transport)),
      session_(std::move(session)),
      settings_(settings),
      thread_([this] { run(); }) {}

FakeInstrument::~FakeInstrument() {
    stop_ = true;
    thread_.join();
}

// The instrument's thread: handles every new write, then sends a frame while running.
void FakeInstrument::run() {
    std::size_t handled = 0;
    while (!stop_) {
        // Polls every 2 ms while running so frames stream quickly, and every 50 ms when idle.
        const auto wait = running_ ? std::chrono::milliseconds(2) : std::chrono::milliseconds(50);
        transport_->waitUntil([&](const auto& writes) { return writes.size() > handled; }, wait);
        // handled counts the writes already answered, so each write is answered exactly once and
        // in order, even when several arrive in one wakeup.
        const auto texts = transport_->texts();
        for (; handled < texts.size(); ++handled)
            answer(texts[handled]);
        if (running_ && !dropped_ && settings_.sendFrames)
            sendFrame();
    }
}

void FakeInstrument::feed(const std::string& text) {
    // If the session is gone, the text is dropped.
    if (const auto s = session_.lock())
        s->onBytes(text.data(), text.size());
}

void FakeInstrument::answer(const std::string& query) {
    if (settings_.silent)
        return;
    nlohmann::json m;
    // Texts that do not parse, or parse to something other than an object, get no answer. Missing
    // fields read as -1, so a query without "S" echoes "S":-1.
    if (!tryParseMessage(query, m) || !m.is_object())
        return;
    const int code = intField(m, "M", -1);
    const int param = intField(m, "P", -1);
    const std::string s = std::to_string(intField(m, "S", -1));
    if (code == static_cast<int>(MessageCode::Query)) {
        switch (static_cast<DeviceParam>(param)) {
            case DeviceParam::Identity:
                feed(R"({"A":3,"B":105,"CHAMOUNT":)" + std::to_string(settings_.channels) +
                     R"(,"I":4711,"M":4,"N":")" + settings_.name + R"(","P":26})");
                break;
            case DeviceParam::ChannelType:
                if (settings_.announceChannels)
                    feed(R"({"ChType":1,"M":4,"P":27,"S":)" + s + "}");
                break;
            case DeviceParam::ChannelCalibration:
                feed(R"({"M":4,"P":36,"S":)" + s + R"(,"VAcc":500,"Zero":2048})");
                break;
            case DeviceParam::ChannelRange:
                feed(R"({"M":4,"P":5,"S":)" + s + R"(,"VDIVV":1000})");
                break;
            case DeviceParam::SampleInterval:
                feed(R"({"C":)" + std::to_string(settings_.sampleIntervalCode) +
                     R"(,"M":4,"P":4})");
                break;
            default:
                break;
        }
    } else if (code == static_cast<int>(MessageCode::Set) &&
               param == static_cast<int>(DeviceParam::RunState)) {
        // Only C == 0 starts streaming; any other C value, including a missing one, stops it.
        running_ = intField(m, "C", -1) == 0;
    }
}

// One frame: a sine on every channel, `points` points each, in two chunks and the end marker
// (the end marker alone for no points).
void FakeInstrument::sendFrame() {
    // Codes are interleaved point by point, so code p*n+c belongs to point p and channel c, and
    // every channel carries the same value. The sine has a period of 100 points around 2048 with
    // amplitude 400: p = 25 gives 2048 + 400 = 2448, and p = 75 gives 1648.
    const int n = settings_.channels;
    std::vector<std::uint16_t> codes;
    for (int p = 0; p < settings_.points; ++p) {
        for (int c = 0; c < n; ++c) {
            codes.push_back(static_cast<std::uint16_t>(
                2048 + std::lround(400 * std::sin(p * 2 * 3.14159265358979 / 100.0))));
        }
    }
    // Split after whole rounds over the channels (every chunk starts again at channel 0).
    const auto half = codes.begin() + static_cast<std::ptrdiff_t>(settings_.points / 2 * n);
    // With points = 600 and n = 2, the first chunk holds 600 of the 1200 codes. With points = 5,
    // it holds 2 rounds and the second holds 3. With points = 1, only the second chunk is sent,
    // and with 0, neither is.
    if (half != codes.begin())
        feed(dataChunk({codes.begin(), half}));
    if (half != codes.end())
        feed(dataChunk({half, codes.end()}));
    feed(R"({"D":""})");
    // Only the first frame can trigger the drop. dropped_ then stops run() from sending any
    // further frame.
    if (++framesSent_ == 1 && settings_.dropAfterFirstFrame) {
        dropped_ = true;
        if (const auto s = session_.lock())
            s->onLinkState(false);
    }
}

}  // namespace zivra::test
