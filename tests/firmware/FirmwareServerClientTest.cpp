// The client's worker, slots and candidate search, with scripted servers behind the channel
// opener (no sockets).
#include "firmware/FirmwareServerClient.h"

#include <gtest/gtest.h>

#include <map>

#include "ScriptedFwChannel.h"
#include "Waiter.h"
#include "common/Base64.h"
#include "common/Md5.h"

namespace zivra {
namespace {

using test::ScriptedFwChannel;
using Json = nlohmann::json;
using namespace std::chrono_literals;

// Message numbers handed to start; each post carries one, telling a list result from a download
// result.
constexpr std::uint32_t kListMessage = 32773;
constexpr std::uint32_t kDownloadMessage = 32774;

// A single page with one entry, a.bin, whose "B" field becomes the entry's version, as the
// overtaking test below relies on.
Json onePage() {
    return {{"F", Json::array({Json{{"N", "a.bin"}, {"B", 1020400}, {"S", 3}, {"MD5", "x"}}})},
            {"O", 0},
            {"T", 1}};
}

class ClientFixture : public ::testing::Test {
  protected:
    // servers: candidate -> responder; a candidate without one cannot be opened.
    FirmwareServerClient::Config config(std::string file, std::vector<std::string> builtins) {
        // The candidate file's text, the built-in candidates and the channel opener are all
        // supplied here, so no socket is used.
        FirmwareServerClient::Config c;
        c.builtinCandidates = std::move(builtins);
        c.appKey = "0123456789abcdef0123456789abcdef";
        c.readCandidateFile = [file] { return file; };
        // Records every open attempt in order, under the waiter's lock since the client's worker
        // calls this; a candidate without a responder yields no channel.
        c.openChannel = [this](const std::string& candidate) -> std::unique_ptr<FwChannel> {
            waiter_.update([&] { opened_.push_back(candidate); });
            const auto it = servers_.find(candidate);
            if (it == servers_.end())
                return nullptr;
            return std::make_unique<ScriptedFwChannel>(candidate, it->second);
        };
        return c;
    }

    // Each post appends its message number, so tests see both how many posts came and which ones.
    void start(FirmwareServerClient& client) {
        client.start([this](std::uint32_t m) { waiter_.update([&] { posted_.push_back(m); }); },
                     kListMessage, kDownloadMessage);
    }

    // True once at least n posts have arrived, false after 10 s.
    bool waitForPosts(std::size_t n) {
        return waiter_.waitFor([&] { return posted_.size() >= n; }, 10s);
    }
    // Takes copies under the waiter's lock, as the worker may still be writing.
    std::vector<std::uint32_t> posted() {
        return waiter_.read<std::vector<std::uint32_t>>([&] { return posted_; });
    }
    std::vector<std::string> opened() {
        return waiter_.read<std::vector<std::string>>([&] { return opened_; });
    }

