#pragma once
// Parses a record file fed in pieces of any size, line by line (up to each LF, a CR before it
// removed). Memory stays bounded whatever the input: at most kMaxSamples samples and one line
// of at most kMaxLineBytes are held. Single-threaded; one instance per load.

#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "capture/PlaybackFile.h"

namespace zivra {

// The loader's messages, shown in a warning box.
inline constexpr wchar_t kLoadCannotOpen[] = L"打不开这个文件";
inline constexpr wchar_t kLoadNoInterval[] = L"缺少采样行（没有 us/点）";
inline constexpr wchar_t kLoadNoRange[] = L"缺少档位行（没有 mV/div）";
inline constexpr wchar_t kLoadNoColumnHeader[] = L"缺少列名行";
inline constexpr wchar_t kLoadNoData[] = L"缺少数据行";
inline constexpr wchar_t kLoadBadColumnHeader[] = L"列名行读不懂（缺少通道列）";
inline constexpr wchar_t kLoadNoChannelName[] = L"列名行里没有通道名";
inline constexpr wchar_t kLoadTooManySamples[] = L"文件太大（超过 200 万点）";
inline constexpr wchar_t kLoadLineTooLong[] = L"文件里有一行超过 16 MB，不是记录文件";

class CsvParser {
  public:
    static constexpr std::size_t kMaxSamples = 2000000;
    static constexpr std::size_t kMaxLineBytes = std::size_t{16} << 20;
    // Data values are clamped to this many millivolts either way.
    static constexpr double kMaxMillivolts = 1000000.0;

    // The next bytes of the file. False once the load has failed (message() says why); later
    // input is then ignored.
    bool feed(const char* data, std::size_t size);

    // End of the file: checks that everything was found and moves the result into out
    // (channel, interval, range, samples; window offset 0, width = sample count within
    // 1 ... 600). The file name is the caller's. False with message() set otherwise.
    bool finish(PlaybackFile& out);

    const std::wstring& message() const { return message_; }

  private:
    bool line(const char* begin, const char* end);
    void headerLine(const char* begin, const char* end);
    bool columnHeader(const char* begin, const char* end);
    bool dataRow(const char* begin, const char* end);
    bool plainRow(const char*& p, const char* end);
    bool store(std::int32_t millivolts);
    bool fail(const wchar_t* message);

    static constexpr std::int32_t kCachedMillivolts = 32767;
    static constexpr std::size_t kRowsBeforeCache = 16384;
    static constexpr std::int32_t kNotCached = INT32_MIN;

    std::string pending_;  // a line not yet ended by LF
    bool sawBytes_ = false;
    bool firstLine_ = true;
    bool failed_ = false;
    bool haveInterval_ = false;
    bool haveRange_ = false;
    bool haveColumns_ = false;
    double sampleIntervalUs_ = 0.0;
    std::int32_t mvPerDiv_ = 0;
    std::wstring channelName_;
    std::vector<std::int16_t> samples_;
    std::vector<std::int32_t> sampleCache_;  // by millivolts + kCachedMillivolts
    std::wstring message_;
};

}  // namespace zivra
