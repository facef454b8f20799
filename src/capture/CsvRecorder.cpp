#include "capture/CsvRecorder.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>

#include "capture/FileSink.h"
#include "capture/FileSystem.h"
#include "common/TextConv.h"
#include "engine/Scales.h"

namespace zivra {
namespace {

constexpr char kBom[] = "\xEF\xBB\xBF";
constexpr char kLineEnd[] = "\r\n";
// Reserved per sample; rows are shorter unless the time column grows past 20 digits.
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

// "%.3f" of t into p, the way printf rounds the exact binary value. The common case, a value
// whose thousandths are not within a hair of a tie, takes integer arithmetic; ties and huge or
// non-finite values go to the general conversion.
char* fixed3(char* p, char* end, double t) {
    constexpr double kFastLimit = 1099511627776.0;  // 2^40: x * 1000 is then exact to 2^-12
    const double scaled = std::fabs(t) * 1000.0;
    if (scaled < kFastLimit) {
        const double fraction = scaled - std::floor(scaled);
        if (std::fabs(fraction - 0.5) > 1e-3) {
            auto thousandths = static_cast<std::uint64_t>(std::llround(scaled));
            if (std::signbit(t))
                *p++ = '-';
            p = std::to_chars(p, end, thousandths / 1000).ptr;
            const auto rest = static_cast<unsigned>(thousandths % 1000);
            p[0] = '.';
            p[1] = static_cast<char>('0' + rest / 100);
            p[2] = static_cast<char>('0' + rest / 10 % 10);
            p[3] = static_cast<char>('0' + rest % 10);
            return p + 4;
        }
    }
    const auto r = std::to_chars(p, end, t, std::chars_format::fixed, 3);
    return r.ec == std::errc() ? r.ptr : p;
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

char* CsvRecorder::writeRow(char* p, std::int64_t index, double timeUs, std::int32_t mv) {
    // kMaxRowBytes covers the longest row: a 19-digit index, a time of up to 309 integer digits
    // with three decimals, an 11-character value and the separators.
    char* const end = p + kMaxRowBytes;
    p = std::to_chars(p, end, index).ptr;
    *p++ = ',';
    p = fixed3(p, end - 16, timeUs);
    *p++ = ',';
    p = std::to_chars(p, end, mv).ptr;
    *p++ = '\r';
    *p++ = '\n';
    return p;
}

void CsvRecorder::formatRow(std::string& out, std::int64_t index, double timeUs, std::int32_t mv) {
    char row[kMaxRowBytes];
    out.append(row, static_cast<std::size_t>(writeRow(row, index, timeUs, mv) - row));
}

CsvRecorder::Append CsvRecorder::appendFrame(const std::vector<std::int16_t>& samples,
                                             std::int32_t mvPerDiv) {
    if (!sink_ || samples.empty())
        return Append::Nothing;
    // Rows are written straight into the buffer; it grows when a row might not fit.
    if (buffer_.size() < samples.size() * kBytesPerSample + kMaxRowBytes)
        buffer_.resize(samples.size() * kBytesPerSample + kMaxRowBytes);
    char* p = buffer_.data();
    std::int64_t index = rows_;
    for (const std::int16_t sample : samples) {
        if (static_cast<std::size_t>(buffer_.data() + buffer_.size() - p) < kMaxRowBytes) {
            const auto used = static_cast<std::size_t>(p - buffer_.data());
            buffer_.resize(buffer_.size() * 2);
            p = buffer_.data() + used;
        }
        p = writeRow(p, index, static_cast<double>(index) * sampleIntervalUs_,
                     rawToMillivolts(sample, mvPerDiv));
        ++index;
    }
    const auto size = static_cast<std::size_t>(p - buffer_.data());
    const std::size_t written = sink_->write(buffer_.data(), size);
    if (written != size) {
        stopAfterFailure(std::string_view(buffer_.data(), written));
        return Append::Failed;
    }
    rows_ = index;
    bytesInFile_ += written;
    if (++framesSinceFlush_ >= kFramesPerFlush) {
        framesSinceFlush_ = 0;
        if (!sink_->flush()) {
            stopAfterFailure({});
            return Append::Failed;
        }
    }
    return Append::Written;
}

void CsvRecorder::stopAfterFailure(std::string_view written) {
    // Keep the complete rows of the frame that reached the file and cut off a partial one, so
    // the file never ends in a truncated value that would load as a different number.
    const auto completeRows = std::count(written.begin(), written.end(), '\n');
    const std::size_t lastLineEnd = written.rfind('\n');
    const std::size_t keep = lastLineEnd == std::string_view::npos ? 0 : lastLineEnd + 1;
    rows_ += completeRows;
    bytesInFile_ += keep;
    if (keep != written.size())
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
