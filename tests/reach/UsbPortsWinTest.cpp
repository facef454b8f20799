// USB port listing on Windows through the real SetupAPI: each test registers its own USB
// devices under HKLM\SYSTEM\CurrentControlSet\Enum (as the USB driver stack would) and removes
// them again, so the listing and lookups run against known devices. Needs write access to
// HKLM, which the test prefix under Wine has.

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "common/TextConv.h"
#include "reach/UsbPorts.h"
#include "reach/UsbPorts_win.h"

namespace zivra {
namespace {

// Registers fake USB device instances directly in the registry below the device enumeration key,
// each with the Ports class, an optional FriendlyName and an optional Device Parameters\PortName.
// It then checks what enumerateUsbPorts and portForInstance report for them. The fixture's add
// records which keys it creates before writing them, and TearDown deletes them in reverse, leaving
// keys that existed before untouched. Instance names carry the process ID and a counter. The final
// test checks isInstrumentInstanceId on literal IDs without touching the registry.
const std::wstring kEnum = L"SYSTEM\\CurrentControlSet\\Enum\\";
const std::wstring kPortsClass = L"{4D36E978-E325-11CE-BFC1-08002BE10318}";

// type lets a row write PortName as REG_EXPAND_SZ or REG_DWORD; for REG_DWORD, text is ignored and
// add writes the number 7.
struct PortValue {
    DWORD type = REG_SZ;
    std::wstring text;
};

struct Device {
    std::wstring enumerator = L"USB";
    std::wstring hardware;  // e.g. VID_0483&PID_5740
    std::wstring instance;  // last part of the instance ID
    std::optional<PortValue> port;
    std::optional<std::wstring> friendlyName;

    // Joining the three parts with backslashes gives both the instance ID and its key path below
    // kEnum, for example USB\VID_0483&PID_5740\ZVA1234X1.
    std::wstring instanceId() const { return enumerator + L"\\" + hardware + L"\\" + instance; }
};

bool setString(HKEY key, const wchar_t* name, DWORD type, const std::wstring& value) {
    // The byte count includes the terminating null: COM41 is 6 wide characters, or 12 bytes.
    return RegSetValueExW(key, name, 0, type, reinterpret_cast<const BYTE*>(value.c_str()),
                          static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))) ==
           ERROR_SUCCESS;
}

class UsbPortsWin : public ::testing::Test {
  protected:
    void TearDown() override {
        // Reverse order matters when two adds share a new device key. The later instance goes
        // first, so the earlier record, the one that owns the device key, finds it empty when
        // RegDeleteKeyW runs.
        for (auto it = created_.rbegin(); it != created_.rend(); ++it) {
            RegDeleteTreeW(HKEY_LOCAL_MACHINE, it->instanceKey.c_str());
            // Device and enumerator keys this test created go when nothing else is left under
            // them (RegDeleteKeyW refuses a key with subkeys).
            if (!it->deviceKey.empty())
                RegDeleteKeyW(HKEY_LOCAL_MACHINE, it->deviceKey.c_str());
            if (!it->enumeratorKey.empty())
                RegDeleteKeyW(HKEY_LOCAL_MACHINE, it->enumeratorKey.c_str());
        }
    }

    // A name no earlier run can have left behind.
    std::wstring unique(const wchar_t* stem) {
        // In process 1234, the first call for ZVA gives ZVA1234X1. The counter belongs to the
        // fixture, so it restarts with each test, and the process ID keeps runs apart.
        return stem + std::to_wstring(GetCurrentProcessId()) + L"X" + std::to_wstring(++counter_);
    }

    void add(const Device& d) {
        const std::wstring enumeratorKey = kEnum + d.enumerator;
        const std::wstring deviceKey = enumeratorKey + L"\\" + d.hardware;
        const std::wstring instanceKey = deviceKey + L"\\" + d.instance;
        // These are checked before anything is created, so a key that already existed is recorded
        // as empty and TearDown skips it.
        const bool enumeratorExisted = keyExists(enumeratorKey);
        const bool deviceExisted = keyExists(deviceKey);
        // The keys are recorded before any key is created, so TearDown still cleans up when an
        // assertion below returns from add early.
        created_.push_back({enumeratorExisted ? L"" : enumeratorKey,
                            deviceExisted ? L"" : deviceKey, instanceKey});

        HKEY key = nullptr;
        // RegCreateKeyExW also creates the missing enumerator and device keys on the way.
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, instanceKey.c_str(), 0, nullptr, 0,
                                  KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        EXPECT_TRUE(setString(key, L"ClassGUID", REG_SZ, kPortsClass));
        EXPECT_TRUE(setString(key, L"Class", REG_SZ, L"Ports"));
        if (d.friendlyName) {
            EXPECT_TRUE(setString(key, L"FriendlyName", REG_SZ, *d.friendlyName));
        }
        if (d.port) {
            HKEY params = nullptr;
            ASSERT_EQ(RegCreateKeyExW(key, L"Device Parameters", 0, nullptr, 0, KEY_ALL_ACCESS,
                                      nullptr, &params, nullptr),
                      ERROR_SUCCESS);
            // A REG_DWORD PortName gets a fixed number, since the row's text cannot be stored as
            // one.
            if (d.port->type == REG_DWORD) {
                const DWORD seven = 7;
                RegSetValueExW(params, L"PortName", 0, REG_DWORD,
                               reinterpret_cast<const BYTE*>(&seven), sizeof seven);
            } else {
                EXPECT_TRUE(setString(params, L"PortName", d.port->type, d.port->text));
            }
            RegCloseKey(params);
        }
        RegCloseKey(key);
    }

