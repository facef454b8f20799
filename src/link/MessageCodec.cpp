/*
 * Turns protocol messages to and from compact JSON text without letting a parse error throw. The
 * builders put the message code "M" and, where they take them, "P", "C" and "S" into an nlohmann
 * object and dump it. The readers take an already parsed value and return a fallback, nullopt or
 * empty result when it is not an object or a member has the wrong type. identityFromMessage is
 * built from intField, hasIntField, boolField and nameField, and parseIdentity chains
 * tryParseMessage with it. canonicalDataChunk works on the raw text and never parses.
 */
#include "link/MessageCodec.h"

#include <limits>

#include "common/TextConv.h"

namespace zivra {
namespace {

std::int32_t code(MessageCode c) {
    return static_cast<std::int32_t>(c);
}
std::int32_t code(DeviceParam p) {
    return static_cast<std::int32_t>(p);
}

// nlohmann's default object is a std::map, so dump() writes members in ascending key order.
std::string compact(const nlohmann::json& j) {
    return j.dump();
}

}  // namespace

std::string makeQuery(DeviceParam param, std::int32_t sub) {
    nlohmann::json j = {{"M", code(MessageCode::Query)}, {"P", code(param)}};
    // A negative sub means no sub-index, so "S" is left out: makeQuery(RunState, -1) gives
    // {"M":5,"P":10}.
    if (sub >= 0)
        j["S"] = sub;
    return compact(j);
}

std::string makeSet(DeviceParam param, std::int32_t value, std::int32_t sub) {
    nlohmann::json j = {{"M", code(MessageCode::Set)}, {"P", code(param)}, {"C", value}};
    if (sub >= 0)
        j["S"] = sub;
    return compact(j);
}

std::string makeKeepAlive() {
    return compact({{"M", code(MessageCode::KeepAlive)}});
}

std::string makeLanHello() {
    return compact({{"M", code(MessageCode::LanHello)}});
}

bool tryParseMessage(std::string_view text, nlohmann::json& out) {
    try {
        // With exceptions turned off, a syntax error gives a discarded value rather than a throw.
        nlohmann::json parsed = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
        if (parsed.is_discarded())
            return false;
        // out is assigned only here, so a failed parse leaves the caller's value unchanged.
        out = std::move(parsed);
        return true;
    } catch (...) {
        // Only resource exhaustion gets here; to the caller it is text that did not parse.
        return false;
    }
}

std::int32_t intField(const nlohmann::json& message, const char* key, std::int32_t fallback) {
    if (!message.is_object())
        return fallback;
    const auto it = message.find(key);
    if (it == message.end())
        return fallback;
    // nlohmann stores non-negative integers as unsigned, so they are range-checked here:
    // 3000000000 is above the int32 maximum and gives the fallback.
    if (it->is_number_unsigned()) {
        const auto v = it->get<std::uint64_t>();
        if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
            return fallback;
        return static_cast<std::int32_t>(v);
    }
    if (it->is_number_integer()) {
        // Negative integers arrive as signed; both bounds are checked so that -3000000000 also
        // falls back.
        const auto v = it->get<std::int64_t>();
        if (v < std::numeric_limits<std::int32_t>::min() ||
            v > std::numeric_limits<std::int32_t>::max()) {
            return fallback;
        }
        return static_cast<std::int32_t>(v);
    }
    // Floats, strings, booleans, null, arrays and objects all give the fallback.
    return fallback;
}

// An absent member reads as 0 and as 1, which differ, so the answer is false; a member holding 7
// reads as 7 both times, so it is true.
bool hasIntField(const nlohmann::json& message, const char* key) {
    // Two different fallbacks: only a member that is read gives the same answer to both.
    return intField(message, key, 0) == intField(message, key, 1);
}

std::optional<bool> boolField(const nlohmann::json& message, const char* key) {
    if (!message.is_object())
        return std::nullopt;
    const auto it = message.find(key);
    if (it == message.end() || !it->is_boolean())
        return std::nullopt;
    return it->get<bool>();
}

std::wstring nameField(const nlohmann::json& message) {
    if (!message.is_object())
        return {};
    const auto it = message.find("N");
    if (it == message.end() || !it->is_string())
        return {};
    const auto& text = it->get_ref<const std::string&>();
    if (text.empty())
        return {};
    return utf8ToWide(text);
}

std::optional<std::string_view> canonicalDataChunk(std::string_view text) {
    constexpr std::string_view kHead = R"({"D":")";
    constexpr std::string_view kTail = R"("})";
    // The shortest accepted text is {"D":""}, eight characters, which yields a present but empty
    // view. The returned view points into text, so text must outlive it.
    if (text.size() < kHead.size() + kTail.size() || text.substr(0, kHead.size()) != kHead ||
        text.substr(text.size() - kTail.size()) != kTail) {
        return std::nullopt;
    }
    const std::string_view inner =
        text.substr(kHead.size(), text.size() - kHead.size() - kTail.size());
    return inner;
}

std::optional<DeviceIdentity> identityFromMessage(const nlohmann::json& message) {
    if (!message.is_object())
        return std::nullopt;
    // Only "A" and "I" are required; a missing channel count reads as 0 and a missing "B" reads as
    // -1.
    if (!hasIntField(message, "A") || !hasIntField(message, "I"))
        return std::nullopt;
    DeviceIdentity id;
    id.boardType = intField(message, "A", 0);
    id.deviceNumber = intField(message, "I", 0);
    id.channelCount = intField(message, "CHAMOUNT", 0);
    id.firmwareVersion = intField(message, "B", -1);
    // CHECKONLINE may be a boolean or an integer, and any nonzero integer means true. Any other
    // type leaves the default false.
    if (const auto flag = boolField(message, "CHECKONLINE")) {
        id.checkOnline = *flag;
    } else if (hasIntField(message, "CHECKONLINE")) {
        id.checkOnline = intField(message, "CHECKONLINE", 0) != 0;
    }
    id.name = nameField(message);
    return id;
}

std::optional<DeviceIdentity> parseIdentity(std::string_view text) {
    nlohmann::json message;
    if (!tryParseMessage(text, message))
        return std::nullopt;
    return identityFromMessage(message);
}

}  // namespace zivra
