#pragma once
// The firmware server's messages: one compact JSON object per datagram, members in ascending key
// order. Builders for the requests, readers for the replies. Pure functions, any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "firmware/FirmwareTypes.h"

namespace zivra {

class FwProtocol {
  public:
    static constexpr std::int32_t kListCode = 32;
    static constexpr std::int32_t kDownloadCode = 33;
    static constexpr std::int32_t kBlockBytes = 900;
    static constexpr std::int32_t kNoFirmwareError = 2;
    // A reply larger than this is not accepted.
    static constexpr std::size_t kMaxReplyBytes = 2047;

    static std::string listRequest(std::int32_t boardType, std::int32_t first,
                                   const std::string& key);
    static std::string downloadRequest(const std::string& name, std::uint64_t offset,
                                       const std::string& key);

    // The reply as a JSON object; nothing when it is not JSON, not an object or too long.
    static std::optional<nlohmann::json> parseReply(std::string_view text);

    // A number of any JSON kind as a 32-bit integer, truncated towards zero and held within the
    // 32-bit range (so a huge size never wraps into a small one); fallback when the member is
    // absent or not a number.
    static std::int32_t number(const nlohmann::json& reply, const char* key, std::int32_t fallback);
    static bool hasNumber(const nlohmann::json& reply, const char* key);

    // The list entry an element of "F" stands for, or nothing when it has no non-empty string
    // "N" or its "B" is absent or negative.
    static std::optional<FirmwareEntry> listEntry(const nlohmann::json& element);

    // ASCII letters compared without case; other bytes exactly.
    static bool sameMd5(std::string_view a, std::string_view b);

    // Whether a reply answers the list request for `first` (the block request for `offset`): it
    // does unless it names another first index (offset) and is no error. A reply naming another
    // one is a late or duplicated answer to an earlier request, not a fault of this one.
    static bool answersList(const nlohmann::json& reply, std::int32_t first);
    static bool answersBlock(const nlohmann::json& reply, std::uint64_t offset);

    // The bytes of a consistent block for the request at `offset` of `entry`, else nothing:
    // "O" equals offset, "S" the entry's size, "MD5" is a string equal to the entry's md5
    // (letter case aside), "D" is strict base64 of 1..size - offset bytes.
    static std::optional<std::vector<std::uint8_t>> blockBytes(const nlohmann::json& reply,
                                                               const FirmwareEntry& entry,
                                                               std::uint64_t offset);
};

}  // namespace zivra
