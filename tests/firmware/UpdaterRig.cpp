// Test thread; the progress callback runs on the updater's worker and only records.
#include "UpdaterRig.h"

#include <atomic>
#include <fstream>
#include <random>

namespace zivra::test {
namespace {

// Sets pacing to 1 ms on the fast timing so paced sends do not slow the runs.
SessionTiming quickPacing() {
    SessionTiming t = fastTiming();
    t.paceMs = 1;
    return t;
}

// waitForEnd waits until the newest report is in one of these states.
bool terminal(FirmwareUpdater::State s) {
    return s == FirmwareUpdater::State::Done || s == FirmwareUpdater::State::Failed ||
           s == FirmwareUpdater::State::Cancelled;
}

std::filesystem::path freshFolder() {
    // The random number plus the counter give each rig its own folder within a run and across
    // concurrent runs.
    static std::atomic<int> counter{0};
    auto folder = std::filesystem::temp_directory_path() /
                  ("zivra-fw-test-" + std::to_string(std::random_device{}()) + "-" +
                   std::to_string(counter++));
    std::filesystem::create_directories(folder);
    return folder;
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const Report& r) {
    // The state is printed as its number and the message is narrowed one character at a time, for
    // gtest failure output.
    return out << "(" << static_cast<int>(r.state) << ", " << r.progress << ", \""
               << std::string(r.message.begin(), r.message.end()) << "\")";
}

std::vector<std::uint8_t> testImage(std::size_t size, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> image(size);
    for (auto& b : image)
        b = static_cast<std::uint8_t>(rng());
    return image;
}

// logFolder_ is declared before harness_, so the folder exists before the harness is built.
UpdaterRig::UpdaterRig() : logFolder_(freshFolder()), harness_(false, quickPacing()) {}

UpdaterRig::~UpdaterRig() {
    // Teardown runs in order: the updater goes first so nothing drives the session, then the
    // harness stops, then the fake device goes. The error_code overload keeps a failed folder
    // removal from throwing in a destructor.
    updater_.reset();
    harness_.stopAndWait();
    device_.reset();
    std::error_code ec;
    std::filesystem::remove_all(logFolder_, ec);
}

FirmwareUpdater::Timing UpdaterRig::quickTiming() {
    FirmwareUpdater::Timing t;
    t.sessionWait = std::chrono::milliseconds(3000);
    t.sessionPoll = std::chrono::milliseconds(5);
    t.bootLoaderWait = std::chrono::milliseconds(3000);
    t.bootLoaderPoll = std::chrono::milliseconds(10);
    // Answered at once; long enough that no load makes it run out and re-send the erase.
    t.eraseAckWait = std::chrono::milliseconds(10000);
    t.blockAckWait = std::chrono::milliseconds(500);
    t.rebootWait = std::chrono::milliseconds(1500);
    t.rebootPoll = std::chrono::milliseconds(10);
    return t;
}

void UpdaterRig::connect(FakeBootLoader::Settings settings, const std::string& identity) {
    harness_.identify(identity);
    device_ = std::make_unique<FakeBootLoader>(harness_.transport, harness_.session, settings);
}

void UpdaterRig::makeUpdater(FirmwareUpdater::Timing timing) {
    updater_ = std::make_shared<FirmwareUpdater>(harness_.session,
                                                 FirmwareUpdater::Options{timing, logFolder_});
    // The callback runs on the updater's worker. Recording inside waiter_.update lets waitFor on
    // the test thread see each report.
    updater_->setProgressCallback([this](FirmwareUpdater::State s, int p, const std::wstring& m) {
        waiter_.update([&] { reports_.push_back({s, p, m}); });
    });
    // The session callback holds only a weak pointer, so it never keeps the updater alive and does
    // nothing after the destructor resets it.
    std::weak_ptr<FirmwareUpdater> weak = updater_;
    harness_.session->setOnBootLoaderMessage([weak](const std::string& text) {
        if (const auto u = weak.lock())
            u->deliver(text);
    });
}

Report UpdaterRig::waitForEnd() {
    // Waits up to 30 s for a final report, then for the worker to finish within 10000 ms. Returns
    // the last report, or a default one if none came.
    const bool ended =
        waiter_.waitFor([&] { return !reports_.empty() && terminal(reports_.back().state); },
                        std::chrono::seconds(30));
    EXPECT_TRUE(ended) << "the update did not end";
    EXPECT_TRUE(updater_->waitFinished(10000));
    EXPECT_FALSE(updater_->isRunning());
    const auto all = reports();
    return all.empty() ? Report{} : all.back();
}

std::vector<Report> UpdaterRig::reports() {
    // Copies the reports under the waiter so the worker cannot append during the copy.
    return waiter_.read<std::vector<Report>>([&] { return reports_; });
}

// Lines must end in CR LF. A final piece without it gets "<no CR LF>" appended so a test can see
// the missing ending, and a lone LF stays inside its line.
std::vector<std::string> UpdaterRig::logLines() const {
    std::ifstream in(logFolder_ / "zivra_fw.log", std::ios::binary);
    std::vector<std::string> lines;
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::size_t start = 0;
    while (start < all.size()) {
        const auto end = all.find("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(all.substr(start) + "<no CR LF>");
            break;
        }
        lines.push_back(all.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

std::vector<std::string> UpdaterRig::written() const {
    std::vector<std::string> out;
    for (const auto& t : harness_.transport->texts()) {
        // Drops the {"M":253} texts, which the header calls keep-alives.
        if (t != R"({"M":253})")
            out.push_back(t);
    }
    return out;
}

}  // namespace zivra::test
