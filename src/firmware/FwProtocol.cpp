// Pure functions; any thread.
#include "firmware/FwProtocol.h"

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "common/Base64.h"

namespace zivra {
namespace {

using Json = nlohmann::json;

// Indent -1 prints one line with no spaces between tokens, and ensure_ascii false keeps non-ASCII
// text as UTF-8; nlohmann's default object keeps its keys sorted, so the members come out in
// ascending key order whatever order they were set in.
std::string compact(const Json& j) {
    // A name that is not valid UTF-8 (typed by a user) is sent with replacement characters
    // rather than thrown about.
    return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Only A to Z change; this ignores the locale, and every other byte, including those above 0x7F,
// is returned as it is.
char lowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

// For board type 5, first index 0 and key "k" this gives {"A":5,"K":"k","M":32,"O":0}.
std::string FwProtocol::listRequest(std::int32_t boardType, std::int32_t first,
                                    const std::string& key) {
    Json j = Json::object();
    j["A"] = boardType;
    j["K"] = key;
    j["M"] = kListCode;
    j["O"] = first;
    return compact(j);
}

std::string FwProtocol::downloadRequest(const std::string& name, std::uint64_t offset,
                                        const std::string& key) {
    Json j = Json::object();
    j["F"] = name;
    j["K"] = key;
    j["L"] = kBlockBytes;
    j["M"] = kDownloadCode;
    j["O"] = offset;
    return compact(j);
}

std::optional<Json> FwProtocol::parseReply(std::string_view text) {
    if (text.size() > kMaxReplyBytes)
        return std::nullopt;
    try {
        // With exceptions turned off, a syntax error yields a discarded value instead of throwing;
        // a top-level array, string or number is refused as well.
        Json j = Json::parse(text.begin(), text.end(), nullptr, false);
        if (j.is_discarded() || !j.is_object())
            return std::nullopt;
        return j;
    } catch (...) {
        // Only resource exhaustion gets here; to the caller it is a reply that did not parse.
        return std::nullopt;
    }
}

std::int32_t FwProtocol::number(const Json& reply, const char* key, std::int32_t fallback) {
    constexpr auto kMin = std::numeric_limits<std::int32_t>::min();
    constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
    if (!reply.is_object())
        return fallback;
    const auto it = reply.find(key);
    if (it == reply.end())
        return fallback;
    // nlohmann stores non-negative integers as unsigned, and is_number_integer is true for them
    // too, so this branch must come first; it keeps values above the int64 range from being read
    // as negative. 4294967296 gives kMax.
    if (it->is_number_unsigned()) {
        const auto v = it->get<std::uint64_t>();
        return v > static_cast<std::uint64_t>(kMax) ? kMax : static_cast<std::int32_t>(v);
    }
    if (it->is_number_integer()) {
        const auto v = it->get<std::int64_t>();
        return v < kMin ? kMin : v > kMax ? kMax : static_cast<std::int32_t>(v);
    }
    if (it->is_number_float()) {
        // Truncation goes toward zero, so 3.9 gives 3 and -3.9 gives -3; infinities survive trunc
        // and are clamped, and only NaN falls back.
        const double v = std::trunc(it->get<double>());
        if (std::isnan(v))
            return fallback;
        return v <= kMin ? kMin : v >= kMax ? kMax : static_cast<std::int32_t>(v);
    }
    return fallback;
}

// True exactly when number would read the member rather than return its fallback; a numeric string
// such as "5" does not count.
bool FwProtocol::hasNumber(const Json& reply, const char* key) {
    if (!reply.is_object())
        return false;
    const auto it = reply.find(key);
    return it != reply.end() && it->is_number() &&
           !(it->is_number_float() && std::isnan(it->get<double>()));
}

std::optional<FirmwareEntry> FwProtocol::listEntry(const Json& element) {
    if (!element.is_object())
        return std::nullopt;
    const auto name = element.find("N");
    if (name == element.end() || !name->is_string() || name->get_ref<const std::string&>().empty())
        return std::nullopt;
    if (!hasNumber(element, "B") || number(element, "B", -1) < 0)
        return std::nullopt;
    FirmwareEntry entry;
    entry.name = name->get<std::string>();
    entry.version = number(element, "B", -1);
    // An absent, non-numeric or negative "S" becomes size 0; {"N":"a","B":7,"S":-5} gives version
    // 7 and size 0.
    entry.size = static_cast<std::uint64_t>(std::max(number(element, "S", 0), 0));
    const auto md5 = element.find("MD5");
    if (md5 != element.end() && md5->is_string())
        entry.md5 = md5->get<std::string>();
    return entry;
}

// Unequal lengths fail at once; "AbC" and "abc" match, and two empty strings match.
bool FwProtocol::sameMd5(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lowerAscii(a[i]) != lowerAscii(b[i]))
            return false;
    }
    return true;
}

// An error reply, or one without "O", is taken as the answer so that the caller sees it; with
// first 10, a reply with "O" 0 and no "E" is skipped.
bool FwProtocol::answersList(const Json& reply, std::int32_t first) {
    if (hasNumber(reply, "E") || !hasNumber(reply, "O"))
        return true;
    return number(reply, "O", -1) == first;
}

bool FwProtocol::answersBlock(const Json& reply, std::uint64_t offset) {
    if (hasNumber(reply, "E") || !hasNumber(reply, "O"))
        return true;
    return static_cast<std::int64_t>(number(reply, "O", -1)) == static_cast<std::int64_t>(offset);
}

std::optional<std::vector<std::uint8_t>> FwProtocol::blockBytes(const Json& reply,
                                                                const FirmwareEntry& entry,
                                                                std::uint64_t offset) {
    // This also refuses every offset of an empty entry, and it keeps entry.size - offset below
    // positive.
    if (offset >= entry.size)
        return std::nullopt;
    if (!hasNumber(reply, "O") ||
        static_cast<std::int64_t>(number(reply, "O", -1)) != static_cast<std::int64_t>(offset))
        return std::nullopt;
    if (!hasNumber(reply, "S") ||
        static_cast<std::int64_t>(number(reply, "S", -1)) != static_cast<std::int64_t>(entry.size))
        return std::nullopt;
    const auto md5 = reply.find("MD5");
    if (md5 == reply.end() || !md5->is_string() ||
        !sameMd5(md5->get_ref<const std::string&>(), entry.md5))
        return std::nullopt;
    const auto data = reply.find("D");
    if (data == reply.end() || !data->is_string())
        return std::nullopt;
    std::vector<std::uint8_t> bytes;
    if (!base64Decode(data->get_ref<const std::string&>(), bytes))
        return std::nullopt;
    // For size 2000 at offset 1800, at most 200 decoded bytes are taken; an empty block is refused
    // too.
    if (bytes.empty() || bytes.size() > entry.size - offset)
        return std::nullopt;
    return bytes;
}

}  // namespace zivra
