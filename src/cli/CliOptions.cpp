/*
 * Turns zivra-cli's argument list into a CliOptions value and builds each command's help text.
 * parse first resets the options, then maps the first argument to a command. It hands the rest of
 * a fw or flash line to those commands' own parsers. For any other command it checks for a help
 * flag, then walks the arguments once, sorting each into the positional DEVICE, FILE or ACCOUNT or
 * into an option whose value it checks. Last it checks the pieces the command requires. helpText
 * assembles usage text from per-command blocks plus shared exit-code and DEVICE blocks; the small
 * helpers in the anonymous namespace do the name mapping, number parsing and quoting.
 */
#include "cli/CliOptions.h"

#include "cli/FlashCommand.h"
#include "cli/FwCommand.h"

#include <charconv>
#include <cmath>
#include <string_view>
#include <system_error>

#include "cli/NetworkDevice.h"

namespace zivra {
namespace {

using Command = CliOptions::Command;

// Both spellings count, whether in first position (general help) or after a command (that
// command's help).
bool isHelp(std::string_view arg) {
    return arg == "-h" || arg == "--help";
}

// Writes out only on a match; on an unknown name out keeps whatever it held, which parse has just
// reset to CliOptions{}.
bool commandFromName(std::string_view name, Command& out) {
    if (name == "list") {
        out = Command::List;
    } else if (name == "info") {
        out = Command::Info;
    } else if (name == "capture") {
        out = Command::Capture;
    } else if (name == "measure") {
        out = Command::Measure;
    } else if (name == "record") {
        out = Command::Record;
    } else if (name == "load") {
        out = Command::Load;
    } else if (name == "login") {
        out = Command::Login;
    } else if (name == "fw") {
        out = Command::Fw;
    } else if (name == "flash") {
        out = Command::Flash;
    } else {
        return false;
    }
    return true;
}

// The reverse of commandFromName, used to name the command in error messages such as "option --out
// is not valid for info".
const char* commandName(Command command) {
    switch (command) {
        case Command::List:
            return "list";
        case Command::Info:
            return "info";
        case Command::Capture:
            return "capture";
        case Command::Measure:
            return "measure";
        case Command::Record:
            return "record";
        case Command::Load:
            return "load";
        case Command::Login:
            return "login";
        case Command::Fw:
            return "fw";
        case Command::Flash:
            return "flash";
        case Command::None:
            break;
    }
    // Reached for Command::None and for any value outside the listed cases; the empty name never
    // reaches a message because parse returns before naming an unknown command.
    return "";
}

// Digits only: no sign, no spaces, no hexadecimal, nothing after the number.
bool parseWhole(std::string_view text, int max, int& out) {
    // The character check comes first because std::from_chars for int would accept a leading
    // minus; here "-3", "+3", " 3" and "0x3" all fail, while "007" passes and gives 7.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) {
        return false;
    }
    int value = 0;
    // Text made only of digits can still be too large for int, for example "3000000000";
    // from_chars then reports result_out_of_range and the value is refused instead of wrapping.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size())
        return false;
    // The range is 1 to max inclusive, so "0" is refused for both --frames and --channel.
    if (value < 1 || value > max)
        return false;
    out = value;
    return true;
}

// std::from_chars for double accepts forms like "1.5", "2e1" and ".5", and also a leading minus,
// "inf" and "nan"; it refuses a leading plus or spaces. The checks below remove the signed and
// non-finite cases.
bool parseSeconds(std::string_view text, double& out) {
    if (text.empty())
        return false;
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size())
        return false;
    // "0", "-1", "inf" and "nan" all fail here; kMaxTimeoutSeconds is the outer limit for every
    // seconds option, and --lan-seconds adds its own lower limit in parse.
    if (!std::isfinite(value) || value <= 0 || value > CliOptions::kMaxTimeoutSeconds) {
        return false;
    }
    out = value;
    return true;
}

