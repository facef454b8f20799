/*
 * Builds the --json texts for list, info and capture by turning the report structs into
 * nlohmann::json objects and passing each through one dump helper. device() fills the members that
 * info and capture share; capture asks it for samples as well and then adds a statistics object.
 * Wide strings from the reports go through wideToUtf8 before they are stored, and numbers are
 * stored as they are.
 */
#include "cli/JsonReport.h"

#include <nlohmann/json.hpp>

#include "common/TextConv.h"

namespace zivra {
namespace {

using Json = nlohmann::json;

// Text from the instrument may hold anything; an invalid sequence must not end the output.
std::string dump(const Json& value) {
    // Indent -1 gives compact text with no line breaks inside. The replace handler puts U+FFFD
    // where a string holds an invalid UTF-8 sequence instead of throwing, and the appended newline
    // ends the command's single text.
    return value.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

Json channel(const ChannelModel& c, bool withSamples) {
    Json out = Json::object();
    out["name"] = wideToUtf8(c.name);
    out["rangeIndex"] = c.rangeIndex;
    out["mvPerDiv"] = c.mvPerDiv;
    if (withSamples) {
        out["sampleIntervalUs"] = c.sampleIntervalUs;
        Json samples = Json::array();
        // Each int16 sample becomes a JSON integer, so a channel with no samples still gets
        // "samples":[].
        for (const std::int16_t s : c.samples)
            samples.push_back(s);
        out["samples"] = std::move(samples);
    }
    return out;
}

Json device(const DeviceReport& r, bool withSamples) {
    Json out = Json::object();
    out["port"] = wideToUtf8(r.port);
    out["boardType"] = r.boardType;
    out["deviceNumber"] = r.deviceNumber;
    out["channelCount"] = r.channelCount;
    out["firmwareVersion"] = r.firmwareVersion;
    out["name"] = wideToUtf8(r.name);
    out["sampleIntervalUs"] = r.sampleIntervalUs;
    Json channels = Json::array();
    for (const auto& c : r.channels)
        channels.push_back(channel(c, withSamples));
    out["channels"] = std::move(channels);
    return out;
}

}  // namespace

std::string JsonReport::list(const std::vector<UsbPortInfo>& ports,
                             const std::vector<LanDeviceInfo>& lan) {
    Json out = Json::array();
    // USB and LAN entries differ in shape: only LAN entries, appended after every port, carry
    // "kind":"lan", with "device", "host" and "name" in place of the USB members. With both lists
    // empty the text is "[]" and a newline.
    for (const auto& p : ports) {
        Json entry = Json::object();
        entry["instanceId"] = wideToUtf8(p.instanceId);
        entry["port"] = wideToUtf8(p.portName);
        entry["friendlyName"] = wideToUtf8(p.friendlyName);
        out.push_back(std::move(entry));
    }
    for (const auto& d : lan) {
        Json entry = Json::object();
        entry["kind"] = "lan";
        entry["device"] = wideToUtf8(d.key.id);
        entry["host"] = wideToUtf8(d.host);
        entry["name"] = wideToUtf8(d.name);
        out.push_back(std::move(entry));
    }
    return dump(out);
}

std::string JsonReport::info(const DeviceReport& report) {
    return dump(device(report, false));
}

std::string JsonReport::capture(const DeviceReport& report) {
    Json out = device(report, true);
    const SessionStatistics& s = report.statistics;
    Json statistics = Json::object();
    statistics["frames"] = s.frames;
    statistics["badChunks"] = s.badChunks;
    statistics["receivedBytes"] = s.receivedBytes;
    statistics["sentOk"] = s.sentOk;
    statistics["sentFailed"] = s.sentFailed;
    out["statistics"] = std::move(statistics);
    return dump(out);
}

}  // namespace zivra
