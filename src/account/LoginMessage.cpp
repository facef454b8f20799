// Any thread.
#include "account/LoginMessage.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "account/DeviceListParser.h"

namespace zivra {
namespace {

using json = nlohmann::json;

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isUtf8(std::string_view text) {
    // Each lead byte sets the sequence length, the payload bits it contributes and the smallest
    // code point that length may carry. A byte of the form 10xxxxxx or 11111xxx cannot start a
    // sequence and fails at once.
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        std::uint32_t code = 0;
        std::uint32_t least = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            length = 2, code = c & 0x1F, least = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            length = 3, code = c & 0x0F, least = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            length = 4, code = c & 0x07, least = 0x10000;
        } else {
            return false;
        }
        // A lead byte whose sequence would run past the end fails here, before any continuation
        // byte is read.
        if (text.size() - i < length)
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            // Each continuation byte adds six bits. For E2 82 AC: 0x2, then (0x2 << 6) | 0x02 =
            // 0x82, then (0x82 << 6) | 0x2C = 0x20AC, which is at least 0x800 and so is accepted.
            code = (code << 6) | (next & 0x3F);
        }
        // C0 80 decodes to 0, below the two-byte minimum of 0x80, so this overlong form is
        // refused. ED A0 80 decodes to 0xD800, a surrogate, and is refused too.
        if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

// A member that is a JSON number equal to expected (47 and 47.0 alike).
bool numberIs(const json& object, const char* key, int expected) {
    const auto it = object.find(key);
    return it != object.end() && it->is_number() && *it == expected;
}

// "RT": 5 when absent or not a number, whole seconds rounded up, at least 1.
int retryAfter(const json& reply) {
    const auto it = reply.find("RT");
    if (it == reply.end() || !it->is_number())
        return LoginMessage::kDefaultRetryAfterSeconds;
    constexpr int kMax = LoginMessage::kMaxRetryAfterSeconds;
    // Each number kind is read in its own type, so a huge unsigned or negative integer clamps to 1
    // or kMax instead of overflowing the int cast.
    if (it->is_number_unsigned()) {
        const auto value = it->get<std::uint64_t>();
        return value < 1 ? 1 : value > kMax ? kMax : static_cast<int>(value);
    }
    if (it->is_number_integer()) {
        const auto value = it->get<std::int64_t>();
        return value < 1 ? 1 : value > kMax ? kMax : static_cast<int>(value);
    }
    const double value = it->get<double>();
    // The negated compare catches NaN as well as values up to 1. For example, 0.5 gives 1 and 2.1
    // rounds up to 3.
    if (!(value > 1))
        return 1;
    if (value >= kMax)
        return kMax;
    return static_cast<int>(std::ceil(value));
}

}  // namespace

std::optional<std::int32_t> LoginMessage::passwordNumber(std::string_view password) {
    // The ten-digit limit keeps the int64 accumulator far from overflow. Its largest value,
    // 9999999999, is then refused by the 2^31 check: "2147483648" fails, while "0042" gives 42.
    if (password.empty() || password.size() > 10)
        return std::nullopt;
    std::int64_t value = 0;
    for (const char c : password) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value > 2147483647)
        return std::nullopt;
    return static_cast<std::int32_t>(value);
}

std::optional<std::string> LoginMessage::buildRequest(std::string_view appKey,
                                                      std::string_view account,
                                                      std::string_view password) {
    // Both checks come before any JSON is built, so nothing half-formed is returned.
    const auto number = passwordNumber(password);
    if (!number || !isUtf8(account))
        return std::nullopt;
    // nlohmann::json keeps object members ordered by key, which gives the ascending key order of
    // the compact dump.
    json request = json::object();
    request["I"] = 0;
    request["K"] = std::string(appKey);
    request["M"] = kRequestCode;
    request["PASS"] = *number;
    request["TEL"] = std::string(account);
    // The key is configuration; should it ever hold bad UTF-8, the request still goes out.
    return request.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::optional<AccountReply> LoginMessage::parseReply(std::string_view datagram) {
    // With exceptions turned off, malformed text yields a discarded value instead of throwing.
    const json reply = json::parse(datagram.begin(), datagram.end(), nullptr, false);
    if (reply.is_discarded() || !reply.is_object())
        return std::nullopt;
    // Both markers must be JSON numbers of the expected values. A string "247" or a missing "P"
    // makes the datagram not a login reply at all.
    if (!numberIs(reply, "M", kReplyCode) || !numberIs(reply, "P", kReplyPort))
        return std::nullopt;

    AccountReply result;
    const auto r = reply.find("R");
    // Throttling is checked first, so a reply carrying both "R":"PT" and "C" counts as throttled.
    if (r != reply.end() && r->is_string() && r->get_ref<const std::string&>() == "PT") {
        result.outcome = LoginOutcome::Throttled;
        result.retryAfterSeconds = retryAfter(reply);
        return result;
    }
    const auto c = reply.find("C");
    // Only a string "C" means accepted. A number, an array or null in "C" falls through to
    // Rejected below.
    if (c != reply.end() && c->is_string()) {
        result.outcome = LoginOutcome::Accepted;
        // Text that is no array still means accepted, with no devices.
        if (auto devices = DeviceListParser::parse(c->get_ref<const std::string&>())) {
            result.deviceCount = devices->count;
            result.deviceIds = std::move(devices->ids);
        }
        return result;
    }
    result.outcome = LoginOutcome::Rejected;
    return result;
}

}  // namespace zivra