// What the one positional argument of a command is called in messages.
std::string positionalName(Command command) {
    // Only load takes a file. Of the commands that reach the calls in parse, info, capture,
    // measure and record get "DEVICE"; list and login are turned away before either call.
    return command == Command::Load ? "FILE" : "DEVICE";
}

// The text goes between single quotes as it stands; a quote inside it is not escaped.
std::string quoted(std::string_view text) {
    // Appended piece by piece: GCC 12 warns (-Wrestrict) falsely on "'" + std::string(...).
    std::string out;
    out.reserve(text.size() + 2);
    out += '\'';
    out += text;
    out += '\'';
    return out;
}

}  // namespace

// Returns true either with help set, so the caller prints help and runs nothing, or with a
// complete command; error is written only when false is returned. Resetting out first means
// nothing from an earlier call leaks in and every default comes from CliOptions{}.
bool CliOptions::parse(const std::vector<std::string>& args, CliOptions& out, std::string& error) {
    out = CliOptions{};
    // An empty list has no command to run, so it is a usage error rather than general help.
    if (args.empty()) {
        error = "missing command";
        return false;
    }
    const std::string_view first = args.front();
    // Help as the first argument leaves command at None, which selects the general help in
    // helpText.
    if (isHelp(first)) {
        out.help = true;
        return true;
    }
    if (!commandFromName(first, out.command)) {
        // A leading dash means an option came before any command, as in "--json list", which gets
        // its own message instead of "unknown command".
        error = first.starts_with("-") ? "expected a command before " + quoted(first)
                                       : "unknown command " + quoted(first);
        return false;
    }
    // A copy of the name, so the messages below can concatenate it with std::string.
    const std::string name = commandName(out.command);
    // Measure's default frame count is set before the options are read so that an explicit
    // --frames overrides it; the other commands keep the CliOptions default.
    if (out.command == Command::Measure)
        out.frames = kDefaultMeasureFrames;
    // Everything after the name is copied unread, including --help and "--", so "fw --help" is
    // handled by FwCommand and never by the scan below.
    if (out.command == Command::Fw || out.command == Command::Flash) {
        // Their own parsers read the rest (FwCommand, FlashCommand).
        out.commandArgs.assign(args.begin() + 1, args.end());
        return true;
    }

    // Help wins over everything else on the line, so "info --help" works without a device.
    for (std::size_t i = 1; i < args.size() && args[i] != "--"; ++i) {
        if (isHelp(args[i])) {
            out.help = true;
            return true;
        }
    }

    // optionsEnded is set by the first "--" only; a later "--" is positional. framesGiven records
    // an explicit --frames, since out.frames alone cannot show whether it still holds the default.
    bool optionsEnded = false;
    bool framesGiven = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (!optionsEnded && arg == "--") {
            optionsEnded = true;
            continue;
        }
        // An argument is positional after "--", when it does not start with a dash, or when it is
        // exactly "-".
        if (optionsEnded || !arg.starts_with("-") || arg == "-") {
            // The first positional of login is the account; any later one is refused without
            // quoting it, in case it is a password typed on the command line.
            if (out.command == Command::Login) {
                // Not repeated in the message: it may well be a password.
                if (!out.account.empty()) {
                    error =
                        "unexpected argument after ACCOUNT (the password is read from "
                        "standard input)";
                    return false;
                }
                // An empty string passed as an argument, such as "", is not a usable account.
                if (arg.empty()) {
                    error = "ACCOUNT must not be empty";
                    return false;
                }
                out.account = std::string(arg);
                continue;
            }
            // list takes no positional and the other commands take exactly one, so a second one is
            // refused here.
            if (out.command == Command::List || !out.device.empty()) {
                error = "unexpected argument " + quoted(arg);
                return false;
            }
            if (arg.empty()) {
                error = positionalName(out.command) + " must not be empty";
                return false;
            }
            // A text that NetworkDevice::looksLikeOne accepts but NetworkDevice::parse rejects is
            // refused here instead of being tried later as a serial port. load is exempt so that
            // any file name is accepted.
            if (out.command != Command::Load && NetworkDevice::looksLikeOne(arg) &&
                !NetworkDevice::parse(arg)) {
                error =
                    "DEVICE " + quoted(arg) + " is neither NUMBER@IPv4-ADDRESS nor cloud:NUMBER";
                return false;
            }
            out.device = std::string(arg);
            continue;
        }

        // --name or --name=value
        const std::size_t eq = arg.find('=');
        // The argument is split at its first '=': "--timeout=5" gives option "--timeout" and value
        // "5"; "--out=a=b" gives the folder "a=b"; "--timeout=" gives an empty inline value, which
        // then fails number parsing.
        const std::string_view option = arg.substr(0, eq);
        const bool inlineValue = eq != std::string_view::npos;
        // --json, --samples and --out are handled before this flag is tested, so they are not in
        // the list.
        const bool takesValue = option == "--timeout" || option == "--frames" ||
                                option == "--channel" || option == "--lan-seconds";
        // Every command that reaches this loop accepts --json; fw and flash have already returned.
        if (option == "--json") {
            if (inlineValue) {
                error = "option --json takes no value";
                return false;
            }
            out.json = true;
            continue;
        }
        if (option == "--samples") {
            // An inline value is reported before the wrong-command case, so "info --samples=1"
            // complains about the value.
            if (inlineValue || out.command != Command::Load) {
                error = inlineValue ? "option --samples takes no value"
                                    : "option --samples is not valid for " + name;
                return false;
            }
            out.samples = true;
            continue;
        }
        if (option == "--out") {
            // The value is the next argument even if it starts with a dash, so "--out --json" sets
            // the folder "--json".
            if (out.command != Command::Record) {
                error = "option --out is not valid for " + name;
                return false;
            }
            std::string_view value;
            if (inlineValue) {
                value = arg.substr(eq + 1);
            } else if (i + 1 < args.size()) {
                value = args[++i];
            } else {
                error = "option --out needs a value";
                return false;
            }
            // An empty folder is refused in both forms, "--out=" and "--out ''".
            if (value.empty()) {
                error = "--out needs a folder";
                return false;
            }
            out.outFolder = std::string(value);
            continue;
        }
        // Any other dashed argument, including short ones like "-x", is unknown; the message
        // quotes only the part before '='.
        if (!takesValue) {
            error = "unknown option " + quoted(option);
            return false;
        }
        // --timeout is left to info, capture, measure and record, the commands that wait on an
        // instrument.
        if (option == "--timeout" &&
            (out.command == Command::Load || out.command == Command::List ||
             out.command == Command::Login)) {
            error = "option --timeout is not valid for " + name;
            return false;
        }
        if (option == "--lan-seconds" && out.command != Command::List) {
            error = "option --lan-seconds is only valid for list";
            return false;
        }
        // Set before the command check below; if the check fails, parse returns false anyway.
        if (option == "--frames")
            framesGiven = true;
        if (option == "--frames" && out.command != Command::Capture &&
            out.command != Command::Measure && out.command != Command::Record) {
            error = "option --frames is not valid for " + name;
            return false;
        }
        if (option == "--channel" && out.command != Command::Measure &&
            out.command != Command::Record) {
            error = "option --channel is not valid for " + name;
            return false;
        }
        // As with --out, the next argument is taken as the value whatever it looks like, so
        // "--frames --json" fails with a message quoting '--json'.
        std::string_view value;
        if (inlineValue) {
            value = arg.substr(eq + 1);
        } else if (i + 1 < args.size()) {
            value = args[++i];
        } else {
            error = "option " + std::string(option) + " needs a value";
            return false;
        }
        // A repeated option overwrites the earlier value: "--frames 2 --frames 5" leaves 5.
        if (option == "--timeout") {
            if (!parseSeconds(value, out.timeoutSeconds)) {
                error = "--timeout needs a number of seconds above 0 and at most 86400, not " +
                        quoted(value);
                return false;
            }
        } else if (option == "--lan-seconds") {
            // parseSeconds has already stored the value when the tighter kMaxLanSeconds check
            // fails, so out.lanSeconds can hold an over-limit value while parse returns false.
            if (!parseSeconds(value, out.lanSeconds) || out.lanSeconds > kMaxLanSeconds) {
                error = "--lan-seconds needs a number of seconds above 0 and at most 3600, not " +
                        quoted(value);
                return false;
            }
        } else if (option == "--channel") {
            if (!parseWhole(value, kMaxChannel, out.channel)) {
                error = "--channel needs a channel number from 1 to " +
                        std::to_string(kMaxChannel) + ", not " + quoted(value);
                return false;
            }
        } else if (!parseWhole(value, kMaxFrames, out.frames)) {
            error = "--frames needs a whole number from 1 to 1000000, not " + quoted(value);
            return false;
        }
    }

    // The required pieces are checked after the loop because the positional may come after the
    // options, as in "login --json ACCOUNT".
    if (out.command == Command::Login && out.account.empty()) {
        error = "missing ACCOUNT for login";
        return false;
    }
    // list and login have no DEVICE; every other command here needs its device or file.
    if (out.command != Command::List && out.command != Command::Login && out.device.empty()) {
        error = "missing " + positionalName(out.command) + " for " + name;
        return false;
    }
    // record requires --frames to be given, even when its value equals the default.
    if (out.command == Command::Record && !framesGiven) {
        error = "missing --frames for record";
        return false;
    }
    return true;
}

