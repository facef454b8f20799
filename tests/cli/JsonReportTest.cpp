// The --json output of zivra-cli: exact members, values and order, UTF-8 names.
#include "cli/JsonReport.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace zivra {
namespace {

// Builds a channel whose sample interval is always 5.0 µs. Only the name, range index, mV/div and
// samples vary, so each call sets just what the JSON must show.
ChannelModel channel(std::wstring name, std::int32_t rangeIndex, std::int32_t mvPerDiv,
                     std::vector<std::int16_t> samples) {
    ChannelModel c;
    c.name = std::move(name);
    c.rangeIndex = rangeIndex;
    c.mvPerDiv = mvPerDiv;
    c.sampleIntervalUs = 5.0;
    c.samples = std::move(samples);
    return c;
}

// Report shared by the tests. CH2 has no samples. receivedBytes is above the 32-bit range, so the
// output must keep the full 64-bit count. lastDataLength and lastPoints are set even though
// capture leaves them out, so that leaving them out is actually checked.
DeviceReport sampleReport() {
    DeviceReport r;
    r.port = L"/dev/pts/3";
    r.boardType = 3;
    r.deviceNumber = 4711;
    r.channelCount = 2;
    r.firmwareVersion = 105;
    r.name = L"Oszi \u00B5-\u6D4B\u8BD5";  // non-ASCII must come out as UTF-8
    r.sampleIntervalUs = 5.0;
    r.channels = {channel(L"CH1", 6, 1000, {-3, 0, 7}), channel(L"CH2", 2, 50, {})};
    r.statistics.frames = 12;
    r.statistics.badChunks = 1;
    r.statistics.lastDataLength = 800;
    r.statistics.lastPoints = 400;
    r.statistics.receivedBytes = 123456789012;
    r.statistics.sentOk = 17;
    r.statistics.sentFailed = 2;
    return r;
}

TEST(JsonReport, InfoIsOneCompactObjectWithTheIdentityAndChannels) {
    // The expected text has keys sorted alphabetically at every level and no whitespace. The
    // double is written as 5.0, and the text ends in exactly one newline. Each channel in info
    // carries only mvPerDiv, name and rangeIndex, with no interval or samples.
    EXPECT_EQ(JsonReport::info(sampleReport()),
              "{\"boardType\":3,\"channelCount\":2,\"channels\":["
              "{\"mvPerDiv\":1000,\"name\":\"CH1\",\"rangeIndex\":6},"
              "{\"mvPerDiv\":50,\"name\":\"CH2\",\"rangeIndex\":2}],"
              "\"deviceNumber\":4711,\"firmwareVersion\":105,"
              "\"name\":\"Oszi \xC2\xB5-\xE6\xB5\x8B\xE8\xAF\x95\","
              "\"port\":\"/dev/pts/3\",\"sampleIntervalUs\":5.0}\n");
}

TEST(JsonReport, CaptureAddsSamplesIntervalAndTheStatisticsShown) {
    const std::string text = JsonReport::capture(sampleReport());
    ASSERT_EQ(text.back(), '\n');
    // The first newline is also the last character, so the whole document is one line.
    ASSERT_EQ(text.find('\n'), text.size() - 1) << "one line";
    const auto json = nlohmann::json::parse(text);
    // There are nine members: the eight that info writes plus statistics.
    EXPECT_EQ(json.size(), 9u) << json.dump();
    EXPECT_EQ(json["deviceNumber"], 4711);
    EXPECT_EQ(json["name"], "Oszi \xC2\xB5-\xE6\xB5\x8B\xE8\xAF\x95");

    const auto& ch = json["channels"];
    ASSERT_EQ(ch.size(), 2u);
    EXPECT_EQ(ch[0], nlohmann::json::parse(R"({"mvPerDiv":1000,"name":"CH1","rangeIndex":6,
                                               "sampleIntervalUs":5.0,"samples":[-3,0,7]})"));
    // CH2 was built with an empty vector. It must still produce the member, as [] rather than null
    // or an absent key.
    EXPECT_EQ(ch[1]["samples"], nlohmann::json::array()) << "no samples is an empty array";

    EXPECT_EQ(json["statistics"],
              nlohmann::json::parse(R"({"badChunks":1,"frames":12,"receivedBytes":123456789012,
                                        "sentFailed":2,"sentOk":17})"))
        << "lastDataLength and lastPoints are not part of the output";
}

TEST(JsonReport, InvalidTextFromTheInstrumentDoesNotBreakTheOutput) {
    DeviceReport r = sampleReport();
    // 0xD800 alone has no valid UTF-8 encoding. The test only requires that the output still parse
    // as JSON, not what the character becomes.
    r.name = std::wstring(L"bad") + static_cast<wchar_t>(0xD800);  // lone surrogate
    const std::string text = JsonReport::info(r);
    EXPECT_TRUE(nlohmann::json::accept(text)) << text;
}

TEST(JsonReport, ListIsAnArrayOfInstrumentsAndEmptyWhenNone) {
    // With no ports the output is still a JSON array, plus the trailing newline.
    EXPECT_EQ(JsonReport::list({}), "[]\n");
    UsbPortInfo a;
    a.instanceId = L"USB\\VID_0483&PID_5740\\6D8A";
    a.portName = L"COM5";
    a.friendlyName = L"USB \u4E32\u884C\u8BBE\u5907 (COM5)";
    UsbPortInfo b;
    b.instanceId = L"USB\\VID_0483&PID_5740\\77";
    b.portName = L"COM7";
    // Backslashes in the instance id come out doubled by JSON escaping. A port without a friendly
    // name still gets the member, as an empty string. Keys sort so that port comes after
    // instanceId.
    EXPECT_EQ(JsonReport::list({a, b}),
              "[{\"friendlyName\":\"USB \xE4\xB8\xB2\xE8\xA1\x8C\xE8\xAE\xBE\xE5\xA4\x87 (COM5)\","
              "\"instanceId\":\"USB\\\\VID_0483&PID_5740\\\\6D8A\",\"port\":\"COM5\"},"
              "{\"friendlyName\":\"\",\"instanceId\":\"USB\\\\VID_0483&PID_5740\\\\77\","
              "\"port\":\"COM7\"}]\n");
}

}  // namespace
}  // namespace zivra
