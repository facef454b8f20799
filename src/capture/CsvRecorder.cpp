#include "capture/CsvRecorder.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "capture/FileSink.h"
#include "capture/FileSystem.h"
#include "common/TextConv.h"
#include "engine/Scales.h"

namespace zivra {
namespace {

constexpr char kBom[] = "\xEF\xBB\xBF";
constexpr char kLineEnd[] = "\r\n";
// Reserved per sample; most rows are shorter, so one frame rarely grows the buffer.
constexpr std::size_t kBytesPerSample = 32;

// The folder part of a path: everything before the last separator, separators at its end
// removed. Empty when the path names a file in the current folder.
std::wstring folderOf(const std::wstring& path) {
    std::size_t end = path.size();
    while (end > 0 && !FileSystem::isSeparator(path[end - 1]))
        --end;
    while (end > 0 && FileSystem::isSeparator(path[end - 1]))
        --end;
    return path.substr(0, end);
}

}  // namespace

CsvRecorder::CsvRecorder()
    : CsvRecorder([](const std::wstring& path) {
          return std::unique_ptr<RecordSink>(FileSink::create(path));
      }) {}

CsvRecorder::CsvRecorder(SinkOpener opener) : opener_(std::move(opener)) {}

CsvRecorder::~CsvRecorder() {
    close();
}

bool CsvRecorder::open(const std::wstring& path, const std::vector<std::wstring>& headerLines,
                       const std::wstring& valueColumn, double sampleIntervalUs) {
    close();
    if (path.empty() || !opener_)
        return false;
    const std::wstring folder = folderOf(path);
    if (!folder.empty())
        FileSystem::createDirectories(folder);  // a failure shows when the file is created
    std::unique_ptr<RecordSink> sink = opener_(path);
    if (!sink)
        return false;

    std::string head = kBom;
    for (const std::wstring& line : headerLines) {
        head += "# ";
        head += wideToUtf8(line);
        head += kLineEnd;
    }
    head += "n,t_us,";
    head += wideToUtf8(valueColumn);
    head += kLineEnd;
    if (sink->write(head.data(), head.size()) != head.size()) {
        sink->close();
        return false;
    }

    sink_ = std::move(sink);
    path_ = path;
    sampleIntervalUs_ = sampleIntervalUs;
    rows_ = 0;
    framesSinceFlush_ = 0;
    bytesInFile_ = head.size();
    failed_ = false;
    return true;
}

void CsvRecorder::formatRow(std::string& out, std::int64_t index, double timeUs, std::int32_t mv) {
    // Room for the longest row: a 19-digit index, a time of up to 309 integer digits with
    // three decimals, an 11-character value and the separators.
    char row[400];
    char* p = row;
    char* const end = row + sizeof row;
    p = std::to_chars(p, end, index).ptr;
    *p++ = ',';
    const auto time = std::to_chars(p, end, timeUs, std::chars_format::fixed, 3);
    p = time.ec == std::errc() ? time.ptr : p;
    *p++ = ',';
    p = std::to_chars(p, end, mv).ptr;
    *p++ = '\r';
    *p++ = '\n';
    out.append(row, static_cast<std::size_t>(p - row));
}

CsvRecorder::Append CsvRecorder::appendFrame(const std::vector<std::int16_t>& samples,
                                             std::int32_t mvPerDiv) {
    if (!sink_ || samples.empty())
        return Append::Nothing;
    buffer_.clear();
    buffer_.reserve(samples.size() * kBytesPerSample);
    std::int64_t index = rows_;
    for (const std::int16_t sample : samples) {
        formatRow(buffer_, index, static_cast<double>(index) * sampleIntervalUs_,
                  rawToMillivolts(sample, mvPerDiv));
        ++index;
    }
    const std::size_t written = sink_->write(buffer_.data(), buffer_.size());
    if (written != buffer_.size()) {
        stopAfterFailure(written, buffer_);
        return Append::Failed;
    }
    rows_ = index;
    bytesInFile_ += written;
    if (++framesSinceFlush_ >= kFramesPerFlush) {
        framesSinceFlush_ = 0;
        if (!sink_->flush()) {
            stopAfterFailure(0, {});
            return Append::Failed;
        }
    }
    return Append::Written;
}

void CsvRecorder::stopAfterFailure(std::size_t frameBytesWritten, const std::string& frame) {
    // Keep the complete rows of the frame that reached the file and cut off a partial one, so
    // the file never ends in a truncated value that would load as a different number.
    const auto first = frame.begin();
    const auto last = first + static_cast<std::ptrdiff_t>(frameBytesWritten);
    const auto completeRows = std::count(first, last, '\n');
    const auto lastLineEnd =
        std::find(std::make_reverse_iterator(last), std::make_reverse_iterator(first), '\n');
    const std::size_t keep = static_cast<std::size_t>(lastLineEnd.base() - first);
    rows_ += completeRows;
    bytesInFile_ += keep;
    if (keep != frameBytesWritten)
        sink_->truncate(bytesInFile_);
    sink_->close();
    sink_.reset();
    failed_ = true;
}

bool CsvRecorder::close() {
    bool ok = !failed_;
    if (sink_) {
        ok = sink_->flush() && ok;
        ok = sink_->close() && ok;
        sink_.reset();
    }
    path_.clear();
    failed_ = false;
    return ok;
}

}  // namespace zivra
