// The loader's memory stays bounded by the sample limit and the line limit, however long the
// file: this binary replaces the global allocation functions to follow the bytes the test's
// own thread holds while parsing. Test thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

// The replacements below pair malloc with free on purpose.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

#include "capture/CsvParser.h"

namespace {

// Every block carries its size in front, so frees can be counted.
constexpr std::size_t kHeader = alignof(std::max_align_t);
thread_local bool tCounting = false;
thread_local long long tLive = 0;
thread_local long long tPeak = 0;

void* allocate(std::size_t size) {
    auto* block = static_cast<unsigned char*>(std::malloc(size + kHeader));
    if (!block)
        throw std::bad_alloc();
    *reinterpret_cast<std::size_t*>(block) = size;
    if (tCounting) {
        tLive += static_cast<long long>(size);
        tPeak = std::max(tPeak, tLive);
    }
    return block + kHeader;
}

void release(void* p) noexcept {
    if (!p)
        return;
    auto* block = static_cast<unsigned char*>(p) - kHeader;
    if (tCounting)
        tLive -= static_cast<long long>(*reinterpret_cast<std::size_t*>(block));
    std::free(block);
}

}  // namespace

void* operator new(std::size_t size) {
    return allocate(size);
}
void* operator new[](std::size_t size) {
    return allocate(size);
}
void operator delete(void* p) noexcept {
    release(p);
}
void operator delete[](void* p) noexcept {
    release(p);
}
void operator delete(void* p, std::size_t) noexcept {
    release(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    release(p);
}

namespace zivra {
namespace {

constexpr long long kMiB = 1 << 20;

// Peak bytes held while parsing `pieces` blocks made by fill, fed 1 MiB at a time.
template <typename Fill>
long long peakWhileParsing(int pieces, Fill fill, std::wstring& message) {
    std::string block(1 << 20, '\0');
    CsvParser parser;
    PlaybackFile out;
    tLive = 0;
    tPeak = 0;
    tCounting = true;
    bool ok = true;
    for (int i = 0; ok && i < pieces; ++i) {
        fill(block, i);
        ok = parser.feed(block.data(), block.size());
    }
    if (ok)
        parser.finish(out);
    tCounting = false;
    message = parser.message();
    return tPeak;
}

TEST(LoaderMemory, AHugeFileNeverHoldsMoreThanTheSampleLimit) {
    // 120 MiB of rows: over 7 million, more than three times the limit.
    const std::string header = "# 1 us/\n# 1000 mV/div\nn,t,C\n";
    const std::string row = "1234567,24691.340,-120\r\n";  // 24 bytes
    std::wstring message;
    const long long peak = peakWhileParsing(
        120,
        [&](std::string& block, int i) {
            for (std::size_t at = 0; at < block.size(); at += row.size())
                block.replace(at, std::min(row.size(), block.size() - at), row, 0,
                              std::min(row.size(), block.size() - at));
            if (i == 0)
                block.replace(0, header.size(), header);
        },
        message);
    EXPECT_EQ(message, kLoadTooManySamples);
    // 2 000 000 samples of 2 bytes, one vector reallocation, the conversion table and a line.
    EXPECT_LE(peak, 8 * kMiB) << peak;
}

TEST(LoaderMemory, AnEndlessLineStopsAtTheLineLimit) {
    std::wstring message;
    const long long peak = peakWhileParsing(
        40, [](std::string& block, int) { block.assign(block.size(), '7'); }, message);
    EXPECT_EQ(message, kLoadLineTooLong);
    // The line buffer at the limit while its half-size predecessor is being copied.
    EXPECT_LE(peak, static_cast<long long>(CsvParser::kMaxLineBytes) * 3 / 2 + kMiB) << peak;
}

}  // namespace
}  // namespace zivra
