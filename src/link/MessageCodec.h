#pragma once
// Text form of the instrument protocol: compact JSON objects with members in ascending key
// order. Builders for outgoing messages and non-throwing readers for incoming ones.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace zivra {

// Value of "M".
enum class MessageCode : std::int32_t {
    Report = 4,
    Query = 5,
    Set = 6,
    RelayPoke = 250,
    LanHello = 251,
    Beacon = 252,
    KeepAlive = 253,
};

// Value of "P".
enum class DeviceParam : std::int32_t {
    SampleInterval = 4,
    ChannelRange = 5,
    RunState = 10,
    TimebaseStep = 12,
    RangeStep = 13,
    Coupling = 15,
    TriggerMode = 21,
    TriggerEdge = 22,
    TriggerLevel = 23,
    TriggerSource = 24,
    TriggerPosition = 25,
    Identity = 26,
    ChannelType = 27,
    LimitHigh = 28,
    LimitLow = 29,
    RecordLength = 31,
    ChannelCalibration = 36,
};

// Board type an instrument reports while its boot loader runs.
inline constexpr std::int32_t kBootLoaderBoardType = 6;
// Channel type that marks an index without a channel.
inline constexpr std::int32_t kNoChannelType = 6;

struct DeviceIdentity {
    std::int32_t boardType = 0;
    std::int32_t deviceNumber = 0;
    std::int32_t channelCount = 0;
    bool checkOnline = false;
    std::int32_t firmwareVersion = -1;
    std::wstring name;

    friend bool operator==(const DeviceIdentity&, const DeviceIdentity&) = default;
};

std::string makeQuery(DeviceParam param, std::int32_t sub);
std::string makeSet(DeviceParam param, std::int32_t value, std::int32_t sub);
std::string makeKeepAlive();
std::string makeLanHello();

// Parses without throwing. False when text is not valid JSON (out unchanged); a successful
// parse may yield any JSON value, callers check for an object.
bool tryParseMessage(std::string_view text, nlohmann::json& out);

// The member's value when message is an object holding key as a JSON integer that fits in 32
// bits; otherwise fallback. Numbers with a fraction or exponent count as absent.
std::int32_t intField(const nlohmann::json& message, const char* key, std::int32_t fallback);

// True when intField would read the member rather than fall back.
bool hasIntField(const nlohmann::json& message, const char* key);

// The member's value only when it is a JSON boolean.
std::optional<bool> boolField(const nlohmann::json& message, const char* key);

// "N" as wide text when it is a non-empty string; otherwise empty.
std::wstring nameField(const nlohmann::json& message);

// The text between the quotes of a message shaped exactly {"D":"..."}, or empty. When that text
// is strict base64 (no quote, backslash, control or non-ASCII byte) it is also exactly the
// string a JSON parser reads, so a receiver may take the chunk without the general parse; for
// any other inner text it must fall back to the parse.
std::optional<std::string_view> canonicalDataChunk(std::string_view text);

// Identity answer: an object whose "A" and "I" are both integers.
std::optional<DeviceIdentity> parseIdentity(std::string_view text);
std::optional<DeviceIdentity> identityFromMessage(const nlohmann::json& message);

}  // namespace zivra