    static bool keyExists(const std::wstring& path) {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
            return false;
        RegCloseKey(key);
        return true;
    }

    // The listed entry whose instance ID equals id ignoring letter case (the system may report
    // the ID in another case than it was registered in).
    static std::optional<UsbPortInfo> findListed(const std::vector<UsbPortInfo>& ports,
                                                 const std::wstring& id) {
        for (const UsbPortInfo& p : ports) {
            // The final TRUE makes the ordinal comparison ignore case.
            if (CompareStringOrdinal(p.instanceId.c_str(), -1, id.c_str(), -1, TRUE) == CSTR_EQUAL)
                return p;
        }
        return std::nullopt;
    }

  private:
    struct Created {
        std::wstring enumeratorKey;  // empty when it existed before
        std::wstring deviceKey;      // empty when it existed before
        std::wstring instanceKey;
    };
    // add fills this in call order, and TearDown walks it backwards.
    std::vector<Created> created_;
    int counter_ = 0;
};

TEST_F(UsbPortsWin, ListsAnInstrumentWithItsPortAndFriendlyName) {
    // The USB enumerator with the instrument's vendor and product IDs is the combination that
    // every listed device in this file uses.
    Device d{L"USB", L"VID_0483&PID_5740", unique(L"ZVA"), PortValue{REG_SZ, L"COM41"},
             L"Zivra Scope (COM41)"};
    add(d);
    const auto ports = enumerateUsbPorts();
    const auto entry = findListed(ports, d.instanceId());
    ASSERT_TRUE(entry) << wideToUtf8(d.instanceId()) << " not listed";
    EXPECT_EQ(entry->key.kind, L"usb");
    // The key is the kind usb with the instance ID exactly as reported, not as registered.
    EXPECT_EQ(entry->key.id, entry->instanceId);
    EXPECT_EQ(entry->portName, L"COM41");
    EXPECT_EQ(entry->friendlyName, L"Zivra Scope (COM41)");
    EXPECT_TRUE(entry->present);
}

TEST_F(UsbPortsWin, AnInstrumentWithoutFriendlyNameIsListedWithAnEmptyOne) {
    Device d{L"USB", L"VID_0483&PID_5740", unique(L"ZVB"), PortValue{REG_SZ, L"COM42"}, {}};
    add(d);
    const auto entry = findListed(enumerateUsbPorts(), d.instanceId());
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->portName, L"COM42");
    // A missing FriendlyName value gives an empty name.
    EXPECT_EQ(entry->friendlyName, L"");
}

struct Unlisted {
    const char* why;
    Device device;
};

TEST_F(UsbPortsWin, DevicesThatAreNotInstrumentPortsAreNotListed) {
    // Together, the rows show that a listed port needs the USB enumerator, the exact vendor and
    // product pair, and a non-empty PortName of type REG_SZ. Without all of these, portForInstance
    // returns empty as well.
    const Unlisted rows[] = {
        {"no PortName (driver not installed)",
         {L"USB", L"VID_0483&PID_5740", unique(L"ZVN"), std::nullopt, L"No port"}},
        {"empty PortName",
         {L"USB", L"VID_0483&PID_5740", unique(L"ZVE"), PortValue{REG_SZ, L""}, L"Empty"}},
        {"PortName not a plain string",
         {L"USB", L"VID_0483&PID_5740", unique(L"ZVX"), PortValue{REG_EXPAND_SZ, L"COM43"}, {}}},
        {"PortName a number",
         {L"USB", L"VID_0483&PID_5740", unique(L"ZVD"), PortValue{REG_DWORD, L""}, {}}},
        {"other product",
         {L"USB", L"VID_0483&PID_5741", unique(L"ZVP"), PortValue{REG_SZ, L"COM44"}, {}}},
        {"other vendor",
         {L"USB", L"VID_0484&PID_5740", unique(L"ZVV"), PortValue{REG_SZ, L"COM45"}, {}}},
        {"matching ID under another enumerator",
         {L"ZIVRATESTBUS", L"VID_0483&PID_5740", unique(L"ZVO"), PortValue{REG_SZ, L"COM46"}, {}}},
    };
    for (const Unlisted& row : rows)
        add(row.device);
    const auto ports = enumerateUsbPorts();
    for (const Unlisted& row : rows) {
        EXPECT_FALSE(findListed(ports, row.device.instanceId())) << row.why;
        EXPECT_EQ(portForInstance(row.device.instanceId()), L"") << row.why;
    }
}

