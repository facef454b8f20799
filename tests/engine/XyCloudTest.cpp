/*
 * Tests XyCloud, a ring of 1024 x/y sample pairs. append writes pairs at writeIndex, wrapping
 * around and overwriting the oldest, while xValues and yValues return the held pairs oldest first.
 * refill clears the ring and keeps only the newest pairs of its inputs, leaving other fields such
 * as originX alone.
 */
#include "engine/XyCloud.h"

#include <gtest/gtest.h>

#include <vector>

namespace zivra {
namespace {

// Consecutive values make any position error show up as a shifted ramp.
std::vector<std::int16_t> ramp(int from, int n) {
    std::vector<std::int16_t> v;
    for (int i = 0; i < n; ++i)
        v.push_back(static_cast<std::int16_t>(from + i));
    return v;
}

TEST(XyCloud, FillsUpToCapacityAndDropsTheOldestFirst) {
    XyCloud cloud;
    cloud.append(ramp(0, 600), ramp(10000, 600));
    EXPECT_EQ(cloud.count, 600);
    EXPECT_EQ(cloud.writeIndex, 600);
    EXPECT_EQ(cloud.xValues(), ramp(0, 600));
    // The second 600-sample frame fills the cloud; the first 176 pairs drop out.
    cloud.append(ramp(600, 600), ramp(10600, 600));
    EXPECT_EQ(cloud.count, 1024);
    // 1200 pairs written into 1024 slots leave the write index at 1200 - 1024 = 176.
    EXPECT_EQ(cloud.writeIndex, 176);
    EXPECT_EQ(cloud.xValues(), ramp(176, 1024));
    EXPECT_EQ(cloud.yValues(), ramp(10176, 1024));
}

TEST(XyCloud, PairsUpToTheShorterSource) {
    XyCloud cloud;
    cloud.append(ramp(0, 5), ramp(100, 3));
    EXPECT_EQ(cloud.xValues(), ramp(0, 3));
    EXPECT_EQ(cloud.yValues(), ramp(100, 3));
    // An empty x source pairs nothing, so the cloud is unchanged.
    cloud.append({}, ramp(0, 9));
    EXPECT_EQ(cloud.count, 3);
}

TEST(XyCloud, LongFramesAdvanceTheRingAsIfEveryPairWasWritten) {
    XyCloud cloud;
    cloud.append(ramp(0, 10), ramp(0, 10));
    // 3000 pairs exceed the ring, so only the last 1024 are kept, yet writeIndex moves as if every
    // pair were written: 3010 mod 1024 = 962.
    cloud.append(ramp(1000, 3000), ramp(5000, 3000));
    EXPECT_EQ(cloud.count, 1024);
    EXPECT_EQ(cloud.writeIndex, (10 + 3000) % 1024);
    EXPECT_EQ(cloud.xValues(), ramp(1000 + 3000 - 1024, 1024));
    EXPECT_EQ(cloud.yValues(), ramp(5000 + 3000 - 1024, 1024));
}

TEST(XyCloud, RefillKeepsTheLastPairsOnly) {
    XyCloud cloud;
    cloud.originX = 30;
    cloud.append(ramp(0, 700), ramp(0, 700));
    // Refill pairs up to the shorter source, 20 pairs, and writing restarts right after them.
    cloud.refill(ramp(50, 20), ramp(70, 25));
    EXPECT_EQ(cloud.count, 20);
    EXPECT_EQ(cloud.writeIndex, 20);
    EXPECT_EQ(cloud.xValues(), ramp(50, 20));
    EXPECT_EQ(cloud.yValues(), ramp(70, 20));
    EXPECT_EQ(cloud.originX, 30);
    // Of 2000 pairs only the last 1024 are kept, starting at value 976.
    cloud.refill(ramp(0, 2000), ramp(0, 2000));
    EXPECT_EQ(cloud.xValues(), ramp(2000 - 1024, 1024));
}

}  // namespace
}  // namespace zivra
