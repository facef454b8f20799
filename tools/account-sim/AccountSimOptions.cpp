// Main thread.
#include "AccountSimOptions.h"

#include <charconv>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string_view>

namespace zivra::accountsim {
namespace {

// Parses all of text as a decimal T in [min, max] and writes out only on success. Empty text, a
// leading '+', trailing bytes or a value outside the range all fail: for a byte, "08" gives 8, but
// "8 " and "300" are rejected.
template <typename T>
bool number(std::string_view text, T& out, T min, T max) {
    T value{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value < min ||
        value > max)
        return false;
    out = value;
    return true;
}

// 127.a.b.c[:port]: the simulator never listens or sends beyond loopback.
bool address(std::string_view text, Address& out) {
    // With no colon, colon is npos, host is the whole text and the port stays 0.
    const std::size_t colon = text.find(':');
    std::string_view host = text.substr(0, colon);
    std::uint32_t ip = 0;
    for (int part = 0; part < 4; ++part) {
        const std::size_t dot = host.find('.');
        // Demands exactly three dots, one after each of the first three parts and none after the
        // last, so "127.0.1" and "127.0.0.1.5" both fail.
        if ((part == 3) != (dot == std::string_view::npos))
            return false;
        std::uint32_t value = 0;
        if (!number<std::uint32_t>(host.substr(0, dot), value, 0, 255))
            return false;
        ip = (ip << 8) | value;
        // For the last part the whole remainder goes, leaving host empty.
        host.remove_prefix(part == 3 ? host.size() : dot + 1);
    }
    if ((ip >> 24) != 127)
        return false;
    out.ip = ip;
    out.port = 0;
    // An empty port after the colon fails because number rejects empty text; ":0" keeps the
    // any-port value.
    if (colon != std::string_view::npos) {
        std::uint16_t port = 0;
        if (!number<std::uint16_t>(text.substr(colon + 1), port, 0, 65535))
            return false;
        out.port = port;
    }
    return true;
}

// TEL:PASSWORD[:ID,ID...]
bool account(std::string_view text, AccountEntry& out) {
    const std::size_t first = text.find(':');
    // The telephone part must be non-empty and is taken verbatim up to the first colon.
    if (first == std::string_view::npos || first == 0)
        return false;
    out.tel = std::string(text.substr(0, first));
    text.remove_prefix(first + 1);
    const std::size_t second = text.find(':');
    // The password must be a decimal in 0..2147483647, so "a:2147483648" fails; with no second
    // colon, the rest of the text is the password.
    if (!number<std::int64_t>(text.substr(0, second), out.password, 0, 2147483647))
        return false;
    if (second == std::string_view::npos)
        return true;
    text.remove_prefix(second + 1);
    // Each comma-separated id may be any int64, negative ones included; "a:1:" leaves the id list
    // empty.
    while (!text.empty()) {
        const std::size_t comma = text.find(',');
        std::int64_t id = 0;
        if (!number<std::int64_t>(text.substr(0, comma), id, INT64_MIN, INT64_MAX))
            return false;
        out.deviceIds.push_back(id);
        if (comma == std::string_view::npos)
            break;
        text.remove_prefix(comma + 1);
    }
    return true;
}

}  // namespace

// Reads options left to right: later scalar options overwrite earlier ones, and each --account
// appends. The first bad option puts a message in error and returns false, leaving out partly
// filled.
bool parseOptions(int argc, char** argv, AccountSimOptions& out, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // Takes the next argument as the option's value and moves i past it; when there is none,
        // error names the option.
        const auto value = [&](std::string_view& v) {
            if (i + 1 >= argc) {
                error = std::string(arg) + " needs a value";
                return false;
            }
            v = argv[++i];
            return true;
        };
        std::string_view v;
        if (arg == "-h" || arg == "--help") {
            out.help = true;
        } else if (arg == "--silent") {
            out.silent = true;
        } else if (arg == "--junk") {
            out.junk = true;
        } else if (arg == "--bind" || arg == "--decoy-from" || arg == "--answer-from") {
            Address a;
            if (!value(v))
                return false;
            if (!address(v, a)) {
                error = std::string(arg) + " needs a loopback address 127.x.y.z[:port], not " +
                        std::string(v);
                return false;
            }
            // Only the IP of --bind is kept; a port written with it is accepted but dropped, and
            // only --port sets the listening port.
            if (arg == "--bind")
                out.listen.ip = a.ip;
            else
                (arg == "--decoy-from" ? out.decoyFrom : out.answerFrom) = a;
        } else if (arg == "--port") {
            // A missing value also gets this message, which replaces the one value() set.
            if (!value(v) || !number<std::uint16_t>(v, out.listen.port, 0, 65535)) {
                error = "--port needs 0..65535";
                return false;
            }
        } else if (arg == "--key") {
            if (!value(v))
                return false;
            out.key = std::string(v);
        } else if (arg == "--account") {
            AccountEntry entry;
            if (!value(v))
                return false;
            if (!account(v, entry)) {
                error = "--account needs TEL:PASSWORD[:ID,ID...], not " + std::string(v);
                return false;
            }
            out.accounts.push_back(std::move(entry));
        } else if (arg == "--devices-text") {
            if (!value(v))
                return false;
            out.devicesText = std::string(v);
        } else if (arg == "--throttle") {
            if (!value(v))
                return false;
            // The text is only checked for being valid JSON and is then stored exactly as written,
            // e.g. "1e300".
            if (v != "none" && !nlohmann::json::accept(v)) {
                error = "--throttle needs a JSON value or none";
                return false;
            }
            // "none" is stored as the empty string, which answerDatagram reads as leaving RT out;
            // an unset optional means no throttling.
            out.throttleRt = v == "none" ? std::string() : std::string(v);
        } else if (arg == "--reply") {
            if (!value(v))
                return false;
            out.reply = std::string(v);
        } else if (arg == "--pad-to") {
            // 65507 is the largest UDP payload over IPv4.
            if (!value(v) || !number<std::size_t>(v, out.padTo, 0, 65507)) {
                error = "--pad-to needs 0..65507";
                return false;
            }
        } else if (arg == "--late") {
            // The limit is ten minutes.
            if (!value(v) || !number<int>(v, out.lateMs, 0, 600000)) {
                error = "--late needs 0..600000 ms";
                return false;
            }
        } else {
            error = "unknown option " + std::string(arg);
            return false;
        }
    }
    return true;
}