TEST_F(UsbPortsWin, TwoInstrumentsGiveTwoEntriesWithTheirOwnPorts) {
    Device a{L"USB", L"VID_0483&PID_5740", unique(L"ZVTWOA"), PortValue{REG_SZ, L"COM47"}, {}};
    Device b{L"USB", L"VID_0483&PID_5740", unique(L"ZVTWOB"), PortValue{REG_SZ, L"COM48"}, {}};
    add(a);
    add(b);
    const auto ports = enumerateUsbPorts();
    const auto ea = findListed(ports, a.instanceId());
    const auto eb = findListed(ports, b.instanceId());
    ASSERT_TRUE(ea);
    ASSERT_TRUE(eb);
    EXPECT_EQ(ea->portName, L"COM47");
    EXPECT_EQ(eb->portName, L"COM48");
    // Lookups use the ID as listed, since the reported case may differ from the registered one.
    EXPECT_EQ(portForInstance(ea->instanceId), L"COM47");
    EXPECT_EQ(portForInstance(eb->instanceId), L"COM48");
}

// The match is made on an upper-case copy. (Wine's SetupAPI reports every instance ID in upper
// case, whatever the registry says; the unchanged lower-case text is covered by
// InstrumentInstanceIdMatch below.)
TEST_F(UsbPortsWin, ALowerCaseRegistrationIsListedAndLookedUpExactly) {
    // The enumerator, hardware and instance parts are all registered in lower case.
    Device d{L"usb", L"vid_0483&pid_5740", unique(L"zvlower"), PortValue{REG_SZ, L"COM49"}, {}};
    add(d);
    const auto ports = enumerateUsbPorts();
    const auto entry = findListed(ports, d.instanceId());
    ASSERT_TRUE(entry) << wideToUtf8(d.instanceId()) << " not listed";
    EXPECT_EQ(entry->portName, L"COM49");
    EXPECT_EQ(entry->key.id, entry->instanceId);

    // portForInstance compares exactly: the reported text finds the port, other cases do not.
    EXPECT_EQ(portForInstance(entry->instanceId), L"COM49");
    // Swaps the case of every ASCII letter, giving text that equals the reported ID when compared
    // ignoring case but not when compared exactly.
    std::wstring flipped = entry->instanceId;
    for (wchar_t& c : flipped) {
        if (c >= L'a' && c <= L'z')
            c = static_cast<wchar_t>(c - L'a' + L'A');
        else if (c >= L'A' && c <= L'Z')
            c = static_cast<wchar_t>(c - L'A' + L'a');
    }
    // Guards against an ID without letters, where flipping would change nothing and the lookup
    // below would prove nothing.
    ASSERT_NE(flipped, entry->instanceId);
    EXPECT_EQ(portForInstance(flipped), L"");
}

TEST_F(UsbPortsWin, PortForInstanceNeedsTheWholeIdentifier) {
    Device d{L"USB", L"VID_0483&PID_5740", unique(L"ZVEXACT"), PortValue{REG_SZ, L"COM50"}, {}};
    add(d);
    const auto entry = findListed(enumerateUsbPorts(), d.instanceId());
    ASSERT_TRUE(entry);
    const std::wstring id = entry->instanceId;
    EXPECT_EQ(portForInstance(id), L"COM50");
    // A dropped last character, an added one, a leading space and empty text must all miss.
    EXPECT_EQ(portForInstance(id.substr(0, id.size() - 1)), L"") << "prefix";
    EXPECT_EQ(portForInstance(id + L"0"), L"") << "longer";
    EXPECT_EQ(portForInstance(L" " + id), L"") << "leading space";
    EXPECT_EQ(portForInstance(L""), L"");
}

struct IdCase {
    const wchar_t* id;
    bool matches;
};

TEST(InstrumentInstanceIdMatch, MatchesOnAnUpperCaseCopyLongerThanSixteen) {
    // Per the rows, a match needs the full 17-character VID_0483&PID_5740 text in any letter case.
    // One character fewer, a space in place of the ampersand, another product ID or empty text all
    // fail.
    const IdCase rows[] = {
        {L"USB\\VID_0483&PID_5740\\6D8F1A2B3C4D", true},
        {L"usb\\vid_0483&pid_5740\\6d8f1a2b3c4d", true},
        {L"USB\\Vid_0483&Pid_5740\\A", true},
        {L"VID_0483&PID_5740", true},  // 17 characters
        {L"USB\\VID_0483&PID_5741\\6D8F", false},
        {L"USB\\VID_0483&PID_574", false},
        {L"USB\\VID_0483 PID_5740\\1", false},
        {L"VID_0483&PID_574", false},
        {L"", false},
    };
    for (const IdCase& row : rows) {
        const std::wstring id = row.id;
        EXPECT_EQ(isInstrumentInstanceId(id), row.matches) << wideToUtf8(id);
    }
}

}  // namespace
}  // namespace zivra
