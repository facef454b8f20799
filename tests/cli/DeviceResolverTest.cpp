// The DEVICE rule of zivra-cli: instance id or port, and what each resolves to.
#include "cli/DeviceResolver.h"

#include <gtest/gtest.h>

#include "common/TextConv.h"

namespace zivra {
namespace {

// The key is set from id before id is moved into instanceId; reversing these two lines would leave
// the key's id empty.
UsbPortInfo entry(std::wstring id, std::wstring port, std::wstring friendly = L"Scope") {
    UsbPortInfo p;
    p.key = {L"usb", id};
    p.instanceId = std::move(id);
    p.portName = std::move(port);
    p.friendlyName = std::move(friendly);
    return p;
}

const std::wstring kIdA = L"USB\\VID_0483&PID_5740\\6D8A3B5C5049";
const std::wstring kIdB = L"USB\\VID_0483&PID_5740\\AB12";

// An instance id is any text containing "VID_" in any letter case or a backslash. "VID" and
// "VIDX_" lack the exact "VID_", device paths have only forward slashes, and the empty text counts
// as neither.
TEST(DeviceResolver, InstanceIdsAreTellTaleByVidOrBackslash) {
    const std::pair<const wchar_t*, bool> cases[] = {
        {L"USB\\VID_0483&PID_5740\\6D8A", true},
        {L"usb\\vid_0483&pid_5740\\6d8a", true},
        {L"VID_0483", true},
        {L"xvid_1", true},
        {L"a\\b", true},
        {L"COM5", false},
        {L"com12", false},
        {L"/dev/ttyACM0", false},
        {L"/dev/pts/7", false},
        {L"VID", false},
        {L"VIDX_", false},
        {L"", false},
    };
    for (const auto& [device, isId] : cases) {
        EXPECT_EQ(DeviceResolver::isInstanceId(device), isId) << wideToUtf8(device);
    }
}

TEST(DeviceResolver, InstanceIdResolvesToItsListedPort) {
    const std::vector<UsbPortInfo> ports = {entry(kIdA, L"COM5"), entry(kIdB, L"COM7")};
    const auto r = DeviceResolver::resolve(kIdB, ports);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->key, (DeviceKey{L"usb", kIdB}));
    EXPECT_EQ(r->portName, L"COM7");
}

// With both spellings listed, the lower-case query finds the exact entry (COM9) even though the
// case-insensitive match for kIdB (COM7) comes first in the list.
TEST(DeviceResolver, InstanceIdPrefersTheExactSpellingThenIgnoresLetterCase) {
    const std::wstring lower = L"usb\\vid_0483&pid_5740\\ab12";
    // Exact match wins even when a case-insensitive match comes first in the list.
    const std::vector<UsbPortInfo> both = {entry(kIdB, L"COM7"), entry(lower, L"COM9")};
    ASSERT_TRUE(DeviceResolver::resolve(lower, both).has_value());
    EXPECT_EQ(DeviceResolver::resolve(lower, both)->portName, L"COM9");

    // With only the upper-case entry listed, the case-insensitive fallback resolves, and the key
    // carries the listing's spelling, not the query's.
    const std::vector<UsbPortInfo> one = {entry(kIdB, L"COM7")};
    const auto r = DeviceResolver::resolve(lower, one);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->key.id, kIdB) << "the key takes the system's spelling";
    EXPECT_EQ(r->portName, L"COM7");
}

// An instance id that is not listed, or is listed with an empty port, does not resolve. The empty
// device text does not resolve either, even though it is not an instance id.
TEST(DeviceResolver, UnlistedInstanceIdDoesNotResolve) {
    EXPECT_FALSE(DeviceResolver::resolve(kIdA, {}).has_value());
    EXPECT_FALSE(DeviceResolver::resolve(kIdA, {entry(kIdB, L"COM7")}).has_value());
    // A listed device without a port cannot be opened.
    EXPECT_FALSE(DeviceResolver::resolve(kIdA, {entry(kIdA, L"")}).has_value());
    EXPECT_FALSE(DeviceResolver::resolve(L"", {entry(kIdA, L"COM5")}).has_value());
}

// Anything that is not an instance id is treated as a port. A listed port takes its device's USB
// key. An unlisted one, such as /dev/pts/4, is keyed as "usb" with the port text itself as id.
// COM99 resolves even with an empty listing.
TEST(DeviceResolver, PortAlwaysResolvesAndTakesTheInstanceIdOfItsDevice) {
    const std::vector<UsbPortInfo> ports = {entry(kIdA, L"/dev/ttyACM0")};
    const auto listed = DeviceResolver::resolve(L"/dev/ttyACM0", ports);
    ASSERT_TRUE(listed.has_value());
    EXPECT_EQ(*listed, (ResolvedDevice{DeviceKey{L"usb", kIdA}, L"/dev/ttyACM0"}));

    const auto pty = DeviceResolver::resolve(L"/dev/pts/4", ports);
    ASSERT_TRUE(pty.has_value());
    EXPECT_EQ(*pty, (ResolvedDevice{DeviceKey{L"usb", L"/dev/pts/4"}, L"/dev/pts/4"}));

    const auto missing = DeviceResolver::resolve(L"COM99", {});
    ASSERT_TRUE(missing.has_value()) << "opening decides whether a port exists";
    EXPECT_EQ(missing->portName, L"COM99");
}

// "id@host" becomes a "wifi" key holding the whole text, even when a USB entry lists that same
// text as its port. "cloud:" is stripped from the key's id, while the port name keeps it.
TEST(DeviceResolver, NetworkDevicesResolveToTheirKeysWithoutTheUsbListing) {
    const std::vector<UsbPortInfo> ports = {entry(kIdA, L"4711@10.1.2.3")};
    const auto lan = DeviceResolver::resolve(L"4711@10.1.2.3", ports);
    ASSERT_TRUE(lan.has_value());
    EXPECT_EQ(*lan, (ResolvedDevice{DeviceKey{L"wifi", L"4711@10.1.2.3"}, L"4711@10.1.2.3"}));
    const auto cloud = DeviceResolver::resolve(L"cloud:4711", {});
    ASSERT_TRUE(cloud.has_value());
    EXPECT_EQ(*cloud, (ResolvedDevice{DeviceKey{L"cloud", L"4711"}, L"cloud:4711"}));
}

}  // namespace
}  // namespace zivra
