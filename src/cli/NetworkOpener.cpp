// Main thread of zivra-cli; see NetworkOpener.h.
#include "cli/NetworkOpener.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "common/KeySettings.h"
#include "common/TextConv.h"
#include "link/LanTransport.h"
#include "link/RelayTransport.h"

namespace zivra {
namespace {

using Clock = std::chrono::steady_clock;
// How often the waits wake to check for an interruption and for queued reports.
constexpr auto kPoll = std::chrono::milliseconds(50);

// What the rendezvous worker reports, queued for the main thread.
struct Reports {
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<int> steps;
    bool result = false;
};

// Uses hooks.options when set, otherwise default Options.
std::shared_ptr<NetworkStack> makeStack(const NetworkOpener::Hooks& hooks) {
    return std::make_shared<NetworkStack>(hooks.options ? hooks.options()
                                                        : NetworkStack::Options{});
}

std::string listenError(NetworkStack& stack) {
    return "cannot listen on the local network: " + wideToUtf8(stack.discovery().statusText());
}

bool interrupted(const NetworkOpener::Hooks& hooks) {
    return hooks.interrupted && hooks.interrupted();
}

void say(const NetworkOpener::Hooks& hooks, const std::string& line) {
    if (hooks.progress)
        hooks.progress(line);
}

}  // namespace

// Negative steps count server attempts up to 11. Positive steps count down, so step 45 prints
// "1/45" and step 1 prints "45/45". Zero marks the switch to a relay.
std::string NetworkOpener::progressText(int step) {
    if (step < 0)
        return "contacting the rendezvous server " + std::to_string(-step) + "/11";
    if (step > 0)
        return "trying the direct path " + std::to_string(46 - step) + "/45";
    return "no direct path; asking the server to relay";
}

// After the key check, it starts a stack whose two callbacks only lock, record and notify. A LAN
// device is then opened at once on the instrument port. A cloud device gets a rendezvous request,
// and a loop prints the queued steps until the result flag is set.
NetworkOpener::Opened NetworkOpener::open(const NetworkDevice& device, const Hooks& hooks) {
    Opened opened;
    // A malformed client key or password is the user's mistake to hear about, not a rendezvous
    // that fails for reasons nobody can see.
    if (device.kind != NetworkDevice::Kind::Lan) {
        const KeySettings keys = KeySettings::process();
        for (const auto key :
             {KeySettings::Key::RendezvousKeyPrefix, KeySettings::Key::RendezvousPassword}) {
            // Either key failing its lookup stops before any stack is started; the error names the
            // device.
            if (auto lookup = keys.lookup(key); !lookup.ok()) {
                opened.error = "cloud:" + std::to_string(device.number) + ": " + lookup.error;
                return opened;
            }
        }
    }
    auto stack = makeStack(hooks);
    auto reports = std::make_shared<Reports>();
    const bool listening = stack->start(
        [reports] {
            {
                std::lock_guard<std::mutex> lock(reports->mutex);
                reports->result = true;
            }
            reports->cv.notify_all();
        },
        [reports](int step) {
            {
                std::lock_guard<std::mutex> lock(reports->mutex);
                reports->steps.push_back(step);
            }
            reports->cv.notify_all();
        });
    if (!listening) {
        opened.error = listenError(*stack);
        return opened;
    }
    // keepAlive is set only once listening succeeds; the caller must hold it for as long as it
    // uses the session.
    opened.keepAlive = stack;
    const DeviceKey key = device.key();

    if (device.kind == NetworkDevice::Kind::Lan) {
        auto made =
            stack->openLan(key, utf8ToWide(device.host), NetworkSessionFactory::kInstrumentPort);
        opened.session = made.session;
        opened.link = made.transport;
        return opened;
    }

    const std::string name = "cloud:" + std::to_string(device.number);
    stack->requestCloud(device.number);
    bool cancelled = false;
    while (true) {
        std::deque<int> steps;
        bool done = false;
        {
            std::unique_lock<std::mutex> lock(reports->mutex);
            // Wakes on a report or after kPoll. Swapping the steps out under the lock lets the
            // progress hook print without holding it, so the workers are not blocked meanwhile.
            reports->cv.wait_for(lock, kPoll,
                                 [&] { return !reports->steps.empty() || reports->result; });
            steps.swap(reports->steps);
            done = reports->result;
        }
        for (const int step : steps)
            say(hooks, name + ": " + progressText(step));
        if (done)
            break;
        // Cancels once only. The loop keeps waiting for the result flag, so takeResult below runs
        // after the worker has reported.
        if (!cancelled && interrupted(hooks)) {
            stack->rendezvous().cancel();
            cancelled = true;
        }
    }
    RendezvousResult result;
    stack->rendezvous().takeResult(result);
    // A cancelled rendezvous counts as interrupted even if a usable result arrived.
    if (cancelled) {
        opened.interrupted = true;
        opened.error = "interrupted";
        return opened;
    }
    // A direct path is opened as a LAN session keyed "wifi" NUMBER@host, on the port the server
    // returned rather than kInstrumentPort. The relay branch uses the same key through openRelay.
    if (result.mode == RendezvousResult::Direct) {
        say(hooks, name + ": direct path to " + result.host + ":" + std::to_string(result.port));
        auto made = stack->openLan(
            DeviceKey{L"wifi", std::to_wstring(device.number) + L"@" + utf8ToWide(result.host)},
            utf8ToWide(result.host), result.port);
        opened.session = made.session;
        opened.link = made.transport;
    } else if (result.mode == RendezvousResult::Relay) {
        say(hooks, name + ": relayed by " + result.relayHost + " to " + result.host + ":" +
                       std::to_string(result.port));
        auto made = stack->openRelay(
            DeviceKey{L"wifi", std::to_wstring(device.number) + L"@" + utf8ToWide(result.host)},
            result);
        opened.session = made.session;
        opened.link = made.transport;
    } else {
        // Any mode other than Direct or Relay is a failure carrying the result's error text.
        opened.error = name + ": " + wideToUtf8(result.error);
    }
    return opened;
}

// Starts a stack without callbacks and sleeps in kPoll slices until the time is up, checking for
// an interruption in each slice. Only devices marked online are kept. An interruption returns no
// devices.
NetworkOpener::Listing NetworkOpener::listLan(double seconds, const Hooks& hooks) {
    Listing listing;
    auto stack = makeStack(hooks);
    if (!stack->start()) {
        listing.error = listenError(*stack);
        return listing;
    }
    // The double seconds become the clock's duration, so 2.5 means 2500 ms.
    const auto until = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                          std::chrono::duration<double>(seconds));
    // Listening is all there is to do: the endpoint's worker fills the table meanwhile.
    for (auto now = Clock::now(); now < until; now = Clock::now()) {
        if (interrupted(hooks)) {
            listing.interrupted = true;
            return listing;
        }
        // The last slice is cut to the time left, so the wait does not overrun by up to kPoll.
        std::this_thread::sleep_for(std::min<Clock::duration>(kPoll, until - now));
    }
    for (auto& d : stack->discovery().devices()) {
        if (d.online)
            listing.devices.push_back(std::move(d));
    }
    return listing;
}

}  // namespace zivra
