// Flashing a 64 KiB image over the simulated serial link with the session's real pacing,
// against the floor that pacing sets: one block per pacing interval (blocks x 20 ms). The
// instrument simulator serves a pseudo-terminal; the session and the updater are the
// program's own, with their shipped time limits. Reported: the writing phase and the whole
// procedure (connect, switch, erase, write, finish, reboot), each as seconds and as a ratio
// to the floor.

#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <random>
#include <vector>

#include "SimulatorProcess.h"
#include "firmware/FirmwareUpdater.h"
#include "link/DeviceSession.h"
#include "link/SerialSessionFactory.h"

namespace {

using namespace zivra;
using Clock = std::chrono::steady_clock;
using State = FirmwareUpdater::State;

// The image size the block count and the floor derive from.
constexpr std::size_t kImageBytes = 64 * 1024;

void BM_Flash64KiB(benchmark::State& state) {
    const std::string program = test::SimulatorProcess::program(ZIVRA_INSTRUMENT_PATH);
    const auto folder = std::filesystem::temp_directory_path() /
                        ("zivra-flash-bench-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(folder);
    const std::string link = (folder / "tty").string();
    // The simulator serves its end of the link at a path inside the temporary folder, with a 200
    // ms reboot.
    test::SimulatorProcess sim(program, {"--link", link, "--reboot-ms", "200"});
    // Waits up to 10 s for a "PTY " line from the simulator before giving up on the benchmark.
    if (!sim.started() || !sim.waitForPrefix("PTY ", Clock::now() + std::chrono::seconds(10))) {
        state.SkipWithError("the instrument simulator did not start");
        return;
    }
    std::mt19937 rng(1);
    std::vector<std::uint8_t> image(kImageBytes);
    for (auto& b : image)
        b = static_cast<std::uint8_t>(rng());

    // One default SessionTiming feeds both the session and the floor below, so both use the same
    // paceMs.
    const SessionTiming timing;  // the shipped pacing
    // Rounds up to whole 60-byte blocks: (65 536 + 59) / 60 = 1093 blocks. At 20 ms each that is a
    // floor of 21.86 s.
    const std::size_t blocks = (kImageBytes + 59) / 60;
    const double floorSeconds = static_cast<double>(blocks) * timing.paceMs / 1000.0;
    double writing = 0;
    double whole = 0;
    for (auto _ : state) {
        auto session = SerialSessionFactory::create(DeviceKey{L"usb", {}},
                                                    std::wstring(link.begin(), link.end()), timing)
                           .session;
        auto updater =
            std::make_shared<FirmwareUpdater>(session, FirmwareUpdater::Options{{}, folder});
        std::mutex mutex;
        std::condition_variable cv;
        Clock::time_point writingFrom{};
        Clock::time_point writingTo{};
        bool ended = false;
        // Keeps the first Writing time and the latest Finishing time, and flags any terminal
        // state. All of it happens under the mutex, and the waiter is woken each time.
        updater->setProgressCallback([&](State s, int, const std::wstring&) {
            std::lock_guard<std::mutex> lock(mutex);
            if (s == State::Writing && writingFrom == Clock::time_point{})
                writingFrom = Clock::now();
            if (s == State::Finishing)
                writingTo = Clock::now();
            if (s == State::Done || s == State::Failed || s == State::Cancelled)
                ended = true;
            cv.notify_all();
        });
        // The session holds only a weak reference. Messages arriving after the updater is gone are
        // dropped rather than keeping it alive.
        std::weak_ptr<FirmwareUpdater> weak = updater;
        session->setOnBootLoaderMessage([weak](const std::string& text) {
            if (const auto u = weak.lock())
                u->deliver(text);
        });
        session->setLinkReadTimeout(5);
        const auto start = Clock::now();
        updater->start(image, -1);
        session->startIdentify();
        {
            std::unique_lock<std::mutex> lock(mutex);
            // Waits up to five minutes. On a timeout the state check below fails, and the
            // iteration is reported as an error.
            cv.wait_for(lock, std::chrono::minutes(5), [&] { return ended; });
        }
        const auto end = Clock::now();
        // The updater is allowed to finish before its state is read.
        updater->waitFinished(10000);
        if (updater->state() != State::Done) {
            state.SkipWithError("the flash did not succeed");
            break;
        }
        writing = std::chrono::duration<double>(writingTo - writingFrom).count();
        whole = std::chrono::duration<double>(end - start).count();
        // With UseManualTime, this whole-procedure time is the reported iteration time.
        state.SetIterationTime(whole);
        // Clears the forwarding callback before stopping the session.
        session->setOnBootLoaderMessage({});
        session->stop();
        session->waitStopped(1000);
    }
    // Set after the loop. With Iterations(1), these counters describe the single flash.
    state.counters["blocks"] = static_cast<double>(blocks);
    state.counters["floor_s"] = floorSeconds;
    state.counters["writing_s"] = writing;
    // Ratio to the floor; for example 24.0 s of writing against 21.86 s gives about 1.10.
    state.counters["writing_ratio"] = writing / floorSeconds;
    state.counters["whole_s"] = whole;
    state.counters["whole_ratio"] = whole / floorSeconds;
    std::error_code ec;
    // The error_code overload lets cleanup fail quietly.
    std::filesystem::remove_all(folder, ec);
}
BENCHMARK(BM_Flash64KiB)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
