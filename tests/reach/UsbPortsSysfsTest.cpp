// Listing instrument ports from a fake sysfs tree laid out like the kernel's, and looking a
// port up by instance ID through the environment roots.

#include "reach/UsbPortsSysfs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cwchar>

#include "FakeSysfs.h"
#include "reach/UsbPorts.h"

namespace zivra::test {
namespace {

// Builds kernel-style sysfs and device trees in a FakeSysfs, adds USB devices and the ttys bound
// to them, and checks what enumerateUsbPortsSysfs lists for those roots. A port is expected only
// when a USB device with the instrument's vendor and product IDs has a tty under it. Its instance
// ID is built from those IDs and the serial, its port name is the tty's path under the device
// root, and its friendly name joins manufacturer, product and tty. The last test exports the fake
// roots so that the argument-free enumerateUsbPorts and portForInstance read them too. The wide
// helper widens each byte to one wchar_t, which suits the ASCII paths compared here.
std::wstring wide(const std::string& s) {
    return std::wstring(s.begin(), s.end());
}

class UsbPortsSysfsTest : public ::testing::Test {
  protected:
    // A fake tree that could not be built stops each test here, instead of letting it fail later
    // with misleading results.
    void SetUp() override { ASSERT_TRUE(fake.ok()); }

    std::vector<UsbPortInfo> list() const {
        return enumerateUsbPortsSysfs(fake.sysRoot(), fake.devRoot());
    }

