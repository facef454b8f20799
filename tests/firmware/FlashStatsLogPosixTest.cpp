// The statistics log in a shared temporary folder: a link or a FIFO planted under its name is
// neither followed nor written, and never holds the flashing worker.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <iterator>
#include <random>

#include "firmware/FlashStatsLog.h"

namespace zivra {
namespace {

TEST(FlashStatsLogPosix, DoesNotFollowALinkInItsPlace) {
    const auto folder = std::filesystem::temp_directory_path() /
                        ("zivra-log-link-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(folder);
    const auto victim = folder / "victim.txt";
    { std::ofstream(victim) << "keep"; }
    std::filesystem::create_symlink(victim, folder / "zivra_fw.log");
    EXPECT_FALSE(FlashStatsLog(folder).append("line"));
    std::ifstream in(victim);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
              "keep");
    std::filesystem::remove_all(folder);
}

TEST(FlashStatsLogPosix, AFifoInItsPlaceIsRefusedWithoutBlocking) {
    const auto folder = std::filesystem::temp_directory_path() /
                        ("zivra-log-fifo-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(folder);
    const auto fifo = folder / "zivra_fw.log";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const FlashStatsLog log(folder);

    // Nobody reading: a plain open for writing would wait for a reader for good. Should it
    // block, opening the reading end below lets it go so the test ends and fails.
    auto append = std::async(std::launch::async, [&] { return log.append("line"); });
    const bool returned = append.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    EXPECT_TRUE(returned) << "append blocked on a FIFO without a reader";
    EXPECT_FALSE(append.get());

    // Somebody reading: still not a log file; nothing reaches the reader.
    EXPECT_FALSE(log.append("line"));
    char buffer[16];
    EXPECT_LE(::read(reader, buffer, sizeof buffer), 0);
    ::close(reader);
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace zivra
