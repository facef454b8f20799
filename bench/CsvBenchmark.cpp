// CSV recording, loading and browsing measured against their physical references, in one run:
//   readFile      - reading the 2 000 000-row record file into memory
//   load          - CsvLoader on the same file (Python's csv module is timed on it as well)
//   minmaxPass    - one plain min/max pass over 2 000 000 samples
//   decimate      - decimateMinMax of the same samples into 600 buckets
//   browseStep    - one arrow-key move or zoom of a 2 000 000-sample playback, then the
//                   channel record of the new window
//   appendFrame   - one 600-sample frame formatted and written to a file
// After the run the ratios are printed.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "capture/CsvLoader.h"
#include "capture/CsvRecorder.h"
#include "capture/FileSystem.h"
#include "capture/Playback.h"
#include "capture/PlaybackNavigator.h"
#include "capture/Recording.h"
#include "common/TextConv.h"

#ifndef ZIVRA_CSV_RATE_SCRIPT
// Path of the script that pythonRowsPerSecond hands to python3. The #ifndef lets a build define
// another path, and this value is only the default.
#define ZIVRA_CSV_RATE_SCRIPT "bench/csv_rate.py"
#endif

namespace {

using namespace zivra;

// Rows in the record file and samples in twoMillionSamples. Every row-rate counter uses it as the
// rows per iteration, except BM_appendFrame, which uses kFrame.
constexpr std::int64_t kRows = 2000000;
// Samples per frame. Frames of this size make 3333 full frames (1 999 800 rows) plus a last frame
// of 200 rows, which is why the writers trim to kRows.
constexpr std::int32_t kFrame = 600;

// The function-local static runs the lambda once. Every caller (recordFile, BM_appendFrame and the
// cleanup in main) gets the same folder. The random suffix keeps concurrent runs from sharing it.
std::filesystem::path benchFolder() {
    static const std::filesystem::path folder = [] {
        auto p = std::filesystem::temp_directory_path() /
                 ("zivra-csv-bench-" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(p);
        return p;
    }();
    return folder;
}

// A frame of a noisy sine, as an instrument sends it.
std::vector<std::int16_t> frameOf(std::int64_t first, std::mt19937& rng) {
    std::vector<std::int16_t> frame(kFrame);
    for (std::int32_t i = 0; i < kFrame; ++i) {
        // The phase comes from the absolute index first + i. Consecutive frames therefore continue
        // one sine without a jump at each frame boundary.
        const double phase = static_cast<double>(first + i) * 0.013;
        // Rounded sine of amplitude 120 plus the noise term rng() % 7 - 3.
        frame[static_cast<std::size_t>(i)] =
            static_cast<std::int16_t>(std::lround(120 * std::sin(phase)) + rng() % 7 - 3);
    }
    return frame;
}

// The 2 000 000-row file, written once by the recorder itself.
const std::wstring& recordFile() {
    // Written by the recorder on the first call only. BM_readFile, BM_load and main's Python
    // comparison all read this same file.
    static const std::wstring path = [] {
        const std::wstring p = utf8ToWide((benchFolder() / "two-million.csv").string());
        CsvRecorder recorder;
        // Header arguments, in the order the fuzz round trip also uses: title, then a flag, sample
        // interval 20.0, channel CH1 and 1000 mV/div. The 1000 matches the value passed to
        // appendFrame below.
        recorder.open(p, Recording::headerLines(L"bench", 1, 20.0, L"CH1", 1000),
                      Recording::valueColumn(L"CH1"), 20.0);
        // A fixed seed makes the file identical on every run. It is a different seed from
        // twoMillionSamples (12), so the in-memory samples are not the file's noise.
        std::mt19937 rng(11);
        for (std::int64_t row = 0; row < kRows; row += kFrame) {
            std::vector<std::int16_t> frame = frameOf(row, rng);
            // Trims the last frame: at row 1 999 800 the min gives 200. The file therefore holds
            // exactly kRows rows, the count BM_load checks.
            frame.resize(static_cast<std::size_t>(std::min<std::int64_t>(kFrame, kRows - row)));
            recorder.appendFrame(frame, 1000);
        }
        // Closing inside the one-time initializer means any later reader opens a finished file.
        recorder.close();
        return p;
    }();
    return path;
}

const std::vector<std::int16_t>& twoMillionSamples() {
    // Same generator, built once in memory. Whole frames are appended, so 3334 frames give 2 000
    // 400 samples before the resize.
    static const std::vector<std::int16_t> samples = [] {
        std::vector<std::int16_t> s;
        s.reserve(kRows);
        std::mt19937 rng(12);
        for (std::int64_t row = 0; row < kRows; row += kFrame) {
            const auto f = frameOf(row, rng);
            s.insert(s.end(), f.begin(), f.end());
        }
        // Cuts the 2 000 400 generated samples down to exactly kRows.
        s.resize(kRows);
        return s;
    }();
    return samples;
}

void setRowRate(benchmark::State& state, std::int64_t rowsPerIteration) {
    // kIsIterationInvariantRate multiplies the value by the iteration count and divides by elapsed
    // time, giving rows per second. RatioReporter looks this counter up by the name
    // "rows_per_second".
    state.counters["rows_per_second"] = benchmark::Counter(
        static_cast<double>(rowsPerIteration), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_readFile(benchmark::State& state) {
    const std::wstring& path = recordFile();
    // The buffer is sized once outside the timed loop, so allocation is not measured. file_size
    // takes a narrow path, hence wideToUtf8.
    std::vector<char> bytes(static_cast<std::size_t>(std::filesystem::file_size(wideToUtf8(path))));
    for (auto _ : state) {
        std::FILE* f = FileSystem::openRead(path);
        const std::size_t n = std::fread(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        // A short read marks the run as errored. RatioReporter then skips it, so no read rate
        // reaches the ratios.
        if (n != bytes.size())
            state.SkipWithError("short read");
        benchmark::DoNotOptimize(bytes.data());
        // Makes the buffer's contents observable, so the read cannot be treated as dead.
        benchmark::ClobberMemory();
    }
    setRowRate(state, kRows);
}

void BM_load(benchmark::State& state) {
    const std::wstring& path = recordFile();
    for (auto _ : state) {
        // A fresh PlaybackFile each iteration, so the timing includes filling it from scratch.
        PlaybackFile file;
        std::wstring message;
        // Besides the return value, the sample count must equal kRows. A load that stops early is
        // therefore reported as failed.
        if (!CsvLoader::load(path, file, message) || file.sampleCount() != kRows)
            state.SkipWithError("load failed");
        benchmark::DoNotOptimize(file.samples.data());
    }
    setRowRate(state, kRows);
}

void BM_minmaxPass(benchmark::State& state) {
    const auto& s = twoMillionSamples();
    for (auto _ : state) {
        // Starting from s[0] needs no sentinel value; s always has kRows elements.
        std::int16_t mn = s[0];
        std::int16_t mx = s[0];
        for (const std::int16_t v : s) {
            mn = std::min(mn, v);
            mx = std::max(mx, v);
        }
        benchmark::DoNotOptimize(mn);
        benchmark::DoNotOptimize(mx);
    }
    setRowRate(state, kRows);
}

void BM_decimate(benchmark::State& state) {
    const auto& s = twoMillionSamples();
    for (auto _ : state) {
        // The whole 0..kRows range into 600 buckets, about 3333 samples per bucket. Its time is
        // compared with BM_minmaxPass in main.
        auto points = decimateMinMax(s, 0, kRows, 600);
        benchmark::DoNotOptimize(points.data());
    }
    setRowRate(state, kRows);
}

// Arg: the window width. Each step moves right by the press step and starts over at the end;
// the zoom variant alternates zooming in and out.
void BM_browseStep(benchmark::State& state) {
    PlaybackFile file;
    file.channelName = L"CH1";
    file.sampleIntervalUs = 20;
    file.mvPerDiv = 1000;
    // Copies all 2 000 000 samples into the playback file before timing starts, so the copy is not
    // measured.
    file.samples = twoMillionSamples();
    file.windowWidth = static_cast<std::int32_t>(state.range(0));
    for (auto _ : state) {
        // When move returns false, the offset goes back to 0. The walk then starts over instead of
        // stalling at the end.
        if (!PlaybackNavigator::move(file, PlaybackNavigator::pressStep(file)))
            file.windowOffset = 0;
        // Each timed step includes building the channel record for the new window, not just moving
        // it.
        auto channel = playbackChannel(file);
        benchmark::DoNotOptimize(channel.samples.data());
    }
}

void BM_zoomStep(benchmark::State& state) {
    PlaybackFile file;
    file.samples = twoMillionSamples();
    // A window of 1 000 000 samples over 500 000..1 500 000, leaving room to zoom both ways.
    file.windowWidth = kRows / 2;
    file.windowOffset = kRows / 4;
    // Starts false, so the first step zooms out, the second zooms in, and so on.
    bool in = false;
    for (auto _ : state) {
        PlaybackNavigator::zoom(file, in);
        in = !in;
        auto channel = playbackChannel(file);
        benchmark::DoNotOptimize(channel.samples.data());
    }
}

void BM_appendFrame(benchmark::State& state) {
    const std::wstring path = utf8ToWide((benchFolder() / "append.csv").string());
    std::mt19937 rng(13);
    const std::vector<std::int16_t> frame = frameOf(0, rng);
    CsvRecorder recorder;
    const auto reopen = [&] {
        return recorder.open(path, Recording::headerLines(L"bench", 1, 20.0, L"CH1", 1000),
                             Recording::valueColumn(L"CH1"), 20.0);
    };
    // If the first open fails, the run is marked errored and is left out of the ratios.
    if (!reopen())
        state.SkipWithError("cannot create the file");
    std::int64_t frames = 0;
    for (auto _ : state) {
        if (recorder.appendFrame(frame, 1000) != CsvRecorder::Append::Written)
            state.SkipWithError("write failed");
        // Start a new file now and then so the benchmark does not fill the disk.
        if (++frames % 2000 == 0) {
            // Reopening starts a new file outside the timed region. Each file holds 2000 frames,
            // that is 1 200 000 rows.
            state.PauseTiming();
            reopen();
            state.ResumeTiming();
        }
    }
    recorder.close();
    // Rows per iteration is kFrame, because one iteration appends one 600-row frame.
    setRowRate(state, kFrame);
}

BENCHMARK(BM_readFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_load)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_minmaxPass)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_decimate)->Unit(benchmark::kMicrosecond);
// Window widths 600, 2400, 1 000 000 and 2 000 000. The last one covers the whole playback.
BENCHMARK(BM_browseStep)
    ->Arg(600)
    ->Arg(2400)
    ->Arg(kRows / 2)
    ->Arg(kRows)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_zoomStep)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_appendFrame)->Unit(benchmark::kMicrosecond);

// Prints as usual and keeps each benchmark's row rate and time per iteration.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            // With repetitions the median speaks for the benchmark; without, the one run.
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            // Drops aggregates other than the median (mean, stddev and the like) and any errored
            // run.
            if ((run.run_type != Run::RT_Iteration && !median) || run.error_occurred)
                continue;
            // For example "BM_browseStep/600". main tests the "BM_browseStep" prefix against these
            // names.
            const std::string name = run.run_name.function_name +
                                     (run.run_name.args.empty() ? "" : "/" + run.run_name.args);
            // Once a median is stored for a name, per-iteration runs reported after it can no
            // longer replace it.
            if (run.run_type == Run::RT_Iteration && medians.count(name))
                continue;
            if (median)
                medians.insert(name);
            const auto it = run.counters.find("rows_per_second");
            if (it != run.counters.end())
                rates[name] = it->second;
            // GetAdjustedRealTime is in run.time_unit, so times 1e6 over that unit's multiplier
            // gives microseconds. Example: 12.5 ms × 1e6 / 1e3 = 12 500 us.
            microseconds[name] =
                run.GetAdjustedRealTime() * 1e6 / benchmark::GetTimeUnitMultiplier(run.time_unit);
        }
    }
    // Only runs that carry rows_per_second have an entry here.
    std::map<std::string, double> rates;
    // Microseconds per iteration for every kept run, keyed like rates.
    std::map<std::string, double> microseconds;
    // Names whose median has been stored.
    std::set<std::string> medians;
};

