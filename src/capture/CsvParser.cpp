#include "capture/CsvParser.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
// Returns where the number ends, or nullptr when the text is not of that form.
inline const char* readPlainInteger(const char* p, const char* end, std::int32_t& value) {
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
        return nullptr;
    if (p < end) {
        const char c = *p;
        if ((c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == 'x' || c == 'X')
            return nullptr;
    }
    value = negative ? -n : n;
    return p;
}

// Where the text after the second comma of the line at p starts; nullptr when the line (up to
// its LF) has fewer than two commas or the end of the data comes first.
const char* afterSecondComma(const char* p, const char* end) {
#if defined(__SSE2__)
    // A typical row has both commas in its first 32 bytes: two compares of 16 bytes find them.
    if (end - p >= 32) {
        const __m128i comma = _mm_set1_epi8(',');
        const __m128i lf = _mm_set1_epi8('\n');
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
        std::uint32_t commas =
            static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(a, comma))) |
            static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(b, comma))) << 16;
        const std::uint32_t lineEnds =
            static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(a, lf))) |
            static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(b, lf))) << 16;
        if (lineEnds != 0)
            commas &= (lineEnds & (0u - lineEnds)) - 1;  // only commas before the first LF
        if (commas != 0 && (commas & (commas - 1)) != 0) {
            commas &= commas - 1;
            return p + std::countr_zero(commas) + 1;
        }
        if (lineEnds != 0)
            return nullptr;
    }
#endif
    for (int comma = 0; comma < 2; ++comma) {
        while (p < end && *p != ',' && *p != '\n')
            ++p;
        if (p == end || *p != ',')
            return nullptr;
        ++p;
    }
    return p;
}

}  // namespace

bool CsvParser::fail(const wchar_t* message) {
    failed_ = true;
    message_ = message;
    pending_.clear();
    pending_.shrink_to_fit();
    samples_.clear();
    samples_.shrink_to_fit();
    sampleCache_.clear();
    sampleCache_.shrink_to_fit();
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
        // Grown by hand so that its capacity stays within the line limit too.
        if (pending_.capacity() < pending_.size() + take) {
            pending_.reserve(
                std::min(kMaxLineBytes, std::max(pending_.size() + take, 2 * pending_.capacity())));
        }
        pending_.append(p, take);
        if (!lf)
            return true;
        if (!line(pending_.data(), pending_.data() + pending_.size()))
            return false;
        pending_.clear();
        p = lf + 1;
    }
    while (p < end) {
        if (haveColumns_) {
            const char* row = p;
            if (plainRow(p, end))
                continue;
            if (failed_)
                return false;
            p = row;
        }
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
        // Rounded to whole millivolts. A range that rounds to 0 mV/div (it could show nothing
        // and not be saved again) or lies beyond 32 bits is not read.
        if (numberBeforeKey(text, kRangeKey, value) && value + 0.5 >= 1.0 &&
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
    std::int32_t millivolts = 0;
    if (readPlainInteger(text, end, millivolts))
        return store(millivolts);
    double value = 0;
    // Not a number, or not a value at all (a NaN has no millivolts): the row is skipped.
    if (readNumber(text, end, value) == 0 || std::isnan(value))
        return true;
    if (samples_.size() >= kMaxSamples)
        return fail(kLoadTooManySamples);
    samples_.push_back(sampleOf(value, mvPerDiv_));
    return true;
}

bool CsvParser::store(std::int32_t millivolts) {
    if (samples_.size() >= kMaxSamples)
        return fail(kLoadTooManySamples);
    // Whole millivolts within 16 bits repeat a lot in long files: there each is converted once
    // per load. Short files do without the table.
    const auto slot = static_cast<std::uint32_t>(millivolts + kCachedMillivolts);
    if (slot >= 2 * kCachedMillivolts + 1 || samples_.size() < kRowsBeforeCache) {
        samples_.push_back(sampleOf(millivolts, mvPerDiv_));
        return true;
    }
    if (sampleCache_.empty())
        sampleCache_.assign(2 * kCachedMillivolts + 1, kNotCached);
    std::int32_t& cached = sampleCache_[slot];
    if (cached == kNotCached)
        cached = sampleOf(millivolts, mvPerDiv_);
    samples_.push_back(static_cast<std::int16_t>(cached));
    return true;
}

// A data row in the form the recorder writes ("index,time,millivolts" with an integer value),
// taken straight from the block: no search for the line end, no second pass over the row. On
// anything else it leaves the line to line(). True when it took the row; p then points past
// its LF.
bool CsvParser::plainRow(const char*& p, const char* end) {
    const char* q = p;
    if (q == end || *q == '#')
        return false;
    q = afterSecondComma(q, end);
    if (q == nullptr)
        return false;
    std::int32_t millivolts = 0;
    const char* r = readPlainInteger(q, end, millivolts);
    if (r == nullptr)
        return false;
    if (r < end && *r == '\r')
        ++r;
    if (r == end || *r != '\n')
        return false;
    p = r + 1;
    return store(millivolts);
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
