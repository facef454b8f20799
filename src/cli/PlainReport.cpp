/*
 * Formats device reports and port lists as plain terminal text. info and capture share identity's
 * header of "Label: value" lines padded to 18 columns. capture adds sample statistics per channel
 * in raw screen units. Under each channel that has samples it draws a 60-column block sparkline,
 * then adds the session counters. list writes one tab-separated line per USB port and per LAN
 * device.
 */
#include "cli/PlainReport.h"

#include <algorithm>
#include <charconv>
#include <numeric>
#include <string_view>

#include "cli/TerminalText.h"
#include "common/TextConv.h"
#include "engine/Scales.h"
#include "engine/ValueFormat.h"

namespace zivra {
namespace {

constexpr std::size_t kLabelWidth = 18;

// The head is "label:" padded to 18 columns; a head of 18 or more characters gets a single space
// instead.
void line(std::string& out, std::string_view label, std::string_view value) {
    std::string head = std::string(label) + ":";
    if (head.size() < kLabelWidth)
        head.resize(kLabelWidth, ' ');
    else
        head.push_back(' ');
    out += head;
    out += value;
    out += '\n';
}

// Two decimals with a full stop whatever the C locale says.
std::string fixed2(double value) {
    char buffer[64];
    const auto [end, ec] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2);
    return ec == std::errc() ? std::string(buffer, end) : std::string("--");
}

// The waveform as a strip of block characters, higher blocks for higher voltages (screen units
// grow downwards), scaled to the channel's own span and averaged into `width` columns.
std::string sparkline(const std::vector<std::int16_t>& samples, std::size_t width) {
    static constexpr std::string_view kBlocks[] = {"\u2581", "\u2582", "\u2583", "\u2584",
                                                   "\u2585", "\u2586", "\u2587", "\u2588"};
    if (samples.empty() || width == 0)
        return {};
    // Never more columns than samples, so each column averages at least one sample and to - from
    // is never zero. With 100 samples and width 60, column 0 covers sample 0 alone and column 1
    // covers samples 1 and 2.
    width = std::min(width, samples.size());
    std::vector<double> columns(width);
    for (std::size_t c = 0; c < width; ++c) {
        const std::size_t from = c * samples.size() / width;
        const std::size_t to = (c + 1) * samples.size() / width;
        double sum = 0;
        for (std::size_t i = from; i < to; ++i)
            sum -= samples[i];
        columns[c] = sum / static_cast<double>(to - from);
    }
    const auto [lo, hi] = std::minmax_element(columns.begin(), columns.end());
    const double span = *hi - *lo;
    std::string out;
    for (const double v : columns) {
        // Maps each column onto 0..7 with rounding: halfway between lo and hi gives 3.5 + 0.5,
        // which is level 4. A flat trace has span 0, and every column gets level 3.
        const auto level = span > 0 ? static_cast<std::size_t>((v - *lo) / span * 7.0 + 0.5) : 3;
        out += kBlocks[std::min<std::size_t>(level, 7)];
    }
    return out;
}

void identity(std::string& out, const DeviceReport& r) {
    // The time base uses the first channel's points per screen, or the default when there are no
    // channels.
    const std::int32_t points =
        r.channels.empty() ? kDefaultPointsPerScreen : r.channels.front().pointsPerScreen;
    line(out, "Port", terminalText(r.port));
    line(out, "Name", terminalText(r.name));
    line(out, "Device number", std::to_string(r.deviceNumber));
    line(out, "Board type", std::to_string(r.boardType));
    line(out, "Firmware version", std::to_string(r.firmwareVersion));
    line(out, "Channel count", std::to_string(r.channelCount));
    line(out, "Sample interval", wideToUtf8(formatMicroseconds(r.sampleIntervalUs)));
    line(out, "Time base", wideToUtf8(formatTimePerDiv(timePerDivUs(points, r.sampleIntervalUs))));
    line(out, "Sample rate", wideToUtf8(formatSampleRate(sampleRateSps(r.sampleIntervalUs))));
}

}  // namespace

std::string PlainReport::list(const std::vector<UsbPortInfo>& ports,
                              const std::vector<LanDeviceInfo>& lan) {
    std::string out;
    for (const auto& p : ports) {
        // Port fields go through terminalText; the LAN fields below are only converted with
        // wideToUtf8.
        out += terminalText(p.instanceId) + "\t" + terminalText(p.portName) + "\t" +
               terminalText(p.friendlyName) + "\n";
    }
    for (const auto& d : lan)
        out += wideToUtf8(d.key.id) + "\t" + wideToUtf8(d.host) + "\t" + wideToUtf8(d.name) + "\n";
    return out;
}

std::string PlainReport::info(const DeviceReport& report) {
    std::string out;
    identity(out, report);
    for (const auto& c : report.channels)
        line(out, wideToUtf8(c.name), wideToUtf8(formatRange(c.rangeIndex)));
    return out;
}

std::string PlainReport::capture(const DeviceReport& report) {
    std::string out;
    identity(out, report);
    for (const auto& c : report.channels) {
        std::string value = wideToUtf8(formatRange(c.rangeIndex)) + ", ";
        if (c.samples.empty()) {
            value += "no samples";
        } else {
            const auto [lo, hi] = std::minmax_element(c.samples.begin(), c.samples.end());
            // Min, max and mean are raw sample values, not millivolts. Starting the sum at 0.0
            // makes it a double, so int16 samples cannot overflow it.
            const double sum = std::accumulate(c.samples.begin(), c.samples.end(), 0.0);
            value += std::to_string(c.samples.size()) + " samples, min " + std::to_string(*lo) +
                     ", max " + std::to_string(*hi) + ", mean " +
                     fixed2(sum / static_cast<double>(c.samples.size())) + " (screen units)";
        }
        line(out, wideToUtf8(c.name), value);
        // The sparkline is indented by kLabelWidth spaces, so it sits under the value column.
        if (!c.samples.empty())
            out += std::string(kLabelWidth, ' ') + sparkline(c.samples, 60) + "\n";
    }
    const SessionStatistics& s = report.statistics;
    line(out, "Statistics",
         "frames " + std::to_string(s.frames) + ", bad chunks " + std::to_string(s.badChunks) +
             ", received bytes " + std::to_string(s.receivedBytes) + ", sent ok " +
             std::to_string(s.sentOk) + ", sent failed " + std::to_string(s.sentFailed));
    return out;
}

}  // namespace zivra
