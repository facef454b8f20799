// The CSV loader on arbitrary files, fed whole and in pieces (the results must agree), and the
// round trip: whatever loads, written again by the recorder and loaded back, gives the same
// channel and range and the same samples within a millivolt of its range.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "capture/CsvParser.h"
#include "capture/CsvRecorder.h"
#include "capture/Recording.h"

namespace {

void check(bool ok) {
    if (!ok)
        std::abort();
}

struct Loaded {
    bool ok = false;
    std::wstring message;
    zivra::PlaybackFile file;
};

Loaded load(const char* data, std::size_t size, std::size_t piece) {
    Loaded out;
    zivra::CsvParser parser;
    bool fed = true;
    for (std::size_t at = 0; fed && at < size; at += piece)
        fed = parser.feed(data + at, std::min(piece, size - at));
    out.ok = fed && parser.finish(out.file);
    out.message = parser.message();
    return out;
}

class MemorySink : public zivra::RecordSink {
  public:
    explicit MemorySink(std::string& bytes) : bytes_(bytes) {}
    std::size_t write(const char* data, std::size_t size) override {
        bytes_.append(data, size);
        return size;
    }
    bool flush() override { return true; }
    bool truncate(std::uint64_t size) override {
        bytes_.resize(static_cast<std::size_t>(size));
        return true;
    }
    bool close() override { return true; }

  private:
    std::string& bytes_;
};

// The recorder writes the interval with three decimals.
constexpr double kSmallestKeptInterval = 0.0005;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto* text = reinterpret_cast<const char*>(data);
    const Loaded whole = load(text, size, size + 1);
    const Loaded split = load(text, size, size ? data[0] % 13 + 1 : 1);
    check(whole.ok == split.ok && whole.message == split.message && whole.file == split.file);
    if (!whole.ok) {
        check(!whole.message.empty());
        return 0;
    }
    const zivra::PlaybackFile& f = whole.file;
    check(!f.samples.empty() && f.samples.size() <= zivra::CsvParser::kMaxSamples);
    check(f.windowOffset == 0 && f.windowWidth >= 1 && f.windowWidth <= 600);
    check(f.sampleIntervalUs > 0 && std::isfinite(f.sampleIntervalUs) && f.mvPerDiv >= 1);
    if (f.sampleIntervalUs < kSmallestKeptInterval)
        return 0;

    std::string bytes;
    zivra::CsvRecorder recorder(
        [&bytes](const std::wstring&) { return std::make_unique<MemorySink>(bytes); });
    check(recorder.open(
        L"fuzz.csv",
        zivra::Recording::headerLines(L"fuzz", 0, f.sampleIntervalUs, f.channelName, f.mvPerDiv),
        zivra::Recording::valueColumn(f.channelName), f.sampleIntervalUs));
    check(recorder.appendFrame(f.samples, f.mvPerDiv) == zivra::CsvRecorder::Append::Written);
    check(recorder.close());

    const Loaded again = load(bytes.data(), bytes.size(), bytes.size() + 1);
    check(again.ok);
    check(again.file.channelName == f.channelName && again.file.mvPerDiv == f.mvPerDiv);
    check(again.file.samples.size() == f.samples.size());
    // One millivolt in screen units, plus the rounding to whole units.
    const double tolerance = 50.0 / f.mvPerDiv + 1.0;
    for (std::size_t i = 0; i < f.samples.size(); ++i)
        check(std::abs(again.file.samples[i] - f.samples[i]) <= tolerance);
    return 0;
}
