/*
 * Turns the simulator's argv into a SimOptions value and supplies its --help text. parseSimOptions
 * fills a local SimOptions through two tables: one maps valued options to setter closures built on
 * the small range-checked parsers above it, the other maps switches to bool fields. Arguments
 * neither table knows go to the boot loader's parser before they are rejected. Arguments apply
 * left to right, so a repeated option keeps its last value. Rules spanning several options are
 * checked after all arguments are read, and out is assigned only when everything passed, so a
 * failed parse leaves the caller's options untouched.
 */
#include "SimOptions.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <map>
#include <string_view>

#include "SimTables.h"

namespace zivra::sim {
namespace {

// Accepts a base-10 integer only if the whole text is consumed, nothing overflowed and lo <= value
// <= hi; out is written only on success. strtoll skips leading whitespace, so " 7" passes but "7 "
// and "7x" fail. The copy into std::string supplies the terminating NUL that strtoll needs and a
// string_view does not guarantee.
bool parseInt(std::string_view text, long long lo, long long hi, long long& out) {
    if (text.empty())
        return false;
    const std::string s(text);
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(s.c_str(), &end, 10);
    if (errno != 0 || end != s.c_str() + s.size() || v < lo || v > hi)
        return false;
    out = v;
    return true;
}

// Same contract as parseInt for floating-point text. The isfinite test rejects "inf" and "nan",
// which strtod would otherwise accept as complete numbers, and errno catches out-of-range text
// such as "1e999".
bool parseDouble(std::string_view text, double lo, double hi, double& out) {
    if (text.empty())
        return false;
    const std::string s(text);
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    if (errno != 0 || end != s.c_str() + s.size() || !std::isfinite(v) || v < lo || v > hi) {
        return false;
    }
    out = v;
    return true;
}

// Splits on every comma and keeps empty pieces, so the result always has at least one element: ""
// gives {""}, "1,,2" gives {"1","","2"} and "5," gives {"5",""}. The views point into text, which
// must outlive them.
std::vector<std::string_view> splitCommas(std::string_view text) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = text.find(',', start);
        parts.push_back(text.substr(
            start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        if (comma == std::string_view::npos)
            break;
        start = comma + 1;
    }
    return parts;
}

// Parses each comma-separated piece with parseInt in [lo, hi]. Any bad piece fails the whole list
// and leaves out unchanged, including the empty pieces from "", "1,,2" or a trailing comma. Values
// are narrowed to int, so callers keep hi within int range.
bool parseIntList(std::string_view text, long long lo, long long hi, std::vector<int>& out) {
    std::vector<int> values;
    for (const auto part : splitCommas(text)) {
        long long v = 0;
        if (!parseInt(part, lo, hi, v))
            return false;
        values.push_back(static_cast<int>(v));
    }
    out = std::move(values);
    return true;
}

// The double counterpart of parseIntList, with the same all-or-nothing rule: "1.5,2" fills out
// with two values, while "1.5,x" leaves it as it was.
bool parseDoubleList(std::string_view text, double lo, double hi, std::vector<double>& out) {
    std::vector<double> values;
    for (const auto part : splitCommas(text)) {
        double v = 0;
        if (!parseDouble(part, lo, hi, v))
            return false;
        values.push_back(v);
    }
    out = std::move(values);
    return true;
}

// Maps each comma-separated name to its SignalShape value. Names are matched exactly and
// case-sensitively, so "Sine" or an empty piece rejects the whole list. For example, "sine,square"
// gives {kSine, kSquare}.
bool parseShapeList(std::string_view text, std::vector<int>& out) {
    std::vector<int> values;
    for (const auto part : splitCommas(text)) {
        if (part == "sine") {
            values.push_back(kSine);
        } else if (part == "square") {
            values.push_back(kSquare);
        } else if (part == "triangle") {
            values.push_back(kTriangle);
        } else if (part == "sawtooth") {
            values.push_back(kSawtooth);
        } else {
            return false;
        }
    }
    out = std::move(values);
    return true;
}

bool parseHostPort(std::string_view text, std::string& host, int& port) {
    const std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos || colon == 0)
        return false;
    long long p = 0;
    if (!parseInt(text.substr(colon + 1), 1, 65535, p))
        return false;
    host = std::string(text.substr(0, colon));
    port = static_cast<int>(p);
    return true;
}

// Accepts three lowercase spellings each for true and false; anything else fails without touching
// out.
bool parseOnOff(std::string_view text, bool& out) {
    if (text == "1" || text == "on" || text == "true") {
        out = true;
        return true;
    }
    if (text == "0" || text == "off" || text == "false") {
        out = false;
        return true;
    }
    return false;
}

}  // namespace