// Command::None, and any value not listed, gets the general overview of all commands; fw and flash
// return their own command's help text.
std::string CliOptions::helpText(Command command) {
    // The numbers listed here must match the CliExitCode values, which scripts rely on.
    static constexpr const char* kExitCodes =
        "Exit codes:\n"
        "  0    success\n"
        "  2    usage error (unknown command or option, bad value, missing DEVICE or\n"
        "       ACCOUNT, a password that is not 1 to 10 digits)\n"
        "  3    device error: no such instrument or port, port busy or not usable,\n"
        "       identification failed (no or wrong answer), link lost\n"
        "  4    time-out: the instrument did not deliver in time\n"
        "  5    file error: the record file could not be created or written\n"
        "  6    login rejected: wrong account or password\n"
        "  7    login throttled: the server asks to wait before the next try\n"
        "  8    no account server answered\n"
        "  9, 10, 11  flash: written but not confirmed; fw: firmware server error;\n"
        "       flash failed\n"
        "  130  interrupted (Ctrl+C or SIGTERM); the session is still stopped properly\n";
    // Appended only to info, capture, measure and record, the commands that reach an instrument;
    // list, load and login do not take a DEVICE.
    static constexpr const char* kDevice =
        "DEVICE is a serial port (COM5 on Windows; /dev/ttyACM0 or a pty path on Linux) or a\n"
        "USB instance id as printed by 'zivra-cli list' (anything containing \"VID_\" or a\n"
        "backslash is taken as an instance id), an instrument on the local network as\n"
        "NUMBER@IPv4-ADDRESS (4711@192.168.1.20; its UDP port 1258), or an instrument of the\n"
        "cloud account as cloud:NUMBER, reached through the rendezvous server (servers:\n"
        "ZIVRA_RENDEZVOUS_SERVERS): the steps and the path taken, direct or relayed, go to\n"
        "stderr; the rendezvous runs to its own end (Ctrl+C cancels it) before --timeout\n"
        "starts. Network devices need this computer's UDP ports 1258, 6992 and 1263.\n";

    // Each case starts a std::string from its first literal so that the following pieces can be
    // joined with +.
    switch (command) {
        case Command::List:
            return std::string(
                       "Usage: zivra-cli list [--json] [--lan-seconds SECONDS]\n"
                       "\n"
                       "Lists the instruments connected on USB.\n"
                       "Plain output: one line per instrument, instance id, port and friendly\n"
                       "name separated by tabs; nothing when there is none.\n"
                       "--json: an array of {\"instanceId\",\"port\",\"friendlyName\"}; [] when\n"
                       "there is none.\n"
                       "--lan-seconds SECONDS: also listens that long (at most 3600) on UDP ports\n"
                       "1258, 6992 and 1263 and lists the instruments heard on the local network\n"
                       "after the USB ones: plain lines DEVICE (NUMBER@ADDRESS), address and "
                       "name;\n"
                       "JSON entries {\"kind\":\"lan\",\"device\",\"host\",\"name\"}.\n"
                       "\n") +
                   kExitCodes;
        case Command::Info:
            return std::string(
                       "Usage: zivra-cli info DEVICE [--json] [--timeout SECONDS]\n"
                       "\n"
                       "Connects to the instrument, waits until it is identified and has\n"
                       "reported its channels, calibration, ranges and sample interval, prints\n"
                       "them and disconnects.\n") +
                   kDevice +
                   "\n"
                   "Options:\n"
                   "  --json             one JSON object: boardType, deviceNumber, channelCount,\n"
                   "                     firmwareVersion, name, port, sampleIntervalUs and\n"
                   "                     channels [{name, rangeIndex, mvPerDiv}]\n"
                   "  --timeout SECONDS  give up after this long in all (default 15)\n"
                   "\n" +
                   kExitCodes;
        case Command::Capture:
            return std::string(
                       "Usage: zivra-cli capture DEVICE [--frames N] [--json] [--timeout SECONDS]\n"
                       "\n"
                       "Like info, then waits for N complete frames and prints the channels as\n"
                       "they stand after the last one, with the session's statistics.\n") +
                   kDevice +
                   "\n"
                   "Options:\n"
                   "  --frames N         complete frames to wait for, 1 to 1000000 (default 1)\n"
                   "  --json             one JSON object: the fields of info, channels\n"
                   "                     [{name, rangeIndex, mvPerDiv, sampleIntervalUs,\n"
                   "                     samples}] with samples in screen units (50 per\n"
                   "                     division, positive downwards from the zero line), and\n"
                   "                     statistics {frames, badChunks, receivedBytes, sentOk,\n"
                   "                     sentFailed}\n"
                   "  --timeout SECONDS  give up after this long in all (default 15)\n"
                   "\n" +
                   kExitCodes;
        case Command::Measure:
            return std::string(
                       "Usage: zivra-cli measure DEVICE [--channel N] [--frames K] [--json]\n"
                       "                        [--timeout SECONDS]\n"
                       "\n"
                       "Like info, then feeds K complete frames through the measurements of the\n"
                       "window and prints what its measurement cards show for the channel:\n"
                       "frequency and duty cycle (edges over four whole periods, later results\n"
                       "smoothed), peak-to-peak and mean, each as the card text and as a\n"
                       "number; then RMS, minimum and maximum of the last frame in mV. \"--\"\n"
                       "stands for no result (a flat or too slow signal, no samples).\n") +
                   kDevice +
                   "\n"
                   "Options:\n"
                   "  --channel N        channel to measure, counted from 1 like CH1 (default 1)\n"
                   "  --frames K         complete frames to feed, 1 to 1000000 (default 20)\n"
                   "  --json             one JSON object: port, channel, channelName,\n"
                   "                     rangeIndex, mvPerDiv, sampleIntervalUs, frames, cards\n"
                   "                     [{title, value}], frequencyHz, dutyPercent,\n"
                   "                     peakToPeakMv, meanMv, rmsMv, minMv, maxMv (null\n"
                   "                     where there is no result)\n"
                   "  --timeout SECONDS  give up after this long in all (default 15)\n"
                   "\n" +
                   kExitCodes;
        case Command::Record:
            return std::string(
                       "Usage: zivra-cli record DEVICE [--channel N] --frames K [--out FOLDER]\n"
                       "                       [--json] [--timeout SECONDS]\n"
                       "\n"
                       "Like info, then records K complete frames of one channel to a new CSV\n"
                       "record file (zivra_YYYYMMDD_hhmmss.csv) exactly as the window records,\n"
                       "and prints the file's path and its row count. Ctrl+C, an instrument\n"
                       "that stops sending or a file that cannot be written end the recording\n"
                       "early; the file then holds every complete row so far and is still\n"
                       "reported.\n") +
                   kDevice +
                   "\n"
                   "Options:\n"
                   "  --channel N        channel to record, counted from 1 like CH1 (default 1)\n"
                   "  --frames K         complete frames to record, 1 to 1000000 (required)\n"
                   "  --out FOLDER       folder of the file, created when missing (default: the\n"
                   "                     record folder of the settings)\n"
                   "  --json             one JSON object: path, rows, frames, channel\n"
                   "  --timeout SECONDS  give up when the instrument is not identified within,\n"
                   "                     or sends no frame for, this long (default 15)\n"
                   "\n" +
                   kExitCodes;
        case Command::Load:
            return std::string(
                       "Usage: zivra-cli load FILE [--json] [--samples]\n"
                       "\n"
                       "Checks a CSV record file with the window's loader and prints its file\n"
                       "name, channel name, sample interval, mV/div and sample count, or the\n"
                       "loader's message (exit code 3) when it does not load.\n"
                       "\n"
                       "Options:\n"
                       "  --json             one JSON object: fileName, channelName,\n"
                       "                     sampleIntervalUs, mvPerDiv, sampleCount\n"
                       "  --samples          also the samples in screen units (50 per division,\n"
                       "                     positive downwards), as \"samples\" with --json\n"
                       "\n") +
                   kExitCodes;
        case Command::Login:
            return std::string(
                       "Usage: zivra-cli login ACCOUNT [--json]\n"
                       "\n"
                       "Logs into the cloud account ACCOUNT (the phone number it was registered\n"
                       "with) and lists the account's devices. The password is read from\n"
                       "standard input, one line of 1 to 10 digits (value below 2147483648);\n"
                       "on a terminal it is asked for and not echoed. It is never taken from\n"
                       "the command line or the environment, and never printed.\n"
                       "The account servers tried are those in ZIVRA_ACCOUNT_SERVERS\n"
                       "(comma-separated HOST:PORT), else those of the setting Account/Servers\n"
                       "(Windows), else the built-in ones.\n"
                       "\n"
                       "Plain output: \"accepted: N devices\" and one device id per line, or one\n"
                       "line saying the login was rejected, throttled (with the wait) or that\n"
                       "no server answered.\n"
                       "--json: one object {outcome: accepted|rejected|throttled|noServer,\n"
                       "deviceCount, deviceIds (accepted), retryAfterSeconds (throttled),\n"
                       "servers (noServer)}.\n"
                       "\n") +
                   kExitCodes;
        case Command::Fw:
            return FwCommand::helpText();
        case Command::Flash:
            return FlashCommand::helpText();
        case Command::None:
            break;
    }
    // Reached for Command::None after the switch's break; the general text ends with the shared
    // exit codes like every command's text.
    return std::string(
               "Usage: zivra-cli COMMAND [options]\n"
               "\n"
               "Commands:\n"
               "  list      the instruments connected on USB\n"
               "  info      identity, channels and sample interval of one instrument\n"
               "  capture   channel samples of one instrument after N frames\n"
               "  measure   frequency, duty cycle and levels of one channel\n"
               "  record    one channel of one instrument to a CSV record file\n"
               "  load      check a CSV record file and print its summary\n"
               "  login     log into a cloud account and list its devices\n"
               "  fw        firmware lists and images from the firmware server\n"
               "  flash     write a firmware image into an instrument\n"
               "\n"
               "'zivra-cli COMMAND --help' describes a command. Errors are one line on stderr,\n"
               "starting with \"zivra-cli: \".\n"
               "\n") +
           kExitCodes;
}

}  // namespace zivra
