// Main thread.
#include "LoginDesk.h"

#include <nlohmann/json.hpp>

namespace zivra::accountsim {
namespace {

using json = nlohmann::json;

// The single rejection reply, used for a wrong key, an unknown account and a wrong password.
constexpr const char* kRejected = R"({"M":247,"P":39})";

// nlohmann's default object keeps its keys sorted, so the dump always reads C, M, P in that order;
// the device list goes in as a JSON string, so its quotes come out escaped.
std::string accepted(const std::string& devicesText) {
    json reply = json::object();
    reply["C"] = devicesText;
    reply["M"] = 247;
    reply["P"] = 39;
    return reply.dump();
}

// An empty list gives "[]"; otherwise the output looks like [{"I":4711},{"I":4712}].
std::string deviceArray(const std::vector<std::int64_t>& ids) {
    json devices = json::array();
    for (const std::int64_t id : ids)
        devices.push_back(json{{"I", id}});
    return devices.dump();
}

// Blanks before the closing brace: still the same JSON object.
std::string padded(std::string text, std::size_t size) {
    // Text that does not end in '}', is already long enough, or meets a size of 0 comes back
    // unchanged. For example, {"M":247,"P":39} is 16 bytes, and a size of 20 puts four blanks
    // before its brace.
    if (text.size() < size && !text.empty() && text.back() == '}')
        text.insert(text.size() - 1, size - text.size(), ' ');
    return text;
}

// is_number_integer also accepts unsigned numbers; floats such as 1.0 and strings fail.
bool isInteger(const json& request, const char* key, std::int64_t min, std::int64_t max) {
    const auto it = request.find(key);
    if (it == request.end() || !it->is_number_integer())
        return false;
    const auto value = it->get<std::int64_t>();
    return value >= min && value <= max;
}

bool isString(const json& request, const char* key) {
    const auto it = request.find(key);
    return it != request.end() && it->is_string();
}

// The account name as it may appear on one log line.
std::string printable(const std::string& text) {
    std::string out;
    for (const char c : text)
        out += (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) ? '?' : c;
    return out.empty() ? "\"\"" : out;
}

}  // namespace

std::string decoyReply() {
    return accepted(R"([{"I":666}])");
}

Answer answerDatagram(const AccountSimOptions& options, std::string_view datagram) {
    Answer answer;
    // With allow_exceptions false, bad JSON gives a discarded value instead of throwing.
    const json request = json::parse(datagram.begin(), datagram.end(), nullptr, false);
    if (request.is_discarded() || !request.is_object()) {
        answer.log = "BAD-REQUEST not a JSON object";
        return answer;
    }
    // Requests are compact with their keys in ascending order; anything else is a client bug.
    if (request.dump(-1, ' ', false, json::error_handler_t::replace) != datagram) {
        answer.log = "BAD-REQUEST not compact with ascending keys";
        return answer;
    }
    if (!isInteger(request, "I", 0, 0) || !isInteger(request, "M", 12, 12) ||
        !isInteger(request, "PASS", 0, 2147483647) || !isString(request, "K") ||
        !isString(request, "TEL")) {
        answer.log = "BAD-REQUEST missing or wrong I, K, M, PASS or TEL";
        return answer;
    }
    const std::string tel = request["TEL"].get<std::string>();
    const std::int64_t password = request["PASS"].get<std::int64_t>();
    std::string outcome;
    std::string reply;
    // The key is checked first, so a wrong key is rejected even under --reply or --throttle.
    if (request["K"].get<std::string>() != options.key) {
        outcome = "rejected-key";
        reply = kRejected;
    } else if (options.reply) {
        outcome = "custom";
        reply = *options.reply;
    } else if (options.throttleRt) {
        outcome = "throttled";
        // The reply is built as text so the RT value lands exactly as given on the command line.
        reply = R"({"M":247,"P":39,"R":"PT")";
        if (!options.throttleRt->empty())
            reply += R"(,"RT":)" + *options.throttleRt;
        reply += "}";
    } else {
        outcome = "rejected";
        reply = kRejected;
        // The first account that matches both telephone and password wins.
        for (const AccountEntry& entry : options.accounts) {
            if (entry.tel == tel && entry.password == password) {
                outcome = "accepted";
                reply = accepted(options.devicesText.value_or(deviceArray(entry.deviceIds)));
                break;
            }
        }
    }
    answer.log = "REQUEST " + printable(tel) + " " + (options.silent ? "silent" : outcome);
    // A silent answer carries no reply and no junk, only the log line.
    if (options.silent)
        return answer;
    if (options.junk) {
        // Junk ignores --pad-to, and its last item is always exactly 4096 bytes.
        answer.junk = {"this is not JSON", "[247,39]", R"({"M":246,"P":39})",
                       padded(accepted(R"([{"I":999}])"), 4096)};
    }
    // A custom reply is padded only if it ends in '}'.
    answer.reply = padded(std::move(reply), options.padTo);
    return answer;
}

}  // namespace zivra::accountsim
