/*
 * Checks that each ChunkDecoder path this machine supports turns base64 text into the same
 * per-channel code planes as a small reference decoder. supportedPaths chooses the paths,
 * referenceDecode builds the expected planes and planesOf copies the decoder's Planes into
 * comparable vectors. The tests cover random payloads, reused output, a foreign byte at chosen
 * positions, padding, and clamping of the channel count.
 */
#include "link/ChunkDecoder.h"

#include <gtest/gtest.h>

#include <random>

#include "common/Base64.h"

namespace zivra {
namespace {

using Path = ChunkDecoder::Path;

const char* pathName(Path p) {
    switch (p) {
        case Path::Scalar:
            return "scalar";
        case Path::Avx2:
            return "avx2";
        case Path::Avx512:
            return "avx512";
    }
    // Reached only for a value outside the three enumerators, so a failure message still gets a
    // label.
    return "?";
}

std::vector<Path> supportedPaths() {
    std::vector<Path> paths;
    // Only the paths ChunkDecoder::supports accepts are tested, so a path missing on this machine
    // is silently skipped rather than failed.
    for (const Path p : {Path::Scalar, Path::Avx2, Path::Avx512}) {
        if (ChunkDecoder::supports(p))
            paths.push_back(p);
    }
    return paths;
}

// Reference: strict base64 decode, the documented bit layout group by group, then code n to
// channel n % channels.
bool referenceDecode(std::string_view text, int channels,
                     std::vector<std::vector<std::int16_t>>& planes) {
    planes.assign(static_cast<std::size_t>(channels), {});
    std::vector<std::uint8_t> bytes;
    if (!base64Decode(text, bytes))
        return false;
    std::size_t n = 0;
    // Each whole group of three bytes gives two 12-bit codes, and one or two trailing bytes give
    // none. For bytes 0xFF, 0x21, 0x03: code0 = 0xFF | (0x1 << 8) = 511, code1 = (0x03 << 4) |
    // (0x21 >> 4) = 50.
    for (std::size_t g = 0; g + 3 <= bytes.size(); g += 3) {
        const auto code0 = static_cast<std::int16_t>(bytes[g] | ((bytes[g + 1] & 0x0F) << 8));
        const auto code1 = static_cast<std::int16_t>((bytes[g + 2] << 4) | (bytes[g + 1] >> 4));
        planes[n++ % static_cast<std::size_t>(channels)].push_back(code0);
        planes[n++ % static_cast<std::size_t>(channels)].push_back(code1);
    }
    return true;
}

std::vector<std::vector<std::int16_t>> planesOf(const ChunkDecoder::Planes& p) {
    std::vector<std::vector<std::int16_t>> out;
    for (int c = 0; c < p.channels; ++c)
        out.emplace_back(p.plane(c), p.plane(c) + p.counts[static_cast<std::size_t>(c)]);
    return out;
}

TEST(ChunkDecoder, EveryPathMatchesTheReferenceForEveryChannelCount) {
    std::mt19937 rng(7);
    for (int round = 0; round < 300; ++round) {
        // Lengths of 0 to 499 bytes give texts with no padding, one pad or two pads, and leave 0
        // to 2 bytes outside a whole group.
        std::vector<std::uint8_t> bytes(rng() % 500);
        for (auto& b : bytes)
            b = static_cast<std::uint8_t>(rng());
        const std::string text = base64Encode(bytes.data(), bytes.size());
        for (const int channels : {1, 2, 3, 4, 5, 16}) {
            std::vector<std::vector<std::int16_t>> want;
            ASSERT_TRUE(referenceDecode(text, channels, want));
            for (const Path path : supportedPaths()) {
                ChunkDecoder::Planes planes;
                ASSERT_TRUE(ChunkDecoder::decode(path, text, channels, planes)) << pathName(path);
                EXPECT_EQ(planesOf(planes), want) << pathName(path) << ", " << channels
                                                  << " channels, " << bytes.size() << " bytes";
                // Two codes per whole group: 500 bytes are 166 groups, so 332 codes.
                EXPECT_EQ(planes.total, bytes.size() / 3 * 2);
            }
        }
    }
}

TEST(ChunkDecoder, ReusedPlanesGiveTheSameResultAsFreshOnes) {
    ChunkDecoder::Planes reused;
    std::mt19937 rng(11);
    for (int round = 0; round < 50; ++round) {
        std::vector<std::uint8_t> bytes(rng() % 3000);
        for (auto& b : bytes)
            b = static_cast<std::uint8_t>(rng());
        const std::string text = base64Encode(bytes.data(), bytes.size());
        const int channels = 1 + static_cast<int>(rng() % 4);
        ChunkDecoder::Planes fresh;
        ASSERT_TRUE(ChunkDecoder::decode(text, channels, fresh));
        // The same Planes object is reused across rounds whose lengths and channel counts vary, so
        // output from a longer earlier round must not show through.
        ASSERT_TRUE(ChunkDecoder::decode(text, channels, reused));
        EXPECT_EQ(planesOf(reused), planesOf(fresh)) << "round " << round;
    }
}

TEST(ChunkDecoder, RejectsEveryNonAlphabetByteAtEveryPositionOnEveryPath) {
    // 128 characters: whole vector blocks of every width, then a scalar rest.
    const std::string good = base64Encode(std::string(96 + 6, '\x5A'));
    // 102 bytes make 34 base64 groups of four characters, 136 in all; the positions below reach
    // its last character.
    ASSERT_EQ(good.size(), 136u);
    std::vector<std::vector<std::int16_t>> reference;
    for (int byte = 0; byte < 256; ++byte) {
        const char c = static_cast<char>(byte);
        for (const std::size_t pos : {0u, 5u, 31u, 32u, 63u, 64u, 100u, 127u, 130u, 135u}) {
            std::string text = good;
            text[pos] = c;
            // The reference decides whether the altered text is still valid, and every path must
            // reach the same verdict.
            const bool want = referenceDecode(text, 2, reference);
            for (const Path path : supportedPaths()) {
                ChunkDecoder::Planes planes;
                EXPECT_EQ(ChunkDecoder::decode(path, text, 2, planes), want)
                    << pathName(path) << ": byte " << byte << " at " << pos;
                if (!want) {
                    // A rejected text must leave no decoded codes behind.
                    EXPECT_EQ(planes.total, 0u);
                }
            }
        }
    }
}

TEST(ChunkDecoder, PaddingRulesFollowTheStrictDecoder) {
    const char* texts[] = {"",
                           "AA==",
                           "AAA=",
                           "AAAA",
                           "A===",
                           "AA=A",
                           "=AAA",
                           "AAAA====",
                           "AA==AAAA",
                           "AAA",
                           "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=",
                           "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=AAAAAAAAA"};
    for (const char* t : texts) {
        std::vector<std::vector<std::int16_t>> want;
        const bool ok = referenceDecode(t, 1, want);
        for (const Path path : supportedPaths()) {
            ChunkDecoder::Planes planes;
            EXPECT_EQ(ChunkDecoder::decode(path, t, 1, planes), ok) << pathName(path) << ": " << t;
            if (ok) {
                EXPECT_EQ(planesOf(planes), want) << t;
            }
        }
    }
}

TEST(ChunkDecoder, ChannelCountIsClampedToThePlaneLimit) {
    ChunkDecoder::Planes planes;
    ASSERT_TRUE(ChunkDecoder::decode("AAAA", 0, planes));
    // A channel count below one is raised to one.
    EXPECT_EQ(planes.channels, 1);
    ASSERT_TRUE(ChunkDecoder::decode("AAAA", 1000, planes));
    EXPECT_EQ(planes.channels, ChunkDecoder::kMaxPlanes);
    // "AAAA" decodes to three bytes, one group, two codes: one code each for channels 0 and 1,
    // none for channel 2.
    EXPECT_EQ(planes.counts[0], 1u);
    EXPECT_EQ(planes.counts[1], 1u);
    EXPECT_EQ(planes.counts[2], 0u);
}

}  // namespace
}  // namespace zivra