// Python's csv module on the same file: rows per second, 0 when it cannot be run.
double pythonRowsPerSecond(const std::wstring& path) {
    // The script is expected to print the rate as its first output line.
    const std::string command =
        "python3 \"" ZIVRA_CSV_RATE_SCRIPT "\" \"" + wideToUtf8(path) + "\" 3";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return 0;
    char line[64] = {};
    // Reads only the first line, up to 63 characters.
    const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
    const int status = ::pclose(pipe);
    // No output or a non-zero exit status gives 0. strtod also gives 0 for text that is not a
    // number. main reads 0 as "could not be run".
    return read && status == 0 ? std::strtod(line, nullptr) : 0;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    // operator[] on these maps inserts 0 for names never reported. Missing or errored benchmarks
    // therefore read as 0, and the checks below skip their lines.
    auto& rate = reporter.rates;
    auto& us = reporter.microseconds;
    std::cout << "\nRatios (same run):\n";
    if (rate["BM_load"] > 0) {
        // Python is timed only after the benchmarks, on the same record file.
        const double python = pythonRowsPerSecond(recordFile());
        if (python > 0) {
            std::cout << "  load vs Python csv module:      " << rate["BM_load"] / python << " x  ("
                      << rate["BM_load"] / 1e6 << " vs " << python / 1e6
                      << " M rows/s; goal at least 20 x)\n";
        } else {
            std::cout << "  load vs Python csv module:      python3 could not be run\n";
        }
        if (rate["BM_readFile"] > 0) {
            // Example: load at 50 M rows/s against a read at 500 M rows/s prints 10 %.
            std::cout << "  load vs reading into memory:    "
                      << 100.0 * rate["BM_load"] / rate["BM_readFile"]
                      << " %  (goal at least 10 %)\n";
        }
    }
    if (us["BM_minmaxPass"] > 0 && us["BM_decimate"] > 0) {
        std::cout << "  decimate vs one min/max pass:   " << us["BM_decimate"] / us["BM_minmaxPass"]
                  << " x  (goal at most 1.5 x)\n";
    }
    // Takes the maximum over all four BM_browseStep widths and BM_zoomStep. It stays 0 if none of
    // them ran.
    double slowestBrowse = 0;
    for (const auto& [name, t] : us) {
        // rfind with position 0 is a prefix test.
        if (name.rfind("BM_browseStep", 0) == 0 || name == "BM_zoomStep")
            slowestBrowse = std::max(slowestBrowse, t);
    }
    std::cout << "  slowest browse step:            " << slowestBrowse
              << " us  (goal under 1000 us)\n";
    if (us["BM_appendFrame"] > 0) {
        // A 10 ms period is 10 000 us, so us / 100 is the percentage. Example: 25 us → 0.25 %.
        std::cout << "  append of a 600-sample frame:   " << us["BM_appendFrame"]
                  << " us = " << us["BM_appendFrame"] / 100.0
                  << " % of a 10 ms frame period  (goal under 1 %)\n";
    }
    std::error_code ec;
    // The error_code overload keeps a failed cleanup from throwing at exit. The folder holds both
    // CSV files.
    std::filesystem::remove_all(benchFolder(), ec);
    return 0;
}
