#include "capture/CsvParser.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>

#include "capture/NumberText.h"
#include "common/TextConv.h"
#include "engine/Scales.h"

namespace zivra {
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";
constexpr std::string_view kIntervalKey = "us/";
constexpr std::string_view kRangeKey = "mV/div";
constexpr std::string_view kValueSuffix = "_mV";

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isNumberRunChar(char c) {
    return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// The number in front of the first occurrence of key: white space skipped backwards, then the
// longest run of digits, signs and points. False when the key is missing or nothing was read.
bool numberBeforeKey(std::string_view text, std::string_view key, double& value) {
    const std::size_t at = text.find(key);
    if (at == std::string_view::npos)
        return false;
    std::size_t runEnd = at;
    while (runEnd > 0 && isSpace(text[runEnd - 1]))
        --runEnd;
    std::size_t runBegin = runEnd;
    while (runBegin > 0 && isNumberRunChar(text[runBegin - 1]))
        --runBegin;
    return readNumber(text.data() + runBegin, text.data() + runEnd, value) > 0;
}

// The sample for a data value: clamped, rounded to whole millivolts, in screen units of
// mvPerDiv and within 16 bits.
std::int16_t sampleOf(double value, std::int32_t mvPerDiv) {
    const double mv =
        std::round(std::clamp(value, -CsvParser::kMaxMillivolts, CsvParser::kMaxMillivolts));
    const std::int32_t raw = millivoltsToRaw(mv, mvPerDiv);
    return static_cast<std::int16_t>(std::clamp<std::int32_t>(
        raw, std::numeric_limits<std::int16_t>::min(), std::numeric_limits<std::int16_t>::max()));
}

// The common case of a data value: an optional minus and up to nine digits, with nothing after
// them that would continue a number. Same result as the general reader, without its cost.
bool readPlainInteger(const char* p, const char* end, double& value) {
    bool negative = false;
    if (p < end && *p == '-') {
        negative = true;
        ++p;
    }
    const char* const digits = p;
    std::int32_t n = 0;
    while (p < end && *p >= '0' && *p <= '9' && p - digits < 9)
        n = n * 10 + (*p++ - '0');
    if (p == digits)
        return false;
    if (p < end) {
        const char c = *p;
        if ((c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == 'x' || c == 'X')
            return false;
    }
    value = negative ? -static_cast<double>(n) : static_cast<double>(n);
    return true;
}

}  // namespace

bool CsvParser::fail(const wchar_t* message) {
    failed_ = true;
    message_ = message;
    pending_.clear();
    pending_.shrink_to_fit();
    samples_.clear();
    samples_.shrink_to_fit();
    return false;
}

bool CsvParser::feed(const char* data, std::size_t size) {
    if (failed_)
        return false;
    if (size == 0)
        return true;
    sawBytes_ = true;
    const char* p = data;
    const char* const end = data + size;
    if (!pending_.empty()) {
        const auto* lf = static_cast<const char*>(std::memchr(p, '\n', size));
        const std::size_t take = static_cast<std::size_t>((lf ? lf : end) - p);
        if (pending_.size() + take > kMaxLineBytes)
            return fail(kLoadLineTooLong);
        pending_.append(p, take);
        if (!lf)
            return true;
        if (!line(pending_.data(), pending_.data() + pending_.size()))
            return false;
        pending_.clear();
        p = lf + 1;
    }
    while (p < end) {
        const auto* lf =
            static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
        if (!lf) {
            if (static_cast<std::size_t>(end - p) > kMaxLineBytes)
                return fail(kLoadLineTooLong);
            pending_.assign(p, end);
            break;
        }
        if (!line(p, lf))
            return false;
        p = lf + 1;
    }
    return true;
}

bool CsvParser::line(const char* begin, const char* end) {
    if (static_cast<std::size_t>(end - begin) > kMaxLineBytes)
        return fail(kLoadLineTooLong);
    if (end > begin && end[-1] == '\r')
        --end;
    if (firstLine_) {
        firstLine_ = false;
        if (end - begin > 2 && std::string_view(begin, 3) == kBom)
            begin += 3;
    }
    if (begin == end)
        return true;
    if (*begin == '#') {
        headerLine(begin, end);
        return true;
    }
    if (haveColumns_)
        return dataRow(begin, end);
    if (!haveInterval_ || !haveRange_)
        return true;
    return columnHeader(begin, end);
}

void CsvParser::headerLine(const char* begin, const char* end) {
    const std::string_view text(begin, static_cast<std::size_t>(end - begin));
    if (!haveInterval_ && text.size() > 2 && text.find(kIntervalKey) != std::string_view::npos) {
        double value = 0;
        // A line naming the interval is not looked at for the range, read or not. An infinite
        // interval has no time axis, so it counts as not read.
        if (numberBeforeKey(text, kIntervalKey, value) && value > 0 && std::isfinite(value)) {
            sampleIntervalUs_ = value;
            haveInterval_ = true;
        }
        return;
    }
    if (!haveRange_ && text.size() >= 6 && text.find(kRangeKey) != std::string_view::npos) {
        double value = 0;
        // Rounded to whole millivolts; a value beyond 32 bits has no range and is not read.
        if (numberBeforeKey(text, kRangeKey, value) && value > 0 &&
            value + 0.5 < static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
            mvPerDiv_ = static_cast<std::int32_t>(value + 0.5);
            haveRange_ = true;
        }
    }
}

bool CsvParser::columnHeader(const char* begin, const char* end) {
    const std::string_view text(begin, static_cast<std::size_t>(end - begin));
    const std::size_t comma = text.rfind(',');
    if (comma == std::string_view::npos)
        return fail(kLoadBadColumnHeader);
    std::string_view name = text.substr(comma + 1);
    while (!name.empty() && isSpace(name.back()))
        name.remove_suffix(1);
    if (name.size() > 2 && name.ends_with(kValueSuffix))
        name.remove_suffix(kValueSuffix.size());
    if (name.empty())
        return fail(kLoadNoChannelName);
    channelName_ = utf8ToWide(name);
    haveColumns_ = true;
    return true;
}

bool CsvParser::dataRow(const char* begin, const char* end) {
    const auto size = static_cast<std::size_t>(end - begin);
    const auto* first = static_cast<const char*>(std::memchr(begin, ',', size));
    if (!first)
        return true;
    const auto* second = static_cast<const char*>(
        std::memchr(first + 1, ',', static_cast<std::size_t>(end - first - 1)));
    if (!second)
        return true;
    const char* const text = second + 1;
    double value = 0;
    if (!readPlainInteger(text, end, value)) {
        // Not a number, or not a value at all (a NaN has no millivolts): the row is skipped.
        if (readNumber(text, end, value) == 0 || std::isnan(value))
            return true;
    }
    if (samples_.size() >= kMaxSamples)
        return fail(kLoadTooManySamples);
    samples_.push_back(sampleOf(value, mvPerDiv_));
    return true;
}

bool CsvParser::finish(PlaybackFile& out) {
    if (failed_)
        return false;
    if (!pending_.empty()) {
        if (!line(pending_.data(), pending_.data() + pending_.size()))
            return false;
        pending_.clear();
    }
    if (!sawBytes_ || !haveInterval_)
        return fail(kLoadNoInterval);
    if (!haveRange_)
        return fail(kLoadNoRange);
    if (!haveColumns_)
        return fail(kLoadNoColumnHeader);
    if (samples_.empty())
        return fail(kLoadNoData);
    out.channelName = std::move(channelName_);
    out.sampleIntervalUs = sampleIntervalUs_;
    out.mvPerDiv = mvPerDiv_;
    out.samples = std::move(samples_);
    out.windowOffset = 0;
    out.windowWidth = std::clamp<std::int32_t>(out.sampleCount(), 1, PlaybackFile::kDefaultWindow);
    return true;
}

}  // namespace zivra
