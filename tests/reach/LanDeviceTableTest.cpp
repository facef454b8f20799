// The table of instruments heard on the local network: entries, names, the online rule and the
// cap that keeps forged beacons from growing it.
#include "reach/LanDeviceTable.h"

#include <gtest/gtest.h>

namespace zivra {
namespace {

using namespace std::chrono_literals;
using Clock = LanDeviceTable::Clock;

// A fixed start time 1000 hours past the clock's epoch; every test counts seconds from it, so the
// results never depend on the real clock.
const Clock::time_point t0 = Clock::time_point{} + 1000h;

// beacon returns true only when the table changed: a new number-and-host pair, a name that
// differs, or an entry coming back online. Each id is "number@host", and devices() lists entries
// by id, so 4711 comes before 4712 although it was added second.
TEST(LanDeviceTable, OneEntryPerDeviceNumberAndHostInIdOrder) {
    LanDeviceTable table;
    EXPECT_TRUE(table.beacon(4712, "10.0.0.2", L"B", t0));
    EXPECT_TRUE(table.beacon(4711, "10.0.0.2", L"", t0)) << "same host, other number: new entry";
    EXPECT_FALSE(table.beacon(4711, "10.0.0.2", L"", t0 + 1s)) << "nothing new";
    EXPECT_TRUE(table.beacon(4711, "10.0.0.2", L"A", t0 + 2s)) << "a name arrives";
    EXPECT_FALSE(table.beacon(4711, "10.0.0.2", L"", t0 + 3s)) << "an empty name keeps the old";
    const auto list = table.devices();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0],
              (LanDeviceInfo{DeviceKey{L"wifi", L"4711@10.0.0.2"}, L"A", L"10.0.0.2", true}));
    EXPECT_EQ(list[1].key.id, L"4712@10.0.0.2");
}

// The offline rule is silence of at least thirty seconds. At 29 s the entry stays online. At 30 s
// it goes offline and refresh reports true. At 31 s refresh reports false, since the entry was
// already offline.
TEST(LanDeviceTable, SilenceOfThirtySecondsTurnsAnEntryOfflineOnce) {
    LanDeviceTable table;
    table.beacon(4711, "10.0.0.2", L"A", t0);
    EXPECT_FALSE(table.refresh(t0 + 29s));
    EXPECT_TRUE(table.refresh(t0 + 30s));
    EXPECT_FALSE(table.refresh(t0 + 31s)) << "reported once";
    EXPECT_FALSE(table.devices()[0].online);
    EXPECT_TRUE(table.beacon(4711, "10.0.0.2", L"", t0 + 40s)) << "back online";
    EXPECT_TRUE(table.devices()[0].online);
}

TEST(LanDeviceTable, TrafficTakenElsewhereKeepsTheHostsInstrumentsOnline) {
    LanDeviceTable table;
    table.beacon(4711, "10.0.0.2", L"A", t0);
    table.beacon(5, "110.0.0.2", L"other", t0);
    table.refresh(t0 + 31s);
    table.touchHost("10.0.0.2", t0 + 32s);
    EXPECT_TRUE(table.refresh(t0 + 33s));
    const auto list = table.devices();
    ASSERT_EQ(list[0].key.id, L"4711@10.0.0.2");
    EXPECT_TRUE(list[0].online);
    EXPECT_EQ(list[0].name, L"A") << "name unchanged";
    EXPECT_FALSE(list[1].online) << "110.0.0.2 only ends with the same digits";
}

// Capacity 3. While all three are online a fourth number is refused and counted. Entry 3 is
// refreshed at 20 s. At 31 s entry 1 is 31 s silent and entry 2 is 30 s silent, so 4 replaces 1,
// the longest silent. At 32 s, 5 replaces 2, leaving 3, 4 and 5.
TEST(LanDeviceTable, FullTableReplacesTheLongestSilentOfflineEntry) {
    LanDeviceTable table(3);
    table.beacon(1, "10.0.0.1", L"", t0);
    table.beacon(2, "10.0.0.1", L"", t0 + 1s);
    table.beacon(3, "10.0.0.1", L"", t0 + 2s);
    // All online: a newcomer is not kept.
    EXPECT_FALSE(table.beacon(4, "10.0.0.1", L"", t0 + 3s));
    EXPECT_EQ(table.size(), 3u);
    EXPECT_EQ(table.refused(), 1u);
    // 1 and 2 have gone silent; 1 longest.
    table.beacon(3, "10.0.0.1", L"", t0 + 20s);
    EXPECT_TRUE(table.beacon(4, "10.0.0.1", L"", t0 + 31s));
    EXPECT_TRUE(table.beacon(5, "10.0.0.1", L"", t0 + 32s));
    std::vector<std::wstring> ids;
    for (const auto& d : table.devices())
        ids.push_back(d.key.id);
    EXPECT_EQ(ids, (std::vector<std::wstring>{L"3@10.0.0.1", L"4@10.0.0.1", L"5@10.0.0.1"}));
}

// 5000 distinct numbers spread over 250 hosts, 10 ms apart, span 50 s. The size stops at
// kDefaultCapacity rather than growing toward 5000.
TEST(LanDeviceTable, AFloodOfNewNumbersStaysWithinTheCap) {
    LanDeviceTable table;
    for (int i = 0; i < 5000; ++i) {
        table.beacon(i, "10.0.0." + std::to_string(i % 250 + 1), L"x",
                     t0 + std::chrono::milliseconds(10 * i));
    }
    EXPECT_EQ(table.size(), LanDeviceTable::kDefaultCapacity);
}

}  // namespace
}  // namespace zivra
