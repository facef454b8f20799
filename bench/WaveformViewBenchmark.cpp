// Runs on the benchmark's main thread.
//
// One frame of the waveform view's model (snapshots, frame, scene and the paint's reports) for
// 8 channels of 600 points and a 1024-point XY cloud, against memcpy of the same sample bytes.
// After the run the frame time is printed as a share of the 33 ms repaint period (the budget is
// 2 %) and as a multiple of the memcpy.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "display/TextMeasurer.h"
#include "display/WaveformModel.h"
#include "engine/ChannelListProvider.h"
#include "engine/ChannelSnapshotSource.h"

namespace {

using namespace zivra;

constexpr int kChannels = 8;
constexpr int kPoints = 600;
constexpr int kXyPoints = 1024;
// The XY cloud counts twice, for X and Y: (8 × 600 + 2 × 1024) × 2 = 13 696 bytes.
constexpr std::size_t kSampleBytes = (kChannels * kPoints + 2 * kXyPoints) * sizeof(std::int16_t);

class Device : public ChannelSnapshotSource {
  public:
    std::vector<ChannelModel> channels;
    // Returns a copy of the channels on every snapshot, so each frame includes that copy.
    std::vector<ChannelModel> channelSnapshot() const override { return channels; }
};

class VirtualSet : public ChannelListProvider {
  public:
    std::vector<ChannelModel> channels;
    std::vector<ChannelModel> channelList() const override { return channels; }
};

// Fixed 7 units per character and 16 high, so layout work does not depend on any real font.
class Measurer : public TextMeasurer {
  public:
    TextExtent measure(std::uint8_t, std::wstring_view text, float, float) override {
        return {7.0f * static_cast<float>(text.size()), 16.0f};
    }
};

struct Frame {
    // Held by shared_ptr because ViewSource takes the device that way.
    std::shared_ptr<Device> device = std::make_shared<Device>();
    VirtualSet set;
    WaveformModel model;
    Measurer measurer;

    Frame() {
        std::vector<DisplayChannel> list;
        for (int c = 0; c < kChannels; ++c) {
            ChannelModel ch;
            ch.name = L"CH" + std::to_wstring(c + 1);
            ch.mvPerDiv = 1000;
            ch.sampleIntervalUs = 20.0;
            for (int i = 0; i < kPoints; ++i)
                ch.samples.push_back(static_cast<std::int16_t>(
                    std::lround(-60.0 * std::sin(2.0 * std::numbers::pi * i / (100.0 + 20 * c)))));
            device->channels.push_back(std::move(ch));
            list.push_back({0, c, 60 + 40 * c});
        }
        ChannelModel xy;
        xy.name = L"XY1";
        xy.mvPerDiv = 1000;
        for (int i = 0; i < kXyPoints; ++i) {
            const double a = 2.0 * std::numbers::pi * i / kXyPoints;
            // A 3:2 Lissajous figure of amplitude 120.
            xy.samples.push_back(static_cast<std::int16_t>(std::lround(120.0 * std::cos(3 * a))));
            xy.samplesY.push_back(static_cast<std::int16_t>(std::lround(120.0 * std::sin(2 * a))));
        }
        set.channels.push_back(std::move(xy));
        list.push_back({1, 0, 200});
        model.setSources({ViewSource{7, device, nullptr}, ViewSource{0, {}, &set}}, list);
        // 7 matches the id given to the device's ViewSource above.
        model.setCurrentSource(7);
        model.setCursorMode(1);
        // Only channel 0 gets an upper limit, switched on at 1000. The other seven keep default
        // entries.
        LevelLimitChannel l;
        l.upperOn = true;
        l.upper = 1000;
        std::vector<LevelLimitChannel> limits(kChannels);
        limits[0] = l;
        model.setLevelLimits(limits);
        // The card callback passes its data to DoNotOptimize, so the cards cannot be optimized
        // away. The level-hit callback does nothing.
        model.setCallbacks(
            {.onCursorCards =
                 [](const std::vector<MeasureCard>& c) { benchmark::DoNotOptimize(c.data()); },
             .onLevelHitsChanged = [](const std::vector<LevelLimitChannel>&) {}});
    }
};

void BM_memcpy(benchmark::State& state) {
    // The source is filled with 1s so memcpy copies real bytes.
    std::vector<char> src(kSampleBytes, 1);
    std::vector<char> dst(kSampleBytes);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), src.size());
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
}

void BM_waveformFrame(benchmark::State& state) {
    Frame f;
    const RectF client{0.0f, 0.0f, 1200.0f, 640.0f};
    std::uint64_t now = 0;
    for (auto _ : state) {
        // The timestamp advances 33 per frame, matching the 33 ms repaint period main reports
        // against.
        const DrawList& list = f.model.paint(client, now += 33, f.measurer);
        // afterPaint follows every paint, so each iteration is one complete frame.
        f.model.afterPaint();
        benchmark::DoNotOptimize(list.items().data());
    }
}

BENCHMARK(BM_memcpy);
BENCHMARK(BM_waveformFrame);

// Prints as usual and keeps each benchmark's time per iteration in nanoseconds.
class TimeReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            // Converts to nanoseconds: time in the run's unit × 1e9 / that unit's multiplier.
            // Example: 1.5 us × 1e9 / 1e6 = 1500 ns.
            if (run.run_type == Run::RT_Iteration && run.iterations > 0)
                ns[run.benchmark_name()] =
                    run.GetAdjustedRealTime() *
                    benchmark::GetTimeUnitMultiplier(benchmark::kNanosecond) /
                    benchmark::GetTimeUnitMultiplier(run.time_unit);
        }
    }
    std::map<std::string, double> ns;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    TimeReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // operator[] gives 0 for a benchmark that did not report, and the check below then skips the
    // printout.
    const double frame = reporter.ns["BM_waveformFrame"];
    const double copy = reporter.ns["BM_memcpy"];
    if (frame <= 0 || copy <= 0)
        return 0;
    // frame / 33e6 is the share of a 33 ms period in nanoseconds. Example: 400 000 ns → about 1.21
    // %.
    std::cout << "\nWaveform view model, one frame of " << kChannels << " x " << kPoints
              << " points + " << kXyPoints << " XY points (" << kSampleBytes << " sample bytes):\n"
              << "  " << frame / 1000.0 << " us = " << 100.0 * frame / 33e6
              << " % of a 33 ms frame (budget 2 %)\n"
              << "  " << frame / copy << " x memcpy of the same bytes (" << copy << " ns)\n";
    return 0;
}
