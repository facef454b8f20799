// The instrument's own base64 encoder and 12-bit packing.

#include "WireFormat.h"

#include <gtest/gtest.h>

#include "HostPort.h"

namespace zivra::sim {
namespace {

// Runs the published base64 test vectors, including the empty input that must encode to nothing.
// It then checks 0xFB 0xFF 0xBF, whose 6-bit groups are 62, 63, 62 and 63, so the two
// non-alphanumeric alphabet characters '+' and '/' are covered.
TEST(WireFormatTest, Base64MatchesTheRfcVectors) {
    const std::pair<const char*, const char*> vectors[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [plain, encoded] : vectors) {
        const std::string p(plain);
        const std::vector<std::uint8_t> bytes(p.begin(), p.end());
        EXPECT_EQ(base64Encode(bytes), encoded) << "input \"" << plain << "\"";
    }
    const std::vector<std::uint8_t> high{0xFB, 0xFF, 0xBF};
    EXPECT_EQ(base64Encode(high), "+/+/");
}

// Each row gives codes and the bytes expected from them. In row one, 0x123 and 0xABC give 0x23
// (low byte of the first code), 0xC1 (its high nibble low, the second code's low nibble high) and
// 0xAB (high byte of the second).
TEST(WireFormatTest, PackingPutsTwoCodesInThreeBytes) {
    struct Row {
        std::vector<std::uint16_t> codes;
        std::vector<std::uint8_t> bytes;
    };
    const Row rows[] = {
        {{0x123, 0xABC}, {0x23, 0xC1, 0xAB}},
        {{0x000, 0xFFF}, {0x00, 0xF0, 0xFF}},
        {{0xFFF, 0x000}, {0xFF, 0x0F, 0x00}},
        {{0x800, 0x801, 0x7FF, 0x001}, {0x00, 0x18, 0x80, 0xFF, 0x17, 0x00}},
        {{0x1ABC, 0xF123}, {0xBC, 0x3A, 0x12}},  // only the low 12 bits count
        {{0x456}, {0x56, 0x04, 0x00}},           // an odd count is completed with 0
    };
    int i = 0;
    for (const auto& r : rows) {
        EXPECT_EQ(packCodes12(r.codes), r.bytes) << "row " << i;
        ++i;
    }
}

// Steps of 7 from 0 give 586 codes ending at 4095, so both edges of the 12-bit range are covered.
// The even count keeps the zero pad from an odd count out of the comparison.
TEST(WireFormatTest, PackedCodesComeBackThroughTheHostsUnpacking) {
    std::vector<std::uint16_t> codes;
    for (std::uint16_t c = 0; c < 4096; c += 7)
        codes.push_back(c);
    if (codes.size() % 2)
        codes.push_back(4095);
    const auto decoded = test::decodeBase64(base64Encode(packCodes12(codes)));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(test::unpackCodes(*decoded), codes);
}

// Quotes and backslashes pass unchanged, bytes below 0x20 and 0x7F become uppercase \xHH, and
// UTF-8 bytes at 0x80 and above are left as they are.
TEST(WireFormatTest, PrintableEscapesControlBytesOnly) {
    EXPECT_EQ(printable("{\"N\":\"a\\\"b\"}"), "{\"N\":\"a\\\"b\"}");
    EXPECT_EQ(printable(std::string("a\nb\r\x7f\x01\xe7\xa4\xba", 9)),
              "a\\x0Ab\\x0D\\x7F\\x01\xe7\xa4\xba");
}

}  // namespace
}  // namespace zivra::sim
