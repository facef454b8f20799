// Runs on the test's main thread.
#include "shell/DeviceListBuilder.h"

#include <gtest/gtest.h>

#include "common/TextConv.h"

namespace zivra {
namespace {

using Tab = DeviceListInputs::Tab;

DeviceKey usb(const wchar_t* id) {
    return {L"usb", id};
}

// The port defaults to COM5; pass an empty port for a tab that has lost its port.
Tab usbTab(const wchar_t* id, bool ready, std::int32_t number, std::wstring name,
           std::wstring port = L"COM5") {
    Tab t;
    t.key = usb(id);
    t.ready = ready;
    t.deviceNumber = number;
    t.name = std::move(name);
    t.portName = std::move(port);
    return t;
}

// Flattens a row to kind:id | name | detail | status, plus its set flags and rank, so one string
// comparison checks the whole row; an empty detail leaves two spaces between bars.
std::string rowText(const DeviceListEntry& r) {
    return wideToUtf8(r.key.kind + L":" + r.key.id + L" | " + r.name + L" | " + r.detail + L" | " +
                      r.status) +
           (r.online ? " online" : "") + (r.connected ? " connected" : "") +
           (r.busy ? " busy" : "") + " rank " + std::to_string(r.rank);
}

// Rows become strings so that a failing comparison prints every row.
std::vector<std::string> texts(const std::vector<DeviceListEntry>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows)
        out.push_back(rowText(r));
    return out;
}

// Rows come out in the order tabs, ready probes, account devices. The ranks show a connected USB
// tab as 0, a ready probe as 1 and an account-only device as 5, with no detail.
TEST(DeviceListBuilderTest, RowsOfTabsProbesAndAccountInCollectionOrder) {
    DeviceListInputs in;
    in.tabs.push_back(usbTab(L"A", true, 4711, L"Scope"));
    DeviceListInputs::Probe probe;
    probe.key = usb(L"B");
    probe.deviceNumber = 4712;
    probe.portName = L"COM6";
    in.readyProbes.push_back(probe);
    in.accountDevices = {9000};
    const auto rows = buildDeviceList(in);
    EXPECT_EQ(texts(rows), (std::vector<std::string>{
                               "usb:A | Scope · ID 4711 | COM5 | USB online connected rank 0",
                               "usb:B | (未命名) · ID 4712 | COM6 | USB online rank 1",
                               "cloud:9000 | (未命名) · ID 9000 |  | 云端 rank 5",
                           }));
}

// Rows are merged by device number: 4711 arrives from the LAN, the USB tab and the account, and
// only the rank 0 tab row remains.
TEST(DeviceListBuilderTest, OneRowPerDeviceNumberFromTheBestSource) {
    DeviceListInputs in;
    // The LAN sees the device the USB tab has open: the USB row (rank 0) is kept.
    in.lanDevices.push_back({{L"wifi", L"4711@10.0.0.5"}, L"Scope", true});
    in.tabs.push_back(usbTab(L"A", true, 4711, L"Scope"));
    // Only the account knows 9000.
    in.accountDevices = {4711, 9000};
    const auto rows = buildDeviceList(in);
    EXPECT_EQ(texts(rows), (std::vector<std::string>{
                               "usb:A | Scope · ID 4711 | COM5 | USB online connected rank 0",
                               "cloud:9000 | (未命名) · ID 9000 |  | 云端 rank 5",
                           }));
}

// Number 0 is exempt from the merge, so both tabs keep a row.
TEST(DeviceListBuilderTest, DeviceNumberZeroRowsAreAllKept) {
    DeviceListInputs in;
    in.tabs.push_back(usbTab(L"A", true, 0, L""));
    in.tabs.push_back(usbTab(L"B", true, 0, L"", L"COM6"));
    const auto rows = buildDeviceList(in);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].name, L"(未命名)") << "no suffix without a device number";
    EXPECT_EQ(rows[1].key.id, L"B");
}