// main prints this for -h or --help.
std::string usage() {
    return "Usage: zivra-account-sim [options]\n"
           "A simulated account server on loopback UDP: answers login requests\n"
           "({\"I\":0,\"K\":key,\"M\":12,\"PASS\":n,\"TEL\":t}) with login replies.\n"
           "\n"
           "  --bind 127.X.Y.Z         listen address (default 127.0.0.1)\n"
           "  --port N                 UDP port; 0 (default) takes a free one\n"
           "  --key HEX                application key requests must carry (default 32 zeros);\n"
           "                           another key is rejected\n"
           "  --account TEL:PASSWORD[:ID,ID...]\n"
           "                           an account to accept, with its device ids (repeatable)\n"
           "  --devices-text TEXT      send TEXT as \"C\" for every accepted login\n"
           "  --throttle RT            throttle every request: \"R\":\"PT\" and \"RT\":RT (any "
           "JSON\n"
           "                           value; none leaves RT out)\n"
           "  --reply TEXT             answer every request with exactly TEXT\n"
           "  --pad-to N               pad every answer with blanks to N bytes\n"
           "  --late MS                answer MS milliseconds after the request\n"
           "  --silent                 never answer\n"
           "  --junk                   before each answer send junk: not JSON, a JSON array, an\n"
           "                           object that is no login reply, a 4096-byte login reply\n"
           "  --decoy-from 127.X.Y.Z[:PORT]\n"
           "                           before each answer send an accepted reply with device 666\n"
           "                           from that address (another host or port)\n"
           "  --answer-from 127.X.Y.Z[:PORT]\n"
           "                           send the answer itself from that address\n"
           "\n"
           "Prints \"LISTENING <address> <port>\" first, then one line per datagram:\n"
           "\"REQUEST <tel> <answer>\" or \"BAD-REQUEST <reason>\" (passwords are never printed).\n"
           "Ends at end of input, on \"quit\" or on SIGTERM.\n";
}

}  // namespace zivra::accountsim
