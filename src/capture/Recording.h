#pragma once
// The rules around a device tab's recording: starting one (with the checks and notices the
// user sees), feeding it a frame, and stopping it. The caller owns the recorder and shows the
// notices. User-interface thread.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "capture/CsvRecorder.h"
#include "engine/ChannelModel.h"

namespace zivra {

// Notices shown in the status line.
inline constexpr wchar_t kNoticeNotReady[] = L"设备未就绪，请等连接完成";
inline constexpr wchar_t kNoticeNoChannels[] = L"没有可用通道";
inline constexpr wchar_t kNoticeCannotCreate[] = L"无法创建记录文件";

// What a recording needs to know about its device, read from the session.
struct RecordDevice {
    bool ready = false;
    std::wstring name;
    std::int32_t deviceNumber = 0;  // the device's unique identifier
    double sampleIntervalUs = 0.0;
    std::vector<ChannelModel> channels;  // names and range indexes are used
};

struct RecordStart {
    std::unique_ptr<CsvRecorder> recorder;  // set on success
    std::wstring notice;                    // set on failure
};

class Recording {
  public:
    // Checks readiness and channels, clamps recordChannel into the channels (the caller keeps
    // the clamped value), builds the header and opens a new recorder on the next record file
    // name in folder. opener replaces real files (tests).
    static RecordStart start(const RecordDevice& device, std::int32_t& recordChannel,
                             const std::wstring& folder, CsvRecorder::SinkOpener opener = {});

    // The same on a given file path (nextRecordFileName is the caller's).
    static RecordStart startAt(const RecordDevice& device, std::int32_t& recordChannel,
                               const std::wstring& path, CsvRecorder::SinkOpener opener = {});

    // Appends the record channel of a frame's snapshot, if it exists, with the range value of
    // its range index. Returns the notice to show when this frame stopped the recording (the
    // caller then discards the recorder), else an empty text.
    static std::wstring appendFrame(CsvRecorder& recorder, const std::vector<ChannelModel>& frame,
                                    std::int32_t recordChannel);

    // Closes the recorder and returns the notice: saved with its path and rows, or stopped
    // because the file could not be written.
    static std::wstring stop(CsvRecorder& recorder);

    // The three header lines (without "# ") and the value column of a channel.
    static std::vector<std::wstring> headerLines(const std::wstring& deviceName,
                                                 std::int32_t deviceNumber, double sampleIntervalUs,
                                                 const std::wstring& channelName,
                                                 std::int32_t mvPerDiv);
    static std::wstring valueColumn(const std::wstring& channelName);

    static std::wstring savedNotice(const std::wstring& path, std::int64_t rows);
    static std::wstring writeFailedNotice(const std::wstring& path, std::int64_t rows);
};

}  // namespace zivra
