// The simulated instrument's boot loader, driven over its pseudo-terminal the way a host
// would: the switch, identity with board type 6, erase, checked blocks, finish and the restart
// with the flashed image's version, and the faults the firmware tests rely on.

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>

#include "HostPort.h"
#include "SimProcess.h"

namespace zivra::sim::test {
namespace {

using Json = nlohmann::json;

// Standard padded base64 written apart from WireFormat's encoder: each group of up to three bytes
// fills a 24-bit value, and every position past the end of the input becomes "=".
std::string base64(const std::vector<std::uint8_t>& bytes) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::uint32_t v = bytes[i] << 16 | (i + 1 < bytes.size() ? bytes[i + 1] << 8 : 0) |
                                (i + 2 < bytes.size() ? bytes[i + 2] : 0);
        out += kAlphabet[v >> 18 & 63];
        out += kAlphabet[v >> 12 & 63];
        out += i + 1 < bytes.size() ? kAlphabet[v >> 6 & 63] : '=';
        out += i + 2 < bytes.size() ? kAlphabet[v & 63] : '=';
    }
    return out;
}

// Builds a boot-loader block message (M 245) with index P, base64 data C and checksum CK, the
// plain sum of the bytes; sumDelta shifts that sum to make a wrong checksum, so bytes {1,2} with a
// delta of 1 give CK 4. nlohmann's default object keeps its keys sorted, which makes the dump
// order C, CK, M, P.
std::string block(int index, const std::vector<std::uint8_t>& bytes, int sumDelta = 0) {
    int sum = sumDelta;
    for (const auto b : bytes)
        sum += b;
    return Json{{"C", base64(bytes)}, {"CK", sum}, {"M", 245}, {"P", index}}.dump();
}

class BootLoaderProcessTest : public ::testing::Test {
  protected:
    // Each test gets its own temporary directory holding a 130-byte image whose bytes follow i*7+3
    // modulo 256, so flashed output can be compared byte for byte.
    void SetUp() override {
        char tmpl[] = "/tmp/zivra-bl-test-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        image_.resize(130);
        for (std::size_t i = 0; i < image_.size(); ++i)
            image_[i] = static_cast<std::uint8_t>(i * 7 + 3);
        std::ofstream(dir_ + "/image.bin", std::ios::binary)
            .write(reinterpret_cast<const char*>(image_.data()),
                   static_cast<std::streamsize>(image_.size()));
    }
    // Closes the host side before the simulator goes away, then removes the three files any test
    // can write so that rmdir finds the directory empty.
    void TearDown() override {
        port_.close();
        sim_.reset();
        for (const char* f : {"/image.bin", "/flash.bin", "/saved.bin"})
            ::unlink((dir_ + f).c_str());
        ::rmdir(dir_.c_str());
    }

    // Registers image.bin as the firmware for version 1020400, sends flashed bytes to flash.bin
    // and sets a 20 ms reboot delay; the simulator announces its pseudo-terminal on a "PTY <path>"
    // line, and the host port opens the path after that four-character prefix.
    void start(std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {"--fw-image",  "1020400=" + dir_ + "/image.bin",
                                         "--flash-out", dir_ + "/flash.bin",
                                         "--reboot-ms", "20"};
        args.insert(args.end(), extra.begin(), extra.end());
        sim_ = std::make_unique<SimProcess>(args);
        ASSERT_TRUE(sim_->started());
        const auto line = sim_->waitForPrefix("PTY ", deadline());
        ASSERT_TRUE(line) << sim_->history();
        ASSERT_TRUE(port_.open(line->substr(4)));
    }

    // One request, one reply: a reply that does not parse yields a discarded value because
    // exceptions are off, a missing reply yields null, and either fails the comparisons that
    // follow.
    Json ask(const std::string& message) {
        EXPECT_TRUE(port_.send(message));
        const auto reply = port_.nextMessage();
        return reply ? Json::parse(*reply, nullptr, false) : Json();
    }

