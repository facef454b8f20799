// Command-line parsing of zivra-cli: accepted lines and the values they give, rejected lines
// and their reasons, help texts.
#include "cli/CliOptions.h"

#include <gtest/gtest.h>

#include "cli/CliExitCode.h"

namespace zivra {
namespace {

using Command = CliOptions::Command;

// Checks CliOptions::parse against tables of argument lists: accepted lists must fill a CliOptions
// equal to one built by make, measure, record or load, and rejected lists must return false with
// an exact error text. Further tests sweep the range checks for --frames, --timeout and
// --lan-seconds and the two network device forms, and check that every help text opens with its
// usage line, documents every exit code and ends in a newline. joined brackets each argument so
// failure messages show empty or spaced arguments.
struct ValidCase {
    std::vector<std::string> args;
    CliOptions expected;
};

// Sets fields on a default-constructed CliOptions, so fields not set here keep their defaults;
// frames defaults to 1 and the timeout to kDefaultTimeoutSeconds, while the help cases spell that
// timeout as 15.
CliOptions make(Command command, std::string device = {}, bool json = false, int frames = 1,
                double timeout = CliOptions::kDefaultTimeoutSeconds, bool help = false) {
    CliOptions o;
    o.command = command;
    o.device = std::move(device);
    o.json = json;
    o.frames = frames;
    o.timeoutSeconds = timeout;
    o.help = help;
    return o;
}

// Measure expectations default to channel 1 and 20 frames, which the parser must give a measure
// line without those options, even a help line.
CliOptions measure(std::string device, int channel = 1, int frames = 20, bool json = false) {
    CliOptions o = make(Command::Measure, std::move(device), json, frames);
    o.channel = channel;
    return o;
}

// No default frame count, since record lines must carry --frames; an empty outFolder is what these
// cases expect when --out is absent.
CliOptions record(std::string device, int frames, int channel = 1, std::string out = {},
                  bool json = false) {
    CliOptions o = make(Command::Record, std::move(device), json, frames);
    o.channel = channel;
    o.outFolder = std::move(out);
    return o;
}

// For load, the FILE is expected in the device field.
CliOptions load(std::string file, bool json = false, bool samples = false) {
    CliOptions o = make(Command::Load, std::move(file), json);
    o.samples = samples;
    return o;
}

// Wraps each argument in brackets: {"info", ""} becomes [info][], so an empty argument stays
// visible in failure messages.
std::string joined(const std::vector<std::string>& args) {
    std::string s;
    for (const auto& a : args) {
        s += '[';
        s += a;
        s += ']';
    }
    return s;
}

// The cases also fix the parser's rules: options may come before or after DEVICE, --name value
// equals --name=value, a repeated option keeps its last value (frames 2 then 5 gives 5, channel 16
// then 4 gives 4), and help keeps only a command seen before it, so "-h bogus" gives Command::None
// while "info --help" keeps Info, and unknown options or bad values on a help line are not
// reported.
TEST(CliOptions, AcceptedLinesGiveTheirValues) {
    const ValidCase cases[] = {
        {{"list"}, make(Command::List)},
        {{"list", "--json"}, make(Command::List, {}, true)},
        {{"info", "/dev/ttyACM0"}, make(Command::Info, "/dev/ttyACM0")},
        {{"info", "--json", "COM5"}, make(Command::Info, "COM5", true)},
        {{"info", "COM5", "--timeout", "2.5"}, make(Command::Info, "COM5", false, 1, 2.5)},
        {{"info", "COM5", "--timeout=30"}, make(Command::Info, "COM5", false, 1, 30)},
        {{"info", "USB\\VID_0483&PID_5740\\1"}, make(Command::Info, "USB\\VID_0483&PID_5740\\1")},
        {{"capture", "/dev/pts/3"}, make(Command::Capture, "/dev/pts/3")},
        {{"capture", "/dev/pts/3", "--frames", "3", "--json"},
         make(Command::Capture, "/dev/pts/3", true, 3)},
        {{"capture", "--frames=1000000", "x"}, make(Command::Capture, "x", false, 1000000)},
        {{"capture", "x", "--frames", "2", "--frames", "5"}, make(Command::Capture, "x", false, 5)},
        {{"capture", "x", "--timeout", "86400"}, make(Command::Capture, "x", false, 1, 86400)},
        // After "--" a device may start with a dash.
        {{"info", "--", "-odd-name"}, make(Command::Info, "-odd-name")},
        {{"info", "-"}, make(Command::Info, "-")},
        // Help wins over everything else on the line.
        {{"--help"}, make(Command::None, {}, false, 1, 15, true)},
        {{"-h", "bogus"}, make(Command::None, {}, false, 1, 15, true)},
        {{"info", "--help"}, make(Command::Info, {}, false, 1, 15, true)},
        {{"capture", "-h", "--frames", "0"}, make(Command::Capture, {}, false, 1, 15, true)},
        {{"list", "--bogus", "--help"}, make(Command::List, {}, false, 1, 15, true)},
        {{"measure", "COM5"}, measure("COM5")},
        {{"measure", "COM5", "--channel", "2", "--frames=3", "--json"},
         measure("COM5", 2, 3, true)},
        {{"measure", "--channel=16", "x", "--channel", "4"}, measure("x", 4)},
        {{"measure", "--help"}, make(Command::Measure, {}, false, 20, 15, true)},
        {{"record", "COM5", "--frames", "10"}, record("COM5", 10)},
        {{"record", "COM5", "--frames=3", "--channel", "2", "--out", "D:\\rec", "--json"},
         record("COM5", 3, 2, "D:\\rec", true)},
        {{"record", "--out=/tmp/x y", "/dev/pts/1", "--frames", "1"},
         record("/dev/pts/1", 1, 1, "/tmp/x y")},
        {{"record", "--help"}, make(Command::Record, {}, false, 1, 15, true)},
        {{"load", "a.csv"}, load("a.csv")},
        {{"load", "--samples", "--json", "--", "-dash.csv"}, load("-dash.csv", true, true)},
    };
    for (const auto& c : cases) {
        CliOptions out;
        std::string error;
        // ASSERT stops at the first rejected line, since comparing options after a failed parse
        // tells nothing more; EXPECT_EQ relies on CliOptions' operator==.
        ASSERT_TRUE(CliOptions::parse(c.args, out, error)) << joined(c.args) << ": " << error;
        EXPECT_EQ(out, c.expected) << joined(c.args);
    }
}

struct InvalidCase {
    std::vector<std::string> args;
    std::string error;
};

// The order of checks shows in the texts: an option before any command fails as a missing command,
// anything after "--" counts as a positional argument even --help, and an option valid for other
// commands names the command it is not valid for.
TEST(CliOptions, RejectedLinesSayWhy) {
    const InvalidCase cases[] = {
        {{}, "missing command"},
        {{"frobnicate"}, "unknown command 'frobnicate'"},
        {{"--json", "list"}, "expected a command before '--json'"},
        {{"info"}, "missing DEVICE for info"},
        {{"capture", "--frames", "2"}, "missing DEVICE for capture"},
        {{"info", ""}, "DEVICE must not be empty"},
        {{"info", "a", "b"}, "unexpected argument 'b'"},
        {{"list", "COM5"}, "unexpected argument 'COM5'"},
        {{"info", "a", "--", "--help"}, "unexpected argument '--help'"},
        {{"info", "COM5", "--verbose"}, "unknown option '--verbose'"},
        {{"info", "COM5", "-x"}, "unknown option '-x'"},
        {{"info", "COM5", "--json=1"}, "option --json takes no value"},
        {{"list", "--timeout", "3"}, "option --timeout is not valid for list"},
        {{"info", "COM5", "--frames", "3"}, "option --frames is not valid for info"},
        {{"list", "--frames", "3"}, "option --frames is not valid for list"},
        {{"capture", "COM5", "--frames"}, "option --frames needs a value"},
        {{"info", "COM5", "--timeout"}, "option --timeout needs a value"},
        {{"measure"}, "missing DEVICE for measure"},
        {{"capture", "COM5", "--channel", "2"}, "option --channel is not valid for capture"},
        {{"info", "COM5", "--channel=2"}, "option --channel is not valid for info"},
        {{"measure", "COM5", "--channel"}, "option --channel needs a value"},
        {{"measure", "COM5", "--channel", "0"},
         "--channel needs a channel number from 1 to 16, not '0'"},
        {{"measure", "COM5", "--channel", "17"},
         "--channel needs a channel number from 1 to 16, not '17'"},
        {{"measure", "COM5", "--channel", "-1"},
         "--channel needs a channel number from 1 to 16, not '-1'"},
        {{"measure", "COM5", "--channel=CH1"},
         "--channel needs a channel number from 1 to 16, not 'CH1'"},
        {{"measure", "COM5", "--frames", "0"},
         "--frames needs a whole number from 1 to 1000000, not '0'"},
        {{"record", "COM5"}, "missing --frames for record"},
        {{"record", "--frames", "2"}, "missing DEVICE for record"},
        {{"record", "COM5", "--frames", "2", "--out"}, "option --out needs a value"},
        {{"record", "COM5", "--frames", "2", "--out="}, "--out needs a folder"},
        {{"record", "COM5", "--frames", "2", "--samples"},
         "option --samples is not valid for record"},
        {{"capture", "COM5", "--out", "x"}, "option --out is not valid for capture"},
        {{"load"}, "missing FILE for load"},
        {{"load", ""}, "FILE must not be empty"},
        {{"load", "a.csv", "b.csv"}, "unexpected argument 'b.csv'"},
        {{"load", "a.csv", "--timeout", "3"}, "option --timeout is not valid for load"},
        {{"load", "a.csv", "--frames", "3"}, "option --frames is not valid for load"},
        {{"load", "a.csv", "--channel", "1"}, "option --channel is not valid for load"},
        {{"load", "a.csv", "--samples=1"}, "option --samples takes no value"},
        {{"info", "COM5", "--samples"}, "option --samples is not valid for info"},
    };
    for (const auto& c : cases) {
        CliOptions out;
        std::string error;
        EXPECT_FALSE(CliOptions::parse(c.args, out, error)) << joined(c.args);
        EXPECT_EQ(error, c.error) << joined(c.args);
    }
}

// Only the start of the error is compared, since the message goes on to quote the rejected text.
// The list covers signs, spaces, fractions, hex, empty text, one past 1000000 and a value too
// large for any integer type.
TEST(CliOptions, FramesMustBeAWholeNumberInRange) {
    for (const char* bad : {"0", "-1", "+3", "abc", "3x", " 3", "3 ", "1.5", "0x10", "", "1000001",
                            "99999999999999999999"}) {
        CliOptions out;
        std::string error;
        EXPECT_FALSE(CliOptions::parse({"capture", "COM5", "--frames", bad}, out, error))
            << "frames [" << bad << "]";
        EXPECT_EQ(error.rfind("--frames needs a whole number from 1 to 1000000", 0), 0u)
            << "frames [" << bad << "]: " << error;
    }
}

TEST(CliOptions, TimeoutMustBeAPositiveFiniteNumberOfSeconds) {
    for (const char* bad : {"0", "-1", "abc", "nan", "inf", "1e9", "86400.5", "5s", "", " 1"}) {
        CliOptions out;
        std::string error;
        EXPECT_FALSE(CliOptions::parse({"info", "COM5", "--timeout", bad}, out, error))
            << "timeout [" << bad << "]";
        EXPECT_EQ(error.rfind("--timeout needs a number of seconds", 0), 0u)
            << "timeout [" << bad << "]: " << error;
    }
    CliOptions out;
    std::string error;
    ASSERT_TRUE(CliOptions::parse({"info", "COM5", "--timeout", "0.05"}, out, error)) << error;
    EXPECT_DOUBLE_EQ(out.timeoutSeconds, 0.05);
}

// The same out and error serve every parse here. --lan-seconds is accepted only for list and only
// in the range above 0 up to 3600; number 0 is valid in both device forms.
TEST(CliOptions, NetworkDevicesAndTheLanListeningTime) {
    CliOptions out;
    std::string error;
    ASSERT_TRUE(CliOptions::parse({"list", "--lan-seconds", "2.5"}, out, error)) << error;
    EXPECT_DOUBLE_EQ(out.lanSeconds, 2.5);
    for (const char* device : {"4711@10.1.2.3", "0@192.168.0.1", "cloud:4711", "cloud:0"}) {
        ASSERT_TRUE(CliOptions::parse({"info", device}, out, error)) << device << ": " << error;
        EXPECT_EQ(out.device, device);
    }
    const InvalidCase cases[] = {
        {{"info", "COM5", "--lan-seconds", "1"}, "option --lan-seconds is only valid for list"},
        {{"list", "--lan-seconds", "0"},
         "--lan-seconds needs a number of seconds above 0 and at most 3600, not '0'"},
        {{"list", "--lan-seconds", "3601"},
         "--lan-seconds needs a number of seconds above 0 and at most 3600, not '3601'"},
        {{"info", "4711@scope.local"},
         "DEVICE '4711@scope.local' is neither NUMBER@IPv4-ADDRESS nor cloud:NUMBER"},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(CliOptions::parse(c.args, out, error)) << joined(c.args);
        EXPECT_EQ(error, c.error) << joined(c.args);
    }
    // Rejected: missing, signed, non-numeric or too large numbers (2147483648 fails), a missing
    // address, a port suffix, an octet of 256 and a doubled @.
    for (const char* bad :
         {"cloud:", "cloud:-1", "cloud:2147483648", "cloud:12a", "@10.0.0.1", "47a@10.0.0.1",
          "4711@", "4711@10.0.0.1:1258", "4711@10.0.0.256", "4711@@10.0.0.1"}) {
        EXPECT_FALSE(CliOptions::parse({"capture", bad}, out, error)) << bad;
        EXPECT_NE(error.find("is neither NUMBER@IPv4-ADDRESS nor cloud:NUMBER"), std::string::npos)
            << bad << ": " << error;
    }
}

// Each help text must start with its usage line and end with a newline; Login is covered here
// though no parse case above uses it.
TEST(CliOptions, HelpTextsNameTheirUsageAndTheExitCodes) {
    const std::pair<Command, const char*> usages[] = {
        {Command::None, "Usage: zivra-cli COMMAND [options]"},
        {Command::List, "Usage: zivra-cli list [--json]"},
        {Command::Info, "Usage: zivra-cli info DEVICE [--json] [--timeout SECONDS]"},
        {Command::Capture,
         "Usage: zivra-cli capture DEVICE [--frames N] [--json] [--timeout SECONDS]"},
        {Command::Measure, "Usage: zivra-cli measure DEVICE [--channel N] [--frames K] [--json]"},
        {Command::Record, "Usage: zivra-cli record DEVICE [--channel N] --frames K [--out FOLDER]"},
        {Command::Load, "Usage: zivra-cli load FILE [--json] [--samples]"},
        {Command::Login, "Usage: zivra-cli login ACCOUNT [--json]"},
    };
    for (const auto& [command, usage] : usages) {
        const std::string text = CliOptions::helpText(command);
        EXPECT_EQ(text.rfind(usage, 0), 0u) << usage;
        for (const CliExitCode code :
             {CliExitCode::Ok, CliExitCode::Usage, CliExitCode::Device, CliExitCode::TimedOut,
              CliExitCode::File, CliExitCode::LoginRejected, CliExitCode::LoginThrottled,
              CliExitCode::NoServer, CliExitCode::Interrupted}) {
            // An exit code of 3, for example, must appear on a line starting with two spaces, "3"
            // and a space.
            EXPECT_NE(text.find("\n  " + std::to_string(exitCodeValue(code)) + " "),
                      std::string::npos)
                << usage << ": exit code " << exitCodeValue(code) << " not documented";
        }
        EXPECT_EQ(text.back(), '\n') << usage;
    }
}

}  // namespace
}  // namespace zivra
