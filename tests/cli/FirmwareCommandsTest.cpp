// zivra-cli fw and flash over a scripted firmware server and a fake instrument with a boot
// loader: usage errors, outputs, files written whole or not at all, exit codes and progress.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <optional>

#include "FakeBootLoader.h"
#include "ScriptedFwChannel.h"
#include "SessionHarness.h"
#include "TempFolder.h"
#include "cli/CliApp.h"
#include "cli/FlashProgress.h"
#include "common/Base64.h"
#include "common/BuiltinConfig.h"
#include "common/Md5.h"
#include "common/TextConv.h"

namespace zivra::test {
namespace {

using Json = nlohmann::json;
using namespace std::chrono_literals;

// A deterministic non-constant pattern (i * 13 + 5, wrapping at 256: i = 0 gives 5, i = 20 gives
// 9), so a shifted or truncated image shows up in comparisons.
std::vector<std::uint8_t> bytesOf(std::size_t n) {
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = static_cast<std::uint8_t>(i * 13 + 5);
    return v;
}

// Wires every outside dependency of CliApp to fakes. Firmware requests go to serve(). The key
// variable and setting come from keyVariable and keySetting. Each session open builds a fresh
// FakeTransport, session and FakeBootLoader, with short updater polls and progress collected into
// a string.
class FirmwareCommandsTest : public ::testing::Test {
  protected:
    FirmwareCommandsTest() {
        env.firmwareServer = [this] {
            FirmwareServerClient::Config c;
            c.builtinCandidates = {"fw:1259"};
            c.openChannel = [this](const std::string& server) {
                return std::make_unique<ScriptedFwChannel>(
                    server, [this](const Json& r) { return serve(r); });
            };
            return c;
        };
        env.environmentVariable = [this](const char* name) -> std::optional<std::string> {
            if (std::string(name) == "ZIVRA_FIRMWARE_APP_KEY")
                return keyVariable;
            return std::nullopt;
        };
        env.userSetting = [this](const char* section, const char* name) {
            return std::string(section) == "Keys" && std::string(name) == "FirmwareAppKey"
                       ? keySetting
                       : std::string();
        };
        // device_ and transport are replaced on every open and stay null until the first one,
        // which is how the usage test sees that no port was opened.
        env.openSession = [this](const ResolvedDevice& device) {
            transport = std::make_shared<FakeTransport>();
            SessionTiming timing = fastTiming();
            timing.paceMs = 1;
            auto session = std::make_shared<DeviceSession>(device.key, transport, timing);
            wireFakeLink(*session, transport);
            device_ = std::make_unique<FakeBootLoader>(transport, session, deviceSettings);
            return CliEnvironment::OpenedSession{session, transport};
        };
        FirmwareUpdater::Timing t;
        // The 10 ms polls and 500 ms block acknowledgement wait keep flash runs short in tests.
        t.bootLoaderPoll = t.rebootPoll = t.sessionPoll = 10ms;
        t.blockAckWait = 500ms;
        env.updaterOptions = FirmwareUpdater::Options{t, folder.path()};
        env.progress = [this](const std::string& text) { progress += text; };
        env.interrupted = [this] { return interrupted.load(); };
        image = bytesOf(1000);
        // The 1000-byte image's MD5 is what the server lists unless listedMd5 overrides it.
        md5 = *md5Hex(image.data(), image.size());
    }
    // Resets the fake device in the body, before any member is destroyed.
    ~FirmwareCommandsTest() override { device_.reset(); }

    // The server: board 3 lists one entry, other boards have none; blocks of `image`.
    std::vector<Json> serve(const Json& r) {
        {
            // Requests are recorded under the mutex, and tests read keysSeen under the same lock.
            std::lock_guard<std::mutex> lock(keysMutex);
            keysSeen.push_back(r.value("K", std::string()));
        }
        // M == 32 is the listing request. Board 3 gets one entry with version code 1020400; any
        // other board gets the reply {"E":2}.
        if (r.at("M") == 32) {
            if (r.at("A") != 3)
                return {Json{{"E", 2}}};
            return {Json{{"F", Json::array({Json{{"N", listedName},
                                                 {"B", 1020400},
                                                 {"S", image.size()},
                                                 {"MD5", listedMd5.empty() ? md5 : listedMd5}}})},
                         {"O", 0},
                         {"T", 1}}};
        }
        // Any other request asks for a block at offset O of at most 900 bytes. For the 1000-byte
        // image, O = 0 returns 900 bytes and O = 900 returns the last 100, each with the listed
        // MD5.
        const auto o = r.at("O").get<std::size_t>();
        const std::size_t n = std::min<std::size_t>(900, image.size() - o);
        return {Json{{"D", base64Encode(image.data() + o, n)},
                     {"MD5", listedMd5.empty() ? md5 : listedMd5},
                     {"O", o},
                     {"S", image.size()}}};
    }

