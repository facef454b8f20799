#pragma once
// Writes one channel of a device to a record file: BOM, "# " header lines, the column header
// "n,t_us,<name>_mV", then one row "index,time_us,millivolts" per sample, every line ended by
// CR LF. Each frame goes to the file with one write. The first write that fails stops the
// recording: the file is cut back to its last complete row and closed, and rows() counts the
// rows that are in it. User-interface thread (the owner of the device tab).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "capture/RecordSink.h"

namespace zivra {

class CsvRecorder {
  public:
    using SinkOpener = std::function<std::unique_ptr<RecordSink>(const std::wstring& path)>;

    enum class Append {
        Written,  // the frame's rows are in the file
        Nothing,  // no file open, or a frame without samples
        Failed,   // the file could not be written; the recording has stopped
    };

    static constexpr int kFramesPerFlush = 20;

    CsvRecorder();  // writes real files
    explicit CsvRecorder(SinkOpener opener);
    ~CsvRecorder();
    CsvRecorder(const CsvRecorder&) = delete;
    CsvRecorder& operator=(const CsvRecorder&) = delete;

    // Closes any open file, creates the folder part of path with its parents, creates the file
    // and writes the BOM, the header lines (each given without its "# ") and the column header.
    // False for an empty path or when the file cannot be created or its header not written.
    bool open(const std::wstring& path, const std::vector<std::wstring>& headerLines,
              const std::wstring& valueColumn, double sampleIntervalUs);

    // Appends one row per sample in millivolts of mvPerDiv (0 when mvPerDiv is not positive).
    Append appendFrame(const std::vector<std::int16_t>& samples, std::int32_t mvPerDiv);

    // Closes the file and empties the path. False when a failure was seen, now or before, so
    // that the caller does not report a complete file.
    bool close();

    bool isOpen() const { return sink_ != nullptr; }
    bool failed() const { return failed_; }
    const std::wstring& path() const { return path_; }
    std::int64_t rows() const { return rows_; }
    double sampleIntervalUs() const { return sampleIntervalUs_; }

    // One data row as the file holds it, CR LF included (exposed for the round-trip tests).
    static void formatRow(std::string& out, std::int64_t index, double timeUs, std::int32_t mv);

  private:
    static constexpr std::size_t kMaxRowBytes = 400;

    // Writes a row at p (at least kMaxRowBytes free) and returns its end.
    static char* writeRow(char* p, std::int64_t index, double timeUs, std::int32_t mv);
    // written: the part of the failed frame that reached the file.
    void stopAfterFailure(std::string_view written);

    SinkOpener opener_;
    std::unique_ptr<RecordSink> sink_;
    std::wstring path_;
    double sampleIntervalUs_ = 0.0;
    std::int64_t rows_ = 0;
    std::int32_t framesSinceFlush_ = 0;
    std::uint64_t bytesInFile_ = 0;  // everything written so far, all complete lines
    bool failed_ = false;
    std::vector<char> buffer_;  // the frame being formatted, kept to avoid an allocation per frame
};

}  // namespace zivra
