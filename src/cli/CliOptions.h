#pragma once
// The command line of zivra-cli as a value: which command, its device and its options.
// Parsing is pure; the caller prints the error and the help texts.

#include <string>
#include <vector>

namespace zivra {

struct CliOptions {
    enum class Command { None, List, Info, Capture, Measure, Record, Load, Login, Fw, Flash };

    static constexpr double kDefaultTimeoutSeconds = 15.0;
    // Long enough for any capture anyone scripts, short enough that the deadline arithmetic on
    // the monotonic clock never overflows.
    static constexpr double kMaxTimeoutSeconds = 86400.0;
    static constexpr int kMaxFrames = 1000000;
    static constexpr double kMaxLanSeconds = 3600.0;
    static constexpr int kDefaultMeasureFrames = 20;
    static constexpr int kMaxChannel = 16;

    Command command = Command::None;
    bool help = false;  // --help / -h: print the help of command (global help for None)
    bool json = false;
    std::string device;     // UTF-8, every command but list and login (load: the file)
    std::string account;    // UTF-8, login only
    int frames = 1;         // capture (default 1) and measure (default kDefaultMeasureFrames)
    int channel = 1;        // measure and record; counted from 1 like the channel names
    std::string outFolder;  // record: UTF-8; empty = the record folder of the settings
    bool samples = false;   // load: print the samples too
    double timeoutSeconds = kDefaultTimeoutSeconds;
    double lanSeconds = 0.0;  // list only: also listen this long for LAN instruments
    std::vector<std::string> commandArgs;  // fw and flash: everything after the command

    // args are the arguments after the program name, UTF-8. On failure returns false with a
    // one-line reason in error; out is then unspecified.
    static bool parse(const std::vector<std::string>& args, CliOptions& out, std::string& error);

    // Help text of a command, or the global help for Command::None. Ends with a newline.
    static std::string helpText(Command command);

    friend bool operator==(const CliOptions&, const CliOptions&) = default;
};

}  // namespace zivra