// Each value is validated inside the setter for its option, while rules spanning several options
// run after the loop. channelsGiven records whether --channels appeared, which decides below
// whether --channel-types may set the channel count.
bool parseSimOptions(int argc, const char* const* argv, SimOptions& out, std::string& error) {
    SimOptions o;
    bool channelsGiven = false;
    using Setter = std::function<bool(std::string_view)>;
    // Builds a setter that range-checks an integer and stores it in field. The closure keeps a
    // reference to a member of o, so these setters are valid only while o lives, which is why the
    // tables are local to this call.
    auto intOpt = [](int& field, long long lo, long long hi) {
        return Setter([&field, lo, hi](std::string_view v) {
            long long x = 0;
            if (!parseInt(v, lo, hi, x))
                return false;
            field = static_cast<int>(x);
            return true;
        });
    };
    // Parses straight into field, which parseDouble leaves alone on failure.
    auto doubleOpt = [](double& field, double lo, double hi) {
        return Setter(
            [&field, lo, hi](std::string_view v) { return parseDouble(v, lo, hi, field); });
    };
    // Bounds for options that take any int; they keep intOpt's narrowing from long long lossless.
    const int maxInt = std::numeric_limits<int>::max();
    const int minInt = std::numeric_limits<int>::min();

    // Options that take a value.
    const std::map<std::string_view, Setter> valued = {
        {"--name",
         [&](std::string_view v) {
             // Any text is accepted, including the empty text from "--name=".
             o.name = std::string(v);
             return true;
         }},
        {"--device-number", intOpt(o.deviceNumber, minInt, maxInt)},
        {"--channels",
         [&](std::string_view v) {
             // Set before the range check; a bad value still fails the whole parse, so the flag
             // matters only on success.
             channelsGiven = true;
             long long x = 0;
             if (!parseInt(v, 1, kMaxChannels, x))
                 return false;
             o.channels = static_cast<int>(x);
             return true;
         }},
        {"--channel-types",
         [&](std::string_view v) { return parseIntList(v, 0, maxInt, o.channelTypes); }},
        {"--board-type", intOpt(o.boardType, minInt, maxInt)},
        {"--firmware", intOpt(o.firmware, minInt, maxInt)},
        {"--check-online", [&](std::string_view v) { return parseOnOff(v, o.checkOnline); }},
        {"--gain", [&](std::string_view v) { return parseIntList(v, 1, 1000000, o.gain); }},
        {"--zero", [&](std::string_view v) { return parseIntList(v, 0, 4095, o.zero); }},
        {"--range-index",
         [&](std::string_view v) {
             // The upper bound follows the table (14 for its 15 entries), so the range table and
             // this check cannot disagree.
             return parseIntList(v, 0, kRangeMvPerDiv.size() - 1, o.rangeIndex);
         }},
        {"--amplitude",
         [&](std::string_view v) { return parseDoubleList(v, 0, 1e7, o.amplitudeMv); }},
        {"--offset", [&](std::string_view v) { return parseDoubleList(v, -1e7, 1e7, o.offsetMv); }},
        {"--shape", [&](std::string_view v) { return parseShapeList(v, o.shapes); }},
        {"--timebase-index", intOpt(o.timebaseIndex, 0, kSampleIntervalCentiUs.size() - 1)},
        {"--record-length", intOpt(o.recordLength, 1, kMaxRecordLength)},
        {"--chunk-bytes",
         [&](std::string_view v) {
             long long x = 0;
             // Packed samples come in 3-byte groups, so the size must be a multiple of 3 in
             // 3..1048576: 600 passes, while 601 and 0 fail.
             if (!parseInt(v, 3, 1 << 20, x) || x % 3 != 0)
                 return false;
             o.chunkBytes = static_cast<int>(x);
             return true;
         }},
        {"--fps", intOpt(o.fps, 1, 1000)},
        {"--freq", doubleOpt(o.freqHz, 0.0, 1e9)},
        {"--duty", doubleOpt(o.dutyPercent, 0.0, 100.0)},
        {"--noise", doubleOpt(o.noiseMv, 0.0, 1e7)},
        {"--seed",
         [&](std::string_view v) {
             long long x = 0;
             if (!parseInt(v, 0, 0xFFFFFFFFLL, x))
                 return false;
             // Any 32-bit unsigned value, 0 through 4294967295, fits without wrapping.
             o.seed = static_cast<std::uint32_t>(x);
             return true;
         }},
        {"--link",
         [&](std::string_view v) {
             // The field is assigned even for an empty path, but the false return aborts the
             // parse, so o never reaches out in that case.
             o.linkPath = std::string(v);
             return !v.empty();
         }},
        {"--udp", intOpt(o.udpPort, 0, 65535)},
        {"--udp-host",
         [&](std::string_view v) {
             // Same rule as --link: an empty address fails the whole parse.
             o.udpHost = std::string(v);
             return !v.empty();
         }},
        {"--beacon",
         [&](std::string_view v) { return parseHostPort(v, o.beaconHost, o.beaconPort); }},
        {"--beacon-interval-ms", intOpt(o.beaconIntervalMs, 10, 3600000)},
        {"--udp-idle-ms", intOpt(o.udpIdleMs, 0, 3600000)},
        {"--nat-window-ms", intOpt(o.natWindowMs, 1, 3600000)},
        {"--register",
         [&](std::string_view v) { return parseHostPort(v, o.registerHost, o.registerPort); }},
        {"--register-interval-ms", intOpt(o.registerIntervalMs, 10, 3600000)},
        {"--register-local",
         [&](std::string_view v) {
             return parseHostPort(v, o.registerLocalHost, o.registerLocalPort);
         }},
        {"--drop-after-frames", intOpt(o.dropAfterFrames, 0, maxInt)},
    };
    // Switches.
    const std::map<std::string_view, bool*> switches = {
        {"--continuous", &o.continuous},  {"--nat", &o.nat},
        {"--autorun", &o.autorun},        {"--silent", &o.silent},
        {"--wrong-first", &o.wrongFirst}, {"--stall", &o.stall},
        {"--verbose", &o.verbose},        {"--help", &o.help},
    };

    // Argument 0 is the program name. Each pass consumes one argument, or two when a valued option
    // takes its value from the next one.
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg(argv[i]);
        // These three set fields directly. -h is a short alias for --help, and the --no-... forms
        // clear defaults that are true, which the switch table cannot do because it only sets
        // fields to true.
        if (arg == "-h") {
            o.help = true;
            continue;
        }
        if (arg == "--no-pty") {
            o.pty = false;
            continue;
        }
        if (arg == "--no-stdin") {
            o.readStdin = false;
            continue;
        }
        // Switches take no value; "--verbose=1" is not found here and then fails below as an
        // unknown option.
        if (const auto s = switches.find(arg); s != switches.end()) {
            *s->second = true;
            continue;
        }
        // The boot loader's parser gets each remaining argument first. Taken moves on to the next
        // argument, Bad returns with the error it wrote, and NotMine falls through to the valued
        // table.
        switch (parseBootLoaderOption(argc, argv, i, o.bootLoader, error)) {
            case OptionParse::Taken:
                continue;
            case OptionParse::Bad:
                return false;
            case OptionParse::NotMine:
                break;
        }
        std::string_view key = arg;
        std::string_view value;
        bool hasValue = false;
        // Splits the "--key=value" form only for arguments starting with "--": "--fps=30" gives
        // key "--fps" and value "30". An empty value after '=' still counts as given.
        if (const std::size_t eq = arg.find('=');
            arg.rfind("--", 0) == 0 && eq != std::string_view::npos) {
            key = arg.substr(0, eq);
            value = arg.substr(eq + 1);
            hasValue = true;
        }
        const auto v = valued.find(key);
        if (v == valued.end()) {
            error = "unknown option: " + std::string(arg);
            return false;
        }
        // Without '=', the next argument is the value even if it begins with "--", so "--name
        // --verbose" names the device "--verbose".
        if (!hasValue) {
            if (i + 1 >= argc) {
                error = "missing value for " + std::string(key);
                return false;
            }
            value = argv[++i];
        }
        // A failing setter may leave o partly changed, but o is discarded on this return.
        if (!v->second(value)) {
            error = "bad value for " + std::string(key) + ": " + std::string(value);
            return false;
        }
    }

    // With only --channel-types, its length becomes the channel count, capped at kMaxChannels; for
    // example, "--channel-types 1,1,6" alone gives 3 channels. With --channels as well, the list
    // may be shorter than the count but not longer.
    if (!o.channelTypes.empty()) {
        if (!channelsGiven) {
            if (o.channelTypes.size() > static_cast<std::size_t>(kMaxChannels)) {
                error = "--channel-types lists more than 16 channels";
                return false;
            }
            o.channels = static_cast<int>(o.channelTypes.size());
        } else if (o.channelTypes.size() > static_cast<std::size_t>(o.channels)) {
            error = "--channel-types lists more types than --channels";
            return false;
        }
    }
    // Resolved here so later code always sees a valid table index, since --timebase-index itself
    // only accepts 0 and up.
    if (o.timebaseIndex < 0)
        o.timebaseIndex = kDefaultTimebaseIndex;
    // udpPort stays -1 unless --udp was given, so these checks reject options that only make sense
    // with a UDP socket.
    if (!o.beaconHost.empty() && o.udpPort < 0) {
        error = "--beacon needs --udp";
        return false;
    }
    if ((!o.registerHost.empty() || o.nat) && o.udpPort < 0) {
        error = "--register and --nat need --udp";
        return false;
    }
    // With neither a pty nor UDP there would be no link at all. --help is exempt so that usage can
    // be printed alongside any other options.
    if (!o.pty && o.udpPort < 0 && !o.help) {
        error = "--no-pty needs --udp";
        return false;
    }
    // Only reached when every argument and every cross-option rule passed.
    out = std::move(o);
    return true;
}