    // Clears the captured streams first, so each assertion sees only this invocation's output.
    int run(const std::vector<std::string>& args) {
        out.clear();
        err.clear();
        progress.clear();
        return CliApp::run(args, env, out, err);
    }
    std::string path(const std::wstring& name) const { return wideToUtf8(folder.file(name)); }

    TempFolder folder;
    CliEnvironment env;
    std::optional<std::string> keyVariable;  // ZIVRA_FIRMWARE_APP_KEY
    std::string keySetting;                  // Keys/FirmwareAppKey
    std::mutex keysMutex;
    std::vector<std::string> keysSeen;  // the "K" of every request served
    std::vector<std::uint8_t> image;
    std::string md5;
    std::string listedMd5;
    std::string listedName = "main.bin";
    FakeBootLoader::Settings deviceSettings;
    std::shared_ptr<FakeTransport> transport;
    std::unique_ptr<FakeBootLoader> device_;
    std::atomic<bool> interrupted{false};
    std::string out, err, progress;
};

// Each usage error is one stderr line that names the help topic from the first argument, with exit
// code 2.
TEST_F(FirmwareCommandsTest, UsageErrorsAreOneLineWithExitCode2) {
    struct Case {
        std::vector<std::string> args;
        const char* error;
    };
    const Case cases[] = {
        {{"fw"}, "missing fw command (list or download)"},
        {{"fw", "push"}, "unknown fw command 'push'"},
        {{"fw", "list"}, "missing BOARD for fw list"},
        {{"fw", "list", "x3"}, "BOARD must be a board type number, not 'x3'"},
        {{"fw", "list", "3", "4"}, "unexpected argument '4'"},
        {{"fw", "list", "3", "--out", "f"}, "unknown option '--out' for fw list"},
        {{"fw", "download", "3", "main.bin"}, "fw download needs --out FILE"},
        {{"flash", "COM5"}, "flash needs DEVICE and FILE"},
        {{"flash", "COM5", "f.bin", "--expect", "1.2"},
         "--expect needs a version code (1020400) or its dotted text (1.2.4), not '1.2'"},
        {{"flash", "COM5", "f.bin", "--fast"}, "unknown option '--fast' for flash"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(run(c.args), 2) << c.error;
        const std::string help = c.args[0] == "fw" ? "fw" : "flash";
        EXPECT_EQ(err,
                  "zivra-cli: " + std::string(c.error) + " (see zivra-cli " + help + " --help)\n");
    }
    // An unreadable image file is also a usage error, reported before any device is opened.
    EXPECT_EQ(run({"flash", "COM5", path(L"missing.bin")}), 2);
    EXPECT_EQ(err, "zivra-cli: cannot read " + path(L"missing.bin") +
                       ": no such file or no permission\n");
    EXPECT_FALSE(device_) << "no port is opened on a usage error";
}

// Precedence is a non-empty variable, then the setting, then the built-in key; an empty variable
// counts as unset. A malformed key gives exit 2, and no request is sent. The key never appears in
// stdout or stderr.
TEST_F(FirmwareCommandsTest, TheApplicationKeyIsTheVariableElseTheSettingElseBuiltIn) {
    const std::string keyA = "0123456789abcdef0123456789abcdef";
    const std::string keyB = "fedcba9876543210fedcba9876543210";
    struct Row {
        const char* name;
        std::optional<std::string> variable;
        std::string setting;
        std::string sent;   // the "K" of every request; empty: nothing is sent
        std::string error;  // after "zivra-cli: "
    };
    const Row rows[] = {
        {"neither", std::nullopt, "", std::string(builtin::kFirmwareAppKey), ""},
        {"empty variable", "", "", std::string(builtin::kFirmwareAppKey), ""},
        {"setting", std::nullopt, keyA, keyA, ""},
        {"variable over setting", keyB, keyA, keyB, ""},
        {"malformed variable", "ABC", keyA, "",
         "the firmware application key (ZIVRA_FIRMWARE_APP_KEY) must be 32 lower-case "
         "hexadecimal characters"},
        {"malformed setting", std::nullopt, keyA + "0", "",
         "the firmware application key (the setting Keys/FirmwareAppKey) must be 32 lower-case "
         "hexadecimal characters"},
    };
    for (const Row& row : rows) {
        keyVariable = row.variable;
        keySetting = row.setting;
        {
            std::lock_guard<std::mutex> lock(keysMutex);
            keysSeen.clear();
        }
        // The lock is taken after run returns, so the server thread's pushes are complete and
        // visible.
        const int code = run({"fw", "list", "3"});
        std::lock_guard<std::mutex> lock(keysMutex);
        if (row.sent.empty()) {
            EXPECT_EQ(code, 2) << row.name;
            EXPECT_EQ(err, "zivra-cli: " + row.error + "\n") << row.name;
            EXPECT_TRUE(keysSeen.empty()) << row.name << ": sent with a malformed key";
            continue;
        }
        EXPECT_EQ(code, 0) << row.name << ": " << err;
        ASSERT_FALSE(keysSeen.empty()) << row.name;
        for (const std::string& k : keysSeen)
            EXPECT_EQ(k, row.sent) << row.name;
        EXPECT_EQ((out + err).find(row.sent), std::string::npos) << row.name << ": key shown";
    }
}

// A plain row is name, version text, version code, size and MD5, separated by tabs. A board with
// no entries still exits 0, with empty stdout and a message on stderr.
TEST_F(FirmwareCommandsTest, ListsPlainAndAsJson) {
    EXPECT_EQ(run({"fw", "list", "3"}), 0);
    EXPECT_EQ(out, "main.bin\t1.2.4\t1020400\t1000\t" + md5 + "\n");
    EXPECT_EQ(run({"fw", "list", "3", "--json"}), 0);
    const Json j = Json::parse(out);
    EXPECT_EQ(j["boardType"], 3);
    EXPECT_EQ(j["complete"], true);
    EXPECT_EQ(j["entries"][0]["versionText"], "1.2.4");
    EXPECT_EQ(j["entries"][0]["size"], 1000);
    EXPECT_EQ(run({"fw", "list", "4"}), 0);
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "zivra-cli: the firmware server has no firmware for board type 4\n");
}

TEST_F(FirmwareCommandsTest, ServerTextsCannotForgeLinesOrDriveTheTerminal) {
    // Line ends, tab, escape sequence and a right-to-left override in the name the server lists.
    listedName = "a\r\nfake.bin\t9.9.9\x1b[2J\u202Eb.bin";
    const std::string shown = "a\\x0D\\x0Afake.bin\\x099.9.9\\x1B[2J\\u202Eb.bin";
    EXPECT_EQ(run({"fw", "list", "3"}), 0);
    EXPECT_EQ(out, shown + "\t1.2.4\t1020400\t1000\t" + md5 + "\n");

    const std::string file = path(L"fw.bin");
    EXPECT_EQ(run({"fw", "download", "3", listedName, "--out", file}), 0) << err;
    EXPECT_EQ(out, shown + "\t1.2.4\t1020400\t1000\t" + md5 + "\t" + file + "\n");
    EXPECT_EQ(TempFolder::read(folder.file(L"fw.bin")), std::string(image.begin(), image.end()));

    EXPECT_EQ(run({"fw", "download", "3", "x\x1b[2J", "--out", file}), 10);
    EXPECT_EQ(err,
              "zivra-cli: no firmware named 'x\\x1B[2J' for board type 3 (see zivra-cli fw "
              "list 3)\n");
}

// An unknown name and an MD5 mismatch both exit 10. After the mismatch, no file is left under the
// target name.
TEST_F(FirmwareCommandsTest, DownloadWritesTheImageWholeOrNotAtAll) {
    const std::string file = path(L"fw.bin");
    EXPECT_EQ(run({"fw", "download", "3", "main.bin", "--out", file}), 0) << err;
    EXPECT_EQ(TempFolder::read(folder.file(L"fw.bin")), std::string(image.begin(), image.end()));
    EXPECT_EQ(out, "main.bin\t1.2.4\t1020400\t1000\t" + md5 + "\t" + file + "\n");

    const std::string other = path(L"other.bin");
    EXPECT_EQ(run({"fw", "download", "3", "nope.bin", "--out", other}), 10);
    EXPECT_EQ(err,
              "zivra-cli: no firmware named 'nope.bin' for board type 3 (see zivra-cli fw "
              "list 3)\n");
    listedMd5 = std::string(32, 'f');
    EXPECT_EQ(run({"fw", "download", "3", "main.bin", "--out", other}), 10);
    EXPECT_EQ(err, "zivra-cli: MD5 校验失败，固件内容与列表不符\n");
    EXPECT_FALSE(std::filesystem::exists(folder.file(L"other.bin")));
}

// A flash whose read-back version matches --expect exits 0, and the device's flash equals the
// image. A mismatch with --expect exits 11, while no target version exits 9. An empty image exits
// 11 before a single write.
TEST_F(FirmwareCommandsTest, FlashShowsPlainProgressAndExitsByTheOutcome) {
    const std::string file = path(L"fw.bin");
    ASSERT_TRUE(TempFolder::write(folder.file(L"fw.bin"), std::string(image.begin(), image.end())));
    EXPECT_EQ(run({"flash", "COM5", file, "--expect", "1.2.4"}), 0) << err << progress;
    EXPECT_EQ(device_->flash(), image);
    EXPECT_NE(progress.find("[  0%] 准备升级…\n"), std::string::npos) << progress;
    EXPECT_NE(progress.find("[  0%] 正在擦除 Flash…\n"), std::string::npos) << progress;
    EXPECT_NE(progress.find("[ 54%] 正在写入固件… ("), std::string::npos) << progress;
    EXPECT_TRUE(progress.ends_with("[100%] 升级成功\n")) << progress;
    EXPECT_EQ(err, "");

    deviceSettings.versionAfter = 1020300;
    EXPECT_EQ(run({"flash", "COM5", file, "--expect", "1020400"}), 11);
    EXPECT_EQ(err, "zivra-cli: 升级未生效：设备回读 v1.2.3，目标 v1.2.4\n");
    EXPECT_EQ(run({"flash", "COM5", file}), 9);
    EXPECT_TRUE(progress.ends_with("升级完成，目标版本未知，无法核对（设备回读 v1.2.3）\n"));

    ASSERT_TRUE(TempFolder::write(folder.file(L"empty.bin"), ""));
    EXPECT_EQ(run({"flash", "COM5", path(L"empty.bin")}), 11);
    EXPECT_EQ(err, "zivra-cli: 固件文件为空，未发送任何报文\n");
    EXPECT_EQ(transport->writeCount(), 0u) << "nothing at all is sent for an empty image";
}

// The progress callback raises the interrupt flag when the erase message appears. The run then
// exits 130 and ends with a 0 % cancelled line.
TEST_F(FirmwareCommandsTest, CtrlCCancelsAtTheNextStep) {
    ASSERT_TRUE(TempFolder::write(folder.file(L"fw.bin"), std::string(image.begin(), image.end())));
    deviceSettings.inBootLoader = true;
    deviceSettings.eraseSilent = true;  // waits in the erase step until cancelled
    env.progress = [this](const std::string& text) {
        progress += text;
        if (text.find("正在擦除") != std::string::npos)
            interrupted = true;
    };
    EXPECT_EQ(run({"flash", "COM5", path(L"fw.bin")}), 130);
    EXPECT_TRUE(progress.ends_with("[  0%] 已取消\n")) << progress;
    EXPECT_EQ(err, "zivra-cli: interrupted\n");
}

TEST(FlashProgress, RewritesOneLineOnATerminal) {
    using Clock = FlashProgress::Clock;
    using State = FirmwareUpdater::State;
    const auto t0 = Clock::time_point{} + std::chrono::hours(1);
    // 6000 bytes make 100 blocks, which is 60 bytes per block.
    FlashProgress line(6000, true);  // 100 blocks
    EXPECT_EQ(line.update(State::Erasing, 0, L"正在擦除 Flash…", t0), "\r[  0%] 正在擦除 Flash…");
    // Two columns shorter than the line before: blanked out (Chinese characters take two).
    EXPECT_EQ(line.update(State::Writing, 0, L"正在写入固件…", t0), "\r[  0%] 正在写入固件…  ");
    // 50 blocks in one second.
    const std::string writing = line.update(State::Writing, 50, L"正在写入固件…", t0 + 1s);
    EXPECT_EQ(writing, "\r[ 50%] 正在写入固件… (50.0 blocks/s)");
    // The previous line was 7 + 12 + 1 + 16 = 36 columns and this one is 15, hence 21 spaces.
    EXPECT_EQ(line.update(State::Done, 100, L"升级成功", t0 + 2s),
              "\r[100%] 升级成功" + std::string(21, ' '));
    // Only the first finish ends the line.
    EXPECT_EQ(line.finish(), "\n");
    EXPECT_EQ(line.finish(), "");

    // Without a terminal, each line ends in a newline and repeats are suppressed, so finish has
    // nothing to add.
    FlashProgress plain(6000, false);
    EXPECT_EQ(plain.update(State::Erasing, 0, L"正在擦除 Flash…", t0), "[  0%] 正在擦除 Flash…\n");
    EXPECT_EQ(plain.update(State::Erasing, 0, L"正在擦除 Flash…", t0), "");
    EXPECT_EQ(plain.finish(), "");
}

}  // namespace
}  // namespace zivra::test
