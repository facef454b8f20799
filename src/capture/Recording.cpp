#include "capture/Recording.h"

#include <algorithm>
#include <charconv>

#include "capture/RecordFileName.h"
#include "engine/Scales.h"
#include "engine/ValueFormat.h"

namespace zivra {
namespace {

// "%.3f" without the locale's decimal separator.
std::wstring fixed3(double value) {
    char buffer[400];
    const auto r =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 3);
    if (r.ec != std::errc())
        return L"?";
    return std::wstring(buffer, r.ptr);
}

// A device channel spans 600 points over 12 divisions: 50 sample intervals per division.
constexpr double kRecordTimePerDivFactor = 50.0;

// Names inside header lines (the device's own name, the channel name) must not end the line
// or carry the keys the loader looks for: a device called "2 us/div" would otherwise set the
// interval of the file. Line breaks become spaces and the slash of "us/" and "mV/div" becomes
// a fullwidth slash; the column header keeps the channel name as it is.
std::wstring headerSafe(const std::wstring& name) {
    std::wstring out = name;
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (out[i] == L'\r' || out[i] == L'\n') {
            out[i] = L' ';
        } else if (out[i] == L'/' && i >= 2 &&
                   ((out[i - 2] == L'u' && out[i - 1] == L's') ||
                    (out[i - 2] == L'm' && out[i - 1] == L'V'))) {
            out[i] = L'\uFF0F';
        }
    }
    return out;
}

}  // namespace

RecordStart Recording::start(const RecordDevice& device, std::int32_t& recordChannel,
                             const std::wstring& folder, CsvRecorder::SinkOpener opener) {
    if (!device.ready)
        return {nullptr, kNoticeNotReady};
    if (device.channels.empty())
        return {nullptr, kNoticeNoChannels};
    return startAt(device, recordChannel,
                   nextRecordFileName(folder, kRecordPattern, kRecordExtension), std::move(opener));
}

RecordStart Recording::startAt(const RecordDevice& device, std::int32_t& recordChannel,
                               const std::wstring& path, CsvRecorder::SinkOpener opener) {
    if (!device.ready)
        return {nullptr, kNoticeNotReady};
    if (device.channels.empty())
        return {nullptr, kNoticeNoChannels};
    const auto count = static_cast<std::int32_t>(device.channels.size());
    recordChannel = std::clamp(recordChannel, 0, count - 1);
    const ChannelModel& channel = device.channels[static_cast<std::size_t>(recordChannel)];
    const std::int32_t mvPerDiv = rangeMvPerDiv(channel.rangeIndex);

    auto recorder =
        opener ? std::make_unique<CsvRecorder>(std::move(opener)) : std::make_unique<CsvRecorder>();
    if (!recorder->open(path,
                        headerLines(device.name, device.deviceNumber, device.sampleIntervalUs,
                                    channel.name, mvPerDiv),
                        valueColumn(channel.name), device.sampleIntervalUs)) {
        return {nullptr, kNoticeCannotCreate};
    }
    return {std::move(recorder), {}};
}

std::wstring Recording::appendFrame(CsvRecorder& recorder, const std::vector<ChannelModel>& frame,
                                    std::int32_t recordChannel) {
    if (recordChannel < 0 || static_cast<std::size_t>(recordChannel) >= frame.size())
        return {};
    const ChannelModel& channel = frame[static_cast<std::size_t>(recordChannel)];
    if (recorder.appendFrame(channel.samples, rangeMvPerDiv(channel.rangeIndex)) !=
        CsvRecorder::Append::Failed) {
        return {};
    }
    return stop(recorder);
}

std::wstring Recording::stop(CsvRecorder& recorder) {
    const std::wstring path = recorder.path();
    const bool ok = recorder.close();
    // rows() still counts what the file holds after close.
    return ok ? savedNotice(path, recorder.rows()) : writeFailedNotice(path, recorder.rows());
}

std::vector<std::wstring> Recording::headerLines(const std::wstring& deviceName,
                                                 std::int32_t deviceNumber, double sampleIntervalUs,
                                                 const std::wstring& channelName,
                                                 std::int32_t mvPerDiv) {
    return {
        L"设备: " + headerSafe(deviceName) + L" uniqueId=" + std::to_wstring(deviceNumber),
        L"采样: " + fixed3(sampleIntervalUs) + L" us/点 时基: " +
            formatTimePerDiv(sampleIntervalUs * kRecordTimePerDivFactor),
        L"档位: " + headerSafe(channelName) + L"=" + std::to_wstring(mvPerDiv) + L" mV/div",
    };
}

std::wstring Recording::valueColumn(const std::wstring& channelName) {
    std::wstring column = channelName + L"_mV";
    std::replace(column.begin(), column.end(), L'\n', L' ');  // one line, whatever the name
    return column;
}

std::wstring Recording::savedNotice(const std::wstring& path, std::int64_t rows) {
    return L"记录已保存: " + path + L" (" + std::to_wstring(rows) + L" 点)";
}

std::wstring Recording::writeFailedNotice(const std::wstring& path, std::int64_t rows) {
    return L"记录已停止，文件无法写入: " + path + L" (" + std::to_wstring(rows) + L" 点)";
}

}  // namespace zivra
