/*
 * Runs the simulated instrument as a single-threaded poll loop over a signal descriptor, stdin, a
 * pseudo-terminal master and an optional UDP socket. setUp opens these and creates the boot loader
 * and one InstrumentEngine per link; run then repeats loopOnce until quit_ is set. Each pass
 * sleeps until input arrives or the earliest deadline from nextWake comes, handles what is ready,
 * then ticks the boot loader, applies its actions, ticks the engines and sends due beacons and
 * registrations. Incoming messages reach an engine only when the boot loader declines them, and
 * stdin commands change the fault flags and pty state.
 */
#include "Simulator.h"

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <sstream>
#include <vector>

#include "WireFormat.h"

namespace zivra::sim {
namespace {

// While the host has the pty closed, the master is left out of poll, so loopOnce calls
// checkReattached at this interval instead.
constexpr auto kReattachCheck = std::chrono::milliseconds(50);

// Strips spaces, tabs and line endings at both ends, so a stray "\r" from a terminal does not
// reach command parsing; an all-whitespace line becomes empty.
std::string trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos)
        return {};
    const auto e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

}  // namespace

// The start-up fault flags are copied into faults_ and stall_, which stdin commands later change
// while options_ keeps the values given. The garbage generator is seeded from --seed.
Simulator::Simulator(SimOptions options)
    : options_(std::move(options)), pty_(options_.linkPath), garbageRng_(options_.seed) {
    faults_.silent = options_.silent;
    faults_.wrongFirst = options_.wrongFirst;
    stall_ = options_.stall;
    pty_.setDropAfterFrames(options_.dropAfterFrames);
}

// Also runs after a failed setUp, which returns before run's own close.
Simulator::~Simulator() {
    pty_.close();
}

void Simulator::emit(const std::string& line) const {
    sim::printEventLine(line);
}

// Order matters here. The signal descriptor must exist before the first poll, and bootLoader_ must
// exist before servePty and any loopOnce, since nextWake and loopOnce use it without a null check.
// Ignoring SIGPIPE makes writes to a peer that went away fail with an error instead of ending the
// process. Every failure prints one line to stderr and returns false, which run turns into exit
// status 1.
bool Simulator::setUp() {
    std::string error;
    if (!signals_.open(error)) {
        std::fprintf(stderr, "zivra-instrument: %s\n", error.c_str());
        return false;
    }
    ::signal(SIGPIPE, SIG_IGN);
    stdinOpen_ = options_.readStdin;

    bootLoader_ =
        std::make_unique<BootLoader>(options_.bootLoader, options_.firmware, options_.deviceNumber,
                                     options_.name, [this](const std::string& l) { emit(l); });
    if (!bootLoader_->setUp(error)) {
        std::fprintf(stderr, "zivra-instrument: %s\n", error.c_str());
        return false;
    }
    // With --no-pty no pty exists until a "serve" command or a boot loader ServeLink action
    // creates one.
    if (options_.pty && !servePty(error)) {
        std::fprintf(stderr, "zivra-instrument: %s\n", error.c_str());
        return false;
    }
    if (options_.udpPort >= 0) {
        udp_ = std::make_unique<UdpLink>();
        if (!udp_->open(options_.udpHost, options_.udpPort, error)) {
            std::fprintf(stderr, "zivra-instrument: %s\n", error.c_str());
            return false;
        }
        udpEngine_ = std::make_unique<InstrumentEngine>(options_, faults_, *udp_, "UDP-",
                                                        [this](const std::string& l) { emit(l); });
        // Prints the port actually bound, which matters with --udp 0, where the system picks it.
        emit("UDP " + std::to_string(udp_->boundPort()));
        if (!options_.beaconHost.empty()) {
            if (!UdpLink::parseAddress(options_.beaconHost, options_.beaconPort, beaconTo_)) {
                std::fprintf(stderr, "zivra-instrument: bad --beacon address: %s\n",
                             options_.beaconHost.c_str());
                return false;
            }
            beaconOn_ = true;
            // A due time of now sends the first beacon in the first loopOnce pass; the
            // registration below works the same way.
            nextBeacon_ = Clock::now();
        }
        if (!options_.registerHost.empty()) {
            if (!UdpLink::parseAddress(options_.registerHost, options_.registerPort, registerTo_)) {
                std::fprintf(stderr, "zivra-instrument: bad --register address: %s\n",
                             options_.registerHost.c_str());
                return false;
            }
            registerOn_ = true;
            nextRegister_ = Clock::now();
        }
    }
    return true;
}

