// Command line of zivra-fwserver. Runs on the main thread at start.
#include <cstdlib>
#include <string_view>

#include "FwServerSim.h"

namespace zivra::fwsim {
namespace {

// Whole-text base-10 parse within lo..hi; the string copy gives strtoll the terminator a
// string_view lacks.
bool integer(std::string_view text, long long lo, long long hi, long long& out) {
    if (text.empty())
        return false;
    const std::string s(text);
    char* end = nullptr;
    const long long v = std::strtoll(s.c_str(), &end, 10);
    if (*end != '\0' || v < lo || v > hi)
        return false;
    out = v;
    return true;
}

// Splits at no more than maxParts-1 colons and keeps the rest whole, so a path or JSON may contain
// colons: "3:app:2:/d/a:b" with 4 gives 3, app, 2 and /d/a:b.
std::vector<std::string> splitColons(std::string_view text, std::size_t maxParts) {
    std::vector<std::string> parts;
    while (parts.size() + 1 < maxParts) {
        const auto colon = text.find(':');
        if (colon == text.npos)
            break;
        parts.emplace_back(text.substr(0, colon));
        text.remove_prefix(colon + 1);
    }
    parts.emplace_back(text);
    return parts;
}

}  // namespace

// Options are handled left to right. Images are read and added to catalog during parsing, so an
// unreadable file ends parsing with load's message. --help only sets a flag and parsing continues.
bool parseFwSimOptions(int argc, const char* const* argv, FwSimOptions& out, FwCatalog& catalog,
                       std::string& error) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // Takes the next argument as the value and advances i past it, so the loop does not read
        // it as an option.
        auto value = [&](std::string_view& v) {
            if (i + 1 >= argc) {
                error = std::string(arg) + " needs a value";
                return false;
            }
            v = argv[++i];
            return true;
        };
        std::string_view v;
        long long n = 0;
        if (arg == "--help" || arg == "-h") {
            out.help = true;
        } else if (arg == "--verbose") {
            out.verbose = true;
        } else if (arg == "--no-stdin") {
            out.readStdin = false;
        } else if (arg == "--host") {
            if (!value(v))
                return false;
            out.host = std::string(v);
        } else if (arg == "--port") {
            // A missing value's message is replaced by the range message here.
            if (!value(v) || !integer(v, 0, 65535, n)) {
                error = "--port needs 0..65535";
                return false;
            }
            out.port = static_cast<int>(n);
        } else if (arg == "--key") {
            if (!value(v))
                return false;
            out.key = std::string(v);
        } else if (arg == "--seed") {
            // The range covers every uint32_t value.
            if (!value(v) || !integer(v, 0, 0xFFFFFFFFLL, n)) {
                error = "--seed needs a number";
                return false;
            }
            out.seed = static_cast<std::uint32_t>(n);
        } else if (arg == "--fault") {
            if (!value(v))
                return false;
            out.faults.emplace_back(v);
        } else if (arg == "--firmware") {
            // BOARD:NAME:VERSION:PATH
            if (!value(v))
                return false;
            const auto parts = splitColons(v, 4);
            long long board = 0, version = 0;
            // The name must be non-empty, and board and version must fit in 32 bits.
            if (parts.size() != 4 || !integer(parts[0], INT32_MIN, INT32_MAX, board) ||
                parts[1].empty() || !integer(parts[2], INT32_MIN, INT32_MAX, version)) {
                error = "--firmware needs BOARD:NAME:VERSION:PATH";
                return false;
            }
            FwImage image;
            image.name = parts[1];
            image.version = static_cast<int>(version);
            if (!FwCatalog::load(parts[3], image.bytes, error))
                return false;
            catalog.add(static_cast<int>(board), std::move(image));
        } else if (arg == "--generate") {
            // BOARD:COUNT[:SIZE]
            if (!value(v))
                return false;
            const auto parts = splitColons(v, 3);
            long long board = 0, count = 0, size = 64;
            // COUNT must be 1..100000 and SIZE 0..16777216 bytes; SIZE stays 64 when omitted.
            if (parts.size() < 2 || !integer(parts[0], INT32_MIN, INT32_MAX, board) ||
                !integer(parts[1], 1, 100000, count) ||
                (parts.size() == 3 && !integer(parts[2], 0, 1 << 24, size))) {
                error = "--generate needs BOARD:COUNT[:SIZE]";
                return false;
            }
            catalog.generate(static_cast<int>(board), static_cast<int>(count),
                             static_cast<int>(size));
        } else if (arg == "--raw-entry") {
            // BOARD:JSON
            if (!value(v))
                return false;
            // Only the first colon splits, so colons inside the JSON survive.
            const auto parts = splitColons(v, 2);
            long long board = 0;
            if (parts.size() != 2 || !integer(parts[0], INT32_MIN, INT32_MAX, board)) {
                error = "--raw-entry needs BOARD:JSON";
                return false;
            }
            catalog.addRaw(static_cast<int>(board), parts[1]);
        } else {
            error = "unknown option " + std::string(arg);
            return false;
        }
    }
    return true;
}

// The command list mirrors FwServerEngine::command plus status, add and quit from
// FwServerSim::handleCommandLine, so the three must stay in step.
std::string fwSimUsage() {
    return R"(Usage: zivra-fwserver [options]

A simulated firmware server on UDP: lists firmware per board type (request "M" 32) and serves
images in blocks (request "M" 33), with switchable faults.

Options:
  --host ADDR            IPv4 address to bind (default 127.0.0.1)
  --port N               UDP port (default 0 = any free port)
  --key HEX              application key the requests must carry (default 32 zeros)
  --seed N               seed of the loss, duplicate and late-reply choices (default 1)
  --firmware B:NAME:VERSION:PATH   offer the file at PATH for board type B
  --generate B:COUNT[:SIZE]        COUNT generated images of SIZE bytes (default 64) for board B
  --raw-entry B:JSON     a list element sent exactly as given (for broken entries)
  --fault "COMMAND"      run a fault command (below) before serving
  --verbose              print RECV and SEND events
  --no-stdin             ignore stdin (stop with SIGTERM)

Commands on stdin (answered "OK <command> ..." or "ERR <command>: ..."):
  silent on|off          answer nothing
  loss P                 lose each request and each reply with P % chance
  duplicate P            send a reply twice with P % chance
  late P                 hold a reply back with P % chance; it follows the next reply
  list-error E|off       answer list requests with {"E":E}
  download-error E|off [FROM]      answer block requests from block FROM on with {"E":E}
  wrong-md5 on|off       list and blocks name an MD5 the image does not have
  upper-md5 on|off       MD5 texts in upper case
  inconsistent MODE [FROM [COUNT]] | off   blocks from index FROM on (COUNT of them, -1 all)
                         with a wrong offset|size|md5, oversize or empty data, or bad base64
  change-image N         after N more blocks served, the image is replaced by another build
  change-image-quietly N the same, but replies keep naming the old MD5
  block-bytes N          serve at most N bytes per block (default 900)
  page-size N            list entries per page (default 100)
  total-extra N          add N to the list's total "T"
  list-without-offset on|off       list replies without "O"
  seed N                 restart the random choices
  clear-faults           all of the above back to normal
  add B NAME VERSION PATH          offer another image
  status                 counters
  quit

Events on stdout: "UDP <port>" when serving; "IMAGE-CHANGED <name>"; "INCONSISTENT <mode>
<block>"; with --verbose "RECV <request>" and "SEND <reply>".
)";
}

}  // namespace zivra::fwsim
