// The fake instrument's own thread answers what the session writes.
#include "FakeBootLoader.h"

#include <chrono>

#include "common/Base64.h"
#include "link/MessageCodec.h"

namespace zivra::test {

// Members are initialised in declaration order and thread_ comes last, so run() starts with
// settings_, bootLoader_ and handled_ already set.
FakeBootLoader::FakeBootLoader(std::shared_ptr<FakeTransport> transport,
                               std::weak_ptr<DeviceSession> session, Settings settings)
    : transport_(std::move(transport)),
      session_(std::move(session)),
      settings_(std::move(settings)),
      bootLoader_(settings_.inBootLoader),
      handled_(transport_->writeCount()),
      thread_([this] { run(); }) {}

// run() checks stop_ at least every 20 ms, after each waitUntil timeout, so join returns shortly.
FakeBootLoader::~FakeBootLoader() {
    stop_ = true;
    thread_.join();
}

void FakeBootLoader::run() {
    while (!stop_) {
        transport_->waitUntil([&](const auto& writes) { return writes.size() > handled_; },
                              std::chrono::milliseconds(20));
        const auto texts = transport_->texts();
        // All texts are reread each round, and only those past handled_ are answered, in write
        // order.
        for (; handled_ < texts.size(); ++handled_)
            answer(texts[handled_]);
    }
}

void FakeBootLoader::feed(const std::string& text) {
    // Bytes are dropped once the session is gone.
    if (const auto s = session_.lock())
        s->onBytes(text.data(), text.size());
}

// Unparsable and non-object texts are ignored. mutex_ is released before every feed, so no session
// code runs under it.
void FakeBootLoader::answer(const std::string& text) {
    nlohmann::json m;
    if (!tryParseMessage(text, m) || !m.is_object())
        return;
    const int code = intField(m, "M", -1);
    std::unique_lock<std::mutex> lock(mutex_);
    if (code == 5 && intField(m, "P", -1) == 26) {
        // In the boot loader this gives {"A":6,"I":4711,"M":4,"P":26}. In normal mode, with board
        // type 3 and version 1020300, it gives {"A":3,"B":1020300,"I":4711,"M":4,"P":26}, and a
        // negative version leaves out "B".
        std::string identity = R"({"A":)" + std::to_string(bootLoader_ ? 6 : settings_.boardType);
        if (!bootLoader_ && settings_.version >= 0)
            identity += R"(,"B":)" + std::to_string(settings_.version);
        identity += R"(,"I":4711,"M":4,"P":26})";
        lock.unlock();
        feed(identity);
    } else if (code == 6 && intField(m, "P", -1) == 10 && intField(m, "C", -1) == 10) {
        if (!settings_.switchIgnored)
            bootLoader_ = true;
    } else if (code == 246 && bootLoader_) {
        if (settings_.eraseSilent)
            return;
        // Erasing clears the stored blocks, so flash() shows only what was written since. A silent
        // erase is neither counted nor answered.
        ++erases_;
        blocks_.clear();
        lock.unlock();
        feed(settings_.eraseFails ? R"({"C":1,"M0":246})" : R"({"M0":246})");
    } else if (code == 245 && bootLoader_) {
        const int index = intField(m, "P", -1);
        // Every index is logged before any check, so re-sends show in blocksReceived().
        received_.push_back(index);
        std::vector<std::uint8_t> bytes;
        const bool decoded =
            m.contains("C") && m["C"].is_string() && base64Decode(m["C"].get<std::string>(), bytes);
        std::uint32_t sum = 0;
        for (const auto b : bytes)
            sum += b;
        const std::string ack = R"({"C":0,"M0":245,"P":)" + std::to_string(index) + "}";
        const std::string nak = R"({"C":1,"M0":245,"P":)" + std::to_string(index) + "}";
        // "CK" must equal the byte sum of the decoded "C": bytes 1, 2, 3 need CK 6. Erasing from
        // nakOnce makes its nak happen only the first time.
        if (!decoded || intField(m, "CK", -1) != static_cast<int>(sum) ||
            settings_.nakOnce.erase(index) > 0) {
            lock.unlock();
            feed(nak);
            return;
        }
        // The block is kept even when its acknowledgement is then withheld.
        blocks_[index] = bytes;
        if (settings_.neverAck.count(index) > 0 || settings_.loseAckOnce.erase(index) > 0)
            return;
        const bool stale = settings_.staleAcks && index > 0;
        lock.unlock();
        if (stale)
            feed(R"({"C":0,"M0":245,"P":)" + std::to_string(index - 1) + "}");
        feed(ack);
    } else if (code == 244 && bootLoader_) {
        ++finishes_;
        if (settings_.comesBack) {
            bootLoader_ = false;
            // The next identity query then reports versionAfter in normal mode.
            settings_.version = settings_.versionAfter;
        }
    }
}

std::vector<std::uint8_t> FakeBootLoader::flash() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::uint8_t> image;
    // std::map iterates by index, so the image is in index order whatever the arrival order, and a
    // re-sent block replaces its earlier copy.
    for (const auto& [index, bytes] : blocks_)
        image.insert(image.end(), bytes.begin(), bytes.end());
    return image;
}

int FakeBootLoader::erases() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return erases_;
}

int FakeBootLoader::finishes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return finishes_;
}

std::vector<int> FakeBootLoader::blocksReceived() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
}

}  // namespace zivra::test