// Returns 1 when setUp failed. Otherwise it returns 0 once a signal, a quit command, the end of
// stdin or a poll failure has set quit_.
int Simulator::run() {
    if (!setUp())
        return 1;
    while (!quit_)
        loopOnce();
    pty_.close();
    return 0;
}

// An already open pty is dropped first, so "serve" on a live link prints DROPPED before the new
// PTY line. Each serving builds a new engine. The framer is reset so partial bytes from the old
// port cannot prefix the first new message.
bool Simulator::servePty(std::string& error) {
    if (pty_.isOpen())
        dropPty();
    if (!pty_.open(error))
        return false;
    // A new port is a freshly powered instrument.
    ptyEngine_ = std::make_unique<InstrumentEngine>(options_, faults_, pty_, "",
                                                    [this](const std::string& l) { emit(l); });
    ptyFramer_.reset();
    emit("PTY " + pty_.slavePath());
    return true;
}

// The boot loader hears of the loss before the pty closes. Resetting ptyEngine_ also stops readPty
// from handling messages and stops loopOnce from ticking an engine for this link.
void Simulator::dropPty() {
    if (bootLoader_)
        bootLoader_->linkGone(pty_);
    pty_.close();
    ptyEngine_.reset();
    ptyFramer_.reset();
    emit("DROPPED");
}

// Unlike dropPty, this keeps the master open and the engine alive; the engine is only told the
// host is gone, so it waits for the identity query again. loopOnce stops polling the master and
// checks for the host's return once kReattachCheck has passed.
void Simulator::hostClosedPty() {
    pty_.markHostClosed();
    ptyFramer_.reset();
    if (ptyEngine_)
        ptyEngine_->hostGone();
    nextReattachCheck_ = Clock::now() + kReattachCheck;
    emit("HOST-CLOSED");
}

// Returns the earliest moment any source needs service, starting from the boot loader's own
// deadline. Engines count only while their link exists and the boot loader is idle, the reattach
// check only while the host is away, and the UDP idle deadline (lastHeard plus --udp-idle-ms) only
// while a peer is known. For example, an engine due in 40 ms and a beacon due in 15 ms give now
// plus 15 ms.
Simulator::Clock::time_point Simulator::nextWake(Clock::time_point now) const {
    auto wake = bootLoader_->nextWake();
    // While the boot loader runs the engines are not ticked, so their wishes do not count.
    const bool engines = !bootLoader_->active();
    if (engines && ptyEngine_ && pty_.isOpen())
        wake = std::min(wake, ptyEngine_->nextWake(now));
    if (pty_.isOpen() && !pty_.hostAttached())
        wake = std::min(wake, nextReattachCheck_);
    if (engines && udpEngine_)
        wake = std::min(wake, udpEngine_->nextWake(now));
    if (beaconOn_)
        wake = std::min(wake, nextBeacon_);
    if (registerOn_)
        wake = std::min(wake, nextRegister_);
    if (udp_ && udp_->hasPeer() && options_.udpIdleMs > 0) {
        wake = std::min(wake, udp_->lastHeard() + std::chrono::milliseconds(options_.udpIdleMs));
    }
    return wake;
}

