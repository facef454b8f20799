/*
 * Runs one zivra-cli invocation: parses the arguments, answers help, and sends each command to its
 * handler. Instrument commands go through runDevice: resolve the device among the listed USB
 * ports, open a session through the environment, wait for identification, then for frames, a
 * measurement or a recording, all under one deadline. Results come out as JSON or plain text in
 * out; every failure leaves one "zivra-cli: " line in err and maps to a CliExitCode. The
 * environment's callbacks may be empty, and each such case falls back to an empty list, an error
 * or a default.
 */
#include "cli/CliApp.h"

#include <algorithm>
#include <charconv>
#include <chrono>

#include "cli/DeviceReport.h"
#include "cli/DeviceResolver.h"
#include "cli/FlashCommand.h"
#include "cli/FwCommand.h"
#include "cli/JsonReport.h"
#include "cli/LoadCommand.h"
#include "cli/LoginCommand.h"
#include "cli/MeasureCommand.h"
#include "cli/PlainReport.h"
#include "cli/RecordCommand.h"
#include "cli/SessionOwner.h"
#include "cli/SessionWaiter.h"
#include "common/TextConv.h"

namespace zivra {
namespace {

using Command = CliOptions::Command;
using Outcome = SessionWaiter::Outcome;

std::string errorLine(const std::string& text) {
    return "zivra-cli: " + text + "\n";
}

// Shortest form: "15", "0.5".
std::string seconds(double value) {
    // to_chars without a format gives the shortest text that reads back to the same double, so
    // 15.0 prints as "15".
    char buffer[64];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return ec == std::errc() ? std::string(buffer, end) : std::string("?");
}

SessionWaiter::Clock::time_point deadlineAfter(double secondsFromNow) {
    // Fractional seconds become clock ticks: 0.5 s is half a second of Clock::duration, truncated
    // toward zero by duration_cast.
    return SessionWaiter::Clock::now() + std::chrono::duration_cast<SessionWaiter::Clock::duration>(
                                             std::chrono::duration<double>(secondsFromNow));
}

// Says why a wait did not end with Done.
CliExitCode explain(const SessionWaiter::Result& result, const DeviceSession& session,
                    const CliEnvironment::OpenedSession& opened, const std::wstring& port,
                    double timeoutSeconds, const CliEnvironment& env, std::string& err) {
    const std::string portText = wideToUtf8(port);
    switch (result.outcome) {
        case Outcome::Interrupted:
            err = errorLine("interrupted");
            return CliExitCode::Interrupted;
        case Outcome::TimedOut:
            err = errorLine("timed out after " + seconds(timeoutSeconds) + " s waiting for " +
                            SessionWaiter::stageText(result.stage) + " from the instrument on " +
                            portText);
            return CliExitCode::TimedOut;
        case Outcome::Failed:
        // Failed, and Done passed in by a caller, fall through to the diagnosis below.
        case Outcome::Done:
            break;
    }
    // A session that reached readiness and then failed had a working link, so the port diagnosis
    // would mislead.
    if (result.wasReady) {
        err = errorLine("lost the link to the instrument on " + portText);
        return CliExitCode::Device;
    }
    // Anything written or read means the port was open and the instrument did not answer.
    const SessionStatistics stats = session.statistics();
    const bool linkOpened = (opened.link && opened.link->isOpen()) || stats.sentOk > 0 ||
                            stats.sentFailed > 0 || stats.receivedBytes > 0;
    // Ordered from most to least specific: the session's own reason, then a port that carried
    // traffic, then a port absent from the system, then the catch-all.
    if (const std::string reason = session.failureReason(); !reason.empty()) {
        err = errorLine("identification failed: the instrument on " + portText + " " + reason);
    } else if (linkOpened) {
        err = errorLine("identification failed: no valid answer from an instrument on " + portText);
    } else if (env.portMissing && env.portMissing(port)) {
        err = errorLine("cannot open " + portText + ": no such port");
    } else {
        err = errorLine("cannot open " + portText + ": port busy or not a usable serial port");
    }
    return CliExitCode::Device;
}

bool hasSamples(const DeviceReport& report) {
    return std::any_of(report.channels.begin(), report.channels.end(),
                       [](const ChannelModel& c) { return !c.samples.empty(); });
}

}  // namespace

int CliApp::run(const std::vector<std::string>& args, const CliEnvironment& env, std::string& out,
                std::string& err) {
    CliOptions options;
    std::string error;
    // Parse errors exit with Usage before help is looked at, so a bad option with --help still
    // fails.
    if (!CliOptions::parse(args, options, error)) {
        err = errorLine(error + " (see zivra-cli --help)");
        return exitCodeValue(CliExitCode::Usage);
    }
    if (options.help) {
        out = CliOptions::helpText(options.command);
        return exitCodeValue(CliExitCode::Ok);
    }
    if (options.command == Command::List)
        return exitCodeValue(runList(options, env, out, err));
    if (options.command == Command::Login)
        return exitCodeValue(LoginCommand::run(options, env, out, err));
    if (options.command == Command::Load)
        return exitCodeValue(LoadCommand::run(options, out, err));
    if (options.command == Command::Fw)
        return exitCodeValue(FwCommand::run(options.commandArgs, env, out, err));
    if (options.command == Command::Flash)
        return exitCodeValue(FlashCommand::run(options.commandArgs, env, out, err));
    // Every command not handled above needs a live instrument.
    return exitCodeValue(runDevice(options, env, out, err));
}

CliExitCode CliApp::runList(const CliOptions& options, const CliEnvironment& env, std::string& out,
                            std::string& err) {
    // No listPorts callback gives an empty USB list, not an error.
    const auto ports = env.listPorts ? env.listPorts() : std::vector<UsbPortInfo>{};
    std::vector<LanDeviceInfo> lan;
    if (options.lanSeconds > 0) {
        // Without a listLan callback a LAN scan always fails with "no local network" and exit code
        // Device.
        const auto listing = env.listLan
                                 ? env.listLan(options.lanSeconds)
                                 : CliEnvironment::LanListing{{}, "no local network", false};
        // Interruption wins over a scan error, so Ctrl+C always reports Interrupted.
        if (listing.interrupted) {
            err = errorLine("interrupted");
            return CliExitCode::Interrupted;
        }
        if (!listing.error.empty()) {
            err = errorLine(listing.error);
            return CliExitCode::Device;
        }
        lan = listing.devices;
    }
    out = options.json ? JsonReport::list(ports, lan) : PlainReport::list(ports, lan);
    return CliExitCode::Ok;
}

CliExitCode CliApp::runDevice(const CliOptions& options, const CliEnvironment& env,
                              std::string& out, std::string& err) {
    const std::wstring device = utf8ToWide(options.device);
    const auto ports = env.listPorts ? env.listPorts() : std::vector<UsbPortInfo>{};
    const auto resolved = DeviceResolver::resolve(device, ports);
    // Resolution only looks at the ports just listed; an instrument absent from that list cannot
    // be reached by its instance id.
    if (!resolved) {
        err = errorLine("no instrument with instance id " + options.device +
                        " is connected (see zivra-cli list)");
        return CliExitCode::Device;
    }
    CliEnvironment::OpenedSession opened;
    if (env.openSession)
        opened = env.openSession(*resolved);
    // Also taken when env.openSession is empty, since opened keeps its null session; the port name
    // stands in for an empty error text.
    if (!opened.session) {
        if (opened.interrupted) {
            err = errorLine("interrupted");
            return CliExitCode::Interrupted;
        }
        err = errorLine(opened.error.empty() ? "cannot open " + wideToUtf8(resolved->portName)
                                             : opened.error);
        return CliExitCode::Device;
    }
    // One budget for the whole conversation, from opening the link to the last frame (a
    // cloud rendezvous before it runs to its own end).
    const auto deadline = deadlineAfter(options.timeoutSeconds);

    DeviceReport report;
    MeasureReport measured;
    measured.port = resolved->portName;
    {
        // Declared first so it is destroyed last: stop + waitStopped on every way out.
        SessionOwner owner(opened.session);
        // Created after owner, so it is destroyed before the session is stopped.
        SessionWaiter waiter(opened.session, env.interrupted);
        opened.session->startIdentify();
        opened.session->requestStartup();

        SessionWaiter::Result result = waiter.waitForInfo(deadline);
        if (result.outcome == Outcome::Done && options.command == Command::Capture)
            result = waiter.waitForFrames(options.frames, deadline);
        if (result.outcome == Outcome::Done && options.command == Command::Record)
            return record(options, env, waiter, *opened.session, opened, *resolved, out, err);
        if (result.outcome == Outcome::Done && options.command == Command::Measure) {
            const std::size_t count = opened.session->channelSnapshot().size();
            // The channel option counts from 1: on a 4-channel instrument, channel 5 gives 5 > 4
            // and a Usage error, while channel 4 becomes index 3.
            if (static_cast<std::size_t>(options.channel) > count) {
                err = errorLine("channel " + std::to_string(options.channel) +
                                " does not exist: the instrument has " + std::to_string(count) +
                                (count == 1 ? " channel" : " channels"));
                return CliExitCode::Usage;
            }
            result = MeasureCommand::collect(waiter, *opened.session, options.channel - 1,
                                             options.frames, deadline, measured);
        }
        if (result.outcome != Outcome::Done) {
            return explain(result, *opened.session, opened, resolved->portName,
                           options.timeoutSeconds, env, err);
        }
        // Built while owner still holds the session; the block then closes and the session is
        // stopped before any output is formatted.
        report = DeviceReport::from(*opened.session, resolved->portName);
    }
    // A capture that completed but carried only empty sample lists counts as a device failure, not
    // as empty output.
    if (options.command == Command::Capture && !hasSamples(report)) {
        err = errorLine("the instrument on " + wideToUtf8(resolved->portName) +
                        " sent no samples for any channel");
        return CliExitCode::Device;
    }

    if (options.command == Command::Measure) {
        out = options.json ? measured.json() : measured.plain();
    } else if (options.command == Command::Capture) {
        out = options.json ? JsonReport::capture(report) : PlainReport::capture(report);
    } else {
        out = options.json ? JsonReport::info(report) : PlainReport::info(report);
    }
    return CliExitCode::Ok;
}

CliExitCode CliApp::record(const CliOptions& options, const CliEnvironment& env,
                           SessionWaiter& waiter, DeviceSession& session,
                           const CliEnvironment::OpenedSession& opened,
                           const ResolvedDevice& resolved, std::string& out, std::string& err) {
    const std::size_t count = session.channelSnapshot().size();
    if (static_cast<std::size_t>(options.channel) > count) {
        err = errorLine("channel " + std::to_string(options.channel) +
                        " does not exist: the instrument has " + std::to_string(count) +
                        (count == 1 ? " channel" : " channels"));
        return CliExitCode::Usage;
    }
    // Folder precedence: the option, then the environment's record folder, then the current
    // directory.
    std::wstring folder = utf8ToWide(options.outFolder);
    if (folder.empty())
        folder = env.recordFolder ? env.recordFolder() : std::wstring(L".");
    // Unlike the deadline in runDevice, this is a per-frame timeout: each frame gets the full
    // timeoutSeconds.
    const auto frameTimeout = std::chrono::duration_cast<SessionWaiter::Clock::duration>(
        std::chrono::duration<double>(options.timeoutSeconds));
    RecordOutcome recorded;
    const SessionWaiter::Result result = RecordCommand::record(
        waiter, session, options.channel - 1, options.frames, folder, frameTimeout, recorded);
    // The file's description is printed whenever a file was created, even when the recording ended
    // in a failure reported below.
    if (!recorded.path.empty())
        out = options.json ? recorded.json() : recorded.plain();
    // A file notice takes precedence over the wait outcome and exits with File.
    if (!recorded.notice.empty()) {
        err = errorLine(wideToUtf8(recorded.notice));
        return CliExitCode::File;
    }
    // Only after a clean file does a wait that did not end in Done get the link diagnosis.
    if (result.outcome != Outcome::Done) {
        return explain(result, session, opened, resolved.portName, options.timeoutSeconds, env,
                       err);
    }
    return CliExitCode::Ok;
}

}  // namespace zivra
