/*
 * Checks md5Hex against the RFC 1321 suite and on binary input. The digest comes back as 32
 * lower-case hex characters in an optional, which is empty for a null pointer given a non-zero
 * length.
 */
#include "common/Md5.h"

#include <gtest/gtest.h>

namespace zivra {
namespace {

// RFC 1321, appendix A.5.
struct Vector {
    const char* input;
    const char* digest;
};
constexpr Vector kRfc1321Suite[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
     "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

TEST(Md5Hex, MatchesTheRfc1321TestSuite) {
    for (const auto& v : kRfc1321Suite) {
        const auto hex = md5Hex(std::string_view(v.input));
        ASSERT_TRUE(hex.has_value()) << "input \"" << v.input << "\"";
        EXPECT_EQ(*hex, v.digest) << "input \"" << v.input << "\"";
    }
}

TEST(Md5Hex, HashesBinaryDataIncludingZeroBytes) {
    // Zero bytes at the start and in the middle must be hashed, so the length comes from the size
    // argument and not from a terminator.
    const std::uint8_t data[] = {0x00, 0xFF, 0x00, 0x80};
    const auto a = md5Hex(data, sizeof data);
    const auto b = md5Hex(data, 3);
    ASSERT_TRUE(a && b);
    EXPECT_NE(*a, *b);
    EXPECT_EQ(a->size(), 32u);
    EXPECT_EQ(a->find_first_not_of("0123456789abcdef"), std::string::npos);
}

TEST(Md5Hex, NullPointerWithBytesFails) {
    EXPECT_FALSE(md5Hex(nullptr, 4).has_value());
    // With length zero a null pointer is accepted and gives the empty-input digest from the suite.
    EXPECT_EQ(md5Hex(nullptr, 0), std::optional<std::string>("d41d8cd98f00b204e9800998ecf8427e"));
}

}  // namespace
}  // namespace zivra
