/*
 * Checks FlashStatsLog's window and total line formats, that append adds CRLF-ended lines to
 * zivra_fw.log in the given folder, that append returns false when the folder does not exist, and
 * that the default log keeps the same file name.
 */
#include "firmware/FlashStatsLog.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>

namespace zivra {
namespace {

TEST(FlashStatsLog, LinesHaveTheirTwoFormats) {
    EXPECT_EQ(FlashStatsLog::windowLine(0, 199, 35, 18250, 3),
              "blocks=0-199 write_avg_us=35 ack_avg_us=18250 retries=3");
    EXPECT_EQ(FlashStatsLog::totalLine(1093, 40, 19000, 21876),
              "total blocks=1093 write_avg_us=40 ack_avg_us=19000 elapsed_ms=21876");
}

TEST(FlashStatsLog, AppendsLinesEndedWithCrLf) {
    const auto folder = std::filesystem::temp_directory_path() /
                        ("zivra-log-test-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(folder);
    const FlashStatsLog log(folder);
    EXPECT_EQ(log.path(), folder / "zivra_fw.log");
    EXPECT_TRUE(log.append("one"));
    EXPECT_TRUE(log.append("two"));
    // Reading in binary keeps the \r, so the CRLF endings are checked exactly as written.
    std::ifstream in(log.path(), std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(all, "one\r\ntwo\r\n");
    in.close();

    // The folder is never created, so the append fails and returns false.
    const FlashStatsLog missing(folder / "no" / "such" / "folder");
    EXPECT_FALSE(missing.append("lost"));
    std::filesystem::remove_all(folder);

    // By default the log lives in the system's temporary folder.
    EXPECT_EQ(FlashStatsLog().path().filename(), "zivra_fw.log");
}

}  // namespace
}  // namespace zivra