// The fixed text is followed by the boot loader's own usage, so its options appear at the end of
// --help.
std::string simUsage() {
    return R"(Usage: zivra-instrument [options]

Simulates one oscilloscope instrument on a pseudo-terminal (and optionally UDP), speaking the
instrument's JSON protocol from the instrument's side.

Identity (answers Query P26):
  --name TEXT             device name "N", UTF-8 (default "Zivra Sim")
  --device-number N       "I" (default 4711)
  --channels N            "CHAMOUNT", 1..16 (default 2; with --channel-types alone: its length)
  --channel-types T,T,..  "ChType" per channel index, 6 = no channel there (default all 1)
  --board-type N          "A" (default 3)
  --firmware N            "B" (default 105)
  --check-online on|off   "CHECKONLINE" (default on)

Channels (one value for all active channels, or a comma list in channel order):
  --gain G,..             "VAcc": hundredths of a mV per code (default 500 = 5 mV/code)
  --zero Z,..             "Zero": code of 0 V, 0..4095 (default 2048)
  --range-index I,..      initial range, index 0..14 into 10,20,50,...,500000 mV/div (default 6 = 1000)
  --amplitude MV,..       signal amplitude (peak) in mV (default 2000)
  --offset MV,..          DC offset in mV (default 0; removed, like a square's mean, under AC coupling)
  --shape S,..            signal: sine, square, triangle or sawtooth (default by channel, below)

Acquisition:
  --timebase-index I      initial sample interval, index 0..17 into 2,5,10,...,1000000 hundredths
                          of a microsecond (default 7 = 5 us)
  --record-length N       points per channel and frame, 1..10000 (default 600; Set P31 changes it)
  --chunk-bytes N         most bytes of packed samples per {"D":..} chunk, a multiple of 3
                          (default 600); rounded down to whole cycles over the active channels
                          (at least one cycle), so every chunk starts with the first channel
  --fps N                 frames per second, 1..1000 (default 20)
  --freq HZ               signal frequency (default 1000)
  --duty PERCENT          duty cycle of every square (default 30)
  --noise MV              uniform noise added to every sample, +-MV (default 0)
  --seed N                seed of the noise and garbage generator (default 1)
  --continuous            rolling mode: "bCst" and "S" true, one chunk and its end marker a tick
  --autorun               run from power-up (otherwise waits for Set RunState 0); streaming still
                          starts only after the identity was asked

  Signals without --shape: CH1 sine, CH2 square, CH3 triangle, CH4 and up sawtooth. Every frame
  starts at the same phase: the rising zero crossing (square: rising edge) sits at the trigger
  position (Set P25, default 300).

Links:
  --link PATH             keep a symlink PATH -> current pty slave (replaced on every serve,
                          removed on drop and exit; an existing non-symlink PATH is an error)
  --no-pty                no pseudo-terminal at start (needs --udp; "serve" still opens one)
  --udp PORT              also serve UDP datagrams on PORT (0 = any free port), one message per
                          datagram, replies and data go to the last sender
  --udp-host ADDR         IPv4 address to bind the UDP socket to (default 0.0.0.0)
  --beacon HOST:PORT      send {"I":n,"M":252,"N":name} there periodically (needs --udp)
  --beacon-interval-ms N  beacon period (default 5000; the first goes out at once)
  --udp-idle-ms N         forget the UDP host after N ms without a datagram (default 10000, 0 = never)
  --nat                   behave as if behind a NAT that drops unsolicited datagrams: only
                          datagrams from an address:port the instrument sent to within the
                          NAT window get through (needs --udp)
  --nat-window-ms N       how long a destination stays open (default 60000)
  --register HOST:PORT    keep a registration with the rendezvous server there:
                          {"I":n,"M":200[,"LNETADDR":..,"LNETPORT":..]} every interval
  --register-interval-ms N  registration period (default 2000; the first goes out at once)
  --register-local ADDR:PORT  local address announced in the registration

  Every LanHello {"M":251} is answered with a beacon to its sender (the answer to a
  rendezvous punching probe).

Faults at start (also switchable on stdin):
  --silent                answer nothing and send no data
  --wrong-first           answer each identity query with a data chunk first
  --stall                 do not read from the pty, so the host's writes eventually block
  --drop-after-frames N   after N frames of a serving, write half of the next frame and close
                          the pty (as if unplugged); "serve" opens a new one

Process:
  --verbose               also print RECV and FRAME events
  --no-stdin              ignore stdin (run in the background; stop with SIGTERM)
  -h, --help              this text

Commands on stdin, one per line, each answered with one line "OK <command>" (or "ERR <reason>"),
printed after the events it causes:
  silent on|off    wrong-first on|off    stall on|off    garbage    drop    serve
  pause    run    status    quit
  "status" answers "OK status key=value ...". "drop" writes half a frame and closes the pty;
  "serve" opens a new pty (closing the current one first) and powers the instrument up afresh.

Events on stdout (one per line, line-buffered):
  PTY <slave path>      serving a new pseudo-terminal
  UDP <port>            UDP socket bound
  IDENTIFIED            identity query answered for the first time since serving / the host
                        (re)opened the port
  RUNSTATE <0|1>        run state changed (0 running, 1 paused)
  HOST-CLOSED           the host closed the pty (streaming stops until identified again)
  HOST-OPENED           the host opened the pty again
  DROPPED               the pty was closed by drop
  RECV <message>        (--verbose) message received on the pty; control bytes as \xNN
  FRAME <n>             (--verbose) frame n (1, 2, ...) sent on the pty; in continuous mode
                        each chunk with its end marker is a frame
  UDP-IDENTIFIED, UDP-RECV <message>, UDP-FRAME <n>, UDP-IDLE
                        the same for the UDP link (UDP-IDLE: host forgotten after silence)
  UDP-PROBE <addr>      a LanHello from addr was answered with a beacon
  UDP-NAT-DROP <addr>   (--verbose) an unsolicited datagram from addr was dropped (--nat)
  OK ..., ERR ...       command answers
Exit status: 0 on quit, stdin EOF, SIGTERM/SIGINT/SIGHUP; 1 when a link cannot be set up;
2 for bad options.
)" + bootLoaderUsage();
}

}  // namespace zivra::sim