// A not-Ready USB tab with no port takes its name from the session, else from the earlier row with
// the same key, else from a fixed placeholder. Its detail comes only from that earlier row, and it
// ranks 4, offline.
TEST(DeviceListBuilderTest, AnOfflineUsbTabKeepsThePreviousRowsNameAndDetail) {
    struct Case {
        const char* name;
        std::wstring sessionName;
        bool previous;
        std::wstring expectedName;
        std::wstring expectedDetail;
    };
    const Case cases[] = {
        {"session still knows its name", L"Scope", true, L"Scope · ID 4711", L"COM5"},
        {"name from the previous row", L"", true, L"Old · ID 4711", L"COM5"},
        {"nothing known", L"", false, L"(已断开) · ID 4711", L""},
    };
    for (const Case& c : cases) {
        DeviceListInputs in;
        in.tabs.push_back(usbTab(L"A", false, 4711, c.sessionName, L""));
        if (c.previous) {
            DeviceListEntry before;
            before.key = usb(L"A");
            before.name = L"Old · ID 4711";
            before.detail = L"COM5";
            in.previous.push_back(before);
        }
        const auto rows = buildDeviceList(in);
        ASSERT_EQ(rows.size(), 1u) << c.name;
        EXPECT_EQ(rows[0].name, c.expectedName) << c.name;
        EXPECT_EQ(rows[0].detail, c.expectedDetail) << c.name;
        EXPECT_EQ(rows[0].status, L"离线") << c.name;
        EXPECT_FALSE(rows[0].online) << c.name;
        EXPECT_EQ(rows[0].rank, 4) << c.name;
    }
}

// The suffix " · ID n" is appended unless the name already ends with the suffix for this number.
// "X · ID 1" gains " · ID 12" because 1 is not 12, and a reported name wins over a stored one.
TEST(DeviceListBuilderTest, StoredNamesAndTheIdSuffix) {
    struct Case {
        const char* name;
        std::wstring reported;
        std::wstring stored;
        std::wstring expected;
    };
    const Case cases[] = {
        {"stored name for an unnamed device", L"", L"X", L"X · ID 12"},
        {"reported name wins", L"Y", L"X", L"Y · ID 12"},
        {"name already carries the suffix", L"X · ID 12", L"", L"X · ID 12"},
        {"suffix of another number is not ours", L"X · ID 1", L"", L"X · ID 1 · ID 12"},
        {"nothing known", L"", L"", L"(未命名) · ID 12"},
    };
    for (const Case& c : cases) {
        DeviceListInputs in;
        in.tabs.push_back(usbTab(L"A", true, 12, c.reported));
        // Only number 12 has a stored name; c is captured by reference and outlives the call.
        in.storedName = [&](std::int32_t n) { return n == 12 ? c.stored : std::wstring(); };
        const auto rows = buildDeviceList(in);
        ASSERT_EQ(rows.size(), 1u) << c.name;
        EXPECT_EQ(rows[0].name, c.expected) << c.name;
    }
}

// A LAN row ranks 3 and shows its host after "LAN · ", or the offline status; a ready tab with the
// same key makes it connected at rank 2.
TEST(DeviceListBuilderTest, LanRows) {
    struct Case {
        const char* name;
        DeviceKey key;
        bool online;
        bool unidentifiedUsb;
        bool tabReady;         // a tab with this key
        std::string expected;  // empty: no row
    };
    const Case cases[] = {
        {"online",
         {L"wifi", L"7@10.0.0.9"},
         true,
         false,
         false,
         "wifi:7@10.0.0.9 | Lan · ID 7 |  | LAN · 10.0.0.9 online rank 3"},
        {"offline",
         {L"wifi", L"7@10.0.0.9"},
         false,
         false,
         false,
         "wifi:7@10.0.0.9 | Lan · ID 7 |  | 离线 rank 3"},
        {"connected",
         {L"wifi", L"7@10.0.0.9"},
         true,
         false,
         true,
         "wifi:7@10.0.0.9 | Lan · ID 7 |  | LAN · 10.0.0.9 online connected rank 2"},
        {"numberless while an unidentified USB device is connected",
         {L"wifi", L"@10.0.0.9"},
         true,
         true,
         false,
         ""},
        {"numberless, no unidentified USB device",
         {L"wifi", L"x@10.0.0.9"},
         true,
         false,
         false,
         "wifi:x@10.0.0.9 | Lan |  | LAN · 10.0.0.9 online rank 3"},
    };
    for (const Case& c : cases) {
        DeviceListInputs in;
        in.lanDevices.push_back({c.key, L"Lan", c.online});
        in.unidentifiedUsb = c.unidentifiedUsb;
        if (c.tabReady) {
            Tab t;
            t.key = c.key;
            t.ready = true;
            t.deviceNumber = 7;
            in.tabs.push_back(t);
        }
        const auto rows = buildDeviceList(in);
        // An empty expected string means the builder must drop the row entirely.
        if (c.expected.empty()) {
            EXPECT_TRUE(rows.empty()) << c.name;
        } else {
            ASSERT_EQ(rows.size(), 1u) << c.name;
            EXPECT_EQ(rowText(rows[0]), c.expected) << c.name;
        }
    }
}

