// The waveform hot path measured against memcpy of the same bytes, in one run:
//   memcpy       - copying the chunk's bytes: the physical reference
//   decodeChunk  - base64 text to codes dealt into the channels' rings
//   ingest       - bytes into the session: framing, dispatch, decoding into the rings
// After the run the ratios of the byte rates are printed.

#include <benchmark/benchmark.h>

#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "common/Base64.h"
#include "engine/SampleRing.h"
#include "link/ChunkDecoder.h"
#include "link/DeviceSession.h"
#include "link/TransportLink.h"

namespace {

using namespace zivra;

// Packed data is 4 base64 characters per 3 bytes, and 3 bytes per 2 codes.
constexpr std::size_t kChunkChars = 3000;  // 2 250 bytes, 1 500 codes

// Base64 text of a realistic chunk: smooth signals with some noise, packed two codes per 3 bytes.
std::string makePayload() {
    std::mt19937 rng(5);
    std::string bytes;
    // Stops at 3000 / 4 × 3 = 2250 bytes, that is 750 groups. Encoded, they give exactly 3000
    // characters with no padding.
    for (std::size_t g = 0; bytes.size() < kChunkChars / 4 * 3; ++g) {
        // About 2048 ± 800 plus noise of 0..15, masked to 12 bits.
        const auto c0 = static_cast<unsigned>(2048 + 800 * std::sin(g * 0.05) + rng() % 16) & 0xFFF;
        // A square wave: 15 of every 50 groups at 2848, the rest at 1248.
        const auto c1 = static_cast<unsigned>(g % 50 < 15 ? 2848 : 1248) & 0xFFF;
        // Low 8 bits of c0, then c0's top nibble in the low half of the middle byte. c1's low
        // nibble goes in its high half, and c1's top 8 bits fill the last byte. The fuzz test
        // checks this unpacking.
        bytes.push_back(static_cast<char>(c0 & 0xFF));
        bytes.push_back(static_cast<char>(((c1 & 0x0F) << 4) | (c0 >> 8)));
        bytes.push_back(static_cast<char>(c1 >> 4));
    }
    return base64Encode(bytes);
}

const std::string& payload() {
    static const std::string p = makePayload();
    return p;
}

const std::string& chunkMessage() {
    // The payload wrapped as the {"D":"..."} message. All three benchmarks count this message's
    // size as bytes processed.
    static const std::string m = R"({"D":")" + payload() + R"("})";
    return m;
}

void BM_memcpy(benchmark::State& state) {
    const std::string& src = chunkMessage();
    std::vector<char> dst(src.size());
    for (auto _ : state) {
        // Copies the whole message. This is the physical reference the other rates are divided by.
        std::memcpy(dst.data(), src.data(), src.size());
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * src.size()));
}

void BM_decodeChunk(benchmark::State& state) {
    // Arg 2 or 4. Codes are dealt round-robin: with 2 channels, even codes go to plane 0 and odd
    // codes to plane 1.
    const int channels = static_cast<int>(state.range(0));
    std::vector<SampleRing> rings(static_cast<std::size_t>(channels));
    for (auto& r : rings) {
        // Rings are set up once, outside the timed loop.
        r.setLength(600);
        r.setScale(0.25, 2048);
    }
    ChunkDecoder::Planes planes;
    // Decoding sees only the base64 text. The byte rate still uses the full message size, so it
    // stays comparable with memcpy and ingest.
    const std::string& text = payload();
    for (auto _ : state) {
        if (!ChunkDecoder::decode(text, channels, planes))
            state.SkipWithError("decode failed");
        for (int c = 0; c < channels; ++c) {
            // Each plane goes to its own ring, with that plane's own count.
            rings[static_cast<std::size_t>(c)].append(planes.plane(c),
                                                      planes.counts[static_cast<std::size_t>(c)]);
        }
        benchmark::DoNotOptimize(rings.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * chunkMessage().size()));
}

// Accepts every send and reports itself open and not LAN, so the session runs with no device
// attached.
class NullLink : public TransportLink {
  public:
    bool send(const std::string&) override { return true; }
    bool isOpen() const override { return true; }
    bool isLan() const override { return false; }
};

void BM_ingest(benchmark::State& state) {
    const int channels = static_cast<int>(state.range(0));
    auto session =
        std::make_shared<DeviceSession>(DeviceKey{L"usb", L"bench"}, std::make_shared<NullLink>());
    session->setOpenLink([] { return true; });
    session->startIdentify();
    const auto feed = [&](const std::string& text) { session->onBytes(text.data(), text.size()); };
    // Set-up messages go through the same onBytes path as the chunks. Without them, no channels
    // would be active to receive chunk data.
    feed(R"({"A":3,"I":1,"CHAMOUNT":)" + std::to_string(channels) + "}");
    for (int i = 0; i < channels; ++i) {
        feed(R"({"M":4,"P":27,"ChType":1,"S":)" + std::to_string(i) + "}");
        feed(R"({"M":4,"P":36,"VAcc":500,"Zero":2048,"S":)" + std::to_string(i) + "}");
    }
    // Checks that the set-up gave exactly the requested channel count before timing starts.
    if (session->activeChannelCount() != channels)
        state.SkipWithError("channels not set up");
    const std::string& message = chunkMessage();
    // One whole chunk message per iteration, including framing and dispatch.
    for (auto _ : state)
        feed(message);
    // Any rejected chunk marks the run as errored after the loop.
    if (session->statistics().badChunks != 0)
        state.SkipWithError("chunks rejected");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * message.size()));
    // Stops the session and waits up to 1000 for it to finish stopping.
    session->stop();
    session->waitStopped(1000);
}

BENCHMARK(BM_memcpy);
BENCHMARK(BM_decodeChunk)->Arg(2)->Arg(4);
BENCHMARK(BM_ingest)->Arg(2)->Arg(4);

// Prints as usual and keeps each benchmark's byte rate for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            const auto it = run.counters.find("bytes_per_second");
            // Only per-iteration runs with the bytes_per_second counter that SetBytesProcessed
            // produces are kept. They are keyed like "BM_ingest/2".
            if (it != run.counters.end() && run.run_type == Run::RT_Iteration)
                rates[run.benchmark_name()] = it->second;
        }
    }
    std::map<std::string, double> rates;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // operator[] yields 0 when memcpy did not report, and the early return then skips the ratios.
    const auto memcpyRate = reporter.rates["BM_memcpy"];
    if (memcpyRate <= 0)
        return 0;
    std::cout << "\nByte rate relative to memcpy (" << kChunkChars
              << " base64 characters per chunk):\n";
    for (const auto& [name, rate] : reporter.rates) {
        if (name == "BM_memcpy")
            continue;
        // Example: 2 GB/s against memcpy at 20 GB/s prints 10 %.
        std::cout << "  " << name << ": " << 100.0 * rate / memcpyRate << " %\n";
    }
    return 0;
}
