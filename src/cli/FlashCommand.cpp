// Runs on the calling thread; callbacks from the updater's worker and the session's receive
// thread only record and notify.
#include "cli/FlashCommand.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "cli/FlashProgress.h"
#include "cli/ImageFile.h"
#include "cli/SessionOwner.h"
#include "common/TextConv.h"
#include "firmware/FirmwareUpdater.h"
#include "firmware/VersionCode.h"

namespace zivra {
namespace {

using State = FirmwareUpdater::State;
using Clock = std::chrono::steady_clock;

// The owner lowers the serial read wait while flashing so acknowledgements are not held back.
constexpr std::uint32_t kFlashReadWaitMs = 5;
// Restored at the end of the run so the session returns to its usual read wait after flashing.
constexpr std::uint32_t kNormalReadWaitMs = 150;
// A session whose link was lost is reopened this often, as the main window does.
constexpr auto kReconnectEvery = std::chrono::seconds(2);

std::string errorLine(const std::string& text) {
    return "zivra-cli: " + text + "\n";
}

// The updater's end states; the loop stops only once the last report has one of these and the
// worker is no longer running.
bool terminal(State s) {
    return s == State::Done || s == State::Failed || s == State::Cancelled;
}

struct Report {
    State state;
    int progress;
    std::wstring message;
};

// Reports from the updater's worker, handed to the command's thread.
struct Reports {
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<Report> queue;

    void push(Report r) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            queue.push_back(std::move(r));
        }
        cv.notify_all();
    }
    // Waits at most wait for a report, then takes the whole queue and leaves it empty; an empty
    // result means the wait timed out.
    std::deque<Report> takeWithin(std::chrono::milliseconds wait) {
        std::unique_lock<std::mutex> lock(mutex);
        cv.wait_for(lock, wait, [&] { return !queue.empty(); });
        return std::exchange(queue, {});
    }
};

struct Parsed {
    std::string device;
    std::string file;
    // -1 means no --expect was given, which the help text lists as a cause of exit code 9.
    std::int32_t expected = -1;
};

bool parse(const std::vector<std::string>& args, Parsed& out, std::string& error) {
    std::vector<std::string> positional;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // After "--" every argument is positional, so a FILE whose name starts with '-' can still
        // be given.
        if (!optionsEnded && a == "--") {
            optionsEnded = true;
            continue;
        }
        // Accepts both "--expect V" and "--expect=V"; the value is a version code or its dotted
        // text, e.g. 1020400 or 1.2.4.
        if (!optionsEnded && (a == "--expect" || a.rfind("--expect=", 0) == 0)) {
            std::string value;
            if (a == "--expect") {
                if (i + 1 >= args.size()) {
                    error = "option --expect needs a value";
                    return false;
                }
                value = args[++i];
            } else {
                // 9 is the length of "--expect=".
                value = a.substr(9);
            }
            const auto code = parseVersionText(value);
            if (!code) {
                error =
                    "--expect needs a version code (1020400) or its dotted text (1.2.4), not '" +
                    value + "'";
                return false;
            }
            out.expected = *code;
            continue;
        }
        // A lone "-" is taken as a positional argument, not as an option.
        if (!optionsEnded && a.size() > 1 && a[0] == '-') {
            error = "unknown option '" + a + "' for flash";
            return false;
        }
        positional.push_back(a);
    }
    if (positional.size() < 2) {
        error = "flash needs DEVICE and FILE";
        return false;
    }
    if (positional.size() > 2) {
        error = "unexpected argument '" + positional[2] + "'";
        return false;
    }
    if (positional[0].empty() || positional[1].empty()) {
        error = "DEVICE and FILE must not be empty";
        return false;
    }
    out.device = positional[0];
    out.file = positional[1];
    return true;
}

}  // namespace

