// Runs on the simulator's main thread at start.
#include "BootLoaderOptions.h"

#include <cstdlib>

namespace zivra::sim {
namespace {

// Parses the same way as the boot loader's number(). The string_view is copied because strtoll
// needs a terminated string. Empty text, trailing characters or a value outside lo..hi fail
// without touching out.
bool integer(std::string_view text, long long lo, long long hi, int& out) {
    if (text.empty())
        return false;
    const std::string s(text);
    char* end = nullptr;
    const long long v = std::strtoll(s.c_str(), &end, 10);
    if (*end != '\0' || v < lo || v > hi)
        return false;
    out = static_cast<int>(v);
    return true;
}

}  // namespace

// Recognizes one argument at argv[i]. The two flags take no value. The five valued options consume
// the next argument and advance i to it, so the caller's loop moves past both. NotMine leaves i
// untouched for the caller's other parsers, and a valued option at the end of argv is Bad.
OptionParse parseBootLoaderOption(int argc, const char* const* argv, int& i, BootLoaderOptions& out,
                                  std::string& error) {
    const std::string_view arg = argv[i];
    if (arg == "--boot-loader") {
        out.startInBootLoader = true;
        return OptionParse::Taken;
    }
    if (arg == "--reboot-drops-link") {
        out.rebootDropsLink = true;
        return OptionParse::Taken;
    }
    static constexpr std::string_view kValued[] = {"--fw-image", "--fw-unknown-version",
                                                   "--flash-out", "--reboot-ms", "--bl-fault"};
    bool mine = false;
    for (const auto name : kValued)
        mine = mine || arg == name;
    if (!mine)
        return OptionParse::NotMine;
    if (i + 1 >= argc) {
        error = "missing value for " + std::string(arg);
        return OptionParse::Bad;
    }
    const std::string_view value = argv[++i];
    if (arg == "--fw-image") {
        // VERSION=PATH
        const auto eq = value.find('=');
        BootLoaderOptions::Image image;
        // The split is at the first '=', so the path may itself contain '='. "3=fw.bin" gives
        // version 3, while "=fw.bin", "3=" and "x=fw.bin" are refused.
        if (eq == value.npos || eq + 1 == value.size() ||
            !integer(value.substr(0, eq), 0, 2147483647, image.version)) {
            error = "--fw-image needs VERSION=PATH";
            return OptionParse::Bad;
        }
        image.path = std::string(value.substr(eq + 1));
        out.images.push_back(std::move(image));
    } else if (arg == "--fw-unknown-version") {
        // The range starts at -1, one below the range --fw-image allows.
        if (!integer(value, -1, 2147483647, out.unknownVersion)) {
            error = "--fw-unknown-version needs -1..2147483647";
            return OptionParse::Bad;
        }
    } else if (arg == "--flash-out") {
        // Not checked here; a path that cannot be written is reported only when a finish or
        // flash-save writes the flash.
        out.flashOut = std::string(value);
    } else if (arg == "--reboot-ms") {
        // The same bound as bl-erase-ms in BootLoader::command.
        if (!integer(value, 0, 600000, out.rebootMs)) {
            error = "--reboot-ms needs 0..600000";
            return OptionParse::Bad;
        }
    } else {
        // Fault commands are stored as given and checked only when BootLoader::setUp runs them. So
        // a bad one fails set-up there, not parsing here.
        out.faults.emplace_back(value);
    }
    return OptionParse::Taken;
}

// The ranges and stage names in this text repeat the checks in this parser and in
// BootLoader::command. A change to one should be made in the others.
std::string bootLoaderUsage() {
    return R"(
Boot loader and firmware:
  --boot-loader           power up in the boot loader (identifies with board type 6)
  --fw-image VERSION=PATH after flashing exactly the file at PATH, report firmware VERSION
                          (repeatable)
  --fw-unknown-version N  firmware version after flashing any other image (default 0; -1: the
                          identity answer carries no version)
  --flash-out PATH        write the flash to PATH at every finish
  --reboot-ms N           time from the switch or finish command to the other mode (default 200)
  --reboot-drops-link     restarts drop the pty and serve it again after --reboot-ms, like a
                          USB device that re-enumerates
  --bl-fault "COMMAND"    run a boot-loader command (below) at start

  Set RunState 10 restarts into the boot loader. There: Query P26 answers board type 6,
  {"M":246} erases and answers {"M0":246}, {"M":245,"P":i,"C":base64,"CK":sum} writes 60 bytes
  at i * 60 and answers {"C":0,"M0":245,"P":i} ("C":1 when the block or its sum is wrong),
  {"M":244} finishes: a whole image restarts the instrument in normal mode with its version,
  a flash with gaps stays in the boot loader.

Boot-loader commands on stdin:
  bl-nak P              refuse P % of the blocks ("C":1)
  bl-lose P             lose P % of the blocks and acknowledgements (each way)
  bl-late P             hold P % of the acknowledgements back until the next one goes out
  bl-dup P              send P % of the acknowledgements twice
  bl-seed N             restart the random choices
  bl-drop-at STAGE [N]  drop the link once at switch, erase, block N, finish or reboot; it is
                        served again after --reboot-ms
  bl-never-back on|off  after finish go silent instead of restarting
  bl-ignore-switch on|off   stay in normal mode on the switch command
  bl-erase-ms N         answer an erase after N ms
  bl-clear-faults       all of the above off
  power-cycle           restart now: normal mode when the flash holds a whole image that was
                        finished, the boot loader otherwise
  fw-image VERSION PATH the version for another image
  flash-save PATH       write the flash to PATH now
  bl-status             "OK bl-status mode=... flash-bytes=... erases=... blocks=... naks=..."
Events: BOOTLOADER, ERASED, FINISH <bytes> <version>, FINISH-INCOMPLETE, NORMAL <version>,
  BL-DROP <stage>, SILENT.
)";
}

}  // namespace zivra::sim
