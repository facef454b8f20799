#include "link/ChunkDecoder.h"

#include <gtest/gtest.h>

#include <random>

#include "common/Base64.h"
#include "engine/SampleRing.h"

namespace zivra {
namespace {

// Reference: strict base64 decode, then the documented bit layout group by group.
bool referenceDecode(std::string_view text, std::vector<std::int16_t>& codes) {
    codes.clear();
    std::vector<std::uint8_t> bytes;
    if (!base64Decode(text, bytes)) return false;
    for (std::size_t g = 0; g + 3 <= bytes.size(); g += 3) {
        codes.push_back(static_cast<std::int16_t>(bytes[g] | ((bytes[g + 1] & 0x0F) << 8)));
        codes.push_back(static_cast<std::int16_t>((bytes[g + 2] << 4) | (bytes[g + 1] >> 4)));
    }
    return true;
}

TEST(ChunkDecoder, MatchesTheReferenceOnRandomValidText) {
    std::mt19937 rng(7);
    for (int round = 0; round < 400; ++round) {
        std::vector<std::uint8_t> bytes(rng() % 400);
        for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
        const std::string text = base64Encode(bytes.data(), bytes.size());
        std::vector<std::int16_t> want, fast, scalar;
        ASSERT_TRUE(referenceDecode(text, want));
        ASSERT_TRUE(ChunkDecoder::decode(text, fast)) << text;
        ASSERT_TRUE(ChunkDecoder::decodeScalar(text, scalar)) << text;
        EXPECT_EQ(fast, want) << "round " << round << " length " << bytes.size();
        EXPECT_EQ(scalar, want) << "round " << round;
    }
}

TEST(ChunkDecoder, RejectsEveryNonAlphabetByteAtEveryPositionOfALongChunk) {
    // 64 characters: two full vector blocks, so both the wide and the scalar paths are covered.
    const std::string good = base64Encode(std::string(48, '\x5A'));
    ASSERT_EQ(good.size(), 64u);
    std::vector<std::int16_t> codes;
    for (int byte = 0; byte < 256; ++byte) {
        const char c = static_cast<char>(byte);
        const bool inAlphabet = std::isalnum(static_cast<unsigned char>(byte)) || c == '+' || c == '/';
        for (const std::size_t pos : {0u, 5u, 31u, 32u, 47u, 62u}) {
            std::string text = good;
            text[pos] = c;
            const bool want = referenceDecode(text, codes);
            EXPECT_EQ(want, inAlphabet && byte < 128) << "byte " << byte << " at " << pos;
            EXPECT_EQ(ChunkDecoder::decode(text, codes), want) << "byte " << byte << " at " << pos;
            if (!want) EXPECT_TRUE(codes.empty());
            EXPECT_EQ(ChunkDecoder::decodeScalar(text, codes), want) << "byte " << byte << " at " << pos;
        }
    }
}

TEST(ChunkDecoder, PaddingRulesFollowTheStrictDecoder) {
    const char* texts[] = {"", "AA==", "AAA=", "AAAA", "A===", "AA=A", "=AAA", "AAAA====", "AA==AAAA", "AAA",
                           "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=", "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=AAAAAAAAA"};
    for (const char* t : texts) {
        std::vector<std::int16_t> want, got;
        const bool ok = referenceDecode(t, want);
        EXPECT_EQ(ChunkDecoder::decode(t, got), ok) << t;
        EXPECT_EQ(got, want) << t;
    }
}

TEST(ChunkDecoder, DealsCodesRoundRobinAcrossRingWraps) {
    for (int channels = 1; channels <= 6; ++channels) {
        std::vector<SampleRing> rings(static_cast<std::size_t>(channels));
        std::vector<SampleRing*> ptrs;
        for (auto& r : rings) {
            r.setLength(7);  // 8 slots, wrapped several times below
            ptrs.push_back(&r);
        }
        ptrs[0] = channels > 1 ? nullptr : ptrs[0];  // a dropped channel when there are several
        std::vector<std::int16_t> codes(50);
        for (std::size_t i = 0; i < codes.size(); ++i) codes[i] = static_cast<std::int16_t>(i);
        ChunkDecoder::deal(codes.data(), codes.size(), ptrs.data(), channels);

        for (int c = 0; c < channels; ++c) {
            SampleRing expected;
            expected.setLength(7);
            if (ptrs[static_cast<std::size_t>(c)] != nullptr) {
                for (std::size_t i = static_cast<std::size_t>(c); i < codes.size(); i += static_cast<std::size_t>(channels)) {
                    expected.append(codes[i]);
                }
            }
            EXPECT_EQ(rings[static_cast<std::size_t>(c)].codes, expected.codes) << channels << " channels, ring " << c;
            EXPECT_EQ(rings[static_cast<std::size_t>(c)].writeIndex, expected.writeIndex) << channels << "/" << c;
            EXPECT_EQ(rings[static_cast<std::size_t>(c)].filled, expected.filled) << channels << "/" << c;
        }
    }
}

}  // namespace
}  // namespace zivra