CliExitCode FlashCommand::run(const std::vector<std::string>& args, const CliEnvironment& env,
                              std::string& out, std::string& err) {
    // Help wins over every other argument, malformed ones included, because it is checked before
    // parsing.
    for (const auto& a : args) {
        if (a == "--help" || a == "-h") {
            out = helpText();
            return CliExitCode::Ok;
        }
    }
    Parsed parsed;
    std::string error;
    if (!parse(args, parsed, error)) {
        err = errorLine(error + " (see zivra-cli flash --help)");
        return CliExitCode::Usage;
    }
    std::vector<std::uint8_t> image;
    // The image is read before any device is touched, so an unreadable FILE exits with Usage
    // without opening a session.
    if (!ImageFile::read(parsed.file, FirmwareUpdater::kMaxImageBytes, image, error)) {
        err = errorLine(error);
        return CliExitCode::Usage;
    }

    const std::wstring device = utf8ToWide(parsed.device);
    // Without a listPorts hook the listing is empty: an instance id then never resolves, while a
    // port name still does.
    const auto ports = env.listPorts ? env.listPorts() : std::vector<UsbPortInfo>{};
    const auto resolved = DeviceResolver::resolve(device, ports);
    if (!resolved) {
        err = errorLine("no instrument with instance id " + parsed.device +
                        " is connected (see zivra-cli list)");
        return CliExitCode::Device;
    }
    CliEnvironment::OpenedSession opened;
    if (env.openSession)
        opened = env.openSession(*resolved);
    if (!opened.session) {
        err = errorLine("cannot open " + wideToUtf8(resolved->portName));
        return CliExitCode::Device;
    }

    // Progress goes to the progress hook as it happens when there is one, else it collects in out;
    // empty texts from FlashProgress are dropped.
    auto write = [&](const std::string& text) {
        if (text.empty())
            return;
        if (env.progress) {
            env.progress(text);
        } else {
            out += text;
        }
    };

    const std::size_t imageBytes = image.size();
    // Shared so the progress callback, run by the updater's worker, keeps the queue alive through
    // its own copy.
    auto reports = std::make_shared<Reports>();
    // Holds the most recent report; after the loop its state and message choose the exit code.
    Report last{State::Preparing, 0, {}};
    {
        // Declared first so it is destroyed last: stop + waitStopped on every way out.
        SessionOwner owner(opened.session);
        const auto session = opened.session;
        auto updater = std::make_shared<FirmwareUpdater>(
            session, env.updaterOptions ? *env.updaterOptions : FirmwareUpdater::Options{});
        updater->setProgressCallback([reports](State s, int p, const std::wstring& m) {
            reports->push({s, p, m});
        });
        // The boot loader handler holds only a weak pointer, so a message arriving once the
        // updater is gone is dropped instead of keeping the updater alive.
        std::weak_ptr<FirmwareUpdater> weak = updater;
        session->setOnBootLoaderMessage([weak](const std::string& text) {
            if (const auto u = weak.lock())
                u->deliver(text);
        });
        // Lowered before start so the very first acknowledgements already arrive with the short
        // wait.
        session->setLinkReadTimeout(kFlashReadWaitMs);

        FlashProgress progress(imageBytes, env.progressIsTerminal);
        // The session is asked to identify only when the updater accepted the job; a rejected
        // start leaves it untouched.
        if (updater->start(std::move(image), parsed.expected))
            session->startIdentify();

        bool cancelled = false;
        auto lastReconnect = Clock::now();
        while (true) {
            // Each pass waits up to 50 ms, which also paces the Ctrl+C and reconnect checks below;
            // reports are shown in arrival order.
            for (auto& r : reports->takeWithin(std::chrono::milliseconds(50))) {
                write(progress.update(r.state, r.progress, r.message, Clock::now()));
                last = std::move(r);
            }
            // Both conditions are needed: a terminal report can arrive while the worker is still
            // finishing.
            if (terminal(last.state) && !updater->isRunning())
                break;
            // Cancel is requested once; the loop then keeps draining reports until the updater
            // reaches an end state.
            if (!cancelled && env.interrupted && env.interrupted()) {
                cancelled = true;
                updater->cancel();
            }
            // The instrument's port vanishes while it restarts; reopen it as it comes back.
            if (session->state() == SessionState::Failed &&
                Clock::now() - lastReconnect >= kReconnectEvery) {
                // Retried at most every two seconds while the session stays Failed, counted from
                // the loop's start or the last attempt.
                lastReconnect = Clock::now();
                session->restartIdentify();
            }
        }
        // Ends the in-place line so the error text or the shell prompt starts on a new line.
        write(progress.finish());
        // A bounded wait for the updater's worker before the session's settings are put back.
        updater->waitFinished(10000);
        session->setLinkReadTimeout(kNormalReadWaitMs);
        // Detaches the boot loader handler so the session no longer calls the weak pointer after
        // this block.
        session->setOnBootLoaderMessage({});
    }

    switch (last.state) {
        case State::Done:
            // Done counts as Ok only with the exact success message the help lists for exit code
            // 0; any other Done message means the version was not confirmed.
            return last.message == L"升级成功" ? CliExitCode::Ok : CliExitCode::Unconfirmed;
        case State::Cancelled:
            err = errorLine("interrupted");
            return CliExitCode::Interrupted;
        // Failed, or any other state, reports the updater's message, which names the failing step.
        default:
            err = errorLine(wideToUtf8(last.message));
            return CliExitCode::Flash;
    }
}

std::string FlashCommand::helpText() {
    return "Usage: zivra-cli flash DEVICE FILE [--expect VERSION]\n"
           "\n"
           "Writes the firmware image FILE (1 byte to 1 MiB) into the instrument through its\n"
           "boot loader: switches it into the boot loader, erases, writes 60-byte blocks each\n"
           "acknowledged, finishes, waits until it is back in normal mode and compares the\n"
           "version it reports with VERSION. DEVICE is a serial port or a USB instance id, as\n"
           "for 'zivra-cli info'. Progress: one line rewritten in place on a terminal\n"
           "(percentage, step, blocks per second), plain lines otherwise. Ctrl+C cancels.\n"
           "\n"
           "Options:\n"
           "  --expect VERSION  the version the image carries, as 'zivra-cli fw list' prints\n"
           "                    it: the version code (1020400) or its dotted text (1.2.4)\n"
           "\n"
           "Exit codes:\n"
           "  0    升级成功: the instrument came back with VERSION\n"
           "  2    usage error, or FILE cannot be read\n"
           "  3    instrument not found or its port not opened\n"
           "  9    written, but the version could not be confirmed (no --expect, or the\n"
           "       instrument reports no version)\n"
           "  11   flashing failed (the message says at which step)\n"
           "  130  interrupted (Ctrl+C): cancelled at the next step\n";
}

}  // namespace zivra
