/*
 * Checks base64Encode and base64Decode against the RFC 4648 vectors, a seeded round trip over
 * lengths 0 to 69, and a set of malformed inputs. Decoding writes into a caller's vector. The
 * tests require that vector to lose its old contents on success, to be left empty on failure and
 * to keep its reserved storage. base64DecodedSize is checked only for agreeing with whether the
 * length is a multiple of four.
 */
#include "common/Base64.h"

#include <gtest/gtest.h>

#include <random>

namespace zivra {
namespace {

struct Vector {
    const char* plain;
    const char* encoded;
};

// RFC 4648, section 10.
constexpr Vector kRfcVectors[] = {
    {"", ""},
    {"f", "Zg=="},
    {"fo", "Zm8="},
    {"foo", "Zm9v"},
    {"foob", "Zm9vYg=="},
    {"fooba", "Zm9vYmE="},
    {"foobar", "Zm9vYmFy"},
};

TEST(Base64, EncodesRfcVectors) {
    for (const auto& v : kRfcVectors) {
        EXPECT_EQ(base64Encode(v.plain), v.encoded) << "plain \"" << v.plain << "\"";
    }
}

TEST(Base64, DecodesRfcVectors) {
    for (const auto& v : kRfcVectors) {
        std::vector<std::uint8_t> out{0xAA};  // stale contents must be replaced
        ASSERT_TRUE(base64Decode(v.encoded, out)) << v.encoded;
        EXPECT_EQ(std::string(out.begin(), out.end()), v.plain) << v.encoded;
    }
}

TEST(Base64, RoundTripsEveryLengthAndByteValue) {
    // A fixed seed gives the same bytes on every run, so a failing length can be reproduced.
    std::mt19937 rng(1234);
    // Lengths 0 to 69 hit each remainder modulo three many times, so every padding case is
    // exercised.
    for (std::size_t len = 0; len < 70; ++len) {
        std::vector<std::uint8_t> data(len);
        for (auto& b : data)
            b = static_cast<std::uint8_t>(rng());
        const std::string text = base64Encode(data.data(), data.size());
        EXPECT_EQ(text.size() % 4, 0u);
        std::vector<std::uint8_t> back;
        ASSERT_TRUE(base64Decode(text, back)) << "length " << len;
        EXPECT_EQ(back, data) << "length " << len;
    }
}

TEST(Base64, RejectsMalformedTextWithoutOutput) {
    struct Case {
        const char* why;
        std::string text;
    };
    const Case cases[] = {
        {"length not a multiple of 4", "Zm9"},
        {"length 6", "Zm9vYm"},
        {"character outside the alphabet", "Zm9v!A=="},
        {"space inside", "Zm9v YmFy"},
        {"line break", "Zm9v\nYmE="},
        {"url-safe alphabet", "Zm-_"},
        {"padding in the middle", "Zm==Zm9v"},
        {"padding at the start of a quartet", "=m9v"},
        {"padding in second position", "Z=Zm"},
        {"three padding characters", "Z==="},
        {"padding before data in the last quartet", "Zm=v"},
        {"four padding characters", "===="},
        {"NUL byte", std::string("Zm9\0", 4)},
        {"high byte", "Zm9\xC3"},
    };
    for (const auto& c : cases) {
        std::vector<std::uint8_t> out{1, 2, 3};
        EXPECT_FALSE(base64Decode(c.text, out)) << c.why;
        EXPECT_TRUE(out.empty()) << c.why;
        // The size function is expected to judge only the length: bad characters or bad padding in
        // a length divisible by four still give a non-negative size.
        EXPECT_EQ(base64DecodedSize(c.text) >= 0, c.text.size() % 4 == 0) << c.why;
    }
}

TEST(Base64, EmptyTextDecodesToZeroBytes) {
    std::vector<std::uint8_t> out{9};
    EXPECT_TRUE(base64Decode("", out));
    EXPECT_TRUE(out.empty());
}

TEST(Base64, DecodeReusesTheCallersBuffer) {
    std::vector<std::uint8_t> out;
    out.reserve(64);
    const auto* before = out.data();
    // Six decoded bytes fit within the 64 reserved, so the same storage must be reused rather than
    // replaced.
    ASSERT_TRUE(base64Decode("Zm9vYmFy", out));
    EXPECT_EQ(out.data(), before);
}

}  // namespace
}  // namespace zivra