TEST(DeviceListBuilderTest, AnOpenDeviceRowShowsHowItIsConnected) {
    // The account device 9000 is open over the relay, 9001 over the LAN; the USB probe of 4711
    // keeps its USB row although a LAN tab has the device open.
    DeviceListInputs in;
    Tab relay;
    relay.key = {L"wifi", L"9000@203.0.113.7"};
    relay.ready = true;
    relay.deviceNumber = 9000;
    relay.relay = true;
    relay.name = L"Far";
    Tab lan;
    lan.key = {L"wifi", L"9001@10.0.0.3"};
    lan.ready = true;
    // lan has no name, so the 9001 row uses the placeholder name.
    lan.deviceNumber = 9001;
    Tab lan2;
    lan2.key = {L"wifi", L"4711@10.0.0.4"};
    lan2.ready = true;
    lan2.deviceNumber = 4711;
    // Each account device with an open tab takes that tab's key, name and connection status but
    // stays at rank 5; the relay tab shows the relay status instead of a host.
    in.tabs = {relay, lan, lan2};
    DeviceListInputs::Probe probe;
    probe.key = usb(L"P");
    probe.deviceNumber = 4711;
    probe.name = L"Near";
    in.readyProbes.push_back(probe);
    in.accountDevices = {9000, 9001};
    const auto rows = buildDeviceList(in);
    EXPECT_EQ(
        texts(rows),
        (std::vector<std::string>{
            "usb:P | Near · ID 4711 |  | USB online rank 1",
            "wifi:9000@203.0.113.7 | Far · ID 9000 |  | 已连接（服务中转） online connected rank 5",
            "wifi:9001@10.0.0.3 | (未命名) · ID 9001 |  | LAN · 10.0.0.3 online connected rank 5",
        }));
}

// The cloud attempt's text replaces the status of device 9000's account row and marks it busy.
TEST(DeviceListBuilderTest, TheCloudAttemptTextStandsInItsDevicesRow) {
    DeviceListInputs in;
    in.accountDevices = {9000};
    in.tabs.push_back(usbTab(L"A", true, 9001, L"Scope"));
    in.cloud = {9000, L"正在联系服务器 3/11", true};
    auto rows = buildDeviceList(in);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].status, L"正在联系服务器 3/11");
    EXPECT_TRUE(rows[1].busy);
    // Never on a USB row.
    in.cloud = {9001, L"设备直连 3/45", true};
    // 9001 is listed from a USB tab, so the attempt text and busy flag are not applied to it.
    rows = buildDeviceList(in);
    EXPECT_EQ(rows[0].status, L"USB");
    EXPECT_FALSE(rows[0].busy);
}

// A status difference or a different number of rows makes the lists unequal.
TEST(DeviceListBuilderTest, ListsCompareOnWhatTheUserSees) {
    DeviceListEntry a;
    a.key = usb(L"A");
    a.name = L"n";
    DeviceListEntry b = a;
    b.uid = 5;
    b.rank = 3;
    EXPECT_TRUE(sameShownList({a}, {b})) << "uid and rank are not compared";
    b.status = L"USB";
    EXPECT_FALSE(sameShownList({a}, {b}));
    EXPECT_FALSE(sameShownList({a}, {a, a}));
}

}  // namespace
}  // namespace zivra
