// Streaming waveform chunks must not allocate once the session's buffers have grown to size.
// This binary replaces the global allocation functions to count allocations made by the test's
// own thread while ingesting.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

// The replacements below pair malloc with free on purpose.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

#include "SessionHarness.h"

namespace {
thread_local bool tCounting = false;
std::atomic<long> gAllocations{0};
}  // namespace

void* operator new(std::size_t size) {
    if (tCounting)
        gAllocations++;
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    return operator new(size);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}

namespace zivra::test {
namespace {

class CountAllocations {
  public:
    CountAllocations() {
        gAllocations = 0;
        tCounting = true;
    }
    ~CountAllocations() { tCounting = false; }
    long count() const { return gAllocations.load(); }
};

TEST(IngestAllocation, CounterSeesTheTestThreadsAllocations) {
    CountAllocations counter;
    auto probe = std::make_unique<std::string>(100, 'x');
    EXPECT_EQ(counter.count(), 2);  // the string object and its heap buffer
}

TEST(IngestAllocation, DataChunksAndFrameEndsAllocateNothingOnceWarm) {
    for (const int channels : {1, 2, 4}) {
        auto transport = std::make_shared<FakeTransport>();
        auto session =
            std::make_shared<DeviceSession>(DeviceKey{L"usb", L"alloc"}, transport, fastTiming());
        session->setOpenLink([t = transport.get()] { return t->open(); });
        std::atomic<int> frames{0};
        // Small captures stay inside std::function's own storage when the session copies it.
        session->setOnData([counter = &frames](DeviceSession&) { counter->fetch_add(1); });
        session->startIdentify();
        ASSERT_TRUE(transport->waitForWrites(1, 10s));
        const std::string identity = R"({"A":3,"I":1,"CHAMOUNT":)" + std::to_string(channels) + "}";
        session->onBytes(identity.data(), identity.size());
        for (int i = 0; i < channels; ++i) {
            const std::string type = R"({"M":4,"P":27,"ChType":1,"S":)" + std::to_string(i) + "}";
            const std::string cal =
                R"({"M":4,"P":36,"VAcc":500,"Zero":2048,"S":)" + std::to_string(i) + "}";
            session->onBytes(type.data(), type.size());
            session->onBytes(cal.data(), cal.size());
        }
        ASSERT_EQ(session->activeChannelCount(), channels);

        // A frame of 600 points per channel in chunks of 2 250 bytes (3 000 base64 characters),
        // delivered in 4 096-byte reads as the serial reader does.
        std::vector<std::uint16_t> codes(1500);
        for (std::size_t i = 0; i < codes.size(); ++i)
            codes[i] = static_cast<std::uint16_t>((i * 37) % 4096);
        std::string stream;
        for (int c = 0; c < channels; ++c)
            stream += dataChunk(codes);
        stream += R"({"D":""})";
        const auto feed = [&] {
            for (std::size_t pos = 0; pos < stream.size(); pos += 4096) {
                session->onBytes(stream.data() + pos,
                                 std::min<std::size_t>(4096, stream.size() - pos));
            }
        };
        for (int i = 0; i < 5; ++i)
            feed();  // buffers reach their working size

        long allocations = 0;
        {
            CountAllocations counter;
            for (int i = 0; i < 50; ++i)
                feed();
            allocations = counter.count();
        }
        EXPECT_EQ(allocations, 0) << channels << " channels";
        EXPECT_EQ(session->statistics().frames, 55) << channels << " channels";
        EXPECT_GE(frames.load(), 55);
        EXPECT_EQ(session->statistics().badChunks, 0);
        session->stop();
        EXPECT_TRUE(session->waitStopped(5000));
    }
}

}  // namespace
}  // namespace zivra::test