    // gtest builds a fresh fixture for each test, so every test starts from its own tree.
    FakeSysfs fake;
};

TEST_F(UsbPortsSysfsTest, AnInstrumentIsListedWithItsInstancePortAndName) {
    // Vendor and product IDs are left at the FakeSysfs defaults, which the expected instance ID
    // shows to be the instrument's.
    ASSERT_TRUE(fake.addUsbDevice({.busPath = "1-1.2",
                                   .serial = "205F3385474B",
                                   .manufacturer = "STMicroelectronics",
                                   .product = "Zivra Scope"}));
    ASSERT_TRUE(fake.addAcmTty("1-1.2", "ttyACM0"));

    const auto ports = list();
    ASSERT_EQ(ports.size(), 1u);
    const UsbPortInfo& p = ports[0];
    EXPECT_EQ(p.instanceId, L"USB\\VID_0483&PID_5740\\205F3385474B");
    EXPECT_EQ(p.key, (DeviceKey{L"usb", p.instanceId}));
    EXPECT_EQ(p.portName, wide(fake.devPath("ttyACM0")));
    EXPECT_EQ(p.friendlyName, L"STMicroelectronics Zivra Scope (ttyACM0)");
    EXPECT_TRUE(p.present);
}

TEST_F(UsbPortsSysfsTest, OnlyTtysOfTheInstrumentModelAreListed) {
    struct Device {
        const char* what;
        FakeSysfs::UsbDevice device;
        const char* tty;
        bool listed;
    };
    // Only the exact vendor and product pair is listed: swapped IDs, a neighbouring product and a
    // non-hex vendor are all refused.
    const Device devices[] = {
        {"instrument", {.busPath = "1-1", .serial = "A1"}, "ttyACM0", true},
        {"other vendor", {.busPath = "1-2", .idVendor = "0484", .serial = "B1"}, "ttyACM1", false},
        {"other product",
         {.busPath = "1-3", .idProduct = "5741", .serial = "C1"},
         "ttyACM2",
         false},
        {"vendor and product swapped",
         {.busPath = "1-4", .idVendor = "5740", .idProduct = "0483"},
         "ttyACM3",
         false},
        {"hub of the same vendor", {.busPath = "1-5", .idProduct = "5742"}, "ttyACM4", false},
        {"not hex", {.busPath = "1-6", .idVendor = "04g3", .serial = "F1"}, "ttyACM5", false},
    };
    for (const auto& d : devices) {
        ASSERT_TRUE(fake.addUsbDevice(d.device)) << d.what;
        ASSERT_TRUE(fake.addAcmTty(d.device.busPath, d.tty)) << d.what;
    }
    // Ports that are no USB device at all.
    ASSERT_TRUE(fake.addPlatformTty("ttyS0"));
    // Together with the size check below, this shows that platform and virtual ttys are not
    // listed.
    ASSERT_TRUE(fake.addVirtualTty("tty1"));

    const auto ports = list();
    for (const auto& d : devices) {
        const auto port = wide(fake.devPath(d.tty));
        const bool found = std::any_of(ports.begin(), ports.end(),
                                       [&](const UsbPortInfo& p) { return p.portName == port; });
        EXPECT_EQ(found, d.listed) << d.what;
    }
    EXPECT_EQ(ports.size(), 1u);
}

TEST_F(UsbPortsSysfsTest, AnInstrumentWithoutATtyIsNotListed) {
    // Driver not bound: the USB device is there, no tty names it.
    ASSERT_TRUE(fake.addUsbDevice({.busPath = "2-1", .serial = "NOTTY"}));
    EXPECT_TRUE(list().empty());
}

TEST_F(UsbPortsSysfsTest, TwoInstrumentsGiveTwoEntriesInPortOrder) {
    ASSERT_TRUE(fake.addUsbDevice({.busPath = "1-2", .serial = "BBBB"}));
    ASSERT_TRUE(fake.addAcmTty("1-2", "ttyACM10"));
    ASSERT_TRUE(fake.addUsbDevice({.busPath = "1-1", .serial = "AAAA"}));
    ASSERT_TRUE(fake.addAcmTty("1-1", "ttyACM2"));

    const auto ports = list();
    ASSERT_EQ(ports.size(), 2u);
    // The order follows neither insertion nor the text of the tty names: as text, ttyACM10 would
    // sort before ttyACM2, yet ttyACM2 comes first.
    EXPECT_EQ(ports[0].portName, wide(fake.devPath("ttyACM2")));
    EXPECT_EQ(ports[0].instanceId, L"USB\\VID_0483&PID_5740\\AAAA");
    EXPECT_EQ(ports[1].portName, wide(fake.devPath("ttyACM10")));
    EXPECT_EQ(ports[1].instanceId, L"USB\\VID_0483&PID_5740\\BBBB");
}

TEST_F(UsbPortsSysfsTest, TheInstanceFallsBackToTheBusPathAndKeepsTheSerialsCase) {
    ASSERT_TRUE(fake.addUsbDevice({.busPath = "3-1.4.2"}));  // no serial number
    ASSERT_TRUE(fake.addAcmTty("3-1.4.2", "ttyACM0"));
    ASSERT_TRUE(fake.addUsbDevice({.busPath = "3-2", .serial = "ab12cd"}));
    ASSERT_TRUE(fake.addAcmTty("3-2", "ttyACM1"));
    ASSERT_TRUE(fake.addUsbDevice({.busPath = "3-3", .serial = ""}));  // empty serial
    ASSERT_TRUE(fake.addAcmTty("3-3", "ttyACM2"));

    const auto ports = list();
    ASSERT_EQ(ports.size(), 3u);
    // A missing or empty serial falls back to the bus path, and a serial is used with its letter
    // case unchanged.
    EXPECT_EQ(ports[0].instanceId, L"USB\\VID_0483&PID_5740\\3-1.4.2");
    EXPECT_EQ(ports[1].instanceId, L"USB\\VID_0483&PID_5740\\ab12cd");
    EXPECT_EQ(ports[2].instanceId, L"USB\\VID_0483&PID_5740\\3-3");
    // Without manufacturer and product, the friendly name stays empty rather than holding just the
    // tty in parentheses.
    EXPECT_TRUE(ports[0].friendlyName.empty());  // neither manufacturer nor product
}

TEST_F(UsbPortsSysfsTest, AUsbSerialConverterTtyIsFoundThroughItsPortDevice) {
    ASSERT_TRUE(fake.addUsbDevice({.busPath = "1-7", .serial = "CONV", .product = "Scope"}));
    ASSERT_TRUE(fake.addUsbSerialTty("1-7", "ttyUSB0"));
    const auto ports = list();
    ASSERT_EQ(ports.size(), 1u);
    EXPECT_EQ(ports[0].instanceId, L"USB\\VID_0483&PID_5740\\CONV");
    // With only a product, the name is the product and the tty, with no leading space.
    EXPECT_EQ(ports[0].friendlyName, L"Scope (ttyUSB0)");
}

TEST_F(UsbPortsSysfsTest, AMissingTreeListsNothing) {
    // A missing sysfs root gives an empty list, not an error.
    EXPECT_TRUE(enumerateUsbPortsSysfs(fake.sysRoot() + "/nonexistent", fake.devRoot()).empty());
}

TEST_F(UsbPortsSysfsTest, PortForInstanceComparesTheInstanceExactly) {
    ASSERT_TRUE(fake.addUsbDevice({.busPath = "1-1", .serial = "ab12CD"}));
    ASSERT_TRUE(fake.addAcmTty("1-1", "ttyACM4"));
    ASSERT_TRUE(fake.addUsbDevice({.busPath = "1-2", .serial = "ab12CD0"}));
    ASSERT_TRUE(fake.addAcmTty("1-2", "ttyACM5"));
    // From here on, enumerateUsbPorts and portForInstance, which take no roots, read the fake
    // tree.
    fake.exportRoots();

    ASSERT_EQ(enumerateUsbPorts().size(), 2u);
    struct Case {
        const wchar_t* instance;
        std::wstring port;
    };
    // The two serials differ only by a trailing 0, so a prefix match would confuse them. A change
    // of letter case, a trailing space and empty text all miss.
    const Case cases[] = {
        {L"USB\\VID_0483&PID_5740\\ab12CD", wide(fake.devPath("ttyACM4"))},
        {L"USB\\VID_0483&PID_5740\\ab12CD0", wide(fake.devPath("ttyACM5"))},
        {L"USB\\VID_0483&PID_5740\\AB12CD", L""},  // letter case differs
        {L"usb\\vid_0483&pid_5740\\ab12CD", L""},
        {L"USB\\VID_0483&PID_5740\\ab12C", L""},  // a prefix
        {L"USB\\VID_0483&PID_5740\\ab12CD ", L""},
        {L"", L""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(portForInstance(c.instance), c.port)
            << std::string(c.instance, c.instance + std::wcslen(c.instance));
    }
}

}  // namespace
}  // namespace zivra::test
