// The statistics log in a shared temporary folder: a link planted under its name is not
// followed.
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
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

}  // namespace
}  // namespace zivra