// fds[0] is always the signal descriptor. The other entries exist only when their source does,
// with index -1 otherwise, so the revents checks below test the index first.
void Simulator::loopOnce() {
    std::vector<pollfd> fds;
    fds.push_back({signals_.fd(), POLLIN, 0});
    const int stdinIndex = stdinOpen_ ? static_cast<int>(fds.size()) : -1;
    if (stdinOpen_)
        fds.push_back({STDIN_FILENO, POLLIN, 0});
    int ptyIndex = -1;
    if (pty_.isOpen() && pty_.hostAttached()) {
        // While stalled the master is still watched for the host closing the port.
        short events = stall_ ? 0 : POLLIN;
        // POLLOUT is requested only while queued output waits; otherwise a writable pty would wake
        // poll at once on every pass.
        if (pty_.hasPending())
            events |= POLLOUT;
        ptyIndex = static_cast<int>(fds.size());
        fds.push_back({pty_.fd(), events, 0});
    }
    const int udpIndex = udp_ ? static_cast<int>(fds.size()) : -1;
    if (udp_)
        fds.push_back({udp_->fd(), POLLIN, 0});

    const auto now = Clock::now();
    const auto wake = nextWake(now);
    // Without a deadline the loop still wakes once a second. Rounding up avoids waking a fraction
    // early and spinning with zero timeouts: a deadline 12.3 ms away gives 13 ms, one already past
    // gives 0, and anything beyond a second is clamped to 1000.
    int timeoutMs = 1000;
    if (wake != Clock::time_point::max()) {
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(wake - now).count();
        timeoutMs = static_cast<int>(std::clamp<long long>(wait, 0, 1000));
    }
    const int ready = ::poll(fds.data(), fds.size(), timeoutMs);
    // EINTR only skips the event handling; the timer work below still runs this pass.
    if (ready < 0 && errno != EINTR) {
        std::fprintf(stderr, "zivra-instrument: poll: %s\n", std::strerror(errno));
        quit_ = true;
        return;
    }
    if (ready > 0) {
        // Any signal arriving through the descriptor ends the loop. All queued signal records are
        // read so none stay pending, and nothing else is handled this pass.
        if (fds[0].revents & POLLIN) {
            signalfd_siginfo info{};
            while (::read(signals_.fd(), &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
            }
            quit_ = true;
            return;
        }
        if (stdinIndex >= 0 && fds[static_cast<std::size_t>(stdinIndex)].revents)
            readStdin();
        // A quit command from stdin stops the pass before more input is processed.
        if (quit_)
            return;
        // Reading comes before the hang-up test so data the host wrote just before closing is
        // still handled. The hostAttached test keeps hostClosedPty from running twice when readPty
        // already saw the close.
        if (ptyIndex >= 0 && pty_.isOpen()) {
            const short rev = fds[static_cast<std::size_t>(ptyIndex)].revents;
            if (rev & POLLIN)
                readPty();
            if (pty_.isOpen() && pty_.hostAttached() && (rev & (POLLHUP | POLLERR)))
                hostClosedPty();
            if (pty_.isOpen() && (rev & POLLOUT))
                pty_.flush();
        }
        if (udpIndex >= 0 && fds[static_cast<std::size_t>(udpIndex)].revents)
            readUdp();
    }

    // Timers use a fresh time taken after the blocking poll. The boot loader is ticked and its
    // actions applied before the engines, so a DropLink, ServeLink or PowerUp takes effect before
    // this pass's engine ticks.
    const auto after = Clock::now();
    bootLoader_->tick(after);
    applyBootLoaderActions();
    if (pty_.isOpen() && !pty_.hostAttached() && after >= nextReattachCheck_) {
        // Once the host is back, the master rejoins the poll set on the next pass; otherwise
        // another check is scheduled.
        if (pty_.checkReattached()) {
            emit("HOST-OPENED");
        } else {
            nextReattachCheck_ = after + kReattachCheck;
        }
    }
    if (ptyEngine_ && pty_.isOpen()) {
        if (!bootLoader_->active())
            ptyEngine_->tick(after);
        // Checked after the tick because a frame sent there can reach --drop-after-frames and
        // request the drop.
        if (pty_.dropRequested())
            dropPty();
    }
    if (udpEngine_) {
        // A peer silent for --udp-idle-ms is forgotten, and its engine is told the host is gone,
        // before this pass's tick.
        if (udp_->hasPeer() && options_.udpIdleMs > 0 &&
            after - udp_->lastHeard() >= std::chrono::milliseconds(options_.udpIdleMs)) {
            udp_->forgetPeer();
            udpEngine_->hostGone();
            emit("UDP-IDLE");
        }
        if (!bootLoader_->active())
            udpEngine_->tick(after);
    }
    if (beaconOn_ && after >= nextBeacon_) {
        sendBeacon();
        // The next beacon is timed from this pass rather than from the previous due time, so late
        // passes shift the schedule instead of causing bursts.
        nextBeacon_ = after + std::chrono::milliseconds(options_.beaconIntervalMs);
    }
    if (registerOn_ && after >= nextRegister_) {
        sendRegistration();
        nextRegister_ = after + std::chrono::milliseconds(options_.registerIntervalMs);
    }
}

// Bytes are framed even when the read also reported the end, so a final message is not lost.
// Messages are handled only while ptyEngine_ exists, and each one is offered to the boot loader
// before the engine. A false open means the host closed its side.
void Simulator::readPty() {
    std::string bytes;
    const bool open = pty_.readInto(bytes);
    ptyFramer_.append(bytes.data(), bytes.size());
    std::string msg;
    while (ptyEngine_ && ptyFramer_.next(msg)) {
        if (options_.verbose)
            emit("RECV " + printable(msg));
        if (!bootLoader_->intercept(msg, pty_))
            ptyEngine_->handleMessage(msg);
    }
    if (!open && pty_.hostAttached())
        hostClosedPty();
}

// Drains every queued datagram. Each datagram is framed on its own with a new framer, so a partial
// message never joins the next datagram, and one datagram may carry several messages.
void Simulator::readUdp() {
    std::string payload;
    sockaddr_in from{};
    while (udp_->receive(payload, from)) {
        const auto now = Clock::now();
        // With --nat, a datagram from a source the socket has not sent to within --nat-window-ms
        // is dropped before parsing.
        if (options_.nat &&
            !udp_->sentToRecently(from, now, std::chrono::milliseconds(options_.natWindowMs))) {
            if (options_.verbose)
                emit("UDP-NAT-DROP " + UdpLink::addressText(from));
            continue;
        }
        HostMessageFramer framer;
        framer.append(payload.data(), payload.size());
        std::string msg;
        std::vector<std::string> messages;
        bool onlyProbes = true;
        while (framer.next(msg)) {
            // Parsing without exceptions yields a discarded value for bad JSON, which is not an
            // object, so a malformed message is never a probe. Only an object whose single member
            // is an integer "M" equal to 251 counts.
            const auto j = nlohmann::json::parse(msg, nullptr, false);
            const bool probe = j.is_object() && j.size() == 1 && j.contains("M") &&
                               j["M"].is_number_integer() && j["M"].get<int>() == 251;
            onlyProbes = onlyProbes && probe;
            messages.push_back(std::move(msg));
        }
        // A datagram without a complete message changes nothing, not even the peer.
        if (messages.empty())
            continue;
        if (onlyProbes) {
            // A punching probe (or the LAN keep-alive's hello): answer where it came from,
            // without taking the conversation away from the current host.
            sendBeaconTo(from);
            emit("UDP-PROBE " + UdpLink::addressText(from));
            // A probe refreshes the last-heard time only for the current peer, which keeps that
            // conversation from going idle; other senders never become the peer this way.
            if (udp_->isPeer(from))
                udp_->setPeer(from, now);
            continue;
        }
        if (!udp_->isPeer(from)) {
            // Another host takes over: its conversation starts from the identity query.
            udpEngine_->hostGone();
        }
        // The sender becomes the peer that replies and data go to, and its last-heard time
        // restarts the idle timer.
        udp_->setPeer(from, now);
        for (const auto& m : messages) {
            if (options_.verbose)
                emit("UDP-RECV " + printable(m));
            if (!bootLoader_->intercept(m, *udp_))
                udpEngine_->handleMessage(m);
        }
    }
}

void Simulator::sendBeacon() {
    sendBeaconTo(beaconTo_);
}

// The replace handler turns invalid UTF-8 in --name into replacement characters instead of letting
// dump throw.
void Simulator::sendBeaconTo(const sockaddr_in& to) {
    nlohmann::json j = nlohmann::json::object();
    j["I"] = options_.deviceNumber;
    j["M"] = 252;
    j["N"] = options_.name;
    udp_->sendTo(to, j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

// The local address fields appear only when --register-local was given.
void Simulator::sendRegistration() {
    nlohmann::json j = nlohmann::json::object();
    j["I"] = options_.deviceNumber;
    j["M"] = 200;
    if (!options_.registerLocalHost.empty()) {
        j["LNETADDR"] = options_.registerLocalHost;
        j["LNETPORT"] = options_.registerLocalPort;
    }
    udp_->sendTo(registerTo_, j.dump());
}

void Simulator::sendGarbage() {
    // Noise that a framer must survive: stray braces and quotes among random bytes.
    static constexpr char kTricky[] = "{}\"\\:,{\"M\":";
    // Each garbage burst is 32 to 160 bytes. A quarter of the bytes come from kTricky and the rest
    // can be any byte value, NUL included. sizeof kTricky - 2 is the index of its last character,
    // which skips the terminating NUL.
    std::uniform_int_distribution<int> length(32, 160);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> pick(0, 3);
    std::uniform_int_distribution<int> tricky(0, sizeof kTricky - 2);
    std::string bytes;
    const int n = length(garbageRng_);
    for (int i = 0; i < n; ++i) {
        bytes.push_back(pick(garbageRng_) == 0 ? kTricky[tricky(garbageRng_)]
                                               : static_cast<char>(byte(garbageRng_)));
    }
    bytes += "{\"";  // always leave an unfinished object behind
    // The same bytes go out on every link that exists.
    if (pty_.isOpen())
        pty_.sendRaw(bytes);
    if (udp_)
        udp_->sendRaw(bytes);
}

// Actions run in the order the boot loader queued them. ServeLink reopens the pty only if --no-pty
// was not given. EnterBootLoader makes both engines wait for a fresh identity query.
void Simulator::applyBootLoaderActions() {
    for (const auto action : bootLoader_->takeActions()) {
        switch (action) {
            case BootLoader::Action::DropLink:
                if (pty_.isOpen())
                    dropPty();
                break;
            case BootLoader::Action::ServeLink:
                if (options_.pty && !pty_.isOpen()) {
                    std::string error;
                    if (!servePty(error))
                        emit("ERR serve: " + error);
                }
                break;
            case BootLoader::Action::EnterBootLoader:
                if (ptyEngine_)
                    ptyEngine_->hostGone();
                if (udpEngine_)
                    udpEngine_->hostGone();
                break;
            case BootLoader::Action::PowerUp:
                // The new firmware starts afresh and reports its own version.
                options_.firmware = bootLoader_->firmwareVersion();
                // Only links that exist get a new engine; a closed pty gets one when it is served.
                if (pty_.isOpen()) {
                    ptyEngine_ = std::make_unique<InstrumentEngine>(
                        options_, faults_, pty_, "", [this](const std::string& l) { emit(l); });
                }
                if (udp_) {
                    udpEngine_ = std::make_unique<InstrumentEngine>(
                        options_, faults_, *udp_, "UDP-",
                        [this](const std::string& l) { emit(l); });
                }
                break;
        }
    }
}

// Reads at most 4096 bytes per call. EINTR and EAGAIN change nothing. End of input or any other
// error marks stdin closed, runs a last unterminated line and quits.
void Simulator::readStdin() {
    char buf[4096];
    const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
    if (n < 0 && (errno == EINTR || errno == EAGAIN))
        return;
    if (n <= 0) {
        stdinOpen_ = false;
        if (!stdinBuffer_.empty())
            handleCommandLine(stdinBuffer_);
        stdinBuffer_.clear();
        quit_ = true;
        return;
    }
    stdinBuffer_.append(buf, static_cast<std::size_t>(n));
    std::size_t nl;
    // Complete lines are handled in order; lines after a quit command stay unprocessed.
    while (!quit_ && (nl = stdinBuffer_.find('\n')) != std::string::npos) {
        const std::string line = stdinBuffer_.substr(0, nl);
        stdinBuffer_.erase(0, nl + 1);
        handleCommandLine(line);
    }
    // An unterminated remainder longer than 4096 bytes is discarded whole.
    if (stdinBuffer_.size() > 4096)
        stdinBuffer_.clear();  // no line is that long
}

// The boot loader first sees the whole line split into words; a command it takes is answered with
// its reply and goes no further. Otherwise only three words are read: cmd, one argument, and
// extra, which only onOff checks.
void Simulator::handleCommandLine(const std::string& raw) {
    const std::string line = trim(raw);
    if (line.empty())
        return;
    {
        std::istringstream words(line);
        std::vector<std::string> list;
        for (std::string w; words >> w;)
            list.push_back(w);
        std::string reply;
        if (bootLoader_->command(list, reply)) {
            emit(reply);
            return;
        }
    }
    std::istringstream in(line);
    std::string cmd, arg, extra;
    in >> cmd >> arg >> extra;
    // Accepts exactly "on" or "off" and answers OK or ERR itself.
    auto onOff = [&](bool& flag) {
        if (!extra.empty() || (arg != "on" && arg != "off")) {
            emit("ERR " + cmd + " needs on or off");
            return false;
        }
        flag = arg == "on";
        emit("OK " + cmd);
        return true;
    };
    auto noArg = [&]() {
        if (arg.empty())
            return true;
        emit("ERR " + cmd + " takes no argument");
        return false;
    };

    if (cmd == "silent") {
        onOff(faults_.silent);
    } else if (cmd == "wrong-first") {
        onOff(faults_.wrongFirst);
    } else if (cmd == "stall") {
        onOff(stall_);
    } else if (cmd == "garbage") {
        if (!noArg())
            return;
        sendGarbage();
        emit("OK garbage");
    } else if (cmd == "drop") {
        if (!noArg())
            return;
        if (!pty_.isOpen()) {
            emit("ERR drop: no pty is served");
            return;
        }
        // Half of a newly built frame goes out before the close, as an unplugged cable would leave
        // it.
        if (ptyEngine_)
            pty_.writeHalf(ptyEngine_->buildFrame());
        dropPty();
        emit("OK drop");
    } else if (cmd == "serve") {
        if (!noArg())
            return;
        std::string error;
        if (!servePty(error)) {
            emit("ERR serve: " + error);
            return;
        }
        emit("OK serve");
    } else if (cmd == "pause" || cmd == "run") {
        if (!noArg())
            return;
        // Run state 0 means running and 1 paused; it is applied to every engine that exists.
        const int state = cmd == "run" ? 0 : 1;
        if (ptyEngine_)
            ptyEngine_->setRunState(state);
        if (udpEngine_)
            udpEngine_->setRunState(state);
        emit("OK " + cmd);
    } else if (cmd == "status") {
        // Fixed key=value pairs come first, followed by each engine's own status with a "pty." or
        // "udp." prefix.
        std::string s = "OK status serving=" + std::string(pty_.isOpen() ? "1" : "0");
        s += " host-attached=" + std::string(pty_.isOpen() && pty_.hostAttached() ? "1" : "0");
        s += " silent=" + std::string(faults_.silent ? "1" : "0");
        s += " wrong-first=" + std::string(faults_.wrongFirst ? "1" : "0");
        s += " stall=" + std::string(stall_ ? "1" : "0");
        if (ptyEngine_)
            s += " " + ptyEngine_->status("pty.");
        if (udpEngine_)
            s += " " + udpEngine_->status("udp.");
        emit(s);
    } else if (cmd == "quit") {
        // OK is printed before quit_ is set; readStdin then stops taking lines, and the loop ends
        // after this pass.
        emit("OK quit");
        quit_ = true;
    } else {
        emit("ERR unknown command: " + cmd);
    }
}

}  // namespace zivra::sim
