/*
 * Tests that FwDownloadOperation fetches a firmware image block by block, checks it against the
 * list's size and MD5, and refuses, fails or stops in the right way. Each test makes a seeded
 * random image and an entry built from that image. A ScriptedFwChannel responder maps each
 * request's "O" offset to zero or more replies. The test then checks the result and the offsets
 * the channel recorded, in the order they were requested.
 */
#include "firmware/FwDownloadOperation.h"

#include <gtest/gtest.h>

#include <random>

#include "ScriptedFwChannel.h"
#include "common/Base64.h"
#include "common/Md5.h"

namespace zivra {
namespace {

using test::ScriptedFwChannel;
using Json = nlohmann::json;
// Every request must carry this key in "K", as the request check in the block-order test shows.
const std::string kKey = "00112233445566778899aabbccddeeff";

// A fixed seed gives the same bytes on every run, so a failing image can be reproduced.
std::vector<std::uint8_t> randomImage(std::size_t size, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> image(size);
    for (auto& b : image)
        b = static_cast<std::uint8_t>(rng());
    return image;
}

FirmwareEntry entryFor(const std::vector<std::uint8_t>& image) {
    // Size and MD5 come from the image itself, so a correct download must pass the final MD5
    // check.
    return {"a.bin", 1020400, image.size(), *md5Hex(image.data(), image.size())};
}

// The correct reply to a block request for image; md5 as the list names it.
Json block(const std::vector<std::uint8_t>& image, long long offset, const std::string& md5,
           std::size_t length = 900) {
    // Clamps the block to what the image has left: with 2000 bytes at offset 1800, n = min(900,
    // 200) = 200. Offset must not exceed the image size, or the subtraction wraps.
    const std::size_t n =
        std::min<std::size_t>(length, image.size() - static_cast<std::size_t>(offset));
    // A reply carries the base64 data, the MD5 and total size from the list, and the offset it
    // answers; the operation checks all four against the entry and request.
    return {{"D", base64Encode(image.data() + offset, n)},
            {"MD5", md5},
            {"O", offset},
            {"S", image.size()}};
}

// Sizes from 1 to 1048576 bytes are accepted, while 0 and 1048577 are refused as incomplete, as is
// an empty name. An MD5 that is not 32 characters, 31 or empty, gets the separate no-MD5 refusal.
TEST(FwDownloadOperation, RefusesEntriesItCannotDownloadOrCheck) {
    const std::string md5(32, 'a');
    struct Case {
        FirmwareEntry entry;
        std::optional<std::wstring> refusal;
    };
    const Case cases[] = {
        {{"a.bin", 1, 1048576, md5}, std::nullopt},
        {{"a.bin", 1, 1, md5}, std::nullopt},
        {{"a.bin", 1, 1048577, md5}, L"固件条目信息不完整"},
        {{"a.bin", 1, 0, md5}, L"固件条目信息不完整"},
        {{"", 1, 100, md5}, L"固件条目信息不完整"},
        {{"a.bin", 1, 100, std::string(31, 'a')}, L"列表里没有 MD5，无法校验固件"},
        {{"a.bin", 1, 100, ""}, L"列表里没有 MD5，无法校验固件"},
    };
    // The entry's fields are streamed so a failure shows which case broke.
    for (const auto& c : cases) {
        EXPECT_EQ(FwDownloadOperation::refusal(c.entry), c.refusal)
            << c.entry.name << " " << c.entry.size << " " << c.entry.md5;
    }
}

TEST(FwDownloadOperation, FetchesEveryBlockInTurnAndVerifiesTheImage) {
    const auto image = randomImage(2000, 1);
    const auto entry = entryFor(image);
    // Replies send the MD5 in upper case, so the match must ignore letter case.
    std::string upper = entry.md5;
    for (auto& c : upper)
        c = static_cast<char>(std::toupper(c));
    ScriptedFwChannel server("fw:1259", [&](const Json& r) -> std::vector<Json> {
        return {block(image, r.at("O").get<long long>(), upper)};
    });
    std::atomic<bool> cancel{false};
    const auto result = FwDownloadOperation::run(server, entry, kKey, cancel);
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.error, L"");
    EXPECT_EQ(result.image, image);
    // 2000 bytes in 900-byte requests: offsets 0, 900 and 1800, the last block 200 bytes.
    EXPECT_EQ(server.offsets(), (std::vector<long long>{0, 900, 1800}));
    // The second request asks for 900 bytes ("L") at 900 with message type 33 ("M").
    EXPECT_EQ(server.requests()[1],
              Json::parse(R"({"F":"a.bin","K":")" + kKey + R"(","L":900,"M":33,"O":900})"));
}

TEST(FwDownloadOperation, TakesShortBlocksAndSkipsLateAnswers) {
    const auto image = randomImage(1000, 2);
    const auto entry = entryFor(image);
    ScriptedFwChannel server("fw:1259", [&](const Json& r) -> std::vector<Json> {
        const auto offset = r.at("O").get<long long>();
        std::vector<Json> replies;
        // Before each real answer, a stale copy of the previous block arrives. It names the wrong
        // offset, so it must be skipped rather than appended.
        if (offset > 0)  // the previous block once more, duplicated on the way
            replies.push_back(block(image, offset - 300, entry.md5, 300));
        replies.push_back(block(image, offset, entry.md5, 300));
        return replies;
    });
    std::atomic<bool> cancel{false};
    const auto result = FwDownloadOperation::run(server, entry, kKey, cancel);
    EXPECT_TRUE(result.ok) << std::string(result.error.begin(), result.error.end());
    EXPECT_EQ(result.image, image);
    // The next offset grows by the bytes actually received: 300 per block gives 0, 300, 600, 900
    // for 1000 bytes.
    EXPECT_EQ(server.offsets(), (std::vector<long long>{0, 300, 600, 900}));
}

TEST(FwDownloadOperation, AnInconsistentBlockVoidsTheImageOnceThenForGood) {
    const auto image = randomImage(2000, 3);
    const auto entry = entryFor(image);
    // With one bad block the whole image is voided once and restarted from 0. A second bad block
    // at the same place ends the download for good.
    for (const int badBlocks : {1, 2}) {
        int bad = 0;
        ScriptedFwChannel server("fw:1259", [&](const Json& r) -> std::vector<Json> {
            const auto offset = r.at("O").get<long long>();
            Json reply = block(image, offset, entry.md5);
            if (offset == 900 && bad < badBlocks) {
                ++bad;  // more bytes than the image has left
                // 1101 bytes at offset 900 are more than the 1100 the 2000-byte image has left, so
                // the block cannot fit.
                reply["D"] = base64Encode(std::string(1101, 'x'));
            }
            return {reply};
        });
        std::atomic<bool> cancel{false};
        const auto result = FwDownloadOperation::run(server, entry, kKey, cancel);
        if (badBlocks == 1) {
            EXPECT_TRUE(result.ok);
            EXPECT_EQ(result.image, image);
            // 0 and 900, the void, then a fresh start at 0, 900, 1800.
            EXPECT_EQ(server.offsets(), (std::vector<long long>{0, 900, 0, 900, 1800}));
        } else {
            EXPECT_FALSE(result.ok);
            EXPECT_EQ(result.error, L"固件数据与列表不一致，整份镜像已作废");
            EXPECT_TRUE(result.image.empty());
            // After the second bad block at 900 no further request is made.
            EXPECT_EQ(server.offsets(), (std::vector<long long>{0, 900, 0, 900}));
        }
    }
}

TEST(FwDownloadOperation, ReportsServerFailuresWithTheirTexts) {
    const auto image = randomImage(3000, 4);
    const auto entry = entryFor(image);
    struct Case {
        const char* why;
        std::function<std::vector<Json>(long long offset)> serve;
        std::wstring error;
    };
    const Case cases[] = {
        {"no answer to block 2",
         [&](long long o) {
             // An empty reply list is no answer. The error names block 2 (1800 / 900) and 60%
             // (1800 of 3000 bytes) along with the server.
             return o == 1800 ? std::vector<Json>{} : std::vector{block(image, o, entry.md5)};
         },
         L"下载固件失败（第 2 块，已下 60%）：无法连接升级服务器（fw:1259）"},
        {"server error",
         [&](long long o) {
             return o == 900 ? std::vector{Json{{"E", -7}}}
                             : std::vector{block(image, o, entry.md5)};
         },
         L"下载固件失败：服务器返回错误 E=-7"},
        {"image differs from its MD5",
         [&](long long o) {
             Json reply = block(image, o, entry.md5);
             if (o == 0)
                 reply["D"] = base64Encode(std::string(900, 'z'));
             return std::vector{reply};
         },
         L"MD5 校验失败，固件内容与列表不符"},
    };
    for (const auto& c : cases) {
        ScriptedFwChannel server(
            "fw:1259", [&](const Json& r) { return c.serve(r.at("O").get<long long>()); });
        std::atomic<bool> cancel{false};
        const auto result = FwDownloadOperation::run(server, entry, kKey, cancel);
        EXPECT_FALSE(result.ok) << c.why;
        EXPECT_FALSE(result.cancelled) << c.why;
        EXPECT_EQ(result.error, c.error) << c.why;
        EXPECT_TRUE(result.image.empty()) << c.why;
    }
}

// Cancel is set while block 900 is answered. That block still arrives, but no request follows, and
// the result is cancelled with no error text.
TEST(FwDownloadOperation, CancelEndsBeforeTheNextBlockWithoutAnError) {
    const auto image = randomImage(5000, 5);
    const auto entry = entryFor(image);
    std::atomic<bool> cancel{false};
    ScriptedFwChannel server("fw:1259", [&](const Json& r) -> std::vector<Json> {
        if (r.at("O") == 900)
            cancel = true;
        return {block(image, r.at("O").get<long long>(), entry.md5)};
    });
    const auto result = FwDownloadOperation::run(server, entry, kKey, cancel);
    EXPECT_TRUE(result.cancelled);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, L"");
    EXPECT_EQ(server.offsets(), (std::vector<long long>{0, 900}));
}

}  // namespace
}  // namespace zivra
