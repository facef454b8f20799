/*
 * Exercises SampleRing, which stores raw codes in a ring one slot longer than its frame and
 * renders the newest codes into frame, scaled and clamped. Codes arrive singly or in bursts. Tests
 * cover sizing with setLength, wrapping, partial renders that follow resetFill, the code-to-screen
 * conversion, and buffer reuse while streaming. Most tests build the ring with scale -1 and offset
 * 0, so rendered values equal the codes.
 */
#include "engine/SampleRing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <numeric>
#include <vector>

namespace zivra {
namespace {

using Samples = std::vector<std::int16_t>;

// scale -1 and offset 0 render every code as itself, which keeps expectations readable.
SampleRing identityRing(std::int32_t length) {
    SampleRing ring;
    ring.setLength(length);
    ring.setScale(-1.0, 0.0);
    return ring;
}

// Appends one code at a time, the reference against which the bulk append overload is compared.
void appendEach(SampleRing& ring, const Samples& codes) {
    for (std::int16_t c : codes)
        ring.append(c);
}

// Returns count consecutive codes starting at first; sequence(1, 3) gives {1, 2, 3}.
Samples sequence(std::int16_t first, std::size_t count) {
    Samples s(count);
    std::iota(s.begin(), s.end(), first);
    return s;
}

// Before setLength both buffers are empty, so every append and render has to do nothing rather
// than index into them.
TEST(SampleRing, StartsEmptyAndIgnoresEverythingUntilSized) {
    SampleRing ring;
    const std::int16_t codes[] = {1, 2, 3};
    ring.append(codes, 3);
    ring.append(std::int16_t{4});
    ring.render();
    ring.renderAll();
    EXPECT_TRUE(ring.codes.empty());
    EXPECT_TRUE(ring.frame.empty());
    EXPECT_EQ(ring.writeIndex, 0u);
    EXPECT_EQ(ring.filled, 0u);
    EXPECT_EQ(ring.frameLength, 0);
}

TEST(SampleRing, SetLengthSizesBothBuffersWithZeros) {
    SampleRing ring;
    ring.setLength(600);
    EXPECT_EQ(ring.frameLength, 600);
    // The code ring holds one slot more than the frame: 601 slots for a 600-sample frame.
    EXPECT_EQ(ring.codes, Samples(601, 0));
    EXPECT_EQ(ring.frame, Samples(600, 0));
    EXPECT_EQ(ring.writeIndex, 0u);
    EXPECT_EQ(ring.filled, 0u);
}

TEST(SampleRing, SetLengthOfZeroOrLessGivesAOneSampleFrame) {
    // Zero and negative lengths, large ones included, are raised to one sample, which gives a
    // two-slot code ring.
    for (std::int32_t n : {0, -1, -600}) {
        SampleRing ring;
        ring.setLength(n);
        EXPECT_EQ(ring.frameLength, 1) << "n = " << n;
        EXPECT_EQ(ring.codes.size(), 2u) << "n = " << n;
        EXPECT_EQ(ring.frame, Samples(1, 0)) << "n = " << n;
    }
}

TEST(SampleRing, SetLengthWithTheSameLengthKeepsEverything) {
    SampleRing ring = identityRing(4);
    appendEach(ring, {5, 6, 7});
    ring.render();
    const SampleRing before = ring;
    ring.setLength(4);
    EXPECT_EQ(ring, before);
}

TEST(SampleRing, SetLengthWithANewLengthClearsFrameUntilTheNextRender) {
    SampleRing ring = identityRing(4);
    appendEach(ring, {5, 6, 7, 8});
    ring.render();
    ASSERT_EQ(ring.frame, (Samples{5, 6, 7, 8}));

    // A new length drops the stored codes and the fill count, so the next render cannot mix codes
    // kept under the old length.
    ring.setLength(3);
    EXPECT_EQ(ring.frame, Samples(3, 0));
    EXPECT_EQ(ring.codes, Samples(4, 0));
    EXPECT_EQ(ring.writeIndex, 0u);
    EXPECT_EQ(ring.filled, 0u);
    EXPECT_EQ(ring.scale, -1.0) << "the scale survives a new length";
}

TEST(SampleRing, PartialFillRendersOnlyTheNewestPositions) {
    SampleRing ring = identityRing(600);
    appendEach(ring, Samples(600, 7));
    ring.render();
    // resetFill marks the 600 rendered codes as consumed, so the next render writes only the
    // positions of codes appended after it.
    ring.resetFill();
    ASSERT_EQ(ring.frame, Samples(600, 7));

    const Samples fresh = sequence(1000, 250);
    appendEach(ring, fresh);
    // 250 new codes in a 600-sample frame: 600 - 250 = 350 leading positions are not written.
    ring.render();

    EXPECT_EQ(Samples(ring.frame.begin(), ring.frame.begin() + 350), Samples(350, 7))
        << "the first 350 positions keep the previous frame";
    EXPECT_EQ(Samples(ring.frame.begin() + 350, ring.frame.end()), fresh)
        << "the last 250 positions hold the new codes, oldest first";
}

TEST(SampleRing, RollingRendersScrollInFromTheRight) {
    SampleRing ring = identityRing(5);
    appendEach(ring, {1, 2});
    ring.render();
    // Only two codes are filled, so the first three positions keep the zeros from setLength.
    EXPECT_EQ(ring.frame, (Samples{0, 0, 0, 1, 2}));
    appendEach(ring, {3, 4, 5, 6});
    ring.render();
    // There is no resetFill in between, so the fill covers all six codes and the frame shows the
    // newest five, 2 to 6.
    EXPECT_EQ(ring.frame, (Samples{2, 3, 4, 5, 6}));
}

TEST(SampleRing, WrapsAroundAndKeepsTheNewestCodes) {
    SampleRing ring = identityRing(4);  // five slots
    // Seven codes go into five slots: 6 and 7 overwrite slots 0 and 1, codes 1 and 2 are lost, and
    // the next write goes to slot 2.
    appendEach(ring, sequence(1, 7));
    EXPECT_EQ(ring.codes, (Samples{6, 7, 3, 4, 5}));
    EXPECT_EQ(ring.writeIndex, 2u);
    EXPECT_EQ(ring.filled, 5u) << "filled is capped at the number of slots";
    ring.render();
    // The frame takes the four codes written just before writeIndex, oldest first.
    EXPECT_EQ(ring.frame, (Samples{4, 5, 6, 7}));
}

// Bulk and single appends must leave identical rings, for bursts shorter and longer than
// the ring and starting at every write position.
TEST(SampleRing, BulkAppendMatchesSingleAppends) {
    // Tries every start position of the five-slot ring with bursts of 0, 1, 3, 5 (one full turn),
    // 6, and 13 codes (more than two turns).
    for (std::size_t start = 0; start < 5; ++start) {
        for (std::size_t count : {0u, 1u, 3u, 5u, 6u, 13u}) {
            SampleRing bulk = identityRing(4);
            appendEach(bulk, sequence(-50, start));
            SampleRing single = bulk;

            const Samples burst = sequence(100, count);
            bulk.append(burst.data(), burst.size());
            appendEach(single, burst);
            EXPECT_EQ(bulk, single) << "start " << start << ", count " << count;
        }
    }
}

TEST(SampleRing, AppendOfNothingChangesNothing) {
    SampleRing ring = identityRing(4);
    appendEach(ring, {1, 2});
    const SampleRing before = ring;
    // A null pointer with a nonzero count and a zero count with a valid pointer must both leave
    // the ring unchanged.
    ring.append(nullptr, 3);
    const std::int16_t one = 9;
    ring.append(&one, 0);
    EXPECT_EQ(ring, before);
}

TEST(SampleRing, StreamingNeverReallocates) {
    SampleRing ring = identityRing(600);
    const std::int16_t* codes = ring.codes.data();
    const std::int16_t* frame = ring.frame.data();
    const Samples chunk = sequence(0, 1000);
    // Each round appends 2000 codes, through both append paths, into a 601-slot ring. The data
    // pointers must not move, so neither appending nor rendering may resize the vectors.
    for (int round = 0; round < 10; ++round) {
        ring.append(chunk.data(), chunk.size());
        appendEach(ring, chunk);
        ring.render();
        ring.resetFill();
    }
    EXPECT_EQ(ring.codes.data(), codes);
    EXPECT_EQ(ring.frame.data(), frame);
    EXPECT_EQ(ring.codes.size(), 601u);
}

TEST(SampleRing, RenderWithoutNewCodesKeepsTheFrame) {
    SampleRing ring = identityRing(3);
    appendEach(ring, {4, 5, 6});
    ring.render();
    ring.resetFill();
    EXPECT_EQ(ring.filled, 0u);
    EXPECT_EQ(ring.codes, (Samples{4, 5, 6, 0})) << "reset fill keeps the codes";
    ring.setScale(-2.0, 0.0);
    // The fill is zero, so render writes nothing and the frame keeps the values made at the old
    // scale; only renderAll redraws them.
    ring.render();
    EXPECT_EQ(ring.frame, (Samples{4, 5, 6}));
}

struct ConversionCase {
    std::int16_t code;
    double scale;
    double offset;
    std::int16_t expected;
};

TEST(SampleRing, ConversionClampsAndTruncatesTowardZero) {
    // Every row matches (offset - code) × scale, truncated toward zero and clamped to ±32767. Row
    // two gives (2048 - 2000) × 0.5 = 24, and row four gives 204800, clamped to 32767.
    static constexpr ConversionCase kCases[] = {
        {2048, 0.5, 2048.0, 0},   // the zero code is the zero line
        {2000, 0.5, 2048.0, 24},  // below the zero code: below the line (positive)
        {2100, 0.5, 2048.0, -26},
        {0, 100.0, 2048.0, 32767},      // far below: clamped, never more
        {4095, 100.0, 2048.0, -32767},  // far above: clamped to -32767, not -32768
        {-32768, 1.0, 32767.0, 32767},
        {-129, 0.1, 0.0, 12},   // 12.9 -> 12
        {129, 0.1, 0.0, -12},   // -12.9 -> -12
        {1, 0.999, 0.0, 0},     // -0.999 -> 0
        {100, 0.0, 2048.0, 0},  // a channel without scale draws on the zero line
    };
    for (std::size_t i = 0; i < std::size(kCases); ++i) {
        const ConversionCase& c = kCases[i];
        SampleRing ring;
        // A one-sample frame isolates the conversion of a single code.
        ring.setLength(1);
        ring.setScale(c.scale, c.offset);
        ring.append(c.code);
        ring.render();
        EXPECT_EQ(ring.frame[0], c.expected) << "row " << i << ": code " << c.code;
    }
}

TEST(SampleRing, RenderAllRedrawsTheWholeFrameAfterAScaleChange) {
    SampleRing ring;
    ring.setLength(4);
    ring.setScale(1.0, 10.0);
    appendEach(ring, {8, 6});
    ring.render();
    // Offset 10 and scale 1 turn codes 8 and 6 into 2 and 4; the two older positions keep their
    // zeros.
    ASSERT_EQ(ring.frame, (Samples{0, 0, 2, 4}));
    ring.resetFill();

    ring.setScale(2.0, 10.0);
    // At scale 2, code 0 becomes (10 - 0) × 2 = 20, and codes 8 and 6 become 4 and 8.
    ring.renderAll();
    // The two slots never written since setLength hold code 0 and are redrawn as well.
    EXPECT_EQ(ring.frame, (Samples{20, 20, 4, 8}));
    EXPECT_EQ(ring.filled, 0u) << "render all does not touch the fill";
}

}  // namespace
}  // namespace zivra