    // Erases with M 246 first, then sends blocks of at most 60 bytes numbered from 0, each of
    // which must be acknowledged with C 0 and its own index; the 130-byte image goes as 60, 60 and
    // 10 bytes.
    void writeImage(const std::vector<std::uint8_t>& image) {
        ASSERT_EQ(ask(R"({"M":246})"), Json::parse(R"({"M0":246})"));
        for (std::size_t o = 0, i = 0; o < image.size(); o += 60, ++i) {
            const std::vector<std::uint8_t> part(image.begin() + o,
                                                 image.begin() + std::min(o + 60, image.size()));
            ASSERT_EQ(ask(block(static_cast<int>(i), part)),
                      (Json{{"C", 0}, {"M0", 245}, {"P", i}}));
        }
    }

    // Reads a whole file as bytes; a missing file gives an empty vector.
    std::vector<std::uint8_t> file(const std::string& name) {
        std::ifstream in(dir_ + "/" + name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    std::string dir_;
    std::vector<std::uint8_t> image_;
    std::unique_ptr<SimProcess> sim_;
    HostPort port_;
};

TEST_F(BootLoaderProcessTest, SwitchesFlashesAndComesBackWithTheImagesVersion) {
    ASSERT_NO_FATAL_FAILURE(start());
    // While the normal firmware runs, the identity query reports board type 3 in A.
    EXPECT_EQ(ask(R"({"M":5,"P":26})").value("A", -1), 3);
    // No reply is read after the switch; the simulator's BOOTLOADER event line confirms it
    // instead.
    ASSERT_TRUE(port_.send(R"({"C":10,"M":6,"P":10})"));
    ASSERT_TRUE(sim_->waitForExact("BOOTLOADER", deadline()));
    const Json identity = ask(R"({"M":5,"P":26})");
    EXPECT_EQ(identity.value("A", -1), 6);
    // The boot loader's identity carries no B, the firmware version field that comes back after
    // the restart.
    EXPECT_FALSE(identity.contains("B"));
    ASSERT_NO_FATAL_FAILURE(writeImage(image_));
    ASSERT_TRUE(port_.send(R"({"M":244})"));
    // FINISH reports the byte count, 130, and the version of the registered image those bytes
    // matched.
    ASSERT_TRUE(sim_->waitForExact("FINISH 130 1020400", deadline())) << sim_->history();
    ASSERT_TRUE(sim_->waitForExact("NORMAL 1020400", deadline()));
    const Json back = ask(R"({"M":5,"P":26})");
    EXPECT_EQ(back.value("A", -1), 3);
    EXPECT_EQ(back.value("B", -1), 1020400);
    EXPECT_EQ(file("flash.bin"), image_);
}

TEST_F(BootLoaderProcessTest, RefusesBadBlocksAndKeepsAFlashWithGapsInTheBootLoader) {
    ASSERT_NO_FATAL_FAILURE(start({"--boot-loader"}));
    EXPECT_EQ(ask(R"({"M":5,"P":26})").value("A", -1), 6);
    ASSERT_EQ(ask(R"({"M":246})"), Json::parse(R"({"M0":246})"));
    const std::vector<std::uint8_t> part(image_.begin(), image_.begin() + 60);
    const std::vector<std::uint8_t> tooLong(61, 1);
    struct Case {
        const char* why;
        std::string message;
        int c;
    };
    // Only the last case may be accepted (C 0); each of the others must be refused with C 1, and
    // "QQ=" fails because its length is not a multiple of four.
    const Case cases[] = {
        {"wrong sum", block(0, part, 1), 1},
        {"more than 60 bytes", block(0, tooLong), 1},
        {"not base64", R"({"C":"QQ=","CK":65,"M":245,"P":0})", 1},
        {"good", block(0, part), 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ask(c.message), (Json{{"C", c.c}, {"M0", 245}, {"P", 0}})) << c.why;
    // Block 1 missing: the finish finds no whole image and the boot loader stays.
    ASSERT_EQ(ask(block(2, {9})).value("C", -1), 0);
    ASSERT_TRUE(port_.send(R"({"M":244})"));
    ASSERT_TRUE(sim_->waitForExact("FINISH-INCOMPLETE", deadline()));
    EXPECT_EQ(ask(R"({"M":5,"P":26})").value("A", -1), 6);
    ASSERT_TRUE(sim_->command("flash-save " + dir_ + "/saved.bin"));
    EXPECT_EQ(file("saved.bin").size(), 121u);
}

TEST_F(BootLoaderProcessTest, AnUnknownImageRunsWithTheUnknownVersion) {
    ASSERT_NO_FATAL_FAILURE(start({"--boot-loader", "--fw-unknown-version", "7"}));
    // These three bytes match no registered image, so the finish runs the firmware under the
    // version given by --fw-unknown-version.
    ASSERT_NO_FATAL_FAILURE(writeImage({1, 2, 3}));
    ASSERT_TRUE(port_.send(R"({"M":244})"));
    ASSERT_TRUE(sim_->waitForExact("NORMAL 7", deadline())) << sim_->history();
}

TEST_F(BootLoaderProcessTest, NeverBackGoesSilentUntilPowerCycled) {
    // bl-never-back makes the finish end in silence, which bl-status reports as mode=silent until
    // a power-cycle brings back the normal firmware.
    ASSERT_NO_FATAL_FAILURE(start({"--boot-loader", "--bl-fault", "bl-never-back on"}));
    ASSERT_NO_FATAL_FAILURE(writeImage(image_));
    ASSERT_TRUE(port_.send(R"({"M":244})"));
    ASSERT_TRUE(sim_->waitForExact("SILENT", deadline()));
    const auto status = sim_->command("bl-status");
    ASSERT_TRUE(status);
    EXPECT_NE(status->find(" mode=silent "), std::string::npos) << *status;
    ASSERT_TRUE(sim_->command("power-cycle"));
    ASSERT_TRUE(sim_->waitForExact("NORMAL 1020400", deadline()));
    EXPECT_EQ(ask(R"({"M":5,"P":26})").value("B", -1), 1020400);
}

TEST_F(BootLoaderProcessTest, DropsTheLinkAtTheChosenStageAndServesItAgain) {
    // bl-drop-at block 1 hangs up the link when block 1 arrives: block 0 is acknowledged, and
    // block 1 gets no reply.
    ASSERT_NO_FATAL_FAILURE(start({"--boot-loader", "--bl-fault", "bl-drop-at block 1"}));
    ASSERT_EQ(ask(R"({"M":246})"), Json::parse(R"({"M0":246})"));
    ASSERT_EQ(ask(block(0, {1})).value("C", -1), 0);
    ASSERT_TRUE(port_.send(block(1, {2})));
    ASSERT_TRUE(sim_->waitForExact("BL-DROP block 1", deadline()));
    // The old slave reports its hang-up, then the simulator serves a fresh pseudo-terminal and
    // announces a new PTY line, which the port reopens.
    EXPECT_TRUE(port_.waitClosed());
    const auto served = sim_->waitForPrefix("PTY ", deadline());
    ASSERT_TRUE(served) << sim_->history();
    port_.close();
    ASSERT_TRUE(port_.open(served->substr(4)));
    // Still the boot loader, the flash as it was.
    EXPECT_EQ(ask(R"({"M":5,"P":26})").value("A", -1), 6);
    ASSERT_TRUE(sim_->command("flash-save " + dir_ + "/saved.bin"));
    // Only block 0's single byte reached the flash.
    EXPECT_EQ(file("saved.bin"), (std::vector<std::uint8_t>{1}));
}

}  // namespace
}  // namespace zivra::sim::test