    std::map<std::string, ScriptedFwChannel::Responder> servers_;
    test::Waiter waiter_;
    std::vector<std::uint32_t> posted_;
    std::vector<std::string> opened_;
};

TEST_F(ClientFixture, PostsTheListAndHandsItOverOnce) {
    servers_["fw:1259"] = [](const Json&) { return std::vector{onePage()}; };
    FirmwareServerClient client(config("", {"fw:1259"}));
    start(client);
    client.requestList(3);
    ASSERT_TRUE(waitForPosts(1));
    EXPECT_EQ(posted(), std::vector<std::uint32_t>{kListMessage});

    FirmwareListResult result;
    ASSERT_TRUE(client.takeListResult(result));
    EXPECT_TRUE(result.complete);
    ASSERT_EQ(result.entries.size(), 1u);
    EXPECT_EQ(result.entries[0].name, "a.bin");
    // The result is handed over once; a second take finds nothing, and no download result exists
    // at all.
    EXPECT_FALSE(client.takeListResult(result));
    FirmwareDownloadResult download;
    EXPECT_FALSE(client.takeDownloadResult(download));
}

TEST_F(ClientFixture, TriesCandidatesInOrderAndTheLastGoodOneFirstNextTime) {
    int probes = 0;
    servers_["silent:1"] = [](const Json&) { return std::vector<Json>{}; };
    servers_["fw:1259"] = [&](const Json&) {
        ++probes;
        return std::vector{onePage()};
    };
    // "dead:2" cannot even be opened.
    FirmwareServerClient client(config(" dead:2\nsilent:1\n", {"fw:1259", "silent:1"}));
    start(client);
    client.requestList(3);
    ASSERT_TRUE(waitForPosts(1));
    // dead:2 fails to open, silent:1 answers nothing, and fw:1259 answers.
    EXPECT_EQ(opened(), (std::vector<std::string>{"dead:2", "silent:1", "fw:1259"}));
    EXPECT_EQ(probes, 2);  // the probe, then the first page again

    client.requestList(3);
    ASSERT_TRUE(waitForPosts(2));
    const auto all = opened();
    // After the three opens of the first search, the second request opens only fw:1259, the last
    // one that answered.
    EXPECT_EQ(std::vector<std::string>(all.begin() + 3, all.end()),
              std::vector<std::string>{"fw:1259"});
}

TEST_F(ClientFixture, NoAnsweringCandidateNamesThemAll) {
    FirmwareServerClient client(config("a:1\n", {"b:2", "a:1"}));
    start(client);
    client.requestList(3);
    ASSERT_TRUE(waitForPosts(1));
    FirmwareListResult result;
    ASSERT_TRUE(client.takeListResult(result));
    // The error names each tried candidate once, in the order tried.
    EXPECT_EQ(result.error, L"无法连接升级服务器（a:1、b:2）");
    EXPECT_FALSE(result.complete);
}

TEST_F(ClientFixture, AResultOvertakenByANewerRequestIsNeverPublished) {
    // The test holds the gate, so the responder for board 1 blocks inside its first request until
    // hold is released.
    std::mutex gate;
    std::unique_lock<std::mutex> hold(gate);
    std::atomic<int> lists{0};
    servers_["fw:1259"] = [&](const Json& r) {
        if (r.at("A") == 1) {
            waiter_.update([&] { ++lists; });
            std::lock_guard<std::mutex> wait(gate);  // blocks until the test lets go
        }
        Json page = onePage();
        // The page's version echoes the requested board, so the published result shows which
        // request it came from.
        page["F"][0]["B"] = r.at("A").get<int>();
        return std::vector{page};
    };
    FirmwareServerClient client(config("", {"fw:1259"}));
    start(client);
    client.requestList(1);
    ASSERT_TRUE(waiter_.waitFor([&] { return lists > 0; }, 10s));
    client.requestList(2);  // while the first is still running
    hold.unlock();
    ASSERT_TRUE(waitForPosts(1));
    FirmwareListResult result;
    ASSERT_TRUE(client.takeListResult(result));
    ASSERT_EQ(result.entries.size(), 1u);
    // Version 2 shows that the published list came from the second request.
    EXPECT_EQ(result.entries[0].version, 2);
    client.stop();
    // Even after stop there is only one post: the first request's result was dropped.
    EXPECT_EQ(posted().size(), 1u);
}

TEST_F(ClientFixture, DownloadsVerifiesAndCancels) {
    // 2500 bytes in chunks of 900 arrive at offsets 0, 900 and 1800, the last holding 700 bytes.
    const std::vector<std::uint8_t> image(2500, 0x42);
    const FirmwareEntry entry{"a.bin", 1, image.size(), *md5Hex(image.data(), image.size())};
    std::atomic<bool> cancelAtSecond{false};
    FirmwareServerClient* self = nullptr;
    servers_["fw:1259"] = [&](const Json& r) {
        const auto o = r.at("O").get<std::size_t>();
        // The cancel is raised from inside the server's answer to the second chunk, while the
        // download is still running.
        if (o == 900 && cancelAtSecond)
            self->cancelDownload();
        const std::size_t n = std::min<std::size_t>(900, image.size() - o);
        return std::vector{Json{{"D", base64Encode(image.data() + o, n)},
                                {"MD5", entry.md5},
                                {"O", o},
                                {"S", image.size()}}};
    };
    FirmwareServerClient client(config("", {"fw:1259"}));
    self = &client;
    start(client);
    client.requestDownload(entry);
    ASSERT_TRUE(waitForPosts(1));
    FirmwareDownloadResult result;
    ASSERT_TRUE(client.takeDownloadResult(result));
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.image, image);
    EXPECT_EQ(posted(), std::vector<std::uint32_t>{kDownloadMessage});

    cancelAtSecond = true;
    client.requestDownload(entry);  // clears the cancel flag of any earlier cancel
    ASSERT_TRUE(waitForPosts(2));
    ASSERT_TRUE(client.takeDownloadResult(result));
    // A cancelled download is neither ok nor an error.
    EXPECT_TRUE(result.cancelled);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, L"");
}

TEST_F(ClientFixture, RequestsBeforeStartOrAfterStopAreIgnored) {
    servers_["fw:1259"] = [](const Json&) { return std::vector{onePage()}; };
    FirmwareServerClient client(config("", {"fw:1259"}));
    // Sent before start, this request must be dropped, as must the one after stop; stopping twice
    // is allowed.
    client.requestList(3);
    start(client);
    client.stop();
    client.requestList(3);
    client.stop();
    // No channel was opened and nothing was posted.
    EXPECT_TRUE(opened().empty());
    EXPECT_TRUE(posted().empty());
}

}  // namespace
}  // namespace zivra
